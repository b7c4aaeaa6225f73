/*
 * Checks how the interface design travels between the MavuAppearance singleton, the local
 * preferences file and the account behind a test gateway. load() applies the cached design,
 * synchronize() fetches the server's, and select() switches at once and then posts the choice.
 * One-shot faults and delays on the preferences path expose failures and the states in between.
 * The singleton outlives each test, so SetUp gives it a new preferences file and resets it before
 * a new client is made.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <QCoro/QCoroTask>

#include <chrono>

#include "appearance/qstring_printer.h"
#include "mavu_service_model.h"
#include "mavu_test_client.h"
#include "mavu_test_gateway.h"
#include "mavu_test_wait.h"
#include "routes.h"
#include "services/appearance/mavu_appearance.h"
#include "services/gateway/mavu_api.h"
#include "services/preferences/mavu_preferences.h"
#include "support/test_paths.h"

namespace {

using namespace std::chrono_literals;

const QString kPreferencesPath = QStringLiteral("mavu/profile/preferences");

class AppearanceSyncTest : public ::testing::Test {
 protected:
  AppearanceSyncTest() {
    registerAllRoutes(gateway);
    MavuServiceModel::Account account;
    // signIn() issues its token for this same id. The design stored below is what a
    // synchronisation brings unless a test plants another answer.
    account.id = 41;
    account.username = QStringLiteral("designer");
    account.interfaceDesign = QStringLiteral("brisola");
    MavuServiceModel::of(gateway).addAccount(account);
  }

  // Also called by hand inside the table tests to start each case afresh. The counter gives every
  // run its own file, such as appearance_1.ini and then appearance_2.ini, and a file left by an
  // earlier process is removed. The new client has no session, so signIn() has to follow.
  void SetUp() override {
    const QString path =
        QDir(mavu::test::scratchDir()).filePath(QStringLiteral("appearance_%1.ini").arg(++counter));
    QFile::remove(path);
    MavuPreferences::useFileForTesting(path);
    appearance().resetForTesting();
    api = std::make_unique<MavuApi>(mavuTestClientOptions(
        gateway, {.open = 3000ms, .connect = 2000ms, .headers = 3000ms, .body = 3000ms}));
  }
  void TearDown() override { appearance().resetForTesting(); }

  static MavuAppearance& appearance() { return MavuAppearance::instance(); }
  void signIn() { api->setSessionToken(MavuServiceModel::of(gateway).issueToken(41)); }
  void serverDesign(const QString& id) {
    MavuServiceModel::of(gateway).account(41)->interfaceDesign = id;
  }
  static QString cached() {
    return MavuPreferences::value(MavuAppearance::kPreferenceKey).toString();
  }
  void answerOnce(QJsonObject json, int status = 200) {
    MavuGatewayFault fault = MavuGatewayFault::httpStatus(status, std::move(json));
    // Only the next request gets this answer; the one after it is answered from the account again.
    fault.times = 1;
    gateway.setFault(kPreferencesPath, fault);
  }
  static QJsonObject designAnswer(const QString& id) {
    return {{"status", "success"}, {"data", QJsonObject{{"interface_design", id}}}};
  }
  // Delays the next answer without changing it, which leaves time to act while the request is
  // pending.
  void holdNextAnswer(std::chrono::milliseconds hold) {
    MavuGatewayFault fault = MavuGatewayFault::holdHeaders(hold);
    fault.times = 1;
    gateway.setFault(kPreferencesPath, fault);
  }
  // Spins the event loop until `done` or two seconds have passed.
  static bool waitUntil(const std::function<bool()>& done) { return QTest::qWaitFor(done, 2000); }

  MavuTestGateway gateway;
  std::unique_ptr<MavuApi> api;
  static inline int counter = 0;
};

TEST_F(AppearanceSyncTest, FirstStartWithoutCacheOrSessionIsClassicWithoutServerCall) {
  mavuWait(appearance().load());
  // Without a session this returns without asking the server, as the empty call list below shows.
  mavuWait(appearance().synchronize(*api));
  EXPECT_EQ(appearance().design(), "classic");
  EXPECT_FALSE(appearance().error().has_value());
  EXPECT_TRUE(gateway.callsTo(kPreferencesPath).isEmpty());
}

TEST_F(AppearanceSyncTest, CachedDesignShowsFirstThenTheServersWinsAndIsCached) {
  MavuPreferences::setValue(MavuAppearance::kPreferenceKey, "social_dark");
  QSignalSpy changed(&appearance(), &MavuAppearance::changed);
  mavuWait(appearance().load());
  EXPECT_EQ(appearance().design(), "social_dark");
  // The step from classic to the cached design is announced exactly once.
  EXPECT_EQ(changed.count(), 1);
  signIn();
  mavuWait(appearance().synchronize(*api));
  EXPECT_EQ(appearance().design(), "brisola");
  EXPECT_EQ(cached(), "brisola");
  EXPECT_EQ(gateway.callsTo(kPreferencesPath).last().method, "GET");
}

TEST_F(AppearanceSyncTest, AccountWithoutStoredDesignBecomesClassic) {
  MavuPreferences::setValue(MavuAppearance::kPreferenceKey, "social_light");
  // A successful answer that names no design. It must end as classic, not as the cached
  // social_light.
  answerOnce({{"status", "success"}, {"data", QJsonObject{}}});
  signIn();
  mavuWait(appearance().synchronize(*api));
  EXPECT_EQ(appearance().design(), "classic");
  EXPECT_EQ(cached(), "classic");
}

TEST_F(AppearanceSyncTest, SynchronisationFailuresKeepTheDesignAndSetTheError) {
  // Two ways to fail: an HTTP error, and a proper 200 answer naming a design the application does
  // not know. Both must leave the shown and the cached design alone.
  const struct {
    const char* name;
    QJsonObject json;
    int status;
  } cases[] = {
      {"server error", {{"status", "error"}, {"message", "Внутренняя ошибка"}}, 500},
      {"unknown design", designAnswer("neon"), 200},
  };
  for (const auto& c : cases) {
    SetUp();
    MavuPreferences::setValue(MavuAppearance::kPreferenceKey, "social_light");
    signIn();
    answerOnce(c.json, c.status);
    mavuWait(appearance().synchronize(*api));
    EXPECT_EQ(appearance().design(), "social_light") << c.name;
    EXPECT_EQ(appearance().error(), MavuAppearance::kSyncFailed) << c.name;
    EXPECT_EQ(cached(), "social_light") << c.name;
    // A later success clears the error.
    mavuWait(appearance().synchronize(*api));
    // The planted answer is used up, so this synchronisation reads the account and finds its
    // brisola.
    EXPECT_EQ(appearance().design(), "brisola") << c.name;
    EXPECT_FALSE(appearance().error().has_value()) << c.name;
  }
}

TEST_F(AppearanceSyncTest, SelectSwitchesAtOnceAndSavesOnTheServer) {
  signIn();
  mavuWait(appearance().load());
  // The task is kept and not awaited yet. QCoro tasks start running when called, so select() has
  // already reached its first wait when the checks below run.
  auto selection = appearance().select(*api, "social_light");
  // The interface switches before the server has answered.
  EXPECT_EQ(appearance().design(), "social_light");
  EXPECT_TRUE(appearance().saving());
  mavuWait(std::move(selection));
  EXPECT_FALSE(appearance().saving());
  EXPECT_FALSE(appearance().error().has_value());
  EXPECT_EQ(cached(), "social_light");
  EXPECT_EQ(MavuServiceModel::of(gateway).account(41)->interfaceDesign, "social_light");
  const MavuGatewayCall call = gateway.callsTo(kPreferencesPath).last();
  EXPECT_EQ(call.method, "POST");
  EXPECT_EQ(call.body.value("interface_design").toString(), "social_light");

  // The current design is sent again, not ignored.
  mavuWait(appearance().select(*api, "social_light"));
  // One call from the first selection and one from the repeat.
  EXPECT_EQ(gateway.callsTo(kPreferencesPath).size(), 2);
}

TEST_F(AppearanceSyncTest, FailedSelectRestoresThePreviousDesign) {
  // The second case succeeds over HTTP but names social_dark when brisola was sent. A save counts
  // only if the server confirms the design that was asked for.
  const struct {
    const char* name;
    QJsonObject json;
    int status;
  } cases[] = {
      {"server error", {{"status", "error"}, {"message", "Нет связи"}}, 503},
      {"server stored another design", designAnswer("social_dark"), 200},
  };
  for (const auto& c : cases) {
    SetUp();
    signIn();
    MavuPreferences::setValue(MavuAppearance::kPreferenceKey, "classic");
    mavuWait(appearance().load());
    answerOnce(c.json, c.status);
    // Created after load() so that it counts only the changes made by select().
    QSignalSpy changed(&appearance(), &MavuAppearance::changed);
    mavuWait(appearance().select(*api, "brisola"));
    EXPECT_EQ(appearance().design(), "classic") << c.name;
    EXPECT_EQ(appearance().error(), MavuAppearance::kSaveFailed) << c.name;
    EXPECT_FALSE(appearance().saving());
    EXPECT_EQ(cached(), "classic") << c.name;
    EXPECT_EQ(changed.count(), 2) << c.name;  // switched, then restored
  }
}

TEST_F(AppearanceSyncTest, UnknownOrConcurrentSelectionsAreIgnored) {
  signIn();
  mavuWait(appearance().select(*api, "dark"));
  EXPECT_EQ(appearance().design(), "classic");
  // An unknown id is dropped before any request is made.
  EXPECT_TRUE(gateway.callsTo(kPreferencesPath).isEmpty());

  // Keeps the first selection saving while the second selection and the synchronisation are tried.
  holdNextAnswer(300ms);
  auto first = appearance().select(*api, "social_dark");
  mavuWait(appearance().select(*api, "brisola"));  // while saving: nothing
  EXPECT_EQ(appearance().design(), "social_dark");
  // A synchronisation during the change does nothing either.
  mavuWait(appearance().synchronize(*api));
  mavuWait(std::move(first));
  EXPECT_EQ(appearance().design(), "social_dark");
  // Just the first selection's request; the two calls made during it sent nothing.
  EXPECT_EQ(gateway.callsTo(kPreferencesPath).size(), 1);
}

TEST_F(AppearanceSyncTest, SignOutDuringASaveKeepsTheDesignWithoutErrorOrCache) {
  signIn();
  mavuWait(appearance().load());
  holdNextAnswer(200ms);
  auto selection = appearance().select(*api, "brisola");
  // Stands for the sign-out, while the save is still waiting for its answer. The number handed
  // back is the generation now in force.
  const int generation = appearance().cancelSynchronization();
  EXPECT_EQ(generation, appearance().generation());
  mavuWait(std::move(selection));
  // The design had switched before the sign-out and is not taken back. Only the cache stays empty,
  // because the save no longer counts.
  EXPECT_EQ(appearance().design(), "brisola");
  EXPECT_FALSE(appearance().error().has_value());
  EXPECT_FALSE(appearance().saving());
  EXPECT_TRUE(cached().isEmpty());
}

TEST_F(AppearanceSyncTest, LateSynchronisationAnswerIsDropped) {
  signIn();
  mavuWait(appearance().load());
  holdNextAnswer(300ms);
  auto sync = appearance().synchronize(*api);
  // Makes sure the request has reached the gateway, so that it is the answer that gets dropped and
  // not a request that was never sent.
  ASSERT_TRUE(waitUntil([&] { return !gateway.callsTo(kPreferencesPath).isEmpty(); }));
  appearance().cancelSynchronization();  // sign-out while the answer is on its way
  mavuWait(std::move(sync));
  // The account holds brisola, so staying on classic shows that the late answer was not applied.
  EXPECT_EQ(appearance().design(), "classic");
  EXPECT_FALSE(appearance().error().has_value());
  EXPECT_TRUE(cached().isEmpty());
}

TEST_F(AppearanceSyncTest, StaleSynchronisationFailureChangesNothing) {
  signIn();
  mavuWait(appearance().load());
  answerOnce({{"status", "error"}, {"message", "Сбой"}}, 500);
  auto sync = appearance().synchronize(*api);
  appearance().cancelSynchronization();  // before the failure arrives
  mavuWait(std::move(sync));
  // The 500 answer would normally set kSyncFailed, but it belongs to a cancelled synchronisation.
  EXPECT_FALSE(appearance().error().has_value());
  EXPECT_EQ(appearance().design(), "classic");
}

}  // namespace
