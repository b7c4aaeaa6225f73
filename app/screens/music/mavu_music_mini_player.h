// The slim player bar the home keeps under every tab: a compact seek bar, the
// current track's cover, title and artist (a click, Enter or a quick upward
// swipe opens the full player; a long press, Shift+F10 or the menu key runs
// the shell's long-press action), previous, play or pause, next, the queue
// and, from 860 wide, the volume. It takes no space while there is no current
// track, and follows the session's player as it is made and disposed.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <functional>

class MavuIconButton;
class MavuMusicPlayer;
class MavuMusicSeekBar;
class MavuMusicVolume;
class QBoxLayout;
class MavuMusicArtwork;
class MavuMusicSession;
class QLabel;

class MavuMusicMiniPlayer : public QWidget {
  Q_OBJECT
 public:
  explicit MavuMusicMiniPlayer(MavuMusicSession& session, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  // An upward swipe faster than this (logical pixels per second) opens the player.
  static constexpr qreal kSwipeVelocity = -120;
  static constexpr int kVolumeWidth = 860;
  // Opens the full player (once per player at a time).
  void openPlayer();
  // The end of a vertical drag over the track area.
  void dragEnded(qreal velocity);
  // Run by a long press of the track area; none by default.
  void setLongPressAction(std::function<void()> action) { _longPressAction = std::move(action); }
  QWidget* trackArea() const { return _area; }
  // The current track's cover at the start of the track area.
  MavuMusicArtwork* cover() const { return _cover; }
  MavuMusicSeekBar* seekBar() const { return _seek; }
  MavuMusicVolume* volume() const { return _volume; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void bindPlayer();
  void refresh();
  void applyWidth();

  MavuMusicSession& _session;
  QPointer<MavuMusicPlayer> _player;
  QLabel* _title = nullptr;
  QLabel* _artist = nullptr;
  MavuIconButton* _previous = nullptr;
  MavuIconButton* _play = nullptr;
  MavuIconButton* _next = nullptr;
  MavuIconButton* _queue = nullptr;
  QWidget* _area = nullptr;
  QBoxLayout* _areaLayout = nullptr;
  MavuMusicArtwork* _cover = nullptr;
  QBoxLayout* _rowLayout = nullptr;
  QBoxLayout* _seekSlot = nullptr;
  MavuMusicSeekBar* _seek = nullptr;
  MavuMusicVolume* _volume = nullptr;
  QString _shownId;
  std::function<void()> _longPressAction;
  QTimer _longPress;
  bool _longPressed = false;
  QPointF _pressAt;
  qint64 _pressMs = -1;
  bool _compact = false;
};
