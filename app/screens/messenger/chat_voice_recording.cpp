/*
 * Takes a voice message from the press of a button through capture to upload. Two coroutines do
 * the work: start() obtains the microphone hold and the recorder, and finishRecording() stops or
 * discards the capture and uploads it. The gestures only change flags, which the coroutines read
 * again after each wait, because the user may let go or leave the screen meanwhile. After each
 * wait a QPointer also tells whether the object still exists before a member is touched. _running
 * counts the coroutines under way, and settled() follows each decrement.
 */
#include "screens/messenger/chat_voice_recording.h"

#include <QFileInfo>
#include <QPointer>

#include "base/mavu_assistant_mic.h"
#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "screens/messenger/chat_haptics.h"
#include "screens/messenger/chat_screen_state.h"
#include "services/gateway/mavu_api_exception.h"

ChatVoiceRecording::ChatVoiceRecording(ChatScreenState& state, RecorderFactory recorders,
                                       ChatVoiceTimings timings, QObject* parent)
    : QObject(parent), _state(state), _recorders(std::move(recorders)), _timings(timings) {
  _ticker.setInterval(_timings.ticker);
  connect(&_ticker, &QTimer::timeout, this, [this] {
    // Ticks count only between the recorder's actual start and the beginning of the finish.
    if (_finishing || !_startedAt.isValid()) return;
    _elapsedMs = recordedMs();
    Q_EMIT changed();
  });
  _limit.setSingleShot(true);
  // Reaching the limit sends what was recorded instead of dropping it.
  connect(&_limit, &QTimer::timeout, this, [this] { finish(true); });
}

// leave() calls into _state, so the screen state must still be alive here.
ChatVoiceRecording::~ChatVoiceRecording() { leave(); }

QString ChatVoiceRecording::recordTime(qint64 ms) {
  // Whole seconds, rounded down: 65500 ms gives "01:05". Negative input counts as zero, and
  // minutes run past 59 instead of turning into hours.
  const qint64 seconds = qMax<qint64>(0, ms) / 1000;
  return QStringLiteral("%1:%2")
      .arg(seconds / 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void ChatVoiceRecording::releaseMic() { _micHold.release(); }

qint64 ChatVoiceRecording::recordedMs() const {
  // While interrupted the time stands where the interruption found it.
  if (!_startedAt.isValid() || _interrupted) return _elapsedMs;
  return std::max<qint64>(0, _startedAt.elapsed() - _interruptedMs);
}

void ChatVoiceRecording::setInterrupted(bool on) {
  // An interruption that arrives before _recording is set is dropped here; start() asks the
  // recorder again once it runs.
  if (on == _interrupted || !_recording || _finishing) return;
  if (on) {
    // Must come before the flag is set, since recordedMs() returns the stored value while
    // interrupted.
    _elapsedMs = recordedMs();
    _interrupted = true;
    // The limit counts recorded time only.
    const int left = _limit.remainingTime();
    // The remaining time had to be read first, as a stopped timer reports -1. The rest becomes the
    // interval, so the plain start() on resuming continues it: interrupted after 10 of 50 minutes,
    // 40 remain.
    _limit.stop();
    _limit.setInterval(std::max(0, left));
    _level = 0.08;
  } else {
    // Assigned, not added, because it is derived from the whole span: 10 s since the start with 4
    // s recorded gives 6 s of interruptions, earlier ones included, and recordedMs() goes on from
    // 4 s.
    _interruptedMs = _startedAt.elapsed() - _elapsedMs;
    _interrupted = false;
    _limit.start();
  }
  Q_EMIT changed();
}

void ChatVoiceRecording::pressed() {
  if (_recording || _starting || _finishing || !_state.canAttach()) return;
  // Counted before the launch, so that whenSettled() sees the task from its first moment.
  _running++;
  mavuLaunch(this, start(), "voice start");
}

void ChatVoiceRecording::dragged(QPointF offset) {
  if (!_pressed || _locked) return;
  // Up is tested before left, so a drag of (-100, -80) locks. Locking is final for this recording,
  // while an armed cancel is taken back by moving right again.
  if (offset.y() < -70) {
    _locked = true;
    _cancelArmed = false;
    mavuHaptic(MavuHaptic::medium);
    Q_EMIT changed();
  } else if (offset.x() < -82) {
    if (!_cancelArmed) {
      _cancelArmed = true;
      mavuHaptic(MavuHaptic::selection);
      Q_EMIT changed();
    }
  } else if (_cancelArmed) {
    _cancelArmed = false;
    Q_EMIT changed();
  }
}

void ChatVoiceRecording::released() {
  if (!_pressed) return;
  _pressed = false;
  // While the recorder is still starting, only _pressed is cleared; start() notices that and
  // finishes by itself.
  if (!_locked && _recording) finish(!_cancelArmed);
}

void ChatVoiceRecording::pointerLost() {
  if (!_pressed) return;
  // Armed before the release, so the finish that follows gets send = false, even if it comes only
  // at the end of start().
  _cancelArmed = true;
  released();
}

void ChatVoiceRecording::finish(bool send) {
  if (!_recording || _finishing) return;
  _running++;
  mavuLaunch(this, finishRecording(send), "voice finish");
}

void ChatVoiceRecording::leave() {
  // Never cleared again: coroutines still waiting see it and skip their notices and the upload.
  _left = true;
  _ticker.stop();
  _limit.stop();
  if (_recorder) _recorder->cancel();
  _recorder.reset();
  releaseMic();
  _state.setVoiceBusy(false);
  _pressed = _starting = _recording = _locked = _cancelArmed = false;
}

void ChatVoiceRecording::reset() {
  _starting = _recording = _locked = _pressed = _cancelArmed = false;
  // An invalid clock also silences the ticker and the level handler, so the duration has to be
  // read before this.
  _startedAt.invalidate();
  _interrupted = false;
  _interruptedMs = 0;
  _elapsedMs = 0;
  _level = 0.12;
  _state.setVoiceBusy(false);
  Q_EMIT changed();
}

QCoro::Task<void> ChatVoiceRecording::whenSettled() {
  QPointer<ChatVoiceRecording> self(this);
  // A loop, because start() may launch a finish before it ends: the count goes 1, 2, then 1 with
  // the first settled(), and only the second one brings it to 0.
  while (self && _running > 0) {
    auto waiting = mavuSignalOrGone(this, &ChatVoiceRecording::settled);
    if (!co_await waiting) co_return;
  }
}

QCoro::Task<void> ChatVoiceRecording::start() {
  QPointer<ChatVoiceRecording> self(this);
  _pressed = true;
  _cancelArmed = false;
  _locked = false;
  _starting = true;
  _state.setVoiceBusy(true);
  Q_EMIT changed();
  try {
    // Thrown inside the try, so that a missing recipient takes the same notice and cleanup path as
    // a recorder failure.
    if (!_state.recipientId() || _state.recipientId()->isEmpty()) {
      throw MavuApiException(QStringLiteral("Откройте личный чат через список друзей"));
    }
    auto blocking = blockMavuAssistantMic();
    MavuAssistantMicHold hold = co_await std::move(blocking);
    if (!self) co_return;
    _micHold = std::move(hold);
    // If leave() ran during the wait, it released before this hold was stored. The throw leads to
    // the cleanup below, which releases it.
    if (_left) throw MavuStateError(QStringLiteral("left"));
    _recorder = _recorders();
    connect(_recorder.get(), &MavuVoiceRecorder::levelChanged, this, [this](double level) {
      if (_finishing || !_startedAt.isValid() || _interrupted) return;
      _level = level;
      _elapsedMs = recordedMs();
      Q_EMIT changed();
    });
    connect(_recorder.get(), &MavuVoiceRecorder::interruptedChanged, this,
            &ChatVoiceRecording::setInterrupted);
    MavuVoiceRecorder* recorder = _recorder.get();
    auto starting = recorder->start();
    co_await std::move(starting);
    if (!self) co_return;
    if (_left) {
      if (_recorder) _recorder->cancel();
      throw MavuStateError(QStringLiteral("left"));
    }
    // The clock starts only once the recorder runs, so waiting for the microphone is not counted
    // as recorded time.
    _startedAt.start();
    _recording = true;
    _interrupted = false;
    _interruptedMs = 0;
    _elapsedMs = 0;
    _level = 0.12;
    _state.clearComposerNotice();
    _ticker.start();
    _limit.start(_timings.longest);
    // Interrupted while it was starting.
    if (_recorder && _recorder->interrupted()) setInterrupted(true);
    // Let go while the recorder was starting.
    if (!_pressed && !_locked) {
      // The clock has only just begun here, so with the default timings the duration is below 350
      // ms and the capture is discarded even when sending was asked for.
      _starting = false;
      finish(!_cancelArmed);
    }
  } catch (...) {
    if (!self) co_return;
    _ticker.stop();
    _recording = false;
    if (_recorder) _recorder->cancel();
    _recorder.reset();
    if (!_left) {
      _state.setComposerNotice(QStringLiteral("Голосовое сообщение: ") +
                               mavuFailureText(std::current_exception(), QStringLiteral("Ошибка")));
    }
  }
  _starting = false;
  // Reached without a recording after a failure, so the hold and the busy flag must not stay
  // behind.
  if (!_recording) {
    _pressed = false;
    releaseMic();
    _state.setVoiceBusy(false);
  }
  Q_EMIT changed();
  _running--;
  Q_EMIT settled();
}

QCoro::Task<void> ChatVoiceRecording::finishRecording(bool send) {
  QPointer<ChatVoiceRecording> self(this);
  _finishing = true;
  _ticker.stop();
  _limit.stop();
  // Taken out of the member, so that leave() cannot destroy the recorder while its stop() is
  // awaited.
  std::unique_ptr<MavuVoiceRecorder> recorder = std::move(_recorder);
  std::optional<QString> path;
  const qint64 duration = recordedMs();
  try {
    // With the default of 350 ms, a capture of 349 ms is discarded and one of 350 ms is kept.
    if (!send || duration < _timings.shortest.count()) {
      if (recorder) recorder->cancel();
    } else if (recorder) {
      auto stopping = recorder->stop();
      path = co_await std::move(stopping);
      if (!self) co_return;
      if (path->isEmpty())
        throw MavuApiException(QStringLiteral("Не удалось сохранить голосовое сообщение"));
    }
  } catch (...) {
    if (!self) co_return;
    // An empty path still counts as a value, so without this the upload below would run after the
    // failure.
    path.reset();
    if (!_left) {
      _state.setComposerNotice(QStringLiteral("Не удалось отправить голосовое: ") +
                               mavuFailureText(std::current_exception(), QStringLiteral("Ошибка")));
    }
  }
  releaseMic();
  _finishing = false;
  // Going idle before the upload lets the next recording start while this one is still being sent.
  reset();
  if (path && !_left) {
    auto uploading = uploadCapture(*path);
    co_await std::move(uploading);
    if (!self) co_return;
  }
  // The file goes in every case.
  if (recorder) recorder->cancel();
  _running--;
  Q_EMIT settled();
}

QCoro::Task<void> ChatVoiceRecording::uploadCapture(QString path) {
  const QFileInfo info(path);
  if (!info.isFile()) {
    _state.setComposerNotice(QStringLiteral("Не удалось открыть файл записи"));
    co_return;
  }
  // The file is handed over by its path, so it has to exist until the upload ends;
  // finishRecording() cancels the recorder only after that.
  ChatPickedFile file{QStringLiteral("audio/mp4"), QStringLiteral("voice.m4a"), path,
                      MavuFileSource::opener(path), info.size()};
  QList<ChatPickedFile> files{file};
  auto uploading = _state.uploadFiles(QStringLiteral("voice"), files);
  co_await std::move(uploading);
}
