// The tour inside the signed-in home against the local gateway: a fresh
// profile goes from the welcome step to "Готово", the chats step marks and
// counts "Новое сообщение", and tab selections move the tour.
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include "screens/home/home_screen.h"
#include "screens/tour/mavu_tour_controller.h"
#include "screens/tour/mavu_tour_mascot.h"
#include "session/session_fixture.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_icon_button.h"

namespace {

// Leaves building the home to each test, so that a test can store progress first and see the tour
// pick it up.
class TourHomeTest : public SessionFixture {
 protected:
  // The progress key is removed before a home exists, because the tour chooses its first step from
  // it; a leftover -1 would mean a finished tour and no welcome step.
  TourHomeTest() {
    MavuPreferences::remove(QStringLiteral("mavu_tour_progress_v1"));
    mavuSetReducedMotionForTesting(true);
    MavuThemeController::instance().install();
    MavuSessionOperations session(api());
    wait(session.signIn(QStringLiteral("demo"), QStringLiteral("mavu-demo")));
    pages.tour = [](const MavuHomeContext& home, QWidget* tabHost) {
      return mavuMakeHomeTour(home, tabHost);
    };
    // Steps are not read aloud here: the machine has no sound output.
    MavuPreferences::setValue(MavuTourState::kVoiceKey, 0);
  }

  // Call it after the preferences are set. The 720 of the height comes back in the card's height
  // check.
  std::unique_ptr<HomeScreen> home() {
    auto screen = std::make_unique<HomeScreen>(services(), pages);
    screen->resize(1280, 720);
    screen->show();
    QApplication::processEvents();
    return screen;
  }

  MavuHomePages pages;
};

}  // namespace

TEST_F(TourHomeTest, FreshProfileFromWelcomeToDone) {
  auto screen = home();
  auto* tour = qobject_cast<MavuTourController*>(screen->tour());
  ASSERT_TRUE(tour);
  // The step is awaited, not read at once, since the tour need not be on show when home() returns.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tour->state().step() == MavuTourStep::welcome; }, 5000));
  EXPECT_TRUE(tour->panel()->isVisible());
  tour->card()->continueButton()->click();
  EXPECT_EQ(tour->state().step(), MavuTourStep::feed);
  EXPECT_EQ(screen->tabIndex(), 0);
  tour->card()->continueButton()->click();
  EXPECT_EQ(tour->state().step(), MavuTourStep::chats);
  EXPECT_EQ(screen->tabIndex(), 1);
  // The card may take 0.54 of the window's height, and takes what it needs:
  // the whole robot and its hint.
  QApplication::processEvents();
  // 720 * 0.54 = 388.8, so the limit is 389 pixels.
  EXPECT_EQ(tour->card()->maximumHeight(), qRound(720 * MavuTourPanel::kHeightShare));
  EXPECT_GE(tour->card()->height(), tour->card()->sizeHint().height());
  EXPECT_GE(tour->card()->mascot()->parentWidget()->height(), 86);
  EXPECT_EQ(tour->targets().control(), MavuTourControl::message);
  // Without a target the locate button raises no pulse, as the music tab shows below, so the click
  // has to wait for one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tour->targets().target() != nullptr; }, 5000));
  tour->card()->locateButton()->click();
  EXPECT_EQ(tour->targets().pulse(), 1);
  auto* compose = screen->findChild<MavuIconButton*>(QStringLiteral("newMessage"));
  ASSERT_TRUE(compose);
  // The real button of the chats tab is clicked, not one on the card: practising means using the
  // control itself.
  compose->click();
  EXPECT_TRUE(tour->state().practised(MavuTourStep::chats));
  EXPECT_TRUE(tour->card()->practised()->isVisible());
  // Chats has index 2, and 4 is 1 << 2.
  EXPECT_EQ(MavuPreferences::value(MavuTourState::kPracticeKey).toInt(), 4);
  // A tab with no wrapped control yet says so.
  screen->selectTab(4);
  EXPECT_EQ(tour->state().step(), MavuTourStep::music);
  // Progress is stored as the step's index, one more than its tab: tab 4 gives 5.
  EXPECT_EQ(MavuPreferences::value(MavuTourState::kProgressKey).toInt(), 5);
  tour->card()->locateButton()->click();
  EXPECT_EQ(tour->targets().pulse(), 1);
  // The other direction: here the step changes first and the home's tab follows it.
  tour->state().showStep(MavuTourStep::profile);
  EXPECT_EQ(screen->tabIndex(), 5);
  EXPECT_EQ(tour->card()->continueButton()->text(), QStringLiteral("Готово"));
  tour->card()->continueButton()->click();
  EXPECT_EQ(tour->state().step(), std::nullopt);
  EXPECT_FALSE(tour->panel()->isVisible());
  // -1 marks a finished tour, which is different from a missing key: that one starts at welcome.
  EXPECT_EQ(MavuPreferences::value(MavuTourState::kProgressKey).toInt(), -1);
}

TEST_F(TourHomeTest, ResumesOnTheStoredTabAndTabsMoveIt) {
  // Stored as text, the form a settings file gives back. Index 2 is chats, on tab 1.
  MavuPreferences::setValue(MavuTourState::kProgressKey, QStringLiteral("2"));
  auto screen = home();
  auto* tour = qobject_cast<MavuTourController*>(screen->tour());
  ASSERT_TRUE(QTest::qWaitFor([&] { return tour->state().step() == MavuTourStep::chats; }, 5000));
  EXPECT_EQ(screen->tabIndex(), 1);
  screen->selectTab(3);
  EXPECT_EQ(tour->state().step(), MavuTourStep::cinema);
  tour->card()->findChild<MavuIconButton*>(QStringLiteral("tourSkip"))->click();
  EXPECT_EQ(tour->state().step(), std::nullopt);
  // After a skip the tour stays closed: choosing a tab moves a running tour but does not bring
  // back an ended one.
  screen->selectTab(2);
  EXPECT_EQ(tour->state().step(), std::nullopt);
}
