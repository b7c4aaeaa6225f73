#include "base/mavu_once_load.h"

#include <QtCore/QPointer>

#include "base/mavu_signal_wait.h"

QCoro::Task<> MavuOnceLoad::run(std::function<QCoro::Task<>()> body) {
  if (_state == State::Done) co_return;
  if (_state == State::Running) {
    auto finished = mavuSignalOrGone(this, &MavuOnceLoad::finished);
    co_await std::move(finished);
    co_return;
  }
  // The owner may go, and the load with it, while the body waits.
  QPointer<MavuOnceLoad> self(this);
  _state = State::Running;
  try {
    auto running = body();
    co_await std::move(running);
  } catch (...) {
  }
  if (!self) co_return;
  _state = State::Done;
  Q_EMIT finished();
}
