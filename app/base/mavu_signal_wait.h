// Waits for a signal of an object that may go first. QCoro's own signal
// awaiter resumes through the sender: when the sender is destroyed before it
// emits, or between the emission and the queued resumption, the waiting task
// never resumes and its frame stays for good. This wait is told through an
// object of its own, so it ends either way.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace mavu_signal_wait {

// What a wait gives: for a signal without arguments whether it came, for one
// argument its value, nothing when the sender went.
template <typename... Args>
struct Value {
  static_assert(sizeof...(Args) < 2, "a signal of at most one argument");
};
template <typename Arg>
struct Value<Arg> {
  using type = std::optional<std::decay_t<Arg>>;
};
template <>
struct Value<> {
  using type = bool;
};

// Lives in the waiting frame. Its relay carries the two connections and goes
// later, never from inside its own call; what the calls reach is shared, so a
// call already queued when the frame goes finds nothing to resume.
template <typename Result>
class Awaiter {
 public:
  Awaiter() : _state(std::make_shared<State>()), _relay(new QObject) {}
  Awaiter(const Awaiter&) = delete;
  Awaiter& operator=(const Awaiter&) = delete;
  ~Awaiter() {
    _state->waiting = {};
    _state->done = true;
    _relay->deleteLater();
  }

  template <typename Sender, typename Owner, typename... Args>
  void watch(Sender* sender, void (Owner::*signal)(Args...)) {
    if (!sender) return gone(_state);
    // Queued, as QCoro's own awaiter: the emitter finishes its change before
    // the waiting task goes on. The relay, not the sender, carries the call,
    // so a sender gone in between does not lose it.
    const std::weak_ptr<State> reach = _state;
    QObject::connect(
        sender, signal, _relay,
        [reach](const std::decay_t<Args>&... args) {
          if constexpr (sizeof...(Args) == 0) {
            finish(reach.lock(), true);
          } else {
            finish(reach.lock(), Result(std::in_place, args...));
          }
        },
        Qt::QueuedConnection);
    QObject::connect(
        sender, &QObject::destroyed, _relay, [reach] { gone(reach.lock()); }, Qt::QueuedConnection);
  }

  // Any emission ends the wait with true, whatever the signal carries.
  template <typename Sender, typename Owner, typename... Args>
  void watchAny(Sender* sender, void (Owner::*signal)(Args...)) {
    if (!sender) return gone(_state);
    const std::weak_ptr<State> reach = _state;
    QObject::connect(
        sender, signal, _relay, [reach] { finish(reach.lock(), true); }, Qt::QueuedConnection);
    QObject::connect(
        sender, &QObject::destroyed, _relay, [reach] { gone(reach.lock()); }, Qt::QueuedConnection);
  }

  // Ends the wait as if the sender went once `limit` has passed; a negative
  // limit waits for good.
  void limit(std::chrono::milliseconds limit) {
    if (limit.count() < 0 || _state->done) return;
    auto* timer = new QTimer(_relay);
    timer->setSingleShot(true);
    const std::weak_ptr<State> reach = _state;
    QObject::connect(timer, &QTimer::timeout, _relay, [reach] { gone(reach.lock()); });
    timer->start(limit);
  }

  struct State {
    Result result{};
    std::coroutine_handle<> waiting;
    bool done = false;
  };

  // What is awaited: a copy may be taken of it, never of the awaiter.
  struct Ending {
    State* state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> waiting) noexcept { state->waiting = waiting; }
    Result await_resume() { return std::move(state->result); }
  };
  Ending ending() { return Ending{_state.get()}; }

 private:
  static void finish(const std::shared_ptr<State>& state, Result result) {
    if (!state || state->done) return;
    state->result = std::move(result);
    resume(*state);
  }
  // The result stays as made (false, or no value).
  static void gone(const std::shared_ptr<State>& state) {
    if (state && !state->done) resume(*state);
  }
  static void resume(State& state) {
    state.done = true;
    if (state.waiting) std::exchange(state.waiting, {}).resume();
  }

  std::shared_ptr<State> _state;
  QObject* _relay;
};

}  // namespace mavu_signal_wait

// Completes when `sender` emits `signal` (with its arguments) or is destroyed
// (with false or nothing). Watching starts at the call.
template <typename Sender, typename Owner, typename... Args>
QCoro::Task<typename mavu_signal_wait::Value<Args...>::type> mavuSignalOrGone(
    Sender* sender, void (Owner::*signal)(Args...)) {
  using Result = typename mavu_signal_wait::Value<Args...>::type;
  mavu_signal_wait::Awaiter<Result> waiting;
  waiting.watch(sender, signal);
  Result result = co_await waiting.ending();
  co_return result;
}

// Completes with true when `sender` emits `signal` (its arguments dropped), with false when `limit`
// passes first or the sender is destroyed (a negative limit: no time limit).
template <typename Sender, typename Owner, typename... Args>
QCoro::Task<bool> mavuSignalWithin(Sender* sender, void (Owner::*signal)(Args...),
                                   std::chrono::milliseconds limit) {
  mavu_signal_wait::Awaiter<bool> waiting;
  waiting.watchAny(sender, signal);
  waiting.limit(limit);
  const bool came = co_await waiting.ending();
  co_return came;
}
