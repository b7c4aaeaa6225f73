// The audio and video call of one room: a full mesh of at most three peer
// connections per member over the realtime layer's webrtcbin, the service
// relaying only the signalling (each member's media kind and session
// through `mavu/watch/media`, offers, answers and candidates as room signals
// that arrive with the next room state). The member with the smaller id
// offers. Each switch, renewal and close raises the mesh generation, which
// every awaiting step checks afterwards; two chains keep the media requests
// and the reconcile passes in order.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

#include "services/cinema/mavu_cinema_operations.h"
#include "services/cinema/mavu_watch_party.h"
#include "services/realtime/mavu_rtc_media.h"

class MavuWatchCapture;

struct MavuWatchRtcTimings {
  using ms = std::chrono::milliseconds;
  // A connection not up this long after it was made renews the session.
  ms firstConnect{35000};
  // After a failure, a disconnection or a negotiation error.
  ms reconnect{10000};
  // Renewals closer than this end the automatic recovery.
  ms renewalGap{30000};
  // How long a device may take to give its first buffer.
  ms capture{20000};
  // No sound or picture from a connected member this long: the connection
  // counts as interrupted (ICE alone may not notice a member that went).
  ms mediaSilence{8000};
};

class MavuWatchRtc : public MavuWatchCall {
  Q_OBJECT

 public:
  static constexpr int kMaxPeers = 3;
  static constexpr int kSignalMemory = 2048;

  MavuWatchRtc(MavuCinemaOperations operations, QString roomId, QString selfId,
               MavuRtcMediaSources sources = mavuRtcMediaSources(),
               MavuWatchRtcTimings timings = {}, QObject* parent = nullptr);
  ~MavuWatchRtc() override;

  // The party's factory for calls on these sources.
  static MavuWatchParty::CallFactory factory(MavuRtcMediaSources sources = mavuRtcMediaSources(),
                                             MavuWatchRtcTimings timings = {});

  // "none", "audio" or "video"; any other kind throws std::invalid_argument.
  QCoro::Task<> setMode(QString kind) override;
  QCoro::Task<> reconcile(QList<QJsonObject> members, QList<QJsonObject> signalItems) override;
  void toggleMute() override;
  // The desktop has no front and back camera to switch between.
  void switchCamera() override {}
  QCoro::Task<> close() override;

  QString mode() const override { return _mode; }
  bool muted() const override { return _muted; }
  bool busy() const override { return _busy; }
  QString error() const override { return _error; }
  MavuVideoRenderer* localRenderer() const override { return _localRenderer.get(); }
  QList<std::pair<QString, MavuVideoRenderer*>> remoteRenderers() const override;
  QHash<QString, QString> peerStatus() const override { return _peerStatus; }
  const QString& mediaSession() const { return _mediaSession; }
  bool closed() const { return _closed; }
  int peerCount() const { return static_cast<int>(_peers.size()); }

  // Smaller first: integers as integers, otherwise as texts; <0, 0 or >0.
  static int compareIds(const QString& a, const QString& b);
  // The `a=mid` of the m-line at `index` of a session description.
  static std::optional<QString> midOfLine(const QString& sdp, int index);
  // The m-line a candidate belongs to in a remote description; throws
  // std::runtime_error when it names none there.
  static int checkedLine(const QString& remoteSdp, const QString& candidate,
                         const std::optional<QString>& sdpMid,
                         const std::optional<int>& sdpMLineIndex);

 Q_SIGNALS:
  // The loudness (dB RMS) of a member's sound, as it is heard.
  void remoteAudioLevel(QString memberId, double decibels);
  // A chain moved on (internal).
  void turnPassed();

 private:
  struct Peer;
  struct Chain {
    quint64 next = 0;
    quint64 serving = 0;
  };

  QCoro::Task<QJsonObject> publish(QString kind);
  QCoro::Task<> pass(int generation);
  QCoro::Task<std::shared_ptr<Peer>> makePeer(QString memberId, QString remoteSession,
                                              int generation);
  QCoro::Task<> offer(std::shared_ptr<Peer> peer);
  QCoro::Task<> receive(std::shared_ptr<Peer> peer, QJsonObject signal);
  QCoro::Task<> send(std::shared_ptr<Peer> peer, QString type, QJsonObject payload);
  QCoro::Task<> flushIce(std::shared_ptr<Peer> peer);
  void drainRemoteIce(Peer& peer);
  void markConnected(Peer& peer);
  void heard(Peer& peer);
  void scheduleReconnect(const std::shared_ptr<Peer>& peer, std::chrono::milliseconds delay);
  QCoro::Task<> renewSession();
  void dropPeer(const QString& memberId, bool clearStatus = true);
  void dropAllPeers();
  void stopLocal();
  bool isLive(const Peer& peer) const;
  bool current(int generation) const { return !_closed && generation == _generation; }
  std::shared_ptr<Peer> peerOf(const QString& memberId) const;
  QList<QJsonObject> wantedMembers() const;
  void rememberHandled(const QString& id);
  void notify();
  QCoro::Task<bool> waitTurn(Chain& chain, quint64 ticket);
  void passTurn(Chain& chain);
  static QString describe(const std::exception_ptr& failure);

  MavuCinemaOperations _operations;
  const QString _roomId;
  const QString _selfId;
  MavuRtcMediaSources _sources;
  MavuWatchRtcTimings _timings;

  QString _mode = QStringLiteral("none");
  QString _mediaSession;
  QString _error;
  bool _muted = false;
  bool _busy = false;
  std::unique_ptr<MavuWatchCapture> _capture;
  std::unique_ptr<MavuVideoRenderer> _localRenderer;
  QHash<QString, QString> _peerStatus;
  QJsonArray _iceServers;
  // In creation order.
  QList<std::pair<QString, std::shared_ptr<Peer>>> _peers;
  QList<QJsonObject> _members;
  Chain _mediaChain;
  Chain _reconcileChain;
  QList<QString> _handledOrder;
  QSet<QString> _handled;
  QList<QString> _pendingOrder;
  QHash<QString, QJsonObject> _pending;
  int _generation = 0;
  bool _closed = false;
  bool _renewing = false;
  std::optional<std::chrono::steady_clock::time_point> _lastRenewal;
};
