// Turning the event loop in a benchmark until something holds, or for a span.
// The loop sleeps between events (a 5 ms tick wakes it to check), so the
// waiting thread takes no processor time from what is measured.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>

// Runs the event loop until `done`, at most `limit` long.
template <typename Done>
bool spinUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  QElapsedTimer clock;
  clock.start();
  QTimer tick;
  tick.start(5);
  while (!done()) {
    if (clock.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

inline void spinFor(std::chrono::milliseconds span) {
  QElapsedTimer clock;
  clock.start();
  spinUntil([&] { return clock.elapsed() >= span.count(); }, span + std::chrono::seconds(1));
}
