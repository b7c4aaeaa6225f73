/*
 * Runs the microphone and the speech decoder as one restartable stream. apply() brings it up in
 * order: permission, model folder, decoder, capture, and then a non-zero _pipeline, which is what
 * makes streaming() true. Chunks leave through onChunk() and come back as results through
 * answered() to handle(), which keeps the utterance's flags. A broken stream goes through
 * recover(), stop() and scheduleRetry() back to apply(). Coroutines hold a QPointer to the
 * listener and test it after a wait, because the listener may be destroyed meanwhile; _wanted and
 * _disposed are read again because they may change too.
 */
#include "services/assistant/mavu_wake_listener.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QtEndian>

#include <array>
#include <cstdlib>
#include <exception>
#include <utility>

#include "base/mavu_launch.h"
#include "services/assistant/mavu_assistant_background.h"
#include "services/assistant/mavu_vosk_model.h"
#include "services/karaoke_engine/mavu_gst_microphone_capture.h"
#include "services/tour/mavu_waiter.h"

Q_LOGGING_CATEGORY(lcWakeListener, "mavu.assistant.wake")

using std::chrono::milliseconds;

const QString MavuWakeListener::kPermissionText =
    QStringLiteral("Разреши микрофон, чтобы Маву услышал тебя.");
const QString MavuWakeListener::kRecoveringText = QStringLiteral("Восстанавливаю микрофон…");
const QString MavuWakeListener::kProcessing =
    QStringLiteral("webrtcdsp echo-cancel=false noise-suppression=true gain-control=false");

namespace {

constexpr std::array<int, 6> kRetryUnits = {1, 2, 4, 8, 15, 30};
// Results in a row after which the back-off starts again at its first delay.
constexpr int kHealthyRun = 30;
constexpr int kHeartbeatEvery = 10;
constexpr int kHeldPrefixRun = 3;

// Ends the capture off the caller's hands: it goes once its stop has run.
QCoro::Task<void> disposeCapture(std::unique_ptr<MavuMicrophoneCapture> capture) {
  // Ownership leaves the unique_ptr so that a caller that gives up waiting does not destroy a
  // capture still stopping; the QPointer covers one destroyed elsewhere during the wait.
  MavuMicrophoneCapture* raw = capture.release();
  QPointer<MavuMicrophoneCapture> alive(raw);
  try {
    auto disposing = raw->dispose();
    co_await std::move(disposing);
  } catch (const std::exception& error) {
    qCInfo(lcWakeListener) << "The microphone did not stop cleanly:" << error.what();
  }
  if (alive) alive->deleteLater();
}

}  // namespace

MavuWakeListenerParts MavuWakeListenerParts::defaults() {
  MavuWakeListenerParts parts;
  parts.captures =
      mavuGstMicrophoneCaptures(qEnvironmentVariable("MAVU_MICROPHONE_SOURCE"),
                                MavuWakeListener::kChunk, MavuWakeListener::kProcessing);
  parts.modelFolder = [] { return MavuVoskModel::directory(); };
  return parts;
}

MavuWakeListener::MavuWakeListener(MavuWakeListenerParts parts, MavuWakeListenerTimings timings,
                                   QObject* parent)
    : QObject(parent), _parts(std::move(parts)), _timings(timings) {
  _retryTimer.setSingleShot(true);
  _idleTimer.setSingleShot(true);
  connect(&_retryTimer, &QTimer::timeout, this, [this] {
    if (!_wanted || _disposed) return;
    mavuLaunch(this, queued([this] { return apply(false); }), "wake listener retry");
  });
  connect(&_idleTimer, &QTimer::timeout, this, &MavuWakeListener::idleCheck);
}

MavuWakeListener::MavuWakeListener(Inert, QObject* parent) : QObject(parent) {
  _retryTimer.setSingleShot(true);
  _idleTimer.setSingleShot(true);
}

MavuWakeListener::~MavuWakeListener() {
  _disposed = true;
  // The capture's and the decoder's own destructors end the pipeline and the child.
}

std::optional<milliseconds> MavuWakeListener::pendingRetry() const {
  if (!_retryTimer.isActive()) return std::nullopt;
  return milliseconds(_retryTimer.interval());
}

int MavuWakeListener::chunkPeak(const QByteArray& pcm) {
  const auto* bytes = reinterpret_cast<const uchar*>(pcm.constData());
  int peak = 0;
  // 16 bytes are eight samples, so a 3200-byte chunk costs 200 reads; the bound skips an odd last
  // byte. Widening to int keeps abs(-32768) in range.
  for (qsizetype at = 0; at + 1 < pcm.size(); at += 16) {
    const int sample = qFromLittleEndian<qint16>(bytes + at);
    peak = std::max(peak, std::abs(sample));
  }
  return peak;
}

void MavuWakeListener::notify() {
  if (!_disposed) Q_EMIT changed();
}

QCoro::Task<void> MavuWakeListener::setActive(bool active, bool requestPermission) {
  if (_disposed) co_return;
  // Asking again to run while a retry waits keeps the back-off.
  if (!active || !_wanted || requestPermission) {
    _retryTimer.stop();
    _retryAttempt = 0;
  }
  // Set before queueing, so a start already under way sees the new wish at its next check and
  // backs out.
  _wanted = active;
  auto applying = queued([this, requestPermission] { return apply(requestPermission); });
  co_await std::move(applying);
}

QCoro::Task<void> MavuWakeListener::queued(std::function<QCoro::Task<void>()> step) {
  auto running = _queue.run(this, std::move(step));
  co_await std::move(running);
}

QCoro::Task<void> MavuWakeListener::apply(bool requestPermission) {
  QPointer<MavuWakeListener> self(this);
  if (!_wanted || _disposed) {
    auto stopping = stop();
    co_await std::move(stopping);
    co_return;
  }
  if (streaming() || _retryTimer.isActive()) co_return;
  _starting = true;
  _statusMessage.reset();
  notify();
  try {
    if (!_capture) _capture = _parts.captures();
    QPointer<MavuMicrophoneCapture> capture(_capture.get());
    const milliseconds permissionLimit =
        requestPermission ? _timings.permissionRequest : _timings.permission;
    auto asking = mavuWithin(capture->hasPermission(), permissionLimit);
    bool allowed = co_await std::move(asking);
    if (!self) co_return;
    // In background mode a plain refusal is checked against the background service before it
    // counts.
    if (!allowed && !requestPermission && _backgroundMode) {
      auto askingService = MavuAssistantBackground::hasMicrophonePermission();
      allowed = co_await std::move(askingService);
      if (!self) co_return;
    }
    if (!allowed) {
      auto stopping = stop();
      co_await std::move(stopping);
      if (!self) co_return;
      _statusMessage = kPermissionText;
      _starting = false;
      notify();
      co_return;
    }
    // stop() leaves the decoder running, so a restart of the microphone alone skips the model
    // folder and the child's start.
    if (_wanted && !_disposed && !(_decoder && _decoder->running())) {
      auto preparing = _parts.modelFolder();
      const QString folder = co_await std::move(preparing);
      if (!self) co_return;
      if (!_decoder) {
        _decoder = std::make_unique<MavuSpeechDecoder>(_timings.decoder, _parts.decoderProgram,
                                                       _parts.decoderLibrary);
        // Connected once per decoder object, which later starts reuse; a second connection would
        // handle each answer twice.
        connect(_decoder.get(), &MavuSpeechDecoder::ended, this,
                [this] { recover(_pipeline, false); });
        connect(_decoder.get(), &MavuSpeechDecoder::answered, this, &MavuWakeListener::answered);
      }
      ++_decoderStarts;
      auto startingDecoder = _decoder->start(folder);
      co_await std::move(startingDecoder);
      if (!self) co_return;
    }
    if (_wanted && !_disposed && capture) {
      _decoder->reset();
      _recording = true;
      // Connected before start(), so chunks may arrive early; onChunk() drops them while _pipeline
      // is 0. A stopped signal in that time is ignored by recover() as well, and the recording()
      // test below catches it.
      connect(capture, &MavuMicrophoneCapture::chunk, this, &MavuWakeListener::onChunk);
      connect(capture, &MavuMicrophoneCapture::stopped, this, [this](const QString& reason) {
        qCInfo(lcWakeListener) << "The microphone stopped:" << reason;
        recover(_pipeline, false);
      });
      auto recording = mavuWithin(capture->start(), _timings.streamStart);
      co_await std::move(recording);
      if (!self) co_return;
      if (!capture || !capture->recording())
        throw std::runtime_error("the microphone stream did not start");
    }
    if (_wanted && !_disposed) {
      _healthyResults = 0;
      // Numbers are not reused, so an answer or recovery meant for an earlier stream fails its
      // comparison.
      _pipeline = ++_pipelines;
      _sinceResult.start();
      _idleTimer.start(_timings.idle);
      _starting = false;
      notify();
      co_return;
    }
    auto stopping = stop();
    co_await std::move(stopping);
    if (!self) co_return;
    _starting = false;
    notify();
  } catch (const MavuSpeechModelMissing&) {
    // Nothing to retry until the user puts the model's archive in place.
    if (!self) co_return;
    _starting = false;
    _statusMessage = MavuVoskModel::kMissingText;
    // Launched because a catch block cannot co_await.
    mavuLaunch(this, stop(), "wake listener stop");
    notify();
  } catch (const std::exception& error) {
    if (!self) co_return;
    qCInfo(lcWakeListener) << "The wake listener did not start:" << error.what();
    _starting = false;
    mavuLaunch(this, stop(), "wake listener stop");
    scheduleRetry();
    notify();
  }
}

QCoro::Task<void> MavuWakeListener::stop() {
  const bool recording = std::exchange(_recording, false);
  _pipeline = 0;
  _recovering = false;
  clearUtterance();
  // Answers still on their way carry the old generation and are dropped by answered(), even if
  // they arrive before the capture has stopped.
  ++_generation;
  _idleTimer.stop();
  std::unique_ptr<MavuMicrophoneCapture> capture = std::move(_capture);
  if (!capture) co_return;
  // The stopped handler reads _pipeline when it fires, so a late signal from this capture would
  // otherwise be taken for the next stream's.
  capture->disconnect(this);
  QPointer<MavuWakeListener> self(this);
  try {
    auto stopping = mavuWithin(disposeCapture(std::move(capture)), _timings.stop);
    co_await std::move(stopping);
  } catch (const std::exception&) {
    // A stop that hangs ends on its own; the listener goes on.
  }
  if (self && recording) notify();
}

void MavuWakeListener::clearUtterance() {
  _prefix = false;
  _embedded = false;
  _prefixRun = 0;
  _wakeHeld = false;
  _partial.clear();
}

void MavuWakeListener::onChunk(const QByteArray& pcm) {
  if (_pipeline == 0 || _recovering || pcm.isEmpty() || !_decoder) return;
  _peak = chunkPeak(pcm);
  // The audio generation and the pipeline travel with the chunk.
  const qint64 tag = (qint64(_pipeline) << 32) | quint32(_generation);
  // A decoder that has gone reports it through ended(); one that never ran
  // or a chunk it refuses rebuilds the stream here.
  if (!_decoder->submit(pcm, tag)) recover(_pipeline, false);
}

void MavuWakeListener::answered(qint64 tag, const MavuVoskDecoderResult& result) {
  // Undoes the packing in onChunk(): pipeline 3 and generation 7 travel as 12884901895, the upper
  // 32 bits giving 3 and the lower 32 giving 7.
  const int pipeline = int(tag >> 32);
  if (int(quint32(tag)) != _generation || pipeline != _pipeline) return;
  handle(result, pipeline);
}

void MavuWakeListener::idleCheck() {
  if (_pipeline == 0) return;
  // With an idle limit of 6000 ms and the last result 1500 ms ago, the timer is set for another
  // 4500 ms, so it next fires when the limit could first be reached.
  const qint64 left = _timings.idle.count() - _sinceResult.elapsed();
  if (left > 0) {
    _idleTimer.start(milliseconds(left));
    return;
  }
  recover(_pipeline, true);
}

void MavuWakeListener::handle(const MavuVoskDecoderResult& result, int pipeline) {
  if (!_wanted || _disposed || pipeline != _pipeline || _recovering) return;
  _sinceResult.restart();
  // A stream that breaks before 30 results keeps its place in the back-off, so short-lived starts
  // are spaced further apart, up to the longest delay.
  if (++_healthyResults >= kHealthyRun) _retryAttempt = 0;
  ++_resultCount;
  if (_heartbeat && _resultCount % kHeartbeatEvery == 0) _heartbeat(_resultCount);

  // Kept because a final result clears the flags below, while heard() has to report what the
  // utterance had.
  const bool prefixBefore = _prefix;
  const bool embeddedBefore = _embedded;
  const bool heldBefore = _wakeHeld;
  const bool final = result.finalized;
  // Once set, a flag holds until the final result, even if later partials no longer contain the
  // name.
  _prefix = !final && (_prefix || result.wakePrefix);
  _embedded = !final && (_embedded || result.embeddedWake);
  // Prefix answers yes, yes, no, yes, yes, yes count 1, 2, 0, 1, 2, 3, so the wake is held at the
  // sixth.
  _prefixRun = result.wakePrefix ? _prefixRun + 1 : 0;
  _wakeHeld = !final && (_wakeHeld || _prefixRun >= kHeldPrefixRun);
  const bool partialChanged = _partial != result.partial;
  _partial = result.partial;

  const bool flagsChanged =
      prefixBefore != _prefix || embeddedBefore != _embedded || heldBefore != _wakeHeld;
  QPointer<MavuWakeListener> self(this);
  // A final without words is still reported when the wake was held, so receivers of the signal
  // learn that the utterance ended.
  if (final && (!result.words.isEmpty() || heldBefore)) {
    Q_EMIT heard(result.words, prefixBefore, heldBefore);
    if (!self) return;
  }
  if (flagsChanged || (partialChanged && (_followupOpen || _prefix || _embedded || _wakeHeld)))
    notify();
}

void MavuWakeListener::recover(int pipeline, bool stalled) {
  // Several signs of one broken stream can arrive together; the first sets _recovering and the
  // rest return here.
  if (!_wanted || _disposed || _recovering || pipeline == 0 || pipeline != _pipeline) return;
  _recovering = true;
  _statusMessage = kRecoveringText;
  notify();
  mavuLaunch(this, queued([this, pipeline, stalled]() -> QCoro::Task<void> {
               QPointer<MavuWakeListener> self(this);
               if (pipeline == _pipeline) {
                 auto stopping = stop();
                 co_await std::move(stopping);
                 if (!self) co_return;
               }
               // A decoder that stopped answering is replaced at the next start.
               if (stalled && _decoder) _decoder->kill();
               scheduleRetry();
             }),
             "wake listener recovery");
}

void MavuWakeListener::scheduleRetry() {
  if (!_wanted || _disposed || _retryTimer.isActive()) return;
  // Attempts 0 to 5 wait 1, 2, 4, 8, 15 and 30 units; from then on the clamp keeps index 5 while
  // the counter goes on rising.
  const int at = std::clamp(_retryAttempt, 0, int(kRetryUnits.size()) - 1);
  ++_retryAttempt;
  _statusMessage = kRecoveringText;
  _retryTimer.start(_timings.retryUnit * kRetryUnits[at]);
  notify();
}

void MavuWakeListener::resetRecognition() {
  ++_resets;
  // The stream keeps running; raising the generation makes answered() drop results for chunks
  // submitted before this point.
  ++_generation;
  if (_decoder) _decoder->reset();
  clearUtterance();
  notify();
}

void MavuWakeListener::dispose() {
  if (_disposed) return;
  _wanted = false;
  _retryTimer.stop();
  // Set before the queued step, so a start in progress stops at its next check and notify() stays
  // silent from here on.
  _disposed = true;
  mavuLaunch(this, queued([this]() -> QCoro::Task<void> {
               QPointer<MavuWakeListener> self(this);
               auto stopping = stop();
               co_await std::move(stopping);
               // The decoder goes last, after the capture that feeds it; stop() alone would leave
               // it running.
               if (self && _decoder) _decoder->dispose();
             }),
             "wake listener dispose");
}
