// The full player: the large view of the session's music player in a bottom
// sheet. It keeps nothing of its own: every change of the player, its library
// or its broadcast is read again. Cover and seek bar are made anew for every
// current track. Wide (from 720) puts the cover beside the controls and the
// volume among them; narrow stacks them and offers the volume as a sheet.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QVariantAnimation>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "services/music/mavu_track_record.h"
#include "services/profile/mavu_activity_status.h"

class MavuIconButton;
class MavuMusicArtwork;
class MavuMusicPlayer;
class MavuMusicSeekBar;
class MavuMusicVolume;
class QBoxLayout;
class QLabel;
class QPushButton;
class QStackedLayout;

class MavuMusicPlayerSheet : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWideWidth = 720;
  static constexpr qreal kPausedCoverScale = 0.965;

  explicit MavuMusicPlayerSheet(MavuMusicPlayer& player, QWidget* parent = nullptr);

  bool wide() const { return _wide; }
  bool showsTrack() const;
  QString stateText() const;
  QString titleText() const;
  QString artistText() const;
  QString albumText() const;
  QString queueTitle() const;
  QString queueSubtitle() const;
  QString errorText() const;
  MavuMusicSeekBar* seekBar() const { return _seek; }
  MavuMusicArtwork* artwork() const { return _artwork; }
  MavuMusicVolume* volume() const { return _volume; }
  MavuIconButton* button(const QString& objectName) const;
  QPushButton* shortcut(const QString& objectName) const;
  QPushButton* queueTile() const { return _queueTile; }
  QWidget* titleBlock() const { return _titleBlock; }
  // The cover's size against its box now: 1 while playing, 0.965 paused,
  // eased between the two over 360 ms.
  qreal coverScale() const;

 Q_SIGNALS:
  void collapseRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void applyWidth();
  void renewTrack(const QString& id);
  void scaleCover(qreal scale);
  void placeCover();
  void open(QCoro::Task<> task, const char* what);

  QPointer<MavuMusicPlayer> _player;
  QStackedLayout* _pages = nullptr;
  QLabel* _empty = nullptr;
  QLabel* _state = nullptr;
  QBoxLayout* _body = nullptr;
  QWidget* _artworkBox = nullptr;
  QWidget* _titleBlock = nullptr;
  QVariantAnimation _coverScale;
  MavuMusicArtwork* _artwork = nullptr;
  QLabel* _title = nullptr;
  QLabel* _artist = nullptr;
  QLabel* _album = nullptr;
  QBoxLayout* _seekSlot = nullptr;
  MavuMusicSeekBar* _seek = nullptr;
  QLabel* _error = nullptr;
  MavuMusicVolume* _volume = nullptr;
  QPushButton* _sound = nullptr;
  QPushButton* _queueTile = nullptr;
  QLabel* _queueTitle = nullptr;
  QLabel* _queueSubtitle = nullptr;
  QString _shownId;
  bool _wide = false;
  bool _widthKnown = false;
};

// Opens the full player for `player` over `context` and completes when it is
// closed; a second call while one is open for the same player returns at once.
QCoro::Task<> showMavuMusicPlayer(QWidget* context, MavuMusicPlayer& player);
// A friend's music-broadcast status: plays its track and opens the full
// player while `context` still exists. Fails with MavuApiException "Трек
// сейчас недоступен" when the status has no listenable track or the player
// did not start it; the player's own failures pass unchanged.
QCoro::Task<> playMavuMusicStatus(QWidget* context, MavuMusicPlayer& player,
                                  MavuActivityStatus status);
// Whether a full player is open for the player.
bool mavuMusicPlayerVisible(const MavuMusicPlayer& player);
// The music broadcast sheet for the player (or the fallback track).
QCoro::Task<> showMavuMusicBroadcast(QWidget* context, MavuMusicPlayer& player,
                                     MavuTrackRecord fallback = {});
