#include "services/cinema/mavu_cinema_comment_state.h"

#include <QPointer>

#include <openssl/rand.h>

#include <stdexcept>

#include "base/mavu_launch.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_json.h"

namespace {

void appendNew(QList<QJsonObject>& target, const QJsonValue& items) {
  QSet<qint64> held;
  for (const QJsonObject& comment : target) {
    if (const auto id = MavuCinemaCommentState::commentId(comment)) held.insert(*id);
  }
  for (const QJsonObject& record : asRecords(items)) {
    const auto id = MavuCinemaCommentState::commentId(record);
    if (!id || held.contains(*id)) continue;
    held.insert(*id);
    target.append(record);
  }
}

void adjustReplies(QList<QJsonObject>& comments, qint64 id, int delta) {
  for (QJsonObject& comment : comments) {
    if (MavuCinemaCommentState::commentId(comment) != id) continue;
    const qint64 count = MavuCinemaCommentState::replyCount(comment);
    comment.insert(QStringLiteral("replies_count"), std::max<qint64>(0, count + delta));
  }
}

}  // namespace

QString mavuCommentNonce() {
  unsigned char bytes[8];
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    throw std::runtime_error("Нет случайных чисел для отправки");
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
}

MavuCinemaCommentState::MavuCinemaCommentState(MavuCinemaOperations operations, qint64 movieId,
                                               NonceSource nonces, QObject* parent)
    : QObject(parent), _operations(operations), _movieId(movieId), _nonces(std::move(nonces)) {}

MavuCinemaCommentState::~MavuCinemaCommentState() = default;

std::optional<qint64> MavuCinemaCommentState::commentId(const QJsonObject& comment) {
  return mavuJsonInteger(comment.value(QLatin1String("id")));
}

qint64 MavuCinemaCommentState::replyCount(const QJsonObject& comment) {
  return mavuJsonWhole(comment.value(QLatin1String("replies_count"))).value_or(0);
}

bool MavuCinemaCommentState::matches(const QJsonObject& comment, const QString& query) {
  return mavuValueText(comment.value(QLatin1String("author_name"))).toLower().contains(query) ||
         mavuValueText(comment.value(QLatin1String("text"))).toLower().contains(query);
}

QCoro::Task<void> MavuCinemaCommentState::load(bool more, std::optional<qint64> parent) {
  if (_loading) co_return;
  _loading = true;
  _error.reset();
  _retry = nullptr;
  Q_EMIT changed();
  std::optional<qint64> cursor;
  if (more) cursor = parent ? _replyCursors.value(*parent) : _nextCursor;
  QPointer<MavuCinemaCommentState> self(this);
  bool failed = false;
  try {
    std::optional<QJsonValue> before;
    if (cursor) before = QJsonValue(*cursor);
    QCoro::Task<QJsonObject> asking = _operations.movieComments(_movieId, before, parent);
    const QJsonObject data = co_await std::move(asking);
    if (!self) co_return;
    QList<QJsonObject>& target = parent ? _replies[*parent] : _comments;
    if (!more) target.clear();
    appendNew(target, data.value(QLatin1String("items")));
    const auto next = mavuJsonWhole(data.value(QLatin1String("next_before")));
    if (parent)
      _replyCursors.insert(*parent, next);
    else
      _nextCursor = next;
    if (!parent && !more) {
      _replies.clear();
      _replyCursors.clear();
      _open.clear();
      if (_replyTarget) {
        const auto targetId = commentId(*_replyTarget);
        const bool kept =
            std::any_of(_comments.cbegin(), _comments.cend(),
                        [&](const QJsonObject& c) { return commentId(c) == targetId; });
        if (!kept) _replyTarget.reset();
      }
    }
    _canComment = data.value(QLatin1String("can_comment")).toBool();
    _loaded = true;
  } catch (const std::exception&) {
    failed = true;
  }
  if (!self) co_return;
  if (failed) {
    _error = QStringLiteral("Не удалось загрузить комментарии");
    _retry = [this, more, parent]() { mavuLaunch(this, load(more, parent), "Cinema comments"); };
  }
  _loading = false;
  Q_EMIT changed();
}

QCoro::Task<void> MavuCinemaCommentState::send(QString text) {
  text = text.trimmed();
  if (text.isEmpty() || _busy || _loading || !_canComment) co_return;
  const std::optional<qint64> parent =
      _replyTarget ? commentId(*_replyTarget) : std::optional<qint64>();
  QPointer<MavuCinemaCommentState> self(this);
  std::optional<QString> failure;
  _busy = true;
  _error.reset();
  _retry = nullptr;
  Q_EMIT changed();
  try {
    if (!_lastText || *_lastText != text || _lastParent != parent || _nonce.isEmpty()) {
      _nonce = _nonces();
      _lastText = text;
      _lastParent = parent;
    }
    QCoro::Task<void> adding = _operations.addMovieComment(_movieId, text, _nonce, parent);
    co_await std::move(adding);
    if (!self) co_return;
    _lastText.reset();
    _nonce.clear();
    _replyTarget.reset();
    if (parent) {
      _open.insert(*parent);
      adjustReplies(_comments, *parent, 1);
    }
    Q_EMIT sent();
    QCoro::Task<void> reloading = load(false, parent);
    co_await std::move(reloading);
    if (!self) co_return;
  } catch (const MavuApiException& error) {
    failure = error.message();
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  if (!self) co_return;
  if (failure) _error = QStringLiteral("Не удалось отправить: ") + *failure;
  _busy = false;
  Q_EMIT changed();
}

QCoro::Task<void> MavuCinemaCommentState::remove(qint64 id, std::optional<qint64> parent) {
  if (_busy || _loading) co_return;
  _busy = true;
  _error.reset();
  Q_EMIT changed();
  QPointer<MavuCinemaCommentState> self(this);
  std::optional<QString> failure;
  try {
    QCoro::Task<void> deleting = _operations.deleteMovieComment(_movieId, id);
    co_await std::move(deleting);
    if (!self) co_return;
    const auto same = [id](const QJsonObject& c) { return commentId(c) == id; };
    if (!parent) {
      _comments.removeIf(same);
      _open.remove(id);
      _replies.remove(id);
      _replyCursors.remove(id);
      if (_replyTarget && commentId(*_replyTarget) == id) _replyTarget.reset();
    } else {
      _replies[*parent].removeIf(same);
      adjustReplies(_comments, *parent, -1);
    }
  } catch (const MavuApiException& error) {
    failure = error.message();
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  if (!self) co_return;
  if (failure) _error = failure;
  _busy = false;
  Q_EMIT changed();
}

void MavuCinemaCommentState::toggleThread(qint64 id) {
  if (_open.contains(id)) {
    _open.remove(id);
  } else {
    _open.insert(id);
    if (!_replies.contains(id)) mavuLaunch(this, load(false, id), "Cinema replies");
  }
  Q_EMIT changed();
}

void MavuCinemaCommentState::setReplyTarget(std::optional<QJsonObject> comment) {
  _replyTarget = std::move(comment);
  Q_EMIT changed();
}

void MavuCinemaCommentState::setQuery(const QString& query) {
  _query = query;
  Q_EMIT changed();
}

void MavuCinemaCommentState::retry() {
  if (_retry) _retry();
}

QList<QJsonObject> MavuCinemaCommentState::shownComments() const {
  if (_query.isEmpty()) return _comments;
  QList<QJsonObject> shown;
  for (const QJsonObject& comment : _comments) {
    if (matches(comment, _query) || !shownReplies(*commentId(comment)).isEmpty())
      shown.append(comment);
  }
  return shown;
}

QList<QJsonObject> MavuCinemaCommentState::shownReplies(qint64 id) const {
  const QList<QJsonObject> loaded = _replies.value(id);
  if (_query.isEmpty()) return _open.contains(id) ? loaded : QList<QJsonObject>();
  QList<QJsonObject> shown;
  for (const QJsonObject& reply : loaded) {
    if (matches(reply, _query)) shown.append(reply);
  }
  return shown;
}
