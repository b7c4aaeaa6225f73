// Voice messages recorded with GStreamer: AAC-LC at 64 kbit/s, 44.1 kHz, one
// channel, in an MP4 file created exclusively in a private folder (0700).
// Level reports every 140 ms from the meter's peak; no gain control, echo
// cancellation or noise suppression. Stop sends end-of-stream and waits for
// it (bounded), so the muxer writes its index; cancel deletes the file.
// An audio interruption pauses the recording: the sound server asking the
// capture to pause (another program wants the microphone) until it lets go,
// or the capture device going away, for good. What was recorded is kept and
// stop() still finishes the file.
#pragma once

#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

struct MavuVoiceRecorderOptions {
  // The capture element; suites pass a live test source.
  QString source = QStringLiteral("autoaudiosrc");
  std::chrono::milliseconds stopLimit{5000};
  // Where the private folder is made; the system's temporary folder when empty.
  QString temporaryRoot;
};

class MavuVoiceRecorder : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kLevelIntervalNs = 140'000'000;

  explicit MavuVoiceRecorder(MavuVoiceRecorderOptions options = {}, QObject* parent = nullptr);
  ~MavuVoiceRecorder() override;

  // clamp((dBFS + 52) / 50, 0.08, 1).
  static double levelFromDecibels(double dbfs);

  // Builds the pipeline and starts recording into a new file; completes once
  // the source is capturing. Fails with std::runtime_error when there is no
  // capture device (the source never reaches PAUSED) or the file cannot be
  // made.
  QCoro::Task<void> start();
  // Ends the recording; completes with the finished file's path. Fails when
  // the pipeline reported an error or end-of-stream did not arrive in time
  // (the file is deleted then).
  QCoro::Task<QString> stop();
  // Stops at once and deletes the file.
  void cancel();

  bool recording() const { return _pipeline != nullptr; }
  // Paused by an audio interruption.
  bool interrupted() const { return _interrupted; }
  const QString& path() const { return _path; }
  double level() const { return _level; }

 Q_SIGNALS:
  void levelChanged(double level);
  // The encoder produced its first buffer.
  void firstEncodedBuffer();
  // A pipeline error while recording; stop() then fails with it.
  void failed(QString message);
  // An audio interruption began or ended.
  void interruptedChanged(bool interrupted);
  // Internal: end-of-stream or an error reached the bus.
  void settled();

 public:
  // The bridge from GStreamer's threads (defined in the source file).
  struct Bus;

 private:
  void onBusMessage(int kind, double peak, QString text);
  void interrupt(bool on);
  // Ends the stream after the capture element, which can no longer end it.
  void finishPastSource();
  void teardown();

  MavuVoiceRecorderOptions _options;
  std::unique_ptr<QTemporaryDir> _folder;
  QString _path;
  void* _pipeline = nullptr;  // GstElement*
  std::shared_ptr<Bus> _bus;
  double _level = 0.12;
  bool _eos = false;
  bool _interrupted = false;
  bool _sourceLost = false;
  bool _stopping = false;
  bool _encoded = false;
  std::optional<QString> _error;
};
