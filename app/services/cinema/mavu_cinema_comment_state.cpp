/*
 * Keeps one title's discussion in step with the service. Loading fills the top-level list or one
 * thread; sending and deleting change the service first and the lists after it agreed. `_loading`
 * and `_busy` turn away overlapping work, and sending holds `_busy` through the reload that
 * follows it. The object may be destroyed during any wait, so each coroutine checks its QPointer
 * before it touches a member again.
 */
#include "services/cinema/mavu_cinema_comment_state.h"

#include <QPointer>

#include <openssl/rand.h>

#include <stdexcept>

#include "base/mavu_launch.h"
#include "services/gateway/mavu_api_exception.h"

namespace {

// Pages can overlap, so ids already held are skipped and the held copy stays as it was: 1, 2
// joined by 2, 3, 3 gives 1, 2, 3.
void appendNew(QList<MavuCinemaComment>& target, QList<MavuCinemaComment> items) {
  QSet<qint64> held;
  for (const MavuCinemaComment& comment : target) held.insert(comment.id);
  for (MavuCinemaComment& comment : items) {
    if (held.contains(comment.id)) continue;
    held.insert(comment.id);
    target.append(std::move(comment));
  }
}

// The count stops at 0, so -1 on a count of 0 leaves 0. An id that is not in the list changes
// nothing.
void adjustReplies(QList<MavuCinemaComment>& comments, qint64 id, int delta) {
  for (MavuCinemaComment& comment : comments) {
    if (comment.id == id) comment.replyCount = std::max<qint64>(0, comment.replyCount + delta);
  }
}

}  // namespace

QString mavuCommentNonce() {
  unsigned char bytes[8];
  // RAND_bytes returns 1 only on success. Thrown inside `send`, this comes before the request, so
  // nothing is posted and the text ends up in the error.
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    throw std::runtime_error("Нет случайных чисел для отправки");
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
}

// Requests nothing. Until a page has loaded, `_canComment` is false and `send` returns at once.
MavuCinemaCommentState::MavuCinemaCommentState(MavuCinemaOperations operations, qint64 movieId,
                                               NonceSource nonces, QObject* parent)
    : QObject(parent), _operations(operations), _movieId(movieId), _nonces(std::move(nonces)) {}

MavuCinemaCommentState::~MavuCinemaCommentState() = default;

QCoro::Task<void> MavuCinemaCommentState::load(bool more, std::optional<qint64> parent) {
  if (_loading) co_return;
  _loading = true;
  _error.reset();
  _retry = nullptr;
  Q_EMIT changed();
  std::optional<qint64> cursor;
  // Without `more` the cursor stays empty, which asks for the first page.
  if (more) cursor = parent ? _replyCursors.value(*parent) : _nextCursor;
  QPointer<MavuCinemaCommentState> self(this);
  bool failed = false;
  try {
    QCoro::Task<MavuCinemaCommentPage> asking =
        _operations.movieCommentPage(_movieId, cursor, parent);
    MavuCinemaCommentPage page = co_await std::move(asking);
    if (!self) co_return;
    // Indexing creates the thread's entry even when the page is empty, so a thread without replies
    // counts as loaded and is not asked for again on opening.
    QList<MavuCinemaComment>& target = parent ? _replies[*parent] : _comments;
    if (!more) target.clear();
    appendNew(target, std::move(page.items));
    const std::optional<qint64> next = page.nextBefore;
    if (parent)
      _replyCursors.insert(*parent, next);
    else
      _nextCursor = next;
    // A fresh first page of the top level replaces the whole discussion: threads close, and their
    // replies and cursors go with them.
    if (!parent && !more) {
      _replies.clear();
      _replyCursors.clear();
      _open.clear();
      // The reply target survives only if the new page still lists it; otherwise a reply could go
      // to a comment that is no longer shown.
      if (_replyTarget) {
        const qint64 targetId = _replyTarget->id;
        const bool kept = std::any_of(_comments.cbegin(), _comments.cend(),
                                      [&](const MavuCinemaComment& c) { return c.id == targetId; });
        if (!kept) _replyTarget.reset();
      }
    }
    _canComment = page.canComment;
    _loaded = true;
  } catch (const std::exception&) {
    // Only a local is set here, because the object may be gone; the members wait for the check
    // below. The lists keep what they held before the failed request.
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
      _replyTarget ? std::optional<qint64>(_replyTarget->id) : std::nullopt;
  QPointer<MavuCinemaCommentState> self(this);
  std::optional<QString> failure;
  _busy = true;
  _error.reset();
  _retry = nullptr;
  Q_EMIT changed();
  try {
    // The nonce belongs to one text and one parent. If "Hello" fails and is sent again to the same
    // thread, it keeps its nonce; "Hello!" or another thread gets a new one.
    if (!_lastText || *_lastText != text || _lastParent != parent || _nonce.isEmpty()) {
      _nonce = _nonces();
      _lastText = text;
      _lastParent = parent;
    }
    QCoro::Task<void> adding = _operations.addMovieComment(_movieId, text, _nonce, parent);
    co_await std::move(adding);
    if (!self) co_return;
    // Forgotten before the reload, so the same words sent again later count as a new comment even
    // if that reload fails.
    _lastText.reset();
    _nonce.clear();
    _replyTarget.reset();
    if (parent) {
      _open.insert(*parent);
      // Reloading a thread does not refresh its parent in the top-level list, so the count is
      // raised by hand.
      adjustReplies(_comments, *parent, 1);
    }
    Q_EMIT sent();
    // `load` catches its own failures and leaves its text in `_error`; `failure` stays empty, and
    // a failed reload is not reported as a failed send.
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
    const auto same = [id](const MavuCinemaComment& c) { return c.id == id; };
    // A top-level comment takes its thread's state and a reply target pointing at it along; a
    // deleted reply lowers its parent's count instead.
    if (!parent) {
      _comments.removeIf(same);
      _open.remove(id);
      _replies.remove(id);
      _replyCursors.remove(id);
      if (_replyTarget && _replyTarget->id == id) _replyTarget.reset();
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
    // Closing keeps the loaded replies, so opening the thread again needs no request.
    _open.remove(id);
  } else {
    _open.insert(id);
    if (!_replies.contains(id)) mavuLaunch(this, load(false, id), "Cinema replies");
  }
  Q_EMIT changed();
}

void MavuCinemaCommentState::setReplyTarget(std::optional<MavuCinemaComment> comment) {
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

QList<MavuCinemaComment> MavuCinemaCommentState::shownComments() const {
  if (_query.isEmpty()) return _comments;
  QList<MavuCinemaComment> shown;
  for (const MavuCinemaComment& comment : _comments) {
    // A comment that does not match itself still appears when one of its loaded replies does, so
    // that the reply has its parent above it.
    if (comment.matches(_query) || !shownReplies(comment.id).isEmpty()) shown.append(comment);
  }
  return shown;
}

QList<MavuCinemaComment> MavuCinemaCommentState::shownReplies(qint64 id) const {
  const QList<MavuCinemaComment> loaded = _replies.value(id);
  // Without a search only open threads show replies. With one, the open state is ignored and
  // matching replies show even under a closed thread.
  if (_query.isEmpty()) return _open.contains(id) ? loaded : QList<MavuCinemaComment>();
  QList<MavuCinemaComment> shown;
  for (const MavuCinemaComment& reply : loaded) {
    if (reply.matches(_query)) shown.append(reply);
  }
  return shown;
}
