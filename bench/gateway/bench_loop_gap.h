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
  // `measuring` (a warm-up). With `longestEndMs` it also says when the
  // longest gap ended, in ms from the object's making; with `over16Ms` it
  // counts the gaps longer than a frame.
  BenchLoopGap(double& longestMs, bool measuring, double* longestEndMs = nullptr,
               int* over16Ms = nullptr) {
    _tick.setTimerType(Qt::PreciseTimer);
    _since.start();
    _made.start();
    QObject::connect(&_tick, &QTimer::timeout,
                     [this, &longestMs, measuring, longestEndMs, over16Ms] {
                       const double gapMs = _since.nsecsElapsed() / 1e6;
                       if (measuring && gapMs > longestMs) {
                         longestMs = gapMs;
                         if (longestEndMs) *longestEndMs = _made.nsecsElapsed() / 1e6;
                       }
                       if (measuring && over16Ms && gapMs > 16) ++*over16Ms;
                       _since.restart();
                     });
    _tick.start(1);
  }

  // Nothing later counts (what follows the measured work).
  void stop() { _tick.stop(); }

 private:
  QTimer _tick;
  QElapsedTimer _since;
  QElapsedTimer _made;
};
