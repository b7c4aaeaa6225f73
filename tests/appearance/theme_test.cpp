/*
 * Checks that a change of design or language reaches the widgets. Showing a design changes the
 * shared MavuAppearance; the theme controller follows it by updating the application palette and
 * style sheet and emitting themeChanged, while mavuTheme() gives the values for the current
 * design. The early tests read those values, and later ones open real windows and look at pixels,
 * callbacks and cross-fades. Palette, layout direction and locale belong to the whole process, so
 * the tests have to put them back.
 */
#include <gtest/gtest.h>

#include "appearance/qstring_printer.h"

#include <QtCore/QDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <QCoro/QCoroTask>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "gateway/mavu_test_wait.h"
#include "l10n/mavu_language_preferences.h"
#include "l10n/mavu_localizations.h"
#include "services/appearance/mavu_appearance.h"
#include "services/preferences/mavu_preferences.h"
#include "support/test_paths.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"

namespace {

class ThemeTest : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, so install() has to bear being called repeatedly; a
  // change must still be announced once.
  void SetUp() override { MavuThemeController::instance().install(); }
  void TearDown() override {
    MavuAppearance::instance().resetForTesting();
    // Resetting alone isn't relied on: Classic is shown explicitly, so the next test starts from a
    // known design.
    MavuAppearance::instance().showForTesting(MavuDesign::Classic);
    MavuLocaleController::instance().applyCode(QStringLiteral("ru"));
  }
  static void show(MavuDesign design) { MavuAppearance::instance().showForTesting(design); }
};

TEST_F(ThemeTest, SwitchingClassicToBrisolaRecoloursButtonsPageAndStatusIcons) {
  show(MavuDesign::Classic);
  MavuTheme classic = mavuTheme();
  EXPECT_EQ(classic.filledButton.background.rgba(), 0xFF7440E5u);
  EXPECT_EQ(classic.pageBackground.rgba(), 0xFF0C0D1Bu);
  EXPECT_FALSE(classic.appBar.darkStatusIcons);
  EXPECT_FALSE(classic.light);
  show(MavuDesign::Brisola);
  MavuTheme brisola = mavuTheme();
  EXPECT_EQ(brisola.filledButton.background.rgba(), 0xFFB84A00u);
  EXPECT_EQ(brisola.pageBackground.rgba(), 0xFFF4F1EDu);
  EXPECT_TRUE(brisola.appBar.darkStatusIcons);
  EXPECT_TRUE(brisola.light);
}

TEST_F(ThemeTest, NavigationBarSelectedIconFollowsSecondary) {
  show(MavuDesign::SocialLight);
  EXPECT_EQ(mavuTheme().navigationBar.iconSelected.rgba(), 0xFF7440E5u);
  show(MavuDesign::SocialDark);
  const MavuTheme dark = mavuTheme();
  EXPECT_EQ(dark.navigationBar.iconSelected.rgba(), 0xFFB890FFu);
  EXPECT_EQ(dark.navigationBar.height, 78);
  // rgb() leaves out alpha, so the colour is compared exactly and the opacity apart, with a
  // tolerance for rounding.
  EXPECT_EQ(dark.navigationBar.indicator.rgb(), MavuColors::primary().rgb());
  EXPECT_NEAR(dark.navigationBar.indicator.alphaF(), 0.25, 0.01);
  EXPECT_NEAR(dark.navigationRail.indicator.alphaF(), 0.14, 0.01);
}

TEST_F(ThemeTest, InputFieldHasNoRestingLineAndAPrimaryFocusLine) {
  const struct {
    MavuDesign design;
    QRgb focus;
    qreal generalRadius;
  } cases[] = {{MavuDesign::Classic, 0xFF8753FF, 14},
               {MavuDesign::SocialLight, 0xFF8753FF, 12},
               {MavuDesign::SocialDark, 0xFF8753FF, 12},
               {MavuDesign::Brisola, 0xFFFF7800, 12}};
  for (const auto& c : cases) {
    show(c.design);
    const MavuTheme theme = mavuTheme();
    EXPECT_EQ(theme.input.focusedBorder.rgba(), c.focus);
    EXPECT_EQ(theme.input.focusedBorderWidth, 1.5);
    EXPECT_EQ(theme.input.generalRadius, c.generalRadius);
    EXPECT_EQ(theme.input.fill.rgba(), MavuColors::card2().rgba());
    const QString sheet = MavuThemeController::styleSheet(theme);
    // The resting border is transparent but as wide as the focused one, so gaining focus doesn't
    // change the size of the box.
    EXPECT_TRUE(sheet.contains("border: 1.5px solid transparent")) << "resting line drawn";
    EXPECT_TRUE(sheet.contains("border: 1.5px solid " + QColor(c.focus).name()));
  }
}

TEST_F(ThemeTest, SchemeReplacesTheListedRoles) {
  for (MavuDesign design : {MavuDesign::Classic, MavuDesign::SocialLight, MavuDesign::SocialDark,
                            MavuDesign::Brisola}) {
    show(design);
    const MavuColorScheme s = mavuTheme().scheme;
    // The scheme's primary is the action colour, not MavuColors::primary(): for Classic 0xFF7440E5
    // and not 0xFF8753FF.
    EXPECT_EQ(s.primary, MavuColors::action());
    EXPECT_EQ(s.onPrimary, QColor(Qt::white));
    EXPECT_EQ(s.secondary, MavuColors::secondary());
    // White text in the light designs; in the dark ones the page background serves as text colour
    // on the lighter secondary, such as 0xFF0F1115 on 0xFFB890FF in SocialDark.
    EXPECT_EQ(s.onSecondary, MavuColors::isLight() ? QColor(Qt::white) : MavuColors::background());
    EXPECT_EQ(s.surface, MavuColors::background());
    EXPECT_EQ(s.onSurface, MavuColors::text());
    EXPECT_EQ(s.surfaceContainer, MavuColors::card());
    EXPECT_EQ(s.surfaceContainerHighest, MavuColors::card2());
    EXPECT_EQ(s.onSurfaceVariant, MavuColors::muted());
    EXPECT_EQ(s.outline, MavuColors::outline());
    EXPECT_EQ(s.dark, !MavuColors::isLight());
  }
}

TEST_F(ThemeTest, TextRolesCarryTheReplacedSizesAndWeights) {
  const MavuTextTheme text = mavuTheme().text;
  EXPECT_EQ(text.bodyLarge.size, 15);
  EXPECT_EQ(text.bodyLarge.lineHeight, 1.4);
  EXPECT_EQ(text.bodyMedium.size, 14);
  EXPECT_EQ(text.bodyMedium.lineHeight, 1.35);
  EXPECT_EQ(text.headlineSmall.size, 26);
  EXPECT_EQ(text.headlineSmall.weight, 800);
  EXPECT_EQ(text.headlineSmall.letterSpacing, -0.7);
  EXPECT_EQ(text.titleLarge.weight, 800);
  EXPECT_EQ(text.titleLarge.letterSpacing, -0.5);
  EXPECT_EQ(text.titleMedium.size, 16);
  EXPECT_EQ(text.titleMedium.weight, 600);
  EXPECT_EQ(text.bodyMedium.color, MavuColors::text());
  EXPECT_EQ(text.displayLarge.color, MavuColors::text());
  const QFont title = mavuTheme().appBar.title.font();
  EXPECT_EQ(title.pixelSize(), 24);
  EXPECT_EQ(title.weight(), QFont::ExtraBold);
}

// An open window follows a design change at once: the application palette
// and style sheet change, and screens are told to rebuild.
TEST_F(ThemeTest, DesignChangeRestylesAnOpenWindowLive) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* filled = new QPushButton("Сохранить");
  filled->setProperty("mavuRole", "filled");
  layout->addWidget(filled);
  window.resize(240, 120);
  window.show();
  QSignalSpy rebuilt(&MavuThemeController::instance(), &MavuThemeController::themeChanged);

  show(MavuDesign::Classic);
  QCoreApplication::processEvents();
  const QImage before = window.grab().toImage();
  EXPECT_EQ(window.palette().color(QPalette::Window).rgba(), 0xFF0C0D1Bu);

  show(MavuDesign::Brisola);
  QCoreApplication::processEvents();
  // One signal for both show() calls: Classic was already in effect, so only the switch to Brisola
  // counts.
  EXPECT_EQ(rebuilt.count(), 1);
  EXPECT_EQ(MavuThemeController::instance().appliedDesign(), "brisola");
  EXPECT_EQ(window.palette().color(QPalette::Window).rgba(), 0xFFF4F1EDu);
  const QImage after = window.grab().toImage();
  // A point this close to the corner lies in the layout margin, where the page background shows
  // and not the button.
  EXPECT_EQ(QColor(after.pixel(2, 2)).rgb(), QColor(0xFFF4F1ED).rgb());
  // The filled button's face is the brisola action colour now.
  const QPoint centre = filled->geometry().center() + QPoint(filled->width() / 3, 0);
  EXPECT_EQ(QColor(after.pixel(centre)).rgb(), QColor(0xFFB84A00).rgb());
  EXPECT_NE(before.pixel(2, 2), after.pixel(2, 2));
}

TEST_F(ThemeTest, AThemeCallbackRunsOnceRegisteredAndOnEachChangeWhileItsContextLives) {
  show(MavuDesign::Classic);
  QCoreApplication::processEvents();
  // Declared outside the block because the callback holds it by reference and it's read after the
  // context has been destroyed.
  int runs = 0;
  {
    QWidget context;
    mavuOnThemeChange(&context, [&runs] { ++runs; });
    context.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1) << "styled before the first design change";
    show(MavuDesign::Brisola);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 2);
  }
  show(MavuDesign::Classic);
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 2) << "nothing runs once the context is gone";
}

TEST_F(ThemeTest, SavingAndErrorChangesDoNotRestyle) {
  show(MavuDesign::SocialDark);
  QSignalSpy rebuilt(&MavuThemeController::instance(), &MavuThemeController::themeChanged);
  // Emits the signal by hand without touching the design; the controller has to compare designs
  // and not restyle on each signal.
  Q_EMIT MavuAppearance::instance().changed();  // e.g. saving toggled, design the same
  EXPECT_EQ(rebuilt.count(), 0);
}

TEST_F(ThemeTest, ArabicTurnsTheLayoutRightToLeft) {
  MavuLocaleController::instance().applyCode(QStringLiteral("ar"));
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
  // The direction must also go back when a left-to-right language follows, as it is set for the
  // whole application.
  MavuLocaleController::instance().applyCode(QStringLiteral("de"));
  EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
}

}  // namespace

namespace {

// Before the first frame the stored design and language are already applied.
TEST(PrepareAppearance, AppliesTheStoredDesignAndLanguage) {
  const QString path = QDir(mavu::test::scratchDir()).filePath("prepare.ini");
  MavuPreferences::useFileForTesting(path);
  // Both values are written before the singletons are reset, so what appears after
  // mavuPrepareAppearance() must come from the store.
  MavuPreferences::setValue(MavuAppearance::kPreferenceKey, "social_light");
  MavuPreferences::setValue(MavuLanguagePreferences::kPreferenceKey, "en");
  MavuAppearance::instance().resetForTesting();
  MavuLanguagePreferences::instance().resetForTesting();
  mavuWait(mavuPrepareAppearance());
  EXPECT_EQ(MavuAppearance::instance().design(), "social_light");
  EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgba(), 0xFFF5F6F8u);
  EXPECT_EQ(mavuLocaleCode(), "en");
  // No fixture cleans up here, so the test restores design and language itself.
  MavuAppearance::instance().resetForTesting();
  MavuAppearance::instance().showForTesting(MavuDesign::Classic);
  MavuLanguagePreferences::instance().resetForTesting();
  MavuLocaleController::instance().applyCode("ru");
}

}  // namespace

namespace {

TEST(ThemeTransition, OpenWindowsCrossFadeOnlyWhenAsked) {
  auto& controller = MavuThemeController::instance();
  controller.install();
  QWidget window;
  window.resize(200, 100);
  window.show();
  // The window has no labels of its own, so the QLabel children counted here are the overlays
  // added for a cross-fade.
  auto veils = [&] { return window.findChildren<QLabel*>().size(); };

  MavuAppearance::instance().showForTesting(MavuDesign::SocialDark);
  EXPECT_EQ(veils(), 0);  // no transition by default

  controller.setTransitionDuration(200);
  mavuSetReducedMotionForTesting(true);
  MavuAppearance::instance().showForTesting(MavuDesign::SocialLight);
  EXPECT_EQ(veils(), 0);  // reduced motion switches at once

  mavuSetReducedMotionForTesting(false);
  MavuAppearance::instance().showForTesting(MavuDesign::Brisola);
  // Counted without running the event loop, so the overlay has to exist by the time
  // showForTesting() returns.
  EXPECT_EQ(veils(), 1);
  // qWaitFor runs the event loop; 2000 ms is ten times the 200 ms fade and leaves room on a slow
  // machine.
  EXPECT_TRUE(QTest::qWaitFor([&] { return veils() == 0; }, 2000));

  // Turned off before Classic is restored, so the last switch adds no overlay and later tests get
  // none.
  controller.setTransitionDuration(0);
  MavuAppearance::instance().showForTesting(MavuDesign::Classic);
}

}  // namespace
