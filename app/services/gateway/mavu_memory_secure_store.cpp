/*
 * Keeps the texts in a hash; each coroutine first checks the switched-on failure, whose exception
 * is held in the returned task and surfaces when the caller awaits it.
 */
#include "services/gateway/mavu_secure_store.h"

void MavuMemorySecureStore::throwIfFailing() const {
  if (_failure) throw MavuSecureStoreException(_failure->toStdString());
}

QCoro::Task<std::optional<QString>> MavuMemorySecureStore::read(QString key) {
  throwIfFailing();
  const auto it = _values.constFind(key);
  if (it == _values.constEnd()) co_return std::nullopt;
  co_return *it;
}

QCoro::Task<void> MavuMemorySecureStore::write(QString key, QString value) {
  throwIfFailing();
  _values.insert(key, value);
  co_return;
}

QCoro::Task<void> MavuMemorySecureStore::remove(QString key) {
  throwIfFailing();
  _values.remove(key);
  co_return;
}
