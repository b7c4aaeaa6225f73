// The call engine of one call page, without widgets: media capture, the
// peer connection, signalling through the service (offer, answer, trickled
// candidates, 2 s state polls), the answer and connection time-outs and the
// orderly end. Every change is announced by `changed`; the page rebuilds.
//
// Lifetime: the page calls dispose() when it goes; the engine then ends the
// call, releases the media and deletes itself once its last wait is over.
#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "base/mavu_assistant_mic.h"
#include "services/people/mavu_activity_person.h"
#include "services/people/mavu_call_records.h"
#include "services/people/mavu_people_operations.h"
#include "services/realtime/mavu_call_timings.h"
#include "services/realtime/mavu_rtc_media.h"
#include "services/realtime/mavu_video_renderer.h"

class MavuRtcPeer;
class MavuLocalStream;
struct MavuSessionDescription;

// What the opener gives the call page; never changes.
struct MavuCallScreenArgs {
  QString peerName;
  std::optional<QString> peerUserId;  // required for an outgoing call
  std::optional<QString> callId;      // absent: outgoing call
  bool video = false;
  std::optional<MavuActivityPerson> peer;
};

// The number of call pages open in the process.
int mavuOpenCallScreens();

class MavuCallScreenState : public QObject {
  Q_OBJECT

 public:
  MavuCallScreenState(MavuPeopleOperations people, MavuCallScreenArgs args,
                      MavuCallTimings timings = {},
                      MavuRtcMediaSources sources = mavuRtcMediaSources());
  ~MavuCallScreenState() override;

  const MavuCallScreenArgs& args() const { return _args; }
  bool outgoing() const { return !_args.callId.has_value(); }

  // Starts the call (the page's start).
  void start();
  // The page went: ends the call and releases everything; the engine
  // deletes itself afterwards.
  void dispose();

  // The page's actions.
  void toggleMic();
  void toggleVideo();
  void hangup();
  QCoro::Task<void> retry();

  // ---- What the page shows ----
  const QString& status() const { return _status; }
  const std::optional<QString>& callId() const { return _callId; }
  bool connected() const { return _connected; }
  bool closed() const { return _closed; }
  bool failed() const { return _failed; }
  bool retrying() const { return _retrying; }
  bool hangingUp() const { return _hangingUp; }
  bool micMuted() const { return _micMuted; }
  bool cameraOff() const { return _cameraOff; }
  bool renderersReady() const { return _renderersReady; }
  bool busy() const { return !_closed && !_failed && !_connected; }
  // Milliseconds since the epoch of the first connection; 0 before.
  qint64 connectedSince() const { return _connectedSince; }
  bool hasLocalAudio() const;
  bool hasLocalVideo() const;
  MavuVideoRenderer& localRenderer() { return _localRenderer; }
  MavuVideoRenderer& remoteRenderer() { return _remoteRenderer; }
  const MavuVideoRenderer& localRenderer() const { return _localRenderer; }
  const MavuVideoRenderer& remoteRenderer() const { return _remoteRenderer; }
  // The call time text ("07:05"); empty before the first connection.
  QString elapsed(qint64 nowMs) const;
  // The diagnostics lines, as of now.
  QStringList diagnostics() const;
  // The other side's sound level in dB, for the diagnostics and suites.
  double remoteAudioLevel() const { return _remoteLevel; }
  bool answered() const { return _answered; }
  bool remoteSdpSet() const { return _remoteSdpSet; }
  int iceSent() const { return _iceSent; }
  int iceReceived() const { return _iceReceived; }
  const QString& lastError() const { return _lastError; }

 Q_SIGNALS:
  void changed();
  // The page should close (after "Завершить" or "Закрыть").
  void closeRequested();
  // The page should be replaced by a fresh outgoing call page.
  void retryRequested();
  void gatheringCompleted();
  void endSettled();

 private:
  class Activity;
  friend class Activity;

  bool mounted() const { return !_disposed; }
  void setStatus(const QString& text);
  QCoro::Task<void> startAfterAssistant();
  QCoro::Task<void> runStart();
  QCoro::Task<QString> localSdp(bool offer);
  QCoro::Task<QString> setLocalSdpWithIce(MavuSessionDescription description);
  QCoro::Task<QString> sendInvite(QString recipient, QString sdp);
  void installCallbacks();
  void onLocalCandidate(const MavuIceCandidate& candidate);
  void remoteMediaArrived();
  void onGatheringState(const QString& state);
  void onIceState(const QString& state);
  void onConnectionState(const QString& state);
  void attachRemoteTrack(const QString& kind);
  QCoro::Task<void> flushIce();
  QCoro::Task<void> poll();
  void pollFailed(const QString& error);
  void armAnswerTimeout();
  void armConnectionTimeout(std::chrono::milliseconds limit);
  void onCallTimer();
  void markConnected();
  void handleDisconnect();
  void failCall(const QString& message);
  QCoro::Task<void> signalEndCall();
  QCoro::Task<void> sendEndCall(QString callId);
  void cleanup();
  void releaseMedia();
  QCoro::Task<void> finishDispose();
  void failStart(std::exception_ptr failure);
  static int countSdpCandidates(const QString& sdp);

  std::shared_ptr<MavuPeopleOperations> _operations;
  MavuCallScreenArgs _args;
  MavuCallTimings _timings;
  MavuRtcMediaSources _sources;

  MavuVideoRenderer _localRenderer;
  MavuVideoRenderer _remoteRenderer;
  std::unique_ptr<MavuRtcPeer> _peerConnection;
  std::unique_ptr<MavuLocalStream> _localStream;
  bool _remoteStream = false;

  std::optional<QString> _callId;
  QString _status;
  bool _started = false;
  // The assistant's microphone block, from the start until the clean-up.
  MavuAssistantMicHold _micHold;
  bool _micMuted = false;
  bool _cameraOff = false;
  bool _remoteSdpSet = false;
  bool _polling = false;
  bool _closed = false;
  bool _renderersReady = false;
  bool _flushingIce = false;
  bool _connected = false;
  bool _turnConfigured = false;
  bool _disposed = false;
  bool _closedOnServer = false;
  bool _speaker = false;
  bool _hangingUp = false;
  bool _answered = false;
  bool _failed = false;
  bool _answerTimeoutElapsed = false;
  bool _retrying = false;
  bool _micTrack = false;
  bool _remoteAudio = false;
  bool _cleanedUp = false;
  bool _gatheringPending = false;
  bool _endInFlight = false;
  bool _callTimerIsAnswer = false;
  int _remoteAudioTracks = 0;
  int _iceSent = 0;
  int _iceReceived = 0;
  int _pollFailures = 0;
  int _localSdpCandidates = 0;
  int _remoteSdpCandidates = 0;
  int _pollCount = 0;
  qint64 _cursor = 0;
  qint64 _connectedSince = 0;
  double _remoteLevel = -200;
  int _activities = 0;
  QString _iceState = QStringLiteral("new");
  QString _gatheringState = QStringLiteral("new");
  QString _lastError;
  QList<MavuIceCandidate> _outgoingIce;
  QList<MavuIceCandidate> _pendingRemoteIce;
  QSet<QString> _seenRemoteIce;
  QTimer _pollTimer;
  QTimer _callTimer;
  QTimer _elapsedTimer;
  // When the other side's media last arrived, and whether its silence, not
  // ICE, interrupted the connection.
  QElapsedTimer _lastRemoteMedia;
  bool _mediaSilent = false;
};

// Makes the engine of each call page an opener pushes, so pages never see
// the call operations: the root and the incoming-call check hold them.
using MavuCallStates = std::function<MavuCallScreenState*(const MavuCallScreenArgs&)>;
// Engines over the people call operations with the default timings and this
// device's media.
MavuCallStates mavuCallStates(MavuPeopleOperations people);
