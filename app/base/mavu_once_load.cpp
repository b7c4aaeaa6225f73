#include "base/mavu_once_load.h"
#include "base/mavu_signal_wait.h"

#include <QtCore/QPointer>

QCoro::Task<> MavuOnceLoad::run(std::function<QCoro::Task<>()> body) {
  if (_state == State::Done) co_return;
  if (_state == State::Running) {
    auto finished = mavuSignalOrGone(this, &MavuOnceLoad::finished);
    co_await std::move(finished);
    co_return;
  }
  // Its owner may go while the body runs (a library at sign-out).
  QPointer<MavuOnceLoad> self(this);
  _state = State::Running;
  try {
    co_await body();
  } catch (...) {
  }
  if (!self) co_return;
  _state = State::Done;
  Q_EMIT finished();
}
