// The longest gap between two turns of this thread's event loop while the
// object lives: a precise timer asks for a turn every millisecond, and each
// turn that comes late says how late.
#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

class BenchLoopGap {
 public:
  // Raises `longestMs` to every longer gap; records nothing when not
  // `measuring` (a warm-up).
  BenchLoopGap(double& longestMs, bool measuring) {
    _tick.setTimerType(Qt::PreciseTimer);
    _since.start();
    QObject::connect(&_tick, &QTimer::timeout, [this, &longestMs, measuring] {
      if (measuring) longestMs = std::max(longestMs, _since.nsecsElapsed() / 1e6);
      _since.restart();
    });
    _tick.start(1);
  }

  // Nothing later counts (what follows the measured work).
  void stop() { _tick.stop(); }

 private:
  QTimer _tick;
  QElapsedTimer _since;
};
