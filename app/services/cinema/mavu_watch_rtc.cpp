/*
 * Runs a call in which each member holds a direct connection to the others. Switching the call on
 * opens the capture, publishes the kind and gets a media session from the server; reconciling then
 * drops, makes and negotiates peers from the member list and the queued signals, one pass at a
 * time. Of two members the one with the lower id offers. Lost or silent connections lead to a
 * renewal, which takes a new session and rebuilds the peers. A generation counter marks older work
 * as stale, so coroutines check it after they resume.
 */
#include "services/cinema/mavu_watch_rtc.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>

#include <algorithm>
#include <stdexcept>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "services/cinema/mavu_watch_capture.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/realtime/mavu_rtc_peer.h"
#include "services/realtime/mavu_video_renderer.h"

namespace {

const QString kNone = QStringLiteral("none");
const QString kAudio = QStringLiteral("audio");
const QString kVideo = QStringLiteral("video");

// A local failure whose message is the text shown.
class MeshFailure : public std::runtime_error {
 public:
  explicit MeshFailure(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Ids and sessions may come as texts or numbers and are compared as text, so 7 and "7" are the
// same. The empty result means "not given" to the callers.
QString stringOrNumber(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isDouble()) return QString::number(value.toInteger(), 10);
  return {};
}

std::optional<int> lineIndex(const QJsonValue& value) {
  bool ok = false;
  const int index =
      (value.isDouble() ? QString::number(value.toInteger()) : value.toString()).toInt(&ok);
  return ok ? std::optional<int>(index) : std::nullopt;
}

// The m-lines of a session description, each with its `a=mid` (or empty).
QStringList midsOf(const QString& sdp) {
  // The position in this list is the m-line index. A section without a mid keeps its empty entry,
  // otherwise the indexes after it would shift: an audio section with mid "a" and a video section
  // without one give ["a", ""].
  QStringList mids;
  for (const QString& raw : sdp.split(QLatin1Char('\n'))) {
    // Session descriptions end their lines with CRLF; the carriage return left by the split would
    // otherwise become part of the mid.
    const QString line = raw.trimmed();
    if (line.startsWith(QLatin1String("m="))) {
      mids.append(QString());
    } else if (line.startsWith(QLatin1String("a=mid:")) && !mids.isEmpty()) {
      mids.last() = line.mid(6);
    }
  }
  return mids;
}

}  // namespace

// One member's connection. It is held by shared pointers, so a coroutine in the middle of a step
// keeps it valid after dropPeer has unlisted it; such a peer is no longer live and the step ends
// at its next check.
struct MavuWatchRtc::Peer {
  QString remoteId;
  QString remoteSession;
  // The mesh generation the peer was made in; once _generation moves on, isLive refuses the peer.
  int generation = 0;
  QString localSession;
  std::unique_ptr<MavuVideoRenderer> renderer;
  std::unique_ptr<MavuLocalStream> stream;
  std::unique_ptr<MavuRtcPeer> connection;
  struct Candidate {
    QString line;
    std::optional<QString> mid;
    std::optional<int> index;
  };
  // Candidates wait here in both directions: remote ones until the remote description is set,
  // local ones until the own offer or answer has been sent.
  QList<Candidate> remoteCandidates;
  QList<QJsonObject> localCandidates;
  QString remoteSdp;
  QString localSdp;
  bool remoteDescriptionSet = false;
  bool localDescriptionSent = false;
  bool flushing = false;
  bool connected = false;
  // webrtcbin says connected; media silence alone may have ended `connected`.
  bool transportUp = false;
  // Set while a reconnect is pending; scheduleReconnect reads it as a flag too.
  std::unique_ptr<QTimer> renewal;
  // Restarted by each frame or audio level of a connected member; running out means that media
  // stopped.
  QTimer silence;

  ~Peer() {
    if (connection) connection->close();
  }
};

MavuWatchRtc::MavuWatchRtc(MavuCinemaOperations operations, QString roomId, QString selfId,
                           MavuRtcMediaSources sources, MavuWatchRtcTimings timings,
                           QObject* parent)
    : MavuWatchCall(parent),
      _operations(operations),
      _roomId(std::move(roomId)),
      _selfId(std::move(selfId)),
      _sources(std::move(sources)),
      _timings(timings) {}

MavuWatchRtc::~MavuWatchRtc() {
  // Set before stopLocal, so that handlers set off by closing the peers find them no longer live
  // and notify stays silent.
  _closed = true;
  ++_generation;
  stopLocal();
}

MavuWatchParty::CallFactory MavuWatchRtc::factory(MavuRtcMediaSources sources,
                                                  MavuWatchRtcTimings timings) {
  return [sources, timings](MavuCinemaOperations& operations, QString roomId, QString selfId,
                            QObject* parent) -> MavuWatchCall* {
    return new MavuWatchRtc(operations, std::move(roomId), std::move(selfId), sources, timings,
                            parent);
  };
}

QList<std::pair<QString, MavuVideoRenderer*>> MavuWatchRtc::remoteRenderers() const {
  QList<std::pair<QString, MavuVideoRenderer*>> renderers;
  // The renderers remain owned by their peers: a pointer from this list is good only until that
  // peer is released, so the list has to be asked for again after a change.
  for (const auto& [id, peer] : _peers) renderers.append({id, peer->renderer.get()});
  return renderers;
}

// Decides which side offers, so both ends must get the same order. Numeric ids compare by value: 9
// comes before 10, though as text "10" would come first. If either id is not a number, both
// compare as text.
int MavuWatchRtc::compareIds(const QString& a, const QString& b) {
  bool aNumber = false;
  bool bNumber = false;
  const qlonglong x = a.toLongLong(&aNumber);
  const qlonglong y = b.toLongLong(&bNumber);
  if (aNumber && bNumber) return x < y ? -1 : (x > y ? 1 : 0);
  return a.compare(b);
}

std::optional<QString> MavuWatchRtc::midOfLine(const QString& sdp, int index) {
  const QStringList mids = midsOf(sdp);
  if (index < 0 || index >= mids.size() || mids.at(index).isEmpty()) return std::nullopt;
  return mids.at(index);
}

// webrtcbin takes any candidate without a word: one it cannot use is lost
// silently, so it is held against the remote description first.
int MavuWatchRtc::checkedLine(const QString& remoteSdp, const QString& candidate,
                              const std::optional<QString>& sdpMid,
                              const std::optional<int>& sdpMLineIndex) {
  static const QRegularExpression shape(
      QStringLiteral("^(a=)?candidate:\\S+ \\d+ (udp|tcp|UDP|TCP) \\d+ \\S+ \\d+ typ \\S+"));
  // The pattern is anchored at the start only, so attributes after the type may follow freely.
  if (!shape.match(candidate.trimmed()).hasMatch())
    throw std::runtime_error("unreadable ICE candidate");
  const QStringList mids = midsOf(remoteSdp);
  std::optional<int> line = sdpMLineIndex;
  // An empty mid counts as not given; midsOf uses the empty text for sections without a mid, and a
  // search for it could hit one of those.
  if (sdpMid && !sdpMid->isEmpty()) {
    const int named = static_cast<int>(mids.indexOf(*sdpMid));
    if (named < 0) throw std::runtime_error("ICE candidate for an unknown media section");
    if (line && *line != named) throw std::runtime_error("ICE candidate's media section differs");
    line = named;
  }
  if (!line || *line < 0 || *line >= mids.size())
    throw std::runtime_error("ICE candidate for no media section of the remote description");
  return *line;
}

QString MavuWatchRtc::describe(const std::exception_ptr& failure) {
  try {
    // Needs a real exception: rethrowing a null pointer is undefined, so callers pass what they
    // hold inside a catch block.
    std::rethrow_exception(failure);
  } catch (const MavuApiException& error) {
    return error.message();
  } catch (const std::exception& error) {
    // MeshFailure stores its text as UTF-8, which is why it is read back the same way.
    return QString::fromUtf8(error.what());
  } catch (...) {
  }
  return QStringLiteral("неизвестная ошибка");
}

void MavuWatchRtc::notify() {
  if (!_closed) Q_EMIT changed();
}

// A ticket queue: the caller takes chain.next and waits until chain.serving reaches that number.
// Both chains share the turnPassed signal, so a wake-up may belong to the other chain and the loop
// checks again. False means that the mesh was destroyed meanwhile and its members must not be
// touched.
QCoro::Task<bool> MavuWatchRtc::waitTurn(Chain& chain, quint64 ticket) {
  QPointer<MavuWatchRtc> self(this);
  while (self && chain.serving != ticket) {
    auto waiting = mavuSignalOrGone(this, &MavuWatchRtc::turnPassed);
    co_await std::move(waiting);
  }
  co_return static_cast<bool>(self);
}

// Must follow exactly once for each turn served; a skipped call would leave the later tickets of
// the chain waiting for good.
void MavuWatchRtc::passTurn(Chain& chain) {
  ++chain.serving;
  Q_EMIT turnPassed();
}

QCoro::Task<QJsonObject> MavuWatchRtc::publish(QString kind) {
  QPointer<MavuWatchRtc> self(this);
  // Taken before the first suspension, so the server gets the kinds in the order they were asked
  // for: a "none" followed by "video" cannot overtake each other.
  const quint64 ticket = _mediaChain.next++;
  auto turn = waitTurn(_mediaChain, ticket);
  if (!co_await std::move(turn)) throw std::runtime_error("the call went");
  // Made before the wait would end: the operations view outlives the mesh.
  MavuCinemaOperations operations = _operations;
  // The failure is held back until the turn has been passed; throwing straight out of the request
  // would block the publishes behind it.
  std::exception_ptr failure;
  QJsonObject reply;
  try {
    auto asking = operations.watchMedia(_roomId, kind);
    reply = co_await std::move(asking);
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) passTurn(_mediaChain);
  if (failure) std::rethrow_exception(failure);
  co_return reply;
}

// The check made after each wait that involves a peer. Besides generation and mode it compares the
// pointer with the registered one, since a member may have been dropped and given a new peer under
// the same id.
bool MavuWatchRtc::isLive(const Peer& peer) const {
  if (_closed || peer.generation != _generation || _mode == kNone) return false;
  const std::shared_ptr<Peer> registered = peerOf(peer.remoteId);
  return registered.get() == &peer;
}

std::shared_ptr<MavuWatchRtc::Peer> MavuWatchRtc::peerOf(const QString& memberId) const {
  for (const auto& [id, peer] : _peers)
    if (id == memberId) return peer;
  return nullptr;
}

QCoro::Task<> MavuWatchRtc::setMode(QString kind) {
  if (kind != kNone && kind != kAudio && kind != kVideo)
    throw std::invalid_argument("kind: not none, audio or video");
  if (_closed) co_return;
  // Asking for the current kind again does nothing, unless an error is shown: then it works as a
  // retry and restarts the call.
  if (!_busy && _mode == kind && _error.isEmpty()) co_return;
  QPointer<MavuWatchRtc> self(this);
  // Makes a setMode still waiting somewhere below stale, so the latest request wins.
  const int g = ++_generation;
  _mode = kNone;
  _mediaSession.clear();
  // While this is set and the mode is still "none", reconcile already keeps incoming signals,
  // which may arrive before the start has finished.
  _busy = kind != kNone;
  _muted = false;
  _error.clear();
  _handled.clear();
  _handledOrder.clear();
  _pending.clear();
  _pendingOrder.clear();
  notify();
  stopLocal();
  const auto still = [&] { return self && current(g); };
  // Both stay local until the server has given a session. A start that fails or is overtaken
  // returns early and releases them without having touched the mesh.
  std::unique_ptr<MavuWatchCapture> capture;
  std::unique_ptr<MavuVideoRenderer> renderer;
  try {
    // Even a new call first publishes "none", which closes the earlier announcement before the
    // devices are opened.
    auto clearing = publish(kNone);
    co_await std::move(clearing);
    if (!still()) co_return;
    if (kind == kNone) co_return;
    auto opening = MavuWatchCapture::open(_sources, kind == kVideo, _timings.capture);
    capture = co_await std::move(opening);
    if (!still()) co_return;
    // A microphone is required for both kinds; "video" needs a camera as well and does not fall
    // back to audio.
    if (!capture->hasAudio() || (kind == kVideo && !capture->hasVideo()))
      throw MeshFailure(QStringLiteral("Нет доступа к микрофону или камере"));
    MavuCinemaOperations operations = _operations;
    auto fetching = operations.iceConfiguration();
    const QJsonObject ice = co_await std::move(fetching);
    if (!still()) co_return;
    renderer = std::make_unique<MavuVideoRenderer>();
    renderer->setSource(capture->hasVideo());
    connect(capture.get(), &MavuWatchCapture::frame, renderer.get(), &MavuVideoRenderer::showFrame);
    auto publishing = publish(kind);
    const QJsonObject reply = co_await std::move(publishing);
    if (!still()) co_return;
    const QString session = stringOrNumber(reply.value(QLatin1String("media_session")));
    if (session.isEmpty()) throw MeshFailure(QStringLiteral("Сервер не создал сессию связи"));
    const QJsonValue servers = ice.value(QLatin1String("ice_servers"));
    _iceServers = servers.isArray() ? servers.toArray() : QJsonArray();
    // Capture, session and mode are set together with no wait between them, so a pass never sees a
    // mode without the capture and session it needs.
    _capture = std::move(capture);
    _localRenderer = std::move(renderer);
    _mediaSession = session;
    _mode = kind;
    notify();
    // The member list was stored by earlier reconcile calls, even while the call was off, so the
    // peers can be made at once.
    auto reconciling = reconcile(_members, {});
    co_await std::move(reconciling);
    if (!still()) co_return;
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    // An overtaken start reports nothing: the error and the mode now belong to the newer request.
    if (still()) {
      _error = QStringLiteral("Не удалось включить связь: ") + describe(failure);
      _mode = kNone;
      _mediaSession.clear();
      stopLocal();
      // Started on its own because C++ allows no co_await inside a catch block. It withdraws the
      // kind that may already have been published. The mesh is a parameter and not a capture,
      // since the lambda object is gone once the coroutine first suspends, while parameters live
      // in its frame.
      mavuLaunch(
          this,
          [](MavuWatchRtc* mesh) -> QCoro::Task<> {
            try {
              auto clearing = mesh->publish(kNone);
              co_await std::move(clearing);
            } catch (...) {
            }
          }(this),
          "watch call media none");
    }
  }
  if (still()) {
    _busy = false;
    notify();
  }
}

QList<QJsonObject> MavuWatchRtc::wantedMembers() const {
  QList<QJsonObject> wanted;
  for (const QJsonObject& member : _members) {
    const QString id = stringOrNumber(member.value(QLatin1String("user_id")));
    const QString media = member.value(QLatin1String("media")).toString();
    // A member without a media session cannot be addressed by signals, so it is left out until the
    // server gives it one.
    if (id.isEmpty() || id == _selfId || (media != kAudio && media != kVideo) ||
        stringOrNumber(member.value(QLatin1String("media_session"))).isEmpty())
      continue;
    wanted.append(member);
  }
  // Sorted before the cut, so the choice does not depend on the order the server sent: 30, 9, 12
  // becomes 9, 12, 30, and what exceeds kMaxPeers is cut from the high end.
  std::stable_sort(wanted.begin(), wanted.end(), [](const QJsonObject& a, const QJsonObject& b) {
    return compareIds(stringOrNumber(a.value(QLatin1String("user_id"))),
                      stringOrNumber(b.value(QLatin1String("user_id")))) < 0;
  });
  if (wanted.size() > kMaxPeers) wanted.resize(kMaxPeers);
  return wanted;
}

QCoro::Task<> MavuWatchRtc::reconcile(QList<QJsonObject> members, QList<QJsonObject> signalItems) {
  // Stored before waiting for the turn, so a pass that starts meanwhile already works from the
  // newest list.
  _members = members;
  if (!_closed && (_busy || _mode != kNone)) {
    for (const QJsonObject& signal : signalItems) {
      const QString id = stringOrNumber(signal.value(QLatin1String("id")));
      if (id.isEmpty() || _handled.contains(id)) continue;
      // A repeated id keeps its place in the order and only its content is replaced. _pending and
      // _pendingOrder must hold the same ids; beyond kSignalMemory the oldest leave both.
      if (!_pending.contains(id)) _pendingOrder.append(id);
      _pending.insert(id, signal);
    }
    while (_pendingOrder.size() > kSignalMemory) _pending.remove(_pendingOrder.takeFirst());
  }
  QPointer<MavuWatchRtc> self(this);
  // Read before the wait: if the mode changes or the session is renewed while this call queues,
  // its pass finds the generation stale and does nothing.
  const int g = _generation;
  const quint64 ticket = _reconcileChain.next++;
  auto turn = waitTurn(_reconcileChain, ticket);
  if (!co_await std::move(turn)) co_return;
  try {
    auto passing = pass(g);
    co_await std::move(passing);
  } catch (...) {
  }
  if (self) passTurn(_reconcileChain);
}

// One round of bringing the peers in line: drop those no longer wanted, make and offer to the
// missing ones, then work through the queued signals. Peers come first, since a signal needs the
// peer it is meant for.
QCoro::Task<> MavuWatchRtc::pass(int g) {
  QPointer<MavuWatchRtc> self(this);
  const auto still = [&] { return self && current(g); };
  if (!still() || _mode == kNone || _mediaSession.isEmpty()) co_return;
  const QList<QJsonObject> wanted = wantedMembers();
  QHash<QString, QString> wantedSessions;
  for (const QJsonObject& member : wanted)
    wantedSessions.insert(stringOrNumber(member.value(QLatin1String("user_id"))),
                          stringOrNumber(member.value(QLatin1String("media_session"))));
  // A copy, because dropPeer takes entries out of _peers. A member whose session changed is
  // dropped as well and made anew in the loop below.
  const auto existing = _peers;
  for (const auto& [id, peer] : existing) {
    if (!wantedSessions.contains(id) || wantedSessions.value(id) != peer->remoteSession)
      dropPeer(id);
  }
  for (const QJsonObject& member : wanted) {
    if (!still()) co_return;
    const QString id = stringOrNumber(member.value(QLatin1String("user_id")));
    if (!peerOf(id)) {
      try {
        auto making = makePeer(id, wantedSessions.value(id), g);
        const std::shared_ptr<Peer> made = co_await std::move(making);
        if (!still()) co_return;
        // Only the lower id offers: between 7 and 12, member 7 sends the offer and 12 just has its
        // peer ready. Without this rule both would offer at once.
        if (made && compareIds(_selfId, id) < 0) {
          auto offering = offer(made);
          co_await std::move(offering);
          if (!still()) co_return;
        }
      } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!still()) co_return;
        _peerStatus.insert(id, QStringLiteral("Ошибка подключения"));
        _error = QStringLiteral("Связь с участником недоступна: ") + describe(failure);
        // The status set above is kept by passing false. With the peer gone, the next pass tries
        // this member again.
        dropPeer(id, false);
        notify();
      }
    }
    // Gives candidates whose sending failed earlier another try.
    if (const std::shared_ptr<Peer> peer = peerOf(id); peer && peer->localDescriptionSent) {
      auto flushing = flushIce(peer);
      co_await std::move(flushing);
      if (!still()) co_return;
    }
  }
  // A copy, since discarding and reconcile calls during the waits change the original; ids removed
  // meanwhile are skipped by the check on _pending.
  const QList<QString> order = _pendingOrder;
  for (const QString& id : order) {
    if (!still()) co_return;
    if (!_pending.contains(id)) continue;
    const QJsonObject signal = _pending.value(id);
    const auto discard = [&] {
      _pending.remove(id);
      _pendingOrder.removeOne(id);
    };
    if (stringOrNumber(signal.value(QLatin1String("to_id"))) != _selfId) {
      discard();
      continue;
    }
    if (stringOrNumber(signal.value(QLatin1String("to_session"))) != _mediaSession) {
      // It may be meant for the session a running renewal brings.
      if (!_renewing) discard();
      continue;
    }
    const QString from = stringOrNumber(signal.value(QLatin1String("from_id")));
    const std::shared_ptr<Peer> peer = peerOf(from);
    if (!peer) {
      // A wanted member without a peer may get one in a later pass, so its signal is kept; from
      // anyone else it is dropped.
      if (!wantedSessions.contains(from)) discard();
      continue;
    }
    // Sent from a session the member has since left, or one not yet in the member list; it does
    // not fit this connection.
    if (stringOrNumber(signal.value(QLatin1String("from_session"))) != peer->remoteSession) {
      discard();
      continue;
    }
    discard();
    if (_handled.contains(id)) continue;
    // Remembered before the work starts, so a signal delivered again during or after the wait is
    // not applied twice, even if handling it fails.
    rememberHandled(id);
    try {
      auto receiving = receive(peer, signal);
      co_await std::move(receiving);
    } catch (...) {
      const std::exception_ptr failure = std::current_exception();
      if (self && isLive(*peer)) {
        _peerStatus.insert(from, QStringLiteral("Ошибка согласования связи"));
        _error = QStringLiteral("Не удалось согласовать связь: ") + describe(failure);
        scheduleReconnect(peer, _timings.reconnect);
        notify();
      }
    }
  }
  if (still()) notify();
}

// The set answers the lookup and the list keeps the age, so that the oldest id can be forgotten
// first.
void MavuWatchRtc::rememberHandled(const QString& id) {
  _handled.insert(id);
  _handledOrder.append(id);
  while (_handledOrder.size() > kSignalMemory) _handled.remove(_handledOrder.takeFirst());
}

QCoro::Task<std::shared_ptr<MavuWatchRtc::Peer>> MavuWatchRtc::makePeer(QString memberId,
                                                                        QString remoteSession,
                                                                        int g) {
  if (!current(g) || !_capture) co_return std::shared_ptr<Peer>();
  auto peer = std::make_shared<Peer>();
  peer->remoteId = memberId;
  peer->remoteSession = remoteSession;
  peer->generation = g;
  peer->localSession = _mediaSession;
  peer->renderer = std::make_unique<MavuVideoRenderer>();
  MavuRtcConfiguration configuration;
  configuration.iceServers = _iceServers;
  configuration.iceTransportPolicy = QStringLiteral("all");
  configuration.audioSink = _sources.audioSink;
  configuration.localAddress = _sources.localAddress;
  peer->connection = std::make_unique<MavuRtcPeer>(configuration);
  // Listed before the handlers are connected, as isLive accepts only registered peers and would
  // make them ignore their events.
  _peers.append({memberId, peer});
  _peerStatus.insert(memberId, QStringLiteral("Подключение…"));
  // The peer owns the connection, so handlers holding a shared pointer to the peer could keep both
  // alive forever.
  const std::weak_ptr<Peer> weak = peer;
  MavuRtcPeer* connection = peer->connection.get();
  connect(connection, &MavuRtcPeer::remoteTrack, this, [this, weak](const QString& kind) {
    const auto peer = weak.lock();
    if (!peer || !isLive(*peer)) return;
    if (kind == kVideo) peer->renderer->setSource(true);
    notify();
  });
  connect(connection, &MavuRtcPeer::remoteFrame, this, [this, weak](const QImage& frame) {
    if (const auto peer = weak.lock()) {
      peer->renderer->showFrame(frame);
      if (isLive(*peer)) heard(*peer);
    }
  });
  // Audio levels count as a sign of life too, so a member without a camera does not fall silent
  // for the timer.
  connect(connection, &MavuRtcPeer::remoteAudioLevel, this, [this, weak](double decibels) {
    const auto peer = weak.lock();
    if (!peer || !isLive(*peer)) return;
    heard(*peer);
    Q_EMIT remoteAudioLevel(peer->remoteId, decibels);
  });
  peer->silence.setSingleShot(true);
  peer->silence.setInterval(_timings.mediaSilence);
  connect(&peer->silence, &QTimer::timeout, this, [this, weak] {
    const auto peer = weak.lock();
    if (!peer || !isLive(*peer) || !peer->connected) return;
    // Cleared before scheduling, since scheduleReconnect refuses a connected peer. transportUp
    // stays as it is, so returning media can restore the connection through heard.
    peer->connected = false;
    _peerStatus.insert(peer->remoteId, QStringLiteral("Восстанавливаем связь…"));
    scheduleReconnect(peer, _timings.reconnect);
    notify();
  });
  connect(connection, &MavuRtcPeer::localCandidate, this, [this, weak](const MavuIceCandidate& c) {
    const auto peer = weak.lock();
    if (!peer || !isLive(*peer)) return;
    if (c.line().isEmpty()) return;
    peer->localCandidates.append(c.map());
    // Before the description is out the candidate only queues up; offer and receive flush the
    // queue once they have sent theirs.
    if (peer->localDescriptionSent) mavuLaunch(this, flushIce(peer), "watch call candidates");
  });
  connect(connection, &MavuRtcPeer::connectionStateChanged, this,
          [this, weak](const QString& state) {
            const auto peer = weak.lock();
            if (!peer || !isLive(*peer)) return;
            if (state == QLatin1String("failed")) {
              peer->connected = peer->transportUp = false;
              _peerStatus.insert(peer->remoteId, QStringLiteral("Связь недоступна"));
              scheduleReconnect(peer, _timings.reconnect);
            } else if (state == QLatin1String("disconnected")) {
              peer->connected = peer->transportUp = false;
              _peerStatus.insert(peer->remoteId, QStringLiteral("Восстанавливаем связь…"));
              // The connection may still recover by itself: markConnected then cancels this timer.
              scheduleReconnect(peer, _timings.reconnect);
            } else if (state == QLatin1String("connected")) {
              peer->transportUp = true;
              markConnected(*peer);
            }
            notify();
          });
  peer->stream = _capture->branch(memberId);
  if (!peer->stream) co_return std::shared_ptr<Peer>();
  connection->addStream(*peer->stream);
  // Always an audio and a video section: without one, the camera of a
  // member who answers would have nowhere to arrive.
  if (!peer->stream->hasVideo()) connection->receiveVideo();
  if (!isLive(*peer)) co_return std::shared_ptr<Peer>();
  // The deadline for the first connection; if it passes unconnected, the whole session is renewed.
  scheduleReconnect(peer, _timings.firstConnect);
  notify();
  co_return peer;
}

QCoro::Task<> MavuWatchRtc::offer(std::shared_ptr<Peer> peer) {
  QPointer<MavuWatchRtc> self(this);
  const auto live = [&] { return self && isLive(*peer); };
  auto creating = peer->connection->createOffer();
  const MavuSessionDescription made = co_await std::move(creating);
  if (!live()) co_return;
  auto setting = peer->connection->setLocalDescription(made);
  co_await std::move(setting);
  if (!live()) co_return;
  // Needed before flushIce runs, which looks up the mids of the candidates in this text.
  peer->localSdp = made.sdp;
  auto sending =
      send(peer, QStringLiteral("offer"), QJsonObject{{QStringLiteral("sdp"), made.sdp}});
  co_await std::move(sending);
  if (!live()) co_return;
  // Set only after the offer has been sent, so that no candidate goes out ahead of the description
  // it belongs to.
  peer->localDescriptionSent = true;
  auto flushing = flushIce(peer);
  co_await std::move(flushing);
}

QCoro::Task<> MavuWatchRtc::receive(std::shared_ptr<Peer> peer, QJsonObject signal) {
  const QJsonValue payloadValue = signal.value(QLatin1String("payload"));
  if (!payloadValue.isObject()) co_return;
  const QJsonObject payload = payloadValue.toObject();
  const QString type = signal.value(QLatin1String("type")).toString();
  QPointer<MavuWatchRtc> self(this);
  const auto live = [&] { return self && isLive(*peer); };
  const QString sdp = payload.value(QLatin1String("sdp")).toString();
  if (type == QLatin1String("offer")) {
    // The mirror of the rule in pass: 12 answers an offer from 7, while 7 ignores one from 12.
    if (compareIds(peer->remoteId, _selfId) >= 0) co_return;
    auto setting = peer->connection->setRemoteDescription({QStringLiteral("offer"), sdp});
    co_await std::move(setting);
    if (!live()) co_return;
    peer->remoteDescriptionSet = true;
    peer->remoteSdp = sdp;
    // Applies candidates that arrived ahead of the offer. An unusable one throws through here into
    // pass, which schedules a reconnect.
    drainRemoteIce(*peer);
    auto answering = peer->connection->createAnswer();
    const MavuSessionDescription answer = co_await std::move(answering);
    if (!live()) co_return;
    auto local = peer->connection->setLocalDescription(answer);
    co_await std::move(local);
    if (!live()) co_return;
    peer->localSdp = answer.sdp;
    auto sending =
        send(peer, QStringLiteral("answer"), QJsonObject{{QStringLiteral("sdp"), answer.sdp}});
    co_await std::move(sending);
    if (!live()) co_return;
    peer->localDescriptionSent = true;
    auto flushing = flushIce(peer);
    co_await std::move(flushing);
  } else if (type == QLatin1String("answer")) {
    // Only the offering side takes an answer, and only the first one.
    if (compareIds(_selfId, peer->remoteId) >= 0 || peer->remoteDescriptionSet) co_return;
    auto setting = peer->connection->setRemoteDescription({QStringLiteral("answer"), sdp});
    co_await std::move(setting);
    if (!live()) co_return;
    peer->remoteDescriptionSet = true;
    peer->remoteSdp = sdp;
    drainRemoteIce(*peer);
  } else if (type == QLatin1String("ice")) {
    const QString candidate = payload.value(QLatin1String("candidate")).toString();
    // In WebRTC an empty candidate marks the end of the list and carries no address to add.
    if (candidate.isEmpty()) co_return;
    const QJsonValue mid = payload.value(QLatin1String("sdpMid"));
    peer->remoteCandidates.append(
        {candidate, mid.isString() ? std::optional<QString>(mid.toString()) : std::nullopt,
         lineIndex(payload.value(QLatin1String("sdpMLineIndex")))});
    if (peer->remoteDescriptionSet) drainRemoteIce(*peer);
  }
}

void MavuWatchRtc::markConnected(Peer& peer) {
  peer.connected = true;
  // Cancels the pending reconnect, whether it came from the first deadline or from a later loss.
  peer.renewal.reset();
  peer.silence.start();
  _peerStatus.insert(peer.remoteId, QStringLiteral("На связи"));
  _error.clear();
}

// Media of a member whose silence ended its connection brings it back.
void MavuWatchRtc::heard(Peer& peer) {
  if (peer.connected) {
    // Starting a running timer begins its interval anew, so it fires only after a full
    // mediaSilence without media.
    peer.silence.start();
  } else if (peer.transportUp) {
    markConnected(peer);
    notify();
  }
}

void MavuWatchRtc::drainRemoteIce(Peer& peer) {
  while (isLive(peer) && !peer.remoteCandidates.isEmpty()) {
    const Peer::Candidate candidate = peer.remoteCandidates.first();
    const int line = checkedLine(peer.remoteSdp, candidate.line, candidate.mid, candidate.index);
    // The mid is taken from the remote description by the checked line, so mid and index agree
    // even if the sender gave only one of them.
    peer.connection->addIceCandidate(candidate.line, midOfLine(peer.remoteSdp, line), line);
    peer.remoteCandidates.removeFirst();
  }
}

QCoro::Task<> MavuWatchRtc::send(std::shared_ptr<Peer> peer, QString type, QJsonObject payload) {
  MavuCinemaOperations operations = _operations;
  // Uses the peer's own session and not _mediaSession, which a renewal may have replaced; the
  // receiver compares both sessions with its own and drops a mismatch.
  auto sending = operations.watchSignal(_roomId, peer->localSession, payload, peer->remoteId,
                                        peer->remoteSession, type);
  co_await std::move(sending);
}

QCoro::Task<> MavuWatchRtc::flushIce(std::shared_ptr<Peer> peer) {
  // One flush at a time keeps the candidates in order and unrepeated; those that arrive during a
  // send are picked up by the running loop.
  if (peer->flushing || !isLive(*peer)) co_return;
  QPointer<MavuWatchRtc> self(this);
  peer->flushing = true;
  while (self && isLive(*peer) && !peer->localCandidates.isEmpty()) {
    QJsonObject candidate = peer->localCandidates.first();
    // webrtcbin names the m-line only: its mid is the local description's.
    const std::optional<int> index = lineIndex(candidate.value(QLatin1String("sdpMLineIndex")));
    const std::optional<QString> mid = index ? midOfLine(peer->localSdp, *index) : std::nullopt;
    candidate.insert(QStringLiteral("sdpMid"), mid ? QJsonValue(*mid) : QJsonValue());
    try {
      auto sending = send(peer, QStringLiteral("ice"), candidate);
      co_await std::move(sending);
    } catch (...) {
      break;  // kept for the next flush
    }
    if (!self) co_return;
    // Removed only after the send succeeded, so a failure leaves it at the head of the queue.
    if (!peer->localCandidates.isEmpty()) peer->localCandidates.removeFirst();
  }
  peer->flushing = false;
}

void MavuWatchRtc::scheduleReconnect(const std::shared_ptr<Peer>& peer,
                                     std::chrono::milliseconds delay) {
  // The first timer stands: a "failed" state during the first connection does not shorten or
  // extend the deadline already running.
  if (peer->renewal || peer->connected) return;
  peer->renewal = std::make_unique<QTimer>();
  peer->renewal->setSingleShot(true);
  const std::weak_ptr<Peer> weak = peer;
  connect(peer->renewal.get(), &QTimer::timeout, this, [this, weak] {
    const auto peer = weak.lock();
    if (!peer) return;
    // The timer is forgotten after this handler returns.
    QTimer* fired = peer->renewal.release();
    if (fired) fired->deleteLater();
    // Renews the session for the whole mesh, not just for this member.
    if (isLive(*peer) && !peer->connected) mavuLaunch(this, renewSession(), "watch call renewal");
  });
  peer->renewal->start(delay);
}

QCoro::Task<> MavuWatchRtc::renewSession() {
  if (_closed || _mode == kNone || _renewing) co_return;
  const auto now = std::chrono::steady_clock::now();
  // Limits how often the mesh is rebuilt: with a gap of 30 seconds, a renewal asked for 10 seconds
  // after the last one only shows the message.
  if (_lastRenewal && now - *_lastRenewal < _timings.renewalGap) {
    _error = QStringLiteral(
        "Связь не установлена. Выключите и включите звонок; для некоторых сетей нужен TURN.");
    notify();
    co_return;
  }
  QPointer<MavuWatchRtc> self(this);
  // Blocks a second renewal and makes pass keep signals addressed to a session not known here yet.
  _renewing = true;
  _lastRenewal = now;
  const int g = _generation;
  try {
    auto publishing = publish(_mode);
    const QJsonObject reply = co_await std::move(publishing);
    if (self && current(g)) {
      const QString session = stringOrNumber(reply.value(QLatin1String("media_session")));
      // The other members rebuild their peer only when the session differs, so an unchanged one
      // would achieve nothing.
      if (session.isEmpty() || session == _mediaSession)
        throw MeshFailure(QStringLiteral("Не обновлена сессия связи"));
      // Raised before reconcile is called, which reads the generation at its start; in the other
      // order the new pass would be stale. _pending is left alone, as it may hold signals for the
      // new session.
      ++_generation;
      _mediaSession = session;
      _handled.clear();
      _handledOrder.clear();
      dropAllPeers();
      mavuLaunch(this, reconcile(_members, {}), "watch call renewal pass");
    }
  } catch (...) {
    if (self && current(g))
      _error =
          QStringLiteral("Не удалось восстановить связь: ") + describe(std::current_exception());
  }
  if (!self) co_return;
  // Cleared even if the mode changed meanwhile, or no later renewal could start.
  _renewing = false;
  notify();
}

void MavuWatchRtc::dropPeer(const QString& memberId, bool clearStatus) {
  std::shared_ptr<Peer> peer;
  for (qsizetype i = 0; i < _peers.size(); ++i) {
    if (_peers.at(i).first == memberId) {
      peer = _peers.at(i).second;
      // Unlisted before anything is closed, so events from the closing connection find the peer no
      // longer live; the local pointer keeps it valid until the end.
      _peers.removeAt(i);
      break;
    }
  }
  // Done even without a peer, since a failed attempt leaves its status behind.
  if (clearStatus) _peerStatus.remove(memberId);
  if (!peer) return;
  peer->renewal.reset();
  peer->silence.stop();
  peer->renderer->setSource(false);
  peer->connection->close();
  if (_capture) _capture->dropBranch(memberId);
}

void MavuWatchRtc::dropAllPeers() {
  const auto peers = _peers;
  for (const auto& [id, peer] : peers) dropPeer(id);
  _peerStatus.clear();
}

void MavuWatchRtc::stopLocal() {
  // Moved out first, so dropPeer finds no capture and skips the single branches; the capture is
  // stopped as a whole after the peers are closed.
  std::unique_ptr<MavuWatchCapture> capture = std::move(_capture);
  std::unique_ptr<MavuVideoRenderer> renderer = std::move(_localRenderer);
  dropAllPeers();
  if (renderer) renderer->setSource(false);
  if (capture) capture->stop();
}

void MavuWatchRtc::toggleMute() {
  // Without a capture there is nothing to mute, and setMode starts each call unmuted.
  if (_closed || !_capture) return;
  _muted = !_muted;
  _capture->setAudioEnabled(!_muted);
  notify();
}

QCoro::Task<> MavuWatchRtc::close() {
  if (_closed) co_return;
  QPointer<MavuWatchRtc> self(this);
  // Final, unlike the mode "none": setMode returns at once from here on and changed is no longer
  // emitted.
  _closed = true;
  ++_generation;
  _mode = kNone;
  _mediaSession.clear();
  _busy = false;
  _pending.clear();
  _pendingOrder.clear();
  stopLocal();
  try {
    // publish does not check _closed, so the server still learns that the call ended; a failure is
    // dropped, as nothing is left to show it.
    auto clearing = publish(kNone);
    co_await std::move(clearing);
  } catch (...) {
  }
}
