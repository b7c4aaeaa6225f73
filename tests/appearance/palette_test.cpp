/*
 * Pins the base palette: for each of four designs it compares the colour getters and design flags
 * with literal values, then checks the list of design ids. The getters read the design currently
 * shown by the shared MavuAppearance instance, so each run shows its row's design first.
 */
#include <gtest/gtest.h>

#include "services/appearance/mavu_appearance.h"
#include "theme/mavu_colors.h"

namespace {

struct DesignRow {
  MavuDesign design;
  const char* id;
  // kRows fills these by position, and the nine colours share one type, so a swapped pair would
  // compile and show up only as a failed comparison.
  QRgb background, card, card2, text, muted, primary, action, secondary, outline;
  bool light, social, brisola;
};

const DesignRow kRows[] = {
    {MavuDesign::Classic, "classic", 0xFF0C0D1B, 0xFF1C1B31, 0xFF26243B, 0xFFF4F2FE, 0xFFA6A4B8,
     0xFF8753FF, 0xFF7440E5, 0xFFB890FF, 0xFF302D45, false, false, false},
    {MavuDesign::SocialLight, "social_light", 0xFFF5F6F8, 0xFFFFFFFF, 0xFFEFF1F5, 0xFF1D2129,
     0xFF636C7B, 0xFF8753FF, 0xFF7440E5, 0xFF7440E5, 0xFFE1E4EA, true, true, false},
    {MavuDesign::SocialDark, "social_dark", 0xFF0F1115, 0xFF1B1C24, 0xFF252A32, 0xFFF4F2FE,
     0xFFA6AFBD, 0xFF8753FF, 0xFF7440E5, 0xFFB890FF, 0xFF2D323B, false, true, false},
    {MavuDesign::Brisola, "brisola", 0xFFF4F1ED, 0xFFFFFFFF, 0xFFF6F0E9, 0xFF24211E, 0xFF675D54,
     0xFFFF7800, 0xFFB84A00, 0xFFB84A00, 0xFFE9E0D7, true, true, true},
};

class PaletteTest : public ::testing::TestWithParam<DesignRow> {
 protected:
  // Puts the shared appearance back, so the last row's design doesn't reach other tests.
  void TearDown() override { MavuAppearance::instance().resetForTesting(); }
};

TEST_P(PaletteTest, EveryGetterGivesTheDesignsColour) {
  const DesignRow& row = GetParam();
  MavuAppearance::instance().showForTesting(row.design);
  EXPECT_EQ(MavuAppearance::instance().design(), QString::fromLatin1(row.id));
  EXPECT_EQ(MavuColors::background().rgba(), row.background);
  EXPECT_EQ(MavuColors::card().rgba(), row.card);
  EXPECT_EQ(MavuColors::card2().rgba(), row.card2);
  EXPECT_EQ(MavuColors::text().rgba(), row.text);
  EXPECT_EQ(MavuColors::muted().rgba(), row.muted);
  EXPECT_EQ(MavuColors::primary().rgba(), row.primary);
  EXPECT_EQ(MavuColors::action().rgba(), row.action);
  EXPECT_EQ(MavuColors::secondary().rgba(), row.secondary);
  EXPECT_EQ(MavuColors::outline().rgba(), row.outline);
  EXPECT_EQ(MavuColors::isLight(), row.light);
  EXPECT_EQ(MavuColors::isSocial(), row.social);
  EXPECT_EQ(MavuColors::isBrisola(), row.brisola);
  // The per-design getters used by previews agree with the current ones.
  EXPECT_EQ(MavuColors::secondary(row.design).rgba(), row.secondary);
  EXPECT_EQ(MavuColors::outline(row.design).rgba(), row.outline);
}

// The design id becomes the test name, for example
// Designs/PaletteTest.EveryGetterGivesTheDesignsColour/social_light. GoogleTest allows only
// letters, digits and underscores there, so a new id must keep to them.
INSTANTIATE_TEST_SUITE_P(Designs, PaletteTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.id); });

TEST(DesignIds, AreKnownInPickerOrderAndNothingElse) {
  EXPECT_EQ(MavuAppearance::designs(),
            (QStringList{"classic", "social_light", "social_dark", "brisola"}));
  // Ids are compared exactly: a capital letter, an empty text and a leading space are each
  // rejected.
  for (const QString& unknown :
       {QString("Classic"), QString(""), QString("dark"), QString(" brisola")}) {
    EXPECT_FALSE(MavuAppearance::designFromId(unknown).has_value()) << unknown.toStdString();
  }
}

}  // namespace
