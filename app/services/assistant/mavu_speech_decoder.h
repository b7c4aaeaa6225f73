// The wake listener's offline speech decoder: Vosk runs in the child process
// mavu_speech_decoder beside the program, so a Vosk call that hangs or
// crashes can be ended by killing the child and never takes the program or
// its UI thread with it. Chunks are answered one by one in order. Every
// failure (no answer within the limit, a bad frame, the child's end) kills
// the child and fails what waits; a new start makes a new child. One
// watchdog timer keeps the limit of every chunk in flight, so a chunk costs
// the UI thread no timer of its own. UI thread.
#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QProcess>
#include <QtCore/QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

#include "services/assistant/mavu_speech_frames.h"
#include "services/assistant/mavu_vosk_decoder_result.h"
#include "services/tour/mavu_waiter.h"

struct MavuSpeechDecoderTimings {
  // The child loading the library and the model.
  std::chrono::milliseconds start{20000};
  // One chunk's answer.
  std::chrono::milliseconds reply{5000};
};

class MavuSpeechDecoder : public QObject {
  Q_OBJECT

 public:
  static const QString kLoadFailure;

  // `program` and `library` default to mavu_speech_decoder and
  // mavu_vosk/libvosk.so beside the running program.
  explicit MavuSpeechDecoder(MavuSpeechDecoderTimings timings = {}, QString program = {},
                             QString library = {}, QObject* parent = nullptr);
  ~MavuSpeechDecoder() override;

  static QString defaultProgram();
  static QString defaultLibrary();

  // Starts a child for the model folder; fails with kLoadFailure when it
  // answers anything but ready, or nothing within the start limit.
  QCoro::Task<void> start(QString modelFolder);
  // The answer to one chunk (at most 64 KiB); fails when the child does not
  // answer within the reply limit, or has gone.
  QCoro::Task<MavuVoskDecoderResult> feed(QByteArray chunk);
  // The same for a stream of chunks: the answer comes as answered() with
  // `tag`; a failure as ended(), or nothing when the caller ended the child.
  // False when no child runs or the chunk is too long.
  bool submit(const QByteArray& chunk, qint64 tag);
  // Starts a new utterance; nothing without a child.
  void reset();
  // Asks the child to free Vosk and end.
  void dispose();
  // Ends the child at once (it stopped answering) and fails what waits.
  void kill();
  bool running() const { return _process != nullptr && _ready; }

 Q_SIGNALS:
  // The child went while it was wanted; `reason` is for the log.
  void ended(const QString& reason);
  // The answer to the chunk submitted with `tag`.
  void answered(qint64 tag, const MavuVoskDecoderResult& result);

 private:
  using Answer = MavuWaiter<std::optional<MavuVoskDecoderResult>>;
  // A chunk in flight; without a waiter its answer goes out as answered().
  struct Pending {
    std::shared_ptr<Answer> waiter;
    qint64 tag = 0;
    qint64 sentMs = 0;
  };

  bool sendChunk(const QByteArray& chunk, Pending pending);
  void watch();
  void readAnswers();
  // Kills the child and fails every wait.
  void fail(const QString& reason);
  bool send(char tag, const QByteArray& payload = {});
  QProcess* retire(std::unique_ptr<QProcess> process);

  MavuSpeechDecoderTimings _timings;
  QString _program;
  QString _library;
  std::unique_ptr<QProcess> _process;
  MavuSpeechFrames _frames;
  bool _ready = false;
  std::shared_ptr<MavuWaiter<bool>> _starting;
  std::deque<Pending> _answers;
  // The last answer as sent and as read: while nothing is heard every chunk
  // gets the same one, which is then not parsed again.
  QByteArray _lastPayload;
  MavuVoskDecoderResult _lastResult;
  QElapsedTimer _sinceStart;
  // Runs for the oldest chunk in flight; idle once none is.
  QTimer _watchdog;
};
