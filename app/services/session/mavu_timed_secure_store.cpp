#include "services/session/mavu_timed_secure_store.h"

#include <QtCore/QObject>

#include <QCoro/QCoroSignal>

#include <exception>
#include <memory>

namespace {

class Notifier : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void fired();
};

template <typename T>
struct Race {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
  Notifier notifier;
};

template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, std::shared_ptr<Race<T>> race) {
  try {
    race->value.emplace(co_await std::move(task));
  } catch (...) {
    race->error = std::current_exception();
  }
  race->done = true;
  Q_EMIT race->notifier.fired();
}

template <typename T>
QCoro::Task<T> within(QCoro::Task<T> task, std::chrono::milliseconds timeout) {
  auto race = std::make_shared<Race<T>>();
  settle(std::move(task), race);
  if (!race->done) {
    const auto fired = co_await qCoro(&race->notifier, &Notifier::fired, timeout);
    if (!fired) throw MavuSecureStoreException("Secure store did not answer in time");
  }
  if (race->error) std::rethrow_exception(race->error);
  co_return std::move(*race->value);
}

QCoro::Task<bool> asBool(QCoro::Task<void> task) {
  co_await std::move(task);
  co_return true;
}

}  // namespace

MavuTimedSecureStore::MavuTimedSecureStore(MavuSecureStore& inner,
                                           std::chrono::milliseconds timeout)
    : _inner(inner), _timeout(timeout) {}

QCoro::Task<std::optional<QString>> MavuTimedSecureStore::read(QString key) {
  co_return co_await within(_inner.read(std::move(key)), _timeout);
}

QCoro::Task<void> MavuTimedSecureStore::write(QString key, QString value) {
  co_await within(asBool(_inner.write(std::move(key), std::move(value))), _timeout);
}

QCoro::Task<void> MavuTimedSecureStore::remove(QString key) {
  co_await within(asBool(_inner.remove(std::move(key))), _timeout);
}

#include "mavu_timed_secure_store.moc"
