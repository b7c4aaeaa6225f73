// The client side of a room where up to four people follow one film (or, in
// its music form, one track): create or join, the room state polled every
// 1200 ms, the host's playback published and every other member's player
// made to follow it, the room chat and invitations. The server owns the
// room; the party keeps the latest state it accepted and a few cursors.
// Every asynchronous step captures the room generation, which create, join
// and leave raise, and drops its result once it has changed.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "services/cinema/mavu_cinema_operations.h"
#include "services/cinema/mavu_watch_room.h"

class MavuMediaPlayer;
class MavuVideoRenderer;

// What the party needs of a media player; each step may fail (throws).
class MavuWatchPlayer : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual bool playing() const = 0;
  virtual qint64 positionMs() const = 0;
  // 0 while the medium is not loaded.
  virtual qint64 durationMs() const = 0;
  virtual double rate() const = 0;
  virtual bool buffering() const = 0;
  virtual QCoro::Task<> play() = 0;
  virtual QCoro::Task<> pause() = 0;
  virtual QCoro::Task<> seekTo(qint64 positionMs) = 0;
  virtual QCoro::Task<> setRate(double rate) = 0;

 Q_SIGNALS:
  void playingChanged();
  void rateChanged();
  void positionChanged();
};

// The application's libmpv player seen by a party; the player stays its
// holder's.
class MavuWatchMediaPlayer : public MavuWatchPlayer {
  Q_OBJECT

 public:
  explicit MavuWatchMediaPlayer(MavuMediaPlayer* player, QObject* parent = nullptr);

  bool playing() const override;
  qint64 positionMs() const override;
  qint64 durationMs() const override;
  double rate() const override;
  bool buffering() const override;
  QCoro::Task<> play() override;
  QCoro::Task<> pause() override;
  QCoro::Task<> seekTo(qint64 positionMs) override;
  QCoro::Task<> setRate(double rate) override;

 private:
  MavuMediaPlayer& ready() const;

  QPointer<MavuMediaPlayer> _player;
};

// The room's call between its members, reconciled after every accepted state.
class MavuWatchCall : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual QCoro::Task<> reconcile(QList<QJsonObject> members, QList<QJsonObject> signalItems) = 0;
  virtual QCoro::Task<> setMode(QString mode) = 0;
  virtual QCoro::Task<> close() = 0;
  virtual void toggleMute() = 0;
  virtual void switchCamera() = 0;

  // What the room panel and stage show; the renderers stay the call's and
  // may go at any change.
  virtual QString mode() const = 0;
  virtual bool muted() const = 0;
  virtual bool busy() const = 0;
  virtual QString error() const = 0;
  virtual MavuVideoRenderer* localRenderer() const = 0;
  // By member id, in the order the connections were made.
  virtual QList<std::pair<QString, MavuVideoRenderer*>> remoteRenderers() const = 0;
  virtual QHash<QString, QString> peerStatus() const = 0;

 Q_SIGNALS:
  void changed();
};

// A message of the room chat, in the server's text; the name may be empty.
struct MavuWatchMessage {
  QString id;
  QString userId;
  QString name;
  QString text;
  bool operator==(const MavuWatchMessage&) const = default;
};

struct MavuWatchTimings {
  std::chrono::milliseconds poll{1200};
  std::chrono::milliseconds publish{2000};
};

class MavuWatchParty : public QObject {
  Q_OBJECT

 public:
  // A film party.
  MavuWatchParty(MavuCinemaOperations operations, qint64 movieId, MavuWatchTimings timings = {},
                 QObject* parent = nullptr);
  // A listening party for a track.
  static std::unique_ptr<MavuWatchParty> music(MavuCinemaOperations operations, QString trackId,
                                               MavuWatchTimings timings = {});
  ~MavuWatchParty() override;

  // The ids of the rooms this application has open.
  static QSet<QString>& openRooms();
  // Makes the room's call; none: rooms run without one.
  using CallFactory = std::function<MavuWatchCall*(MavuCinemaOperations&, QString roomId,
                                                   QString selfId, QObject* parent)>;
  void setCallFactory(CallFactory factory) { _callFactory = std::move(factory); }

  QCoro::Task<> create(QStringList inviteUserIds = {});
  QCoro::Task<> join(QString roomId);
  QCoro::Task<> leave();
  void attach(MavuWatchPlayer* player);
  void detach();
  QCoro::Task<> foreground(bool active);
  // Ends the party for good: the leave runs on without it.
  void dispose();
  QCoro::Task<bool> sendMessage(QString text);
  QCoro::Task<> invite(QStringList userIds);
  QCoro::Task<bool> selectTrack(QString trackId);
  QCoro::Task<bool> updateListeningQueue(MavuListeningQueueAction action, bool autoplay = false,
                                         std::optional<QString> trackId = std::nullopt);
  QCoro::Task<> resync();

  const std::optional<qint64>& movieId() const { return _movieId; }
  const std::optional<QString>& trackId() const { return _trackId; }
  bool isMusic() const { return _trackId.has_value(); }
  // The room state; none outside a room.
  const std::optional<MavuWatchRoom>& room() const { return _room; }
  bool busy() const { return _busy; }
  bool sending() const { return _sending; }
  const std::optional<QString>& error() const { return _error; }
  const std::optional<QString>& sendError() const { return _sendError; }
  MavuWatchCall* rtc() const { return _rtc; }
  bool resyncing() const { return _resyncing; }
  bool switchingTrack() const { return _switchingTrack; }
  bool queueBusy() const { return _queueBusy; }
  const std::optional<QString>& queueNotice() const { return _queueNotice; }
  bool inForeground() const { return _inForeground; }
  bool disposed() const { return _disposed; }

  QString roomId() const;
  QString selfId() const;
  bool isHost() const;
  bool canControl() const { return !_room || isHost(); }
  QList<MavuWatchMember> members() const;
  // Pending invitations of the room.
  QList<MavuWatchMember> invites() const;
  QString hostId() const;
  // The newest 200, oldest first.
  const QList<MavuWatchMessage>& messages() const { return _messages; }
  qint64 trackRevision() const;
  qint64 queueRevision() const;
  qint64 queueLimit() const;
  QList<MavuListeningTrack> listeningQueue() const;
  // What the room says of its own track; none outside a room.
  std::optional<MavuListeningTrack> listeningTrack() const;
  bool hasListeningQueue() const;
  std::optional<qint64> queuedAutoplayRevision() const;
  MavuWatchPlayer* attachedPlayer() const { return _player; }
  qint64 lastAppliedRevision() const { return _appliedRevision; }

  // Lenient integers of the room state: numbers truncated, texts parsed,
  // else `fallback`.
  static qint64 integer(const QJsonValue& value, qint64 fallback);
  // Half the request's time, at most 5 s: how long ago the server answered.
  static qint64 transitEstimate(qint64 elapsedMs);

  // For suites: the sample a follower applies with the server time now.
  QCoro::Task<> applySample(QJsonObject sample, qint64 serverNowMs, bool forcePlayback = false);

 Q_SIGNALS:
  void changed();

 private:
  MavuWatchParty(MavuCinemaOperations operations, std::optional<qint64> movieId,
                 std::optional<QString> trackId, MavuWatchTimings timings);

  bool current(int generation) const { return !_disposed && _generation == generation; }
  void notify();
  void setFailure(std::optional<QString>& field, const std::exception_ptr& failure);
  QCoro::Task<> start(QJsonObject state, int generation, qint64 transit);
  // The start of a create or join: busy, the new generation.
  int beginStart();
  // Create (no `joinedId`) or join: the reply of `request` checked, the room
  // started (a created one publishes first), a superseded room left.
  QCoro::Task<> enter(QCoro::Task<QJsonObject> request, QString joinedId);
  // The end of a create or join: a failure shown, busy cleared.
  QCoro::Task<> settleStart(int generation, std::exception_ptr failure);
  QCoro::Task<> accept(QJsonObject reply, int generation, bool forcePlayback, qint64 adjustment);
  QCoro::Task<> requestState(bool forcePlayback = false);
  QCoro::Task<> refresh(bool forcePlayback);
  QCoro::Task<> apply(QJsonObject sample, qint64 serverNow, int generation, bool forcePlayback);
  QCoro::Task<> publish();
  void publishLater();
  void changedLocally();
  bool matchesMedia(const QJsonObject& room, bool allowTrackChange) const;
  void abandon(const QString& roomId);

  MavuCinemaOperations _operations;
  // The leave of a room runs on after the party; the client may go first.
  QPointer<MavuApi> _client;
  MavuWatchTimings _timings;
  CallFactory _callFactory;
  std::optional<qint64> _movieId;
  std::optional<QString> _trackId;
  std::optional<MavuWatchRoom> _room;
  bool _busy = false;
  bool _sending = false;
  std::optional<QString> _error;
  std::optional<QString> _sendError;
  QPointer<MavuWatchCall> _rtc;
  bool _resyncing = false;
  bool _switchingTrack = false;
  bool _queueBusy = false;
  std::optional<QString> _queueNotice;
  bool _inForeground = true;

  int _generation = 0;
  bool _disposed = false;
  QPointer<MavuWatchPlayer> _player;
  std::optional<qint64> _playerTrackRevision;
  QList<QMetaObject::Connection> _subscriptions;
  qint64 _lastPosition = 0;
  std::optional<QElapsedTimer> _lastSampleAt;
  QList<MavuWatchMessage> _messages;
  qint64 _messageCursor = 0;
  qint64 _signalCursor = 0;
  qint64 _appliedRevision = -1;
  bool _stateInFlight = false;
  bool _publishing = false;
  bool _publishPending = false;
  bool _applying = false;
  QTimer _poll;
  QTimer _publishTimer;

 Q_SIGNALS:
  // Internal: a state request or an apply has ended.
  void stateSettled();
  void applySettled();
};
