// The presence heartbeat on a scaled interval against the local gateway:
// when it sends, when it stops, a slow answer and the end of the shell.
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include "operations_fixture.h"
#include "services/notifications/mavu_heartbeat.h"

namespace {

using namespace std::chrono_literals;

// A twentieth of the product's 20 s.
constexpr auto kInterval = 1000ms;
constexpr int kWait = 5000;
const QString kPresence = QStringLiteral("mavu/presence");

}  // namespace

class HeartbeatTest : public OperationsFixture {
 protected:
  void SetUp() override { signInDemo(); }

  qsizetype beats() const { return gateway.callsTo(kPresence).size(); }
  bool waitForBeats(qsizetype count, int within) {
    return QTest::qWaitFor([&] { return beats() >= count; }, within);
  }

  MavuAppLifecycle lifecycle;
  MavuHeartbeatMixin shell;
};

// Each row: the lifecycle before start, then what the shell reports, and the
// heartbeats expected once the step has settled.
TEST_F(HeartbeatTest, SendsAtOnceOnResumeAndEveryIntervalOnlyWhileInFront) {
  struct Step {
    std::optional<MavuLifecycleState> report;  // none: just let a tick pass
    qsizetype beats;
  };
  const struct {
    const char* name;
    std::optional<MavuLifecycleState> before;
    std::vector<Step> steps;
  } cases[] = {
      {"unknown state counts as in front", std::nullopt, {{std::nullopt, 2}, {std::nullopt, 3}}},
      {"starts in front", MavuLifecycleState::resumed, {{std::nullopt, 2}}},
      {"starts minimised",
       MavuLifecycleState::hidden,
       {{std::nullopt, 0}, {MavuLifecycleState::resumed, 1}, {std::nullopt, 2}}},
      {"minimised then back",
       MavuLifecycleState::resumed,
       {{MavuLifecycleState::hidden, 1}, {std::nullopt, 1}, {MavuLifecycleState::resumed, 2}}},
      {"paused stops too",
       MavuLifecycleState::resumed,
       {{MavuLifecycleState::paused, 1}, {std::nullopt, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gateway.clearCalls();
    MavuAppLifecycle states;
    if (c.before) states.report(*c.before);
    MavuHeartbeatMixin mixin;
    mixin.startHeartbeat(api(), states, kInterval);
    if (c.before != MavuLifecycleState::hidden) {
      EXPECT_TRUE(mixin.heartbeatObserver()->sending()) << "the start sends at once";
      ASSERT_TRUE(waitForBeats(1, kWait));
    }
    for (const Step& step : c.steps) {
      if (step.report) {
        states.report(*step.report);
        if (*step.report == MavuLifecycleState::resumed) {
          EXPECT_TRUE(mixin.heartbeatObserver()->sending()) << "a resume sends at once";
          ASSERT_TRUE(waitForBeats(step.beats, kWait));
        } else {
          EXPECT_FALSE(mixin.heartbeatObserver()->ticking());
        }
      } else if (beats() < step.beats) {
        EXPECT_TRUE(waitForBeats(step.beats, kWait)) << "a tick sends";
      } else {
        // Nothing can send without the timer; the last beat ends first so
        // that a resume after this step is not swallowed by it.
        EXPECT_FALSE(mixin.heartbeatObserver()->ticking());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !mixin.heartbeatObserver()->sending(); }, kWait));
      }
      EXPECT_EQ(beats(), step.beats);
    }
    mixin.disposeHeartbeat();
  }
}

TEST_F(HeartbeatTest, SlowAnswerHoldsTheNextBeatAndNothingFollowsTheShellsEnd) {
  QList<MavuAnswer> held;
  gateway.routeHeld(kPresence,
                    [&](const MavuGatewayCall&, MavuAnswer answer) { held << std::move(answer); });
  lifecycle.report(MavuLifecycleState::resumed);
  shell.startHeartbeat(api(), lifecycle, kInterval);
  ASSERT_TRUE(waitForBeats(1, kWait));
  EXPECT_TRUE(shell.heartbeatObserver()->sending());

  // Ticks and a fresh resume while the first is out send nothing more.
  QSignalSpy ticks(shell.heartbeatObserver(), &MavuLifecycleObserver::ticked);
  ASSERT_TRUE(ticks.wait(kWait));
  lifecycle.report(MavuLifecycleState::hidden);
  lifecycle.report(MavuLifecycleState::resumed);
  EXPECT_EQ(beats(), 1);
  ASSERT_EQ(held.size(), 1);
  held.takeFirst()(MavuGatewayReply::success(QJsonObject{{"online", true}}));
  ASSERT_TRUE(waitForBeats(2, kWait)) << "the next tick sends again";

  // Sign-out with a beat in flight: its answer lands on nobody, and no tick follows.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !held.isEmpty(); }, kWait));
  shell.disposeHeartbeat();
  const qsizetype atEnd = beats();
  const quint64 ended = api().endedCalls();
  held.takeFirst()(MavuGatewayReply::success(QJsonObject{{"online", true}}));
  lifecycle.report(MavuLifecycleState::hidden);
  lifecycle.report(MavuLifecycleState::resumed);
  ASSERT_TRUE(QTest::qWaitFor([&] { return api().endedCalls() > ended; }, kWait))
      << "the beat in flight ends on nobody";
  EXPECT_EQ(beats(), atEnd);
}
