// A post's music playlist without widgets, over the application's music
// player: which row plays, play or pause one track and play the whole list.
// Tracks are found in the player's own track list by id (after one reload
// when missing), so the list plays in the catalogue's order and tracks that
// are not there are skipped. Failures come out as `message` while shown.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include "services/music/mavu_track_record.h"

class MavuMusicPlayer;

// The positions in the player's track list of the tracks with these ids, in
// the list's order; when none is there, after one reload of the catalogue.
// Empty when the player went meanwhile.
QCoro::Task<QList<int>> mavuFindPlayerTracks(QPointer<MavuMusicPlayer> player, QSet<QString> ids);

class MavuPostPlaylistState : public QObject {
  Q_OBJECT

 public:
  // `player` may be none: every control is then disabled.
  MavuPostPlaylistState(MavuMusicPlayer* player, QString title, QList<MavuTrackRecord> tracks,
                        QObject* parent = nullptr);

  MavuMusicPlayer* player() const;
  bool hasPlayer() const { return player() != nullptr; }
  // The title, "Музыкальный плейлист" when blank.
  QString title() const;
  const QList<MavuTrackRecord>& tracks() const { return _tracks; }
  bool isBusy() const { return _busy; }
  // The player's current track is this one and it is playing.
  bool isPlaying(const MavuTrackRecord& track) const;
  void setShown(bool shown) { _shown = shown; }

  QCoro::Task<void> playAll();
  QCoro::Task<void> playTrack(MavuTrackRecord track);

 Q_SIGNALS:
  void changed();
  void message(const QString& text);

 private:
  QPointer<MavuMusicPlayer> _player;
  QString _title;
  QList<MavuTrackRecord> _tracks;
  bool _busy = false;
  bool _shown = true;
};
