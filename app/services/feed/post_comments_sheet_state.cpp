/*
 * Runs the paged loading, sending and deletion of one post's comments as coroutines over a list of
 * threads held in memory. Each operation sets its busy flag and emits changed() before its
 * request, and after each wait tests a QPointer to itself and _closed before touching members.
 * Together the three flags decide actionsEnabled(), which gates user actions. What the list shows
 * is computed on demand from the loaded threads, the expanded ids, the reply pages and the query.
 */
#include "services/feed/post_comments_sheet_state.h"

#include <QtCore/QPointer>

#include <stdexcept>

#include "services/feed/mavu_comment_rules.h"
#include "services/feed/mavu_feed_operations.h"
#include "services/feed/mavu_feed_rules.h"
#include "services/translation/mavu_translation.h"

using namespace mavu::feed;

namespace {

// Adds the threads whose id neither the list nor the batch brought before.
void append(QList<MavuPostCommentThread>& target, const QList<MavuPostCommentThread>& items) {
  // The set grows while items are added: a list of A, B and a batch of B, C, C end as A, B, C,
  // with the B already held left as it is.
  QSet<QString> seen;
  for (const MavuPostCommentThread& item : std::as_const(target)) seen.insert(item.id());
  for (const MavuPostCommentThread& item : items) {
    if (seen.contains(item.id())) continue;
    seen.insert(item.id());
    target.append(item);
  }
}

}  // namespace

PostCommentsSheetState::PostCommentsSheetState(MavuPostServices services, Inputs inputs,
                                               QObject* parent)
    : QObject(parent),
      _feed(services.feed),
      _inputs(std::move(inputs)),
      _translation(std::move(services.translation)),
      _canComment(_inputs.canComment) {
  // Tests the member, because services.translation has been moved from by now.
  if (!_translation) throw std::invalid_argument("A comments sheet needs a translation");
}

PostCommentsSheetState::~PostCommentsSheetState() = default;

// Dropping the callback releases what it captured. A deletion already waiting for its answer runs
// on its own copy.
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

// The pointer leads into _commentList and holds only until that list changes, so callers look the
// thread up again after a wait.
MavuPostCommentThread* PostCommentsSheetState::topLevel(const QString& id) {
  for (MavuPostCommentThread& thread : _commentList) {
    if (thread.id() == id) return &thread;
  }
  return nullptr;
}

// No value means that no reply page of this thread has been recorded, which differs from the
// stored -1.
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
  // Tests _loading alone and not actionsEnabled(), so that send() and deleteComment() can reload
  // while their own flag is still set.
  if (_loading || _closed) co_return;
  bool repliesKnown = false;
  if (parentId) {
    const MavuPostCommentThread* found = topLevel(*parentId);
    if (!found) co_return;
    repliesKnown = !found->replies.isEmpty();
  }
  _loading = true;
  _error.reset();
  _retryLoad.reset();
  Q_EMIT changed();

  qint64 page = reset ? 0 : _nextPage;
  if (parentId) {
    const auto known = _replyPages.constFind(*parentId);
    // Replies that came along with the thread stand for page 0, so without a recorded page the
    // request starts at 1; a thread with no replies held starts at 0.
    page = known != _replyPages.cend() ? *known : (repliesKnown ? 1 : 0);
  }

  QPointer<PostCommentsSheetState> self(this);
  // Stays empty when the request throws. The exception is swallowed, and the empty value is what
  // marks the failure below.
  std::optional<MavuPostCommentPage> data;
  try {
    // A copy in the coroutine frame, so the call does not run on a member of a sheet that may be
    // destroyed during the wait.
    MavuFeedOperations feed = _feed;
    const std::optional<QString> profile = _inputs.activity ? std::nullopt : _inputs.profileUserId;
    auto request = feed.commentPage(_inputs.postId, static_cast<int>(page), parentId,
                                    _inputs.activity, profile);
    data = co_await std::move(request);
  } catch (...) {
  }
  // The pointer is tested first, since _closed can be read only while the object exists.
  if (!self || _closed) co_return;

  if (!data) {
    fail(parentId, reset);
  } else {
    _canComment = data->canComment.value_or(_inputs.canComment);
    if (parentId) {
      // Looked up anew, because send() may have prepended to the list while this request ran.
      if (MavuPostCommentThread* target = topLevel(*parentId)) {
        QList<MavuPostComment> replies;
        replies.reserve(data->items.size());
        for (const MavuPostCommentThread& item : std::as_const(data->items))
          replies.append(item.comment);
        target->addReplies(replies);
      }
      // After page 1 the stored value is 2 if the server has more, otherwise -1.
      _replyPages.insert(*parentId, data->hasMore ? page + 1 : -1);
    } else {
      // The old list is cleared only once the new page has arrived, so a failed reload leaves it
      // on screen. _expanded is not cleared, so open threads stay open.
      if (reset) {
        _commentList.clear();
        _replyPages.clear();
      }
      append(_commentList, data->items);
      // The reply target is a copy, so it is refreshed from the new page, or dropped when that
      // page no longer holds the comment.
      if (reset && _replyTo) {
        const MavuPostCommentThread* kept = topLevel(_replyTo->id());
        _replyTo = kept ? std::optional<MavuPostComment>(kept->comment) : std::nullopt;
      }
      // An empty page ends the paging even if the server claims more, which prevents asking for
      // further pages without end.
      _hasMore = data->hasMore && !data->items.isEmpty();
      _nextPage = static_cast<int>(page + 1);
    }
  }
  _loading = false;
  Q_EMIT changed();
}

QCoro::Task<void> PostCommentsSheetState::retry() {
  if (!_retryLoad || !actionsEnabled()) co_return;
  // Taken as a copy, as load() clears _retryLoad before its request.
  const Retry again = *_retryLoad;
  auto loading = load(again.parentId, again.reset);
  co_await std::move(loading);
}

QCoro::Task<void> PostCommentsSheetState::send() {
  const QString message = _input.trimmed();
  if (!actionsEnabled() || !_canComment || message.isEmpty() || _closed) co_return;
  // Fixed before the wait, because a reset load that finishes meanwhile can drop _replyTo.
  const std::optional<QString> targetId =
      _replyTo ? std::optional<QString>(_replyTo->id()) : std::nullopt;
  _sending = true;
  _error.reset();
  _retryLoad.reset();
  Q_EMIT changed();

  QPointer<PostCommentsSheetState> self(this);
  // Copied so that the count can still be reported after the sheet has been destroyed.
  const std::function<void(std::optional<qint64>)> report = _inputs.onCommentsCount;
  std::optional<MavuAddedComment> data;
  QString failure;
  try {
    MavuFeedOperations feed = _feed;
    auto adding = feed.addComment(_inputs.postId, message, targetId, _inputs.profileUserId);
    data = co_await std::move(adding);
  } catch (...) {
    failure = failureText(std::current_exception());
  }
  // The tile's count follows the server even when the sheet has closed.
  if (data && report) report(data->commentsCount);
  if (!self || _closed) co_return;

  if (!data) {
    // The input text and the reply target stay as they are, so the user can send again.
    _error = QStringLiteral("Не удалось отправить: ") + failure;
    _sending = false;
    Q_EMIT changed();
    co_return;
  }
  _input.clear();
  Q_EMIT inputCleared();
  _replyTo.reset();
  // When the answer carries the new comment it is put into the list directly; without it the first
  // page is loaded again.
  if (data->comment) {
    if (!targetId) {
      _commentList.prepend(MavuPostCommentThread{*data->comment, {}});
    } else if (MavuPostCommentThread* target = topLevel(*targetId)) {
      target->addReplies({*data->comment});
      // The count is kept apart from the loaded replies, so it is raised by hand. Opening the
      // thread then makes the new reply visible.
      ++target->comment.replyCount;
      _expanded.insert(*targetId);
    }
    Q_EMIT changed();
  } else {
    auto reloading = load(std::nullopt, true);
    co_await std::move(reloading);
    if (!self || _closed) co_return;
  }
  if (!targetId) Q_EMIT scrollToTop();
  // Released only after any reload, so no other gated action can start in between.
  _sending = false;
  Q_EMIT changed();
}

QCoro::Task<void> PostCommentsSheetState::deleteComment(QString commentId,
                                                        std::optional<QString> parentId) {
  if (!actionsEnabled() || _closed) co_return;
  // A copy, since the list may change while the question is open. An id that is not found leaves
  // it empty, and nothing is asked.
  std::optional<MavuPostComment> comment;
  if (parentId) {
    if (const MavuPostCommentThread* parent = topLevel(*parentId)) {
      for (const MavuPostComment& reply : parent->replies) {
        if (reply.id() == commentId) comment = reply;
      }
    }
  } else if (const MavuPostCommentThread* found = topLevel(commentId)) {
    comment = found->comment;
  }
  if (!comment) co_return;

  QPointer<PostCommentsSheetState> self(this);
  bool yes = false;
  // Without a callback the answer stays "no" and nothing is deleted.
  if (const ConfirmDelete confirm = _confirmDelete) {
    auto asking = confirm(!parentId && comment->replyCount > 0);
    yes = co_await std::move(asking);
  }
  // No busy flag is held while the user decides, so a load or a send may have started; the gate is
  // tested a second time.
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
    if (MavuPostCommentThread* parent = topLevel(*parentId)) {
      parent->replies.removeIf(
          [&](const MavuPostComment& reply) { return reply.id() == commentId; });
      // The test keeps a count that is already 0 from going negative.
      if (parent->comment.replyCount > 0) --parent->comment.replyCount;
    }
  } else {
    // A removed thread takes along what is stored under its id: the expanded mark, the reply page
    // and a pending reply to it.
    _commentList.removeIf(
        [&](const MavuPostCommentThread& item) { return item.id() == commentId; });
    _expanded.remove(commentId);
    _replyPages.remove(commentId);
    if (_replyTo && _replyTo->id() == commentId) _replyTo.reset();
  }
  Q_EMIT changed();
  // The comment has already vanished locally; the reload brings the list in line with the server.
  // If it fails, the local removal stands and the load error is shown.
  auto reloading = load(std::nullopt, true);
  co_await std::move(reloading);
  if (!self || _closed) co_return;
  _deleting = false;
  Q_EMIT changed();
}

void PostCommentsSheetState::reply(const QString& commentId) {
  if (!_canComment || !actionsEnabled()) return;
  // Replies can only target top-level comments, so the id of a reply finds nothing here and is
  // ignored.
  const MavuPostCommentThread* thread = topLevel(commentId);
  if (!thread) return;
  _replyTo = thread->comment;
  _expanded.insert(commentId);
  Q_EMIT changed();
  Q_EMIT focusInput();
}

void PostCommentsSheetState::cancelReply() {
  // A running send has already fixed its target, so the banner stays until the send ends.
  if (_sending || !_replyTo) return;
  _replyTo.reset();
  Q_EMIT changed();
}

void PostCommentsSheetState::toggleThread(const QString& commentId) {
  // remove() tells whether the id was present, so one call both tests and closes.
  if (!_expanded.remove(commentId)) _expanded.insert(commentId);
  Q_EMIT changed();
}

void PostCommentsSheetState::toggleSearch() {
  _searchOpen = !_searchOpen;
  // Cleared on opening as well as on closing, so a closed search never leaves the list filtered.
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
  // One matching reply is enough, the same rule by which threads() keeps a thread.
  for (const MavuPostCommentThread& thread : _commentList) {
    if (matches(thread.comment)) return false;
    for (const MavuPostComment& reply : thread.replies) {
      if (matches(reply)) return false;
    }
  }
  return true;
}

bool PostCommentsSheetState::matches(const MavuPostComment& comment) const {
  if (_query.isEmpty()) return true;
  const QString& author = comment.searchName;
  const QString& body = comment.card.text;
  // A new entry holds empty texts, which lower to themselves.
  Lowered& lowered = _lowered[comment.id()];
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
  for (const MavuPostCommentThread& loaded : _commentList) {
    Thread thread;
    thread.comment = loaded.comment;
    thread.id = loaded.id();
    const QList<MavuPostComment>& replies = loaded.replies;
    const qint64 count = loaded.comment.replyCount;
    // Without a query the user's toggles decide what is open. With one, _expanded is ignored and a
    // thread opens when a reply matches.
    if (_query.isEmpty()) {
      thread.open = _expanded.contains(thread.id);
      thread.showToggle = count > 0 || !replies.isEmpty();
      // The server's count wins when it is at least 1; with a count of 0 and two replies loaded
      // the toggle shows 2.
      thread.toggleCount = count >= 1 ? count : replies.size();
      if (thread.open) {
        thread.replies = replies;
        // With 3 of 8 replies loaded and page 2 recorded, more are offered; with -1 recorded none
        // are, whatever the count says. The default 0 covers threads with no page recorded.
        thread.moreReplies = replies.size() < count && _replyPages.value(thread.id, 0) != -1;
      }
    } else {
      for (const MavuPostComment& reply : replies) {
        if (matches(reply)) thread.replies.append(reply);
      }
      // A thread whose own comment matches stays even with no matching reply, and is then shown
      // closed.
      if (!matches(thread.comment) && thread.replies.isEmpty()) continue;
      thread.open = !thread.replies.isEmpty();
    }
    out.append(thread);
  }
  return out;
}
