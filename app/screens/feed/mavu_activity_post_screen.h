// The post a notification leads to, on a page of its own: "Публикация" in its
// bar, a spinner while the request runs, then the post's tile (activity
// interaction, the comments opened at once when asked) or "Публикация
// недоступна" with "Повторить".
#pragma once

#include <QtWidgets/QWidget>

#include <memory>

#include "screens/feed/mavu_post_tile.h"

class MavuActivityPostState;
class MavuCircularProgress;
class MavuPostTileState;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

class MavuActivityPostScreen : public QWidget {
  Q_OBJECT

 public:
  MavuActivityPostScreen(std::unique_ptr<MavuActivityPostState> state, bool openComments,
                         MavuPostMedia media = {}, QWidget* parent = nullptr);
  ~MavuActivityPostScreen() override;

  MavuActivityPostState& state() const { return *_state; }
  MavuCircularProgress* spinner() const { return _spinner; }
  QLabel* unavailableLine() const { return _unavailable; }
  QPushButton* retryButton() const { return _retry; }
  PostTile* tile() const { return _tile; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void leave();
  void rebuild();

  bool _openComments;
  MavuPostMedia _media;
  std::unique_ptr<MavuActivityPostState> _state;
  std::unique_ptr<MavuPostTileState> _tileState;
  QWidget* _status;
  MavuCircularProgress* _spinner;
  QLabel* _unavailable;
  QPushButton* _retry;
  QScrollArea* _scroll;
  QWidget* _body;
  QVBoxLayout* _bodyLayout;
  PostTile* _tile = nullptr;
};
