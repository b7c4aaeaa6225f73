// The tour in the whole program: a fresh profile signed in to the demo
// account gets the tour from "welcome" to "Готово", and on every tab the
// step's control is there to be pointed at ("Показать кнопку" pulses it, it
// never says the button is missing).
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "screens/home/home_screen.h"
#include "screens/session/mavu_app.h"
#include "screens/tour/mavu_tour_controller.h"
#include "screens/tour/mavu_tour_panel.h"
#include "services/tour/mavu_tour_state.h"
#include "session/session_home_fixture.h"
#include "support/test_paths.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_tour_targets.h"

namespace {

constexpr int kWait = 20000;

class TourRoot : public SessionHomeFixture {
 protected:
  TourRoot() {
    mavuSetReducedMotionForTesting(true);
    // A fresh profile, but silent: the machine has no sound output.
    MavuPreferences::remove(QStringLiteral("mavu_tour_progress_v1"));
    MavuPreferences::setValue(MavuTourState::kVoiceKey, 0);
  }
};

}  // namespace

TEST_F(TourRoot, AFreshProfileWalksEverySixTabsAndEachControlIsThere) {
  signIn();
  MavuApp app(options());
  HomeScreen* shell = home(app, 1280);
  ASSERT_NE(shell, nullptr);
  auto* tour = qobject_cast<MavuTourController*>(shell->tour());
  ASSERT_NE(tour, nullptr);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return tour->state().step() == MavuTourStep::welcome; }, kWait));
  const struct {
    MavuTourStep step;
    int tab;
    MavuTourControl control;
  } steps[] = {
      {MavuTourStep::feed, 0, MavuTourControl::publish},
      {MavuTourStep::chats, 1, MavuTourControl::message},
      {MavuTourStep::friends, 2, MavuTourControl::addFriend},
      {MavuTourStep::cinema, 3, MavuTourControl::series},
      {MavuTourStep::music, 4, MavuTourControl::catalog},
      {MavuTourStep::profile, 5, MavuTourControl::editProfile},
  };
  int pulse = tour->targets().pulse();
  for (const auto& expected : steps) {
    SCOPED_TRACE(mavuTourStepInfo(expected.step).title.toStdString());
    tour->card()->continueButton()->click();
    EXPECT_EQ(tour->state().step(), expected.step);
    EXPECT_EQ(shell->tabIndex(), expected.tab);
    EXPECT_EQ(tour->targets().control(), expected.control);
    // The tab loads; then its control carries the target, on show.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tour->targets().target() != nullptr; }, kWait));
    EXPECT_TRUE(tour->targets().target()->isVisible());
    tour->card()->locateButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tour->targets().pulse() == pulse + 1; }, kWait));
    pulse = tour->targets().pulse();
    EXPECT_TRUE(tour->targets().target()->highlighted());
  }
  QApplication::processEvents();
  EXPECT_TRUE(shell->window()->grab().save(mavu::test::outputDir("tour") + "/root_profile.png"));
  EXPECT_EQ(tour->card()->continueButton()->text(), QStringLiteral("Готово"));
  tour->card()->continueButton()->click();
  EXPECT_EQ(tour->state().step(), std::nullopt);
  EXPECT_EQ(MavuPreferences::value(MavuTourState::kProgressKey).toInt(), -1);
}
