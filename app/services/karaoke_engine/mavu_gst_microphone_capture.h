// The microphone through GStreamer, opened on first use (never linked):
//   <source> ! audioconvert ! audioresample
//   ! audio/x-raw,format=S16LE,rate=16000,channels=1
//   ! audiobuffersplit output-buffer-duration=1/20 ! appsink
// The product's source is the sound server's microphone asking for its echo
// cancellation (pulsesrc with filter.want=echo-cancel), else autoaudiosrc; no
// gain control or noise suppression. Suites give a test source.
#pragma once

#include <QPointer>

#include "services/karaoke_engine/mavu_microphone_capture.h"

struct MavuGstPipeline;

class MavuGstMicrophoneCapture : public MavuMicrophoneCapture {
  Q_OBJECT
 public:
  // `source`: a pipeline fragment ending in a raw audio pad; empty for the
  // product's microphone.
  explicit MavuGstMicrophoneCapture(QString source = {}, QObject* parent = nullptr);
  ~MavuGstMicrophoneCapture() override;

  // The paused pipeline is reached: the device opened.
  QCoro::Task<bool> hasPermission() override;
  QCoro::Task<void> start() override;
  QCoro::Task<void> dispose() override;
  bool recording() const override { return _recording; }

  // The product's source fragment.
  static QString microphoneSource();
  // The full description for `source`.
  static QString describe(const QString& source);

 private:
  friend struct MavuGstPipeline;
  void deliver(const QByteArray& pcm);
  void end(const QString& reason);
  QCoro::Task<bool> prepare();

  QString _source;
  std::shared_ptr<MavuGstPipeline> _pipeline;
  bool _recording = false;
  bool _disposed = false;
};

// A recorder factory for `source` (empty: the microphone).
MavuMicrophoneCaptureFactory mavuGstMicrophoneCaptures(QString source = {});
