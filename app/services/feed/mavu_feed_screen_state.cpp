/*
 * Runs the feed page's state: user actions and server answers change the members, and changed()
 * tells the view to read them again. Each load raises a counter before it waits and drops its
 * answer if the counter has moved on, so a slow answer cannot overwrite a newer one. Coroutines
 * hold a QPointer to the page and test it after waiting, because the page can be destroyed
 * meanwhile. Saved ids come from three places, the server's flags, the local store and the user's
 * toggles, and their writes pass one at a time through a queue.
 */
#include "services/feed/mavu_feed_screen_state.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>

#include <stdexcept>

#include "base/mavu_launch.h"
#include "services/feed/feed_news_composer_state.h"
#include "services/feed/mavu_feed_operations.h"
#include "services/feed/mavu_feed_rules.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_patterns.h"
#include "services/stories/mavu_story_operations.h"
#include "services/stories/mavu_story_records.h"
#include "services/translation/mavu_translation.h"

using namespace mavu::feed;

namespace {

// Notice durations in milliseconds: the short one confirms a bookmark change, the long one carries
// failures and publishing results.
constexpr int kShortNotice = 2000;
constexpr int kLongNotice = 4000;

}  // namespace

QString mavuFeedMode(MavuFeedSource source) {
  return source == MavuFeedSource::friends ? QStringLiteral("friends") : QStringLiteral("official");
}

MavuFeedScreenState::MavuFeedScreenState(MavuFeedPageServices services, QObject* parent)
    : QObject(parent),
      _postServices(std::move(services.posts)),
      _storyOperations(services.stories),
      _profile(services.profile),
      _music(services.music),
      _bookmarks(std::move(services.bookmarks)) {
  // The posts and bookmarks services have been moved out of the argument by now, so the check must
  // read the member.
  if (!_postServices.translation) throw std::invalid_argument("The feed page needs a translation");
}

MavuFeedScreenState::~MavuFeedScreenState() { _closed = true; }

MavuPostTileState* MavuFeedScreenState::makeTileState(const MavuFeedPostRef& post,
                                                      MavuPostTileState::Inputs inputs) const {
  return new MavuPostTileState(_postServices, post, std::move(inputs));
}

std::unique_ptr<FeedNewsComposerState> MavuFeedScreenState::makeComposerState() const {
  return std::make_unique<FeedNewsComposerState>(
      FeedNewsComposerState::Operations{_postServices.feed, _profile, _music});
}

// The three tasks may finish in any order. Bookmarks arriving after the first page do no harm,
// because mergeRestored skips ids that page has already settled.
void MavuFeedScreenState::start() {
  mavuLaunch(this, load(true), "feed first page");
  mavuLaunch(this, loadStories(), "feed stories");
  mavuLaunch(this, restoreBookmarks(), "feed bookmarks");
}

void MavuFeedScreenState::close() { _closed = true; }

QCoro::Task<void> MavuFeedScreenState::load(bool reset) {
  if (_closed) co_return;
  if (!reset && (_loading || !_nextOffset)) co_return;
  // Raised before the first wait, so a reset started during a running load makes that older load's
  // answer void.
  const int generation = ++_generation;
  const qint64 offset = reset ? 0 : *_nextOffset;
  _loading = true;
  _error.reset();
  Q_EMIT changed();

  QPointer<MavuFeedScreenState> self(this);
  // A copy in the coroutine's own frame, which stays valid if the page is destroyed during the
  // request.
  MavuFeedOperations feed = _postServices.feed;
  std::optional<MavuFeedPage> page;
  std::exception_ptr failure;
  try {
    auto pending = feed.feedPage(offset, mavuFeedMode(_source));
    page = co_await std::move(pending);
  } catch (...) {
    failure = std::current_exception();
  }
  // Only the newest load of a shown page applies its answer or clears loading.
  if (!self || _closed || generation != _generation) co_return;
  if (page) {
    applyPage(*page, reset);
  } else {
    // The posts and the next offset stay as they were, so a failed refresh keeps the old list and
    // a failed next page can be asked for again at the same offset.
    _error = failureText(failure);
  }
  _loading = false;
  Q_EMIT changed();
  // The page's flags may have changed the saved set. The write starts after changed(), so showing
  // the posts does not wait for the store.
  if (page) mavuLaunch(this, persistSaved(), "feed bookmarks write");
}

// The old posts go only here, once a reset has its answer. Callers that want an empty list while
// waiting use emptyFeed() first.
void MavuFeedScreenState::applyPage(const MavuFeedPage& page, bool reset) {
  if (reset) _posts.clear();
  QSet<QString> listed;
  for (const MavuFeedPostRef& post : std::as_const(_posts)) listed.insert(post->id());
  for (const MavuFeedPostRef& post : page.items) {
    const QString id = post->id();
    // Done before the duplicate check, so a repeated post still updates the loaded and saved sets.
    _loaded.insert(id);
    if (post->flag("saved")) {
      _saved.insert(id);
    } else if (!_touched.contains(id)) {
      _saved.remove(id);
    }
    // A repeated id keeps the first record.
    if (listed.contains(id)) continue;
    listed.insert(id);
    _posts.append(post);
  }
  // No offset marks the end of the feed: load(false) then returns at once.
  _nextOffset = page.nextOffset;
}

// Does not raise the generation itself. Callers must start a reset load straight after, or the
// answer of a load still running would fill the emptied list.
void MavuFeedScreenState::emptyFeed() {
  _posts.clear();
  _nextOffset = 0;
}

void MavuFeedScreenState::changeSource(MavuFeedSource source) {
  if (_closed || source == _source) return;
  // Set before load(), which reads the source when it builds its request.
  _source = source;
  emptyFeed();
  Q_EMIT changed();
  mavuLaunch(this, load(true), "feed source change");
}

QCoro::Task<void> MavuFeedScreenState::refresh() {
  QPointer<MavuFeedScreenState> self(this);
  // QCoro tasks start when called, so both requests are already running before the first wait.
  auto page = load(true);
  auto stories = loadStories();
  co_await std::move(page);
  if (!self) co_return;
  co_await std::move(stories);
}

void MavuFeedScreenState::maybeLoadNextPage(bool attached, qreal extentAfter) {
  if (!attached || _loading || !_nextOffset || _posts.isEmpty()) return;
  // A filtered list can be so short that its end is always near, which would pull in page after
  // page.
  if (_filter != kFilterAll || !_query.isEmpty()) return;
  if (extentAfter < kNextPageExtent) mavuLaunch(this, load(false), "feed next page");
}

QCoro::Task<std::optional<qint64>> MavuFeedScreenState::recordView(QString postId) {
  // Entered before the call and never taken out: one report per post.
  if (_closed || _viewed.contains(postId)) co_return std::nullopt;
  _viewed.insert(postId);
  QPointer<MavuFeedScreenState> self(this);
  MavuFeedOperations feed = _postServices.feed;
  std::optional<qint64> views;
  try {
    auto pending = feed.recordFeedPostView(postId);
    views = co_await std::move(pending);
  } catch (...) {
    // The id stays in the viewed set, so a failed report is not repeated.
    co_return std::nullopt;
  }
  if (!views) co_return std::nullopt;
  if (self) {
    // Looked up by id after the wait, because a reset may have replaced the records meanwhile. No
    // changed() follows; the caller gets the count as the result.
    for (const MavuFeedPostRef& post : std::as_const(_posts)) {
      if (post->id() == postId) post->setViews(*views);
    }
  }
  co_return views;
}

void MavuFeedScreenState::removePost(const QString& postId) {
  if (_closed) return;
  const qsizetype before = _posts.size();
  _posts.removeIf([&postId](const MavuFeedPostRef& post) { return post->id() == postId; });
  if (_posts.size() != before) Q_EMIT changed();
}

QCoro::Task<void> MavuFeedScreenState::persistSaved() {
  QPointer<MavuFeedScreenState> self(this);
  // Copied before queueing, so each write carries the set as it was when requested, and writes
  // reach the store in that order.
  const QStringList ids = _saved.values();
  auto acquiring = _writes.acquire();
  const quint64 ticket = co_await std::move(acquiring);
  if (!self) co_return;
  std::exception_ptr failure;
  try {
    // A store that could not be read before is read now: only then is the
    // key set, and a write keeps what the store held. While it stays
    // unreadable the write is skipped, not failed: without the key nothing
    // is written (it would replace bookmarks it never saw), and the marks
    // still hold while the page lives.
    QStringList write = ids;
    if (_bookmarks.needsRestore()) {
      std::optional<QStringList> restored;
      try {
        auto restoring = _bookmarks.restore();
        restored = co_await std::move(restoring);
      } catch (...) {
      }
      if (!self) co_return;
      if (restored) {
        mergeRestored(*restored);
        // Replaces the earlier copy with the merged set, which also holds toggles made while this
        // write waited.
        write = _saved.values();
      }
    }
    auto writing = _bookmarks.persist(write);
    co_await std::move(writing);
  } catch (...) {
    failure = std::current_exception();
  }
  // Must run after a failure too, or later writes would wait for this turn forever. That is why
  // the exception is held until here instead of leaving at once.
  if (self) _writes.release(ticket);
  // The caller decides what a failure means; the chain goes on regardless.
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> MavuFeedScreenState::toggleBookmark(QString postId, bool saved) {
  if (_closed) co_return;
  // Marks the id as the user's choice before any wait, so a restore finishing later cannot undo a
  // removal.
  _touched.insert(postId);
  if (saved) {
    _saved.insert(postId);
  } else {
    _saved.remove(postId);
  }
  Q_EMIT changed();
  QPointer<MavuFeedScreenState> self(this);
  bool written = true;
  try {
    auto writing = persistSaved();
    co_await std::move(writing);
  } catch (...) {
    // Only the notice depends on the write. The mark itself stays as the user set it.
    written = false;
  }
  if (!self || _closed) co_return;
  if (!written) {
    Q_EMIT notice(QStringLiteral("Не получилось сохранить закладку на устройстве"), kLongNotice);
  } else {
    Q_EMIT notice(
        saved ? QStringLiteral("Публикация сохранена") : QStringLiteral("Убрано из сохранённого"),
        kShortNotice);
  }
}

// If the store holds 3, 5 and 8, while 5 is already loaded and 8 was toggled, only 3 is added.
void MavuFeedScreenState::mergeRestored(const QStringList& restored) {
  if (_closed) return;
  bool added = false;
  for (const QString& id : restored) {
    // For a post already received the server's flag stands; the user's own
    // changes win over both.
    if (_touched.contains(id) || _loaded.contains(id) || _saved.contains(id)) continue;
    _saved.insert(id);
    added = true;
  }
  if (added) Q_EMIT changed();
}

QCoro::Task<void> MavuFeedScreenState::restoreBookmarks() {
  QPointer<MavuFeedScreenState> self(this);
  QStringList restored;
  try {
    auto restoring = _bookmarks.restore();
    restored = co_await std::move(restoring);
  } catch (...) {
    // Silent, since persistSaved() tries the restore again before a later write if the store still
    // needs it.
    co_return;
  }
  if (!self || _closed) co_return;
  mergeRestored(restored);
  // A toggle made before the restore finished means the store and the set may differ, so the
  // merged set is written. Without toggles there is no such change to store.
  if (_touched.isEmpty()) co_return;
  try {
    auto writing = persistSaved();
    co_await std::move(writing);
  } catch (...) {
  }
}

QCoro::Task<void> MavuFeedScreenState::loadStories() {
  if (_closed) co_return;
  // Separate from the page counter, so a new page load does not void a running story load.
  const int generation = ++_storyGeneration;
  QPointer<MavuFeedScreenState> self(this);
  MavuStoryOperations operations = _storyOperations;
  std::optional<QList<mavu::stories::StoryRecord>> stories;
  try {
    auto pending = operations.stories();
    stories = co_await std::move(pending);
  } catch (...) {
  }
  if (!self || _closed || generation != _storyGeneration) co_return;
  if (stories) {
    _stories = std::move(*stories);
    _storyGroups = mavu::feed::storyGroups(_stories);
    _storiesFailed = false;
  } else {
    // The earlier stories and groups stay in place beside the failure mark.
    _storiesFailed = true;
  }
  Q_EMIT changed();
}

QCoro::Task<void> MavuFeedScreenState::storyViewed(mavu::stories::StoryRecord story) {
  const QString id = story.id;
  // Own and already seen stories are not reported.
  if (!mavu::stories::viewableStoryId(id) || !storyUnseen(story.map) || _closed) co_return;
  QPointer<MavuFeedScreenState> self(this);
  MavuStoryOperations operations = _storyOperations;
  try {
    auto sending = operations.markViewed(id);
    co_await std::move(sending);
  } catch (...) {
    // The story stays unseen here, so viewing it again sends another report.
    co_return;
  }
  if (!self || _closed) co_return;
  for (mavu::stories::StoryRecord& record : _stories) {
    if (record.id == id) record = record.withSeen();
  }
  // Groups hold copies of the records, so they are rebuilt whenever the list changes; this also
  // moves each group's start index.
  _storyGroups = mavu::feed::storyGroups(_stories);
  Q_EMIT changed();
}

QCoro::Task<void> MavuFeedScreenState::deleteStory(mavu::stories::StoryRecord story) {
  const QString id = story.id;
  // Unlike the loads, this task passes its failures, this one and the server's, on to whoever
  // awaits it.
  if (!story.mine || !mavu::stories::deletableStoryId(id))
    throw MavuApiException(QStringLiteral("Невозможно удалить историю"));
  QPointer<MavuFeedScreenState> self(this);
  MavuStoryOperations operations = _storyOperations;
  auto sending = operations.deleteStory(id);
  co_await std::move(sending);
  if (!self || _closed) co_return;
  // A story load still running would bring the story back.
  ++_storyGeneration;
  _stories.removeIf([&id](const mavu::stories::StoryRecord& record) { return record.id == id; });
  _storyGroups = mavu::feed::storyGroups(_stories);
  Q_EMIT changed();
}

QList<MavuFeedPostRef> MavuFeedScreenState::visiblePosts() const {
  return mavu::feed::visiblePosts(_posts, _filter, _query, _saved.set(), _newestFirst);
}

void MavuFeedScreenState::setFilter(const QString& filter) {
  // A label outside kFilters is ignored and leaves the current filter in place.
  if (!kFilters.contains(filter) || filter == _filter) return;
  _filter = filter;
  Q_EMIT changed();
}

void MavuFeedScreenState::setQuery(const QString& query) {
  if (query == _query) return;
  _query = query;
  Q_EMIT changed();
}

void MavuFeedScreenState::setSearchOpen(bool open) {
  if (open == _searchOpen) return;
  _searchOpen = open;
  if (!open) {
    // Closing the search also drops its query, so no hidden text goes on filtering the list.
    _query.clear();
    Q_EMIT searchCleared();
  }
  Q_EMIT changed();
}

void MavuFeedScreenState::setNewestFirst(bool newestFirst) {
  if (newestFirst == _newestFirst) return;
  _newestFirst = newestFirst;
  Q_EMIT changed();
}

void MavuFeedScreenState::setShowStories(bool show) {
  if (show == _showStories) return;
  _showStories = show;
  Q_EMIT changed();
}

void MavuFeedScreenState::setShowExplanation(bool show) {
  if (show == _showExplanation) return;
  _showExplanation = show;
  Q_EMIT changed();
}

// Keeps the source, the order and the shown posts; the list is replaced when the reset load
// answers.
void MavuFeedScreenState::resetFilters() {
  if (_closed) return;
  Q_EMIT searchCleared();
  _query.clear();
  _filter = kFilterAll;
  Q_EMIT changed();
  mavuLaunch(this, load(true), "feed reset filters");
}

void MavuFeedScreenState::resetSettings() {
  if (_closed) return;
  Q_EMIT searchCleared();
  _query.clear();
  _searchOpen = false;
  _source = MavuFeedSource::official;
  _newestFirst = true;
  _filter = kFilterAll;
  _showStories = true;
  _showExplanation = false;
  // The source may have changed, so posts of the old one must not stay visible while the new page
  // loads.
  emptyFeed();
  Q_EMIT changed();
  mavuLaunch(this, load(true), "feed reset settings");
}

QCoro::Task<void> MavuFeedScreenState::applyPublished(std::optional<MavuPublishedNews> news) {
  if (!news || _closed) co_return;
  // News awaiting approval changes neither the list nor the filters, so only the notice is given.
  if (news->pendingApproval) {
    Q_EMIT notice(QStringLiteral("Новость отправлена на проверку."), kLongNotice);
    co_return;
  }
  const bool processing = news->processing;
  _source = MavuFeedSource::official;
  _filter = kFilterAll;
  Q_EMIT searchCleared();
  _query.clear();
  emptyFeed();
  Q_EMIT changed();
  QPointer<MavuFeedScreenState> self(this);
  auto loading = load(true);
  // Waits so that the notice comes after the list has been reloaded. load() stores a failed
  // request in the error field instead of throwing, so the notice appears in that case too.
  co_await std::move(loading);
  if (!self || _closed) co_return;
  Q_EMIT notice(processing ? QStringLiteral("Новость опубликована, видео обрабатывается.")
                           : QStringLiteral("Новость опубликована."),
                kLongNotice);
}
