// The controls over a playing feed video without widgets: the six values
// copied from the player and kept current, whether the controls show, the
// 4-second hide after the last interaction while playing, the slider's drag,
// skips clamped to the clip and the speed and mute buttons.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <chrono>
#include <optional>

class MavuMediaPlayer;

class MavuVideoControlsState : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kHideDelay{4000};
  static inline const QList<double> kSpeeds = {0.5, 0.75, 1.0, 1.25, 1.5, 2.0};

  explicit MavuVideoControlsState(MavuMediaPlayer* player, QObject* parent = nullptr);

  MavuMediaPlayer* player() const;
  double position() const { return _position; }
  double duration() const { return _duration; }
  bool playing() const { return _playing; }
  bool buffering() const { return _buffering; }
  bool visible() const { return _visible; }
  double volume() const { return _volume; }
  double rate() const { return _rate; }
  bool hideTimerRunning() const { return _hideTimer.isActive(); }
  // The slider: 0 to the duration in milliseconds (at least 1).
  qint64 sliderMaximum() const;
  qint64 sliderValue() const;
  QString timeText() const;

  // A tap on the video.
  void toggleVisible();
  // A double tap at `x` of a video `width` wide: the right half seeks ahead.
  void doubleTap(double x, double width);
  void skip(double seconds);
  // The middle button: play or pause, and the controls show.
  void togglePlaying();
  void startDrag();
  void drag(qint64 milliseconds);
  void release(qint64 milliseconds);
  void toggleMute();
  void chooseSpeed(double rate);
  // A menu opened: the controls stay while it is open.
  void holdOpen();
  void reveal();

  void setHideDelay(std::chrono::milliseconds delay) { _hideTimer.setInterval(delay); }

  // 59:05, 1:02:03.
  static QString clock(double seconds);
  // "1.0x", "0.75x".
  static QString speedLabel(double rate);

 Q_SIGNALS:
  void changed();

 private:
  void readPlaying();
  void scheduleHide();

  QPointer<MavuMediaPlayer> _player;
  QTimer _hideTimer;
  double _position = 0;
  double _duration = 0;
  bool _playing = false;
  bool _buffering = false;
  bool _visible = true;
  double _volume = 100;
  double _rate = 1;
  std::optional<qint64> _dragValue;
};
