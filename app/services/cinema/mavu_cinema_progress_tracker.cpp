/*
 * Playback positions become spaced writes to the history. Each accepted sample replaces the
 * pending record, and a flush hands that record over unless its position was the last one handed
 * over. Completing or closing sets a flag that stops all later work. Writes are not awaited here,
 * so their callbacks hold a guarded pointer and may run after the tracker is gone.
 */
#include "services/cinema/mavu_cinema_progress_tracker.h"

#include <cstdlib>

namespace {

using std::chrono::milliseconds;

// The history's chain keeps the order; a task's failure comes back as `ok`.
QCoro::Task<> writeOnce(std::shared_ptr<MavuCinemaHistory> history, qint64 id,
                        std::optional<MavuCinemaProgress> progress,
                        std::function<void(bool)> done) {
  bool ok = true;
  try {
    QCoro::Task<> task = history->write(id, std::move(progress));
    co_await std::move(task);
  } catch (...) {
    ok = false;
  }
  done(ok);
}

}  // namespace

MavuCinemaProgressTracker::MavuCinemaProgressTracker(std::shared_ptr<MavuCinemaHistory> history,
                                                     qint64 movieId, QString title, QString poster,
                                                     QString episode, QObject* parent)
    : QObject(parent),
      _history(std::move(history)),
      _movieId(movieId),
      _title(std::move(title)),
      _poster(std::move(poster)),
      _episode(std::move(episode)) {}

void MavuCinemaProgressTracker::sample(milliseconds position, milliseconds duration) {
  // An unknown duration of 0 records nothing, because every position is then at or past it.
  if (_closed || position < milliseconds(5000) || position >= duration) return;
  _pending = MavuCinemaProgress{_movieId, _title, _poster, _episode, position, duration};
  // With 60000 ms written, 65000 only updates the pending record, while 70000 or a seek back to
  // 50000 is written at once.
  if (_written && std::abs((position - *_written).count()) < 10000) return;
  flush();
}

void MavuCinemaProgressTracker::flush() {
  if (_closed || !_pending || _written == _pending->position) return;
  const milliseconds position = _pending->position;
  // Set before the write starts, so samples that arrive meanwhile are measured from this position.
  _written = position;
  QPointer<MavuCinemaProgressTracker> self(this);
  writeOnce(_history, _movieId, _pending, [self, position](bool ok) {
    if (!self) return;
    // A failed write is written again by the next flush, even unchanged.
    if (!ok && self->_written == position) self->_written.reset();
    Q_EMIT self->writeFinished(ok);
  });
}

void MavuCinemaProgressTracker::complete() {
  if (_closed) return;
  _closed = true;
  QPointer<MavuCinemaProgressTracker> self(this);
  writeOnce(_history, _movieId, std::nullopt, [self](bool ok) {
    if (self) Q_EMIT self->writeFinished(ok);
  });
}

void MavuCinemaProgressTracker::close() {
  // The flush must come first, since it does nothing once the flag is set.
  flush();
  _closed = true;
}
