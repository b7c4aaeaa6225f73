/*
 * Keeps one child process and a queue of chunks waiting for its answers. start launches the child
 * and waits for its ready frame; feed and submit then both go through sendChunk, and readAnswers
 * pairs each result with the front of the queue. Failures meet in fail, which lets the child go,
 * empties the queue and wakes the waits.
 */
#include "services/assistant/mavu_speech_decoder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcSpeechDecoder, "mavu.assistant.decoder")

const QString MavuSpeechDecoder::kLoadFailure = QStringLiteral("Vosk could not load the model");

MavuSpeechDecoder::MavuSpeechDecoder(MavuSpeechDecoderTimings timings, QString program,
                                     QString library, QObject* parent)
    : QObject(parent),
      _timings(timings),
      _program(program.isEmpty() ? defaultProgram() : std::move(program)),
      _library(library.isEmpty() ? defaultLibrary() : std::move(library)) {
  _sinceStart.start();
  _watchdog.setSingleShot(true);
  connect(&_watchdog, &QTimer::timeout, this, &MavuSpeechDecoder::watch);
}

MavuSpeechDecoder::~MavuSpeechDecoder() {
  // A start still waiting for the child fails once the owner's teardown is
  // over (not inside it, where its owner is half gone): left to its 20 s
  // limit it outlived a program that ended sooner.
  if (std::shared_ptr<MavuWaiter<bool>> starting = std::exchange(_starting, nullptr)) {
    QTimer::singleShot(0, QCoreApplication::instance(), [starting] { starting->complete(false); });
  }
  // What still waits for an answer fails, so that no wait is left behind.
  std::deque<Pending> answers;
  answers.swap(_answers);
  for (const Pending& answer : answers)
    if (answer.waiter) answer.waiter->complete(std::nullopt);
  // retire makes this process a QObject child, so the loop below also waits for it, as for one
  // that dispose left to end by itself.
  if (_process) retire(std::move(_process))->kill();
  // Children that have not ended yet: the kill is answered at once.
  for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
    process->kill();
    process->waitForFinished(1000);
  }
}

QString MavuSpeechDecoder::defaultProgram() {
  return QDir(QCoreApplication::applicationDirPath())
      .filePath(QStringLiteral("mavu_speech_decoder"));
}

QString MavuSpeechDecoder::defaultLibrary() {
  return QDir(QCoreApplication::applicationDirPath())
      .filePath(QStringLiteral("mavu_vosk/libvosk.so"));
}

QCoro::Task<void> MavuSpeechDecoder::start(QString modelFolder) {
  QPointer<MavuSpeechDecoder> self(this);
  // Ends an earlier child and its waits first. The frame reader is then replaced because a bad
  // stream stays bad and the old child's bytes may stop in the middle of a frame.
  fail(QStringLiteral("restarted"));
  _frames = MavuSpeechFrames();
  _lastPayload.clear();
  _ready = false;
  auto starting = std::make_shared<MavuWaiter<bool>>();
  _starting = starting;
  _process = std::make_unique<QProcess>();
  QProcess* process = _process.get();
  // The child's own messages go to the program's log as they are.
  process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  connect(process, &QProcess::readyReadStandardOutput, this, &MavuSpeechDecoder::readAnswers);
  connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus) {
    if (_process.get() == process) fail(QStringLiteral("the decoder ended with %1").arg(code));
  });
  connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart && _process.get() == process)
      fail(QStringLiteral("the decoder did not start: ") + process->errorString());
  });
  // The child reads these by position: the library first, then the model folder.
  process->start(_program, {_library, modelFolder});
  auto waiting = mavuAwait(starting, _timings.start);
  const std::optional<bool> ready = co_await std::move(waiting);
  if (!self) throw std::runtime_error(kLoadFailure.toStdString());
  // fail takes _starting away and a newer start replaces it, so a mismatch means this start has
  // lost its child, even if ready came before the coroutine went on. Only the current start may
  // call fail here; an overtaken one would kill the newer child.
  if (!ready || !*ready || _starting != starting) {
    if (_starting == starting) fail(QStringLiteral("the decoder did not answer"));
    throw std::runtime_error(kLoadFailure.toStdString());
  }
  _starting.reset();
}

QCoro::Task<MavuVoskDecoderResult> MavuSpeechDecoder::feed(QByteArray chunk) {
  if (!running()) throw std::runtime_error("The speech decoder does not run");
  // The tag byte counts towards kMaxFrame, so 65535 bytes is the longest chunk and 65536 is
  // refused.
  if (chunk.size() >= MavuSpeechFrames::kMaxFrame)
    throw std::invalid_argument("The audio chunk is too long");
  auto answer = std::make_shared<Answer>();
  if (!sendChunk(chunk, {answer})) throw std::runtime_error("The speech decoder has gone");
  // The watchdog ends the wait at the limit.
  auto waiting = mavuAwait(answer, std::chrono::milliseconds(-1));
  const std::optional<std::optional<MavuVoskDecoderResult>> got = co_await std::move(waiting);
  if (!got || !*got) throw std::runtime_error("The speech decoder did not answer");
  co_return **got;
}

bool MavuSpeechDecoder::submit(const QByteArray& chunk, qint64 tag) {
  if (!running() || chunk.size() >= MavuSpeechFrames::kMaxFrame) return false;
  return sendChunk(chunk, {nullptr, tag});
}

bool MavuSpeechDecoder::sendChunk(const QByteArray& chunk, Pending pending) {
  pending.sentMs = _sinceStart.elapsed();
  // Queued before the write, so that when the write fails, fail also wakes this chunk's waiter.
  _answers.push_back(std::move(pending));
  if (!send(MavuSpeechFrame::kAudio, chunk)) {
    fail(QStringLiteral("the decoder's pipe is closed"));
    return false;
  }
  // A running watchdog is left alone: it was set for an earlier chunk, and watch moves it on to
  // this one.
  if (!_watchdog.isActive()) _watchdog.start(_timings.reply);
  return true;
}

// With the 5000 ms limit, chunks sent at 1000 and 4000 arm the timer once, for 6000. If the first
// has been answered by then, the second has 4000 + 5000 - 6000 = 3000 ms left and the timer runs
// again for that. With an empty queue it stays idle until the next sendChunk.
void MavuSpeechDecoder::watch() {
  if (_answers.empty()) return;
  const qint64 due = _answers.front().sentMs + _timings.reply.count() - _sinceStart.elapsed();
  if (due > 0) {
    _watchdog.start(std::chrono::milliseconds(due));
    return;
  }
  // A Vosk call that hangs can only be killed.
  fail(QStringLiteral("the decoder did not answer a chunk in time"));
}

void MavuSpeechDecoder::reset() {
  // The child does not answer a reset, so nothing is queued for it.
  if (running()) send(MavuSpeechFrame::kReset);
}

void MavuSpeechDecoder::dispose() {
  if (!_process) return;
  send(MavuSpeechFrame::kDispose);
  _process->closeWriteChannel();
  // The child frees Vosk and ends on its own; killed if it hangs in Vosk.
  QProcess* process = retire(std::move(_process));
  QTimer::singleShot(_timings.reply, process, [process] { process->kill(); });
  fail(QStringLiteral("disposed"));
}

void MavuSpeechDecoder::kill() { fail(QStringLiteral("killed")); }

// Takes a child out of service: its signals no longer reach this decoder, so neither late output
// nor its end can bring down a child started after it.
QProcess* MavuSpeechDecoder::retire(std::unique_ptr<QProcess> process) {
  // Reaped once it has ended, or with this decoder.
  process->disconnect(this);
  QProcess* raw = process.release();
  raw->setParent(this);
  connect(raw, &QProcess::finished, raw, &QObject::deleteLater);
  return raw;
}

bool MavuSpeechDecoder::send(char tag, const QByteArray& payload) {
  if (!_process) return false;
  const QByteArray frame = MavuSpeechFrames::encode(tag, payload);
  return !frame.isEmpty() && _process->write(frame) == frame.size();
}

void MavuSpeechDecoder::readAnswers() {
  if (!_process) return;
  _frames.append(_process->readAllStandardOutput());
  QPointer<MavuSpeechDecoder> self(this);
  while (std::optional<MavuSpeechFrame> frame = _frames.next()) {
    // Ready has to be the first frame; anything else, such as kFailed with its reason, ends the
    // start.
    if (!_ready) {
      if (frame->tag == MavuSpeechFrame::kReady) {
        _ready = true;
        if (_starting) _starting->complete(true);
        continue;
      }
      qCInfo(lcSpeechDecoder) << "The decoder did not start:" << QString::fromUtf8(frame->payload);
      fail(QStringLiteral("the decoder could not load the model"));
      return;
    }
    std::optional<MavuVoskDecoderResult> result;
    if (frame->tag == MavuSpeechFrame::kResult) {
      if (!_lastPayload.isEmpty() && frame->payload == _lastPayload) {
        result = _lastResult;
      } else if ((result = MavuVoskDecoderResult::fromJson(frame->payload))) {
        _lastPayload = frame->payload;
        _lastResult = *result;
      }
    }
    // A wrong tag, a result that cannot be read and a result no chunk waits for end up here, since
    // answers could no longer be paired with chunks by order alone.
    if (!result || _answers.empty()) {
      fail(QStringLiteral("the decoder sent what was not asked for"));
      return;
    }
    const Pending answer = std::move(_answers.front());
    // Removed before the answer is handed out, so that a receiver that submits the next chunk
    // finds the queue in step.
    _answers.pop_front();
    if (answer.waiter) {
      answer.waiter->complete(std::move(result));
    } else {
      Q_EMIT answered(answer.tag, *result);
    }
    if (!self || !_process) return;
  }
  if (_frames.bad()) fail(QStringLiteral("the decoder sent a bad frame"));
}

void MavuSpeechDecoder::fail(const QString& reason) {
  const bool wanted = _process != nullptr;
  // The process goes first, so running() is already false when a woken caller asks.
  if (_process) retire(std::move(_process))->kill();
  _ready = false;
  QPointer<MavuSpeechDecoder> self(this);
  if (std::shared_ptr<MavuWaiter<bool>> starting = std::move(_starting)) starting->complete(false);
  _watchdog.stop();
  std::deque<Pending> answers;
  answers.swap(_answers);
  for (const Pending& answer : answers)
    if (answer.waiter) answer.waiter->complete(std::nullopt);
  // These three reasons are the caller's own requests and must stay spelled as in dispose, start
  // and kill. Other reasons are emitted even while a start is waiting, so a child that cannot load
  // its model leads to both an exception from start and ended().
  if (self && wanted && reason != QLatin1String("disposed") &&
      reason != QLatin1String("restarted") && reason != QLatin1String("killed")) {
    qCInfo(lcSpeechDecoder) << "The speech decoder stopped:" << reason;
    Q_EMIT ended(reason);
  }
}
