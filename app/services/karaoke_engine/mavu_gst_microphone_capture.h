// The microphone through GStreamer, opened on first use (never linked):
//   <source> ! audioconvert ! audioresample
//   ! audio/x-raw,format=S16LE,rate=16000,channels=1
//   [! <processing>] ! audiobuffersplit output-buffer-duration=<chunk> ! appsink
// The product's source is the sound server's microphone asking for its echo
// cancellation (pulsesrc with filter.want=echo-cancel), else autoaudiosrc.
// Chunks are 50 ms unless the caller asks otherwise; no gain control or noise
// suppression unless the caller's processing fragment adds it. Suites give a
// test source.
#pragma once

#include <QPointer>

#include <chrono>

#include "services/karaoke_engine/mavu_microphone_capture.h"

struct MavuGstPipeline;

class MavuGstMicrophoneCapture : public MavuMicrophoneCapture {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kDefaultChunk{50};

  // `source`: a pipeline fragment ending in a raw audio pad; empty for the
  // product's microphone. `processing`: elements between the 16 kHz mono
  // format and the chunking (empty: none).
  explicit MavuGstMicrophoneCapture(QString source = {},
                                    std::chrono::milliseconds chunk = kDefaultChunk,
                                    QString processing = {}, QObject* parent = nullptr);
  ~MavuGstMicrophoneCapture() override;

  // The paused pipeline is reached: the device opened.
  QCoro::Task<bool> hasPermission() override;
  QCoro::Task<void> start() override;
  QCoro::Task<void> dispose() override;
  bool recording() const override { return _recording; }

  // The product's source fragment.
  static QString microphoneSource();
  // The full description for `source`.
  static QString describe(const QString& source, std::chrono::milliseconds chunk = kDefaultChunk,
                          const QString& processing = {});

 private:
  friend struct MavuGstPipeline;
  void deliver(const QByteArray& pcm);
  void end(const QString& reason);
  QCoro::Task<bool> prepare();

  QString _source;
  std::chrono::milliseconds _chunk;
  QString _processing;
  std::shared_ptr<MavuGstPipeline> _pipeline;
  bool _recording = false;
  bool _disposed = false;
};

// A recorder factory for `source` (empty: the microphone).
MavuMicrophoneCaptureFactory mavuGstMicrophoneCaptures(
    QString source = {}, std::chrono::milliseconds chunk = MavuGstMicrophoneCapture::kDefaultChunk,
    QString processing = {});
