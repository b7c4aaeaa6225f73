// The way in through the local gateway: restore, sign-in with a second factor,
// the error line of every status, registration, recovery and sign-out.
#include <QtCore/QJsonArray>
#include <QtTest/QSignalSpy>

#include "base/mavu_signal_wait.h"
#include "mavu_service_model.h"
#include "screens/session/mavu_account_form_state.h"
#include "screens/session/mavu_api_panel_state.h"
#include "screens/session/mavu_login_state.h"
#include "services/gateway/mavu_api.h"
#include "services/session/mavu_app_state.h"
#include "services/session/mavu_fcm_push.h"
#include "services/session/mavu_timed_secure_store.h"
#include "session_fixture.h"

namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------- restore

class RestoreTest : public SessionFixture {};

// The token goes straight into the store and the gateway never issued it, so the case covers
// restore alone: whatever non-empty token is stored becomes the session.
TEST_F(RestoreTest, StoredTokenSignsIn) {
  mavuWait(store.write(MavuSessionOperations::kSessionTokenKey, QStringLiteral("a.b.c")));
  MavuAppState state(options());
  QSignalSpy changed(&state, &MavuAppState::changed);
  // The state reports restoring from its construction on, before restore() is called, and stops
  // only when that task has ended.
  EXPECT_TRUE(state.restoring());
  wait(state.restore());
  EXPECT_FALSE(state.restoring());
  EXPECT_TRUE(state.authenticated());
  EXPECT_EQ(state.api().sessionToken(), QStringLiteral("a.b.c"));
  EXPECT_GE(changed.count(), 1);
}

// Two rounds over one store: first it answers that there is no token, then its calls fail. Both
// must end with restoring() false and no session, so a locked store cannot leave the start
// waiting. The streamed flag tells which round failed.
TEST_F(RestoreTest, AbsentTokenOrFailingStoreShowsSignIn) {
  for (bool failing : {false, true}) {
    store.setFailure(failing ? std::optional<QString>("locked") : std::nullopt);
    MavuAppState state(options());
    wait(state.restore());
    EXPECT_FALSE(state.restoring());
    EXPECT_FALSE(state.authenticated()) << failing;
  }
}

// Here the key is present, unlike in the absent-token case, so the read succeeds and restore() has
// to turn the value itself down.
TEST_F(RestoreTest, EmptyStoredTokenIsNoSession) {
  mavuWait(store.write(MavuSessionOperations::kSessionTokenKey, QString()));
  MavuAppState state(options());
  wait(state.restore());
  EXPECT_FALSE(state.authenticated());
}

// A token the server no longer accepts still restores (the client checks no
// expiry); sign-out then ends the session although the server refuses it.
TEST_F(RestoreTest, ExpiredTokenRestoresAndSignsOutCleanly) {
  mavuWait(store.write(MavuSessionOperations::kSessionTokenKey, QStringLiteral("expired.token.x")));
  MavuAppState state(options());
  wait(state.restore());
  EXPECT_TRUE(state.authenticated());
  wait(state.logout());
  EXPECT_FALSE(state.authenticated());
  // Both copies of the token must go. A stored one would bring the session back at the next
  // restore, and one left in the api would keep it signed in for the rest of this run.
  EXPECT_FALSE(storedToken().has_value());
  EXPECT_FALSE(state.api().sessionToken().has_value());
}

// A store that never answers while it lives; its reads end when it goes, as
// a keychain's calls end with its connection, so no waiting frame stays.
class SilentStore : public MavuSecureStore {
 public:
  // The wait is tied to a member of the store, so a pending read resumes only when the store is
  // destroyed. It then returns a token instead of nothing, which makes the late answer one that
  // could be mistaken for a session.
  QCoro::Task<std::optional<QString>> read(QString) override {
    auto closing = mavuSignalOrGone(&_open, &QObject::destroyed);
    co_await std::move(closing);
    co_return QStringLiteral("late.token.value");
  }
  // Writes and removals finish at once, so a read is the only call that can hang here.
  QCoro::Task<void> write(QString, QString) override { co_return; }
  QCoro::Task<void> remove(QString) override { co_return; }

 private:
  // Destroyed together with the store, and its destroyed signal is what releases the pending
  // reads.
  QObject _open;
};

// The silent store is declared first and so destroyed last: the timed store refers to it, and the
// state's options point at the timed store. Its read is still pending when the checks run, so only
// the 200 ms limit can have ended restore().
TEST_F(RestoreTest, HangingKeychainGivesUpAndLeavesNoToken) {
  SilentStore silent;
  MavuTimedSecureStore timed(silent, 200ms);
  MavuApiOptions o = options();
  o.secureStore = &timed;
  MavuAppState state(o);
  wait(state.restore());
  EXPECT_FALSE(state.restoring());
  EXPECT_FALSE(state.authenticated());
  EXPECT_FALSE(state.api().sessionToken().has_value());
}

// The 2 s limit is far above what an in-memory store needs, so the wrapper's own time limit plays
// no part here. A missing key has to come back as nullopt and a failure as the secure store's
// exception, which keeps the two apart for the caller.
TEST_F(RestoreTest, TimedStorePassesAnswersThrough) {
  MavuTimedSecureStore timed(store, 2s);
  wait(timed.write("k", "v"));
  EXPECT_EQ(wait(timed.read("k")), QStringLiteral("v"));
  wait(timed.remove("k"));
  EXPECT_EQ(wait(timed.read("k")), std::nullopt);
  store.setFailure(QStringLiteral("locked"));
  const std::exception_ptr error = failureOf(timed.read("k"));
  ASSERT_TRUE(error);
  EXPECT_THROW(std::rethrow_exception(error), MavuSecureStoreException);
}

// ---------------------------------------------------------------- sign-in

class SignInTest : public SessionFixture {
 protected:
  // The initializer already calls api(), which builds the services on first use. That works
  // because the base fixture's gateway and store exist by then, and it gives this state the same
  // session that the tests read through api().
  MavuLoginState login{MavuSessionOperations(api())};
};

TEST_F(SignInTest, DemoAccountSignsIn) {
  QSignalSpy signedIn(&login, &MavuLoginState::signedIn);
  // The spaces around the login must not matter: the padded text still has to match the account
  // demo.
  login.setLogin("  demo ");
  login.setPassword("mavu-demo");
  wait(login.signin());
  EXPECT_EQ(signedIn.count(), 1);
  EXPECT_FALSE(login.busy());
  EXPECT_FALSE(login.error().has_value());
  EXPECT_TRUE(api().isAuthenticated());
  // Sign-in has to leave the same token in the api, for this run, and in the store, where a later
  // restore looks for it.
  EXPECT_EQ(storedToken(), api().sessionToken());
  EXPECT_EQ(MavuSessionOperations(api()).sessionUserId(), QStringLiteral("1001"));
}

// A login of spaces counts as empty, but a password of spaces does not. The first two attempts
// stop before any request, which is why the gateway's whole call list is checked before the third
// one goes out.
TEST_F(SignInTest, EmptyInputsMakeNoCall) {
  login.setLogin("   ");
  login.setPassword("x");
  wait(login.signin());
  EXPECT_EQ(login.error(), QStringLiteral("Введите логин и пароль"));
  login.setLogin("demo");
  login.setPassword("");
  wait(login.signin());
  EXPECT_EQ(login.error(), QStringLiteral("Введите логин и пароль"));
  EXPECT_TRUE(gateway.calls().isEmpty());
  // A password of spaces is sent as it is.
  login.setPassword("   ");
  wait(login.signin());
  ASSERT_EQ(gateway.callsTo("auth/signin").size(), 1);
  // The three spaces must arrive unchanged, since trimming a password would alter what the user
  // chose. The gateway then refuses them as a wrong password.
  EXPECT_EQ(gateway.callsTo("auth/signin")[0].body["password"], "   ");
  EXPECT_EQ(login.error(), QStringLiteral("Не удалось войти. Проверьте данные аккаунта."));
}

// One method serves both steps: signin() sends the credentials until codeStep() is true, and the
// code after that. The signedIn signal has to wait for the second step, as the first one yields no
// session.
TEST_F(SignInTest, SecondFactorAsksForTheCodeThenSignsIn) {
  QSignalSpy signedIn(&login, &MavuLoginState::signedIn);
  QSignalSpy codeStep(&login, &MavuLoginState::codeStepEntered);
  login.setLogin("guard");
  login.setPassword("mavu-guard");
  login.toggleShowPassword();
  // The leftover code and the shown password are set on purpose, so that the checks below prove
  // that entering the code step resets both.
  login.setCode("stale");
  wait(login.signin());
  EXPECT_TRUE(login.codeStep());
  EXPECT_EQ(login.pendingUserId(), QStringLiteral("1002"));
  EXPECT_EQ(codeStep.count(), 1);
  EXPECT_TRUE(login.code().isEmpty());
  EXPECT_FALSE(login.showPassword());
  EXPECT_FALSE(api().isAuthenticated());
  EXPECT_EQ(signedIn.count(), 0);

  wait(login.signin());  // empty code
  EXPECT_EQ(login.error(), QStringLiteral("Введите код подтверждения"));
  EXPECT_EQ(gateway.callsTo("auth/two_factor_authentication").size(), 0);

  login.setCode("000000");
  wait(login.signin());
  EXPECT_EQ(login.error(), QStringLiteral("Проверьте код подтверждения."));
  // A wrong code keeps the user on the code step, so another code can be tried without the
  // password being entered again.
  EXPECT_TRUE(login.codeStep());

  login.setCode(" 246810 ");
  wait(login.signin());
  EXPECT_EQ(signedIn.count(), 1);
  // The rejected 000000 was recorded as a call too, so the last one is checked. It must hold the
  // code without the spaces typed around it.
  EXPECT_EQ(gateway.callsTo("auth/two_factor_authentication").last().body["two_factor_key"],
            "246810");
  EXPECT_TRUE(api().isAuthenticated());
}

TEST_F(SignInTest, BackToCredentialsKeepsLoginAndStartsOver) {
  login.setLogin("guard");
  login.setPassword("mavu-guard");
  wait(login.signin());
  ASSERT_TRUE(login.codeStep());
  login.setCode("12");
  login.backToCredentials();
  EXPECT_FALSE(login.codeStep());
  EXPECT_TRUE(login.code().isEmpty());
  EXPECT_EQ(login.login(), "guard");
  // Neither field is filled in again, so this attempt also shows that the password was kept. Two
  // calls to auth/signin mean that going back really returned to the first step and did not send a
  // code.
  wait(login.signin());
  EXPECT_TRUE(login.codeStep());
  EXPECT_EQ(gateway.callsTo("auth/signin").size(), 2);
}

// One row drives both steps with the same fault, because the same status can need a different line
// for the credentials than for the code.
struct StatusCase {
  std::optional<int> status;  // none: the connection drops
  const char* credentialsMessage;
  const char* codeMessage;
};

class SignInStatusTest : public SessionFixture, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(SignInStatusTest, ErrorLineFollowsTheStatus) {
  const StatusCase c = GetParam();
  const auto fault =
      c.status ? MavuGatewayFault::httpStatus(*c.status) : MavuGatewayFault::dropAfterRequest();
  // This fixture derives from SessionFixture directly, so it has no login member and each case
  // makes its own.
  MavuLoginState login{MavuSessionOperations(api())};
  login.setLogin("guard");
  login.setPassword("mavu-guard");
  gateway.setFault("auth/signin", fault);
  wait(login.signin());
  EXPECT_EQ(login.error(), QString::fromUtf8(c.credentialsMessage));
  EXPECT_FALSE(login.codeStep());
  EXPECT_FALSE(login.busy());

  // With the fault still set, auth/signin would fail again and the code step would never be
  // reached.
  gateway.clearFaults();
  wait(login.signin());
  ASSERT_TRUE(login.codeStep());
  login.setCode("246810");
  gateway.setFault("auth/two_factor_authentication", fault);
  wait(login.signin());
  EXPECT_EQ(login.error(), QString::fromUtf8(c.codeMessage));
  // A failed code call must not throw the user back to the credentials, whatever the status was.
  EXPECT_TRUE(login.codeStep());
  EXPECT_FALSE(api().isAuthenticated());
}

const char* const kTransport =
    "Не удалось выполнить вход. Проверьте подключение и попробуйте ещё раз.";

// The client errors 400, 401 and 403 blame the input, so the line depends on the step: 401 asks to
// check the account data first and the code later. 429 reads the same in both steps. A 500 and a
// dropped connection share the transport line, as neither says anything about the input.
INSTANTIATE_TEST_SUITE_P(
    Statuses, SignInStatusTest,
    ::testing::Values(StatusCase{400, "Не удалось войти. Проверьте данные аккаунта.",
                                 "Проверьте код подтверждения."},
                      StatusCase{401, "Не удалось войти. Проверьте данные аккаунта.",
                                 "Проверьте код подтверждения."},
                      StatusCase{403, "Не удалось войти. Проверьте данные аккаунта.",
                                 "Проверьте код подтверждения."},
                      StatusCase{429, "Слишком много попыток. Попробуйте позже.",
                                 "Слишком много попыток. Попробуйте позже."},
                      StatusCase{500, kTransport, kTransport},
                      StatusCase{std::nullopt, kTransport, kTransport}));

// The reply counts as a success but holds neither a token nor a user to confirm by code, so
// sign-in can go no further. It must end in an error line and not pass for a session.
TEST_F(SignInTest, AnswerWithoutTokenShowsTheGenericLine) {
  gateway.route("auth/signin", [](const MavuGatewayCall&) {
    return MavuGatewayReply::success(QJsonObject{{"2FA", "1"}});
  });
  login.setLogin("demo");
  login.setPassword("mavu-demo");
  wait(login.signin());
  EXPECT_EQ(login.error(), QString::fromUtf8(kTransport));
  EXPECT_FALSE(api().isAuthenticated());
}

// The held reply keeps the first request open while the second signin() runs. A QCoro task starts
// when it is called, so busy() is already true before anything is awaited, and the second call has
// to return without a request. The first is awaited before the count so that it is final.
TEST_F(SignInTest, SecondCallWhileBusyIsIgnored) {
  gateway.setFault("auth/signin", MavuGatewayFault::holdHeaders(300ms));
  login.setLogin("demo");
  login.setPassword("mavu-demo");
  auto first = login.signin();
  EXPECT_TRUE(login.busy());
  wait(login.signin());
  wait(std::move(first));
  EXPECT_EQ(gateway.callsTo("auth/signin").size(), 1);
}

TEST_F(SignInTest, AnswerAfterTheScreenClosedIsDropped) {
  gateway.setFault("auth/signin", MavuGatewayFault::holdHeaders(200ms));
  auto state = std::make_unique<MavuLoginState>(MavuSessionOperations(api()));
  state->setLogin("demo");
  state->setPassword("mavu-demo");
  auto task = state->signin();
  // The request has already started, so the coroutine resumes after its state object is gone and
  // must not touch any of its members.
  state.reset();
  wait(std::move(task));  // no crash, nothing touched
  // The session belongs to the services, which outlive the screen. Closing the screen therefore
  // drops its signals and fields but not the sign-in itself.
  EXPECT_TRUE(api().isAuthenticated());
}

// ---------------------------------------------------------------- registration

class RegistrationTest : public SessionFixture {
 protected:
  // Replaces the settings reply, so it has to be called before openForm(), which loads it. The
  // object is captured by value because the handler runs after this method has returned.
  void siteWith(QJsonObject system) {
    gateway.route("app/settings", [system](const MavuGatewayCall&) {
      return MavuGatewayReply::success(QJsonObject{{"system", system}});
    });
  }

  // Opens the form in registration mode, with the options loaded and a fixed date. The date is set
  // before loading because the suggested birth year is worked out from it, and a real clock would
  // change the result from year to year.
  std::unique_ptr<MavuAccountFormState> openForm() {
    auto form = std::make_unique<MavuAccountFormState>(MavuSessionOperations(api()), true);
    form->setTodayForTesting(QDate(2026, 12, 15));
    wait(form->loadRegistrationOptions());
    return form;
  }

  // Fills in values that pass the form's checks, so a test can then spoil a single one. Gender,
  // birth date and account type are left as the form has them after loading.
  static void fill(MavuAccountFormState& form) {
    MavuRegistrationValues& v = form.values();
    v.firstName = "Олег";
    v.lastName = "Новиков";
    v.username = "oleg.n";
    v.email = "oleg@mavu.local";
    v.password = v.passwordRepeat = "secret-9";
    v.termsAccepted = true;
  }
};

TEST_F(RegistrationTest, LoadsTheSiteRulesAndLists) {
  MavuServiceModel::of(gateway).genders =
      QJsonArray{QJsonObject{{"gender_id", 3}, {"gender_name", "Ж"}}};
  MavuServiceModel::of(gateway).userGroups = QJsonArray{QJsonObject{{"user_group_id", 7}}};
  // Switches arrive both as the text "1" and as the number 1, and either has to count as on.
  siteWith({{"select_user_group_enabled", "1"},
            {"minimum_age", 21},
            {"activation_enabled", 1},
            {"activation_type", "sms"}});
  auto form = openForm();
  EXPECT_FALSE(form->loadingOptions());
  EXPECT_FALSE(form->optionsError().has_value());
  EXPECT_TRUE(form->primaryShown());
  EXPECT_TRUE(form->site().smsActivation);
  EXPECT_EQ(form->site().minimumAge, 21);
  // The first entry of each loaded list becomes the preselected value: gender 3 and group 7 here,
  // not a fixed default.
  EXPECT_EQ(form->values().gender, 3);
  EXPECT_EQ(form->values().accountType, 7);
  // The youngest allowed year is suggested: 2026 from the fixed date less the minimum age of 21
  // gives 2005.
  EXPECT_EQ(form->values().birthYear, 2005);
  EXPECT_EQ(gateway.callsTo("app/genders").size(), 1);
  EXPECT_EQ(gateway.callsTo("app/user_groups").size(), 1);
}

// Each list hangs on its own switch: genders are loaded unless disabled, user groups only when the
// site turns their choice on. With the second key left out, neither is requested.
TEST_F(RegistrationTest, ListsThatAreNotAskedForAreNotLoaded) {
  siteWith({{"genders_disabled", true}});
  auto form = openForm();
  EXPECT_TRUE(gateway.callsTo("app/genders").isEmpty());
  EXPECT_TRUE(gateway.callsTo("app/user_groups").isEmpty());
  EXPECT_TRUE(form->site().gendersDisabled);
}

// The reply is a success with an object where a list is expected, so the form has to check its
// shape. The message names the route, and the form cannot be sent until a later load succeeds.
TEST_F(RegistrationTest, LoadFailuresEndInTheOptionsError) {
  gateway.route("app/genders", [](const MavuGatewayCall&) {
    return MavuGatewayReply::success(QJsonObject{{"x", 1}});
  });
  auto form = openForm();
  EXPECT_EQ(form->optionsError(), QStringLiteral("Сервер вернул неверный список для app/genders"));
  EXPECT_FALSE(form->primaryShown());

  gateway.setFault("app/custom_fields", MavuGatewayFault::dropAfterRequest());
  wait(form->loadRegistrationOptions());
  ASSERT_TRUE(form->optionsError().has_value());
  EXPECT_FALSE(form->optionsError()->isEmpty());

  // Retry after the site recovers.
  gateway.clearFaults();
  // Clearing the faults does not undo the replaced app/genders handler, so the routes are
  // registered again before the retry.
  registerSessionRoutes(gateway);
  wait(form->loadRegistrationOptions());
  EXPECT_FALSE(form->optionsError().has_value());
  EXPECT_TRUE(form->primaryShown());
}

TEST_F(RegistrationTest, ClosedRegistrationSendsNothing) {
  // A key that is present but null closes registration, while the tests that leave the key out can
  // still sign up.
  siteWith({{"registration_enabled", QJsonValue()}});
  auto form = openForm();
  EXPECT_FALSE(form->site().registrationOpen);
  EXPECT_FALSE(form->primaryShown());
  fill(*form);
  // The button is hidden, but submit() is called anyway: it has to refuse by itself and not rely
  // on the screen.
  wait(form->submit());
  EXPECT_EQ(form->message(), QStringLiteral("Регистрация сейчас закрыта"));
  EXPECT_TRUE(gateway.callsTo("auth/signup").isEmpty());
}

TEST_F(RegistrationTest, CheckFailureSendsNothingAndKeepsValues) {
  auto form = openForm();
  fill(*form);
  form->values().passwordRepeat = "other";
  wait(form->submit());
  EXPECT_EQ(form->message(), QStringLiteral("Пароли не совпадают"));
  EXPECT_TRUE(gateway.callsTo("auth/signup").isEmpty());
  EXPECT_EQ(form->values().username, "oleg.n");
}

TEST_F(RegistrationTest, WithoutActivationSignsInAtOnce) {
  auto form = openForm();
  fill(*form);
  QSignalSpy finished(form.get(), &MavuAccountFormState::finished);
  wait(form->submit());
  ASSERT_EQ(finished.count(), 1);
  // The argument tells whether the flow ended with a session: true after a registration, false
  // after a recovery.
  EXPECT_TRUE(finished[0][0].toBool());
  EXPECT_TRUE(api().isAuthenticated());
  // QList::value(0) yields an empty call when none was recorded, so the checks below fail instead
  // of reading past the end.
  const MavuGatewayCall call = gateway.callsTo("auth/signup").value(0);
  EXPECT_EQ(call.body["first_name"], "Олег");
  EXPECT_EQ(call.body["username"], "oleg.n");
  EXPECT_EQ(call.body["gender"], 1);
  EXPECT_EQ(call.body["privacy_agree"], 1);
  EXPECT_EQ(call.body["device_type"], "A");
}

// With usernames shown instead of names, empty name fields pass the form's checks, and the
// username oleg.n is sent in place of both.
TEST_F(RegistrationTest, HiddenNamesSendTheUsername) {
  siteWith({{"show_usernames_enabled", 1}, {"genders_disabled", 1}});
  auto form = openForm();
  fill(*form);
  form->values().firstName.clear();
  form->values().lastName.clear();
  wait(form->submit());
  const MavuGatewayCall call = gateway.callsTo("auth/signup").value(0);
  EXPECT_EQ(call.body["first_name"], "oleg.n");
  EXPECT_EQ(call.body["last_name"], "oleg.n");
}

// Sign-up and activation share submit(), and awaitingActivation() decides which one it does. The
// finished signal is held back until the code is accepted, although the session exists from
// sign-up on.
TEST_F(RegistrationTest, ActivationByCode) {
  siteWith({{"activation_enabled", 1}, {"invitation_enabled", 1}});
  auto form = openForm();
  fill(*form);
  form->values().code = "INVITE-1";
  QSignalSpy finished(form.get(), &MavuAccountFormState::finished);
  wait(form->submit());
  EXPECT_EQ(finished.count(), 0);
  EXPECT_TRUE(form->awaitingActivation());
  EXPECT_EQ(form->heading(), QStringLiteral("Подтвердите аккаунт"));
  EXPECT_EQ(form->subheading(), QStringLiteral("Введите код из письма oleg@mavu.local"));
  // One field holds the invitation code first and the activation code later. It is emptied in
  // between, or INVITE-1 would be sent as the activation code.
  EXPECT_TRUE(form->values().code.isEmpty());
  EXPECT_EQ(gateway.callsTo("auth/signup")[0].body["invitation_code"], "INVITE-1");
  // The session of the new account is already held and stored.
  EXPECT_TRUE(storedToken().has_value());

  wait(form->submit());
  EXPECT_EQ(form->message(), QStringLiteral("Введите код подтверждения"));
  EXPECT_TRUE(gateway.callsTo("auth/activation").isEmpty());

  wait(form->resend());
  EXPECT_EQ(form->message(), QStringLiteral("Код отправлен повторно"));

  form->values().code = "999999";
  wait(form->submit());
  EXPECT_EQ(form->message(), QStringLiteral("Неверный код активации"));
  EXPECT_TRUE(form->awaitingActivation());

  // The spaces around the code are dropped before it is sent, as with the sign-in code.
  form->values().code = " 111111 ";
  wait(form->submit());
  ASSERT_EQ(finished.count(), 1);
  EXPECT_TRUE(finished[0][0].toBool());
}

// The name belongs to a seeded demo account, which only the gateway can know. The form's own
// checks pass, and the server's text is shown as it came.
TEST_F(RegistrationTest, ServerRefusalShowsItsMessage) {
  auto form = openForm();
  fill(*form);
  form->values().username = "demo";  // taken
  wait(form->submit());
  EXPECT_EQ(form->message(), QStringLiteral("Имя пользователя уже занято"));
  EXPECT_FALSE(form->busy());
}

TEST_F(RegistrationTest, FailureWithoutAServerMessageIsNotSilent) {
  auto form = openForm();
  fill(*form);
  // An answer the client cannot read fails without a MavuApiException.
  gateway.setFault("auth/signup",
                   MavuGatewayFault::raw(200, QByteArray("\xff\xfe{", 3), "application/json"));
  // Only the presence of some text is checked, since its wording does not come from the server.
  // The form must also stop being busy, or the user could not try again.
  wait(form->submit());
  ASSERT_TRUE(form->message().has_value());
  EXPECT_FALSE(form->message()->isEmpty());
  EXPECT_FALSE(form->busy());
}

// ---------------------------------------------------------------- recovery

TEST_F(SessionFixture, RecoveryInThreeSteps) {
  // The false argument selects recovery. Each submit() performs the next step, sending the
  // address, then the code, then the password, and codeSent() and codeConfirmed() tell how far it
  // has come. A refused step leaves both as they were.
  MavuAccountFormState form(MavuSessionOperations(api()), false);
  QSignalSpy finished(&form, &MavuAccountFormState::finished);
  EXPECT_EQ(form.primaryText(), QStringLiteral("Отправить код"));
  // Empty inputs are sent as they are; the server's refusal is shown.
  wait(form.submit());
  EXPECT_EQ(form.message(), QStringLiteral("Пользователь с таким адресом не найден"));
  EXPECT_FALSE(form.codeSent());

  form.values().email = " demo@mavu.local ";
  wait(form.submit());
  EXPECT_TRUE(form.codeSent());
  EXPECT_EQ(form.heading(), QStringLiteral("Введите код из письма"));
  EXPECT_EQ(form.primaryText(), QStringLiteral("Подтвердить код"));

  form.values().code = "000000";
  wait(form.submit());
  EXPECT_EQ(form.message(), QStringLiteral("Неверный код восстановления"));
  EXPECT_FALSE(form.codeConfirmed());

  form.values().code = "222222";
  wait(form.submit());
  EXPECT_TRUE(form.codeConfirmed());
  EXPECT_EQ(form.primaryText(), QStringLiteral("Сохранить пароль"));

  form.values().password = "brand-new-1";
  wait(form.submit());
  ASSERT_EQ(finished.count(), 1);
  // Recovery changes the password without signing in, so the argument is false and the user still
  // has to go through the sign-in screen.
  EXPECT_FALSE(finished[0][0].toBool());
  EXPECT_FALSE(api().isAuthenticated());

  // Signing in with the new password shows that the server really took it, not only that the form
  // finished.
  MavuLoginState login{MavuSessionOperations(api())};
  login.setLogin("demo");
  login.setPassword("brand-new-1");
  wait(login.signin());
  EXPECT_TRUE(api().isAuthenticated());
}

// ---------------------------------------------------------------- sign-out

class SignOutTest : public SessionFixture {
 protected:
  // Signs in through the state's own api, as the fixture's api() belongs to other services with a
  // session of their own. The form does not tell the state, so signedIn() is called afterwards. A
  // failed ASSERT leaves only this helper, not the calling test.
  void signIn(MavuAppState& state) {
    MavuLoginState login{MavuSessionOperations(state.api())};
    login.setLogin("demo");
    login.setPassword("mavu-demo");
    wait(login.signin());
    ASSERT_TRUE(state.api().isAuthenticated());
    state.signedIn();
  }
};

TEST_F(SignOutTest, WithdrawsPushThenSignsOutAndEmptiesTheStore) {
  MavuAppState state(options());
  wait(state.restore());
  signIn(state);
  // Copied now because logout() clears it. The push withdrawal must carry this token, so it has to
  // go out before auth/signout ends the session.
  const QString token = *state.api().sessionToken();
  MavuPreferences::setValue(MavuFcmPush::kInstallationIdKey, "fid-123");
  // Drops the calls made by the sign-in, so that what is recorded from here on comes from
  // logout().
  gateway.clearCalls();
  wait(state.logout());
  QStringList sessionCalls;
  for (const QString& path : calledPaths()) {
    if (path == "mavu/push/unregister" || path == "auth/signout") sessionCalls << path;
  }
  EXPECT_EQ(sessionCalls, (QStringList{"mavu/push/unregister", "auth/signout"}));
  EXPECT_EQ(gateway.callsTo("mavu/push/unregister")[0].body["installation_id"], "fid-123");
  EXPECT_EQ(gateway.callsTo("mavu/push/unregister")[0].authToken, token);
  EXPECT_FALSE(state.authenticated());
  EXPECT_EQ(keysBesideTheNamingKey(), QStringList());
  EXPECT_FALSE(MavuPreferences::contains(MavuFcmPush::kInstallationIdKey));
  // The switch is stored as false, not just removed along with the installation id.
  EXPECT_EQ(MavuPreferences::value(MavuFcmPush::kEnabledKey), false);
}

TEST_F(SignOutTest, NetworkDownStillEndsSignedOut) {
  MavuAppState state(options());
  signIn(state);
  MavuPreferences::setValue(MavuFcmPush::kInstallationIdKey, "fid-9");
  // Set only after the sign-in, which needs a working gateway. From here both server calls of
  // logout() fail, and the local clean-up must still run to its end.
  gateway.setFault("", MavuGatewayFault::dropAfterRequest());
  wait(state.logout());
  EXPECT_FALSE(state.authenticated());
  EXPECT_EQ(keysBesideTheNamingKey(), QStringList());
  EXPECT_FALSE(MavuPreferences::contains(MavuFcmPush::kInstallationIdKey));
}

TEST_F(SignOutTest, PcHostDetachComesBeforePushAndServer) {
  QStringList order;
  MavuSessionHooks hooks;
  hooks.attach = [&order](MavuApi&) { order << "attach"; };
  hooks.detach = [this, &order]() -> QCoro::Task<void> {
    // Records how many sign-out calls the gateway has seen at this moment, so "detach:0" proves
    // that the hook ran before auth/signout.
    order << QString("detach:%1").arg(gateway.callsTo("auth/signout").size());
    // Makes the lambda a coroutine, as its Task return type needs. It uses its captures when it
    // runs during logout(), while the order list and the fixture are both still alive.
    co_return;
  };
  MavuAppState state(options(), hooks);
  signIn(state);
  MavuPreferences::setValue(MavuFcmPush::kInstallationIdKey, "fid-1");
  wait(state.logout());
  EXPECT_EQ(order, (QStringList{"attach", "detach:0"}));
  EXPECT_EQ(gateway.callsTo("auth/signout").size(), 1);
}

// An installationId of nullopt leaves the preference unset, which differs from storing an empty
// one. The flag serviceCalled says whether the id is fit to be sent at all.
struct PushCase {
  const char* name;
  std::optional<QString> installationId;
  bool serviceCalled;
  bool serviceFails;
};

class PushTest : public SessionFixture, public ::testing::WithParamInterface<PushCase> {};

TEST_P(PushTest, SwitchOffAlwaysForgetsTheInstallation) {
  const PushCase c = GetParam();
  MavuLoginState login{MavuSessionOperations(api())};
  login.setLogin("demo");
  login.setPassword("mavu-demo");
  wait(login.signin());
  if (c.installationId)
    MavuPreferences::setValue(MavuFcmPush::kInstallationIdKey, *c.installationId);
  if (c.serviceFails) gateway.setFault("mavu/push/unregister", MavuGatewayFault::httpStatus(500));
  // Whether the id is missing, unusable, accepted or refused with a 500, the local result is the
  // same: the id is gone and the switch is off.
  wait(MavuFcmPush::instance().disable(api()));
  EXPECT_EQ(gateway.callsTo("mavu/push/unregister").size(), c.serviceCalled ? 1 : 0);
  EXPECT_FALSE(MavuPreferences::contains(MavuFcmPush::kInstallationIdKey));
  EXPECT_EQ(MavuPreferences::value(MavuFcmPush::kEnabledKey), false);
}

// The length limit is inclusive: an id of 4096 characters is sent, one of 4097 is only forgotten.
// The names become part of the test names, where GoogleTest allows letters, digits and underscores
// only.
INSTANTIATE_TEST_SUITE_P(Push, PushTest,
                         ::testing::Values(PushCase{"none", std::nullopt, false, false},
                                           PushCase{"empty", QString(), false, false},
                                           PushCase{"long", QString(4097, u'f'), false, false},
                                           PushCase{"longest", QString(4096, u'f'), true, false},
                                           PushCase{"failing", QStringLiteral("fid"), true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- diagnostics

TEST_F(SessionFixture, DiagnosticsSweepWithTheServerDown) {
  MavuApiPanelState panel{MavuDiagnosticsOperations(api())};
  gateway.setConnectionFault(MavuConnectionFault::CloseOnAccept);
  wait(panel.check(MavuApiPanelState::Check::routes));
  const QJsonObject verdicts = QJsonDocument::fromJson(panel.result().toUtf8()).object();
  // All nine routes get a verdict although each of them fails, so one failure does not end the
  // sweep. The question mark stands where the status would be, as a closed connection gives none.
  EXPECT_EQ(verdicts.size(), 9);
  for (const QString& label : verdicts.keys()) {
    EXPECT_TRUE(verdicts[label].toString().startsWith("HTTP ?: ")) << label.toStdString();
  }
  // Shown in sweep order, indented by two spaces.
  EXPECT_TRUE(panel.result().startsWith("{\n  \"Mavu ping\": \"HTTP ?: "));
  // Order is checked in the text because QJsonObject sorts its keys. Sorted, the label starting
  // with Ж would come before the one starting with Л, so this comparison holds only if the sweep
  // order was kept.
  EXPECT_LT(panel.result().indexOf("Лента MAVU"), panel.result().indexOf("Жанры кино"));
  EXPECT_FALSE(panel.busy());
}

TEST_F(SessionFixture, DiagnosticsSingleChecks) {
  MavuApiPanelState panel{MavuDiagnosticsOperations(api())};
  EXPECT_EQ(panel.result(),
            QStringLiteral("Нажмите «Проверить сервер», чтобы получить ответ API."));
  wait(panel.check(MavuApiPanelState::Check::settings));
  // The keys keep the order in which they were put in; sorted, logged_in would come first. It is
  // false because this test never signs in.
  EXPECT_EQ(panel.result(), QString("{\n  \"status\": \"success\",\n  \"server\": \"127.0.0.1\",\n"
                                    "  \"logged_in\": false\n}"));
  wait(panel.check(MavuApiPanelState::Check::ping));
  EXPECT_TRUE(panel.result().startsWith("{\n  \"status\": ")) << panel.result().toStdString();

  gateway.setFault("mavu/feed", MavuGatewayFault::httpStatus(401));
  wait(panel.check(MavuApiPanelState::Check::feed));
  // A failed check ends as text in the panel, marked by this prefix, and not as an exception from
  // check().
  EXPECT_TRUE(panel.result().startsWith("Ошибка: ")) << panel.result().toStdString();
}

// The outer keys keep the order given, b, a, n, l, while the nested QJsonObject sorts its own, so
// e comes before x. Empty objects and arrays stay on one line, and each level adds two spaces.
TEST(IndentedJson, NestedValuesAndEscapes) {
  const QString text =
      mavuIndentedJson({{"b", QJsonObject{{"x", QJsonArray{1, "два"}}, {"e", QJsonObject{}}}},
                        {"a", QStringLiteral("кавычка \" и \\")},
                        {"n", QJsonValue()},
                        {"l", QJsonArray{}}});
  EXPECT_EQ(text, QString("{\n  \"b\": {\n    \"e\": {},\n    \"x\": [\n      1,\n      \"два\"\n"
                          "    ]\n  },\n  \"a\": \"кавычка \\\" и \\\\\",\n  \"n\": null,\n"
                          "  \"l\": []\n}"));
}

}  // namespace
