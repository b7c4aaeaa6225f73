// The "Лента" tab: header, source tabs, story strip, search and filter chips
// over the feed's state, one tile per visible post (their states kept per
// post key, so they outlive their cards), paging at the list's end, the
// error, empty and end lines, F5, and the management sheet.
#pragma once

#include <QtCore/QHash>
#include <QtWidgets/QWidget>

#include <chrono>
#include <functional>
#include <memory>

#include "screens/feed/mavu_post_tile.h"
#include "services/feed/mavu_feed_rules.h"

class ErrorView;
class MavuBottomSheet;
class MavuChip;
class MavuFeedPostColumn;
class MavuFeedScreenState;
class MavuIconButton;
class MavuPostTileState;
class MavuPullToRefresh;
class MavuStoryStrip;
class MavuTextField;
class PostTile;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;

class FeedScreen : public QWidget {
  Q_OBJECT

 public:
  // The pages other areas add: the post and story composers and the story
  // viewer. An absent one opens the pending line in a sheet.
  struct Hooks {
    std::function<void(QWidget* screen)> createNews;
    std::function<void(QWidget* screen)> createStory;
    std::function<void(QWidget* screen, const mavu::feed::StoryGroup&)> openStories;
    // The offline cache and the music player the tiles' media use.
    MavuPostMedia media;
  };

  explicit FeedScreen(std::unique_ptr<MavuFeedScreenState> state, Hooks hooks = {},
                      QWidget* parent = nullptr);
  ~FeedScreen() override;

  MavuFeedScreenState& state() const { return *_state; }
  QScrollArea* list() const { return _list; }
  // The tiles of the visible posts, top to bottom, and the tile of one
  // visible post (none for another); made when asked, as scrolling to them
  // would make them.
  QList<PostTile*> tiles() const;
  PostTile* tile(const QString& postId) const;
  // The column holding the tiles; only those in and near the view exist.
  MavuFeedPostColumn* postColumn() const { return _column; }
  MavuPullToRefresh* pullToRefresh() const { return _pullToRefresh; }
  MavuPostTileState* tileState(const QString& postId) const;
  const QList<MavuChip*>& sourceTabs() const { return _sourceTabs; }
  const QList<MavuChip*>& filterChips() const { return _filterChips; }
  MavuTextField* searchField() const { return _search; }
  // The row holding the field, and its opening and closing motion.
  QWidget* searchRow() const { return _searchRow; }
  QVariantAnimation* searchMotion() const { return _searchMotion; }
  static constexpr int kSearchMotionMs = 200;
  MavuIconButton* searchButton() const { return _searchButton; }
  MavuIconButton* clearButton() const { return _clear; }
  MavuIconButton* manageButton() const { return _manage; }
  MavuIconButton* addButton() const { return _add; }
  // "Новая публикация" beside the search field of the compact layout.
  QPushButton* newPostButton() const { return _compactAdd; }
  MavuStoryStrip* storyStrip() const { return _stories; }
  QWidget* errorCard() const { return _error; }
  QLabel* errorText() const { return _errorText; }
  QPushButton* retryButton() const { return _retry; }
  QWidget* emptyCard() const { return _empty; }
  QLabel* emptyText() const { return _emptyText; }
  QPushButton* emptyButton() const { return _emptyButton; }
  QWidget* skeletons() const { return _skeletons; }
  QWidget* moreProgress() const { return _moreProgress; }
  QPushButton* moreButton() const { return _more; }
  QLabel* endLine() const { return _end; }
  QLabel* foundLine() const { return _found; }
  QLabel* savedLine() const { return _savedLine; }
  QLabel* explanation() const { return _explanation; }
  MavuBottomSheet* openManagement();
  MavuBottomSheet* openPostActions(PostTile* tile);
  // The 750 ms a card must stay in view, scaled down by tests.
  void setViewDelay(std::chrono::milliseconds delay);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildHeader(QVBoxLayout* column, QWidget* page);
  void buildCards(QVBoxLayout* column, QWidget* page);
  void rebuild();
  void syncTiles();
  PostTile* makeTile(const QString& postId, QWidget* parent);
  void syncView();
  MavuPostTileState* stateFor(const MavuFeedPostRef& post);
  void updateVisibility();
  void showSearchRow(bool shown);
  bool viewsMayCount() const;
  void showPending(const QString& label, const QString& icon);
  void restyle();

  Hooks _hooks;
  std::unique_ptr<MavuFeedScreenState> _state;
  std::chrono::milliseconds _viewDelay;
  bool _compact = false;
  bool _rangeChanging = false;
  QScrollArea* _list = nullptr;
  MavuPullToRefresh* _pullToRefresh = nullptr;
  QWidget* _page = nullptr;
  QLabel* _title = nullptr;
  QLabel* _subtitle = nullptr;
  MavuIconButton* _searchButton = nullptr;
  QPushButton* _compactAdd = nullptr;
  MavuIconButton* _add = nullptr;
  MavuIconButton* _manage = nullptr;
  QWidget* _searchRow = nullptr;
  QVariantAnimation* _searchMotion = nullptr;
  bool _searchShown = true;
  MavuTextField* _search = nullptr;
  MavuIconButton* _clear = nullptr;
  QList<MavuChip*> _sourceTabs;
  MavuStoryStrip* _stories = nullptr;
  QLabel* _explanation = nullptr;
  QList<MavuChip*> _filterChips;
  QLabel* _found = nullptr;
  QLabel* _savedLine = nullptr;
  QWidget* _error = nullptr;
  QLabel* _errorTitle = nullptr;
  QLabel* _errorText = nullptr;
  QPushButton* _retry = nullptr;
  QWidget* _skeletons = nullptr;
  MavuFeedPostColumn* _column = nullptr;
  QWidget* _empty = nullptr;
  QLabel* _emptyText = nullptr;
  QPushButton* _emptyButton = nullptr;
  QWidget* _moreProgress = nullptr;
  QPushButton* _more = nullptr;
  QLabel* _end = nullptr;
  // Per post key: the states outlive their cards; the cards only the posts
  // in and near the view.
  QHash<QString, MavuPostTileState*> _tileStates;
  QHash<QString, MavuFeedPostRef> _shownPosts;
};
