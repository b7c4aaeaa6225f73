// Captured media as the peer connection sends it. The sources are GStreamer
// bin descriptions: the devices in the program (microphone with echo
// cancellation, camera), test sources in the suites.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

typedef struct _GstElement GstElement;
class MavuThreadRelay;

struct MavuRtcMediaSources {
  // The device elements alone: a capture opens each of them before a call
  // uses it, so a missing microphone or camera is known up front.
  QString audioSource;
  QString videoSource;
  // What the microphone's sound goes through before it is encoded.
  QString audioProcessing;
  // Where the other side's sound goes.
  QString audioSink;
  // The picture size and rate sent.
  int width = 1280;
  int height = 720;
  int frameRate = 30;
  // The video track's own preview frames (`frame`); a capture that shows
  // its picture once for many connections leaves them out.
  bool preview = true;
  // When set, ICE gathers candidates on this address only.
  QString localAddress;

  static MavuRtcMediaSources devices();
};

// The sources every capture uses; suites put test sources here.
MavuRtcMediaSources& mavuRtcMediaSources();

// A bin of a launch description with its unlinked pads ghosted (a floating
// reference), or null when an element is missing.
GstElement* mavuMediaBin(const QString& description);

// Makes sure GStreamer is initialised; false when it cannot be.
bool mavuEnsureGStreamer();

// How a device source answered when it was opened.
enum class MavuSourceCheck {
  Opened,  // its first buffer came
  Failed,  // it could not be made, started or negotiated (no such device)
  Silent,  // neither within the limit
};

// Runs the source into a sink until its first buffer or its failure, at
// most `limitMs`; blocks, so it runs on a worker.
MavuSourceCheck mavuCheckMediaSource(const QString& description, int limitMs);

// One capture: an audio track (always, when the microphone opened) and a
// video track for video calls, each ready to link into a peer connection.
// A disabled track keeps sending: silence, or black frames.
class MavuLocalStream : public QObject {
  Q_OBJECT

 public:
  // Opens the sources; a source that cannot be made leaves its track out.
  MavuLocalStream(const MavuRtcMediaSources& sources, bool video, QObject* parent = nullptr);
  ~MavuLocalStream() override;

  // Opens the devices first, each on a worker until its first buffer, and
  // leaves out a track whose device failed (no camera, no microphone). A
  // device that says nothing within the limit fails the capture with
  // MavuTimeLimitExceeded.
  static QCoro::Task<std::unique_ptr<MavuLocalStream>> capture(MavuRtcMediaSources sources,
                                                               bool video,
                                                               std::chrono::milliseconds limit);

  bool hasAudio() const { return _audio != nullptr; }
  bool hasVideo() const { return _video != nullptr; }
  bool audioEnabled() const { return _audioEnabled; }
  bool videoEnabled() const { return _videoEnabled; }
  void setAudioEnabled(bool enabled);
  void setVideoEnabled(bool enabled);
  // Stops sending for good: both tracks disabled.
  void stop();
  bool stopped() const { return _stopped; }

  // The tracks' bins with one source pad of RTP; the peer connection adds
  // them to its pipeline. Null when the track is absent.
  GstElement* audioBin() const { return _audio; }
  GstElement* videoBin() const { return _video; }

 Q_SIGNALS:
  // A preview frame of the video track (RGBX), on the UI thread.
  void frame(QImage frame);

 private:
  std::shared_ptr<MavuThreadRelay> _relay;
  GstElement* _audio = nullptr;
  GstElement* _video = nullptr;
  bool _audioEnabled = true;
  bool _videoEnabled = true;
  bool _stopped = false;
};

// The image of a mapped RGBx sample (a deep copy).
QImage mavuImageOfSample(void* sample);
