// Session and account operations: the session token held by the client and
// kept in the secure store, sign-in with a second factor, registration,
// activation and password recovery.

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSysInfo>

#include "services/session/mavu_session_operations.h"

#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_patterns.h"
#include "services/profile/mavu_profile_operations.h"
#include "services/session/mavu_site_settings.h"

using namespace mavu::operations;

// Three calls can yield a session token: signIn, twoFactor and signUp. Each posts a body and hands
// the JSON answer to _storeToken, which sets the token on the client and then writes it to the
// secure store under this key. restoreSession carries it the other way, from store to client,
// while clearSession and signOut remove both copies. The operations object holds only a reference
// to the client, so code that needs the client after a wait first checks a QPointer, as the client
// may be destroyed in the meantime.
const QString MavuSessionOperations::kSessionTokenKey = QStringLiteral("mavu_session_token");

namespace {

const QString kMissingToken =
    QStringLiteral("JWT не выдан. Если включена двухфакторная защита, введите код в форме 2FA.");

void appendDeviceDescription(MavuOrderedObject& body) {
  body.insert(QStringLiteral("device_type"), QStringLiteral("A"));
  body.insert(QStringLiteral("device_os_version"), QSysInfo::prettyProductName());
  body.insert(QStringLiteral("device_name"), QStringLiteral("MAVU Windows"));
}

// Turns a null store into an exception. _storeToken calls it inside its try block, so having no
// store undoes the held token just as a failed write does.
MavuSecureStore& requireStore(MavuSecureStore* store) {
  if (!store) throw MavuSecureStoreException("No secure credential store");
  return *store;
}

}  // namespace

// Takes the middle of the three dot-separated parts and reads its uid; the other two parts are
// only counted. Each unreadable step gives no id instead of an exception.
std::optional<QString> MavuSessionOperations::userIdFromToken(const QString& token) {
  const QStringList parts = token.split(QLatin1Char('.'));
  if (parts.size() != 3) return std::nullopt;
  QByteArray payload = parts.at(1).toUtf8();
  // Non-ASCII characters take more UTF-8 bytes than QString units, so differing sizes reveal them.
  // A remainder of 1 cannot be Base64: one extra character carries 6 bits, less than a byte. The
  // loop below restores the padding that tokens omit, so 6 characters gain "==" and 7 gain "=".
  if (payload.size() != parts.at(1).size() || payload.size() % 4 == 1) return std::nullopt;
  while (payload.size() % 4 != 0) payload.append('=');
  // Without the abort flag Qt skips characters outside the alphabet and would decode a different
  // text than the one given.
  const auto decoded = QByteArray::fromBase64Encoding(
      payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  // Strict UTF-8: a lossy decoding would change the text.
  const QString text = QString::fromUtf8(*decoded);
  // Invalid bytes turn into U+FFFD when read, so encoding the text again no longer gives the same
  // bytes.
  if (text.toUtf8() != *decoded) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonValue uid = document.object().value(QStringLiteral("uid"));
  if (uid.isUndefined() || uid.isNull()) return std::nullopt;
  // The first digit must be 1 to 9, so a uid of 0 yields no id. Being static, the expression is
  // built on the first call that gets here and reused afterwards.
  static const QRegularExpression pattern = mavuWholePattern(QStringLiteral("[1-9][0-9]*"));
  const QString id = textForm(uid);
  if (!pattern.match(id).hasMatch()) return std::nullopt;
  return id;
}

bool MavuSessionOperations::signedIn() const { return _api.isAuthenticated(); }

// No id does not mean no session: a held token whose payload cannot be read gives the same empty
// result.
std::optional<QString> MavuSessionOperations::sessionUserId() const {
  const std::optional<QString>& token = _api.sessionToken();
  if (!token) return std::nullopt;
  return userIdFromToken(*token);
}

// With no store, or nothing stored, the empty value is still set, so a token held before the call
// is dropped.
QCoro::Task<void> MavuSessionOperations::restoreSession() {
  QPointer<MavuApi> self(&_api);
  std::optional<QString> stored;
  MavuSecureStore* store = _api.secureStore();
  if (store) {
    auto pending = store->read(kSessionTokenKey);
    stored = co_await std::move(pending);
  }
  // The client may have gone during the read; _api would then be a dangling reference.
  if (!self) co_return;
  self->setSessionToken(std::move(stored));
}

// The client is not used after the wait, so no QPointer is needed here.
QCoro::Task<std::optional<QString>> MavuSessionOperations::nativeBackgroundSession() {
  if (_api.sessionToken()) co_return _api.sessionToken();
  MavuSecureStore* store = _api.secureStore();
  if (!store) co_return std::nullopt;
  auto pending = store->read(kSessionTokenKey);
  co_return co_await std::move(pending);
}

// The answer is taken by value, so the coroutine owns its copy for as long as it runs.
QCoro::Task<void> MavuSessionOperations::_storeToken(QJsonObject answer) {
  const QJsonValue data = answer.value(QStringLiteral("data"));
  QString token;
  if (data.isObject()) {
    const QJsonValue value = data.toObject().value(QStringLiteral("token"));
    if (!value.isUndefined() && !value.isNull()) token = textForm(value);
  }
  // A missing or non-object data, a null token and an empty one all end here, before the client is
  // touched, so a token held earlier stays in place.
  if (token.isEmpty()) throw failure(kMissingToken);

  QPointer<MavuApi> self(&_api);
  MavuSecureStore* store = _api.secureStore();
  _api.setSessionToken(token);
  // Another call may replace the held token while the write runs. The comparison in the handler
  // then leaves that newer token alone. After a failed write the client is left with no token, not
  // with the one it held before this call.
  try {
    auto pending = requireStore(store).write(kSessionTokenKey, token);
    co_await std::move(pending);
  } catch (...) {
    // A token that could not be kept is not held either: the caller reports
    // a failed sign-in, so the client must not stay signed in behind it.
    if (self && self->sessionToken() == token) self->setSessionToken(std::nullopt);
    throw;
  }
}

// The held token goes first, so the client is signed out even if removing the stored copy throws.
QCoro::Task<void> MavuSessionOperations::clearSession() {
  _api.setSessionToken(std::nullopt);
  MavuSecureStore* store = _api.secureStore();
  if (store) {
    auto pending = store->remove(kSessionTokenKey);
    co_await std::move(pending);
  }
}

QCoro::Task<void> MavuSessionOperations::signOut() {
  QPointer<MavuApi> self(&_api);
  // Fetched before the first wait, because the client may be gone afterwards and the stored copy
  // must still be deleted.
  MavuSecureStore* store = _api.secureStore();
  std::exception_ptr serverFailure;
  if (_api.isAuthenticated()) {
    try {
      auto pending = _api.request(QStringLiteral("POST"), QStringLiteral("auth/signout"));
      co_await std::move(pending);
    } catch (...) {
      // Kept for later because co_await is not allowed inside a catch handler and the local
      // session has to be cleared before the failure leaves.
      serverFailure = std::current_exception();
    }
  }
  // The session ends here whatever the server answered.
  if (self) {
    // If clearing throws as well, that exception reaches the caller and the server's failure is
    // not rethrown.
    auto pending2 = clearSession();
    co_await std::move(pending2);
  } else if (store) {
    // clearSession would use the destroyed client, so the stored copy is removed directly.
    auto pending3 = store->remove(kSessionTokenKey);
    co_await std::move(pending3);
  }
  // By now the local session has been cleared, so a caller that sees this failure is signed out on
  // this device all the same.
  if (serverFailure) std::rethrow_exception(serverFailure);
}

// A returned id is meant for twoFactor, and nothing has been stored at that point. The login is
// trimmed, the password is sent exactly as typed.
QCoro::Task<std::optional<QString>> MavuSessionOperations::signIn(QString login, QString password) {
  QPointer<MavuApi> self(&_api);
  MavuOrderedObject body{{QStringLiteral("username_email"), login.trimmed()},
                         {QStringLiteral("password"), password}};
  appendDeviceDescription(body);
  auto pending = _api.request(QStringLiteral("POST"), QStringLiteral("auth/signin"), {}, body);
  const QJsonObject answer = co_await std::move(pending);
  const QJsonValue data = answer.value(QStringLiteral("data"));
  if (data.isObject()) {
    const QJsonObject object = data.toObject();
    const QJsonValue secondFactor = object.value(QStringLiteral("2FA"));
    // Accepts JSON true or the number 1. A string "1" does not count here, unlike in mavuSiteFlag.
    const bool asksSecondFactor = secondFactor == QJsonValue(true) ||
                                  (secondFactor.isDouble() && secondFactor.toDouble() == 1);
    if (asksSecondFactor) {
      const QString userId = textForm(object.value(QStringLiteral("user_id")));
      // Without a user id there is nothing to pass to twoFactor, so control falls through to
      // _storeToken, which fails unless the answer carries a token.
      if (!userId.isEmpty()) co_return userId;
    }
  }
  // _storeToken works on _api, so it must not start once the client is gone.
  if (!self) throw MavuStateError(QStringLiteral("Клиент закрыт"));
  auto pending2 = _storeToken(answer);
  co_await std::move(pending2);
  co_return std::nullopt;
}

// Takes the id that signIn returned. The code is sent untrimmed, unlike the one in
// activateAccount.
QCoro::Task<void> MavuSessionOperations::twoFactor(QString code, QString userId) {
  QPointer<MavuApi> self(&_api);
  MavuOrderedObject body{{QStringLiteral("two_factor_key"), code},
                         {QStringLiteral("user_id"), userId}};
  appendDeviceDescription(body);
  auto pending = _api.request(QStringLiteral("POST"),
                              QStringLiteral("auth/two_factor_authentication"), {}, body);
  const QJsonObject answer = co_await std::move(pending);
  if (!self) throw MavuStateError(QStringLiteral("Клиент закрыт"));
  auto pending2 = _storeToken(answer);
  co_await std::move(pending2);
}

// The caller gets the answer only after its token has been stored; an answer without a token ends
// in an exception.
QCoro::Task<QJsonObject> MavuSessionOperations::signUp(QString email, QString firstName,
                                                       QString lastName, QString password,
                                                       QString phone, MavuOrderedObject extra,
                                                       QString username) {
  QPointer<MavuApi> self(&_api);
  MavuOrderedObject body{{QStringLiteral("first_name"), firstName.trimmed()},
                         {QStringLiteral("last_name"), lastName.trimmed()},
                         {QStringLiteral("username"), username.trimmed()},
                         {QStringLiteral("email"), email.trimmed()},
                         {QStringLiteral("password"), password},
                         {QStringLiteral("phone"), phone.trimmed()}};
  for (const auto& [key, value] : extra.members()) body.insert(key, value);
  appendDeviceDescription(body);
  auto pending3 = _api.request(QStringLiteral("POST"), QStringLiteral("auth/signup"), {}, body);
  const QJsonObject answer = co_await std::move(pending3);
  if (!self) throw MavuStateError(QStringLiteral("Клиент закрыт"));
  auto pending4 = _storeToken(answer);
  co_await std::move(pending4);
  co_return answer;
}

QCoro::Task<void> MavuSessionOperations::activateAccount(QString code) {
  const QJsonObject body{{QStringLiteral("code"), code.trimmed()}};
  auto pending = _api.request(QStringLiteral("POST"), QStringLiteral("auth/activation"), {}, body);
  co_await std::move(pending);
}

QCoro::Task<void> MavuSessionOperations::resendActivationCode() {
  auto pending = _api.request(QStringLiteral("POST"), QStringLiteral("auth/activation_resend"));
  co_await std::move(pending);
}

QCoro::Task<void> MavuSessionOperations::requestPasswordReset(QString email) {
  const QJsonObject body{{QStringLiteral("email"), email.trimmed()}};
  auto pending =
      _api.request(QStringLiteral("POST"), QStringLiteral("auth/forget_password"), {}, body);
  co_await std::move(pending);
}

QCoro::Task<void> MavuSessionOperations::confirmPasswordReset(QString email, QString resetKey) {
  // resetPassword trims both values the same way, so the same input sends the same email and key
  // in both steps.
  const MavuOrderedObject body{{QStringLiteral("email"), email.trimmed()},
                               {QStringLiteral("reset_key"), resetKey.trimmed()}};
  auto pending = _api.request(QStringLiteral("POST"),
                              QStringLiteral("auth/forget_password_confirm"), {}, body);
  co_await std::move(pending);
}

// The one password fills both password fields, so the server cannot notice a typing mismatch; two
// typed entries have to be compared before this call.
QCoro::Task<void> MavuSessionOperations::resetPassword(QString email, QString resetKey,
                                                       QString password) {
  const MavuOrderedObject body{{QStringLiteral("email"), email.trimmed()},
                               {QStringLiteral("reset_key"), resetKey.trimmed()},
                               {QStringLiteral("password"), password},
                               {QStringLiteral("confirm"), password}};
  auto pending =
      _api.request(QStringLiteral("POST"), QStringLiteral("auth/forget_password_reset"), {}, body);
  co_await std::move(pending);
}

QCoro::Task<QList<QJsonObject>> MavuSessionOperations::_registrationList(QString path) {
  auto pending = _api.request(QStringLiteral("GET"), path);
  const QJsonObject answer = co_await std::move(pending);
  const QJsonValue data = answer.value(QStringLiteral("data"));
  // An empty array passes and gives an empty list. Missing, null or object data throws, with the
  // path in the message to tell the lists apart.
  if (!data.isArray()) throw failure(QStringLiteral("Сервер вернул неверный список для ") + path);
  co_return asRecords(data);
}

QCoro::Task<QList<QJsonObject>> MavuSessionOperations::registrationGroups() {
  return _registrationList(QStringLiteral("app/user_groups"));
}

QCoro::Task<QList<QJsonObject>> MavuSessionOperations::registrationGenders() {
  return _registrationList(QStringLiteral("app/genders"));
}

QCoro::Task<QList<QJsonObject>> MavuSessionOperations::registrationCustomFields() {
  return _registrationList(QStringLiteral("app/custom_fields"));
}

QCoro::Task<void> MavuSessionOperations::unregisterFcmInstallation(QString installationId) {
  // Returns normally without a request, so the caller cannot tell this from a finished call. The
  // length is counted in UTF-16 units.
  if (installationId.isEmpty() || installationId.size() > 4096) co_return;
  const QJsonObject body{{QStringLiteral("installation_id"), installationId}};
  auto pending =
      _api.request(QStringLiteral("POST"), QStringLiteral("mavu/push/unregister"), {}, body);
  co_await std::move(pending);
}

// QCoro tasks start running when they are created, so creating both before the first co_await lets
// the requests overlap. The second pair has to wait for the settings, whose flags decide whether
// it is needed.
QCoro::Task<MavuRegistrationSite> MavuSessionOperations::registrationSite() {
  MavuProfileOperations profile(_api);
  auto settingsTask = profile.settings();
  auto fieldsTask = registrationCustomFields();
  const QJsonObject settings = co_await std::move(settingsTask);
  const QList<QJsonObject> fields = co_await std::move(fieldsTask);
  const QJsonObject system = mavuParseSiteSettings(settings).system;
  std::optional<QCoro::Task<QList<QJsonObject>>> gendersTask, groupsTask;
  // The flags have opposite senses: when both are absent, genders are loaded and groups are not. A
  // list that is not requested stays empty in the result.
  if (!mavuSiteFlag(system.value(QLatin1String("genders_disabled")))) {
    gendersTask.emplace(registrationGenders());
  }
  if (mavuSiteFlag(system.value(QLatin1String("select_user_group_enabled")))) {
    groupsTask.emplace(registrationGroups());
  }
  QList<QJsonObject> genders, groups;
  if (gendersTask) genders = co_await std::move(*gendersTask);
  if (groupsTask) groups = co_await std::move(*groupsTask);
  co_return MavuRegistrationSite::fromServer(system, genders, groups, fields);
}
