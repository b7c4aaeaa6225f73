// The failure a server operation ends with, for suites that assert on its
// message, status and code.
#pragma once

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include "mavu_test_wait.h"
#include "services/gateway/mavu_api_exception.h"

// Runs the task and returns the MavuApiException it fails with; a task that
// succeeds is a test failure. Other exceptions reach the test unchanged.
template <typename T>
MavuApiException mavuApiFailure(QCoro::Task<T>&& task) {
  try {
    mavuWait(std::move(task));
  } catch (const MavuApiException& error) {
    return error;
  }
  ADD_FAILURE() << "the call succeeded";
  return MavuApiException(QString());
}

// Runs the task and returns whatever it fails with (null when it succeeds).
template <typename T>
std::exception_ptr mavuFailureOf(QCoro::Task<T>&& task) {
  try {
    mavuWait(std::move(task));
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// The text a failing task's exception carries; empty when it succeeds.
template <typename T>
std::string mavuFailureWhat(QCoro::Task<T>&& task) {
  try {
    mavuWait(std::move(task));
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}
