// The wake-word listener: keeps the microphone open while the assistant wants
// to hear its name, sends it in 100 ms chunks to the speech decoder's child,
// follows per utterance whether the name was heard and hands on every final
// result. It starts and stops only when told, rebuilds a stream that broke or
// stalled, and retries a failed start after 1, 2, 4, 8, 15, then 30 s. Start,
// stop, recovery and retry run one after another through one queue; chunks
// and results carry the audio generation they were captured in, so what was
// heard before a stop or a reset is dropped. UI thread.
#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "services/assistant/mavu_speech_decoder.h"
#include "services/assistant/mavu_step_chain.h"
#include "services/karaoke_engine/mavu_microphone_capture.h"

struct MavuWakeListenerTimings {
  std::chrono::milliseconds permission{3000};
  std::chrono::milliseconds permissionRequest{30000};
  std::chrono::milliseconds streamStart{3000};
  // No decoded result for this long: the stream is rebuilt.
  std::chrono::milliseconds idle{6000};
  std::chrono::milliseconds stop{3000};
  // The retry delays are 1, 2, 4, 8, 15 and 30 of these.
  std::chrono::milliseconds retryUnit{1000};
  MavuSpeechDecoderTimings decoder;
};

// What the listener is made of; suites give test sources and a stand-in.
struct MavuWakeListenerParts {
  // The microphone; a new one for every start.
  MavuMicrophoneCaptureFactory captures;
  // The model folder for the decoder (MavuSpeechModelMissing: no archive).
  std::function<QCoro::Task<QString>()> modelFolder;
  // Empty: mavu_speech_decoder and mavu_vosk/libvosk.so beside the program.
  QString decoderProgram;
  QString decoderLibrary;

  // The product's: the sound server's microphone through noise suppression,
  // the model unpacked under the app-data folder.
  static MavuWakeListenerParts defaults();
};

class MavuWakeListener : public QObject {
  Q_OBJECT

 public:
  static const QString kPermissionText;
  static const QString kRecoveringText;
  // The microphone's own processing: noise suppression only. Echo is
  // cancelled by the sound server (its echo-cancel source); webrtcdsp's
  // canceller would need a probe on the playback side.
  static const QString kProcessing;
  static constexpr std::chrono::milliseconds kChunk{100};

  explicit MavuWakeListener(MavuWakeListenerParts parts = MavuWakeListenerParts::defaults(),
                            MavuWakeListenerTimings timings = {}, QObject* parent = nullptr);
  ~MavuWakeListener() override;

  // Runs or stops the listener; completes when the queued step has run.
  virtual QCoro::Task<void> setActive(bool active, bool requestPermission = false);
  // A new utterance: what was captured before is dropped.
  virtual void resetRecognition();
  virtual void dispose();

  virtual void setFollowupOpen(bool open) { _followupOpen = open; }
  virtual void setBackgroundMode(bool background) { _backgroundMode = background; }
  // Called with the result count every 10 results.
  void setHeartbeat(std::function<void(int)> heartbeat) { _heartbeat = std::move(heartbeat); }

  virtual bool streaming() const { return _pipeline != 0 && !_recovering; }
  virtual QString partialWords() const { return streaming() ? _partial : QString(); }
  virtual bool wakePrefixDetected() const { return streaming() && _prefix; }
  virtual bool embeddedWakeDetected() const { return streaming() && _embedded; }
  virtual bool starting() const { return _starting; }
  virtual std::optional<QString> statusMessage() const { return _statusMessage; }
  int peak() const { return _peak; }
  int resets() const { return _resets; }
  // The delay of the retry that waits, none when none does.
  std::optional<std::chrono::milliseconds> pendingRetry() const;
  // Children of the decoder started so far.
  int decoderStarts() const { return _decoderStarts; }
  bool microphoneOpen() const { return _capture != nullptr; }

  // The largest absolute value of every eighth 16-bit sample.
  static int chunkPeak(const QByteArray& pcm);

 Q_SIGNALS:
  void changed();
  // A final result: its candidates, best first; whether the utterance began
  // with the name, and whether three partial results in a row did.
  void heard(const QStringList& words, bool prefixHeard, bool wakeHeld);

 protected:
  // For stand-ins of the listener: nothing is opened.
  struct Inert {};
  MavuWakeListener(Inert, QObject* parent);
  void notify();

 private:
  QCoro::Task<void> queued(std::function<QCoro::Task<void>()> step);
  QCoro::Task<void> apply(bool requestPermission);
  QCoro::Task<void> stop();
  void onChunk(const QByteArray& pcm);
  void answered(qint64 tag, const MavuVoskDecoderResult& result);
  void handle(const MavuVoskDecoderResult& result, int pipeline);
  void idleCheck();
  void recover(int pipeline, bool stalled);
  void scheduleRetry();
  void clearUtterance();

  MavuWakeListenerParts _parts;
  MavuWakeListenerTimings _timings;
  std::unique_ptr<MavuMicrophoneCapture> _capture;
  std::unique_ptr<MavuSpeechDecoder> _decoder;
  MavuStepChain _queue;
  std::function<void(int)> _heartbeat;
  QTimer _retryTimer;
  // Runs while streaming; on its end it compares with the last result's time,
  // so a result costs no timer restart.
  QTimer _idleTimer;
  QElapsedTimer _sinceResult;
  // The running pipeline's number; 0 without one.
  int _pipeline = 0;
  int _pipelines = 0;
  int _generation = 0;
  int _retryAttempt = 0;
  int _healthyResults = 0;
  int _resultCount = 0;
  int _prefixRun = 0;
  int _resets = 0;
  int _peak = 0;
  int _decoderStarts = 0;
  bool _wanted = false;
  bool _disposed = false;
  bool _recording = false;
  bool _recovering = false;
  bool _prefix = false;
  bool _embedded = false;
  bool _wakeHeld = false;
  bool _followupOpen = false;
  bool _backgroundMode = false;
  bool _starting = false;
  QString _partial;
  std::optional<QString> _statusMessage;
};
