// What every process of a kill -9 campaign shares: the data folder and the
// secure store's entries (the session token naming the account, the naming
// key, the chat cache's key). The keychain outlives a killed program; here
// each process gets an in-memory store seeded with the same entries, so the
// writer and the reader find the same account, names and keys.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>

#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_secure_store.h"

class Kill9Environment {
 public:
  // The user id the token names.
  static constexpr int kUserId = 4242;
  // The site: never contacted (the client holds no token, so nothing syncs).
  static const QString kSite;

  Kill9Environment(QString folder, const QHash<QString, QString>& secrets);
  ~Kill9Environment();

  // Fresh entries: a token, a naming key and the chat cache's key for them.
  static QHash<QString, QString> freshSecrets();
  // The entries as one environment value and back.
  static QByteArray encodeSecrets(const QHash<QString, QString>& secrets);
  static QHash<QString, QString> decodeSecrets(const QByteArray& text);

  const QString& folder() const { return _folder; }
  // A client without a held token whose store names the account, as after a
  // restart before the session is restored.
  MavuApi& api() { return *_api; }
  // The preferences file the campaign's stores use.
  QString preferencesFile() const;

 private:
  QString _folder;
  MavuMemorySecureStore _store;
  std::unique_ptr<MavuApi> _api;
};
