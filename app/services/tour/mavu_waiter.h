// One-shot completions for the tour's platform calls: a value that arrives
// once, awaited with a time limit, and a task run against a limit.
#pragma once

#include <QtCore/QObject>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "base/mavu_signal_wait.h"

class MavuDoneSignal : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 Q_SIGNALS:
  void done();
};

// A platform call that took longer than its limit.
class MavuTimeLimit : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

template <typename T>
class MavuWaiter {
 public:
  bool pending() const { return !_value.has_value(); }
  // The first value wins; later ones are dropped.
  void complete(T value) {
    if (_value) return;
    _value = std::move(value);
    Q_EMIT _signal.done();
  }
  const std::optional<T>& value() const { return _value; }
  MavuDoneSignal* signal() { return &_signal; }

 private:
  std::optional<T> _value;
  MavuDoneSignal _signal;
};

// The waiter's value, or none when `limit` passed first (negative: no limit).
template <typename T>
QCoro::Task<std::optional<T>> mavuAwait(std::shared_ptr<MavuWaiter<T>> waiter,
                                        std::chrono::milliseconds limit) {
  if (waiter->pending()) {
    auto signalled = mavuSignalWithin(waiter->signal(), &MavuDoneSignal::done, limit);
    co_await std::move(signalled);
  }
  co_return waiter->value();
}

// How a task ended: its value (true for a void task) or its failure.
template <typename T>
struct MavuOutcome {
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  std::exception_ptr failure;
};

template <typename T>
QCoro::Task<void> mavuCompleteWith(QCoro::Task<T> task,
                                   std::shared_ptr<MavuWaiter<MavuOutcome<T>>> waiter) {
  MavuOutcome<T> outcome;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      outcome.value = true;
    } else {
      outcome.value = co_await std::move(task);
    }
  } catch (...) {
    outcome.failure = std::current_exception();
  }
  waiter->complete(std::move(outcome));
}

// The task's result within `limit`; MavuTimeLimit past it (the task still
// runs to its end, unheard).
template <typename T>
QCoro::Task<T> mavuWithin(QCoro::Task<T> task, std::chrono::milliseconds limit) {
  auto waiter = std::make_shared<MavuWaiter<MavuOutcome<T>>>();
  auto running = mavuCompleteWith(std::move(task), waiter);
  auto waiting = mavuAwait(waiter, limit);
  std::optional<MavuOutcome<T>> outcome = co_await std::move(waiting);
  if (!outcome) throw MavuTimeLimit("The platform call took too long");
  if (outcome->failure) std::rethrow_exception(outcome->failure);
  if constexpr (!std::is_void_v<T>) co_return std::move(*outcome->value);
}
