// The longest gap between two turns of this thread's event loop while the
// object lives: a precise timer asks for a turn every millisecond, and each
// turn that comes late says how late.
#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

#include <time.h>

class BenchLoopGap {
 public:
  // Raises `longestMs` to every longer gap; records nothing when not
  // `measuring` (a warm-up). With `longestEndMs` it also says when the
  // longest gap ended, in ms from the object's making; with `over16Ms` it
  // counts the gaps longer than a frame. With `longestOwnMs` it keeps the
  // most processor time this thread itself spent within one gap: a long gap
  // with little of it is the machine's other work pre-empting the thread.
  BenchLoopGap(double& longestMs, bool measuring, double* longestEndMs = nullptr,
               int* over16Ms = nullptr, double* longestOwnMs = nullptr) {
    _tick.setTimerType(Qt::PreciseTimer);
    _since.start();
    _made.start();
    _ownAtTick = ownMs();
    QObject::connect(&_tick, &QTimer::timeout,
                     [this, &longestMs, measuring, longestEndMs, over16Ms, longestOwnMs] {
                       const double gapMs = _since.nsecsElapsed() / 1e6;
                       const double own = ownMs();
                       if (measuring && gapMs > longestMs) {
                         longestMs = gapMs;
                         if (longestEndMs) *longestEndMs = _made.nsecsElapsed() / 1e6;
                       }
                       if (measuring && over16Ms && gapMs > 16) ++*over16Ms;
                       if (measuring && longestOwnMs)
                         *longestOwnMs = std::max(*longestOwnMs, own - _ownAtTick);
                       _ownAtTick = own;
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
  double _ownAtTick = 0;

  static double ownMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
  }
};
