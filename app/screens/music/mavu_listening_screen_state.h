// A listen-together room for one track at a time: the music form of the watch
// party holds the room, this state owns the room's own player (never the
// application's music player), loads into it whatever the room plays, starts
// it for the host when the room asks, and advances the shared queue once per
// ended track. No widgets: the screen shows it and hands it the track picker.
#pragma once

#include <QtCore/QList>
#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "screens/music/mavu_listening_picker_state.h"
#include "services/cinema/mavu_cinema_operations.h"
#include "services/cinema/mavu_watch_party.h"
#include "services/music/mavu_music_operations.h"
#include "services/people/mavu_people_operations.h"

class MavuPausable;
class MavuMusicMediaBackend;
class MavuWatchMediaPlayer;

// What a room asks of the service: streams and the library for the picker,
// the room itself, the friends to invite.
struct MavuListeningServices {
  MavuMusicOperations music;
  MavuCinemaOperations rooms;
  MavuPeopleOperations people;
};

// What a room is opened with.
struct MavuListeningRoomArgs {
  QString trackId;
  // Shown until the room's own state names them.
  QString title;
  QString artist;
  QString cover;
  // Given: join that room (an invitation); else start one for the track.
  std::optional<QString> roomId;
  // Preselected among the friends when the room is created.
  QString inviteUserId;
};

class MavuListeningScreenState : public QObject {
  Q_OBJECT

 public:
  // The picker in its change or enqueue mode: the chosen id, none when left.
  using PickTrack =
      std::function<QCoro::Task<std::optional<QString>>(MavuListeningPickerMode, QSet<QString>)>;
  // (track id, track revision).
  using TrackKey = std::pair<QString, qint64>;

  MavuListeningScreenState(MavuListeningServices services, MavuListeningRoomArgs args,
                           MavuWatchTimings timings = {}, QObject* parent = nullptr);
  ~MavuListeningScreenState() override;

  // Joins the given room, else prepares the track.
  void start();
  // Releases the player and leaves the room; nothing runs on afterwards.
  void dispose();
  bool disposed() const { return _disposed; }

  void setPickTrack(PickTrack pick) { _pickTrack = std::move(pick); }
  // How the room's player takes the playback focus (MavuPlaybackFocus by
  // default). Each member's device has a focus of its own: suites holding two
  // members in one process give one of them a focus apart.
  using Focus = std::function<QCoro::Task<>(MavuPausable*)>;
  void setPlaybackFocus(Focus focus) { _focus = std::move(focus); }
  // The service's site: covers come only from it.
  QUrl site() const;
  // What the room's pages ask of the service: the picker's library, the
  // panel's friends.
  MavuListeningServices& services() { return _services; }

  const MavuListeningRoomArgs& args() const { return _args; }
  MavuWatchParty& party() const { return *_party; }
  // The installed player; none while nothing is prepared.
  MavuMusicMediaBackend* player() const;
  bool loading() const { return _loading; }
  bool inRoom() const { return _inRoom; }
  bool foreground() const { return _foreground; }
  bool changingPlayback() const { return _changingPlayback; }
  bool selectingTrack() const { return _selectingTrack; }
  bool addingToQueue() const { return _addingToQueue; }
  bool queueOpen() const { return _queueOpen; }
  const std::optional<QString>& error() const { return _error; }
  const QString& title() const { return _title; }
  const QString& artist() const { return _artist; }
  const QString& cover() const { return _cover; }
  const std::optional<TrackKey>& preparedTrack() const { return _prepared; }
  // Preparations started so far.
  int preparations() const { return _preparation; }

  TrackKey currentKey() const;
  bool isHost() const { return _party->isHost(); }
  // The host's controls are free: no playback change and no track selection.
  bool controlsEnabled() const;
  bool canAdvance() const;
  // The track change is free for the host.
  bool canSelectTrack() const;

  QCoro::Task<> prepare();
  QCoro::Task<> toggle();
  QCoro::Task<> seek(qint64 positionMs);
  QCoro::Task<> advanceQueue();
  QCoro::Task<> addToQueue();
  QCoro::Task<> selectTrack();
  // The queue sheet: false when it is open already or the room has no queue.
  bool openQueue();
  void queueClosed();
  // Shown and not minimised; the change is told to the party.
  void setForeground(bool foreground);

 Q_SIGNALS:
  void changed();
  // A snack bar's text.
  void message(const QString& text);

 private:
  bool latest(int preparation) const { return !_disposed && preparation == _preparation; }
  void notify();
  void roomChanged();
  void releasePlayer();
  QCoro::Task<> pause();
  QCoro::Task<> changePlayback(std::function<QCoro::Task<>()> action);
  void maybeAdvanceCompletedTrack();

  MavuListeningServices _services;
  MavuListeningRoomArgs _args;
  std::unique_ptr<MavuWatchParty> _party;
  PickTrack _pickTrack;
  Focus _focus;

  QPointer<MavuMusicMediaBackend> _player;
  QPointer<MavuWatchMediaPlayer> _watchPlayer;
  QList<QMetaObject::Connection> _subscriptions;
  bool _disposed = false;
  bool _loading = false;
  bool _inRoom = false;
  bool _foreground = true;
  bool _changingPlayback = false;
  bool _selectingTrack = false;
  bool _addingToQueue = false;
  bool _queueOpen = false;
  int _preparation = 0;
  std::optional<TrackKey> _requested;
  std::optional<TrackKey> _prepared;
  std::optional<TrackKey> _lastAutoplay;
  std::optional<TrackKey> _lastAdvance;
  // Where the installed player last stood: a retry after its failure resumes there.
  qint64 _lastPositionMs = 0;
  QString _title;
  QString _artist;
  QString _cover;
  std::optional<QString> _error;
};
