// One WebRTC peer connection on GStreamer's webrtcbin (libnice, Opus, VP8,
// max-bundle). Every signal and promise of webrtcbin fires on a streaming
// thread; this object hands each to the UI thread and drops them once it is
// closed. Nothing here blocks the UI thread.
#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "services/people/mavu_call_records.h"
#include "services/realtime/mavu_rtc_data_channel.h"
#include "services/realtime/mavu_rtc_media.h"

typedef struct _GstElement GstElement;
class MavuThreadRelay;

struct MavuRtcConfiguration {
  // The service's entries, unchanged.
  QJsonArray iceServers;
  QString iceTransportPolicy = QStringLiteral("all");
  // Where the other side's sound goes, and the one address ICE may use
  // (empty: every address).
  QString audioSink;
  QString localAddress;
};

struct MavuSessionDescription {
  QString type;  // "offer" or "answer"
  QString sdp;
};

class MavuRtcPeer : public QObject {
  Q_OBJECT

 public:
  // Throws std::runtime_error when webrtcbin cannot be made.
  explicit MavuRtcPeer(const MavuRtcConfiguration& configuration, QObject* parent = nullptr);
  ~MavuRtcPeer() override;

  // Links the stream's tracks; the connection sends them from then on.
  void addStream(MavuLocalStream& stream);
  // Asks for the other side's picture without sending one (a video call
  // without a camera).
  void receiveVideo();

  QCoro::Task<MavuSessionDescription> createOffer();
  QCoro::Task<MavuSessionDescription> createAnswer();
  QCoro::Task<void> setLocalDescription(MavuSessionDescription description);
  QCoro::Task<void> setRemoteDescription(MavuSessionDescription description);
  // The local description as it stands, with the candidates gathered so far.
  std::optional<MavuSessionDescription> localDescription() const;
  // Throws std::invalid_argument for an empty candidate line.
  void addIceCandidate(const QString& candidate, std::optional<QString> sdpMid,
                       std::optional<int> sdpMLineIndex);
  // A reliable, ordered channel negotiated in band; owned by the peer.
  MavuRtcDataChannel* createDataChannel(const QString& label);
  // Stops the pipeline; later signals are dropped. Runs once.
  void close();
  bool closed() const { return _closed; }

  // Live pipelines of this process (suites check none is left).
  static int livePipelines();

 Q_SIGNALS:
  // A gathered local candidate, {"candidate", "sdpMid", "sdpMLineIndex"} as
  // the signalling sends it.
  void localCandidate(MavuIceCandidate candidate);
  void iceGatheringStateChanged(QString state);
  void iceConnectionStateChanged(QString state);
  void connectionStateChanged(QString state);
  // "audio" or "video": a remote track started.
  void remoteTrack(QString kind);
  void remoteFrame(QImage frame);
  // The loudness of the other side's sound in dB (RMS, 0 is full scale).
  void remoteAudioLevel(double decibels);
  // A channel the other side opened; owned by the peer.
  void dataChannel(MavuRtcDataChannel* channel);

 private:
  void ensurePlaying();
  QCoro::Task<MavuSessionDescription> createDescription(QString type);

  std::shared_ptr<MavuThreadRelay> _relay;
  GstElement* _pipeline = nullptr;
  GstElement* _webrtc = nullptr;
  QString _audioSink;
  // The echo canceller's probe on the playback side, by name; empty when
  // the sound goes nowhere a microphone hears.
  QString _echoProbe;
  bool _playing = false;
  bool _closed = false;
};
