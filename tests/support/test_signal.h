// A test's gate: a wait, with no time limit, for a signal of an object the
// test holds. QCoro's own signal awaiter binds every argument, and the tag of
// a Qt private signal (QObject::objectNameChanged, QTimer::timeout) arrives
// as a null pointer, a reference UBSan stops on; this wait drops the arguments.
#pragma once

#include <chrono>

#include "base/mavu_signal_wait.h"

namespace mavu::test {

template <typename Sender, typename Owner, typename... Args>
QCoro::Task<bool> signalGate(Sender* sender, void (Owner::*signal)(Args...)) {
  return mavuSignalWithin(sender, signal, std::chrono::milliseconds(-1));
}

}  // namespace mavu::test
