/*
 * Drives the catalogue screen, its entry page, photo tiles and video page as shown widgets against
 * a test gateway, and checks the catalogue's text table. The fixture fills the gateway with routes
 * and demo data before it builds the services, so a screen finds something to load as soon as it
 * is created. The screen tests then wait for loading to end, send keys or clicks, and read back
 * focus, state or pixels. The video test also serves a generated clip from the gateway and plays
 * it into null outputs.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "l10n/mavu_localizations.h"
#include "l10n/mavu_text.h"
#include "mavu_test_client.h"
#include "mavu_test_gateway.h"
#include "media_player/mavu_null_outputs.h"
#include "media_player/mavu_test_clip.h"
#include "routes.h"
#include "screens/catalogue/mavu_catalog_content_view.h"
#include "screens/catalogue/mavu_catalog_controls.h"
#include "screens/catalogue/mavu_catalog_detail_page.h"
#include "screens/catalogue/mavu_catalog_screen.h"
#include "screens/catalogue/mavu_catalog_video_viewer.h"
#include "screens/catalogue/mavu_catalogue_texts.h"
#include "services/gateway/mavu_playback_focus.h"
#include "services/media_player/mavu_media_player.h"
#include "services/preferences/mavu_preferences.h"
#include "services/session/mavu_services.h"
#include "support/test_paths.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_text_field.h"

namespace {

class CatalogueScreens : public ::testing::Test {
 protected:
  CatalogueScreens() {
    registerCatalogueRoutes(gateway);
    seedCatalogueDemoData(gateway);
    // Preferences move to a file in the temporary directory before the theme and the services are
    // set up, so neither starts from the settings of whoever runs the tests.
    MavuPreferences::useFileForTesting(dir.filePath(QStringLiteral("prefs.ini")));
    // Without animations, a grab or a geometry check does not depend on how far a transition has
    // got.
    mavuSetReducedMotionForTesting(true);
    MavuThemeController::instance().install();
    services = MavuServices::make(mavuTestClientOptions(gateway));
  }

  // Returns a screen that is exposed, active and done loading; the caller owns it. The checks are
  // EXPECTs because a function with a return value cannot use ASSERT, so after a timeout the
  // caller still gets the screen and the test goes on, marked as failed.
  std::unique_ptr<MavuCatalogScreen> showScreen(bool communities, QSize size = {1100, 800}) {
    auto screen = std::make_unique<MavuCatalogScreen>(services, communities);
    screen->resize(size);
    screen->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    // Keyboard focus goes to widgets of the active window, and the Tab and ring tests depend on
    // it.
    screen->activateWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->state().loading(); }, 5000));
    QApplication::processEvents();
    return screen;
  }

  static void save(QWidget* widget, const QString& name) {
    const QString path = QDir(mavu::test::outputDir("catalogue")).filePath(name + ".png");
    EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
  }

  // Members are destroyed from the last to the first: the fixture lets go of the services while
  // the gateway they talk to still exists, and the directory with the preferences file goes last.
  QTemporaryDir dir;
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
    // When focus leaves the root the list stays short, so the comparison fails and prints the
    // names reached so far.
    if (!focused || !root->isAncestorOf(focused)) break;
    QWidget* named = focused;
    // The widget with the focus is the inner line edit, which is a direct child of its text field.
    if (auto* field = qobject_cast<MavuTextField*>(focused->parentWidget())) named = field;
    order << (named->objectName().isEmpty() ? QString::fromLatin1(named->metaObject()->className())
                                            : named->objectName());
    // The name is recorded before Tab is pressed, so the list begins with `first` itself and the
    // target of the last Tab is left out: 3 steps give `first` and the two controls after it.
    QTest::keyClick(focused, Qt::Key_Tab);
    QApplication::processEvents();
  }
  return order;
}

TEST_F(CatalogueScreens, TabReachesEveryControlInReadingOrder) {
  auto screen = showScreen(true);
  ASSERT_TRUE(screen->moreButton()->isVisible());
  const QStringList expected = {"catalogRefresh", "catalogSearch",   "catalogNewest",
                                "catalogPopular", "catalogVerified", "catalogSaved",
                                "catalogList",    "catalogMore"};
  EXPECT_EQ(tabOrder(screen.get(), screen->refreshButton(), 8), expected);
  // With text the clear button takes its turn after the field.
  screen->searchField()->lineEdit()->setText(QStringLiteral("Клуб"));
  // Lets the text change settle so that the clear button is in the chain before the walk starts
  // again.
  QApplication::processEvents();
  EXPECT_EQ(tabOrder(screen.get(), screen->refreshButton(), 3),
            (QStringList{"catalogRefresh", "catalogSearch", "catalogClear"}));
  save(screen.get(), QStringLiteral("catalogue_communities"));
}

TEST_F(CatalogueScreens, TheFocusedCardShowsARing) {
  auto screen = showScreen(false);
  QListView* list = screen->list();
  list->setFocus(Qt::TabFocusReason);
  // A current card is set while the list has focus and stays current below, so the two grabs
  // differ by the focus and not by the selection.
  list->setCurrentIndex(list->model()->index(0, 0));
  QApplication::processEvents();
  ASSERT_TRUE(list->hasFocus());
  const QImage focused = list->viewport()->grab().toImage();
  screen->refreshButton()->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  EXPECT_NE(list->viewport()->grab().toImage(), focused);
}

TEST_F(CatalogueScreens, CardsPerRowFollowTheWidth) {
  // One width for each column count. A fresh screen is made per case, so the count comes from the
  // first layout at that width and not from a resize.
  const std::pair<int, int> cases[] = {{600, 1}, {900, 2}, {1300, 3}};
  for (const auto& [width, columns] : cases) {
    auto screen = showScreen(false, {width, 900});
    QListView* list = screen->list();
    list->doItemsLayout();  // the view lays its items out on a later turn
    const int top = list->visualRect(list->model()->index(0, 0)).top();
    int inRow = 0;
    // Cards of one row share their top edge. Four cards are looked at, one more than the widest
    // case expects, so a fourth column at 1300 would be counted and fail.
    for (int i = 0; i < 4; ++i) {
      if (list->visualRect(list->model()->index(i, 0)).top() == top) ++inRow;
    }
    EXPECT_EQ(inRow, columns) << width;
  }
}

TEST_F(CatalogueScreens, EnterOpensTheEntryAndEscapeClosesIt) {
  auto screen = showScreen(true);
  QListView* list = screen->list();
  list->setFocus(Qt::TabFocusReason);
  list->setCurrentIndex(list->model()->index(1, 0));
  QTest::keyClick(list, Qt::Key_Return);
  // The cast gives null if the list page is still on top, so the next check also proves that Enter
  // opened something.
  auto* page = qobject_cast<MavuCatalogDetailPage*>(screen->topPage());
  ASSERT_NE(page, nullptr);
  // Two loads follow each other: the entry itself, then the posts in its content view. The view is
  // fetched after the first wait and has a loading state of its own.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->state().reloading(); }, 5000));
  MavuCatalogContentView* posts = page->contentView();
  ASSERT_NE(posts, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !posts->state().loading(); }, 5000));
  EXPECT_EQ(posts->state().items().size(), 12);
  save(screen.get(), QStringLiteral("catalogue_entry"));
  // Photos, information, photos: the photos load again from the first page.
  page->tabs()->tab(1)->click();
  page->tabs()->tab(3)->click();
  // The information tab has no content view. The `posts` pointer is not used after the tabs
  // change; the page is asked for its current view each time.
  EXPECT_EQ(page->contentView(), nullptr);
  page->tabs()->tab(1)->click();
  ASSERT_NE(page->contentView(), nullptr);
  EXPECT_EQ(page->contentView()->state().section(), QStringLiteral("photos"));
  EXPECT_EQ(page->contentView()->state().page(), 0);
  QTest::keyClick(screen.get(), Qt::Key_Escape);
  // Back on the list page, which is the list's parent widget.
  EXPECT_EQ(screen->topPage(), screen->list()->parentWidget());
}

TEST_F(CatalogueScreens, PhotoTilesAndViewerTakeOnlySitePhotos) {
  // A link needs both https and this host. The refused cases cover a local file, plain http on the
  // right host, and https on another host.
  const QString host = QStringLiteral("127.0.0.1");
  const std::pair<const char*, bool> cases[] = {{"https://127.0.0.1/media/a.jpg", true},
                                                {"file:///etc/passwd", false},
                                                {"http://127.0.0.1/media/a.jpg", false},
                                                {"https://elsewhere.example/a.jpg", false}};
  for (const auto& [link, accepted] : cases) {
    MavuCatalogPhotoTile tile(QString::fromUtf8(link), host);
    EXPECT_EQ(tile.accepted(), accepted) << link;
    EXPECT_EQ(tile.isEnabled(), accepted) << link;
    // The viewer is built straight from the link, without a tile, so it has to make the same check
    // itself.
    MavuCatalogPhotoViewer viewer(QString::fromUtf8(link), host, [] {});
    EXPECT_EQ(viewer.accepted(), accepted) << link;
    if (!accepted) {
      EXPECT_TRUE(viewer.broken()) << link;
    }
  }
}

// A secure video opens the player page, which plays at once without taking
// the playback focus; a plain-http one opens nothing; the page's player goes
// with the page.
TEST_F(CatalogueScreens, VideoPagePlaysOnItsOwnAndReleasesItsPlayer) {
  const QString clip = dir.filePath(QStringLiteral("clip.mp4"));
  ASSERT_TRUE(mavu::test::makeTestFilm(clip, 3));
  QFile file(clip);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  gateway.serveMedia(QStringLiteral("/media/catalogue/clip.mp4"), file.readAll());
  // Done before the player exists. The gateway's own CA certificate is passed along because the
  // clip comes from the gateway's secure address.
  mavu::test::useNullMediaOutputs(gateway.caPem());
  // A snapshot, so the later comparison asks whether the page changed the focus list and not
  // whether the list is empty.
  const QList<MavuPausable*> focusBefore = MavuPlaybackFocus::active();

  auto screen = showScreen(false);
  screen->openVideo(QUrl(QStringLiteral("http://127.0.0.1/clip.mp4")));
  EXPECT_EQ(screen->topPage(), screen->list()->parentWidget());

  screen->openVideo(QUrl(gateway.baseUrl() + QStringLiteral("/media/catalogue/clip.mp4")));
  auto* viewer = qobject_cast<MavuCatalogVideoViewer*>(screen->topPage());
  ASSERT_NE(viewer, nullptr);
  // The QPointer turns null when the player is destroyed, which the end of the test relies on.
  QPointer<MavuMediaPlayer> player = viewer->player();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return player->duration() > 0 && player->position() > 0; }, 15000))
      << viewer->errorText().toStdString();
  EXPECT_TRUE(viewer->errorText().isEmpty());
  EXPECT_EQ(MavuPlaybackFocus::active(), focusBefore);
  EXPECT_TRUE(viewer->timeText().endsWith(QStringLiteral(" / 0:03")))
      << viewer->timeText().toStdString();

  viewer->playButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return player->isPaused(); }, 5000));
  viewer->muteButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return player->volume() == 0; }, 5000));

  screen->closeTop();
  // Objects released with deleteLater() stay alive until their DeferredDelete event is delivered;
  // sending those events now makes the null check below valid without returning to the event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(player.isNull());
  EXPECT_EQ(screen->topPage(), screen->list()->parentWidget());
}

// Negative times show as zero and fractions are cut, so 5.9 gives 0:05. Hours appear once there is
// one, and then the minutes get two digits: 3725 s is 1 h, 2 min and 5 s, or 1:02:05.
TEST(CatalogueVideoTimes, Forms) {
  const std::pair<double, const char*> cases[] = {{-1, "0:00"}, {0, "0:00"},     {5.9, "0:05"},
                                                  {65, "1:05"}, {3599, "59:59"}, {3725, "1:02:05"}};
  for (const auto& [seconds, text] : cases)
    EXPECT_EQ(mavuCatalogVideoTime(seconds), QString::fromLatin1(text)) << seconds;
}

TEST_F(CatalogueScreens, AVideoWithoutASecureLinkShowsTheNotice) {
  QWidget parent;
  // The same factory returns a notice for an empty link and a tile for an https one. Both belong
  // to `parent`, which deletes them.
  QWidget* tile = MavuCatalogContentView::videoTile(QString(), QString(), {}, &parent);
  auto* notice = qobject_cast<MavuCatalogEmptyContent*>(tile);
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->title(), QStringLiteral("Видео недоступно"));
  EXPECT_EQ(notice->retryButton(), nullptr);
  EXPECT_NE(qobject_cast<MavuCatalogVideoTile*>(MavuCatalogContentView::videoTile(
                QStringLiteral("https://127.0.0.1/v.mp4"), QString(), {}, &parent)),
            nullptr);
}

}  // namespace

namespace {

// Every row in each interface language besides Russian; a row that the
// screen continues after its trailing space keeps a separator there.
TEST(CatalogueTexts, EveryRowInEveryLanguage) {
  const MavuTextTable& table = mavuCatalogueTable();
  ASSERT_TRUE(table.isValid());
  QStringList expected = MavuLocalizations::supportedLocales();
  // The keys are the Russian texts themselves, so Russian has no column; the last check of this
  // test gets the key back for "ru".
  expected.removeAll("ru");
  expected.sort();
  QStringList languages = table.languages();
  languages.sort();
  EXPECT_EQ(languages, expected);
  for (const QString& language : languages) {
    const auto column = table.translations(language);
    EXPECT_EQ(column.size(), table.keys().size()) << language.toStdString();
    for (const QString& key : table.keys()) {
      // A missing key yields an empty string here, so the next check catches absent rows as well
      // as blank ones.
      const QString text = column.value(key);
      EXPECT_FALSE(text.trimmed().isEmpty()) << language.toStdString() << " " << key.toStdString();
      if (key.endsWith(' ')) {
        // The full-width colon (U+FF1A) and the ideographic full stop (U+3002) carry their own
        // spacing, so a text ending in one needs no space after it.
        EXPECT_TRUE(text.endsWith(' ') || text.endsWith(QChar(0xFF1A)) ||
                    text.endsWith(QChar(0x3002)))
            << language.toStdString() << " " << key.toStdString();
      }
    }
  }
  EXPECT_EQ(mavuText("Найти сообщество", table, "de"), "Community suchen");
  EXPECT_EQ(mavuText("Подписаться", table, "uk"), "Підписатися");
  EXPECT_EQ(mavuText("Подписаться", table, "ru"), "Подписаться");
}

}  // namespace
