// The catalogue tiles' entrance and press on a clock the test moves.
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include "screens/cinema/cinema_tile_motion.h"
#include "theme/mavu_reduced_motion.h"

namespace {

// Puts CinemaTileMotion on a clock callback that reads the fixture's `now`, so a test reaches an
// exact millisecond of an entrance or a press by changing that field and then reads opacity, rise
// and scale from look(). enter() makes a tile known before it is pressed or looked at. Only the
// end of the ticks is awaited in real time, for at most this many milliseconds.
constexpr int kCinemaTileMotionWait = 10000;

class CinemaTileMotionTest : public ::testing::Test {
 protected:
  CinemaTileMotionTest() { mavuSetReducedMotionForTesting(false); }
  ~CinemaTileMotionTest() override { mavuSetReducedMotionForTesting(true); }

  QWidget surface;
  qint64 now = 1000;
  // Declared last because it takes the address of `surface` and its callback reads `now`: both are
  // built before it and destroyed after it.
  CinemaTileMotion motion{&surface, [this] { return now; }};
};

}  // namespace

TEST_F(CinemaTileMotionTest, TilesStartEvery32MsUpTo256AndFadeInWhileRising) {
  // Index: the delay of its start.
  const std::pair<int, qint64> cases[] = {{0, 0},   {1, 32},  {2, 64},  {7, 224},
                                          {8, 256}, {9, 256}, {40, 256}};
  for (const auto& [index, delay] : cases) {
    const QString key = QStringLiteral("movie:%1").arg(index);
    motion.enter(key, index, true);
    // `now` stands still in the loop, so only the index sets the delay: 7 gives 7 * 32 = 224,
    // while 40 stays at 256 and not 1280.
    ASSERT_EQ(motion.entranceStart(key), now + delay) << index;
  }
  EXPECT_TRUE(motion.ticking());

  const QString key = QStringLiteral("movie:2");
  const qint64 start = *motion.entranceStart(key);
  now = start - 1;  // waiting: hidden, low
  EXPECT_EQ(motion.look(key).opacity, 0);
  EXPECT_DOUBLE_EQ(motion.look(key).rise, CinemaTileMotion::kRise);
  now = start + CinemaTileMotion::kEntranceMs / 2;  // ease-out cubic at half time
  // Half way, 1 - (1 - 0.5)^3 = 0.875 of the fade is done, and the other 0.125 is the part of the
  // rise still left.
  EXPECT_DOUBLE_EQ(motion.look(key).opacity, 0.875);
  EXPECT_DOUBLE_EQ(motion.look(key).rise, CinemaTileMotion::kRise * 0.125);
  now = start + CinemaTileMotion::kEntranceMs;
  EXPECT_EQ(motion.look(key).opacity, 1);
  EXPECT_EQ(motion.look(key).rise, 0);

  // A second sight changes nothing; everything in place ends the ticks.
  motion.enter(key, 0, true);
  // This call comes later and with index 0, so a start worked out anew would differ from the
  // stored 1064.
  EXPECT_EQ(motion.entranceStart(key), start);
  now += 1000;
  EXPECT_TRUE(QTest::qWaitFor([this] { return !motion.ticking(); }, kCinemaTileMotionWait));
}

TEST_F(CinemaTileMotionTest, ATitleSeenBeforeOrReducedMotionStandsInPlaceAtOnce) {
  motion.enter(QStringLiteral("movie:1"), 3, false);
  EXPECT_FALSE(motion.entranceStart(QStringLiteral("movie:1")).has_value());
  EXPECT_EQ(motion.look(QStringLiteral("movie:1")).opacity, 1);
  EXPECT_FALSE(motion.ticking());

  mavuSetReducedMotionForTesting(true);
  motion.enter(QStringLiteral("movie:2"), 0, true);
  EXPECT_EQ(motion.look(QStringLiteral("movie:2")).opacity, 1);
  EXPECT_EQ(motion.look(QStringLiteral("movie:2")).rise, 0);
  motion.setPressed(QStringLiteral("movie:2"), true);
  EXPECT_EQ(motion.look(QStringLiteral("movie:2")).scale, 1);
  EXPECT_FALSE(motion.ticking());
}

TEST_F(CinemaTileMotionTest, ATileGoneBeforeItsStartLeavesNoTicks) {
  motion.enter(QStringLiteral("movie:1"), 8, true);
  motion.enter(QStringLiteral("movie:2"), 8, true);
  ASSERT_TRUE(motion.ticking());
  // The clock has not moved, so both tiles still wait for 1256 and only dropping them can end the
  // ticks.
  motion.retain({QStringLiteral("movie:2")});
  EXPECT_FALSE(motion.known(QStringLiteral("movie:1")));
  EXPECT_TRUE(motion.ticking());
  motion.retain({});
  EXPECT_FALSE(motion.known(QStringLiteral("movie:2")));
  EXPECT_FALSE(motion.ticking());
}

TEST_F(CinemaTileMotionTest, APressedTileShrinksTo0975AndGrowsBackFromWhereItIs) {
  const QString key = QStringLiteral("series:4");
  motion.enter(key, 0, false);
  motion.setPressed(key, true);
  EXPECT_EQ(motion.look(key).scale, 1);
  now += CinemaTileMotion::kPressMs;
  EXPECT_DOUBLE_EQ(motion.look(key).scale, CinemaTileMotion::kPressedScale);
  motion.setPressed(key, false);
  now += CinemaTileMotion::kPressMs;
  EXPECT_EQ(motion.look(key).scale, 1);

  // Released half way in: the way back starts from the scale shown then.
  motion.setPressed(key, true);
  now += CinemaTileMotion::kPressMs / 2;
  const double shown = motion.look(key).scale;
  // With 0.975 as the pressed scale this is 1 - 0.025 * 0.875 = 0.978125.
  EXPECT_DOUBLE_EQ(shown, 1 - (1 - CinemaTileMotion::kPressedScale) * 0.875);
  motion.setPressed(key, false);
  EXPECT_DOUBLE_EQ(motion.look(key).scale, shown);
  now += CinemaTileMotion::kPressMs / 2;
  EXPECT_DOUBLE_EQ(motion.look(key).scale, shown + (1 - shown) * 0.875);
  now += CinemaTileMotion::kPressMs;
  EXPECT_EQ(motion.look(key).scale, 1);
  EXPECT_TRUE(QTest::qWaitFor([this] { return !motion.ticking(); }, kCinemaTileMotionWait));
}
