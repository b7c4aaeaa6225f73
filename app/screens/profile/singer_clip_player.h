// A singer's clip over the whole page (black, the clip title in the bar): the
// video of the quality the feed starts with, fitted inside, with the feed
// video's controls and full screen. It takes the playback focus, which
// pauses every other player, and gives it back when it closes; a page closed
// while the clip opens leaves no player running. "Не удалось загрузить клип."
// when nothing can play.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include <memory>

#include "screens/profile/mavu_singer_clip.h"

class MavuAppBar;
class MavuMediaPlayer;
class MavuVideoControls;
class MavuVideoView;
class QLabel;

class SingerClipPlayer : public QWidget {
  Q_OBJECT

 public:
  explicit SingerClipPlayer(MavuSingerClip clip, QWidget* parent = nullptr);
  ~SingerClipPlayer() override;

  bool failed() const { return _failed; }
  // Until the page closes (the open step may hold it a little longer).
  MavuMediaPlayer* player() const { return _player.get(); }
  MavuVideoControls* controls() const { return _controls; }
  QLabel* failureText() const { return _failure; }
  // Whether the open step (focus, then the load) still runs.
  bool opening() const { return *_opening; }

 Q_SIGNALS:
  // The clip's first frame is out.
  void started();

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  static QCoro::Task<void> open(QPointer<SingerClipPlayer> self,
                                std::shared_ptr<MavuMediaPlayer> player,
                                std::shared_ptr<bool> opening, QUrl link);
  void fail();
  void setFullScreen(bool on);

  MavuSingerClip _clip;
  std::shared_ptr<MavuMediaPlayer> _player;
  std::shared_ptr<bool> _opening;
  MavuAppBar* _bar;
  QWidget* _body;
  MavuVideoView* _view = nullptr;
  MavuVideoControls* _controls = nullptr;
  QLabel* _failure;
  bool _failed = false;
  bool _fullScreen = false;
  Qt::WindowStates _windowStateBefore;
};

// Opens the clip's page on the stack above `from` and completes when it has
// closed (at once when the clip has no playable source or there is no stack).
QCoro::Task<void> openSingerClip(QWidget* from, MavuSingerClip clip);
