// The shared microphone block: holds that lower the count exactly once, and
// the assistant's part of a block awaited before the recording starts.
#include <QtCore/QObject>
#include <QtCore/QPromise>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <QCoro/QCoroFuture>

#include <gtest/gtest.h>

#include <optional>

#include "base/mavu_assistant_mic.h"

namespace {

constexpr int kAssistantMicWait = 5000;

// One feature's block, taken in a task of its own.
struct Blocker {
  std::optional<MavuAssistantMicHold> hold;
  QCoro::Task<> task;

  void block() { task = run(this); }
  static QCoro::Task<> run(Blocker* self) {
    auto blocking = blockMavuAssistantMic();
    self->hold = co_await std::move(blocking);
  }
  bool ready() const { return hold.has_value(); }
};

class AssistantMicTest : public ::testing::Test {
 protected:
  void TearDown() override {
    MavuAssistantMic::instance().setLetGo({});
    ASSERT_EQ(mavuAssistantMicBlocks(), 0);
  }
};

}  // namespace

TEST_F(AssistantMicTest, TwoBlockersFreeTheMicrophoneOnlyAfterTheSecondRelease) {
  QSignalSpy changes(&MavuAssistantMic::instance(), &MavuAssistantMic::blocksChanged);
  Blocker call, recording;
  call.block();
  recording.block();
  EXPECT_EQ(mavuAssistantMicBlocks(), 2);  // raised at once
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return call.ready() && recording.ready(); }, kAssistantMicWait));
  call.hold->release();
  EXPECT_EQ(mavuAssistantMicBlocks(), 1);
  recording.hold->release();
  EXPECT_EQ(mavuAssistantMicBlocks(), 0);
  ASSERT_EQ(changes.size(), 4);
  EXPECT_EQ(changes.at(3).at(0).toInt(), 0);
}

// A feature that releases twice, or a moved-from hold that is released, must
// not free the microphone another feature still records with.
TEST_F(AssistantMicTest, AStrayOrRepeatedReleaseLeavesTheOtherHold) {
  Blocker first, second;
  first.block();
  second.block();
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.ready() && second.ready(); }, kAssistantMicWait));
  first.hold->release();
  first.hold->release();
  EXPECT_FALSE(first.hold->held());
  EXPECT_EQ(mavuAssistantMicBlocks(), 1);

  MavuAssistantMicHold moved = std::move(*second.hold);
  second.hold->release();  // moved from: holds nothing
  EXPECT_EQ(mavuAssistantMicBlocks(), 1);
  EXPECT_TRUE(moved.held());
  MavuAssistantMicHold assigned;
  assigned = std::move(moved);
  EXPECT_EQ(mavuAssistantMicBlocks(), 1);
  MavuAssistantMicHold{}.release();  // an empty hold: nothing
  EXPECT_EQ(mavuAssistantMicBlocks(), 1);
  assigned = MavuAssistantMicHold{};  // replacing a hold releases it
  EXPECT_EQ(mavuAssistantMicBlocks(), 0);
}

TEST_F(AssistantMicTest, AHoldReleasesWhenItGoesAlsoBeforeTheBlockCompleted) {
  {
    Blocker gone;
    gone.block();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gone.ready(); }, kAssistantMicWait));
    EXPECT_EQ(mavuAssistantMicBlocks(), 1);
  }
  EXPECT_EQ(mavuAssistantMicBlocks(), 0);
  {
    // The task goes before its turn has passed: it runs on to its end, and
    // the hold nobody took goes with it.
    auto blocking = blockMavuAssistantMic();
    EXPECT_EQ(mavuAssistantMicBlocks(), 1);
  }
  EXPECT_TRUE(QTest::qWaitFor([] { return mavuAssistantMicBlocks() == 0; }, kAssistantMicWait));
}

// The block completes only once the assistant's part (its listener's stop and
// a recognition cancel under way) has finished; the count stays up meanwhile.
TEST_F(AssistantMicTest, TheBlockWaitsForTheAssistantToLetGo) {
  QPromise<void> stopped;
  stopped.start();
  QFuture<void> stop = stopped.future();
  int asked = 0;
  int blocksWhenAsked = -1;
  MavuAssistantMic::instance().setLetGo([&asked, &blocksWhenAsked, stop]() -> QCoro::Task<> {
    ++asked;
    blocksWhenAsked = mavuAssistantMicBlocks();
    QFuture<void> waiting = stop;
    co_await std::move(waiting);
  });
  Blocker recording;
  recording.block();
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked == 1; }, kAssistantMicWait));
  EXPECT_EQ(blocksWhenAsked, 1);
  QCoreApplication::processEvents();
  EXPECT_FALSE(recording.ready());
  stopped.finish();
  ASSERT_TRUE(QTest::qWaitFor([&] { return recording.ready(); }, kAssistantMicWait));
  EXPECT_TRUE(recording.hold->held());
  recording.hold->release();
}

TEST_F(AssistantMicTest, WithoutAnAssistantABlockOnlyRaisesTheCount) {
  Blocker recording;
  recording.block();
  ASSERT_TRUE(QTest::qWaitFor([&] { return recording.ready(); }, kAssistantMicWait));
  EXPECT_EQ(mavuAssistantMicBlocks(), 1);
  recording.hold.reset();
  EXPECT_EQ(mavuAssistantMicBlocks(), 0);
}
