// The cinema tab in the program's home: in the narrow layout the home shows
// the cinema sections' bar in place of its own and the catalogue drops its
// section chips; bar and catalogue follow each other, and a long press gives
// the bottom back to the home's bar.
#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "screens/cinema/mavu_cinema_bottom_navigation.h"
#include "screens/cinema/movies_screen.h"
#include "screens/home/home_screen.h"
#include "screens/session/mavu_app.h"
#include "screens/session/mavu_login_state.h"
#include "screens/tour/mavu_tour_controller.h"
#include "session/session_home_fixture.h"
#include "support/test_paths.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_bottom_navigation.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_navigation_cell.h"
#include "widgets/common/mavu_navigation_rail.h"

namespace {

constexpr int kWait = 20000;

MavuNavigationCell* barItem(MavuCinemaBottomNavigation& bar, MavuCinemaSection section) {
  const QList<MavuNavigationItem> items = bar.items();
  for (int i = 0; i < items.size(); ++i) {
    if (items.at(i).index == int(section)) return bar.cells().at(i);
  }
  return nullptr;
}

bool chipsShown(const MoviesScreen& screen) {
  for (const MavuChip* chip : screen.switchChips()) {
    if (!chip->isVisibleTo(const_cast<MoviesScreen*>(&screen))) return false;
  }
  return true;
}

class CinemaHome : public SessionHomeFixture {
 protected:
  CinemaHome() { mavuSetReducedMotionForTesting(true); }
};

}  // namespace

TEST_F(CinemaHome, TheNarrowHomeShowsTheCinemaBarInPlaceOfItsOwnAndChips) {
  signIn();
  MavuApp app(options());
  HomeScreen* shell = home(app, 480);
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(shell->cinemaBar(), nullptr);

  shell->selectTab(3);
  auto* screen = qobject_cast<MoviesScreen*>(shell->currentTab());
  ASSERT_NE(screen, nullptr);
  auto* bar = qobject_cast<MavuCinemaBottomNavigation*>(shell->cinemaBar());
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_FALSE(shell->bottomBar()->isVisible());
  EXPECT_TRUE(screen->sectionsInBottomBar());
  EXPECT_FALSE(chipsShown(*screen));
  ASSERT_EQ(bar->items().size(), 5);
  const QStringList labels = {QString::fromUtf8("Главная"), QString::fromUtf8("Фильмы"),
                              QString::fromUtf8("Сериалы"), QString::fromUtf8("Смотрю"),
                              QString::fromUtf8("Мой список")};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(bar->items().at(i).index, i);
    EXPECT_EQ(bar->items().at(i).label, labels.at(i));
  }
  EXPECT_EQ(bar->section(), MavuCinemaSection::home);
  QApplication::processEvents();
  EXPECT_TRUE(
      shell->grab().save(mavu::test::outputDir("cinema") + QStringLiteral("/home_cinema_bar.png")));

  // A tapped item switches the catalogue; the current one asks for nothing.
  barItem(*bar, MavuCinemaSection::series)->click();
  EXPECT_EQ(screen->catalogue().section(), MavuCinemaSection::series);
  EXPECT_EQ(bar->section(), MavuCinemaSection::series);
  ASSERT_TRUE(QTest::qWaitFor([screen] { return !screen->catalogue().loading(); }, kWait));
  QSignalSpy requests(&screen->catalogue(), &MavuCinemaCatalogue::requested);
  QSignalSpy switched(screen, &MoviesScreen::sectionChanged);
  barItem(*bar, MavuCinemaSection::series)->click();
  EXPECT_EQ(switched.count(), 0);
  EXPECT_EQ(requests.count(), 0);
  EXPECT_FALSE(screen->catalogue().loading());

  // A long press: the home's bar with the cinema tab still open, and the
  // catalogue's chips back; the cinema tab chosen again brings the bar back.
  MavuNavigationCell* cell = barItem(*bar, MavuCinemaSection::movies);
  QTest::mousePress(cell, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([shell] { return shell->bottomBar()->isVisible(); }, kWait));
  QTest::mouseRelease(cell, Qt::LeftButton);
  EXPECT_EQ(shell->currentTab(), screen);
  EXPECT_EQ(screen->catalogue().section(), MavuCinemaSection::series);
  EXPECT_FALSE(bar->isVisible());
  EXPECT_TRUE(chipsShown(*screen));
  shell->selectTab(3);
  screen = qobject_cast<MoviesScreen*>(shell->currentTab());
  ASSERT_NE(screen, nullptr);
  ASSERT_NE(shell->cinemaBar(), nullptr);
  EXPECT_TRUE(shell->cinemaBar()->isVisible());
  EXPECT_FALSE(shell->bottomBar()->isVisible());
  EXPECT_EQ(screen->catalogue().section(), MavuCinemaSection::home);

  // Wide: the rail and the chips; a chip moves the bar it will show again.
  app.resize(1280, 760);
  ASSERT_TRUE(QTest::qWaitFor([shell] { return shell->wide(); }, kWait));
  EXPECT_FALSE(shell->cinemaBar()->isVisible());
  EXPECT_FALSE(shell->bottomBar()->isVisible());
  EXPECT_FALSE(screen->sectionsInBottomBar());
  EXPECT_TRUE(chipsShown(*screen));
  screen->switchChips().at(int(MavuCinemaSection::saved))->click();
  EXPECT_EQ(screen->catalogue().section(), MavuCinemaSection::saved);
  EXPECT_EQ(static_cast<MavuCinemaBottomNavigation*>(shell->cinemaBar())->section(),
            MavuCinemaSection::saved);

  // Another tab: no cinema bar left behind.
  QPointer<QWidget> oldBar(shell->cinemaBar());
  shell->selectTab(0);
  EXPECT_TRUE(oldBar.isNull());
  EXPECT_EQ(shell->cinemaBar(), nullptr);
}

TEST_F(CinemaHome, DuringTheToursCinemaStepTheCatalogueKeepsItsChips) {
  signIn();
  MavuApp app(options());
  HomeScreen* shell = home(app, 480);
  ASSERT_NE(shell, nullptr);
  auto* tour = qobject_cast<MavuTourController*>(shell->tour());
  ASSERT_NE(tour, nullptr);
  shell->selectTab(3);
  ASSERT_NE(shell->cinemaBar(), nullptr);
  EXPECT_TRUE(shell->cinemaBar()->isVisible());

  // The step talks about the chips: they stay, with the home's own bar.
  tour->state().showStep(MavuTourStep::cinema);
  ASSERT_TRUE(QTest::qWaitFor([shell] { return shell->bottomBar()->isVisible(); }, kWait));
  EXPECT_EQ(tour->shownTab(), 3);
  auto* screen = qobject_cast<MoviesScreen*>(shell->currentTab());
  ASSERT_NE(screen, nullptr);
  ASSERT_NE(shell->cinemaBar(), nullptr);
  EXPECT_FALSE(shell->cinemaBar()->isVisible());
  EXPECT_FALSE(screen->sectionsInBottomBar());
  EXPECT_TRUE(chipsShown(*screen));

  // Another step, or none: the cinema bar again.
  tour->state().dismiss();
  ASSERT_TRUE(QTest::qWaitFor([shell] { return shell->cinemaBar()->isVisible(); }, kWait));
  EXPECT_EQ(tour->shownTab(), std::nullopt);
  EXPECT_FALSE(shell->bottomBar()->isVisible());
  EXPECT_TRUE(screen->sectionsInBottomBar());
  EXPECT_FALSE(chipsShown(*screen));
}
