#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "mavu_test_client.h"
#include "mavu_test_gateway.h"
#include "mavu_test_wait.h"
#include "routes.h"
#include "screens/cinema/cinema_frame_gallery.h"
#include "screens/cinema/cinema_player_screen.h"
#include "screens/cinema/movie_detail_screen.h"
#include "screens/cinema/movies_screen.h"
#include "services/appearance/mavu_image_loader.h"
#include "services/cinema/mavu_cinema_title.h"
#include "services/gateway/mavu_secure_store.h"
#include "services/preferences/mavu_preferences.h"
#include "services/session/mavu_services.h"
#include "services/session/mavu_session_operations.h"
#include "support/test_paths.h"
#include "theme/cinema_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_pending_section.h"
#include "widgets/common/mavu_text_field.h"

using namespace std::chrono_literals;

namespace {

class CinemaScreens : public ::testing::Test {
 protected:
  CinemaScreens() {
    registerAllRoutes(gateway);
    seedAllDemoData(gateway);
    MavuPreferences::useFileForTesting(dir.filePath(QStringLiteral("prefs.ini")));
    mavuSetReducedMotionForTesting(true);
    MavuThemeController::instance().install();
    MavuImageLoader::instance().setExtraCaCertificates({gateway.caCertificate()});
    services = MavuServices::make(mavuTestClientOptions(gateway, {}, &store));
    MavuSessionOperations session(services->api());
    const auto secondFactor =
        mavuWait(session.signIn(QStringLiteral("demo"), QStringLiteral("mavu-demo")));
    EXPECT_FALSE(secondFactor.has_value());
  }

  ~CinemaScreens() override { MavuImageLoader::instance().setExtraCaCertificates({}); }

  std::unique_ptr<MoviesScreen> showScreen(
      std::optional<MavuCinemaSection> section = MavuCinemaSection::home) {
    auto screen =
        std::make_unique<MoviesScreen>(services, QString(), section, MavuCinemaTimings{40ms});
    screen->resize(1100, 800);
    screen->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    screen->activateWindow();
    settle(*screen);
    return screen;
  }

  // Until the catalogue has no load or search waiting.
  static void settle(MoviesScreen& screen) {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return !screen.catalogue().loading() && !screen.catalogue().searchPending() &&
                 !screen.catalogue().genres().isEmpty();
        },
        5000));
    QApplication::processEvents();
  }

  static QStringList shownTitles(const QListView* grid) {
    QStringList titles;
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
      titles << grid->model()->index(row, 0).data().toString();
    }
    return titles;
  }

  static void save(QWidget* widget, const QString& name) {
    const QString path = QDir(mavu::test::outputDir("cinema")).filePath(name + ".png");
    EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
  }

  QTemporaryDir dir;
  MavuMemorySecureStore store;
  MavuTestGateway gateway;
  std::shared_ptr<MavuServices> services;
};

// The focused control after each Tab, by object name (a field's edit counts as the field).
QStringList tabOrder(QWidget* root, QWidget* first, int steps) {
  QStringList order;
  first->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  for (int i = 0; i < steps; ++i) {
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !root->isAncestorOf(focused)) break;
    QWidget* named = focused;
    if (auto* field = qobject_cast<MavuTextField*>(focused->parentWidget())) named = field;
    order << named->objectName();
    QTest::keyClick(focused, Qt::Key_Tab);
    QApplication::processEvents();
  }
  return order;
}

TEST_F(CinemaScreens, CardsAreTheCataloguesTitlesWithTheirPosters) {
  auto screen = showScreen();
  QListView* grid = screen->grid();
  ASSERT_TRUE(grid->isVisible());
  QStringList expected;
  for (const QJsonObject& record : screen->catalogue().items()) expected << mavuCinemaTitle(record);
  ASSERT_FALSE(expected.isEmpty());
  EXPECT_EQ(shownTitles(grid), expected);
  // The posters load through the preview loader and cover the placeholder.
  const QRect card = grid->visualRect(grid->model()->index(0, 0));
  const QPoint inside = card.topLeft() + QPoint(card.width() / 2, 20);
  const QColor placeholder = CinemaColors::control();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const QImage painted = grid->viewport()->grab().toImage();
        return painted.pixelColor(inside * painted.devicePixelRatio()) != placeholder;
      },
      5000));
  save(screen.get(), QStringLiteral("cinema_catalogue"));
}

TEST_F(CinemaScreens, SearchNarrowsTheGridAndClearingRestoresIt) {
  auto screen = showScreen();
  const QStringList all = shownTitles(screen->grid());
  screen->searchField()->lineEdit()->setText(QString::fromUtf8("Ледокол"));
  EXPECT_TRUE(screen->clearButton()->isVisible());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return screen->catalogue().query() == QString::fromUtf8("Ледокол"); }, 5000));
  settle(*screen);
  EXPECT_EQ(shownTitles(screen->grid()), QStringList{QString::fromUtf8("Ледокол")});

  // Nothing matches: the empty card with the reset of the search.
  screen->searchField()->setText(QStringLiteral("zzzz"));
  screen->catalogue().applySearch();
  settle(*screen);
  EXPECT_FALSE(screen->grid()->isVisible());
  EXPECT_EQ(screen->emptyTitle()->text(), QString::fromUtf8("Фильмы не найдены"));

  screen->clearButton()->click();
  settle(*screen);
  EXPECT_TRUE(screen->searchField()->text().isEmpty());
  EXPECT_EQ(shownTitles(screen->grid()), all);
}

TEST_F(CinemaScreens, TypeAndGenreControlsChangeTheListing) {
  auto screen = showScreen(std::nullopt);
  ASSERT_EQ(screen->switchChips().size(), 2);
  EXPECT_TRUE(screen->switchChips()[0]->isChecked());
  screen->switchChips()[1]->click();
  settle(*screen);
  EXPECT_EQ(screen->catalogue().type(), QStringLiteral("series"));
  EXPECT_TRUE(screen->switchChips()[1]->isChecked());
  for (const QJsonObject& record : screen->catalogue().items()) {
    EXPECT_EQ(record.value(QLatin1String("content_type")).toString(), QStringLiteral("series"));
  }

  QComboBox* genre = screen->genrePicker();
  ASSERT_TRUE(genre->isVisible());
  EXPECT_EQ(genre->itemText(0), QString::fromUtf8("Все жанры"));
  ASSERT_GT(genre->count(), 1);
  screen->switchChips()[0]->click();
  settle(*screen);
  const qint64 picked = genre->itemData(1).toLongLong();
  genre->setCurrentIndex(1);
  Q_EMIT genre->activated(1);
  settle(*screen);
  EXPECT_EQ(screen->catalogue().genreId(), picked);
  EXPECT_EQ(screen->catalogue().loadedKey()->genreId, picked);
}

TEST_F(CinemaScreens, ScrollingToTheEndLoadsTheNextPage) {
  auto screen = showScreen();
  ASSERT_TRUE(screen->catalogue().nextPage().has_value());
  const qsizetype first = screen->grid()->model()->rowCount();
  QSignalSpy requested(&screen->catalogue(), &MavuCinemaCatalogue::requested);
  QScrollBar* bar = screen->grid()->verticalScrollBar();
  bar->setValue(bar->maximum());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !requested.isEmpty(); }, 5000));
  EXPECT_EQ(requested.first().first().toLongLong(), 1);
  settle(*screen);
  EXPECT_GT(screen->grid()->model()->rowCount(), first);
}

TEST_F(CinemaScreens, EnterOpensTheTitlePageAndEscapeGoesBack) {
  auto screen = showScreen();
  QListView* grid = screen->grid();
  grid->setFocus(Qt::TabFocusReason);
  grid->setCurrentIndex(grid->model()->index(0, 0));
  const QJsonObject record = screen->catalogue().items().first();
  QTest::keyClick(grid, Qt::Key_Return);
  auto* page = qobject_cast<MovieDetailScreen*>(screen->topPage());
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->title().detail().has_value(); }, 5000));
  QApplication::processEvents();
  EXPECT_EQ(page->title().movieId(), *mavuCinemaTitleId(record));
  EXPECT_EQ(page->titleLabel()->text(), page->title().title());
  EXPECT_EQ(page->titleLabel()->textFormat(), Qt::PlainText);
  const qint64 year = mavuCinemaNumber(page->title().detail()->value(QLatin1String("year")));
  if (year > 0) {
    EXPECT_EQ(page->yearLabel()->text(), QString::number(year));
  }
  EXPECT_FALSE(page->descriptionLabel()->text().isEmpty());
  save(screen.get(), QStringLiteral("cinema_title"));

  // The play button opens the player for this title.
  page->playButton()->click();
  auto* player = qobject_cast<CinemaPlayerScreen*>(screen->topPage());
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->state().title(), page->title().title());

  QTest::keyClick(screen.get(), Qt::Key_Escape);
  EXPECT_EQ(screen->topPage(), page);
  QTest::keyClick(screen.get(), Qt::Key_Escape);
  EXPECT_NE(qobject_cast<MovieDetailScreen*>(screen->topPage()), page);
  EXPECT_TRUE(grid->isVisible());
}

TEST_F(CinemaScreens, ClickOnACardOpensItsTitleWithTheCast) {
  auto screen = showScreen();
  // The demo series has a cast.
  QListView* grid = screen->grid();
  int row = -1;
  for (int i = 0; i < grid->model()->rowCount(); ++i) {
    if (grid->model()->index(i, 0).data().toString() == QString::fromUtf8("Соседи")) row = i;
  }
  ASSERT_GE(row, 0) << shownTitles(grid).join(u',').toStdString();
  grid->scrollTo(grid->model()->index(row, 0));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                    grid->visualRect(grid->model()->index(row, 0)).center());
  auto* page = qobject_cast<MovieDetailScreen*>(screen->topPage());
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->title().detail().has_value(); }, 5000));
  QApplication::processEvents();
  EXPECT_TRUE(page->castLabel()->isVisible());
  EXPECT_FALSE(page->castLabel()->text().isEmpty());
  // Its stills: one tile each, no status line.
  ASSERT_NE(page->frames(), nullptr);
  EXPECT_EQ(page->frames()->frames().size(), 14);
  EXPECT_FALSE(page->frames()->statusLabel()->isVisible());
  EXPECT_TRUE(page->frames()->findChild<QAbstractButton*>(QStringLiteral("cinemaFrame_13")));
}

TEST_F(CinemaScreens, TabReachesTheControlsInReadingOrder) {
  auto screen = showScreen();
  const QStringList expected = {"cinemaRefresh",       "cinemaSectionHome", "cinemaSectionMovies",
                                "cinemaSectionSeries", "cinemaGenre",       "cinemaSearch",
                                "cinemaGrid",          "cinemaMore"};
  EXPECT_EQ(tabOrder(screen.get(), screen->refreshButton(), 8), expected);
  // The focused card shows a ring.
  QListView* grid = screen->grid();
  grid->setFocus(Qt::TabFocusReason);
  grid->setCurrentIndex(grid->model()->index(0, 0));
  QApplication::processEvents();
  const QImage focused = grid->viewport()->grab().toImage();
  screen->refreshButton()->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  EXPECT_NE(grid->viewport()->grab().toImage(), focused);
}

}  // namespace
