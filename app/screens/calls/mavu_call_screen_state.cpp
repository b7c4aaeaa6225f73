/*
 * Runs one call from set-up to clean-up: it captures the media, trades SDP and ICE candidates with
 * the other side through the server and follows the state of the WebRTC peer. start() launches the
 * set-up coroutine, and from then on poll() brings in the answer, the candidates and the closing
 * status, while one shared timer limits the waits. A hang-up, a failure or the page closing can
 * run during a co_await, so code that resumes checks _closed before it touches the peer. Endings
 * meet in cleanup(), which drops the media; after dispose() the engine deletes itself when its
 * last Activity ends.
 */
#include "screens/calls/mavu_call_screen_state.h"

#include <QtCore/QDateTime>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>

#include <utility>

#include <exception>
#include <stdexcept>

#include "base/mavu_assistant_mic.h"
#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "base/mavu_time_limit.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/people/mavu_people_operations.h"
#include "services/realtime/mavu_ice_servers.h"
#include "services/realtime/mavu_rtc_peer.h"

namespace {

Q_LOGGING_CATEGORY(lcCall, "mavu.calls.engine")

int gOpenCallScreens = 0;

const QString kPreparing = QStringLiteral("Подключение…");
const QString kConnectedText = QStringLiteral("На связи");
const QString kConnecting = QStringLiteral("Устанавливаем соединение…");
const QString kNoAnswer = QStringLiteral("Собеседник не ответил.");
const QString kServerDown = QStringLiteral("Сервер звонков Mavu не отвечает.");

// A set-up failure's own text: time-outs and the client's checks.
class SetupFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Rethrows the stored exception to find its type, the specific types ahead of the general one. The
// text goes to _lastError and so to the diagnostics; the status line gets its own wording in
// failStart().
QString errorText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const MavuApiException& e) {
    return e.message();
  } catch (const MavuTimeLimitExceeded&) {
    return QStringLiteral("Время ожидания истекло");
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Неизвестная ошибка");
  }
}

// "State.connected" gives "connected"; a name without a dot comes back whole.
QString lastPart(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? name : name.mid(dot + 1);
}

}  // namespace

// Counts engines that were started and not yet disposed. A call that has already ended still
// counts until its page goes.
int mavuOpenCallScreens() { return gOpenCallScreens; }

// Keeps the engine alive while one of its coroutines runs; a disposed
// engine deletes itself when the last one ends.
class MavuCallScreenState::Activity {
 public:
  // Held as a local of a coroutine, so the count drops on each way out of it, exceptions included.
  explicit Activity(MavuCallScreenState* state) : _state(state) { ++_state->_activities; }
  ~Activity() {
    // Both conditions are needed: with two coroutines running, the first to end takes the count
    // from 2 to 1 and nothing happens. deleteLater() puts the deletion off, because this
    // destructor runs while a member coroutine is still unwinding.
    if (--_state->_activities == 0 && _state->_disposed) _state->deleteLater();
  }
  // A copy would lower the count without having raised it, and the engine could go while a
  // coroutine still uses it.
  Activity(const Activity&) = delete;
  Activity& operator=(const Activity&) = delete;

 private:
  MavuCallScreenState* _state;
};

// Wires the timers and starts nothing; start() does that. The operations are shared so that a late
// invite can still be ended after the engine is gone.
MavuCallScreenState::MavuCallScreenState(MavuPeopleOperations people, MavuCallScreenArgs args,
                                         MavuCallTimings timings, MavuRtcMediaSources sources)
    : _operations(std::make_shared<MavuPeopleOperations>(people)),
      _args(std::move(args)),
      _timings(timings),
      _sources(std::move(sources)),
      _status(kPreparing) {
  _pollTimer.setInterval(_timings.poll);
  // One timer serves both the wait for an answer and the wait for a connection; _callTimerIsAnswer
  // tells which one is running.
  _callTimer.setSingleShot(true);
  _elapsedTimer.setInterval(_timings.elapsedTick);
  // A tick that comes while a poll is still under way returns at the _polling check.
  connect(&_pollTimer, &QTimer::timeout, this, [this] { mavuLaunch(this, poll(), "Call poll"); });
  connect(&_callTimer, &QTimer::timeout, this, &MavuCallScreenState::onCallTimer);
  connect(&_elapsedTimer, &QTimer::timeout, this, [this] {
    if (!mounted() || _closed) return;
    // The media clock is invalid until the first frame or audio level, so a call that has received
    // nothing yet is not taken for a silent one. With a limit of 5000 ms, say, media last seen
    // 5200 ms ago counts as a lost connection.
    if (_connected && _lastRemoteMedia.isValid() &&
        _lastRemoteMedia.elapsed() > _timings.mediaSilence.count()) {
      // Remembers that silence caused the break: ICE may still report itself connected and send no
      // new state, so remoteMediaArrived() has to restore the call.
      _mediaSilent = true;
      handleDisconnect();
    }
    Q_EMIT changed();
  });
}

MavuCallScreenState::~MavuCallScreenState() = default;

void MavuCallScreenState::start() {
  if (_started) return;
  _started = true;
  ++gOpenCallScreens;
  // Without an id, flushIce(), poll() and signalEndCall() return at once. An outgoing call gets
  // its id later, from sendInvite().
  _callId = _args.callId;
  mavuLaunch(this, startAfterAssistant(), "Call start");
}

bool MavuCallScreenState::hasLocalAudio() const { return _localStream && _localStream->hasAudio(); }
bool MavuCallScreenState::hasLocalVideo() const { return _localStream && _localStream->hasVideo(); }

void MavuCallScreenState::setStatus(const QString& text) {
  _status = text;
  if (mounted()) Q_EMIT changed();
}

// Asks the assistant to give up the microphone before capture begins. A refusal or a time-out does
// not stop the call.
QCoro::Task<void> MavuCallScreenState::startAfterAssistant() {
  Activity activity(this);
  QPointer<MavuCallScreenState> self(this);
  try {
    // A hold that arrives after the limit is still kept until the clean-up.
    auto blocking = mavuWithinLimit(blockMavuAssistantMic(), _timings.assistantMic,
                                    [self](MavuAssistantMicHold late) {
                                      if (self && !self->_disposed)
                                        self->_micHold = std::move(late);
                                    });
    MavuAssistantMicHold hold = co_await std::move(blocking);
    if (!self) co_return;
    if (!_disposed) _micHold = std::move(hold);
  } catch (...) {
    // The call goes on without the assistant's answer.
  }
  if (!self) co_return;
  if (!mounted() || _closed) co_return;
  try {
    auto starting = runStart();
    co_await std::move(starting);
  } catch (...) {
    // A call closed during set-up can end here too, with the "call closed" error of localSdp().
    // failCall() then returns at its _closed check and the status stays as it was.
    failStart(std::current_exception());
  }
}

// Splits a set-up failure into the exact text for the diagnostics and a plain sentence for the
// status line.
void MavuCallScreenState::failStart(std::exception_ptr failure) {
  _lastError = errorText(failure);
  qCInfo(lcCall) << "Call set-up failed:" << _lastError;
  QString message = QStringLiteral("Не удалось начать звонок.");
  try {
    std::rethrow_exception(failure);
  } catch (const MavuApiException& e) {
    // An error without a status code becomes 0, matches none of the codes below and keeps the
    // general message.
    const int code = e.statusCode().value_or(0);
    // For an incoming call these codes mean there is nothing left to answer. The order matters for
    // 409: incoming it reads as a closed call, outgoing as a busy person.
    if (!outgoing() && (code == 404 || code == 409 || code == 410)) {
      // Set before failCall(), whose signalEndCall() then sends nothing for a call the server has
      // already closed.
      _closedOnServer = true;
      message = QStringLiteral("Этот звонок уже закрыт.");
    } else if (code == 409) {
      message = QStringLiteral("Собеседник занят другим звонком.");
    }
  } catch (const MavuTimeLimitExceeded&) {
    message = QStringLiteral("Не удалось подготовить звонок. Проверьте сеть и разрешения.");
  } catch (...) {
  }
  failCall(message);
}

// The steps build on each other: ICE servers, capture, peer, descriptions through the server, then
// polling. Exceptions go up to startAfterAssistant().
QCoro::Task<void> MavuCallScreenState::runStart() {
  // The renderers need no set-up of their own.
  _renderersReady = true;
  Q_EMIT changed();

  auto fetching = mavuWithinLimit(_operations->iceConfiguration(), _timings.iceConfiguration);
  const MavuIceConfiguration configuration = co_await std::move(fetching);
  if (_closed) co_return;
  _turnConfigured = mavuTurnConfigured(configuration.iceServers);

  auto capturing = MavuLocalStream::capture(_sources, _args.video, _timings.capture);
  std::unique_ptr<MavuLocalStream> captured = co_await std::move(capturing);
  // Closed meanwhile: the captured stream goes with this frame.
  if (_closed) co_return;
  _localStream = std::move(captured);
  _micTrack = _localStream->hasAudio();
  // Sound is required, unlike the camera. The thrown text reaches the diagnostics, while the
  // status line shows the general message of failStart().
  if (!_micTrack)
    throw SetupFailure("Не обнаружена дорожка микрофона. Проверьте разрешение RECORD_AUDIO.");
  _localStream->setAudioEnabled(true);
  // A video call without a camera goes on with sound, the camera shown off,
  // and still receives the other side's picture.
  if (_args.video && !_localStream->hasVideo()) _cameraOff = true;
  _localRenderer.setSource(_localStream->hasVideo());
  connect(_localStream.get(), &MavuLocalStream::frame, this,
          [this](const QImage& frame) { _localRenderer.showFrame(frame); });
  _speaker = _args.video;

  MavuRtcConfiguration rtc;
  rtc.iceServers = configuration.iceServers;
  rtc.iceTransportPolicy = QStringLiteral("all");
  rtc.audioSink = _sources.audioSink;
  rtc.localAddress = _sources.localAddress;
  // Nothing is awaited between the last _closed check and this line, so cleanup() cannot have run
  // and missed the new peer.
  _peerConnection = std::make_unique<MavuRtcPeer>(rtc);
  // Connected before a local description is set, because that starts the gathering and its first
  // candidates would otherwise be lost.
  installCallbacks();
  _peerConnection->addStream(*_localStream);
  // Has to come before the offer or answer is made, as that description states which media this
  // side will receive.
  if (_args.video && !_localStream->hasVideo()) _peerConnection->receiveVideo();

  if (outgoing()) {
    auto offering = localSdp(true);
    const QString sdp = co_await std::move(offering);
    if (_closed) co_return;
    const QString recipient = _args.peerUserId.value_or(QString());
    if (recipient.isEmpty()) throw MavuApiException(QStringLiteral("Не указан получатель звонка"));
    setStatus(QStringLiteral("Отправляем вызов…"));
    auto inviting = sendInvite(recipient, sdp);
    const QString id = co_await std::move(inviting);
    _callId = id;
    // A hang-up during the invite had no id to end and sent nothing, so the call the server has
    // just created is ended here.
    if (_closed) {
      auto ending = signalEndCall();
      co_await std::move(ending);
      co_return;
    }
    setStatus(QStringLiteral("Ожидание ответа собеседника…"));
    // Started after the invite went through, so the set-up time does not shorten the wait for the
    // other person.
    armAnswerTimeout();
  } else {
    setStatus(QStringLiteral("Принимаем звонок…"));
    auto reading = mavuWithinLimit(_operations->callState(*_callId, 0), _timings.firstState);
    const MavuCallState state = co_await std::move(reading);
    if (_closed) co_return;
    // The call may have been cancelled or answered before this page got so far. The 409 thrown
    // here leads failStart() to the "already closed" message.
    if (state.status != QLatin1String("ringing")) {
      _closedOnServer = true;
      throw MavuApiException(QStringLiteral("Этот звонок уже закрыт."), 409);
    }
    const QString& offer = state.offer;
    // The offer has to be in place before localSdp(false), since an answer is made against a
    // remote offer.
    auto applying = _peerConnection->setRemoteDescription({QStringLiteral("offer"), offer});
    co_await std::move(applying);
    if (_closed) co_return;
    // From here on poll() may hand the other side's candidates to the peer.
    _remoteSdpSet = true;
    _remoteSdpCandidates = countSdpCandidates(offer);
    auto answering = localSdp(false);
    const QString sdp = co_await std::move(answering);
    if (_closed) co_return;
    auto responding =
        mavuWithinLimit(_operations->respondCall(*_callId, true, sdp), _timings.respond);
    co_await std::move(responding);
    // Set before the _closed check, because sendEndCall() uses it to choose between ending an
    // accepted call and declining a ringing one.
    _answered = true;
    if (_closed) {
      // A decline already under way may have closed the call; then end the
      // accepted call once more (nothing is sent when it is known closed).
      if (_endInFlight) {
        // signalEndCall() sends nothing of its own while another end is in flight, so that one has
        // to settle first for the call below to send a request.
        auto settling = mavuSignalOrGone(this, &MavuCallScreenState::endSettled);
        co_await std::move(settling);
      }
      auto ending = signalEndCall();
      co_await std::move(ending);
      co_return;
    }
    // The peer may have connected while the response was on its way; the connected status must
    // then stay.
    if (!_connected) setStatus(kConnecting);
    armConnectionTimeout(_timings.connection);
  }

  if (!mounted() || _closed) co_return;
  Q_EMIT changed();
  // Sends the candidates that queued up while an outgoing call had no id.
  mavuLaunch(this, flushIce(), "Call candidates");
  _pollTimer.start();
  // The first poll runs at once, without waiting for the timer's first tick.
  mavuLaunch(this, poll(), "Call poll");
}

QCoro::Task<QString> MavuCallScreenState::sendInvite(QString recipient, QString sdp) {
  QPointer<MavuCallScreenState> self(this);
  std::shared_ptr<MavuPeopleOperations> operations = _operations;
  // A call id that comes after the limit is ended at once: the caller has
  // already seen the call fail.
  auto late = [self, operations](QString id) {
    // A living engine ends the late call through signalEndCall(), which keeps its flags right.
    // Without one, the shared operations send the end on their own.
    if (self) {
      self->_callId = id;
      mavuLaunch(self, self->signalEndCall(), "Late call end");
      return;
    }
    // The values come in as parameters because a coroutine copies those into its frame. Captures
    // would live in the lambda object, which is gone when the callback returns.
    auto ending = [](std::shared_ptr<MavuPeopleOperations> ops, QString id) -> QCoro::Task<void> {
      auto end = ops->endCall(id);
      co_await std::move(end);
    };
    mavuLaunch(nullptr, ending(operations, id), "Late call end");
  };
  auto starting = mavuWithinLimit<QString>(
      _operations->startCall(recipient,
                             _args.video ? QStringLiteral("video") : QStringLiteral("audio"), sdp),
      _timings.startCall, late);
  const QString id = co_await std::move(starting);
  co_return id;
}

// An offer or answer made, set locally and read back with its candidates.
QCoro::Task<QString> MavuCallScreenState::localSdp(bool offer) {
  auto creating = offer ? _peerConnection->createOffer() : _peerConnection->createAnswer();
  MavuSessionDescription description = co_await std::move(creating);
  // cleanup() has dropped the peer by now, so the next step would have nothing to work on.
  if (_closed) throw std::runtime_error("call closed");
  auto setting = setLocalSdpWithIce(std::move(description));
  co_return co_await std::move(setting);
}

// Waits a limited time for the gathering, so that the SDP can carry its candidates. Candidates
// found later go out through flushIce().
QCoro::Task<QString> MavuCallScreenState::setLocalSdpWithIce(MavuSessionDescription description) {
  QPointer<MavuCallScreenState> self(this);
  // Raised before the description is set, because the gathering may finish during that await.
  // onGatheringState() then lowers it, and the wait below is skipped for a signal that has already
  // passed.
  _gatheringPending = true;
  try {
    auto setting = _peerConnection->setLocalDescription(description);
    co_await std::move(setting);
    if (self && _gatheringPending && !_closed) {
      auto gathering =
          mavuSignalWithin(this, &MavuCallScreenState::gatheringCompleted, _timings.gatheringWait);
      co_await std::move(gathering);
    }
  } catch (...) {
    if (self) _gatheringPending = false;
    throw;
  }
  if (!self) throw std::runtime_error("call page gone");
  _gatheringPending = false;
  QString sdp = description.sdp;
  if (_peerConnection) {
    // The peer's own copy includes the gathered candidates. The description as created stays as
    // the fallback when the peer is gone or has none.
    if (const auto local = _peerConnection->localDescription(); local && !local->sdp.isEmpty())
      sdp = local->sdp;
  }
  _localSdpCandidates = countSdpCandidates(sdp);
  co_return sdp;
}

int MavuCallScreenState::countSdpCandidates(const QString& sdp) {
  int count = 0;
  for (const QString& line : sdp.split(QLatin1Char('\n'))) {
    // trimmed() also takes off the "\r" of SDP line ends. "a=candidate:1 1 udp" counts,
    // "a=end-of-candidates" does not.
    if (line.trimmed().startsWith(QLatin1String("a=candidate:"))) ++count;
  }
  return count;
}

// The connections end with the peer, which releaseMedia() destroys.
void MavuCallScreenState::installCallbacks() {
  MavuRtcPeer* peer = _peerConnection.get();
  connect(peer, &MavuRtcPeer::localCandidate, this, &MavuCallScreenState::onLocalCandidate);
  connect(peer, &MavuRtcPeer::iceGatheringStateChanged, this,
          &MavuCallScreenState::onGatheringState);
  connect(peer, &MavuRtcPeer::iceConnectionStateChanged, this, &MavuCallScreenState::onIceState);
  connect(peer, &MavuRtcPeer::connectionStateChanged, this,
          &MavuCallScreenState::onConnectionState);
  connect(peer, &MavuRtcPeer::remoteTrack, this, &MavuCallScreenState::attachRemoteTrack);
  connect(peer, &MavuRtcPeer::remoteFrame, this, [this](const QImage& frame) {
    if (_closed) return;
    remoteMediaArrived();
    _remoteRenderer.showFrame(frame);
  });
  connect(peer, &MavuRtcPeer::remoteAudioLevel, this, [this](double decibels) {
    // Audio levels count as media just like frames, so a call whose picture has stopped is not
    // silent while levels still come.
    _remoteLevel = decibels;
    remoteMediaArrived();
  });
}

void MavuCallScreenState::onLocalCandidate(const MavuIceCandidate& candidate) {
  if (_closed) return;
  // An empty line marks the end of the candidates and has nothing to send.
  if (candidate.line().isEmpty()) return;
  _outgoingIce.append(candidate);
  mavuLaunch(this, flushIce(), "Call candidates");
}

void MavuCallScreenState::onGatheringState(const QString& state) {
  _gatheringState = state;
  if (state.toLower().contains(QLatin1String("complete")) && _gatheringPending) {
    // Lowered before the signal, so a repeated "complete" does not emit it twice.
    _gatheringPending = false;
    Q_EMIT gatheringCompleted();
  }
}

// ICE and connection states lead to the same handlers and often report the same change twice. The
// handlers allow for that: the start time is kept, and a second disconnect returns early.
void MavuCallScreenState::onIceState(const QString& state) {
  if (_closed || !mounted()) return;
  _iceState = state;
  if (state == QLatin1String("connected") || state == QLatin1String("completed")) {
    markConnected();
  } else if (state == QLatin1String("disconnected")) {
    handleDisconnect();
  } else if (state == QLatin1String("failed")) {
    // Cleared first, because armConnectionTimeout() does nothing while the call counts as
    // connected.
    _connected = false;
    armConnectionTimeout(_timings.afterFailed);
  }
}

void MavuCallScreenState::onConnectionState(const QString& state) {
  if (_closed || !mounted()) return;
  if (state == QLatin1String("connected")) {
    markConnected();
  } else if (state == QLatin1String("failed")) {
    _connected = false;
    armConnectionTimeout(_timings.afterFailed);
  } else if (state == QLatin1String("disconnected")) {
    handleDisconnect();
  }
}

// webrtcbin hands over tracks without streams of their own: the remote
// stream is the one made for this call.
void MavuCallScreenState::attachRemoteTrack(const QString& kind) {
  if (_closed) return;
  if (kind == QLatin1String("audio")) {
    _remoteAudio = true;
    ++_remoteAudioTracks;
  }
  _remoteStream = true;
  if (kind == QLatin1String("video")) _remoteRenderer.setSource(true);
  if (mounted()) Q_EMIT changed();
}

// Sends the queue in order, one candidate at a time. _flushingIce keeps a second run from sending
// the same first candidate again.
QCoro::Task<void> MavuCallScreenState::flushIce() {
  if (_flushingIce || _closed || !_callId) co_return;
  Activity activity(this);
  _flushingIce = true;
  while (!_closed && !_outgoingIce.isEmpty()) {
    try {
      auto sending =
          mavuWithinLimit(_operations->sendIce(*_callId, _outgoingIce.first()), _timings.sendIce);
      co_await std::move(sending);
      // Removed after the send succeeded, so a failed candidate stays first in the queue. The next
      // successful poll tries it again.
      if (!_outgoingIce.isEmpty()) _outgoingIce.removeFirst();
      ++_iceSent;
    } catch (...) {
      _lastError = QStringLiteral("ICE: ") + errorText(std::current_exception());
      break;
    }
  }
  _flushingIce = false;
}

// One round with the server: read the state, act on its status, apply the answer, then pass on the
// candidates. Rounds do not overlap, since _polling is set before the first await.
QCoro::Task<void> MavuCallScreenState::poll() {
  if (_polling || _closed || !_callId) co_return;
  Activity activity(this);
  _polling = true;
  // Taken before the request: a reading that began before the wait ran out may be stale and must
  // not fail the call.
  const bool answerWaitOver = _answerTimeoutElapsed;
  ++_pollCount;
  // While no remote candidate has been accepted, each fourth round reads from the start again.
  // With the cursor at 40, round 8 asks from 0 and round 9 from 40; _seenRemoteIce drops the
  // repeats.
  const qint64 after = (_remoteSdpSet && _iceReceived == 0 && _pollCount % 4 == 0) ? 0 : _cursor;
  try {
    auto reading = mavuWithinLimit(_operations->callState(*_callId, after), _timings.pollLimit);
    const MavuCallState state = co_await std::move(reading);
    if (_closed) {
      _polling = false;
      co_return;
    }
    // A success resets the count, so pollFailed() sees failures in a row.
    _pollFailures = 0;
    _lastError.clear();
    const QString& status = state.status;
    if (status == QLatin1String("active") && !_answered) {
      _answered = true;
      if (outgoing()) {
        // Replaces the answer timer, as both waits share _callTimer.
        armConnectionTimeout(_timings.connection);
        if (!_connected) setStatus(QStringLiteral("Собеседник принял вызов. Соединяем…"));
      }
    }
    if (status == QLatin1String("declined") || status == QLatin1String("ended") ||
        status == QLatin1String("missed")) {
      // Keeps a later hang-up or dispose from sending an end for this call.
      _closedOnServer = true;
      if (mounted()) {
        _failed = status == QLatin1String("missed");
        // Written without setStatus(), because cleanup() emits changed() for it.
        _status = status == QLatin1String("missed") ? kNoAnswer
                  : status == QLatin1String("declined")
                      ? QStringLiteral("Собеседник отклонил вызов.")
                      : QStringLiteral("Звонок завершён.");
      }
      _polling = false;
      cleanup();
      co_return;
    }
    if (status == QLatin1String("ringing") && answerWaitOver && !_answered) {
      // The server may still allow time after the local wait. With 3 left the call keeps ringing;
      // with 0, or no value, it fails as unanswered.
      const qint64 left = state.expiresIn.value_or(0);
      if (left < 1) {
        _polling = false;
        failCall(kNoAnswer);
        co_return;
      }
    }
    const QString& answer = state.answer;
    if (outgoing() && !_remoteSdpSet && !answer.isEmpty()) {
      auto applying = _peerConnection->setRemoteDescription({QStringLiteral("answer"), answer});
      co_await std::move(applying);
      if (_closed) {
        _polling = false;
        co_return;
      }
      // Set after the answer was applied, so if that throws, the next poll tries again.
      _remoteSdpSet = true;
      _remoteSdpCandidates = countSdpCandidates(answer);
      if (!_connected) setStatus(kConnecting);
    }
    for (const MavuIceCandidate& candidate : state.candidates) {
      const QString key = candidate.key();
      if (_seenRemoteIce.contains(key)) continue;
      _seenRemoteIce.insert(key);
      _pendingRemoteIce.append(candidate);
    }
    // Moves forward alone: a round read from 0 cannot pull it back.
    if (state.cursor && *state.cursor > _cursor) _cursor = *state.cursor;
    // Candidates cannot be added before the remote description, so they wait in _pendingRemoteIce
    // until it is set.
    if (_remoteSdpSet) {
      // The loop removes entries from the pending list, so it walks over a copy.
      const QList<MavuIceCandidate> snapshot = _pendingRemoteIce;
      for (const MavuIceCandidate& candidate : snapshot) {
        if (_closed) break;
        const QString line = candidate.line();
        if (line.isEmpty()) {
          _pendingRemoteIce.removeOne(candidate);
          continue;
        }
        try {
          _peerConnection->addIceCandidate(line, candidate.mid(), candidate.lineIndex());
          _pendingRemoteIce.removeOne(candidate);
          ++_iceReceived;
        } catch (...) {
          // Stays queued for the next poll.
        }
      }
    }
    _polling = false;
    if (!_closed) mavuLaunch(this, flushIce(), "Call candidates");
  } catch (...) {
    _polling = false;
    pollFailed(errorText(std::current_exception()));
  }
}

// One failed poll changes nothing on the page; the second in a row does. A connected call goes on,
// since its media does not pass through these polls.
void MavuCallScreenState::pollFailed(const QString& error) {
  ++_pollFailures;
  _lastError = error;
  if (!mounted() || _closed || _pollFailures < 2) return;
  if (_answerTimeoutElapsed && !_answered) {
    failCall(kServerDown);
  } else if (!_connected) {
    setStatus(QStringLiteral("Восстанавливаем связь с сервером…"));
  }
}

void MavuCallScreenState::armAnswerTimeout() {
  _callTimer.stop();
  _callTimerIsAnswer = true;
  _callTimer.start(_timings.answerWait);
}

void MavuCallScreenState::armConnectionTimeout(std::chrono::milliseconds limit) {
  if (_closed || _connected) return;
  _callTimer.stop();
  _callTimerIsAnswer = false;
  _callTimer.start(limit);
}

void MavuCallScreenState::onCallTimer() {
  if (_callTimerIsAnswer) {
    // The timer does not end the call itself: a poll that starts after this decides by what the
    // server says. If one is already running, the next tick does it.
    _answerTimeoutElapsed = true;
    mavuLaunch(this, poll(), "Call poll");
    return;
  }
  if (_closed || _connected) return;
  if (_pollFailures >= 2) {
    failCall(kServerDown);
  } else if (_remoteSdpSet) {
    failCall(QStringLiteral("Не удалось соединить устройства. Попробуйте ещё раз."));
  } else {
    failCall(QStringLiteral("Не удалось получить ответ для соединения."));
  }
}

void MavuCallScreenState::markConnected() {
  if (_closed || !mounted()) return;
  // Set at the first connection alone, so the call time runs on through a reconnection.
  if (_connectedSince == 0) {
    _connectedSince = QDateTime::currentMSecsSinceEpoch();
    _elapsedTimer.start();
  }
  _connected = true;
  _failed = false;
  _callTimer.stop();
  setStatus(kConnectedText);
}

// Restarts the silence clock. Media restores the call after a silence, but not after a break that
// ICE reported, which waits for ICE to recover.
void MavuCallScreenState::remoteMediaArrived() {
  _lastRemoteMedia.start();
  // Media back after a silence the ICE state never reported.
  if (std::exchange(_mediaSilent, false) && !_connected && !_closed) markConnected();
}

void MavuCallScreenState::handleDisconnect() {
  // A disconnect before the first connection is ignored, and the set-up timer keeps its own limit.
  if (!_connected || _closed) return;
  _connected = false;
  setStatus(QStringLiteral("Связь прервана. Переподключаемся…"));
  armConnectionTimeout(_timings.reconnection);
}

// The first failure wins, because cleanup() sets _closed and later ones return at the check. The
// page stays open with the message.
void MavuCallScreenState::failCall(const QString& message) {
  if (_closed || !mounted()) return;
  _failed = true;
  setStatus(message);
  mavuLaunch(this, signalEndCall(), "Call end");
  cleanup();
}

// Shared by hang-up, failure, retry and dispose. A caller that finds a request in flight waits for
// it; if that request failed, _closedOnServer is still false and a later caller sends again.
QCoro::Task<void> MavuCallScreenState::signalEndCall() {
  if (_closedOnServer || !_callId) co_return;
  Activity activity(this);
  if (_endInFlight) {
    auto settling = mavuSignalOrGone(this, &MavuCallScreenState::endSettled);
    co_await std::move(settling);
    co_return;
  }
  _endInFlight = true;
  auto sending = sendEndCall(*_callId);
  co_await std::move(sending);
  // Reached after a failed request as well, because sendEndCall() swallows its exceptions;
  // otherwise the waiting callers would hang.
  _endInFlight = false;
  Q_EMIT endSettled();
}

QCoro::Task<void> MavuCallScreenState::sendEndCall(QString callId) {
  try {
    // An incoming call that was not accepted is declined; the others are ended.
    if (outgoing() || _answered) {
      auto ending = mavuWithinLimit(_operations->endCall(callId), _timings.endSignal);
      co_await std::move(ending);
    } else {
      auto declining = mavuWithinLimit(_operations->respondCall(callId, false), _timings.endSignal);
      co_await std::move(declining);
    }
    _closedOnServer = true;
  } catch (...) {
    // The server closes a forgotten call by itself.
  }
}

void MavuCallScreenState::cleanup() {
  if (_cleanedUp) return;
  _cleanedUp = true;
  releaseMedia();
}

void MavuCallScreenState::releaseMedia() {
  // Comes first, so that callbacks and resumed coroutines see the call as closed before its parts
  // go.
  _closed = true;
  _pollTimer.stop();
  _callTimer.stop();
  _elapsedTimer.stop();
  if (mounted()) {
    _renderersReady = false;
    // Listeners hear of the change while the peer and the streams still exist.
    Q_EMIT changed();
  }
  _localRenderer.setSource(false);
  _remoteRenderer.setSource(false);
  if (_localStream) _localStream->stop();
  _remoteStream = false;
  if (_peerConnection) _peerConnection->close();
  // The peer goes before the local stream that was added to it.
  _peerConnection.reset();
  _localStream.reset();
}

void MavuCallScreenState::toggleMic() {
  if (_closed) return;
  _micMuted = !_micMuted;
  if (_localStream) _localStream->setAudioEnabled(!_micMuted);
  Q_EMIT changed();
}

void MavuCallScreenState::toggleVideo() {
  // Without a camera _cameraOff stays as runStart() set it.
  if (_closed || !_args.video || !hasLocalVideo()) return;
  _cameraOff = !_cameraOff;
  if (_localStream) _localStream->setVideoEnabled(!_cameraOff);
  Q_EMIT changed();
}

// Asks to close without waiting for the server; the Activity in signalEndCall() keeps the engine
// alive until the request is done.
void MavuCallScreenState::hangup() {
  if (_hangingUp) return;
  _hangingUp = true;
  Q_EMIT changed();
  mavuLaunch(this, signalEndCall(), "Call end");
  cleanup();
  if (mounted()) Q_EMIT closeRequested();
}

QCoro::Task<void> MavuCallScreenState::retry() {
  if (_retrying || _hangingUp) co_return;
  Activity activity(this);
  _retrying = true;
  Q_EMIT changed();
  auto ending = signalEndCall();
  // Unlike hangup(), waits until the old call's end was tried before asking for a new one.
  co_await std::move(ending);
  cleanup();
  _retrying = false;
  // A hang-up pressed during the wait wins over the retry.
  if (!mounted() || _hangingUp) co_return;
  Q_EMIT changed();
  Q_EMIT retryRequested();
}

void MavuCallScreenState::dispose() {
  if (_disposed) return;
  _disposed = true;
  // An engine that was not started was not counted.
  if (_started) --gOpenCallScreens;
  _pollTimer.stop();
  _callTimer.stop();
  _elapsedTimer.stop();
  // Its own Activity brings the count from 0 to 1 and back, so an idle engine is deleted too.
  mavuLaunch(this, finishDispose(), "Call close");
}

QCoro::Task<void> MavuCallScreenState::finishDispose() {
  Activity activity(this);
  auto ending = signalEndCall();
  // The media stops without waiting for the answer to the end request.
  cleanup();
  co_await std::move(ending);
  _micHold.release();
}

QString MavuCallScreenState::elapsed(qint64 nowMs) const {
  if (_connectedSince == 0) return {};
  // The wall clock can be set back during a call, so the result is held at 0 or above. 125000 ms
  // gives "02:05"; an hour and five seconds gives "60:05", as there is no hours part.
  const qint64 seconds = qMax<qint64>(0, (nowMs - _connectedSince) / 1000);
  return QStringLiteral("%1:%2")
      .arg(seconds / 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QStringList MavuCallScreenState::diagnostics() const {
  QStringList lines{
      QStringLiteral("Ответ собеседника: ") +
          (_answered ? QStringLiteral("получен") : QStringLiteral("ожидается")),
      QStringLiteral("SDP собеседника: ") +
          (_remoteSdpSet ? QStringLiteral("получен") : QStringLiteral("ожидается")),
      QStringLiteral("ICE отправлено: %1 · получено: %2").arg(_iceSent).arg(_iceReceived),
      QStringLiteral("Кандидаты в SDP: %1 / %2").arg(_localSdpCandidates).arg(_remoteSdpCandidates),
      QStringLiteral("ICE: ") + lastPart(_iceState) + QStringLiteral(" · ") +
          lastPart(_gatheringState),
      QStringLiteral("TURN: ") +
          (_turnConfigured ? QStringLiteral("настроен") : QStringLiteral("не настроен")),
      QStringLiteral("Микрофон: ") + (_micMuted   ? QStringLiteral("выключен")
                                      : _micTrack ? QStringLiteral("дорожка открыта")
                                                  : QStringLiteral("нет дорожки")),
      QStringLiteral("Аудио собеседника: ") +
          (_remoteAudio ? QStringLiteral("есть, дорожек: %1").arg(_remoteAudioTracks)
                        : QStringLiteral("ожидается")),
      QStringLiteral("Аудиовыход: ") +
          (_speaker ? QStringLiteral("громкая связь") : QStringLiteral("разговорный"))};
  // Holds ICE and set-up errors as well as poll errors; a successful poll clears it.
  if (!_lastError.isEmpty()) lines.append(QStringLiteral("API: ") + _lastError);
  return lines;
}

// Binds the operations into a factory that makes a new engine for each call page; whoever calls it
// owns the result.
MavuCallStates mavuCallStates(MavuPeopleOperations people) {
  return [people](const MavuCallScreenArgs& args) { return new MavuCallScreenState(people, args); };
}
