// The feed page without widgets: the two sources and their paging, the
// filters and search over the loaded posts, the saved set with its store,
// views counted once per post, the story strip's list and the management
// choices. Everything runs on the UI thread; the generation counters decide
// which answer still counts.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "services/feed/mavu_feed_bookmarks.h"
#include "services/feed/mavu_feed_page_services.h"
#include "services/feed/mavu_feed_post.h"
#include "services/feed/mavu_feed_rules.h"
#include "services/feed/mavu_news_records.h"
#include "services/feed/mavu_post_tile_state.h"
#include "services/gateway/mavu_serial_queue.h"
#include "services/stories/mavu_story_records.h"

class FeedNewsComposerState;

enum class MavuFeedSource { official, friends };

class MavuFeedScreenState : public QObject {
  Q_OBJECT

 public:
  // The posts' translation translates the posts' texts; std::invalid_argument
  // without one.
  explicit MavuFeedScreenState(MavuFeedPageServices services, QObject* parent = nullptr);
  ~MavuFeedScreenState() override;

  // The first page, the stories and the bookmarks, started without waiting.
  void start();
  // The page is gone: no later answer changes anything.
  void close();
  bool isClosed() const { return _closed; }

  // A reset always proceeds; a next page only when no load runs and a next
  // offset is known.
  QCoro::Task<void> load(bool reset = false);
  void changeSource(MavuFeedSource source);
  // A reset load and the stories together (pull to refresh, F5, the sheet).
  QCoro::Task<void> refresh();
  // The scroll listener: pages by itself only over all posts without a query.
  void maybeLoadNextPage(bool attached, qreal extentAfter);
  static constexpr qreal kNextPageExtent = 380;

  QCoro::Task<std::optional<qint64>> recordView(QString postId);
  void removePost(const QString& postId);

  QCoro::Task<void> toggleBookmark(QString postId, bool saved);
  QCoro::Task<void> restoreBookmarks();

  QCoro::Task<void> loadStories();
  // The viewer's callbacks.
  QCoro::Task<void> storyViewed(mavu::stories::StoryRecord story);
  QCoro::Task<void> deleteStory(mavu::stories::StoryRecord story);

  void setFilter(const QString& filter);
  void setQuery(const QString& query);
  void setSearchOpen(bool open);
  void setNewestFirst(bool newestFirst);
  void setShowStories(bool show);
  void setShowExplanation(bool show);
  // The empty card's button: no query, all posts, then a reset load.
  void resetFilters();
  // The sheet's "Сбросить настройки".
  void resetSettings();
  // What the composer closed with; none when nothing was published.
  QCoro::Task<void> applyPublished(std::optional<MavuPublishedNews> news);

  const QList<MavuFeedPostRef>& posts() const { return _posts; }
  QList<MavuFeedPostRef> visiblePosts() const;
  MavuFeedSource source() const { return _source; }
  const std::optional<qint64>& nextOffset() const { return _nextOffset; }
  bool isLoading() const { return _loading; }
  const std::optional<QString>& error() const { return _error; }
  int generation() const { return _generation; }
  const QString& filter() const { return _filter; }
  const QString& query() const { return _query; }
  bool isSearchOpen() const { return _searchOpen; }
  bool isNewestFirst() const { return _newestFirst; }
  bool isSaved(const QString& postId) const { return _saved.contains(postId); }
  const MavuOrderedIds& savedIds() const { return _saved; }
  const QSet<QString>& touchedIds() const { return _touched; }
  const QSet<QString>& loadedIds() const { return _loaded; }
  const QSet<QString>& viewedIds() const { return _viewed; }
  bool showsStories() const { return _showStories; }
  bool showsExplanation() const { return _showExplanation; }
  const QList<mavu::stories::StoryRecord>& stories() const { return _stories; }
  // The stories by author, as the strip shows them.
  const QList<mavu::feed::StoryGroup>& storyGroups() const { return _storyGroups; }
  bool storiesFailed() const { return _storiesFailed; }
  int storyGeneration() const { return _storyGeneration; }
  // The empty card's filtered flag: the raw query counts.
  bool isFiltered() const { return _filter != QStringLiteral("Все") || !_query.isEmpty(); }
  MavuFeedBookmarks& bookmarks() { return _bookmarks; }

  // The states the page's cards and its post composer run on, over the
  // page's services; the caller owns them.
  MavuPostTileState* makeTileState(const MavuFeedPostRef& post,
                                   MavuPostTileState::Inputs inputs) const;
  std::unique_ptr<FeedNewsComposerState> makeComposerState() const;

 Q_SIGNALS:
  // One update of the page's state.
  void changed();
  // A floating notice for that long.
  void notice(const QString& text, int milliseconds);
  // The search field is to be emptied (the state's query already is).
  void searchCleared();

 private:
  // Adds restored ids the user has not touched and the server has not flagged.
  void mergeRestored(const QStringList& restored);
  void applyPage(const MavuFeedPage& page, bool reset);
  // Queues a write of a copy of the saved ids behind every earlier write.
  QCoro::Task<void> persistSaved();
  void emptyFeed();

  MavuPostServices _postServices;
  MavuStoryOperations _storyOperations;
  MavuProfileOperations _profile;
  MavuMusicOperations _music;
  bool _closed = false;
  QList<MavuFeedPostRef> _posts;
  MavuFeedSource _source = MavuFeedSource::official;
  std::optional<qint64> _nextOffset = 0;
  bool _loading = false;
  std::optional<QString> _error;
  int _generation = 0;
  QSet<QString> _viewed;
  QString _filter = QStringLiteral("Все");
  QString _query;
  bool _searchOpen = false;
  bool _newestFirst = true;
  MavuOrderedIds _saved;
  QSet<QString> _touched;
  QSet<QString> _loaded;
  MavuFeedBookmarks _bookmarks;
  MavuSerialQueue _writes;
  bool _showStories = true;
  bool _showExplanation = false;
  QList<mavu::stories::StoryRecord> _stories;
  QList<mavu::feed::StoryGroup> _storyGroups;
  bool _storiesFailed = false;
  int _storyGeneration = 0;
};

QString mavuFeedMode(MavuFeedSource source);
