// The development banner's layout by width and text scale, the mechanic's
// face over its cycle, and its motion following the reduced-motion setting.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QVBoxLayout>

#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_text_scale.h"
#include "widgets/common/mavu_development_banner.h"

namespace {

constexpr int kPad = MavuDevelopmentBanner::kPadding;

// Reduced motion and text scale are settings outside the banner, so they are put back both before
// and after each test and no test inherits another's values.
class DevelopmentBannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mavuSetReducedMotionForTesting(false);
    mavuSetTextScaleForTesting(1);
  }
  void TearDown() override {
    mavuSetReducedMotionForTesting(false);
    mavuSetTextScaleForTesting(1);
  }
};

TEST_F(DevelopmentBannerTest, LayoutFollowsTheWidthInsideThePadding) {
  struct Case {
    int inner;
    bool stacked;
    int mechanic;
  };
  // The widths 224 and 225 sit on either side of the switch from stacked to side by side. The
  // mechanic is 98 at the narrow end, 156 at 400 and 160 at 600.
  const Case cases[] = {
      {200, true, 98}, {224, true, 98}, {225, false, 98}, {400, false, 156}, {600, false, 160}};
  for (const Case& c : cases) {
    MavuDevelopmentBanner banner(QStringLiteral("Дорабатываем каталог публичных страниц."));
    // Inner widths exclude the padding, so it is added on both sides before the banner is asked
    // for its height at that same outer width.
    banner.resize(c.inner + 2 * kPad, banner.heightForWidth(c.inner + 2 * kPad));
    banner.show();
    EXPECT_EQ(banner.stacked(), c.stacked) << c.inner;
    EXPECT_EQ(banner.mechanicSize(), c.mechanic) << c.inner;
    EXPECT_GE(banner.heightForWidth(c.inner + 2 * kPad), c.mechanic + 2 * kPad) << c.inner;
  }
}

TEST_F(DevelopmentBannerTest, LargeTextStacksEvenWhenWide) {
  // At 1.6 the 20 point text becomes 32, which is over the limit of 30, so the banner stacks
  // though 600 is wide enough for a row.
  mavuSetTextScaleForTesting(1.6);
  MavuDevelopmentBanner banner(QStringLiteral("Дорабатываем каталог групп и сообществ."));
  banner.resize(600 + 2 * kPad, 300);
  banner.show();
  EXPECT_TRUE(banner.stacked());
  mavuSetTextScaleForTesting(1.5);  // 20 → 30 points is not larger than 30
  MavuDevelopmentBanner row(QStringLiteral("x"));
  row.resize(600 + 2 * kPad, 300);
  row.show();
  EXPECT_FALSE(row.stacked());
}

TEST_F(DevelopmentBannerTest, FaceBlinksTwiceGlancesAndSmiles) {
  // The argument is the position in the cycle, and 0 is the rest pose. The later values hit the
  // exact peaks, while 0.30 lies between the two blinks with the eyes open again.
  const MavuMechanicPose rest = mavuMechanicPose(0);
  EXPECT_DOUBLE_EQ(rest.blink, 0);
  EXPECT_DOUBLE_EQ(rest.glance, 0);
  EXPECT_DOUBLE_EQ(rest.smile, 0);
  EXPECT_DOUBLE_EQ(mavuMechanicPose(0.23).blink, 1);
  EXPECT_DOUBLE_EQ(mavuMechanicPose(0.78).blink, 1);
  EXPECT_DOUBLE_EQ(mavuMechanicPose(0.30).blink, 0);
  EXPECT_DOUBLE_EQ(mavuMechanicPose(0.49).glance, 1);
  EXPECT_DOUBLE_EQ(mavuMechanicPose(0.88).smile, 1);
  // Shortly before the full smile at 0.88 the value must be strictly between 0 and 1, so the smile
  // grows gradually instead of jumping.
  EXPECT_GT(mavuMechanicPose(0.85).smile, 0);
  EXPECT_LT(mavuMechanicPose(0.85).smile, 1);
}

TEST_F(DevelopmentBannerTest, MotionStopsUnderReducedMotionAndStartsAgain) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* banner = new MavuDevelopmentBanner(QStringLiteral("x"), &window);
  layout->addWidget(banner);
  window.resize(500, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_TRUE(banner->moving());

  // The banner is already on screen here and must react within this call, because no events are
  // processed before the checks. Motion also returns to 0, so it does not freeze halfway.
  mavuSetReducedMotionForTesting(true);
  EXPECT_FALSE(banner->moving());
  EXPECT_DOUBLE_EQ(banner->motion(), 0);

  mavuSetReducedMotionForTesting(false);
  EXPECT_TRUE(banner->moving());

  // Only the window is hidden, so the banner has to notice being hidden through its parent and
  // start again when the window returns.
  window.hide();
  EXPECT_FALSE(banner->moving());
  window.show();
  EXPECT_TRUE(banner->moving());
}

TEST_F(DevelopmentBannerTest, ShownUnderReducedMotionStandsStill) {
  // Set before the banner exists, so this covers starting at rest, not stopping a motion that is
  // already running.
  mavuSetReducedMotionForTesting(true);
  MavuDevelopmentBanner banner(QStringLiteral("x"));
  banner.resize(400, 200);
  banner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&banner));
  EXPECT_FALSE(banner.moving());
  EXPECT_DOUBLE_EQ(banner.motion(), 0);
  // Painting at rest works without a motion object.
  const QImage frame = banner.grab().toImage();
  EXPECT_FALSE(frame.isNull());
}

}  // namespace
