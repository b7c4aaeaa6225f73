/*
 * Drives the cinema catalogue and the pages, sheets and player it opens against a test gateway,
 * and checks what a user would meet: texts, focus, geometry, painted pixels and the calls that
 * reach the gateway. The fixture holds the gateway and a signed-in set of services; showScreen()
 * builds the catalogue and settle() waits until it has stopped loading, which has to happen before
 * its titles are read. openTitle() and openComments() go deeper from there, each waiting for the
 * data it needs. Reduced motion is on unless a test switches it off, so pages and sheets normally
 * stand at once. Many tests also save pictures, which nothing here compares.
 */
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "mavu_test_client.h"
#include "mavu_test_gateway.h"
#include "mavu_test_wait.h"
#include "routes.h"
#include "screens/cinema/cinema_cast.h"
#include "screens/cinema/cinema_comments.h"
#include "screens/cinema/cinema_filter_sheet.h"
#include "screens/cinema/cinema_frame_gallery.h"
#include "screens/cinema/cinema_genre_picker.h"
#include "screens/cinema/cinema_image_fade.h"
#include "screens/cinema/cinema_library_views.h"
#include "screens/cinema/cinema_picture.h"
#include "screens/cinema/cinema_player_screen.h"
#include "screens/cinema/cinema_pull_refresh.h"
#include "screens/cinema/cinema_showcase.h"
#include "screens/cinema/cinema_tile_motion.h"
#include "screens/cinema/mavu_cinema_poster_delegate.h"
#include "screens/cinema/mavu_cinema_title_model.h"
#include "screens/cinema/movie_detail_screen.h"
#include "screens/cinema/movies_screen.h"
#include "screens/feed/mavu_comment_widgets.h"
#include "services/appearance/mavu_appearance.h"
#include "services/appearance/mavu_image_loader.h"
#include "services/cinema/mavu_cinema_comment_state.h"
#include "services/cinema/mavu_cinema_library.h"
#include "services/cinema/mavu_cinema_title.h"
#include "services/gateway/mavu_secure_store.h"
#include "services/preferences/mavu_preferences.h"
#include "services/session/mavu_services.h"
#include "services/session/mavu_session_operations.h"
#include "stepped_animation_driver.h"
#include "support/test_designs.h"
#include "support/test_paths.h"
#include "theme/cinema_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_badge.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_clamped_label.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_pending_section.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_tabs.h"
#include "widgets/common/mavu_text_field.h"
#include "widgets/common/mavu_tour_targets.h"

using namespace std::chrono_literals;

namespace {

// Each test gets a gateway with fresh demo data, its own preferences file and a new session of the
// demo account, so bookmarks, history and comments made in one test do not show up in the next.
// The theme, the image loader and the reduced-motion switch are shared by the whole process and
// are set up again here.
class CinemaScreens : public ::testing::Test {
 protected:
  CinemaScreens() {
    registerAllRoutes(gateway);
    seedAllDemoData(gateway);
    // Set before the services and screens exist, so what they store goes to the temporary
    // directory and not into the user's own settings.
    MavuPreferences::useFileForTesting(dir.filePath(QStringLiteral("prefs.ini")));
    mavuSetReducedMotionForTesting(true);
    MavuThemeController::instance().install();
    // The loader has to accept the gateway's own certificate authority, or no poster would arrive.
    // The loader outlives the fixture, so the destructor takes the certificate out again.
    MavuImageLoader::instance().setExtraCaCertificates({gateway.caCertificate()});
    services = MavuServices::make(mavuTestClientOptions(gateway, {}, &store));
    MavuSessionOperations session(services->api());
    const auto secondFactor =
        mavuWait(session.signIn(QStringLiteral("demo"), QStringLiteral("mavu-demo")));
    // No value means the sign-in needs no second step. This is an EXPECT because the ASSERT macros
    // return from the function, which a constructor does not allow; a failed sign-in is therefore
    // recorded and the test body still runs.
    EXPECT_FALSE(secondFactor.has_value());
  }

  ~CinemaScreens() override { MavuImageLoader::instance().setExtraCaCertificates({}); }

  // With std::nullopt the catalogue has no sections, and its switch chips are the two types
  // instead of the five sections. The window is activated because the focus tests depend on it,
  // and settled so that a test may read the titles at once.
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
    // The three conditions close the gaps between one another: loading() alone would pass while a
    // typed search has yet to start, and the genres have to be there for the filter sheet. Data
    // without any genre would run into the 5 s limit. A timeout is recorded as a failure, but the
    // caller goes on.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return !screen.catalogue().loading() && !screen.catalogue().searchPending() &&
                 !screen.catalogue().genres().isEmpty();
        },
        5000));
    QApplication::processEvents();
  }

  // Read from the model, so titles scrolled out of view are included, in the order of the listing.
  static QStringList shownTitles(const QListView* grid) {
    QStringList titles;
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
      titles << grid->model()->index(row, 0).data().toString();
    }
    return titles;
  }

  // Fails the test only when the file cannot be written; the picture's content is not checked.
  static void save(QWidget* widget, const QString& name) {
    const QString path = QDir(mavu::test::outputDir("cinema")).filePath(name + ".png");
    EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
  }

  // The title page of `id` over the catalogue, once its detail is there.
  static MovieDetailScreen* openTitle(MoviesScreen& screen, qint64 id) {
    // Null when the top page is not a title page, so callers check the result first. If the detail
    // does not come within 5 s, the failure is recorded and the page is still returned without it.
    // The stack owns the page: the pointer is good until the page is closed.
    screen.openTitleId(id, {});
    auto* page = qobject_cast<MovieDetailScreen*>(screen.topPage());
    EXPECT_NE(page, nullptr);
    if (!page) return nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->title().detail().has_value(); }, 5000));
    QApplication::processEvents();
    return page;
  }

  // The comments tab of `page`, once its first page is there.
  static CinemaComments* openComments(MovieDetailScreen& page) {
    // The comments tab is the last one on films and on series, so counting from the end gives
    // index 3 of a film's four tabs and 4 of a series' five. An episode's page has no comments tab
    // and must not be passed in.
    page.selectTab(page.tabs()->count() - 1);
    CinemaComments* comments = page.comments();
    EXPECT_NE(comments, nullptr);
    if (!comments) return nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return comments->state().loaded() && !comments->state().loading(); }, 10000));
    QApplication::processEvents();
    return comments;
  }

  // The delete question once it shows.
  static MavuDialog* deleteQuestion() {
    // The dialog may be a window of its own or a child of one, so both are searched. Hidden
    // dialogs are passed over, which keeps an answered question from being taken for the new one.
    // Null after the time limit.
    MavuDialog* found = nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<MavuDialog*>(top);
            if (!dialog)
              dialog = top->findChild<MavuDialog*>(QStringLiteral("commentDeleteDialog"));
            if (dialog && dialog->objectName() == QStringLiteral("commentDeleteDialog") &&
                dialog->isVisible())
              found = dialog;
          }
          return found != nullptr;
        },
        10000));
    return found;
  }

  static QStringList tabTexts(const MovieDetailScreen& page) {
    QStringList texts;
    for (int i = 0; i < page.tabs()->count(); ++i) texts << page.tabs()->tabText(i);
    return texts;
  }

  // Dereferenced without a check, which holds only for signed-in services: signed out, history()
  // is null.
  MavuCinemaHistory& history() { return *MavuCinemaLibrary::of(*services).history(); }

  // Records a position of `seconds` in a running time of 600 s and waits for the write, so a
  // screen opened next finds it. Later calls count as newer records, and the newest is listed
  // first.
  void watched(qint64 id, const QString& title, const QString& episode, int seconds) {
    mavuWait(history().write(
        id, MavuCinemaProgress{id, title, QString(), episode, std::chrono::seconds(seconds),
                               std::chrono::seconds(600)}));
  }

  // Looks under each top-level window, since a snack bar need not be a child of the page that
  // caused it. Several may be there at once, so callers ask whether a text is contained.
  static QStringList snackTexts() {
    QStringList texts;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      for (MavuSnackBar* bar : top->findChildren<MavuSnackBar*>()) texts << bar->text();
    }
    return texts;
  }

  // Members are destroyed in reverse order, so `services` goes before the gateway and the store it
  // was made with. Keep it last.
  QTemporaryDir dir;
  MavuMemorySecureStore store;
  MavuTestGateway gateway;
  std::shared_ptr<MavuServices> services;
};

// The focused control after each Tab, by object name (a field's edit counts as the field).
QStringList tabOrder(QWidget* root, QWidget* first, int steps) {
  // Notes where the focus stands before each Tab, so `first` is the first entry and `steps` is the
  // most that can come back. The walk ends early when the focus is lost or leaves `root`. A text
  // field's focus sits on its inner edit, which is why the parent's name is taken there.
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
  for (const MavuMovieRecord& record : screen->catalogue().items())
    expected << mavuCinemaTitle(record);
  ASSERT_FALSE(expected.isEmpty());
  EXPECT_EQ(shownTitles(grid), expected);
  // The posters load through the preview loader and cover the placeholder.
  const QRect card = grid->visualRect(grid->model()->index(0, 0));
  // Half way across the card and 20 below its top edge, which is on the poster and above the
  // texts.
  const QPoint inside = card.topLeft() + QPoint(card.width() / 2, 20);
  const QColor placeholder = CinemaColors::control();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        // The grab is measured in device pixels, so the point is scaled first: at a ratio of 2,
        // (80, 20) is read at (160, 40).
        const QImage painted = grid->viewport()->grab().toImage();
        return painted.pixelColor(inside * painted.devicePixelRatio()) != placeholder;
      },
      20000));
  save(screen.get(), QStringLiteral("cinema_catalogue"));
}

TEST_F(CinemaScreens, SearchNarrowsTheGridAndClearingRestoresIt) {
  auto screen = showScreen();
  const QStringList all = shownTitles(screen->grid());
  screen->searchField()->lineEdit()->setText(QString::fromUtf8("Ледокол"));
  EXPECT_TRUE(screen->clearButton()->isVisible());
  // The field's text becomes the catalogue's query only after the search delay, so the wait is for
  // the query itself.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return screen->catalogue().query() == QString::fromUtf8("Ледокол"); }, 5000));
  settle(*screen);
  EXPECT_EQ(shownTitles(screen->grid()), QStringList{QString::fromUtf8("Ледокол")});

  // Nothing matches: the empty card with the reset of the search.
  screen->searchField()->setText(QStringLiteral("zzzz"));
  // Starts the search at once instead of waiting for the delay.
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
  // Without sections the switch chips are the two types, films first and series second.
  ASSERT_EQ(screen->switchChips().size(), 2);
  EXPECT_TRUE(screen->switchChips()[0]->isChecked());
  screen->switchChips()[1]->click();
  settle(*screen);
  EXPECT_EQ(screen->catalogue().type(), QStringLiteral("series"));
  EXPECT_TRUE(screen->switchChips()[1]->isChecked());
  for (const MavuMovieRecord& record : screen->catalogue().items()) {
    EXPECT_EQ(record.type, QStringLiteral("series"));
  }

  // The genre is the filter sheet's field; the sheet lists the genres,
  // narrowed by its search.
  screen->switchChips()[0]->click();
  settle(*screen);
  QPointer<CinemaFilterSheet> filters = screen->openFilterSheet();
  CinemaGenrePicker* genre = filters->genreField();
  ASSERT_NE(genre, nullptr);
  EXPECT_EQ(genre->label(), QString::fromUtf8("Все жанры"));
  ASSERT_GT(genre->options().size(), 1);
  // The first entry is passed over because the checks below need a genre with an id of its own: 0
  // is what the catalogue holds when no genre is in force.
  const auto [picked, name] = genre->options().at(1);
  genre->click();
  MavuBottomSheet* sheet = genre->sheet();
  ASSERT_NE(sheet, nullptr);
  auto* search = sheet->findChild<MavuTextField*>(QStringLiteral("cinemaGenreSearch"));
  search->setText(QStringLiteral("zzzz"));
  EXPECT_TRUE(sheet->findChild<QLabel*>(QStringLiteral("cinemaGenreNone"))->isVisibleTo(sheet));
  // Upper case shows that the genre search ignores case; the row found still has to carry the name
  // as it was.
  search->setText(name.toUpper());
  QPushButton* row = nullptr;
  for (QPushButton* option : sheet->findChildren<QPushButton*>(QStringLiteral("cinemaGenreOption")))
    if (option->isVisibleTo(sheet) && option->text() == name) row = option;
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->text(), name);
  save(sheet->window(), QStringLiteral("cinema_genres"));
  row->click();
  ASSERT_FALSE(filters.isNull());
  EXPECT_EQ(genre->label(), name);
  // A genre picked in the sheet is only pending: the field shows its name while the catalogue
  // keeps 0. After the show button, genreId() tells what was set and loadedKey() what the listing
  // was really loaded with.
  EXPECT_EQ(screen->catalogue().genreId(), 0);
  filters->showButton()->click();
  settle(*screen);
  EXPECT_EQ(screen->catalogue().genreId(), picked);
  EXPECT_EQ(screen->catalogue().loadedKey()->genreId, picked);
  // The genre in force has its chip.
  QStringList active;
  for (QLabel* label : screen->activeFilters()->findChildren<QLabel*>()) active << label->text();
  EXPECT_TRUE(active.contains(name)) << active.join(u'|').toStdString();
}

TEST_F(CinemaScreens, ScrollingToTheEndLoadsTheNextPage) {
  auto screen = showScreen();
  ASSERT_TRUE(screen->catalogue().nextPage().has_value());
  const qsizetype first = screen->grid()->model()->rowCount();
  QSignalSpy requested(&screen->catalogue(), &MavuCinemaCatalogue::requested);
  // The page scrolls as one, grid and all.
  EXPECT_FALSE(screen->grid()->verticalScrollBar()->isVisible());
  // The grid does not scroll by itself, so the end of the listing is the end of the outer area's
  // bar. Its maximum has to be above 0, or setValue() would change nothing and no request could
  // follow.
  QScrollBar* bar = screen->scrollArea()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !requested.isEmpty(); }, 5000));
  // The signal's first argument is the page number, counted from 0: a fresh load asks for 0, so
  // the next page is 1.
  EXPECT_EQ(requested.first().first().toLongLong(), 1);
  settle(*screen);
  EXPECT_GT(screen->grid()->model()->rowCount(), first);
}

TEST_F(CinemaScreens, EnterOpensTheTitlePageAndEscapeGoesBack) {
  auto screen = showScreen();
  QListView* grid = screen->grid();
  grid->setFocus(Qt::TabFocusReason);
  // Return acts on the current index, and focus alone need not set one.
  grid->setCurrentIndex(grid->model()->index(0, 0));
  const MavuMovieRecord record = screen->catalogue().items().first();
  QTest::keyClick(grid, Qt::Key_Return);
  auto* page = qobject_cast<MovieDetailScreen*>(screen->topPage());
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->title().detail().has_value(); }, 5000));
  QApplication::processEvents();
  EXPECT_EQ(page->title().movieId(), record.id);
  EXPECT_EQ(page->titleLabel()->text(), page->title().title());
  // Plain text keeps a title that contains markup from being read as rich text; it shows just as
  // the service sent it.
  EXPECT_EQ(page->titleLabel()->textFormat(), Qt::PlainText);
  // A year of 0 or less counts as not known, and then there is no year text to compare.
  const qint64 year = page->title().detail()->year;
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

  // Each Escape closes one layer: first the player, which brings the same title page back, then
  // the title page itself.
  QTest::keyClick(screen.get(), Qt::Key_Escape);
  EXPECT_EQ(screen->topPage(), page);
  QTest::keyClick(screen.get(), Qt::Key_Escape);
  // The title page may already be deleted, so its pointer is only compared and not used.
  EXPECT_NE(qobject_cast<MovieDetailScreen*>(screen->topPage()), page);
  EXPECT_TRUE(grid->isVisible());
}

TEST_F(CinemaScreens, EscapeFromInsideTheTitlePageClosesItOnAnyStack) {
  // On the catalogue's stack, pressed while a control of the page has the focus.
  auto screen = showScreen();
  // A QPointer, since the page may be deleted as soon as Escape closes it; the wait then compares
  // against null.
  QPointer<MovieDetailScreen> page = openTitle(*screen, 501);
  ASSERT_FALSE(page.isNull());
  page->playButton()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(page->playButton(), Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return screen->topPage() != page.data(); }, 5000));

  // On a stack that knows nothing of the page (a chat's or a profile's), the
  // page's own close runs, once per press.
  int closes = 0;
  MavuMovieDetailActions actions;
  actions.close = [&closes] { ++closes; };
  MovieDetailScreen alone(services, 501, std::move(actions));
  alone.resize(900, 700);
  alone.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&alone));
  ASSERT_TRUE(QTest::qWaitFor([&] { return alone.title().detail().has_value(); }, 5000));
  // The count shows more than that the page closes: if two handlers both took the same key press,
  // `closes` would be 2.
  QTest::keyClick(alone.playButton(), Qt::Key_Escape);
  EXPECT_EQ(closes, 1);
  // Other keys still reach the page: F5 reloads rather than closing.
  QTest::keyClick(&alone, Qt::Key_F5);
  EXPECT_EQ(closes, 1);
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
  // visualRect() gives a place in the viewport, so it is read after the scroll and the click is
  // sent to the viewport rather than to the view.
  grid->scrollTo(grid->model()->index(row, 0));
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                    grid->visualRect(grid->model()->index(row, 0)).center());
  auto* page = qobject_cast<MovieDetailScreen*>(screen->topPage());
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->title().detail().has_value(); }, 5000));
  QApplication::processEvents();
  ASSERT_NE(page->cast(), nullptr);
  EXPECT_FALSE(page->cast()->cards().isEmpty());
  // The stills are the frames tab.
  page->selectTab(3);
  // Its stills: one tile each, no status line.
  CinemaFrameGallery* frames = page->frames();
  ASSERT_NE(frames, nullptr);
  // 14 stills: 12 at first, then the rest on request.
  EXPECT_EQ(frames->frames().size(), 14);
  EXPECT_EQ(frames->shownCount(), 12);
  EXPECT_FALSE(frames->statusLabel()->isVisible());
  ASSERT_TRUE(frames->moreButton()->isVisible());
  EXPECT_EQ(frames->moreButton()->text(), QString::fromUtf8("Показать ещё · 2"));
  EXPECT_FALSE(frames->findChild<QAbstractButton*>(QStringLiteral("cinemaFrame_13")));
  // Two columns 8 apart sharing the gallery's width, tiles of 16:9.
  QApplication::processEvents();
  QRect tiles[3];
  for (int i = 0; i < 3; ++i) {
    auto* tile = frames->findChild<QAbstractButton*>(QStringLiteral("cinemaFrame_%1").arg(i));
    ASSERT_NE(tile, nullptr);
    tiles[i] = QRect(tile->mapTo(frames, QPoint()), tile->size());
  }
  EXPECT_EQ(tiles[1].top(), tiles[0].top());
  // QRect::right() is left + width - 1, hence the extra 1: a tile 200 wide at 0 has its right at
  // 199, and with the next one at 208 the gap is 208 - 199 - 1 = 8. The same holds for bottom()
  // below.
  EXPECT_EQ(tiles[1].left() - tiles[0].right() - 1, 8);
  EXPECT_EQ(tiles[2].left(), tiles[0].left());
  EXPECT_EQ(tiles[2].top() - tiles[0].bottom() - 1, 8);
  // One pixel of tolerance for widths that do not divide: a gallery of 401 leaves 393 for two
  // tiles, so they are 196 each and add up to 400 with the gap.
  EXPECT_NEAR(tiles[0].width() * 2 + 8, frames->width(), 1);
  EXPECT_NEAR(tiles[0].height(), tiles[0].width() * 9 / 16, 1);
  frames->moreButton()->click();
  EXPECT_EQ(frames->shownCount(), 14);
  EXPECT_FALSE(frames->moreButton()->isVisible());
  // Object names count from 0 and the spoken names from 1, so cinemaFrame_13 is still 14 of 14.
  auto* last = frames->findChild<QAbstractButton*>(QStringLiteral("cinemaFrame_13"));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->accessibleName(), QString::fromUtf8("Открыть кадр 14 из 14"));
  // A season's own stills: its four episodes; the whole series again shows 12.
  ASSERT_EQ(frames->chips().size(), 3);
  EXPECT_EQ(frames->chips()[0]->text(), QString::fromUtf8("Весь сериал"));
  EXPECT_TRUE(frames->chips()[0]->isChecked());
  frames->chips()[2]->click();
  EXPECT_EQ(frames->frames().size(), 4);
  EXPECT_TRUE(frames->chips()[2]->isChecked());
  frames->chips()[0]->click();
  EXPECT_EQ(frames->shownCount(), 12);

  // A series whose stills are pending shows those that came (the first
  // season's); the season without any says they are on their way and offers
  // a reload, which keeps the chosen season.
  screen->closeTop();
  MovieDetailScreen* pending = openTitle(*screen, 506);
  ASSERT_NE(pending, nullptr);
  // The frames tab stands just before the comments, so it is the last but one on a film and on a
  // series alike.
  pending->selectTab(pending->tabs()->count() - 2);
  CinemaFrameGallery* gallery = pending->frames();
  EXPECT_TRUE(gallery->isVisible());
  EXPECT_EQ(gallery->frames().size(), 3);
  EXPECT_FALSE(gallery->statusLabel()->isVisible());
  ASSERT_EQ(gallery->chips().size(), 3);
  gallery->chips()[2]->click();
  EXPECT_TRUE(gallery->frames().isEmpty());
  EXPECT_TRUE(gallery->statusLabel()->isVisible());
  EXPECT_EQ(gallery->statusLabel()->text(), QString::fromUtf8("Кадры загружаются из TMDB"));
  ASSERT_TRUE(gallery->reloadButton()->isVisible());
  gateway.clearCalls();
  gallery->reloadButton()->click();
  // Both halves are needed: reloading() may still be false before the reload has begun, and the
  // call is on record before its reply has been taken in.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return !gateway.callsTo(QStringLiteral("mavu/movie")).isEmpty() &&
               !pending->title().reloading();
      },
      5000));
  EXPECT_TRUE(pending->title().detail().has_value());
  // frames() is asked again instead of using `gallery`, because the reload may have built the
  // page's contents anew.
  EXPECT_TRUE(pending->frames()->chips()[2]->isChecked());
  EXPECT_EQ(pending->frames()->statusLabel()->text(),
            QString::fromUtf8("Кадры загружаются из TMDB"));
  // A season chosen from the keyboard keeps the focus on the chip row,
  // which is made again.
  pending->frames()->chips()[1]->setFocus(Qt::TabFocusReason);
  QTest::keyClick(pending->frames()->chips()[1], Qt::Key_Space);
  EXPECT_EQ(pending->frames()->frames().size(), 3);
  EXPECT_TRUE(pending->frames()->chips()[1]->isChecked());
  EXPECT_EQ(QApplication::focusWidget(), pending->frames()->chips()[1]);
}

TEST_F(CinemaScreens, TabReachesTheControlsInReadingOrder) {
  auto screen = showScreen();
  QStringList expected = {"cinemaSectionHome",     "cinemaSectionMovies", "cinemaSectionSeries",
                          "cinemaSectionWatching", "cinemaSectionSaved",  "cinemaSearch",
                          "cinemaFilters",         "cinemaFeatured"};
  // The showcase's back button is off on its first slide.
  for (qsizetype i = 0; i < screen->showcase()->dots().size(); ++i) expected << "cinemaShowcaseDot";
  expected << "cinemaShowcaseForward"
           << "cinemaFilterAll"
           << "cinemaFilterTrending"
           << "cinemaViewMode"
           << "cinemaRefresh"
           << "cinemaGrid";
  // As many steps as names, and the lists have to be equal, so one control too many or too few
  // shifts everything after it and fails.
  EXPECT_EQ(tabOrder(screen.get(), screen->switchChips().first(), int(expected.size())), expected);
  // The grid brought into view may fetch the next page; once nothing loads,
  // "Показать ещё" follows the titles while there is a next page.
  settle(*screen);
  screen->grid()->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), screen->grid());
  // With no next page the grid is the last stop and Tab comes round to the first chip.
  QTest::keyClick(screen->grid(), Qt::Key_Tab);
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName(),
            screen->catalogue().nextPage() ? "cinemaMore" : "cinemaSectionHome");
  // The focused card shows a ring.
  QListView* grid = screen->grid();
  grid->setFocus(Qt::TabFocusReason);
  grid->setCurrentIndex(grid->model()->index(0, 0));
  QApplication::processEvents();
  // The current card stays the same in both pictures and the focus moves to the refresh button in
  // between, so a difference comes from the focus.
  const QImage focused = grid->viewport()->grab().toImage();
  screen->refreshButton()->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  EXPECT_NE(grid->viewport()->grab().toImage(), focused);
}

TEST_F(CinemaScreens, AFilmPageHasItsTabsFactsCastAndRelatedTitles) {
  auto screen = showScreen();
  MovieDetailScreen* page = openTitle(*screen, 501);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->kindLabel()->text(), QString::fromUtf8("MAVU · ФИЛЬМ"));
  EXPECT_EQ(tabTexts(*page),
            QString::fromUtf8("О фильме|Информация|Кадры|Комментарии").split(u'|'));
  // The leading names first, each as its record, then the other records.
  ASSERT_NE(page->cast(), nullptr);
  QStringList names;
  for (CinemaActorCard* card : page->cast()->cards()) names << card->accessibleName();
  // The same names, joined with commas, have to stand in the information row checked below, so the
  // cast cards and the facts cannot drift apart in order.
  EXPECT_EQ(names, QString::fromUtf8("Пётр Соколов|Анна Лебедева|Ирина Белова").split(u'|'));

  page->selectTab(1);
  const auto rows = page->informationRows();
  ASSERT_FALSE(rows.isEmpty());
  EXPECT_EQ(rows.first(), std::make_pair(QString::fromUtf8("Тип"), QString::fromUtf8("Фильм")));
  EXPECT_TRUE(rows.contains(std::make_pair(QString::fromUtf8("В ролях"), names.join(u", "))));
  EXPECT_TRUE(
      rows.contains(std::make_pair(QString::fromUtf8("Просмотры"), QStringLiteral("1842"))));
  // The running time is given in minutes.
  EXPECT_TRUE(rows.contains(
      std::make_pair(QString::fromUtf8("Длительность"), QString::fromUtf8("1 ч 50 мин"))));
  save(screen.get(), QStringLiteral("cinema_title_information"));

  // The link goes to the clipboard.
  ASSERT_TRUE(page->copyButton()->isEnabled());
  page->copyButton()->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), gateway.baseUrl() + QStringLiteral("/movie/501"));
  EXPECT_TRUE(snackTexts().contains(QString::fromUtf8("Ссылка скопирована")));

  // A related title opens its own page.
  page->selectTab(0);
  // The loop makes one picture for each design. The appearance is shared by the process, so
  // resetForTesting() has to follow, or later checks would run in the last design.
  for (const auto& design : mavu::test::kDesigns) {
    MavuAppearance::instance().showForTesting(design.design);
    QApplication::processEvents();
    save(screen.get(), QStringLiteral("cinema_title_%1").arg(design.name));
  }
  MavuAppearance::instance().resetForTesting();
  ASSERT_EQ(page->relatedTiles().size(), 2);
  page->relatedTiles().first()->click();
  auto* related = qobject_cast<MovieDetailScreen*>(screen->topPage());
  ASSERT_NE(related, nullptr);
  // A related title goes on top of the page it was opened from instead of replacing that page's
  // contents.
  EXPECT_NE(related, page);
  EXPECT_EQ(related->title().movieId(), 503);
}

TEST_F(CinemaScreens, TheBookmarkSavesTheTitleIntoMyListAndTheListRemovesIt) {
  auto screen = showScreen();
  MovieDetailScreen* page = openTitle(*screen, 501);
  ASSERT_NE(page, nullptr);
  MavuIconButton* toggle = page->savedToggle();
  ASSERT_TRUE(toggle->isVisible());
  EXPECT_EQ(toggle->toolTip(), QString::fromUtf8("В мой список"));
  toggle->click();
  std::shared_ptr<MavuCinemaList> list = MavuCinemaLibrary::of(*services).list();
  // The list and the button are both waited for: the tooltip is read once the title is in the list
  // and the button can be used again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->contains(501) && toggle->isEnabled(); }, 5000));
  EXPECT_EQ(toggle->toolTip(), QString::fromUtf8("Удалить из моего списка"));
  EXPECT_TRUE(snackTexts().contains(QString::fromUtf8("Добавлено в «Мой список»")));

  // The saved section lists it; its remove button takes it out again. The
  // title page goes once closed.
  const QString title = page->title().title();
  // The title's text was copied just before, as the page it comes from goes with this call.
  screen->closeTop();
  screen->switchChips()[4]->click();
  // In the library sections this body stands in the place of the catalogue's own page, so the grid
  // is hidden but not gone.
  auto* saved = qobject_cast<CinemaSavedList*>(screen->libraryBody());
  ASSERT_NE(saved, nullptr);
  EXPECT_FALSE(screen->grid()->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return saved->rows().size() == 1; }, 5000));
  EXPECT_EQ(saved->rows().first()->findChild<QLabel*>(QStringLiteral("cinemaSavedTitle"))->text(),
            title);
  save(screen.get(), QStringLiteral("cinema_saved"));
  saved->rows().first()->findChild<MavuIconButton*>(QStringLiteral("cinemaSavedRemove"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return saved->rows().isEmpty(); }, 5000));
  // `list` is the object the title page's bookmark changed; the saved section works on the same
  // one, so the removal shows here too.
  EXPECT_FALSE(list->contains(501));
  auto* empty = saved->findChild<CinemaLibraryEmpty*>();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->title(), QString::fromUtf8("Список пока пуст"));

  // Back to the catalogue: its grid again, nothing reloaded.
  screen->switchChips()[0]->click();
  settle(*screen);
  EXPECT_TRUE(screen->grid()->isVisible());
}

// "Выбрать серию" brings the tab row to the top of the page over 280 ms; at
// once under reduced motion.
TEST_F(CinemaScreens, TheEpisodeButtonScrollsToTheEpisodesOver280Ms) {
  auto screen = showScreen();
  // A low window, so that the tab row starts below the visible part and there is a distance to
  // scroll; the check that `target` is above 0 guards this.
  screen->resize(900, 520);
  MovieDetailScreen* page = openTitle(*screen, 505);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->secondaryButton()->text(), QString::fromUtf8("Выбрать серию"));
  QScrollBar* bar = page->scrollArea()->verticalScrollBar();
  // Measured on the scrolled widget, so the result does not depend on where the bar stands. It is
  // a lambda because choosing another tab can change the layout, and the target has to be taken
  // after that.
  const auto tabsTop = [&] {
    return page->tabs()->mapTo(page->scrollArea()->widget(), QPoint()).y();
  };
  mavuSetReducedMotionForTesting(false);
  {
    // While the driver lives, animation time moves only with step(): 140 ms must leave the bar
    // under way and another 140 must bring it to the target. The block ends the driver before the
    // part under reduced motion, which needs no time at all.
    SteppedAnimationDriver driver;
    bar->setValue(0);
    page->secondaryButton()->click();
    EXPECT_EQ(page->shownTab(), 2);
    QApplication::processEvents();
    // A bar cannot go past its maximum, so when too little lies below the tabs the scroll ends
    // there instead of at the tab row.
    const int target = std::min(tabsTop(), bar->maximum());
    ASSERT_GT(target, 0) << "the tabs lie below the view's top";
    EXPECT_EQ(bar->value(), 0) << "no jump";
    driver.step(140);
    EXPECT_GT(bar->value(), 0);
    EXPECT_LT(bar->value(), target);
    driver.step(140);
    EXPECT_EQ(bar->value(), target) << "280 ms in all";
  }
  mavuSetReducedMotionForTesting(true);
  bar->setValue(0);
  page->secondaryButton()->click();
  QApplication::processEvents();
  EXPECT_EQ(bar->value(), std::min(tabsTop(), bar->maximum()));
}

TEST_F(CinemaScreens, ASeriesOpensOnTheSeasonLastWatchedUntilAnotherIsPicked) {
  // The record belongs to an episode, under the episode's own id, yet the series page picks it up:
  // 65 s becomes "1:05" on the play button, and the episode's season is the one that opens.
  watched(5072, QString::fromUtf8("Серия 2: Лифт"), QString::fromUtf8("Сезон 2 · Серия 2"), 65);
  auto screen = showScreen();
  MovieDetailScreen* page = openTitle(*screen, 505);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(tabTexts(*page),
            QString::fromUtf8("О сериале|Информация|Серии|Кадры|Комментарии").split(u'|'));
  EXPECT_TRUE(page->tabs()->isVisible());
  EXPECT_GE(page->tabs()->height(), page->tabs()->sizeHint().height()) << "the tabs show";
  EXPECT_GT(page->tabs()->height(), 0);
  EXPECT_TRUE(page->chips().contains(QString::fromUtf8("Сезонов: 2")));
  EXPECT_EQ(page->playButton()->text(), QString::fromUtf8("Продолжить с 1:05"));
  EXPECT_EQ(page->progressEpisodeLabel()->text(), QString::fromUtf8("Сезон 2 · Серия 2"));
  EXPECT_EQ(page->secondaryButton()->text(), QString::fromUtf8("Выбрать серию"));
  // The about tab previews two episodes of the second season: the watched
  // one offers to continue.
  QList<QAbstractButton*> rows = page->episodeRows();
  // An episode without a record has no resume button at all, rather than a hidden one, so the
  // check is for null.
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0]->findChild<MavuIconButton*>(QStringLiteral("movieEpisodeResume")), nullptr);
  EXPECT_NE(rows[1]->findChild<MavuIconButton*>(QStringLiteral("movieEpisodeResume")), nullptr);

  page->allEpisodesButton()->click();
  EXPECT_EQ(page->shownTab(), 2);
  QList<QAbstractButton*> seasons = page->seasonCards();
  ASSERT_EQ(seasons.size(), 2);
  EXPECT_FALSE(seasons[0]->isChecked());
  EXPECT_TRUE(seasons[1]->isChecked());
  EXPECT_EQ(page->episodeRows().size(), 4);
  QApplication::processEvents();
  save(screen.get(), QStringLiteral("cinema_series_episodes"));

  // The picked season stays across history changes and tab changes.
  seasons[0]->click();
  QApplication::processEvents();
  // A newer record, which moves the play button to 0:30. It must not pull the page back to the
  // second season: the picked first season stays, and none of its four rows offers to resume,
  // since both records belong to other episodes.
  watched(5073, QString::fromUtf8("Серия 3"), QString(), 30);
  page->selectTab(0);
  page->selectTab(2);
  ASSERT_EQ(page->seasonCards().size(), 2);
  EXPECT_TRUE(page->seasonCards()[0]->isChecked());
  // The rows are fetched again, because those from before belong to the contents that the tab and
  // season changes replaced.
  rows = page->episodeRows();
  ASSERT_EQ(rows.size(), 4);
  for (QAbstractButton* row : rows)
    EXPECT_EQ(row->findChild<MavuIconButton*>(QStringLiteral("movieEpisodeResume")), nullptr);
  EXPECT_EQ(page->playButton()->text(), QString::fromUtf8("Продолжить с 0:30"));

  // An episode opens its own page: three tabs, no bookmark.
  rows.first()->click();
  auto* episode = qobject_cast<MovieDetailScreen*>(screen->topPage());
  ASSERT_NE(episode, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return episode->title().detail().has_value(); }, 5000));
  QApplication::processEvents();
  EXPECT_EQ(episode->title().movieId(), 5061);
  EXPECT_EQ(tabTexts(*episode), QString::fromUtf8("О серии|Информация|Кадры").split(u'|'));
  EXPECT_FALSE(episode->savedToggle()->isVisible());
  EXPECT_EQ(episode->kindLabel()->text(), QString::fromUtf8("MAVU · СЕРИЯ"));
  EXPECT_TRUE(episode->chips().contains(QString::fromUtf8("1 сезон · 1 серия")));
}

TEST_F(CinemaScreens, TheCommentsTabOpensThreadsAndSendsWithANonce) {
  auto screen = showScreen();
  MovieDetailScreen* page = openTitle(*screen, 505);
  ASSERT_NE(page, nullptr);
  // The comments are built on the first visit to their tab, so until then there is no widget to
  // ask.
  EXPECT_EQ(page->comments(), nullptr);
  page->selectTab(4);
  CinemaComments* comments = page->comments();
  ASSERT_NE(comments, nullptr);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return comments->state().loaded() && !comments->state().loading(); }, 5000));
  QApplication::processEvents();
  ASSERT_EQ(comments->cards().size(), 2);
  EXPECT_TRUE(comments->composer()->isVisible());
  EXPECT_EQ(comments->cards()[0]->textLabel()->textFormat(), Qt::PlainText);
  // The service dates comments in ISO form; the cards say how long ago.
  const QRegularExpression friendly(
      QString::fromUtf8("^(Только что|\\d+ (мин|ч) назад|Вчера · "
                        "\\d\\d:\\d\\d|\\d\\d\\.\\d\\d\\.\\d{4} · \\d\\d:\\d\\d)$"));
  // The pattern is anchored at both ends, so a raw date from the service cannot pass by merely
  // containing a fitting part.
  for (MavuCommentCard* card : comments->cards())
    EXPECT_TRUE(friendly.match(card->timeLabel()->text()).hasMatch())
        << card->timeLabel()->text().toStdString();

  // The first comment's thread: one reply, loaded when opened.
  qint64 withReply = 0;
  // Zero stands for "none found", which the check after the loop relies on.
  for (const MavuCinemaComment& comment : comments->state().comments()) {
    if (comment.replyCount > 0) withReply = comment.id;
  }
  ASSERT_GT(withReply, 0);
  QPushButton* thread = comments->threadButton(withReply);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(thread->text(), QString::fromUtf8("Ответы · 1"));
  thread->click();
  // Two comments and the one reply make three cards.
  ASSERT_TRUE(QTest::qWaitFor([&] { return comments->cards().size() == 3; }, 5000));
  EXPECT_EQ(comments->threadButton(withReply)->text(), QString::fromUtf8("Свернуть ответы"));

  // A new comment carries a 16-digit nonce and appears after the reload.
  gateway.clearCalls();
  comments->composer()->setText(QString::fromUtf8("Отличный сериал"));
  // Emits the composer's own signal, so the test does not depend on which control sends the text.
  Q_EMIT comments->composer()->sendRequested();
  // Seeing the text is not enough: busy() has to be false too, so that the sending and the reload
  // after it are over before the calls are counted.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const MavuCinemaComment& comment : comments->state().comments()) {
          if (comment.text == QString::fromUtf8("Отличный сериал"))
            return !comments->state().busy();
        }
        return false;
      },
      5000));
  QList<MavuGatewayCall> sent;
  // Loading and sending share one path, and the list is loaded again after sending, so the method
  // tells the two apart.
  for (const MavuGatewayCall& call : gateway.callsTo(QStringLiteral("mavu/movie/comments")))
    if (call.method == QLatin1String("POST")) sent << call;
  ASSERT_EQ(sent.size(), 1);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$"))
                  .match(sent.first().body.value(QLatin1String("nonce")).toString())
                  .hasMatch());
  EXPECT_TRUE(comments->composer()->text().isEmpty());
  QApplication::processEvents();
  QStringList sentTimes;
  for (MavuCommentCard* card : comments->cards())
    if (card->textLabel()->text() == QString::fromUtf8("Отличный сериал"))
      sentTimes << card->timeLabel()->text();
  // The whole list is compared, so the new comment has to stand there exactly once, with one fresh
  // time.
  EXPECT_EQ(sentTimes, QStringList{QString::fromUtf8("Только что")});
  save(screen.get(), QStringLiteral("cinema_comments"));

  // The search shows what matches among what is loaded, or says nothing does.
  comments->searchButton()->click();
  ASSERT_NE(comments->search(), nullptr);
  // The query is set on the state directly; the cards follow at once, with no wait for the
  // gateway.
  comments->state().setQuery(QStringLiteral("zzzz"));
  EXPECT_TRUE(comments->cards().isEmpty());
  EXPECT_TRUE(comments->noMatchesLine()->isVisibleTo(comments));
}

TEST_F(CinemaScreens, OwnCommentsAreDeletedOnlyOnceConfirmedAndOthersStay) {
  auto screen = showScreen();
  MovieDetailScreen* page = openTitle(*screen, 505);
  ASSERT_NE(page, nullptr);
  CinemaComments* comments = openComments(*page);
  ASSERT_NE(comments, nullptr);
  const MavuCinemaCommentState& state = comments->state();
  const QString mine = QString::fromUtf8("Удалю через минуту");
  // Finds the test's own comment by its text and a foreign one by canDelete being false. Comment
  // ids are above 0, so 0 means there is none, which the waits below use to see the comment go.
  const auto idOf = [&](bool own) -> qint64 {
    for (const MavuCinemaComment& comment : state.comments()) {
      if (own ? comment.text == mine : !comment.canDelete) return comment.id;
    }
    return 0;
  };
  // Sending, loading and deleting use the same path; the action in the body picks out the deletes.
  const auto deletes = [&] {
    QList<MavuGatewayCall> sent;
    for (const MavuGatewayCall& call : gateway.callsTo(QStringLiteral("mavu/movie/comments")))
      if (call.body.value(QLatin1String("action")).toString() == QLatin1String("delete"))
        sent << call;
    return sent;
  };
  comments->composer()->setText(mine);
  Q_EMIT comments->composer()->sendRequested();
  ASSERT_TRUE(QTest::qWaitFor([&] { return idOf(true) > 0 && !state.busy(); }, 10000));
  const qint64 own = idOf(true);
  const qint64 theirs = idOf(false);
  ASSERT_GT(theirs, 0);

  // Cancelled: nothing goes out and the comment stays.
  gateway.clearCalls();
  comments->confirmDelete(own, std::nullopt);
  // A QPointer, because the dialog is deleted once answered. Waiting for it to turn null also
  // keeps the next deleteQuestion() from finding this one.
  QPointer<MavuDialog> ask = deleteQuestion();
  ASSERT_FALSE(ask.isNull());
  ask->reject();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ask.isNull(); }, 10000));
  EXPECT_TRUE(deletes().isEmpty());
  EXPECT_EQ(idOf(true), own);

  // Confirmed: one delete of that comment, and it leaves the list.
  comments->confirmDelete(own, std::nullopt);
  ask = deleteQuestion();
  ASSERT_FALSE(ask.isNull());
  ask->findChild<QPushButton*>(QStringLiteral("commentDeleteConfirm"))->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return idOf(true) == 0 && !state.busy(); }, 10000));
  // The calls were last cleared before the cancelled question, so a single delete here covers
  // both: none from cancelling and one from confirming.
  ASSERT_EQ(deletes().size(), 1);
  EXPECT_EQ(deletes().first().body.value(QLatin1String("comment_id")).toInteger(), own);
  EXPECT_FALSE(state.error().has_value());
  for (MavuCommentCard* card : comments->cards()) EXPECT_NE(card->textLabel()->text(), mine);

  // Someone else's: the service refuses, the comment stays, the reason shows.
  comments->confirmDelete(theirs, std::nullopt);
  ask = deleteQuestion();
  ASSERT_FALSE(ask.isNull());
  ask->findChild<QPushButton*>(QStringLiteral("commentDeleteConfirm"))->click();
  // The question is asked for this comment although its canDelete is false, so the refusal comes
  // from the gateway. The state keeps the reason in error(), and the comment must still be in the
  // list.
  ASSERT_TRUE(QTest::qWaitFor([&] { return state.error().has_value() && !state.busy(); }, 10000));
  EXPECT_EQ(*state.error(), QString::fromUtf8("Можно удалить только свой комментарий"));
  EXPECT_EQ(idOf(false), theirs);
  EXPECT_TRUE(comments->errorLabel()->isVisibleTo(comments));
}

TEST_F(CinemaScreens, SignedOutTheLibraryPagesAskToSignInAndHomeHasNoStrip) {
  // An empty store gives these services no session, although they talk to the same gateway as the
  // signed-in ones.
  MavuMemorySecureStore otherStore;
  std::shared_ptr<MavuServices> signedOut =
      MavuServices::make(mavuTestClientOptions(gateway, {}, &otherStore));
  ASSERT_EQ(MavuCinemaLibrary::of(*signedOut).history(), nullptr);
  // The catalogue's page gives way to the notice, but the chip row stays, or there would be no way
  // out of the section.
  const auto asksToSignIn = [](const MoviesScreen& screen) {
    auto* empty = qobject_cast<CinemaLibraryEmpty*>(screen.libraryBody());
    return empty && empty->title() == QString::fromUtf8("Войдите в аккаунт") &&
           !screen.scrollArea()->isVisible() && screen.chipRow()->isVisible();
  };
  for (const MavuCinemaSection section : {MavuCinemaSection::watching, MavuCinemaSection::saved}) {
    MoviesScreen screen(signedOut, QString(), section, MavuCinemaTimings{40ms});
    screen.resize(800, 600);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    EXPECT_TRUE(asksToSignIn(screen)) << int(section);
    EXPECT_EQ(screen.libraryBody()->findChild<QLabel*>(QStringLiteral("cinemaLibraryHeading")),
              nullptr);
    if (section == MavuCinemaSection::saved) save(&screen, QStringLiteral("cinema_signed_out"));
  }
  // Home has no continue-watching strip; its chips lead to the same pages.
  MoviesScreen home(signedOut, QString(), MavuCinemaSection::home, MavuCinemaTimings{40ms});
  home.resize(800, 600);
  home.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&home));
  EXPECT_EQ(home.watchingStrip(), nullptr);
  home.switchChips()[3]->click();
  EXPECT_TRUE(asksToSignIn(home));
  home.switchChips()[4]->click();
  EXPECT_TRUE(asksToSignIn(home));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !home.catalogue().loading(); }, 10000));
}

namespace {

// Where `widget` stands on the catalogue's scrolling page.
int pageTop(const MoviesScreen& screen, const QWidget* widget) {
  // Measured on the scrolled widget, so two results can be compared wherever the bar stands.
  return widget->mapTo(screen.scrollArea()->widget(), QPoint()).y();
}

// Sent straight to the widget, so no other widget under the pointer can take it. In Qt a move
// carries no button of its own, only those held, while a release names its button and no longer
// counts it as held.
void sendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
  QMouseEvent event(type, at, widget->mapToGlobal(at),
                    type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, {});
  QApplication::sendEvent(widget, &event);
}

// A press at `from`, moves down by `by` in steps, and the release.
void drag(QWidget* widget, QPoint from, int by) {
  // Four equal moves, for by = 40 at 10, 20, 30 and 40, so the receiver sees the distance grow
  // past its slop instead of one jump. The release comes at the final point with no button held.
  sendMouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton);
  for (int step = 1; step <= 4; ++step)
    sendMouse(widget, QEvent::MouseMove, from + QPoint(0, by * step / 4), Qt::LeftButton);
  sendMouse(widget, QEvent::MouseButtonRelease, from + QPoint(0, by), Qt::NoButton);
}

}  // namespace

// The rectangles the grid's view is asked to paint.
class PaintRecorder : public QObject {
 public:
  // Each entry is the bounding rectangle of one paint event, in the coordinates of the watched
  // widget.
  QList<QRect> rects;
  // Returning false lets the paint go on; the recorder only takes notes.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) rects.append(static_cast<QPaintEvent*>(event)->rect());
    return false;
  }
};

// A poster that arrives is cut before anything is painted again, and then
// only its own card is: sixty posters arriving must not each paint the whole
// page (twice, the placeholder once more).
TEST_F(CinemaScreens, AnArrivingPosterRepaintsOnlyItsCard) {
  auto screen = showScreen(MavuCinemaSection::movies);
  QListView* grid = screen->grid();
  auto* delegate = qobject_cast<MavuCinemaPosterDelegate*>(grid->itemDelegate());
  ASSERT_NE(delegate, nullptr);
  // The grid's own posters have to be done first, so that what is pending after the switch to the
  // list is the list's posters alone.
  ASSERT_TRUE(QTest::qWaitFor([&] { return delegate->postersPending() == 0; }, 10000));
  const QModelIndex first = grid->model()->index(0, 0);
  // The gateway sets faults and counts calls by path, so the host is cut from the poster's link.
  const QString path = QUrl(first.data(MavuCinemaTitleModel::PosterRole).toString()).path();
  ASSERT_FALSE(path.isEmpty());

  // The list view asks for its own, smaller posters: the first one is held.
  QImage picture(200, 300, QImage::Format_RGB32);
  picture.fill(QColor::fromRgb(0x5B34BB));
  QByteArray png;
  QBuffer buffer(&png);
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
  auto gate = std::make_shared<MavuGatewayGate>();
  // The reply waits at the gate and then carries a valid picture; a body that is no image would
  // end the load without a poster to paint.
  MavuGatewayFault held = MavuGatewayFault::held(gate);
  held.rawBody = png;
  held.contentType = "image/png";
  gateway.setFault(path, held);
  gateway.clearCalls();
  screen->setListView(true);
  // Exactly one pending means that the other rows have their posters and only the held one can
  // still cause a paint.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !gateway.callsTo(path).isEmpty() && delegate->postersPending() == 1; }, 10000));
  QApplication::processEvents();

  PaintRecorder recorder;
  // Installed after the pending events have run, so paints from switching the view are not
  // recorded.
  grid->viewport()->installEventFilter(&recorder);
  gate->release();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return delegate->postersPending() == 0 && !recorder.rects.isEmpty(); }, 10000));
  // Gives a second, wider repaint the chance to arrive before the rectangles are judged; each of
  // them has to lie within the first card.
  QApplication::processEvents();
  const QRect card = grid->visualRect(first);
  for (const QRect& rect : std::as_const(recorder.rects)) {
    EXPECT_TRUE(card.contains(rect))
        << rect.y() << " " << rect.height() << " in " << card.y() << " " << card.height();
  }
}

// Pictures from the network fade in over 220 ms; one the loader has in
// memory, or any under reduced motion, stands at once. Time is stepped.
TEST_F(CinemaScreens, PicturesFadeInFromTheNetworkAndStandFromMemory) {
  // A plain picture encoded in memory, so the gateway can serve it without a file.
  const auto png = [](QColor colour) {
    QImage picture(200, 300, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    EXPECT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
    return bytes;
  };
  for (const char* name : {"/media/fade-a.png", "/media/fade-b.png", "/media/fade-c.png"})
    gateway.serveMedia(QString::fromLatin1(name), png(QColor::fromRgb(0x5B34BB)), "image/png");
  const auto link = [&](const char* name) { return gateway.baseUrl() + QLatin1String(name); };
  // A picture shown with `name`, once it has arrived.
  const auto show = [&](CinemaPicture& picture, const char* name) {
    picture.resize(120, 180);
    picture.show();
    picture.setLink(link(name));
    return QTest::qWaitFor([&] { return picture.loaded(); }, 10000);
  };
  mavuSetReducedMotionForTesting(false);
  SteppedAnimationDriver driver;

  CinemaPicture first;
  ASSERT_TRUE(show(first, "/media/fade-a.png"));
  // Arrived but not yet visible: the fade starts at 0, and its time stands still until the driver
  // is stepped.
  EXPECT_EQ(first.opacity(), 0);
  driver.step(110);
  EXPECT_GT(first.opacity(), 0);
  EXPECT_LT(first.opacity(), 1);
  driver.step(110);
  EXPECT_EQ(first.opacity(), 1) << "220 ms in all";
  // The same picture again comes from memory.
  CinemaPicture again;
  again.resize(120, 180);
  again.setLink(link("/media/fade-a.png"));
  // No event loop runs between setLink() and this check, so the picture can only have come from
  // the loader's memory.
  ASSERT_TRUE(again.loaded()) << "answered at once";
  EXPECT_EQ(again.opacity(), 1);

  // The grid's posters fade from their first paint, on the delegate's clock.
  qint64 now = 1000;
  // The posters' fade reads a clock instead of running on the animation driver, so it is given one
  // that the test moves. The function refers to the local `now`, and the clock has to be reset
  // before that variable goes.
  CinemaImageFade::setClockForTesting([&] { return now; });
  {
    QListView grid;
    auto* model = new MavuCinemaTitleModel(&grid);
    MavuMovieRecord record;
    record.id = 7;
    record.title = QStringLiteral("Fade");
    record.poster = link("/media/fade-b.png");
    model->setTitles({record});
    grid.setModel(model);
    auto* delegate = new MavuCinemaPosterDelegate(&grid);
    grid.setItemDelegate(delegate);
    grid.setViewMode(QListView::IconMode);
    grid.setGridSize(QSize(160, MavuCinemaPosterDelegate::cardHeight(160)));
    grid.resize(400, 500);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    const QString poster = model->index(0, 0).data(MavuCinemaTitleModel::PosterRole).toString();
    ASSERT_FALSE(poster.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate->postersPending() == 0; }, 10000));
    // The fade counts from the first paint, so one is forced here at 1000. The opacity is then
    // between 0 and 1 at 1110 and full at 1220, 220 ms after that paint.
    grid.viewport()->repaint();
    EXPECT_EQ(delegate->posterOpacity(poster), 0);
    now += 110;
    EXPECT_GT(delegate->posterOpacity(poster), 0);
    EXPECT_LT(delegate->posterOpacity(poster), 1);
    now += 110;
    grid.viewport()->repaint();
    EXPECT_EQ(delegate->posterOpacity(poster), 1);
  }
  CinemaImageFade::setClockForTesting({});

  // Under reduced motion nothing fades.
  mavuSetReducedMotionForTesting(true);
  CinemaPicture still;
  ASSERT_TRUE(show(still, "/media/fade-c.png"));
  EXPECT_EQ(still.opacity(), 1);
}

TEST_F(CinemaScreens, TheCataloguePageNarrowsAndStandsInItsOrder) {
  // The first page held: the spinner below the heading, nothing else yet.
  auto gate = std::make_shared<MavuGatewayGate>();
  MavuGatewayFault held = MavuGatewayFault::held(gate);
  // Only the first listing call is held; the calls after it pass as usual.
  held.times = 1;
  gateway.setFault(QStringLiteral("mavu/movies"), held);
  // Built by hand, because showScreen() waits for the load that is held here.
  MoviesScreen screen(services, QString(), MavuCinemaSection::home, MavuCinemaTimings{40ms});
  screen.resize(360, 720);
  screen.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
  ASSERT_TRUE(screen.catalogue().loading());
  QApplication::processEvents();
  auto* heading = screen.findChild<QLabel*>(QStringLiteral("cinemaHeading"));
  auto* progress = screen.findChild<QWidget*>(QStringLiteral("cinemaProgress"));
  EXPECT_TRUE(progress->isVisible());
  EXPECT_GT(pageTop(screen, progress), pageTop(screen, heading));
  EXPECT_FALSE(screen.showcase()->isVisible());
  EXPECT_FALSE(screen.findChild<QWidget*>(QStringLiteral("cinemaError"))->isVisible());
  EXPECT_FALSE(screen.findChild<QWidget*>(QStringLiteral("cinemaEmpty"))->isVisible());
  gate->release();
  settle(screen);
  ASSERT_TRUE(screen.showcase()->isVisible());
  EXPECT_FALSE(progress->isVisible());

  // The page starts at the top of the screen, the chips first on it.
  EXPECT_EQ(screen.scrollArea()->mapTo(&screen, QPoint()).y(), 0);
  EXPECT_EQ(screen.scrollArea()->height(), screen.height());
  EXPECT_LT(pageTop(screen, screen.chipRow()), 24);
  // From the top: chips, search, showcase, selection chips, heading, titles,
  // and the next page's button.
  const QList<const QWidget*> order = {screen.chipRow(),
                                       screen.searchField(),
                                       screen.showcase(),
                                       screen.selectionChips().first(),
                                       heading,
                                       screen.grid(),
                                       screen.findChild<QWidget*>(QStringLiteral("cinemaMore"))};
  // Each widget is checked to be visible first, since the position of a hidden one may be out of
  // date and would make the comparison worthless.
  for (qsizetype i = 1; i < order.size(); ++i) {
    ASSERT_TRUE(order.at(i)->isVisible()) << order.at(i)->objectName().toStdString();
    EXPECT_LT(pageTop(screen, order.at(i - 1)), pageTop(screen, order.at(i)))
        << order.at(i)->objectName().toStdString();
  }

  // Narrow: nothing needs more than the window, with the chips or without.
  QWidget* page = screen.scrollArea()->widget();
  // The limit is the window's width of 360. A larger minimum would either widen the window or make
  // the page scroll sideways.
  EXPECT_LE(page->minimumSizeHint().width(), 360);
  EXPECT_LE(screen.minimumSizeHint().width(), 360);
  EXPECT_LE(page->width(), screen.scrollArea()->viewport()->width());
  // The chips that do not fit scroll sideways, and Tab brings each into view.
  auto* chips = qobject_cast<QScrollArea*>(screen.chipRow());
  ASSERT_NE(chips, nullptr);
  EXPECT_GT(chips->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(chips->horizontalScrollBar()->value(), 0);
  MavuChip* last = screen.switchChips().last();
  // The last but one chip gets the focus, so that a single Tab leads to the last one, which lies
  // outside the view until the row scrolls.
  screen.switchChips().at(screen.switchChips().size() - 2)->setFocus(Qt::TabFocusReason);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), last);
  EXPECT_GT(chips->horizontalScrollBar()->value(), 0);
  EXPECT_TRUE(
      chips->viewport()->rect().contains(last->mapTo(chips->viewport(), last->rect().center())));
  save(&screen, QStringLiteral("cinema_catalogue_narrow"));
  screen.setSectionsInBottomBar(true);
  EXPECT_FALSE(screen.chipRow()->isVisible());
  EXPECT_LE(page->minimumSizeHint().width(), 360);
  screen.setSectionsInBottomBar(false);
  EXPECT_TRUE(screen.chipRow()->isVisible());
}

TEST_F(CinemaScreens, PullingTheTopOfThePageDownReloadsIt) {
  auto screen = showScreen();
  QListView* grid = screen->grid();
  QScrollBar* bar = screen->scrollArea()->verticalScrollBar();
  QSignalSpy requested(&screen->catalogue(), &MavuCinemaCatalogue::requested);
  const QPoint tile = grid->visualRect(grid->model()->index(0, 0)).center();
  // With nothing opened, the top page is the catalogue itself; finding it there again after a drag
  // shows that no title was opened.
  QWidget* catalogue = screen->topPage();
  ASSERT_EQ(bar->value(), bar->minimum());

  // Short of the mark: nothing, and the tile under it does not open.
  drag(grid->viewport(), tile, CinemaPullRefresh::kThreshold / 2);
  EXPECT_TRUE(requested.isEmpty());
  EXPECT_EQ(screen->topPage(), catalogue);
  // A pull that ends short of the mark goes back to 0, so the next drag does not start from what
  // was left of it.
  EXPECT_EQ(screen->pullRefresh()->pull(), 0);

  // Far enough, with the reload held: the thin bar over the titles, no
  // spinner, and still no title page.
  auto gate = std::make_shared<MavuGatewayGate>();
  MavuGatewayFault held = MavuGatewayFault::held(gate);
  held.times = 1;
  gateway.setFault(QStringLiteral("mavu/movies"), held);
  const QStringList before = shownTitles(grid);
  // Past the threshold by 20. The gate holds the reply, so the state during the reload can be
  // checked without a race: the old titles stay in place until the new ones come.
  drag(grid->viewport(), tile, CinemaPullRefresh::kThreshold + 20);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !requested.isEmpty(); }, 10000));
  ASSERT_EQ(requested.size(), 1);
  EXPECT_EQ(requested.first().first().toLongLong(), 0);
  EXPECT_EQ(screen->topPage(), catalogue);
  EXPECT_FALSE(screen->pullRefresh()->mark()->isVisible());
  EXPECT_TRUE(screen->findChild<QProgressBar*>(QStringLiteral("cinemaReloading"))->isVisible());
  EXPECT_FALSE(screen->findChild<QWidget*>(QStringLiteral("cinemaProgress"))->isVisible());
  EXPECT_EQ(shownTitles(grid), before);
  // A press makes a tile smaller. When the press turns into a pull the tile has to be let go, or
  // it would stay small after the drag.
  EXPECT_EQ(screen->tileMotion()
                ->look(screen->catalogue().entryOf(screen->catalogue().items().first()))
                .scale,
            1.0);
  gate->release();
  settle(*screen);
  EXPECT_FALSE(screen->findChild<QProgressBar*>(QStringLiteral("cinemaReloading"))->isVisible());

  // Away from the top the same drag is no pull.
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum() / 2);
  requested.clear();
  // The grid reaches beyond the visible part, so the point is taken from the middle of what shows
  // and mapped into the grid; a fixed point of the grid could be scrolled out of sight.
  const QPoint lower = grid->viewport()->mapFrom(screen->scrollArea()->viewport(),
                                                 screen->scrollArea()->viewport()->rect().center());
  drag(grid->viewport(), lower, CinemaPullRefresh::kThreshold + 20);
  settle(*screen);
  EXPECT_TRUE(requested.isEmpty());
}

// A drag of the page lets go of the search field, as a drag closes a touch
// keyboard: a pull from the top past the slop, or the scroll bar's handle.
// A press too short to be a drag leaves the focus where it is.
TEST_F(CinemaScreens, DraggingThePageTakesTheFocusFromTheSearchField) {
  auto screen = showScreen();
  QLineEdit* search = screen->searchField()->lineEdit();
  // The heading takes no focus of its own: a press on it leaves it as it is.
  auto* heading = screen->findChild<QLabel*>(QStringLiteral("cinemaHeading"));
  ASSERT_NE(heading, nullptr);
  // Puts the focus back into the field before each attempt and reports whether it got there;
  // without that, the checks that the focus has left would pass for nothing.
  const auto typing = [&] {
    search->setFocus(Qt::MouseFocusReason);
    return QTest::qWaitFor([&] { return search->hasFocus(); }, 2000);
  };

  ASSERT_TRUE(typing());
  // Half the slop is still a press; the slop plus 4 is a drag. The same gesture on either side of
  // the limit shows that the distance decides.
  drag(heading, heading->rect().center(), CinemaPullRefresh::kSlop / 2);
  EXPECT_TRUE(search->hasFocus()) << "a press, not a drag";
  drag(heading, heading->rect().center(), CinemaPullRefresh::kSlop + 4);
  EXPECT_FALSE(search->hasFocus()) << "a pull";

  ASSERT_TRUE(typing());
  QScrollBar* bar = screen->scrollArea()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  // Where the handle lies depends on the style, so the style is asked. It works the place out from
  // the range, the position and the page step, all of which have to be copied from the bar first.
  QStyleOptionSlider handle;
  handle.initFrom(bar);
  handle.orientation = Qt::Vertical;
  handle.minimum = bar->minimum();
  handle.maximum = bar->maximum();
  handle.sliderPosition = handle.sliderValue = bar->value();
  handle.pageStep = bar->pageStep();
  const QRect place =
      bar->style()->subControlRect(QStyle::CC_ScrollBar, &handle, QStyle::SC_ScrollBarSlider, bar);
  QTest::mousePress(bar, Qt::LeftButton, {}, place.center());
  // Checked between press and release: taking hold of the handle is enough, with no move needed.
  EXPECT_FALSE(search->hasFocus()) << "the scroll bar's handle";
  QTest::mouseRelease(bar, Qt::LeftButton, {}, place.center());
}

TEST_F(CinemaScreens, AnActorsDetailsLeadToTheCatalogueSearchForTheName) {
  auto screen = showScreen();
  MovieDetailScreen* page = openTitle(*screen, 501);
  ASSERT_NE(page, nullptr);
  CinemaCast* cast = page->cast();
  ASSERT_NE(cast, nullptr);
  // A birthday without its leading zeros is not shown.
  MavuBottomSheet* irina = cast->showActor(cast->actors().at(2));
  EXPECT_EQ(irina->findChild<QLabel*>(QStringLiteral("cinemaActorBirthday")), nullptr);
  // The place still shows, so the missing birthday is left out on its own and the rest of the
  // details stands.
  EXPECT_NE(irina->findChild<QLabel*>(QStringLiteral("cinemaActorPlace")), nullptr);
  irina->close();
  QApplication::processEvents();

  // The full cast, then one actor from it.
  MavuBottomSheet* all = cast->showAll();
  QAbstractButton* first = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        first = all->findChild<QAbstractButton*>(QStringLiteral("cinemaCastSheetActor_0"));
        return first && all->findChildren<CinemaActorCard*>().size() == 3;
      },
      5000));
  EXPECT_EQ(all->findChildren<CinemaActorCard*>().size(), 3);
  first->click();
  MavuBottomSheet* details = nullptr;
  // Other details sheets, such as the one closed above, may still exist under the window, so the
  // open one is picked.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (auto* sheet : screen->window()->findChildren<MavuBottomSheet*>(
                 QStringLiteral("cinemaActorDetailsSheet")))
          if (sheet->isOpen()) details = sheet;
        return details != nullptr;
      },
      5000));
  auto* birthday = details->findChild<QLabel*>(QStringLiteral("cinemaActorBirthday"));
  ASSERT_NE(birthday, nullptr);
  // Built with the same locale as the label, so the test does not depend on the machine's
  // language.
  EXPECT_EQ(birthday->text(), QLocale().toString(QDate(1979, 11, 3), QLocale::ShortFormat));
  EXPECT_EQ(details->findChild<QLabel*>(QStringLiteral("cinemaActorBiography"))->textFormat(),
            Qt::PlainText);
  save(screen.get(), QStringLiteral("cinema_actor"));
  details->findChild<QPushButton*>(QStringLiteral("cinemaActorSearch"))->click();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return screen->topPage()->objectName() == QStringLiteral("cinemaActorSearchPage"); },
      5000));
  // The search page holds a catalogue of its own, so the one beneath keeps its listing. The name
  // is in the search text at once; the query follows after the delay.
  auto* search = screen->topPage()->findChild<MoviesScreen*>();
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->catalogue().searchText(), QString::fromUtf8("Пётр Соколов"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !search->catalogue().query().isEmpty(); }, 5000));
}

// The watching page and the full cast make their cards only as their places
// come into view; a place reached by Tab makes its card and gives it the focus.
TEST_F(CinemaScreens, LibraryCardsAndTheFullCastAreMadeAsTheyComeIntoView) {
  // Fills the history to its limit. The names carry the order of writing: the checks for "Фильм
  // 49" as the newest and "Фильм 0" as the oldest fit a limit of 50.
  for (int i = 0; i < MavuCinemaHistory::kLimit; ++i)
    watched(600 + i, QStringLiteral("Фильм %1").arg(i), QString(), 60 + i);
  auto screen = showScreen(MavuCinemaSection::watching);
  auto* page = qobject_cast<CinemaContinueWatching*>(screen->libraryBody());
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->cards().isEmpty(); }, 5000));
  // Every place in view has painted, so each that makes its card has made it.
  page->window()->repaint();
  // Kept for the comparison after Tab: reaching a place that was still empty has to raise the
  // number of cards.
  const qsizetype inView = page->cards().size();
  EXPECT_LT(inView, 20) << "only the cards in view are made";
  const auto titles = [&] {
    QStringList shown;
    for (QAbstractButton* card : page->cards())
      shown << card->findChild<QLabel*>(QStringLiteral("cinemaWatchingTitle"))->text();
    return shown;
  };
  EXPECT_TRUE(titles().contains(QStringLiteral("Фильм 49"))) << "the newest first";

  // Tab from the last card made goes on to the next place, which makes its card.
  QAbstractButton* last = page->cards().last();
  // The remove button is the last stop inside its card, so the next Tab has to leave the card for
  // the place after it.
  auto* close = last->findChild<MavuIconButton*>(QStringLiteral("cinemaWatchingRemove"));
  close->setFocus(Qt::TabFocusReason);
  QTest::keyClick(close, Qt::Key_Tab);
  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  EXPECT_EQ(focused->objectName(), QStringLiteral("cinemaWatchingCard"));
  EXPECT_NE(focused, last);
  EXPECT_GT(page->cards().size(), inView);

  // The oldest record's card comes when the page reaches its end.
  QScrollBar* bar = page->findChild<QScrollArea*>()->verticalScrollBar();
  // One jump to the end, so the places in between do not come into view; that is why the number of
  // cards stays below the limit.
  bar->setValue(bar->maximum());
  ASSERT_TRUE(QTest::qWaitFor([&] { return titles().contains(QStringLiteral("Фильм 0")); }, 5000));
  EXPECT_LT(page->cards().size(), MavuCinemaHistory::kLimit) << "the middle is never made";

  // The full cast of a long list: the cards below the sheet's fold wait.
  QList<MavuCinemaActor> actors;
  for (int i = 0; i < 40; ++i) {
    MavuCinemaActor actor;
    actor.name = QStringLiteral("Актёр %1").arg(i);
    actors.append(actor);
  }
  // Built from a list made here, because the demo film's three actors all fit into the sheet's
  // visible part.
  CinemaCast cast(
      actors, [](const QString&) {}, screen.get());
  MavuBottomSheet* all = cast.showAll();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !all->findChildren<CinemaActorCard*>().isEmpty(); }, 5000));
  all->window()->repaint();
  EXPECT_LT(all->findChildren<CinemaActorCard*>().size(), 40);
  EXPECT_EQ(all->findChild<CinemaActorCard*>(QStringLiteral("cinemaCastSheetActor_39")), nullptr);
  QScrollBar* castBar = all->findChild<QScrollArea*>()->verticalScrollBar();
  // As on the watching page, the last card does not exist until its place is reached; it is waited
  // for because it is made when the place is painted.
  castBar->setValue(castBar->maximum());
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return all->findChild<CinemaActorCard*>(QStringLiteral("cinemaCastSheetActor_39")) !=
               nullptr;
      },
      5000));
  all->close();
}

TEST_F(CinemaScreens, ContinueWatchingOnHomeAndOnItsPageResumesAndRemoves) {
  // 247 s is 4 minutes and 7 seconds, shown on the card as "4:07". The record is written before
  // the screen opens, so the strip is there from the start.
  watched(501, QString::fromUtf8("Тихая гавань"), QString(), 247);
  auto screen = showScreen();
  CinemaContinueWatching* strip = screen->watchingStrip();
  ASSERT_NE(strip, nullptr);
  EXPECT_TRUE(strip->isVisible());
  // Cards are made as their places come into view.
  ASSERT_TRUE(QTest::qWaitFor([&] { return strip->cards().size() == 1; }, 5000));
  EXPECT_EQ(
      strip->cards().first()->findChild<QLabel*>(QStringLiteral("cinemaWatchingLine"))->text(),
      QStringLiteral("4:07"));
  save(screen.get(), QStringLiteral("cinema_home_watching"));
  // A search hides it.
  screen->searchField()->setText(QStringLiteral("zzzz"));
  screen->catalogue().applySearch();
  settle(*screen);
  // The strip is only hidden during a search, so the same pointer serves for the rest of the test.
  EXPECT_FALSE(strip->isVisible());
  screen->clearButton()->click();
  settle(*screen);
  EXPECT_TRUE(strip->isVisible());

  // The card resumes the film in the player.
  strip->cards().first()->click();
  auto* player = qobject_cast<CinemaPlayerScreen*>(screen->topPage());
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->state().title(), QString::fromUtf8("Тихая гавань"));
  screen->closeTop();

  // The watching section lists every record; removing the last one leaves
  // the empty page, and the home strip goes with it.
  screen->switchChips()[3]->click();
  auto* page = qobject_cast<CinemaContinueWatching*>(screen->libraryBody());
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->cards().size() == 1; }, 5000));
  page->cards()
      .first()
      ->findChild<MavuIconButton*>(QStringLiteral("cinemaWatchingRemove"))
      ->click();
  // The cards go once the removal has reached the history; the empty notice then takes their
  // place.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->cards().isEmpty(); }, 5000));
  auto* empty = page->findChild<CinemaLibraryEmpty*>();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->title(), QString::fromUtf8("Пока нет начатых просмотров"));
  screen->switchChips()[0]->click();
  settle(*screen);
  EXPECT_FALSE(strip->isVisible());
}

TEST_F(CinemaScreens, StripCardsTakeTheStripsWidthUpTo285AndCutLongTitlesWithAnEllipsis) {
  const QString longTitle =
      QString::fromUtf8("Северный ветер над тихой гаванью: возвращение домой");
  // Written first, so it is the older record and becomes card 1; the long title after it becomes
  // card 0.
  watched(501, QString::fromUtf8("Тихая гавань"), QString(), 247);
  watched(502, longTitle, QString::fromUtf8("Сезон 1, серия 2"), 309);
  auto screen = showScreen();
  CinemaContinueWatching* strip = screen->watchingStrip();
  ASSERT_NE(strip, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return strip->cards().size() == 2; }, 5000));
  // The label keeps the full text and shows a shortened one: fullText() is what was set and text()
  // what is seen.
  const auto label = [&](int card, const char* name) {
    return strip->cards().at(card)->findChild<MavuClampedLabel*>(QString::fromLatin1(name));
  };
  // The newest first: the long title, cut to one line that ends in "…".
  ASSERT_TRUE(QTest::qWaitFor([&] { return label(0, "cinemaWatchingTitle")->width() > 60; }, 5000));
  EXPECT_EQ(strip->cards().at(0)->width(), 285) << "a wide window: the most a card takes";
  EXPECT_EQ(label(0, "cinemaWatchingTitle")->fullText(), longTitle);
  // U+2026 is the single ellipsis character, not three dots.
  EXPECT_TRUE(label(0, "cinemaWatchingTitle")->text().endsWith(QChar(0x2026)));
  EXPECT_EQ(label(0, "cinemaWatchingLine")->fullText(),
            QString::fromUtf8("Сезон 1, серия 2 · 5:09"));
  EXPECT_EQ(label(1, "cinemaWatchingTitle")->text(), QString::fromUtf8("Тихая гавань"));
  // A strip narrower than 285 gives its cards its own width.
  strip->resize(240, strip->height());
  // The cards follow the strip's width at once, from its resize, without a new load or a pass of
  // the event loop.
  EXPECT_EQ(strip->cards().at(0)->width(), 240);
}

TEST_F(CinemaScreens, TheTitlePageTabsThroughItsControlsInReadingOrder) {
  auto screen = showScreen();
  MovieDetailScreen* page = openTitle(*screen, 501);
  ASSERT_NE(page, nullptr);
  // Forty steps are meant to be more than needed. Only the order of the names below matters, and
  // other controls may stand between them.
  const QStringList order = tabOrder(page, page->savedToggle(), 40);
  const QStringList expected = {"movieSaved",    "movieCopyLink",    "movieTabs", "cinemaCastAll",
                                "cinemaActor_0", "movieRelatedTile", "moviePlay"};
  qsizetype last = -1;
  for (const QString& name : expected) {
    // indexOf() gives the first place of a name, so coming round again does no harm. A missing
    // name gives -1, which is never above `last` and so fails as well.
    const qsizetype at = order.indexOf(name);
    EXPECT_GT(at, last) << name.toStdString() << " in " << order.join(u' ').toStdString();
    last = at;
  }
  // Arrows move between the tabs.
  page->tabs()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(page->tabs(), Qt::Key_Right);
  EXPECT_EQ(page->shownTab(), 1);
  EXPECT_FALSE(page->informationRows().isEmpty());
}

TEST_F(CinemaScreens, TheShowcaseMovesOnlyByItsButtonsAndOpensItsTitle) {
  auto screen = showScreen();
  CinemaShowcase* showcase = screen->showcase();
  ASSERT_TRUE(showcase->isVisible());
  const QList<MavuMovieRecord> records = showcase->records();
  // At least two slides, or the forward button would have nowhere to go.
  ASSERT_GE(records.size(), 2);
  EXPECT_EQ(showcase->dots().size(), records.size());
  EXPECT_EQ(showcase->dots().first()->accessibleName(),
            QStringLiteral("Слайд 1 из %1").arg(records.size()));
  EXPECT_FALSE(showcase->backButton()->isEnabled());
  EXPECT_EQ(showcase->card()->titleText(), mavuCinemaTitle(records.at(0)));
  showcase->forwardButton()->click();
  EXPECT_EQ(showcase->current(), 1);
  EXPECT_TRUE(showcase->backButton()->isEnabled());
  EXPECT_EQ(showcase->card()->titleText(), mavuCinemaTitle(records.at(1)));
  // The last dot jumps to the end, where the forward button is off, as the back button is on the
  // first slide.
  showcase->dots().last()->click();
  EXPECT_FALSE(showcase->forwardButton()->isEnabled());
  save(screen.get(), QStringLiteral("cinema_showcase"));
  // The card opens its title; another section has no showcase.
  showcase->dots().first()->click();
  showcase->card()->click();
  auto* page = qobject_cast<MovieDetailScreen*>(screen->topPage());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->title().movieId(), records.at(0).id);
  screen->closeTop();
  screen->switchChips()[1]->click();
  settle(*screen);
  EXPECT_FALSE(showcase->isVisible());
}

}  // namespace

namespace {

QStringList activeLabels(const MoviesScreen& screen) {
  QStringList labels;
  // The tooltips of the visible remove buttons, one for each filter in force. Hidden buttons are
  // passed over, so those of filters already taken off do not count.
  for (auto* remove : screen.activeFilters()->findChildren<MavuIconButton*>(
           QStringLiteral("cinemaRemoveFilter"))) {
    if (remove->isVisibleTo(screen.activeFilters())) labels << remove->toolTip();
  }
  return labels;
}

QStringList sortItems(const QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

}  // namespace

TEST_F(CinemaScreens, TheFilterSheetAndChipsNarrowTheCatalogueOnlyWhenConfirmed) {
  auto screen = showScreen();
  QSignalSpy requested(&screen->catalogue(), &MavuCinemaCatalogue::requested);
  ASSERT_EQ(screen->selectionChips().size(), 2);
  EXPECT_TRUE(screen->selectionChips()[0]->isChecked());
  EXPECT_FALSE(screen->filterBadge()->isVisible());
  EXPECT_EQ(screen->filterButton()->toolTip(), QString::fromUtf8("Фильтры каталога"));
  EXPECT_FALSE(screen->activeFilters()->isVisible());

  // The chip row picks the selection filter at once.
  screen->selectionChips()[1]->click();
  settle(*screen);
  EXPECT_EQ(screen->catalogue().loadedKey()->filter, QStringLiteral("trending"));
  EXPECT_TRUE(screen->selectionChips()[1]->isChecked());
  EXPECT_TRUE(screen->filterBadge()->isVisible());
  EXPECT_EQ(screen->filterBadge()->count(), 1);
  EXPECT_EQ(screen->filterButton()->toolTip(), QString::fromUtf8("Фильтры каталога (1)"));
  EXPECT_EQ(activeLabels(*screen), QStringList{QString::fromUtf8("Снять фильтр «Популярное»")});
  // The baseline for the next two steps, taken after the chip has made its own request.
  const qsizetype afterChip = requested.count();

  // Dismissed, or confirmed unchanged, the sheet loads nothing.
  QPointer<CinemaFilterSheet> sheet = screen->openFilterSheet();
  ASSERT_TRUE(sheet);
  QPointer<MavuBottomSheet> bottom = sheet->sheet();
  ASSERT_TRUE(bottom);
  bottom->close();
  // The sheet is waited out of existence, so the next openFilterSheet() starts with a new one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !bottom; }, 10000));
  sheet = screen->openFilterSheet();
  sheet->showButton()->click();
  QApplication::processEvents();
  // The events have run, so a request made by mistake would have been counted by now.
  EXPECT_EQ(requested.count(), afterChip);

  // The popular filter names the empty sort its own way and offers "recent".
  sheet = screen->openFilterSheet();
  EXPECT_TRUE(sheet->filterChips()[1]->isChecked());
  // The first item is the empty sort, and its name depends on the filter. With the popular filter
  // it is the default for popular titles, so "recently added" becomes an item of its own and there
  // are five.
  EXPECT_EQ(sortItems(sheet->sortField()),
            (QStringList{QString::fromUtf8("По умолчанию для популярных"),
                         QString::fromUtf8("По просмотрам"), QString::fromUtf8("По году выпуска"),
                         QString::fromUtf8("По названию"),
                         QString::fromUtf8("Сначала добавленные недавно")}));
  // "Очистить выбор" clears only the pending values.
  ASSERT_TRUE(sheet->clearButton()->isEnabled());
  sheet->clearButton()->click();
  EXPECT_FALSE(sheet->filterChips()[1]->isChecked());
  EXPECT_FALSE(sheet->clearButton()->isEnabled());
  // Without a filter the empty sort itself means "recently added", so the separate item goes and
  // four are left. The catalogue still has its filter, as only the sheet's pending values were
  // cleared.
  EXPECT_EQ(sheet->sortField()->itemText(0), QString::fromUtf8("Сначала добавленные недавно"));
  EXPECT_EQ(sheet->sortField()->count(), 4) << "no extra recent without search or filter";
  EXPECT_EQ(screen->catalogue().filter(), QStringLiteral("trending"));
  // A sort and a genre, then "Показать результаты".
  QComboBox* sort = sheet->sortField();
  const int year = sort->findData(QStringLiteral("release_year"));
  sort->setCurrentIndex(year);
  // setCurrentIndex() does not emit activated(), which QComboBox keeps for a choice by the user,
  // so the test emits it to make the sheet take the sort.
  Q_EMIT sort->activated(year);
  ASSERT_NE(sheet->genreField(), nullptr);
  const auto [genreId, genreName] = sheet->genreField()->options().at(1);
  MavuBottomSheet* genres = sheet->genreField()->openSheet();
  QPushButton* row = nullptr;
  for (QPushButton* option :
       genres->findChildren<QPushButton*>(QStringLiteral("cinemaGenreOption"))) {
    // The row is matched by the genre id it carries, which does not depend on how the name is
    // written.
    if (option->property("genreId").toLongLong() == genreId) row = option;
  }
  ASSERT_NE(row, nullptr);
  row->click();
  // The filter is empty since the clear button, and the sort and the genre are the two just
  // picked. Nothing has reached the catalogue yet.
  EXPECT_EQ(sheet->pending(), (CinemaFilterSheet::Values{QString(), "release_year", genreId}));
  for (const auto& design : mavu::test::kDesigns) {
    MavuAppearance::instance().showForTesting(design.design);
    QApplication::processEvents();
    save(sheet->window(), QStringLiteral("cinema_filter_sheet_%1").arg(design.name));
  }
  MavuAppearance::instance().resetForTesting();
  sheet->showButton()->click();
  settle(*screen);
  EXPECT_EQ(screen->catalogue().loadedKey(),
            (MavuCinemaKey{QString(), "release_year", genreId, QString(), "all"}));
  // The sort and the genre count as one each; the popular filter no longer counts.
  EXPECT_EQ(screen->filterBadge()->count(), 2);
  EXPECT_TRUE(screen->selectionChips()[0]->isChecked());
  EXPECT_EQ(activeLabels(*screen),
            (QStringList{QString::fromUtf8("Снять фильтр «") + genreName + QString::fromUtf8("»"),
                         QString::fromUtf8("Снять фильтр «По году выпуска»")}));

  // A chip's close button removes only its part; the reset clears the rest
  // and the typed search.
  for (auto* remove : screen->activeFilters()->findChildren<MavuIconButton*>(
           QStringLiteral("cinemaRemoveFilter"))) {
    if (remove->toolTip().contains(QString::fromUtf8("По году выпуска"))) {
      // The loop stops right after the click, because taking off a filter changes the row, and the
      // remaining pointers of the list may no longer be good.
      remove->click();
      break;
    }
  }
  settle(*screen);
  EXPECT_TRUE(screen->catalogue().sort().isEmpty());
  EXPECT_EQ(screen->catalogue().genreId(), genreId);
  // Typed but not yet searched for: the reset has to empty the field too, or the text would start
  // a search a moment later.
  screen->searchField()->lineEdit()->setText(QStringLiteral("zz"));
  QPushButton* reset =
      screen->activeFilters()->findChild<QPushButton*>(QStringLiteral("cinemaResetActive"));
  ASSERT_NE(reset, nullptr);
  reset->click();
  settle(*screen);
  EXPECT_EQ(screen->catalogue().loadedKey(),
            (MavuCinemaKey{QString(), QString(), 0, QString(), "all"}));
  EXPECT_TRUE(screen->searchField()->text().isEmpty());
  EXPECT_FALSE(screen->filterBadge()->isVisible());
  EXPECT_FALSE(screen->activeFilters()->isVisible());
}

TEST_F(CinemaScreens, TheStandaloneCatalogueFeaturesItsFirstTitle) {
  // Without sections there is no showcase; the first title of the unfiltered listing is featured
  // instead.
  auto screen = showScreen(std::nullopt);
  ASSERT_FALSE(screen->catalogue().items().isEmpty());
  EXPECT_TRUE(screen->featured()->isVisible());
  EXPECT_EQ(screen->featured()->titleText(), mavuCinemaTitle(screen->catalogue().items().first()));
  EXPECT_FALSE(screen->showcase()->isVisible());
  screen->selectionChips()[1]->click();
  settle(*screen);
  EXPECT_FALSE(screen->featured()->isVisible()) << "only without filters";
  screen->selectionChips()[0]->click();
  settle(*screen);
  ASSERT_TRUE(screen->featured()->isVisible());
  screen->featured()->click();
  auto* page = qobject_cast<MovieDetailScreen*>(screen->topPage());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->title().movieId(), screen->catalogue().items().first().id);
}

TEST_F(CinemaScreens, TheViewButtonFlipsBetweenGridAndListKeepingTheTitles) {
  auto screen = showScreen(MavuCinemaSection::movies);
  QListView* grid = screen->grid();
  const QStringList titles = shownTitles(grid);
  ASSERT_GE(titles.size(), 2);
  EXPECT_EQ(screen->viewButton()->toolTip(), QString::fromUtf8("Показать списком"));
  // Taken before the switch: equal tops mean that the first two cards share a row, which the list
  // view has to change and the last check finds restored.
  const QRect firstCard = grid->visualRect(grid->model()->index(0, 0));
  const QRect secondCard = grid->visualRect(grid->model()->index(1, 0));
  EXPECT_EQ(firstCard.top(), secondCard.top()) << "cards side by side";

  screen->viewButton()->click();
  QApplication::processEvents();
  EXPECT_TRUE(screen->listView());
  EXPECT_EQ(screen->viewButton()->toolTip(), QString::fromUtf8("Показать сеткой"));
  EXPECT_EQ(shownTitles(grid), titles);
  const QRect first = grid->visualRect(grid->model()->index(0, 0));
  const QRect second = grid->visualRect(grid->model()->index(1, 0));
  EXPECT_GT(second.top(), first.top()) << "rows one under the other";
  EXPECT_EQ(first.left(), second.left());
  // A row takes the viewport's width less 8. The distance between two rows has to be exactly
  // rowHeight() for that width, so no gap is added outside the height the delegate gives.
  const int width = grid->viewport()->width() - 8;
  EXPECT_EQ(second.top() - first.top(), MavuCinemaPosterDelegate::rowHeight(width));
  EXPECT_GE(width, MavuCinemaPosterDelegate::kWideRow) << "a wide row at 1100";
  // A click on a row opens its title, as a card does.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, first.center());
  auto* page = qobject_cast<MovieDetailScreen*>(screen->topPage());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->title().movieId(), screen->catalogue().items().first().id);
  screen->closeTop();
  QApplication::processEvents();
  for (const auto& design : mavu::test::kDesigns) {
    MavuAppearance::instance().showForTesting(design.design);
    QApplication::processEvents();
    save(screen.get(), QStringLiteral("cinema_list_%1").arg(design.name));
  }
  screen->viewButton()->click();
  QApplication::processEvents();
  for (const auto& design : mavu::test::kDesigns) {
    MavuAppearance::instance().showForTesting(design.design);
    QApplication::processEvents();
    save(screen.get(), QStringLiteral("cinema_grid_%1").arg(design.name));
  }
  MavuAppearance::instance().resetForTesting();
  EXPECT_FALSE(screen->listView());
  EXPECT_EQ(grid->visualRect(grid->model()->index(1, 0)).top(),
            grid->visualRect(grid->model()->index(0, 0)).top());
}

TEST_F(CinemaScreens, TheSeriesChipIsTheToursTargetAndOnlyItRecordsATap) {
  // With sections (the "Сериалы" chip) and without (the series type option).
  for (const std::optional<MavuCinemaSection> section :
       {std::optional(MavuCinemaSection::home), std::optional<MavuCinemaSection>()}) {
    QWidget host;
    // Placed on the host before the screen is made as its child, and already told about the series
    // control, so the screen meets it while it builds its chips.
    auto* targets = new MavuTourTargets(&host);
    QList<MavuTourControl> practised;
    targets->setPractice([&](MavuTourControl control) { practised.append(control); });
    targets->update(MavuTourControl::series, 1);
    auto* screen = new MoviesScreen(services, QString(), section, MavuCinemaTimings{40ms}, &host);
    host.resize(1100, 800);
    host.show();
    settle(*screen);
    // The chip sits inside the target, so it is reached through child(); its name tells which of
    // the two kinds of series chip was wrapped.
    auto* target = screen->findChild<MavuTourTarget*>();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->child()->objectName(),
              section ? QStringLiteral("cinemaSectionSeries") : QStringLiteral("cinemaTypeSeries"));
    EXPECT_EQ(targets->target(), target);
    screen
        ->findChild<MavuChip*>(section ? QStringLiteral("cinemaSectionMovies")
                                       : QStringLiteral("cinemaTypeMovie"))
        ->click();
    // The neighbouring chip was clicked first: it switches the catalogue but must not count as
    // practice.
    EXPECT_TRUE(practised.isEmpty());
    qobject_cast<MavuChip*>(target->child())->click();
    EXPECT_EQ(practised, QList<MavuTourControl>({MavuTourControl::series}));
  }
}

// A title enters the first time the catalogue paints it, and only then: after
// another section and back its tile stands in place; a press on a tile marks it
// pressed until the button comes up, and the click still opens the title.
TEST_F(CinemaScreens, ATileEntersOnceAndAPressedTileStillOpensItsTitle) {
  // Switched off before the screen is made, since a tile enters when it is first painted and that
  // happens while the screen settles.
  mavuSetReducedMotionForTesting(false);
  auto screen = showScreen(MavuCinemaSection::movies);
  CinemaTileMotion* motion = screen->tileMotion();
  ASSERT_FALSE(screen->catalogue().items().isEmpty());
  const QString first = screen->catalogue().entryOf(screen->catalogue().items().first());
  ASSERT_TRUE(QTest::qWaitFor([&] { return motion->known(first); }, 10000));
  // The start time is kept after the entrance is over, so this check does not depend on how far
  // the entrance has come.
  EXPECT_TRUE(motion->entranceStart(first).has_value());

  screen->selectSection(MavuCinemaSection::series);
  settle(*screen);
  // The motion has to have dropped the film first. If it were still known, the second visit would
  // show nothing about a title coming back.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !motion->known(first); }, 10000));
  screen->selectSection(MavuCinemaSection::movies);
  settle(*screen);
  ASSERT_TRUE(QTest::qWaitFor([&] { return motion->known(first); }, 10000));
  // Known again but without a start time: the tile was remembered as already seen, so it stands at
  // full opacity at once.
  EXPECT_FALSE(motion->entranceStart(first).has_value());
  EXPECT_EQ(motion->look(first).opacity, 1);

  QListView* grid = screen->grid();
  const QPoint centre = grid->visualRect(grid->model()->index(0, 0)).center();
  QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, centre);
  // The tile shrinks while the button is down, and that takes some time, so the wait comes before
  // the release.
  ASSERT_TRUE(QTest::qWaitFor([&] { return motion->look(first).scale < 1; }, 10000));
  QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, centre);
  auto* page = qobject_cast<MovieDetailScreen*>(screen->topPage());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->title().movieId(), screen->catalogue().items().first().id);
  mavuSetReducedMotionForTesting(true);
}

TEST_F(CinemaScreens, WithMotionATitlePageComesInAndGoesOutOverTheCatalogue) {
  auto screen = showScreen();
  // Switched off after the screen is up, so the page's entrance is the animation this test looks
  // at.
  mavuSetReducedMotionForTesting(false);
  QWidget* catalogue = screen->topPage();
  screen->openTitleId(501, {});
  QPointer<QWidget> page = screen->topPage();
  ASSERT_NE(page.data(), catalogue);
  auto* coming = page->findChild<QVariantAnimation*>(QStringLiteral("cinemaPageRoute"));
  ASSERT_NE(coming, nullptr);
  QSignalSpy arrived(coming, &QVariantAnimation::finished);
  ASSERT_TRUE(arrived.wait(10000));
  EXPECT_EQ(page->graphicsEffect(), nullptr);

  // Closed: the catalogue is on top at once; the page goes once it has faded.
  screen->closeTop();
  EXPECT_EQ(screen->topPage(), catalogue);
  // The stack lets go of the page before the widget is gone: the catalogue is already on top while
  // the old page is still visible above it and fading.
  ASSERT_FALSE(page.isNull());
  EXPECT_TRUE(page->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.isNull(); }, 10000));
  mavuSetReducedMotionForTesting(true);
}

// The full cast's grid lies on the sheet itself: below the last card the
// sheet's own colour shows, not the window's behind a scroll area.
TEST_F(CinemaScreens, TheFullCastGridHasTheSheetsColourBelowItsCards) {
  auto screen = showScreen();
  MovieDetailScreen* page = openTitle(*screen, 501);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->cast(), nullptr);
  QPointer<MavuBottomSheet> all = page->cast()->showAll();
  QWidget* panel = all->panel();
  QApplication::processEvents();
  const QImage picture = panel->grab().toImage();
  const qreal scale = picture.devicePixelRatio();
  // Takes widget coordinates and scales them to the pixels of the grab, which differ on a dense
  // screen.
  const auto at = [&](int x, int y) { return picture.pixelColor(QPoint(x, y) * scale); };
  // Three actors fill one row; the lower part of the grid is empty.
  EXPECT_EQ(at(panel->width() / 2, panel->height() - 60), at(6, panel->height() - 60));
  // The columns fit the sheet: nothing to scroll sideways.
  auto* scroll = all->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  // Three actors fill one row, so nothing should reach beyond the viewport; a column too wide
  // would bring up the bar or widen the inner widget.
  EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
  EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
  all->close();
}

// With motion the full cast rises, a drag on it sets its height between 45 %
// and 94 % of the window, and a chosen actor's details open once it is down.
TEST_F(CinemaScreens, WithMotionTheFullCastSheetDragsBetweenItsHeightsAndGoesDown) {
  auto screen = showScreen();
  MovieDetailScreen* page = openTitle(*screen, 501);
  ASSERT_NE(page, nullptr);
  CinemaCast* cast = page->cast();
  ASSERT_NE(cast, nullptr);
  mavuSetReducedMotionForTesting(false);
  QPointer<MavuBottomSheet> all = cast->showAll();
  QWidget* panel = all->panel();
  const int height = all->height();
  // The sheet starts just below the lower edge with its final height fraction already set; the
  // rise moves the panel and leaves the fraction alone.
  EXPECT_EQ(panel->y(), height);
  EXPECT_NEAR(all->heightFraction(), 0.82, 1e-9);
  // The rise's last steps already round to the top of 82 %, not yet of 94 %:
  // the drags start once it has ended.
  auto* rise = all->findChild<QVariantAnimation*>(QStringLiteral("mavuBottomSheetRise"));
  ASSERT_NE(rise, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rise->state() == QAbstractAnimation::Stopped; }, 10000));
  // For a sheet 800 high, 82 % is 656, so the panel's top comes to rest at 144.
  EXPECT_EQ(panel->y(), height - qRound(height * 0.82));
  const QPoint grip(panel->width() / 2, 14);
  const int quarter = height / 4;
  // Each drag starts where the last one ended. Up by the whole height stops at 0.94; down by a
  // quarter gives 0.94 - 0.25 = 0.69; another quarter would give 0.44, which is held at 0.45.
  const std::pair<int, qreal> drags[] = {
      {-height, 0.94}, {quarter, 0.94 - qreal(quarter) / height}, {quarter, 0.45}};
  for (const auto& [by, fraction] : drags) {
    QTest::mousePress(panel, Qt::LeftButton, {}, grip);
    QTest::mouseMove(panel, grip + QPoint(0, by));
    QTest::mouseRelease(panel, Qt::LeftButton, {}, grip + QPoint(0, by));
    EXPECT_NEAR(all->heightFraction(), fraction, 1e-9) << by;
    // QRect::bottom() is y + height - 1, so the panel stays on the lower edge and the drag moves
    // only its top.
    EXPECT_EQ(panel->geometry().bottom(), height - 1) << by;
  }
  ASSERT_TRUE(all->isOpen());

  QSignalSpy closed(all.data(), &MavuBottomSheet::closed);
  QAbstractButton* second = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return (second = all->findChild<QAbstractButton*>(
                    QStringLiteral("cinemaCastSheetActor_1"))) != nullptr;
      },
      5000));
  second->click();
  // The sheet counts as closed from the click on, but closed() comes only when it is down. Between
  // the two no details sheet may be open, so the two sheets do not overlap.
  EXPECT_FALSE(all->isOpen());
  EXPECT_EQ(closed.count(), 0);
  const auto openDetails = [&] {
    for (auto* sheet : screen->window()->findChildren<MavuBottomSheet*>(
             QStringLiteral("cinemaActorDetailsSheet")))
      if (sheet->isOpen()) return sheet;
    // The cast gives both returns the same type, which a lambda without a declared return type
    // needs; a bare nullptr would not compile.
    return static_cast<MavuBottomSheet*>(nullptr);
  };
  EXPECT_EQ(openDetails(), nullptr);
  ASSERT_TRUE(closed.wait(10000));
  EXPECT_EQ(panel->y(), height);
  ASSERT_TRUE(QTest::qWaitFor([&] { return openDetails() != nullptr; }, 10000));
  MavuBottomSheet* details = openDetails();
  EXPECT_EQ(details->findChild<QLabel*>(QStringLiteral("cinemaActorName"))->text(),
            cast->actors().at(1).name);
  // The details sheet rises as well, so its final place is read once that animation has stopped.
  auto* detailsRise = details->findChild<QVariantAnimation*>(QStringLiteral("mavuBottomSheetRise"));
  ASSERT_NE(detailsRise, nullptr);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return detailsRise->state() == QAbstractAnimation::Stopped; }, 10000));
  EXPECT_EQ(details->panel()->geometry().bottom(), details->height() - 1);
  QSignalSpy detailsClosed(details, &MavuBottomSheet::closed);
  details->close();
  ASSERT_TRUE(detailsClosed.wait(10000));
  mavuSetReducedMotionForTesting(true);
}

// The pairs stand on both sides of each step: two columns from 240, three from 510, four from 750
// and five from 990. Below 240 there is still one column, so the result does not reach 0 for a
// narrow page.
TEST(CinemaPosterGrid, ColumnsFollowTheContentWidth) {
  const std::pair<int, int> cases[] = {{1036, 5}, {990, 5}, {989, 4}, {750, 4}, {749, 3},
                                       {510, 3},  {509, 2}, {240, 2}, {239, 1}, {100, 1}};
  for (const auto& [width, columns] : cases)
    EXPECT_EQ(MavuCinemaPosterDelegate::columnsForWidth(width), columns) << width;
}
