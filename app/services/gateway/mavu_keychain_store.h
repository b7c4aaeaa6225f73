#pragma once

#include <QString>

#include "services/gateway/mavu_secure_store.h"

// The secure credential store of the desktop: the platform keychain through
// QtKeychain (the Secret Service on Linux). Never falls back to a plain file.
class MavuKeychainStore : public MavuSecureStore {
 public:
  // Entries live under this service name in the keychain.
  explicit MavuKeychainStore(QString service = QStringLiteral("mavu"));

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;

 private:
  QString _service;
};
