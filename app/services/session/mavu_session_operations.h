#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "services/gateway/mavu_json.h"
#include "services/session/mavu_registration_rules.h"

class MavuApi;

// Session and account operations: the session token held by the client and
// kept in the secure store, sign-in with a second factor, registration,
// activation and password recovery.
// A view over the client: make it where it is needed and keep it until the
// tasks it returned have finished.
class MavuSessionOperations {
 public:
  explicit MavuSessionOperations(MavuApi& api) : _api(api) {}

  // Secure-store key of the session token.
  static const QString kSessionTokenKey;
  // The user id (decimal, no sign, no leading zero) in a token's payload `uid`.
  static std::optional<QString> userIdFromToken(const QString& token);

  // Makes the stored token the held one (none when the store has none).
  QCoro::Task<void> restoreSession();
  // The held token, else the stored one (read, not kept). For requests only:
  // per-account storage is named with MavuAccountStorage::accountName.
  QCoro::Task<std::optional<QString>> nativeBackgroundSession();
  // Forgets the held token, then deletes the stored copy.
  QCoro::Task<void> clearSession();
  // Ends the session on the server when one is held; always clears it.
  QCoro::Task<void> signOut();
  // The signed-in user's id from the held token, read anew on every call.
  std::optional<QString> sessionUserId() const;
  // A session token is held.
  bool signedIn() const;

  // The user id when the server asks for a second factor; otherwise the
  // token was stored and the result is none.
  QCoro::Task<std::optional<QString>> signIn(QString login, QString password);
  QCoro::Task<void> twoFactor(QString code, QString userId);
  // `extra` entries follow the named fields in their order.
  QCoro::Task<QJsonObject> signUp(QString email, QString firstName, QString lastName,
                                  QString password, QString phone, MavuOrderedObject extra,
                                  QString username);
  QCoro::Task<void> activateAccount(QString code);
  QCoro::Task<void> resendActivationCode();
  QCoro::Task<void> requestPasswordReset(QString email);
  QCoro::Task<void> confirmPasswordReset(QString email, QString resetKey);
  QCoro::Task<void> resetPassword(QString email, QString resetKey, QString password);
  QCoro::Task<QList<QJsonObject>> registrationGroups();
  QCoro::Task<QList<QJsonObject>> registrationGenders();
  QCoro::Task<QList<QJsonObject>> registrationCustomFields();
  // What the registration form needs of the site, read once: its settings
  // and custom fields together, then its genders (unless switched off) and
  // account types (when offered) together.
  QCoro::Task<MavuRegistrationSite> registrationSite();
  // No call unless the id has 1 to 4096 characters.
  QCoro::Task<void> unregisterFcmInstallation(QString installationId);

 private:
  MavuApi& _api;
  QCoro::Task<void> _storeToken(QJsonObject answer);
  QCoro::Task<QList<QJsonObject>> _registrationList(QString path);
};
