// A secure store over another that fails chosen operations, as a locked
// keyring does.
#pragma once

#include "services/gateway/mavu_secure_store.h"

class FlakyStore : public MavuSecureStore {
 public:
  explicit FlakyStore(MavuSecureStore& inner) : _inner(inner) {}
  bool failReads = false;
  bool failWrites = false;
  QCoro::Task<std::optional<QString>> read(QString key) override {
    if (failReads) throw MavuSecureStoreException("locked");
    return _inner.read(key);
  }
  QCoro::Task<void> write(QString key, QString value) override {
    if (failWrites) throw MavuSecureStoreException("locked");
    return _inner.write(key, value);
  }
  QCoro::Task<void> remove(QString key) override { return _inner.remove(key); }

 private:
  MavuSecureStore& _inner;
};
