// The root with the product's secure store, the desktop keychain. With a
// Secret Service on the session bus (the test command starts one) a sign-in
// survives a restart and sign-out removes it; without one, the start ends on
// the sign-in screen instead of waiting.
#include <QtCore/QElapsedTimer>
#include <QtCore/QUuid>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include "screens/session/mavu_app.h"
#include "screens/session/mavu_login_state.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_keychain_store.h"
#include "services/session/mavu_timed_secure_store.h"
#include "session_fixture.h"
#include "theme/mavu_reduced_motion.h"

namespace {

using namespace std::chrono_literals;

class KeychainTest : public SessionFixture {
 protected:
  KeychainTest() { mavuSetReducedMotionForTesting(true); }

  // A root over the keychain, as the program makes it, under a service name
  // of this test's own.
  std::unique_ptr<MavuApp> start(std::chrono::milliseconds timeout) {
    std::vector<std::unique_ptr<MavuSecureStore>> stores;
    auto keychain = std::make_unique<MavuKeychainStore>(service);
    auto timed = std::make_unique<MavuTimedSecureStore>(*keychain, timeout);
    MavuApiOptions o = options();
    o.secureStore = timed.get();
    stores.push_back(std::move(keychain));
    stores.push_back(std::move(timed));
    auto app = std::make_unique<MavuApp>(MavuServices::make(o, std::move(stores)));
    app->show();
    return app;
  }

  static bool showing(MavuApp& app, const char* page, int ms = 8000) {
    return QTest::qWaitFor([&app, page] { return app.page()->objectName() == page; }, ms);
  }

  const QString service = QStringLiteral("mavu-test-") + QUuid::createUuid().toString(QUuid::Id128);
};

bool secretServiceExpected() { return !qEnvironmentVariableIsEmpty("GNOME_KEYRING_CONTROL"); }

TEST_F(KeychainTest, SessionSurvivesARestartAndSignOutRemovesIt) {
  if (!secretServiceExpected()) GTEST_SKIP() << "no Secret Service in this session";
  {
    auto app = start(10s);
    ASSERT_TRUE(showing(*app, "loginScreen"));
    MavuLoginState login{MavuSessionOperations(app->state().api())};
    login.setLogin("demo");
    login.setPassword("mavu-demo");
    wait(login.signin());
    ASSERT_FALSE(login.error().has_value()) << login.error()->toStdString();
  }
  auto app = start(10s);
  ASSERT_TRUE(showing(*app, "home"));
  EXPECT_EQ(MavuSessionOperations(app->state().api()).sessionUserId(), QStringLiteral("1001"));
  wait(app->state().logout());
  ASSERT_TRUE(showing(*app, "loginScreen"));

  MavuKeychainStore keychain(service);
  EXPECT_EQ(wait(keychain.read(MavuSessionOperations::kSessionTokenKey)), std::nullopt);
  auto again = start(10s);
  EXPECT_TRUE(showing(*again, "loginScreen"));
}

// Without a Secret Service (the suite runs with a session bus that does not
// exist) the restore fails on its own, long before the store's time limit.
TEST_F(KeychainTest, MissingSecretServiceEndsOnTheSignInScreen) {
  if (secretServiceExpected()) GTEST_SKIP() << "a Secret Service is running";
  auto app = start(60s);
  EXPECT_TRUE(showing(*app, "loginScreen", 15000));
  EXPECT_FALSE(app->state().authenticated());
}

}  // namespace
