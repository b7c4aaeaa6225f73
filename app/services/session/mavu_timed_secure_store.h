// A secure store whose operations give up after a time limit. The keychain
// may never answer (no Secret Service on the session bus, a daemon that hangs);
// the start-up must then go on to the sign-in screen instead of waiting. An
// operation that gives up fails before its caller changes anything, and the
// late answer of the underlying store is dropped.
#pragma once

#include <chrono>

#include "services/gateway/mavu_secure_store.h"

class MavuTimedSecureStore : public MavuSecureStore {
 public:
  // `inner` is not owned and must outlive this store.
  MavuTimedSecureStore(MavuSecureStore& inner, std::chrono::milliseconds timeout);

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;

 private:
  MavuSecureStore& _inner;
  std::chrono::milliseconds _timeout;
};
