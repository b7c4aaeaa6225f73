// A secure store over another whose reads of entries with a chosen prefix
// wait until opened, as a slow or locked keyring does.
#pragma once

#include <QtCore/QEventLoop>
#include <QtCore/QObject>
#include <QtCore/QTimer>

#include "base/mavu_signal_wait.h"
#include "services/gateway/mavu_secure_store.h"
#include "support/test_time.h"

class GatedStore : public QObject, public MavuSecureStore {
  Q_OBJECT
 public:
  GatedStore(MavuSecureStore& inner, QString heldPrefix)
      : _inner(inner), _heldPrefix(std::move(heldPrefix)) {}
  int held = 0;
  void open() {
    _open = true;
    Q_EMIT opened();
  }
  QCoro::Task<std::optional<QString>> read(QString key) override {
    if (!_open && key.startsWith(_heldPrefix)) {
      ++held;
      Q_EMIT holding();
      while (!_open) {
        auto opening = mavuSignalOrGone(this, &GatedStore::opened);
        co_await std::move(opening);
      }
    }
    auto reading = _inner.read(key);
    co_return co_await std::move(reading);
  }
  QCoro::Task<void> write(QString key, QString value) override { return _inner.write(key, value); }
  QCoro::Task<void> remove(QString key) override { return _inner.remove(key); }
 Q_SIGNALS:
  void holding();
  void opened();

 private:
  MavuSecureStore& _inner;
  QString _heldPrefix;
  bool _open = false;
};

// Runs the event loop until the store holds `count` reads or the limit
// passes; whether it does.
inline bool waitForHeldRead(GatedStore& store, int count) {
  QTimer limit;
  limit.setSingleShot(true);
  limit.start(mavu::test::limitMs(20000));
  while (store.held < count && limit.isActive()) {
    QEventLoop loop;
    QObject::connect(&store, &GatedStore::holding, &loop, &QEventLoop::quit);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return store.held >= count;
}
