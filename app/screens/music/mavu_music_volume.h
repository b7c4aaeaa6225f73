// A mute button and a volume slider bound to the music player: it follows
// the backend's volume (0..100, a missing value 100) and sets it on every
// move (the backend's notices shown once no change of its own is under
// way); the mute button mutes or brings back the last volume above 0.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

class MavuIconButton;
class MavuMusicPlayer;
class MavuSlider;
class QLabel;

class MavuMusicVolume : public QWidget {
  Q_OBJECT
 public:
  explicit MavuMusicVolume(MavuMusicPlayer& player, QWidget* parent = nullptr);

  MavuIconButton* muteButton() const { return _mute; }
  MavuSlider* slider() const { return _slider; }
  QString valueText() const;

 private:
  void display();
  // Sets the volume; notices of older values are left unshown meanwhile.
  QCoro::Task<> send(int value);

  QPointer<MavuMusicPlayer> _player;
  MavuIconButton* _mute = nullptr;
  MavuSlider* _slider = nullptr;
  // Volume changes asked for and not yet done: a quick run of wheel steps
  // must not be pulled back by the backend's notice of an earlier one.
  int _pending = 0;
};
