#include "base/mavu_once_load.h"
#include "base/mavu_signal_wait.h"

QCoro::Task<> MavuOnceLoad::run(std::function<QCoro::Task<>()> body) {
  if (_state == State::Done) co_return;
  if (_state == State::Running) {
    auto finished = mavuSignalOrGone(this, &MavuOnceLoad::finished);
    co_await std::move(finished);
    co_return;
  }
  _state = State::Running;
  try {
    co_await body();
  } catch (...) {
  }
  _state = State::Done;
  Q_EMIT finished();
}
