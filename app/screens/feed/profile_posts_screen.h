// One user's posts on a page of their own: the title bar "Публикации
// профиля" with its refresh button (and F5), a spinner until the first
// result, the feed's error card, "Публикаций пока нет", or one post tile per
// post of the first page.
#pragma once

#include <QtCore/QHash>
#include <QtWidgets/QWidget>

#include <memory>

#include "services/feed/mavu_profile_posts_state.h"

class MavuCircularProgress;
class MavuFeedError;
class MavuIconButton;
class MavuPostTileState;
class PostTile;
class QLabel;
class QScrollArea;
class QVBoxLayout;

class ProfilePostsScreen : public QWidget {
  Q_OBJECT

 public:
  explicit ProfilePostsScreen(std::unique_ptr<MavuProfilePostsState> state,
                              QWidget* parent = nullptr);
  ~ProfilePostsScreen() override;

  MavuProfilePostsState& state() const { return *_state; }
  MavuIconButton* backButton() const { return _back; }
  MavuIconButton* refreshButton() const { return _refresh; }
  MavuFeedError* errorCard() const { return _error; }
  QLabel* emptyLine() const { return _empty; }
  MavuCircularProgress* spinner() const { return _spinner; }
  // The tiles shown, top to bottom.
  QList<PostTile*> tiles() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void rebuild();
  void restyle();
  void reload();
  // Back to the page below (or away from over the window); Escape too.
  void leave();

  std::unique_ptr<MavuProfilePostsState> _state;
  bool _started = false;
  QLabel* _title = nullptr;
  MavuIconButton* _back = nullptr;
  MavuIconButton* _refresh = nullptr;
  MavuCircularProgress* _spinner = nullptr;
  MavuFeedError* _error = nullptr;
  QLabel* _empty = nullptr;
  QScrollArea* _list = nullptr;
  QVBoxLayout* _tilesLayout = nullptr;
  // Per "profile-" and post id; the states outlive their cards.
  QHash<QString, MavuPostTileState*> _tileStates;
  QHash<QString, PostTile*> _tiles;
};

// Pushes the screen on `anchor`'s page stack (or shows it over the window).
ProfilePostsScreen* mavuOpenProfilePosts(std::unique_ptr<MavuProfilePostsState> state,
                                         QWidget* anchor);
