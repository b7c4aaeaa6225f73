// The one capture of a room call: the microphone (and camera) in a pipeline
// of their own, 640×360 at 15 frames, each through a tee. Every peer
// connection takes a branch of its own, added and dropped while the capture
// runs (pad probes on the tee); the branch hands the raw media to the
// connection's own encoders, so a new member's key frame never waits on
// another connection.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

#include "services/realtime/mavu_rtc_media.h"

typedef struct _GstElement GstElement;
class MavuThreadRelay;

class MavuWatchCapture : public QObject {
  Q_OBJECT

 public:
  // The picture every connection is sent: at most 24 frames, 15 asked for.
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 360;
  static constexpr int kFrameRate = 15;

  // Opens the devices (each on a worker until its first buffer) and starts
  // the capture; a device that fails leaves its track out. A device silent
  // past the limit fails with MavuTimeLimitExceeded.
  static QCoro::Task<std::unique_ptr<MavuWatchCapture>> open(MavuRtcMediaSources sources,
                                                             bool video,
                                                             std::chrono::milliseconds limit);

  MavuWatchCapture(const MavuRtcMediaSources& sources, bool video, QObject* parent = nullptr);
  ~MavuWatchCapture() override;

  bool hasAudio() const { return _hasAudio; }
  bool hasVideo() const { return _hasVideo; }
  // A muted capture sends silence on every branch.
  void setAudioEnabled(bool enabled);
  // Sends nothing more; the branches are dropped and the pipeline stopped.
  void stop();

  // A stream for one connection, fed by new branches of the tees; null
  // when the capture has stopped. The branches go with `dropBranch` (or the
  // capture), never with the stream.
  std::unique_ptr<MavuLocalStream> branch(const QString& key);
  void dropBranch(const QString& key);
  int branchCount() const { return static_cast<int>(_branches.size()); }

  // Capture pipelines alive in this process (suites check none is left).
  static int livePipelines();

 Q_SIGNALS:
  // A preview frame (RGBX) on the UI thread.
  void frame(QImage frame);

 public:
  // One branch's hand-over into a connection (the streaming threads' side).
  struct Feed;

 private:
  struct Branch {
    std::shared_ptr<Feed> audio;
    std::shared_ptr<Feed> video;
  };
  std::shared_ptr<Feed> addFeed(const char* tee, GstElement* target);
  void dropFeed(const std::shared_ptr<Feed>& feed);

  MavuRtcMediaSources _sources;
  std::shared_ptr<MavuThreadRelay> _relay;
  GstElement* _pipeline = nullptr;
  bool _hasAudio = false;
  bool _hasVideo = false;
  bool _stopped = false;
  QHash<QString, Branch> _branches;
};
