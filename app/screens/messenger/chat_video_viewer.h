// The full-screen page that plays one chat video, built from
// ChatVideoViewerState: the picture with play, seek and times under it, the
// sound and speed actions once the first frame is out, the opening cover and
// the failure panel with its retry.
#pragma once

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>

#include "screens/messenger/chat_video_viewer_state.h"

class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class MavuChatVideoCache;
class MavuVideoView;

class ChatVideoViewer : public QWidget {
  Q_OBJECT

 public:
  explicit ChatVideoViewer(std::unique_ptr<ChatVideoViewerState> state, QWidget* parent = nullptr);
  ~ChatVideoViewer() override;
  ChatVideoViewerState& state() const { return *_state; }
  QMenu* speedMenu() const { return _speedMenu; }

 Q_SIGNALS:
  void closeRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void sync();
  void syncPlayback();
  void attachPlayer();

  std::unique_ptr<ChatVideoViewerState> _state;
  QToolButton* _back;
  QToolButton* _sound;
  QToolButton* _speed;
  QMenu* _speedMenu;
  QStackedWidget* _content;
  QWidget* _screen;
  QVBoxLayout* _screenColumn;
  QPointer<MavuVideoView> _view;
  QWidget* _cover;
  QLabel* _errorText;
  QPushButton* _retry;
  QWidget* _controls;
  QToolButton* _play;
  QSlider* _seek;
  QLabel* _times;
};

// Pushes the viewer on the page stack of `context` and completes when it has
// closed; `videos` may be none.
QCoro::Task<void> showMavuChatVideoViewer(QWidget* context, MavuChatOperations& chat,
                                          MavuChatVideoCache* videos, QString id);
