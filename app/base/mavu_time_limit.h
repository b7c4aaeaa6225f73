// Waits for a task at most a given time. The task is never cancelled: it runs
// to its end on its own, and a value that comes after the limit goes to the
// caller's `late` handler (a call id that must still be ended, for example).
#pragma once

#include <QtCore/QObject>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "base/mavu_signal_wait.h"

// The failure of a wait that ran out of time.
class MavuTimeLimitExceeded : public std::runtime_error {
 public:
  MavuTimeLimitExceeded() : std::runtime_error("time limit exceeded") {}
};

class MavuLimitNotifier : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void settled();
};

namespace mavu_time_limit {

struct Empty {};

template <typename T>
using Slot = std::conditional_t<std::is_void_v<T>, Empty, T>;

template <typename T>
struct Race {
  std::optional<Slot<T>> value;
  std::exception_ptr error;
  bool done = false;
  bool abandoned = false;
  std::function<void(Slot<T>)> late;
  MavuLimitNotifier notifier;
};

template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, std::shared_ptr<Race<T>> race) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      race->value.emplace();
    } else {
      race->value.emplace(co_await std::move(task));
    }
  } catch (...) {
    race->error = std::current_exception();
  }
  race->done = true;
  if (race->abandoned) {
    if (race->value && race->late) race->late(std::move(*race->value));
  } else {
    Q_EMIT race->notifier.settled();
  }
}

}  // namespace mavu_time_limit

template <typename T>
QCoro::Task<T> mavuWithinLimit(QCoro::Task<T> task, std::chrono::milliseconds limit,
                               std::function<void(mavu_time_limit::Slot<T>)> late = {}) {
  auto race = std::make_shared<mavu_time_limit::Race<T>>();
  race->late = std::move(late);
  mavu_time_limit::settle<T>(std::move(task), race);
  if (!race->done) {
    auto waiting = mavuSignalWithin(&race->notifier, &MavuLimitNotifier::settled, limit);
    const auto fired = co_await std::move(waiting);
    if (!fired && !race->done) {
      race->abandoned = true;
      throw MavuTimeLimitExceeded();
    }
  }
  if (race->error) std::rethrow_exception(race->error);
  if constexpr (!std::is_void_v<T>) {
    T value = std::move(*race->value);
    co_return value;
  }
}
