// Owners that go in the middle of an await: the root and the client during
// restore and sign-out, the timed store with a late keychain. Runs under
// AddressSanitizer too, where a read of freed memory fails the suite.
#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <QCoro/QCoroSignal>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "screens/session/mavu_app.h"
#include "services/gateway/mavu_api.h"
#include "services/session/mavu_app_state.h"
#include "services/session/mavu_services.h"
#include "services/session/mavu_timed_secure_store.h"
#include "session_fixture.h"
#include "theme/mavu_reduced_motion.h"

namespace {

using namespace std::chrono_literals;

class Gate : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void opened();
};

// An in-memory store whose operations wait until the gate opens while it is
// closed: a keychain behind an unlock prompt.
class SlowStore : public MavuSecureStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override {
    auto waiting = pass();
    co_await std::move(waiting);
    auto reading = _memory.read(std::move(key));
    co_return co_await std::move(reading);
  }
  QCoro::Task<void> write(QString key, QString value) override {
    auto waiting = pass();
    co_await std::move(waiting);
    auto writing = _memory.write(std::move(key), std::move(value));
    co_await std::move(writing);
    ++writesLanded;
  }
  QCoro::Task<void> remove(QString key) override {
    auto waiting = pass();
    co_await std::move(waiting);
    auto removing = _memory.remove(std::move(key));
    co_await std::move(removing);
    ++removesLanded;
  }

  void close() { _closed = true; }
  void open() {
    _closed = false;
    Q_EMIT gate.opened();
  }
  const QHash<QString, QString>& values() const { return _memory.values(); }

  Gate gate;
  int parked = 0;  // operations waiting behind the closed gate
  int writesLanded = 0;
  int removesLanded = 0;

 private:
  // An operation parked behind the closed gate fails once the store goes, as
  // a keychain job does when its service ends, rather than waiting forever.
  QCoro::Task<void> pass() {
    if (!_closed) co_return;
    ++parked;
    QPointer<Gate> alive(&gate);
    auto opening = mavuSignalOrGone(&gate, &Gate::opened);
    co_await std::move(opening);
    if (!alive) throw MavuSecureStoreException("the store went");
    --parked;
  }

  MavuMemorySecureStore _memory;
  bool _closed = false;
};

class TeardownTest : public SessionFixture {
 protected:
  TeardownTest() {
    mavuSetReducedMotionForTesting(true);
    // The stored session below is one the service holds: a rejected one would
    // start a sign-out of its own.
    MavuServiceModel& model = MavuServiceModel::of(gateway);
    gateway.addSession(QStringLiteral("a.b.c"), model.accountByLogin(QStringLiteral("demo"))->id);
  }

  // Services over a slow store holding a session, as the root gets them.
  std::shared_ptr<MavuServices> slowServices(SlowStore*& slow) {
    auto owned = std::make_unique<SlowStore>();
    slow = owned.get();
    mavuWait(owned->write(MavuSessionOperations::kSessionTokenKey, QStringLiteral("a.b.c")));
    MavuApiOptions o = options();
    o.secureStore = owned.get();
    std::vector<std::unique_ptr<MavuSecureStore>> stores;
    stores.push_back(std::move(owned));
    return MavuServices::make(o, std::move(stores));
  }
};

// The root goes while the stored token is being read; the read's answer then
// finds neither a freed client nor a freed store.
TEST_F(TeardownTest, RootGoesDuringRestore) {
  SlowStore* slow = nullptr;
  auto services = slowServices(slow);
  std::weak_ptr<MavuServices> alive = services;
  slow->close();
  auto app = std::make_unique<MavuApp>(std::move(services));
  ASSERT_FALSE(alive.expired());
  app.reset();
  EXPECT_FALSE(alive.expired());  // the restore still holds them
  slow->open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return alive.expired(); }, 5000));
}

enum class LogoutStep { detach, push, signOut, clear };

struct LogoutCase {
  const char* name;
  LogoutStep step;
  bool disposeClientToo;
};

class LogoutTeardownTest : public TeardownTest, public ::testing::WithParamInterface<LogoutCase> {};

// The root (and with it the state) goes in the middle of each await of the
// sign-out; the local session is still cleared, and nothing freed is read.
TEST_P(LogoutTeardownTest, RootGoesMidAwaitAndTheSessionIsStillCleared) {
  const LogoutCase c = GetParam();
  SlowStore* slow = nullptr;
  auto services = slowServices(slow);
  std::weak_ptr<MavuServices> alive = services;
  Gate detachGate;
  bool detaching = false;
  MavuSessionHooks hooks;
  if (c.step == LogoutStep::detach) {
    hooks.detach = [&detachGate, &detaching]() -> QCoro::Task<void> {
      detaching = true;
      co_await qCoro(&detachGate, &Gate::opened);
    };
  }
  MavuPreferences::setValue("mavu_google_push_fid_v1", "fid-7");
  auto app = std::make_unique<MavuApp>(std::move(services), hooks);
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->state().authenticated(); }, 5000));

  const char* pausedAt = nullptr;
  if (c.step == LogoutStep::push) {
    pausedAt = "mavu/push/unregister";
    gateway.setFault(pausedAt, MavuGatewayFault::holdHeaders(400ms));
  } else if (c.step == LogoutStep::signOut) {
    pausedAt = "auth/signout";
    gateway.setFault(pausedAt, MavuGatewayFault::holdHeaders(400ms));
  } else if (c.step == LogoutStep::clear) {
    // The server refuses, and the local clearing waits for the keychain.
    pausedAt = "auth/signout";
    gateway.setFault(pausedAt, MavuGatewayFault::httpStatus(500));
    slow->close();
  }
  mavuLaunch(nullptr, app->state().logout(), "Sign-out under test");
  if (pausedAt) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gateway.callsTo(pausedAt).isEmpty(); }, 5000));
  } else {
    ASSERT_TRUE(detaching);
  }
  if (c.disposeClientToo) alive.lock()->api().dispose();
  app.reset();
  // The services (client and store) outlive the root until the sign-out ends.
  EXPECT_FALSE(alive.expired());
  if (c.step == LogoutStep::detach) Q_EMIT detachGate.opened();
  if (c.step == LogoutStep::clear) {
    // The local clearing reaches the keychain while the gate is still closed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow->parked > 0; }, 8000));
    slow->open();
  }
  std::shared_ptr<MavuServices> last;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        last = alive.lock();
        const bool cleared = last && !last->api().sessionToken().has_value() &&
                             !slow->values().contains(MavuSessionOperations::kSessionTokenKey);
        last.reset();
        return cleared || alive.expired();
      },
      8000))
      << c.name;
  ASSERT_TRUE(QTest::qWaitFor([&] { return alive.expired(); }, 8000)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, LogoutTeardownTest,
    ::testing::Values(LogoutCase{"detach", LogoutStep::detach, false},
                      LogoutCase{"push", LogoutStep::push, false},
                      LogoutCase{"signOut", LogoutStep::signOut, false},
                      LogoutCase{"signOutClientDisposed", LogoutStep::signOut, true},
                      LogoutCase{"clearAfterFailedSignOut", LogoutStep::clear, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The store must be empty once everything has finished: checked through a
// store that outlives the services.
TEST_F(TeardownTest, SignOutOfAGoneRootEmptiesTheStore) {
  MavuApiOptions o = options();
  auto services = MavuServices::make(o);
  mavuWait(store.write(MavuSessionOperations::kSessionTokenKey, QStringLiteral("a.b.c")));
  std::weak_ptr<MavuServices> alive = services;
  auto app = std::make_unique<MavuApp>(std::move(services));
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->state().authenticated(); }, 5000));
  gateway.setFault("auth/signout", MavuGatewayFault::holdHeaders(300ms));
  mavuLaunch(nullptr, app->state().logout(), "Sign-out under test");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !gateway.callsTo("auth/signout").isEmpty(); }, 5000));
  app.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return alive.expired(); }, 8000));
  EXPECT_FALSE(storedToken().has_value());
}

// The account name's settings call outlives the state that asked for it.
TEST_F(TeardownTest, StateGoesWhileTheAccountNameLoads) {
  mavuWait(store.write(MavuSessionOperations::kSessionTokenKey, QStringLiteral("a.b.c")));
  gateway.setFault("app/settings", MavuGatewayFault::holdHeaders(300ms));
  auto state = std::make_unique<MavuAppState>(options());
  mavuWait(state->restore());
  ASSERT_TRUE(state->authenticated());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !gateway.callsTo("app/settings").isEmpty(); }, 5000));
  state.reset();
  QTest::qWait(0);
  SUCCEED();
}

// ---------------------------------------------------------------- timed store

// A write that gives up (an unlock prompt longer than the limit) and lands
// afterwards is removed again: the sign-in that failed does not come back.
TEST(TimedStore, LateWriteIsUndone) {
  SlowStore slow;
  MavuTimedSecureStore timed(slow, 100ms);
  slow.close();
  const std::exception_ptr error = mavuFailureOf(timed.write("token", "late"));
  ASSERT_TRUE(error);
  EXPECT_THROW(std::rethrow_exception(error), MavuSecureStoreException);
  slow.open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return slow.removesLanded == 1; }, 5000));
  EXPECT_EQ(slow.writesLanded, 1);
  EXPECT_FALSE(slow.values().contains("token"));
}

// The undo runs before anything asked for later, so it never removes a value
// written after the one it undoes.
TEST(TimedStore, LaterWriteSurvivesTheUndo) {
  SlowStore slow;
  MavuTimedSecureStore timed(slow, 100ms);
  slow.close();
  EXPECT_TRUE(mavuFailureOf(timed.write("token", "late")));
  slow.open();
  mavuWait(timed.write("token", "next"));
  EXPECT_EQ(slow.values().value("token"), "next");
  EXPECT_EQ(slow.removesLanded, 1);
}

// A write in time, a read and a removal pass straight through.
TEST(TimedStore, AnswersInTimeAreKept) {
  SlowStore slow;
  MavuTimedSecureStore timed(slow, 2s);
  mavuWait(timed.write("token", "v"));
  EXPECT_EQ(mavuWait(timed.read("token")), QStringLiteral("v"));
  EXPECT_EQ(slow.removesLanded, 0);
}

// The timed store goes while a write waits; the late answer finds nothing freed.
TEST(TimedStore, StoreGoesWhileAWriteWaits) {
  SlowStore slow;
  auto timed = std::make_unique<MavuTimedSecureStore>(slow, 2s);
  slow.close();
  auto writing = timed->write("token", "v");
  timed.reset();
  slow.open();
  const std::exception_ptr error = mavuFailureOf(std::move(writing));
  EXPECT_FALSE(error);
  EXPECT_EQ(slow.values().value("token"), "v");
}

}  // namespace

#include "session_teardown_test.moc"
