// Session and account routes: sign-in with an optional second factor,
// sign-up with activation, password recovery, sign-out, the registration
// lists and the push installation.
#include <QJsonArray>
#include <QRegularExpression>

#include "mavu_service_model.h"
#include "mavu_test_gateway.h"
#include "routes.h"

namespace {

// Answers the account calls of the test gateway out of its service model: each handler looks the
// model up when a call arrives, checks the body and either refuses with an error reply or changes
// the account. Sign-in, the second factor and sign-up end in one shared answer that issues a
// token, and the signed-in routes and sign-out work for the user behind such a token. Password
// recovery needs no token. It is a three-step sequence (request, confirm, reset) whose progress is
// kept on the account itself, so the steps work only in that order.
QJsonObject sessionAnswer(MavuServiceModel& model, qint64 userId) {
  return QJsonObject{{QStringLiteral("token"), model.issueToken(userId)},
                     {QStringLiteral("user_id"), QString::number(userId)},
                     {QStringLiteral("user"), model.userRecord(userId)}};
}

// Both fields must be present as JSON strings; a missing field, a null or a number counts as no
// device.
bool hasDevice(const QJsonObject& body) {
  return body.value(QLatin1String("device_type")).isString() &&
         body.value(QLatin1String("device_name")).isString();
}

// One reply for an unknown login and for a wrong password, so the caller cannot tell which of the
// two failed.
MavuGatewayReply wrongCredentials() {
  return MavuGatewayReply::error(400, QStringLiteral("Неверное имя пользователя или пароль"),
                                 QStringLiteral("INVALID_CREDENTIALS"));
}

}  // namespace

// The handlers keep a reference to the gateway, so it has to outlive them. Routes added through
// gateway.route get the raw call and do any token check themselves, while those added through
// mavuRouteSignedIn receive the user id as `me`.
void registerSessionRoutes(MavuTestGateway& gateway) {
  gateway.route(QStringLiteral("auth/signin"), [&gateway](const MavuGatewayCall& call) {
    MavuServiceModel& model = MavuServiceModel::of(gateway);
    if (!hasDevice(call.body)) return mavuBadRequest(QStringLiteral("Не указано устройство"));
    const QString login = call.body.value(QLatin1String("username_email")).toString();
    const QString password = call.body.value(QLatin1String("password")).toString();
    MavuServiceModel::Account* account = model.accountByLogin(login);
    if (!account || account->password != password) return wrongCredentials();
    // The password was right, but no token is issued yet. The client gets the account id and must
    // bring it back with the code to auth/two_factor_authentication. The id is a number here,
    // while sessionAnswer writes it as text.
    if (account->twoFactorCode) {
      return MavuGatewayReply::success(
          QJsonObject{{QStringLiteral("2FA"), true}, {QStringLiteral("user_id"), account->id}});
    }
    return MavuGatewayReply::success(sessionAnswer(model, account->id));
  });

  gateway.route(
      QStringLiteral("auth/two_factor_authentication"), [&gateway](const MavuGatewayCall& call) {
        MavuServiceModel& model = MavuServiceModel::of(gateway);
        const qint64 userId = mavuInteger(call.body.value(QLatin1String("user_id")));
        MavuServiceModel::Account* account = model.account(userId);
        const QString code = call.body.value(QLatin1String("two_factor_key")).toString();
        // The order of the tests matters: the code is dereferenced only once the account and its
        // code are known to exist. An account without a second factor is therefore refused here
        // and has to use auth/signin.
        if (!account || !account->twoFactorCode || *account->twoFactorCode != code) {
          return MavuGatewayReply::error(400, QStringLiteral("Неверный код подтверждения"),
                                         QStringLiteral("INVALID_TWO_FACTOR_KEY"));
        }
        return MavuGatewayReply::success(sessionAnswer(model, userId));
      });

  gateway.route(QStringLiteral("auth/signup"), [&gateway](const MavuGatewayCall& call) {
    MavuServiceModel& model = MavuServiceModel::of(gateway);
    const QJsonObject& body = call.body;
    static const QRegularExpression usernamePattern(QStringLiteral("^[a-zA-Z0-9_.-]{3,64}$"));
    const QString username = body.value(QLatin1String("username")).toString();
    const QString email = body.value(QLatin1String("email")).toString();
    // The checks run in a fixed order and the first failure picks the message. A name needs 3 to
    // 64 Latin letters, digits, dots, underscores or hyphens: "ab" is too short, "iv.an_1" passes.
    if (!usernamePattern.match(username).hasMatch()) {
      return mavuBadRequest(QStringLiteral("Недопустимое имя пользователя"));
    }
    if (!email.contains(QLatin1Char('@'))) {
      return mavuBadRequest(QStringLiteral("Недопустимый адрес электронной почты"));
    }
    // Name and address go through the same lookup that sign-in uses, so that a login leads to one
    // account. Both checks must come before addAccount.
    if (model.accountByLogin(username)) {
      return mavuBadRequest(QStringLiteral("Имя пользователя уже занято"));
    }
    if (model.accountByLogin(email)) {
      return mavuBadRequest(QStringLiteral("Этот адрес электронной почты уже используется"));
    }
    if (body.value(QLatin1String("password")).toString().size() < 6) {
      return mavuBadRequest(QStringLiteral("Пароль должен содержать не менее 6 символов"));
    }
    MavuServiceModel::Account account;
    account.username = username;
    account.email = email;
    account.password = body.value(QLatin1String("password")).toString();
    account.firstName = body.value(QLatin1String("first_name")).toString();
    account.lastName = body.value(QLatin1String("last_name")).toString();
    account.phone = body.value(QLatin1String("phone")).toString();
    // A new account starts inactive with a fixed code, so a test can activate it without reading a
    // message. auth/activation compares against this value.
    account.activated = false;
    account.activationCode = QStringLiteral("111111");
    // Keys with a field of their own on Account. Whatever else the body holds is kept in `extra`
    // under its own key with its JSON type intact: a "gender" sent at sign-up lands there, "phone"
    // does not. A new named field must be added to this set too, or it is stored twice.
    static const QSet<QString> named = {QStringLiteral("first_name"), QStringLiteral("last_name"),
                                        QStringLiteral("username"),   QStringLiteral("email"),
                                        QStringLiteral("password"),   QStringLiteral("phone")};
    for (auto it = body.begin(); it != body.end(); ++it) {
      if (!named.contains(it.key())) account.extra.insert(it.key(), it.value());
    }
    // The id is taken from the account addAccount returns, not from the local one filled in above.
    const qint64 id = model.addAccount(account).id;
    QJsonObject data = sessionAnswer(model, id);
    // The token is issued before activation, because auth/activation is itself a signed-in route
    // and could not be called without it.
    data.insert(QStringLiteral("activation_required"), true);
    return MavuGatewayReply::success(data);
  });

  mavuRouteSignedIn(
      gateway, QStringLiteral("auth/activation"),
      [](MavuServiceModel& model, qint64 me, const MavuGatewayCall& call) {
        MavuServiceModel::Account* account = model.account(me);
        if (!account) return mavuNotFound(QStringLiteral("Пользователь не найден"));
        // The code is left in place after a match, so repeating the call with the same code
        // succeeds again.
        if (call.body.value(QLatin1String("code")).toString() != account->activationCode) {
          return mavuBadRequest(QStringLiteral("Неверный код активации"));
        }
        account->activated = true;
        return MavuGatewayReply::success(QJsonObject{{QStringLiteral("activated"), true}});
      });

  mavuRouteSignedIn(gateway, QStringLiteral("auth/activation_resend"),
                    [](MavuServiceModel& model, qint64 me, const MavuGatewayCall&) {
                      MavuServiceModel::Account* account = model.account(me);
                      if (!account) return mavuNotFound(QStringLiteral("Пользователь не найден"));
                      // Only the state is checked. No new code is made, so the one set at sign-up
                      // stays valid after a resend.
                      if (account->activated) {
                        return mavuBadRequest(QStringLiteral("Аккаунт уже активирован"));
                      }
                      return MavuGatewayReply::success(QJsonObject{{QStringLiteral("sent"), true}});
                    });

  gateway.route(QStringLiteral("auth/forget_password"), [&gateway](const MavuGatewayCall& call) {
    MavuServiceModel& model = MavuServiceModel::of(gateway);
    MavuServiceModel::Account* account =
        model.accountByLogin(call.body.value(QLatin1String("email")).toString());
    // The test is on the address stored with the account, not on the text that was sent.
    if (!account || !account->email.contains(QLatin1Char('@'))) {
      return mavuBadRequest(QStringLiteral("Пользователь с таким адресом не найден"));
    }
    // Starts recovery with a fixed key. Clearing the confirmation makes a repeated request start
    // over: a key confirmed earlier has to be confirmed again before a reset.
    account->resetKey = QStringLiteral("222222");
    account->resetConfirmed = false;
    return MavuGatewayReply::success(QJsonObject{{QStringLiteral("sent"), true}});
  });

  gateway.route(
      QStringLiteral("auth/forget_password_confirm"), [&gateway](const MavuGatewayCall& call) {
        MavuServiceModel::Account* account = MavuServiceModel::of(gateway).accountByLogin(
            call.body.value(QLatin1String("email")).toString());
        // Without a preceding forget_password there is no key, and the call is refused before the
        // key is dereferenced.
        if (!account || !account->resetKey ||
            *account->resetKey != call.body.value(QLatin1String("reset_key")).toString()) {
          return mavuBadRequest(QStringLiteral("Неверный код восстановления"));
        }
        // Opens the way for forget_password_reset, which demands this flag as well as the key. The
        // key itself stays, since the reset call has to send it again.
        account->resetConfirmed = true;
        return MavuGatewayReply::success(QJsonObject{{QStringLiteral("valid"), true}});
      });

  gateway.route(
      QStringLiteral("auth/forget_password_reset"), [&gateway](const MavuGatewayCall& call) {
        MavuServiceModel::Account* account = MavuServiceModel::of(gateway).accountByLogin(
            call.body.value(QLatin1String("email")).toString());
        const QString password = call.body.value(QLatin1String("password")).toString();
        // A correct key is not enough: skipping the confirm step gives the same refusal as a wrong
        // key.
        if (!account || !account->resetKey || !account->resetConfirmed ||
            *account->resetKey != call.body.value(QLatin1String("reset_key")).toString()) {
          return mavuBadRequest(QStringLiteral("Неверный код восстановления"));
        }
        // A mismatch or a short password returns before anything is changed, so the client can
        // retry with the same confirmed key.
        if (password != call.body.value(QLatin1String("confirm")).toString()) {
          return mavuBadRequest(QStringLiteral("Пароли не совпадают"));
        }
        // The size counts UTF-16 units, the same limit as at sign-up: "12345" is refused, "123456"
        // passes.
        if (password.size() < 6) {
          return mavuBadRequest(QStringLiteral("Пароль должен содержать не менее 6 символов"));
        }
        account->password = password;
        // The key is used up by a successful reset. Sending the same request again fails until a
        // new forget_password sets another key.
        account->resetKey.reset();
        account->resetConfirmed = false;
        return MavuGatewayReply::success(QJsonObject{{QStringLiteral("reset"), true}});
      });

  gateway.route(QStringLiteral("auth/signout"), [&gateway](const MavuGatewayCall& call) {
    if (!gateway.userForToken(call.authToken)) return MavuTestGateway::unauthorized();
    // The token can be dereferenced only because the check above has already returned for calls
    // that matched no user.
    gateway.removeSession(*call.authToken);
    return MavuGatewayReply::success(QJsonObject{{QStringLiteral("signed_out"), true}});
  });

  // The three lists need no token. They are read from the model on every call, so a list changed
  // after registration shows up in the next answer.
  gateway.route(QStringLiteral("app/user_groups"), [&gateway](const MavuGatewayCall&) {
    return MavuGatewayReply::success(MavuServiceModel::of(gateway).userGroups);
  });
  gateway.route(QStringLiteral("app/genders"), [&gateway](const MavuGatewayCall&) {
    return MavuGatewayReply::success(MavuServiceModel::of(gateway).genders);
  });
  gateway.route(QStringLiteral("app/custom_fields"), [&gateway](const MavuGatewayCall&) {
    return MavuGatewayReply::success(MavuServiceModel::of(gateway).customFields);
  });

  mavuRouteSignedIn(
      gateway, QStringLiteral("mavu/push/unregister"),
      [](MavuServiceModel&, qint64, const MavuGatewayCall& call) {
        const QString id = call.body.value(QLatin1String("installation_id")).toString();
        // A value that is not a string reads as empty and is refused too. Otherwise the call is
        // only acknowledged; no installation is recorded or removed here.
        if (id.isEmpty()) return mavuBadRequest(QStringLiteral("Нет installation_id"));
        return MavuGatewayReply::success(QJsonObject{{QStringLiteral("unregistered"), true}});
      });
}
