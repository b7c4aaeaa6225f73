#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class MavuApi;
class MavuSecureStore;

// Names per-account folders, files and store keys after the signed-in
// account, never after the session token: a new sign-in of the same account
// finds its data again, and no token reaches a path, a file name or a log.
//
// The name is HMAC-SHA-256 over the site host and the user id, keyed with an
// install-wide random key kept in the secure store, written as 32 lower-case
// hexadecimal characters. So names are stable per account and site, differ
// between installs, and do not reveal the user id to someone reading the disk.
class MavuAccountStorage {
 public:
  // Secure-store key of the install-wide naming key.
  static const QString kNamingKeyName;

  // The account name of the client's signed-in user (the held token, else the
  // stored one); none when no account is signed in or the naming key cannot be
  // read or made.
  static QCoro::Task<std::optional<QString>> accountName(MavuApi& api);

  // The name for a given naming key, site host and user id.
  static QString nameFor(const QByteArray& namingKey, const QString& siteHost,
                         const QString& userId);

  // The naming key from the store, made and stored on first use. Fails with
  // MavuSecureStoreException.
  static QCoro::Task<QByteArray> namingKey(MavuSecureStore& store);
  // The same through the client's store, looked up again after every wait:
  // fails once the client has gone.
  static QCoro::Task<QByteArray> namingKey(MavuApi& api);

 private:
  static QCoro::Task<QByteArray> namingKeyFrom(std::function<MavuSecureStore*()> store);
};
