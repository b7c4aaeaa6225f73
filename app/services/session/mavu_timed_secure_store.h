// A secure store whose operations give up after a time limit. The keychain
// may never answer (no Secret Service on the session bus, a daemon that hangs)
// or answer late (an unlock prompt the user takes long over); the start-up
// must then go on to the sign-in screen instead of waiting, and a sign-in must
// not hang. An operation that gives up fails before its caller changes
// anything, so its late effect is undone: a write that lands after its time
// limit is removed again (the caller was told the value is not stored; a
// session token nobody holds must not sign in at the next start). The
// underlying operations run one after another, each with its undo, so a late
// undo never removes a value written after it.
#pragma once

#include <chrono>
#include <memory>

#include "services/gateway/mavu_secure_store.h"

class MavuTimedSecureStore : public MavuSecureStore {
 public:
  // `inner` is not owned and must outlive this store.
  MavuTimedSecureStore(MavuSecureStore& inner, std::chrono::milliseconds timeout);
  ~MavuTimedSecureStore() override;

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;

  struct Shared;

 private:
  std::shared_ptr<Shared> _shared;
  std::chrono::milliseconds _timeout;
};
