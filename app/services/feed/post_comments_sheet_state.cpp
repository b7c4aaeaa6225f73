#include "services/feed/post_comments_sheet_state.h"

#include <QtCore/QJsonArray>
#include <QtCore/QPointer>

#include <stdexcept>

#include "services/feed/mavu_comment_rules.h"
#include "services/feed/mavu_feed_operations.h"
#include "services/feed/mavu_feed_rules.h"
#include "services/gateway/mavu_json.h"
#include "services/translation/mavu_translation.h"

using namespace mavu::feed;

namespace {

// The map items of `items`; none when it is no list.
std::optional<QList<QJsonObject>> pageItems(const QJsonObject& data) {
  const QJsonValue items = data.value(QLatin1String("items"));
  if (!items.isArray()) return std::nullopt;
  QList<QJsonObject> out;
  for (const QJsonValue& item : items.toArray()) {
    if (item.isObject()) out.append(item.toObject());
  }
  return out;
}

QJsonArray toArray(const QList<QJsonObject>& items) {
  QJsonArray out;
  for (const QJsonObject& item : items) out.append(item);
  return out;
}

// Adds the items whose id neither the list nor the batch brought before.
void append(QList<QJsonObject>& target, const QList<QJsonObject>& items) {
  QSet<QString> seen;
  for (const QJsonObject& item : target) seen.insert(commentId(item));
  for (const QJsonObject& item : items) {
    const QString id = commentId(item);
    if (seen.contains(id)) continue;
    seen.insert(id);
    target.append(item);
  }
}

void appendReplies(QJsonObject& parent, const QList<QJsonObject>& items) {
  QList<QJsonObject> replies = commentReplies(parent);
  append(replies, items);
  parent.insert(QStringLiteral("replies"), toArray(replies));
}

}  // namespace

PostCommentsSheetState::PostCommentsSheetState(MavuPostServices services, Inputs inputs,
                                               QObject* parent)
    : QObject(parent),
      _feed(services.feed),
      _inputs(std::move(inputs)),
      _translation(std::move(services.translation)),
      _canComment(_inputs.canComment) {
  if (!_translation) throw std::invalid_argument("A comments sheet needs a translation");
}

PostCommentsSheetState::~PostCommentsSheetState() = default;

void PostCommentsSheetState::close() {
  _closed = true;
  _confirmDelete = nullptr;
}

MavuCommentCardState::Translate PostCommentsSheetState::translator() const {
  // Shared: a translation still running keeps the service it started on.
  std::shared_ptr<MavuTranslation> translation = _translation;
  return [translation](QString text, QString language, std::function<bool()> current) {
    return translation->translateText(std::move(text), std::move(language), std::move(current));
  };
}

QJsonObject* PostCommentsSheetState::topLevel(const QString& id) {
  for (QJsonObject& comment : _commentList) {
    if (commentId(comment) == id) return &comment;
  }
  return nullptr;
}

std::optional<qint64> PostCommentsSheetState::replyPage(const QString& id) const {
  const auto it = _replyPages.constFind(id);
  if (it == _replyPages.cend()) return std::nullopt;
  return *it;
}

void PostCommentsSheetState::fail(std::optional<QString> parentId, bool reset) {
  _error = QStringLiteral("Не удалось загрузить комментарии");
  _retryLoad = Retry{std::move(parentId), reset};
}

QCoro::Task<void> PostCommentsSheetState::load(std::optional<QString> parentId, bool reset) {
  if (_loading || _closed) co_return;
  std::optional<QJsonObject> parent;
  if (parentId) {
    const QJsonObject* found = topLevel(*parentId);
    if (!found) co_return;
    parent = *found;
  }
  _loading = true;
  _error.reset();
  _retryLoad.reset();
  Q_EMIT changed();

  qint64 page = reset ? 0 : _nextPage;
  if (parent) {
    const auto known = _replyPages.constFind(*parentId);
    page = known != _replyPages.cend() ? *known : (commentReplies(*parent).isEmpty() ? 0 : 1);
  }

  QPointer<PostCommentsSheetState> self(this);
  std::optional<QJsonObject> data;
  try {
    MavuFeedOperations feed = _feed;
    const std::optional<QString> profile = _inputs.activity ? std::nullopt : _inputs.profileUserId;
    auto request =
        _inputs.activity
            ? feed.activityComments(_inputs.postId, static_cast<int>(page), parentId)
            : feed._feedComments(_inputs.postId, static_cast<int>(page), parentId, false, profile);
    data = co_await std::move(request);
  } catch (...) {
  }
  if (!self || _closed) co_return;

  const QJsonValue canComment =
      data ? data->value(QLatin1String("can_comment")) : QJsonValue(QJsonValue::Undefined);
  const bool readable = data && (canComment.isUndefined() || canComment.isBool());
  if (!readable) {
    fail(parentId, reset);
  } else {
    _canComment = canComment.isBool() ? canComment.toBool() : _inputs.canComment;
    const QList<QJsonObject> items = pageItems(*data).value_or(QList<QJsonObject>());
    const bool more = data->value(QLatin1String("has_more")) == QJsonValue(true);
    if (parent) {
      if (QJsonObject* target = topLevel(*parentId)) appendReplies(*target, items);
      _replyPages.insert(*parentId, more ? page + 1 : -1);
    } else {
      if (reset) {
        _commentList.clear();
        _replyPages.clear();
      }
      QList<QJsonObject> fresh;
      fresh.reserve(items.size());
      for (QJsonObject item : items) {
        item.insert(QStringLiteral("replies"), toArray(commentReplies(item)));
        fresh.append(item);
      }
      append(_commentList, fresh);
      if (reset && _replyTo) {
        const QJsonObject* kept = topLevel(commentId(*_replyTo));
        _replyTo = kept ? std::optional<QJsonObject>(*kept) : std::nullopt;
      }
      _hasMore = more && !items.isEmpty();
      _nextPage = static_cast<int>(page + 1);
    }
  }
  _loading = false;
  Q_EMIT changed();
}

QCoro::Task<void> PostCommentsSheetState::retry() {
  if (!_retryLoad || !actionsEnabled()) co_return;
  const Retry again = *_retryLoad;
  auto loading = load(again.parentId, again.reset);
  co_await std::move(loading);
}

QCoro::Task<void> PostCommentsSheetState::send() {
  const QString message = _input.trimmed();
  if (!actionsEnabled() || !_canComment || message.isEmpty() || _closed) co_return;
  const std::optional<QString> targetId =
      _replyTo ? std::optional<QString>(commentId(*_replyTo)) : std::nullopt;
  _sending = true;
  _error.reset();
  _retryLoad.reset();
  Q_EMIT changed();

  QPointer<PostCommentsSheetState> self(this);
  const std::function<void(std::optional<qint64>)> report = _inputs.onCommentsCount;
  std::optional<QJsonObject> data;
  QString failure;
  try {
    MavuFeedOperations feed = _feed;
    auto adding = feed.addFeedComment(_inputs.postId, message, targetId, _inputs.profileUserId);
    data = co_await std::move(adding);
  } catch (...) {
    failure = failureText(std::current_exception());
  }
  if (data && report) {
    // The tile's count follows the server even when the sheet has closed.
    report(mavuJsonWhole(data->value(QLatin1String("comments_count"))));
  }
  if (!self || _closed) co_return;

  if (!data) {
    _error = QStringLiteral("Не удалось отправить: ") + failure;
    _sending = false;
    Q_EMIT changed();
    co_return;
  }
  _input.clear();
  Q_EMIT inputCleared();
  _replyTo.reset();
  const QJsonValue comment = data->value(QLatin1String("comment"));
  if (comment.isObject()) {
    QJsonObject record = comment.toObject();
    if (!targetId) {
      record.insert(QStringLiteral("replies"), QJsonArray());
      _commentList.prepend(record);
    } else if (QJsonObject* target = topLevel(*targetId)) {
      appendReplies(*target, {record});
      target->insert(QStringLiteral("replies_count"), replyCount(*target) + 1);
      _expanded.insert(*targetId);
    }
    Q_EMIT changed();
  } else {
    auto reloading = load(std::nullopt, true);
    co_await std::move(reloading);
    if (!self || _closed) co_return;
  }
  if (!targetId) Q_EMIT scrollToTop();
  _sending = false;
  Q_EMIT changed();
}

QCoro::Task<void> PostCommentsSheetState::deleteComment(QString commentId,
                                                        std::optional<QString> parentId) {
  if (!actionsEnabled() || _closed) co_return;
  std::optional<QJsonObject> comment;
  if (parentId) {
    if (const QJsonObject* parent = topLevel(*parentId)) {
      for (const QJsonObject& reply : commentReplies(*parent)) {
        if (mavu::feed::commentId(reply) == commentId) comment = reply;
      }
    }
  } else if (const QJsonObject* found = topLevel(commentId)) {
    comment = *found;
  }
  if (!comment) co_return;

  QPointer<PostCommentsSheetState> self(this);
  bool yes = false;
  if (const ConfirmDelete confirm = _confirmDelete) {
    auto asking = confirm(!parentId && replyCount(*comment) > 0);
    yes = co_await std::move(asking);
  }
  if (!self || _closed || !yes || !actionsEnabled()) co_return;
  _deleting = true;
  _error.reset();
  _retryLoad.reset();
  Q_EMIT changed();

  const std::function<void(std::optional<qint64>)> report = _inputs.onCommentsCount;
  std::optional<qint64> total;
  QString failure;
  try {
    MavuFeedOperations feed = _feed;
    auto deleting = feed.deleteFeedComment(_inputs.postId, commentId, _inputs.profileUserId);
    total = co_await std::move(deleting);
  } catch (...) {
    failure = failureText(std::current_exception());
  }
  if (total && report) report(total);
  if (!self || _closed) co_return;

  if (!total) {
    _error = QStringLiteral("Не удалось удалить комментарий: ") + failure;
    _deleting = false;
    Q_EMIT changed();
    co_return;
  }
  if (parentId) {
    if (QJsonObject* parent = topLevel(*parentId)) {
      QList<QJsonObject> replies = commentReplies(*parent);
      replies.removeIf(
          [&](const QJsonObject& reply) { return mavu::feed::commentId(reply) == commentId; });
      parent->insert(QStringLiteral("replies"), toArray(replies));
      const qint64 count = replyCount(*parent);
      if (count > 0) parent->insert(QStringLiteral("replies_count"), count - 1);
    }
  } else {
    _commentList.removeIf(
        [&](const QJsonObject& item) { return mavu::feed::commentId(item) == commentId; });
    _expanded.remove(commentId);
    _replyPages.remove(commentId);
    if (_replyTo && mavu::feed::commentId(*_replyTo) == commentId) _replyTo.reset();
  }
  Q_EMIT changed();
  auto reloading = load(std::nullopt, true);
  co_await std::move(reloading);
  if (!self || _closed) co_return;
  _deleting = false;
  Q_EMIT changed();
}

void PostCommentsSheetState::reply(const QString& commentId) {
  if (!_canComment || !actionsEnabled()) return;
  const QJsonObject* comment = topLevel(commentId);
  if (!comment) return;
  _replyTo = *comment;
  _expanded.insert(commentId);
  Q_EMIT changed();
  Q_EMIT focusInput();
}

void PostCommentsSheetState::cancelReply() {
  if (_sending || !_replyTo) return;
  _replyTo.reset();
  Q_EMIT changed();
}

void PostCommentsSheetState::toggleThread(const QString& commentId) {
  if (!_expanded.remove(commentId)) _expanded.insert(commentId);
  Q_EMIT changed();
}

void PostCommentsSheetState::toggleSearch() {
  _searchOpen = !_searchOpen;
  _query.clear();
  Q_EMIT changed();
}

void PostCommentsSheetState::setQuery(const QString& query) {
  if (query == _query) return;
  _query = query;
  Q_EMIT changed();
}

bool PostCommentsSheetState::showsEmpty() const {
  return !_loading && _commentList.isEmpty() && !_error;
}

bool PostCommentsSheetState::showsNoMatches() const {
  if (_loading || _query.isEmpty() || _commentList.isEmpty()) return false;
  for (const QJsonObject& comment : _commentList) {
    if (matches(comment)) return false;
    for (const QJsonObject& reply : commentReplies(comment)) {
      if (matches(reply)) return false;
    }
  }
  return true;
}

bool PostCommentsSheetState::matches(const QJsonObject& comment) const {
  if (_query.isEmpty()) return true;
  const QString author = text(comment.value(QLatin1String("author_name")));
  const QString body = text(comment.value(QLatin1String("text")));
  // A new entry holds empty texts, which lower to themselves.
  Lowered& lowered = _lowered[commentId(comment)];
  if (lowered.author != author) {
    lowered.author = author;
    lowered.authorLower = author.toLower();
  }
  if (lowered.text != body) {
    lowered.text = body;
    lowered.textLower = body.toLower();
  }
  return matchesLoweredComment(lowered.authorLower, lowered.textLower, _query);
}

QList<PostCommentsSheetState::Thread> PostCommentsSheetState::threads() const {
  QList<Thread> out;
  out.reserve(_commentList.size());
  for (const QJsonObject& comment : _commentList) {
    Thread thread;
    thread.comment = comment;
    thread.id = commentId(comment);
    const QList<QJsonObject> replies = commentReplies(comment);
    const qint64 count = replyCount(comment);
    if (_query.isEmpty()) {
      thread.open = _expanded.contains(thread.id);
      thread.showToggle = count > 0 || !replies.isEmpty();
      thread.toggleCount = count >= 1 ? count : replies.size();
      if (thread.open) {
        thread.replies = replies;
        thread.moreReplies = replies.size() < count && _replyPages.value(thread.id, 0) != -1;
      }
    } else {
      for (const QJsonObject& reply : replies) {
        if (matches(reply)) thread.replies.append(reply);
      }
      if (!matches(comment) && thread.replies.isEmpty()) continue;
      thread.open = !thread.replies.isEmpty();
    }
    out.append(thread);
  }
  return out;
}
