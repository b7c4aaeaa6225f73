// The control layer over the film's picture: play and pause, ten-second
// steps, the seek bar with its times, quality, volume and fullscreen; the
// keys Space, arrows, M, F and Esc; hidden 4 s after the last interaction
// while the film plays. In fullscreen a top bar names the film and its
// speed; a lock leaves only the unlock pill.
#pragma once

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QtWidgets/QWidget>

#include <chrono>
#include <functional>

#include "screens/cinema/mavu_cinema_settings_sheet.h"
#include "services/cinema/mavu_cinema_source.h"

class MavuBottomSheet;
class MavuIconButton;
class MavuMediaPlayer;
class QLabel;
class QPushButton;
class QSlider;

class MavuCinemaControls : public QWidget {
  Q_OBJECT

 public:
  explicit MavuCinemaControls(QWidget* parent = nullptr);

  // The player driven and observed; none shows the controls idle.
  void setPlayer(MavuMediaPlayer* player);
  // False for the ad (and room followers): play, pause and seeking are refused.
  void setCanControl(bool canControl);
  // A room's follower: "Управляет ведущий" stands over the playback buttons.
  void setFollower(bool follower);
  QLabel* leaderNote() const { return _leaderNote; }
  // The selected dub's renditions and the address that plays.
  void setRenditions(QList<CinemaRendition> renditions, QString streamUrl);
  // The dubs offered, the one that plays and its audio descriptions.
  void setDubs(QList<CinemaDub> dubs, QString dubLabel,
               QList<MavuCinemaAudioDescription> audioTracks);
  void setFit(MavuCinemaFit fit) { _fit = fit; }
  // The episode offered at the end ("Сезон 1 · Серия 2"); none: no offer.
  void setNextEpisode(QString label, std::function<void()> open);
  QWidget* endOffer() const { return _endOffer; }
  QPushButton* nextEpisodeButton() const { return _nextButton; }
  MavuCinemaFit fit() const { return _fit; }
  void setFullscreen(bool fullscreen);
  // The title the settings sheet names.
  void setTitle(QString title) {
    _title = std::move(title);
    refresh();
  }
  const QString& title() const { return _title; }
  void setHideDelay(std::chrono::milliseconds delay) { _hide.setInterval(delay); }
  // The room's member count (0 outside a room) and the way to its panel;
  // none while a source loads or the ad plays.
  void setRoom(int watchers, std::function<void()> onWatchTogether);

  std::function<void(const QString& url)> onRendition;
  std::function<void(const CinemaDub& dub)> onDub;
  std::function<void(MavuCinemaFit fit)> onFitChanged;
  std::function<void()> onNextEpisode;
  std::function<void()> onToggleFullscreen;
  std::function<void()> onLeaveFullscreen;

  bool shown() const { return _visible; }
  // The "+10 сек" / "−10 сек" pill a step seek shows for kSeekFlashMs.
  static constexpr int kSeekFlashMs = 750;
  QLabel* seekFlash() const { return _flash; }
  // A single tap waiting out the double-click interval.
  bool tapPending() const { return _tap.isActive(); }
  QSlider* seekBar() const { return _seek; }
  QLabel* timeLabel() const { return _time; }
  MavuIconButton* playButton() const { return _play; }
  MavuIconButton* qualityButton() const { return _quality; }
  MavuIconButton* volumeButton() const { return _volumeButton; }
  MavuIconButton* fullscreenButton() const { return _fullscreen; }
  MavuIconButton* settingsButton() const { return _settingsButton; }
  // The settings sheet; nothing while it is open. The controls stay while
  // it is. One going down no longer counts: the button opens a new one.
  MavuBottomSheet* openSettings();
  bool settingsOpen() const;
  double lastVolume() const { return _lastVolume; }

  // "07:05" below an hour, "1:02:03" from one hour on.
  static QString clock(std::chrono::milliseconds duration);
  // A step seek target: clamped to the film, none while there is no duration.
  static qint64 stepTarget(double positionSeconds, double durationSeconds, int deltaSeconds);

  // Locked: only the unlock pill shows; taps, play, pause and seeking do
  // nothing, while volume, M, F and Esc still work.
  void lock();
  void unlock();
  bool locked() const { return _locked; }
  // The fullscreen top bar (shown above 220 px), its lock button, the bottom
  // row's lock button (when there is no top bar) and the unlock pill.
  QWidget* topBar() const { return _topBar; }
  MavuIconButton* collapseButton() const { return _collapse; }
  MavuIconButton* topLockButton() const { return _lockTop; }
  MavuIconButton* bottomLockButton() const { return _lockBottom; }
  QPushButton* unlockButton() const { return _unlock; }
  QLabel* statusLine() const { return _status; }
  // The room's chat in the top bar, and the watch-together button of the
  // bottom row.
  QPushButton* topChatButton() const { return _topChat; }
  QPushButton* watchButton() const { return _watch; }
  // "Обычная скорость" or "Скорость 1.5×", then the key hints.
  static QString statusText(double rate);
  // In a room: "3 смотрят · вы ведущий" or "3 смотрят · в синхроне".
  static QString roomStatusText(int watchers, bool canControl);

  void toggle();
  void seekBy(int seconds);
  void changeVolume(double step);
  void toggleVolume();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The top bar or the bottom lock, and the unlock pill's place.
  void placeOverlays();
  void refresh();
  void reveal();
  void scheduleHide();
  void setShown(bool shown);
  void setVolume(double volume);
  void chooseQuality();
  void placeEndOffer();
  void placeSeekFlash(int seconds);

  QPointer<MavuMediaPlayer> _player;
  bool _canControl = true;
  bool _visible = true;
  bool _dragging = false;
  bool _fullscreenOn = false;
  QPointer<MavuBottomSheet> _settings;
  bool _locked = false;
  QString _title;
  double _lastVolume = 100;
  QList<CinemaRendition> _renditions;
  QString _streamUrl;
  QList<CinemaDub> _dubs;
  QString _dubLabel;
  QList<MavuCinemaAudioDescription> _audioTracks;
  MavuCinemaFit _fit = MavuCinemaFit::Contain;
  QString _nextLabel;
  int _watchers = 0;
  std::function<void()> _onWatchTogether;
  QWidget* _endOffer;
  MavuIconButton* _replay;
  QPushButton* _nextButton;
  QTimer _hide;
  // A tap on the picture waits out the double-click interval: a double one
  // seeks instead.
  QTimer _tap;
  QTimer _flashTimer;
  QLabel* _flash;
  QLabel* _leaderNote;
  QWidget* _panel;
  MavuIconButton* _back;
  MavuIconButton* _play;
  MavuIconButton* _forward;
  QSlider* _seek;
  QLabel* _time;
  MavuIconButton* _quality;
  MavuIconButton* _volumeButton;
  MavuIconButton* _fullscreen;
  MavuIconButton* _settingsButton;
  QWidget* _topBar;
  MavuIconButton* _collapse;
  QLabel* _titleLine;
  QLabel* _statusIcon;
  QLabel* _status;
  QPushButton* _topChat;
  QPushButton* _watch;
  MavuIconButton* _lockTop;
  MavuIconButton* _lockBottom;
  QPushButton* _unlock;
};
