// Session and account operations against the local gateway: the token held
// and kept in the store, the second factor, sign-out in every case,
// registration with its lists, activation and password recovery.
#include <QJsonArray>
#include <QJsonDocument>

#include "operations_fixture.h"
#include "services/profile/mavu_profile_operations.h"
#include "services/session/mavu_session_operations.h"

namespace {

// Position of a body key in the envelope as sent, for key-order checks.
qsizetype keyPosition(const MavuGatewayCall& call, const char* key) {
  const QByteArray body = call.rawBody.mid(call.rawBody.indexOf("\"body\""));
  return body.indexOf(QByteArray("\"") + key + "\":");
}

void expectKeyOrder(const MavuGatewayCall& call, std::initializer_list<const char*> keys) {
  qsizetype previous = -1;
  for (const char* key : keys) {
    const qsizetype position = keyPosition(call, key);
    EXPECT_GT(position, previous) << key;
    previous = position;
  }
}

const QString kMissingToken =
    QStringLiteral("JWT не выдан. Если включена двухфакторная защита, введите код в форме 2FA.");

}  // namespace

class SessionOperations : public OperationsFixture {
 protected:
  MavuProfileOperations& profile() { return operations<MavuProfileOperations>(); }
};

TEST_F(SessionOperations, SignInHoldsAndStoresAJwtOfTheAccount) {
  // The password is sent unchanged, so one with a blank fails.
  EXPECT_EQ(
      failure(session().signIn(QStringLiteral("demo"), QStringLiteral(" mavu-demo"))).statusCode(),
      400);
  EXPECT_FALSE(api().isAuthenticated());
  const auto second =
      wait(session().signIn(QStringLiteral("  demo \n"), QStringLiteral("mavu-demo")));
  EXPECT_FALSE(second.has_value());
  ASSERT_TRUE(api().isAuthenticated());
  EXPECT_EQ(session().sessionUserId(), QStringLiteral("1001"));
  EXPECT_EQ(store.values().value(MavuSessionOperations::kSessionTokenKey), *api().sessionToken());

  const MavuGatewayCall call = lastCall(QStringLiteral("auth/signin"));
  EXPECT_EQ(call.method, QStringLiteral("POST"));
  EXPECT_EQ(call.body.value("username_email").toString(), QStringLiteral("demo"));
  EXPECT_EQ(call.body.value("password").toString(), QStringLiteral("mavu-demo"));
  EXPECT_EQ(call.body.value("device_type").toString(), QStringLiteral("A"));
  EXPECT_EQ(call.body.value("device_name").toString(), QStringLiteral("MAVU Windows"));
  EXPECT_TRUE(call.body.value("device_os_version").isString());
  expectKeyOrder(call,
                 {"username_email", "password", "device_type", "device_os_version", "device_name"});

  // The held token opens the account's routes.
  EXPECT_EQ(wait(profile().interfaceDesign()), QStringLiteral("classic"));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/profile/preferences")).authToken, api().sessionToken());
}

TEST_F(SessionOperations, WrongPasswordPassesTheServersFailureOn) {
  const MavuApiException error =
      failure(session().signIn(QStringLiteral("demo"), QStringLiteral("wrong")));
  EXPECT_EQ(error.statusCode(), 400);
  EXPECT_EQ(error.message(), QStringLiteral("Неверное имя пользователя или пароль"));
  EXPECT_FALSE(api().isAuthenticated());
  EXPECT_TRUE(store.values().isEmpty());
}

TEST_F(SessionOperations, SecondFactorAccountSignsInWithItsCode) {
  const auto userId = wait(session().signIn(QStringLiteral("guard"), QStringLiteral("mavu-guard")));
  ASSERT_EQ(userId, QStringLiteral("1002"));
  EXPECT_FALSE(api().isAuthenticated());
  EXPECT_TRUE(store.values().isEmpty());

  const MavuApiException wrong =
      failure(session().twoFactor(QStringLiteral("000000"), QStringLiteral("1002")));
  EXPECT_EQ(wrong.message(), QStringLiteral("Неверный код подтверждения"));
  EXPECT_FALSE(api().isAuthenticated());

  wait(session().twoFactor(QStringLiteral("246810"), QStringLiteral("1002")));
  EXPECT_EQ(session().sessionUserId(), QStringLiteral("1002"));
  EXPECT_EQ(store.values().value(MavuSessionOperations::kSessionTokenKey), *api().sessionToken());
  const MavuGatewayCall call = lastCall(QStringLiteral("auth/two_factor_authentication"));
  expectKeyOrder(call,
                 {"two_factor_key", "user_id", "device_type", "device_os_version", "device_name"});
  EXPECT_EQ(call.body.value("user_id").toString(), QStringLiteral("1002"));
}

struct SignInAnswer {
  const char* name;
  const char* data;  // JSON of `data`
  std::optional<QString> secondFactorUser;
  bool missingToken;
};

class SignInAnswers : public OperationsFixture,
                      public ::testing::WithParamInterface<SignInAnswer> {};

TEST_P(SignInAnswers, ReadTheSecondFactorOrTheToken) {
  const SignInAnswer& c = GetParam();
  api().setSessionToken(QStringLiteral("earlier"));
  answerDataOnce(QStringLiteral("auth/signin"), QJsonDocument::fromJson(c.data).object());
  if (c.missingToken) {
    EXPECT_OWN_FAILURE(
        failure(session().signIn(QStringLiteral("demo"), QStringLiteral("x"))),
        "JWT не выдан. Если включена двухфакторная защита, введите код в форме 2FA.");
    EXPECT_EQ(api().sessionToken(), QStringLiteral("earlier"));
    return;
  }
  const auto result = wait(session().signIn(QStringLiteral("demo"), QStringLiteral("x")));
  EXPECT_EQ(result, c.secondFactorUser);
  if (c.secondFactorUser) {
    EXPECT_EQ(api().sessionToken(), QStringLiteral("earlier"));
    EXPECT_TRUE(store.values().isEmpty());
  } else {
    EXPECT_EQ(api().sessionToken(), QStringLiteral("a.b.c"));
    EXPECT_EQ(store.values().value(MavuSessionOperations::kSessionTokenKey),
              QStringLiteral("a.b.c"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SignInAnswers,
    ::testing::Values(SignInAnswer{"TrueWithNumericUser", R"({"2FA": true, "user_id": 17})",
                                   QStringLiteral("17"), false},
                      SignInAnswer{"OneWithTextUser", R"({"2FA": 1, "user_id": "17"})",
                                   QStringLiteral("17"), false},
                      SignInAnswer{"TextOneIsNoSecondFactor", R"({"2FA": "1", "user_id": 17})",
                                   std::nullopt, true},
                      SignInAnswer{"EmptyUserFallsThrough", R"({"2FA": true, "user_id": ""})",
                                   std::nullopt, true},
                      SignInAnswer{"MissingUserFallsThroughToToken",
                                   R"({"2FA": true, "token": "a.b.c"})", std::nullopt, false},
                      SignInAnswer{"NullToken", R"({"token": null})", std::nullopt, true},
                      SignInAnswer{"EmptyToken", R"({"token": ""})", std::nullopt, true},
                      SignInAnswer{"PlainToken", R"({"token": "a.b.c"})", std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionOperations, FailedStoreWriteLeavesTheClientSignedOut) {
  store.setFailure(QStringLiteral("locked"));
  EXPECT_THROW(wait(session().signIn(QStringLiteral("demo"), QStringLiteral("mavu-demo"))),
               MavuSecureStoreException);
  EXPECT_FALSE(api().sessionToken().has_value());
  EXPECT_FALSE(session().sessionUserId().has_value());
}

TEST_F(SessionOperations, SignOutEndsTheServerSessionAndClearsTheStore) {
  signInDemo();
  const QString token = *api().sessionToken();
  wait(session().signOut());
  EXPECT_FALSE(api().sessionToken().has_value());
  EXPECT_FALSE(store.values().contains(MavuSessionOperations::kSessionTokenKey));
  EXPECT_EQ(lastCall(QStringLiteral("auth/signout")).authToken, token);
  EXPECT_FALSE(gateway.userForToken(token).has_value());
}

TEST_F(SessionOperations, SignOutWithoutTokenOnlyClearsTheStore) {
  wait(store.write(MavuSessionOperations::kSessionTokenKey, QStringLiteral("stale")));
  api().setSessionToken(QString());
  wait(session().signOut());
  EXPECT_EQ(callCount(QStringLiteral("auth/signout")), 0);
  EXPECT_FALSE(store.values().contains(MavuSessionOperations::kSessionTokenKey));
  EXPECT_FALSE(api().sessionToken().has_value());
}

TEST_F(SessionOperations, SignOutClearsEvenWhenTheServerFails) {
  signInDemo();
  answerOnce(QStringLiteral("auth/signout"),
             QJsonObject{{"status", "error"}, {"message", "Сбой сервера"}}, 500);
  const MavuApiException error = failure(session().signOut());
  EXPECT_EQ(error.statusCode(), 500);
  EXPECT_EQ(error.message(), QStringLiteral("Сбой сервера"));
  EXPECT_FALSE(api().sessionToken().has_value());
  EXPECT_FALSE(store.values().contains(MavuSessionOperations::kSessionTokenKey));
}

TEST_F(SessionOperations, RestoreSessionFollowsTheStore) {
  signInDemo();
  const QString token = *api().sessionToken();
  MavuApi second(options());
  // Before a restore the stored token is given out but not held.
  EXPECT_EQ(wait(MavuSessionOperations(second).nativeBackgroundSession()), token);
  EXPECT_FALSE(second.sessionToken().has_value());
  wait(MavuSessionOperations(second).restoreSession());
  EXPECT_EQ(second.sessionToken(), token);
  EXPECT_EQ(MavuSessionOperations(second).sessionUserId(), QStringLiteral("1001"));

  wait(store.remove(MavuSessionOperations::kSessionTokenKey));
  wait(MavuSessionOperations(second).restoreSession());
  EXPECT_FALSE(second.sessionToken().has_value());
  EXPECT_FALSE(wait(MavuSessionOperations(second).nativeBackgroundSession()).has_value());

  second.setSessionToken(QStringLiteral("kept"));
  store.setFailure(QStringLiteral("locked"));
  EXPECT_THROW(wait(MavuSessionOperations(second).restoreSession()), MavuSecureStoreException);
  EXPECT_EQ(second.sessionToken(), QStringLiteral("kept"));
}

TEST_F(SessionOperations, SignUpSendsFieldsExtrasAndDeviceInOrder) {
  MavuOrderedObject extra{{QStringLiteral("gender"), 2},
                          {QStringLiteral("first_name"), QStringLiteral("Вера")},
                          {QStringLiteral("device_type"), QStringLiteral("Z")}};
  const QJsonObject answer = wait(session().signUp(
      QStringLiteral(" vera@mavu.local "), QStringLiteral(" Вера "), QStringLiteral(" Лебедева "),
      QStringLiteral(" secret1 "), QStringLiteral(" +7 900 "), extra, QStringLiteral(" vera ")));
  EXPECT_EQ(answer.value("status").toString(), QStringLiteral("success"));
  EXPECT_TRUE(answer.value("data").toObject().value("activation_required").toBool());
  EXPECT_TRUE(api().isAuthenticated());
  EXPECT_EQ(store.values().value(MavuSessionOperations::kSessionTokenKey), *api().sessionToken());

  const MavuGatewayCall call = lastCall(QStringLiteral("auth/signup"));
  expectKeyOrder(call, {"first_name", "last_name", "username", "email", "password", "phone",
                        "gender", "device_type", "device_os_version", "device_name"});
  EXPECT_EQ(call.body.value("first_name").toString(), QStringLiteral("Вера"));
  EXPECT_EQ(call.body.value("last_name").toString(), QStringLiteral("Лебедева"));
  EXPECT_EQ(call.body.value("email").toString(), QStringLiteral("vera@mavu.local"));
  EXPECT_EQ(call.body.value("password").toString(), QStringLiteral(" secret1 "));
  EXPECT_EQ(call.body.value("phone").toString(), QStringLiteral("+7 900"));
  EXPECT_EQ(call.body.value("device_type").toString(), QStringLiteral("A"));
  EXPECT_EQ(call.body.value("gender").toInt(), 2);

  // The new account is activated with the code it was sent.
  EXPECT_EQ(failure(session().activateAccount(QStringLiteral("999999"))).message(),
            QStringLiteral("Неверный код активации"));
  wait(session().resendActivationCode());
  EXPECT_EQ(lastCall(QStringLiteral("auth/activation_resend")).body, QJsonObject());
  wait(session().activateAccount(QStringLiteral(" 111111 ")));
  EXPECT_EQ(lastCall(QStringLiteral("auth/activation")).body.value("code").toString(),
            QStringLiteral("111111"));
  EXPECT_EQ(failure(session().resendActivationCode()).message(),
            QStringLiteral("Аккаунт уже активирован"));
}

TEST_F(SessionOperations, PasswordRecoveryChangesThePassword) {
  wait(session().requestPasswordReset(QStringLiteral(" ivan@mavu.local ")));
  EXPECT_EQ(lastCall(QStringLiteral("auth/forget_password")).body.value("email").toString(),
            QStringLiteral("ivan@mavu.local"));
  EXPECT_EQ(failure(session().confirmPasswordReset(QStringLiteral("ivan@mavu.local"),
                                                   QStringLiteral("000000")))
                .message(),
            QStringLiteral("Неверный код восстановления"));
  wait(session().confirmPasswordReset(QStringLiteral("ivan@mavu.local"),
                                      QStringLiteral(" 222222 ")));
  wait(session().resetPassword(QStringLiteral("ivan@mavu.local "), QStringLiteral("222222"),
                               QStringLiteral("new-secret")));
  const MavuGatewayCall call = lastCall(QStringLiteral("auth/forget_password_reset"));
  expectKeyOrder(call, {"email", "reset_key", "password", "confirm"});
  EXPECT_EQ(call.body.value("confirm").toString(), QStringLiteral("new-secret"));

  EXPECT_EQ(
      failure(session().signIn(QStringLiteral("ivan"), QStringLiteral("mavu-friend"))).statusCode(),
      400);
  signInAs(QStringLiteral("ivan"), QStringLiteral("new-secret"));
  EXPECT_EQ(session().sessionUserId(), QStringLiteral("1003"));
}

TEST_F(SessionOperations, RegistrationListsKeepOnlyObjects) {
  const auto groups = wait(session().registrationGroups());
  ASSERT_EQ(groups.size(), 2);
  EXPECT_EQ(groups.first().value("user_group_title").toString(), QStringLiteral("Слушатель"));
  EXPECT_EQ(wait(session().registrationCustomFields()).size(), 1);

  answerDataOnce(QStringLiteral("app/genders"), QJsonArray{QJsonObject{{"gender_id", 1}}, 5, "x"});
  EXPECT_EQ(wait(session().registrationGenders()).size(), 1);
  answerDataOnce(QStringLiteral("app/genders"), QJsonObject{{"gender_id", 1}});
  EXPECT_OWN_FAILURE(failure(session().registrationGenders()),
                     "Сервер вернул неверный список для app/genders");
}

TEST_F(SessionOperations, PushUnregisterNeedsAnIdOfAtMost4096Characters) {
  signInDemo();
  wait(session().unregisterFcmInstallation(QString()));
  wait(session().unregisterFcmInstallation(QString(4097, QLatin1Char('f'))));
  EXPECT_EQ(callCount(QStringLiteral("mavu/push/unregister")), 0);
  wait(session().unregisterFcmInstallation(QString(4096, QLatin1Char('f'))));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/push/unregister"))
                .body.value("installation_id")
                .toString()
                .size(),
            4096);
}
