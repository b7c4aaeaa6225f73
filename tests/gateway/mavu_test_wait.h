// Drives a task to its end in a nested event loop and returns its value or
// rethrows its failure. (QCoro::waitFor of QCoro 0.8 never returns when the
// task fails, so suites use this instead.)
#pragma once

#include <QEventLoop>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

template <typename T>
T mavuWait(QCoro::Task<T>&& task) {
  QEventLoop loop;
  std::exception_ptr failure;
  bool done = false;
  if constexpr (std::is_void_v<T>) {
    auto runner = [&]() -> QCoro::Task<void> {
      try {
        co_await std::move(task);
      } catch (...) {
        failure = std::current_exception();
      }
      done = true;
      loop.quit();
    };
    auto running = runner();
    if (!done) loop.exec();
    if (failure) std::rethrow_exception(failure);
  } else {
    std::optional<T> result;
    auto runner = [&]() -> QCoro::Task<void> {
      try {
        result.emplace(co_await std::move(task));
      } catch (...) {
        failure = std::current_exception();
      }
      done = true;
      loop.quit();
    };
    auto running = runner();
    if (!done) loop.exec();
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
  }
}

template <typename T>
T mavuWait(QCoro::Task<T>& task) {
  return mavuWait(std::move(task));
}
