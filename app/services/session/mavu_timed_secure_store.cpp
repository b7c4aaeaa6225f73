/*
 * Races secure store operations against a time limit. A public method calls `within`, which starts
 * `settle` without awaiting it and then waits for the race's signal; `settle` takes its turn in
 * the shared queue, runs the inner operation, undoes an abandoned write and signals. The race and
 * the shared state are held by shared pointers, so `settle` can finish after its caller gave up or
 * the store is gone. Time spent waiting in the queue counts towards the limit.
 */
#include "services/session/mavu_timed_secure_store.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QObject>

#include <exception>

#include "services/gateway/mavu_serial_queue.h"

namespace {

Q_LOGGING_CATEGORY(lcTimedStore, "mavu.session.store")

class Notifier : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void fired();
};

template <typename T>
struct Race {
  // For reads T is itself an optional, so an empty answer from the store stays distinct from no
  // answer yet.
  std::optional<T> value;
  std::exception_ptr error;
  // Lets `within` skip the wait when `settle` finished without suspending: its signal then fired
  // with nobody listening.
  bool done = false;
  // Set when the caller stopped waiting.
  bool abandoned = false;
  Notifier notifier;
};

}  // namespace

// What the running operations share with the store: they may outlive it.
struct MavuTimedSecureStore::Shared {
  // Null once the store is destroyed, so it is checked again after a wait.
  MavuSecureStore* inner;
  MavuSerialQueue queue;
};

namespace {

using Shared = MavuTimedSecureStore::Shared;
enum class Kind { read, write, remove };

// One underlying operation in its turn, then the undo of a write that was
// given up on; the next operation starts only after both.
template <typename T>
QCoro::Task<void> settle(std::shared_ptr<Shared> shared, Kind kind, QString key, QString value,
                         std::shared_ptr<Race<T>> race) {
  auto acquiring = shared->queue.acquire();
  const quint64 ticket = co_await std::move(acquiring);
  try {
    // Checked after the turn is granted, because the store may have been destroyed while this
    // operation was queued.
    if (!shared->inner) throw MavuSecureStoreException("Secure store closed");
    if constexpr (std::is_same_v<T, std::optional<QString>>) {
      auto reading = shared->inner->read(key);
      race->value.emplace(co_await std::move(reading));
    } else {
      auto changing =
          kind == Kind::write ? shared->inner->write(key, value) : shared->inner->remove(key);
      co_await std::move(changing);
      // Writes and removals yield nothing, so true stands in as the result that `within` takes
      // out.
      race->value.emplace(true);
    }
  } catch (...) {
    // Kept instead of thrown, so that the ticket is still released and the waiting caller still
    // hears the signal.
    race->error = std::current_exception();
  }
  if (kind == Kind::write && race->abandoned && !race->error && shared->inner) {
    try {
      auto undoing = shared->inner->remove(key);
      co_await std::move(undoing);
      qCInfo(lcTimedStore) << "A write that came after its time limit was undone";
    } catch (const std::exception& e) {
      qCWarning(lcTimedStore) << "Undoing a late write failed:" << e.what();
    }
  }
  shared->queue.release(ticket);
  race->done = true;
  Q_EMIT race->notifier.fired();
}

template <typename T>
QCoro::Task<T> within(std::shared_ptr<Shared> shared, Kind kind, QString key, QString value,
                      std::chrono::milliseconds timeout) {
  auto race = std::make_shared<Race<T>>();
  settle<T>(shared, kind, std::move(key), std::move(value), race);
  if (!race->done) {
    auto waiting = mavuSignalWithin(&race->notifier, &Notifier::fired, timeout);
    const auto fired = co_await std::move(waiting);
    if (!fired) {
      // Tells the running `settle` to undo its write. With a limit of 5 s and a write that ends
      // after 8 s, the flag is set at 5 s and the key removed after 8 s.
      race->abandoned = true;
      throw MavuSecureStoreException("Secure store did not answer in time");
    }
  }
  if (race->error) std::rethrow_exception(race->error);
  co_return std::move(*race->value);
}

}  // namespace

MavuTimedSecureStore::MavuTimedSecureStore(MavuSecureStore& inner,
                                           std::chrono::milliseconds timeout)
    : _shared(std::make_shared<Shared>()), _timeout(timeout) {
  _shared->inner = &inner;
}

// Operations still running finish on the inner store; those not started yet
// fail, and no undo is started any more.
MavuTimedSecureStore::~MavuTimedSecureStore() { _shared->inner = nullptr; }

QCoro::Task<std::optional<QString>> MavuTimedSecureStore::read(QString key) {
  auto reading =
      within<std::optional<QString>>(_shared, Kind::read, std::move(key), QString(), _timeout);
  co_return co_await std::move(reading);
}

QCoro::Task<void> MavuTimedSecureStore::write(QString key, QString value) {
  auto writing = within<bool>(_shared, Kind::write, std::move(key), std::move(value), _timeout);
  co_await std::move(writing);
}

QCoro::Task<void> MavuTimedSecureStore::remove(QString key) {
  auto removing = within<bool>(_shared, Kind::remove, std::move(key), QString(), _timeout);
  co_await std::move(removing);
}

#include "base/mavu_signal_wait.h"
#include "mavu_timed_secure_store.moc"
