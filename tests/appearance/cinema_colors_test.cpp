/*
 * Compares the cinema colour getters with literal ARGB values for four designs and checks that
 * reduced motion turns an animation length into zero. The getters take no design argument: each
 * row first shows its design through the shared MavuAppearance instance, and the getters then
 * answer for whatever design is current.
 */
#include <gtest/gtest.h>

#include "theme/cinema_colors.h"
#include "theme/mavu_reduced_motion.h"

namespace {

struct CinemaRow {
  MavuDesign design;
  QRgb accent, muted, control, action, border;
  bool social;
};

class CinemaPalette : public ::testing::TestWithParam<CinemaRow> {
 protected:
  // The shown design lives in a process-wide instance, so without this reset the last row's design
  // would leak into whichever test runs next.
  void TearDown() override { MavuAppearance::instance().resetForTesting(); }
};

TEST_P(CinemaPalette, EveryGetterGivesTheDesignsColour) {
  const CinemaRow& row = GetParam();
  MavuAppearance::instance().showForTesting(row.design);
  EXPECT_EQ(CinemaColors::accent().rgba(), row.accent);
  EXPECT_EQ(CinemaColors::muted().rgba(), row.muted);
  EXPECT_EQ(CinemaColors::control().rgba(), row.control);
  EXPECT_EQ(CinemaColors::action().rgba(), row.action);
  EXPECT_EQ(CinemaColors::border().rgba(), row.border);
  EXPECT_EQ(CinemaColors::social(), row.social) << "brisola is not social here";
}

INSTANTIATE_TEST_SUITE_P(Designs, CinemaPalette,
                         ::testing::Values(CinemaRow{MavuDesign::Classic, 0xFFB890FF, 0xFFA6A4B8,
                                                     0xFF35284F, 0xFF5B34BB, 0xFF302D45, false},
                                           CinemaRow{MavuDesign::SocialLight, 0xFF4F2A9E,
                                                     0xFF4E586A, 0xFFF0E8FF, 0xFF5B34BB, 0xFF817497,
                                                     true},
                                           CinemaRow{MavuDesign::SocialDark, 0xFFD7C5FF, 0xFFBAC4D4,
                                                     0xFF35284F, 0xFF5B34BB, 0xFF85799C, true},
                                           CinemaRow{MavuDesign::Brisola, 0xFF983E00, 0xFF685A50,
                                                     0xFFFFEFE1, 0xFFA84600, 0xFFE9E0D7, false}));

TEST(CinemaDuration, ZeroUnderReducedMotion) {
  mavuSetReducedMotionForTesting(false);
  EXPECT_EQ(cinemaDuration(320).count(), 320);
  mavuSetReducedMotionForTesting(true);
  EXPECT_EQ(cinemaDuration(320).count(), 0);
  // The flag is global too: left at true, later calls such as cinemaDuration(320) in the same
  // process would keep giving 0 instead of 320.
  mavuSetReducedMotionForTesting(false);
}

}  // namespace
