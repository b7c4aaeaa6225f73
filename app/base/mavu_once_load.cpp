#include "base/mavu_once_load.h"

#include <QCoro/QCoroSignal>

QCoro::Task<> MavuOnceLoad::run(std::function<QCoro::Task<>()> body) {
  if (_state == State::Done) co_return;
  if (_state == State::Running) {
    co_await qCoro(this, &MavuOnceLoad::finished);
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
