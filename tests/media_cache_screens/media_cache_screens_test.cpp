// The downloads page, the cache-limits page, the offline viewer and the save
// button over a real cache in a scratch folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <QRegularExpression>

#include "gateway/mavu_test_client.h"
#include "gateway/mavu_test_gateway.h"
#include "gateway/mavu_test_wait.h"
#include "l10n/mavu_localizations.h"
#include "l10n/mavu_text.h"
#include "media_player/mavu_null_outputs.h"
#include "media_player/mavu_test_clip.h"
#include "screens/media_cache/mavu_cache_limit_dialog.h"
#include "screens/media_cache/mavu_cache_settings_screen.h"
#include "screens/media_cache/mavu_cache_storage_card.h"
#include "screens/media_cache/mavu_cache_texts.h"
#include "screens/media_cache/mavu_downloads_list_model.h"
#include "screens/media_cache/mavu_downloads_screen.h"
#include "screens/media_cache/mavu_downloads_screen_state.h"
#include "screens/media_cache/mavu_offline_media_button.h"
#include "screens/media_cache/mavu_offline_media_screen.h"
#include "screens/media_cache/mavu_offline_save_state.h"
#include "services/gateway/mavu_playback_focus.h"
#include "services/media_cache/mavu_media_cache.h"
#include "services/preferences/mavu_preferences.h"
#include "support/test_paths.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_text_field.h"

namespace cache = mavu::cache;

namespace {

// An upper bound in milliseconds, not a delay: `qWaitFor` returns as soon as its condition holds.
constexpr int kWait = 20000;

// Each test runs the screens on a real cache in a temporary folder. `host` replaces the page's
// surroundings with closures that record what was asked, shown and opened, and the fields below
// steer their answers.
class CacheScreensTest : public ::testing::Test {
 protected:
  // Set once for the suite, before any test builds a player.
  static void SetUpTestSuite() { mavu::test::useNullMediaOutputs(); }

  void SetUp() override {
    ASSERT_TRUE(_dir.isValid());
    MavuPreferences::useFileForTesting(_dir.filePath(QStringLiteral("prefs.ini")));
    _cache = std::make_unique<MavuMediaCache>(MavuMediaCache::Options{
        _dir.filePath(QStringLiteral("support")), _dir.filePath(QStringLiteral("cache")),
        []() -> QCoro::Task<std::optional<QString>> {
          co_return QStringLiteral("0123456789abcdef0123456789abcdef");
        },
        [](QString) -> QCoro::Task<std::optional<MavuDeviceSpace>> {
          // Free space first, then the total: 3 of 8 GiB. The `ll` suffix matters, since 3 << 30
          // is 3,221,225,472 and overflows a 32-bit int.
          co_return MavuDeviceSpace{3ll << 30, 8ll << 30};
        }});
  }

  // A saved file with its index entry.
  QString save(const QString& mediaId, const QString& extension, const QString& kind,
               const QString& title, const QString& subtitle = {}, qint64 size = 2048) {
    const QString folder = *mavuWait(_cache->accountFolder());
    const QString path = cache::targetIn(folder, mediaId, extension);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
    // Closed before registering, so that the whole content is on disk when the cache looks at the
    // file.
    file.close();
    // `registerCached` takes the subtitle before the title, the reverse of this helper's own
    // parameters.
    mavuWait(_cache->registerCached(extension, kind, mediaId, subtitle, title));
    return path;
  }

  // A 64×48 photo in the scratch folder, as a download to view.
  MavuCachedDownload photoFile() {
    const QString path = QDir(_dir.path()).filePath(QStringLiteral("p.png"));
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::red);
    EXPECT_TRUE(picture.save(path));
    // The record is built by hand and is not in the cache's index. It has no media id or kind,
    // which is enough for the viewer but not for calls that look a download up.
    MavuCachedDownload photo;
    photo.title = QStringLiteral("Фото");
    photo.extension = QStringLiteral("png");
    photo.path = path;
    return photo;
  }

  // The closures capture the fixture and read its fields when they are called. A test can change
  // `_answer` or `_music` between two actions without building a new host.
  MavuDownloadsHost host() {
    MavuDownloadsHost h;
    h.confirm = [this](QString title, QString, QString, QString icon) -> QCoro::Task<bool> {
      _asked << title;
      // An empty icon name is recorded too, so `_icons` keeps step with `_asked`.
      _icons << icon;
      co_return _answer;
    };
    h.notice = [this](QString text) { _notices << text; };
    h.openMedia = [this](MavuCachedDownload download) -> QCoro::Task<void> {
      _opened << download.mediaId;
      co_return;
    };
    // The movie and track closures write a word before the id, so `_opened` shows which route was
    // taken as well as what was opened.
    h.openMovie = [this](qint64 id, QString) -> QCoro::Task<void> {
      _opened << QStringLiteral("movie %1").arg(id);
      co_return;
    };
    h.playMusic = [this](QString id) -> QCoro::Task<MavuMusicStart> {
      _opened << QStringLiteral("track ") + id;
      co_return _music;
    };
    h.close = [this] { _closed = true; };
    return h;
  }

  void waitLoaded(MavuDownloadsScreenState& state) {
    // The assertion leaves this helper, not the test that called it. The failure is recorded and
    // the test goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.loading(); }, kWait));
  }

  QTemporaryDir _dir;
  // Declared after `_dir`, so the cache is destroyed before its folder is deleted.
  std::unique_ptr<MavuMediaCache> _cache;
  QStringList _asked;
  QStringList _icons;
  QStringList _notices;
  QStringList _opened;
  bool _answer = true;
  bool _closed = false;
  MavuMusicStart _music = MavuMusicStart::started;
};

TEST_F(CacheScreensTest, SearchFilterAndSortFollowTheRules) {
  save(QStringLiteral("music:1"), QStringLiteral("mp3"), QStringLiteral("music"),
       QStringLiteral("Утро"), QStringLiteral("Ансамбль"), 3000);
  save(QStringLiteral("movie:2"), QStringLiteral("mp4"), QStringLiteral("movie"),
       QStringLiteral("БЕЛЫЙ КЛЫК"), QStringLiteral("1946"), 9000);
  save(QStringLiteral("feed:3"), QStringLiteral("jpg"), QStringLiteral("media"),
       QStringLiteral("арбуз"), QString(), 1500);
  MavuDownloadsScreenState state(*_cache, host());
  waitLoaded(state);
  ASSERT_EQ(state.downloads().size(), 3);

  const auto titles = [&] {
    QStringList out;
    for (const MavuCachedDownload& download : state.visibleDownloads()) out << download.title;
    return out;
  };
  // A plain comparison of code points would put the upper-case title first. The expected order
  // holds only if case is ignored.
  state.setSort(MavuDownloadsSort::title);
  EXPECT_EQ(titles(), (QStringList{"арбуз", "БЕЛЫЙ КЛЫК", "Утро"}));
  // Largest first: 9000, 3000 and 1500 bytes.
  state.setSort(MavuDownloadsSort::size);
  EXPECT_EQ(titles(), (QStringList{"БЕЛЫЙ КЛЫК", "Утро", "арбуз"}));

  struct Case {
    QString query;
    QStringList shown;
  };
  state.setSort(MavuDownloadsSort::title);
  // The query is trimmed, case is ignored, and the title and subtitle are searched as one text in
  // that order. So "утро анс" runs from the title into the subtitle, and "клык 1946" matches while
  // "1946 клык" does not.
  for (const Case& c : {Case{"  белый ", {"БЕЛЫЙ КЛЫК"}}, Case{"утро анс", {"Утро"}},
                        Case{"клык 1946", {"БЕЛЫЙ КЛЫК"}}, Case{"1946 клык", {}},
                        Case{"", {"арбуз", "БЕЛЫЙ КЛЫК", "Утро"}}}) {
    state.setSearch(c.query);
    EXPECT_EQ(titles(), c.shown) << c.query.toStdString();
  }
  // The search is emptied before the filter is tried, so that each is checked by itself.
  state.setSearch(QString());
  state.setFilter(MavuCacheCategory::movie);
  EXPECT_EQ(titles(), QStringList{"БЕЛЫЙ КЛЫК"});
  // Counts ignore the search and the filter.
  EXPECT_EQ(state.count(std::nullopt), 3);
  EXPECT_EQ(state.count(MavuCacheCategory::music), 1);
}

TEST_F(CacheScreensTest, OpeningGoesByKindAndLegacyFilesStayShut) {
  save(QStringLiteral("movie:42"), QStringLiteral("mp4"), QStringLiteral("movie"),
       QStringLiteral("Фильм"));
  save(QStringLiteral("movie:abc"), QStringLiteral("mp4"), QStringLiteral("movie"),
       QStringLiteral("Без номера"));
  save(QStringLiteral("music:7"), QStringLiteral("mp3"), QStringLiteral("music"),
       QStringLiteral("Песня"));
  MavuDownloadsScreenState state(*_cache, host());
  waitLoaded(state);
  // Two of the three lead somewhere: `movie:42` by its number and `music:7` by its id. `movie:abc`
  // has no number to open a film with.
  for (const MavuCachedDownload& download : state.downloads()) mavuWait(state.open(download));
  // Built by hand, with the kind of ordinary media. The `legacy:` prefix of the id is what has to
  // keep it from reaching `openMedia`.
  MavuCachedDownload legacy;
  legacy.mediaId = QStringLiteral("legacy:ABC.mp4");
  legacy.kind = QStringLiteral("media");
  mavuWait(state.open(legacy));
  EXPECT_TRUE(_opened.contains(QStringLiteral("movie 42")));
  EXPECT_TRUE(_opened.contains(QStringLiteral("track 7")));
  // Four downloads were opened and two calls came through, so the film without a number and the
  // legacy file opened nothing.
  EXPECT_EQ(_opened.size(), 2) << _opened.join(',').toStdString();
  EXPECT_TRUE(_closed);

  _closed = false;
  // The player does not know the track this time. The page then has to stay open and tell the user
  // what to do, instead of closing on silence.
  _music = MavuMusicStart::notFound;
  for (const MavuCachedDownload& download : state.downloads()) {
    if (download.kind == QLatin1String("music")) mavuWait(state.open(download));
  }
  EXPECT_FALSE(_closed);
  EXPECT_EQ(_notices.last(), QStringLiteral("Обновите список музыки для запуска трека"));
}

TEST_F(CacheScreensTest, SelectionRemovalAndClearing) {
  const QString a = save(QStringLiteral("feed:a"), QStringLiteral("png"), QStringLiteral("media"),
                         QStringLiteral("A"));
  const QString b = save(QStringLiteral("feed:b"), QStringLiteral("png"), QStringLiteral("media"),
                         QStringLiteral("B"));
  MavuDownloadsScreenState state(*_cache, host());
  waitLoaded(state);

  // Selection mode can begin with nothing selected. It ends by itself when a toggle takes the last
  // item out, not when the set merely happens to be empty.
  state.startSelection();
  EXPECT_TRUE(state.selecting());
  state.toggleSelection(QStringLiteral("feed:a"));
  state.toggleSelection(QStringLiteral("feed:a"));
  EXPECT_FALSE(state.selecting()) << "the last deselection leaves selection mode";
  // With nothing selected this takes in all the visible files, and with all of them selected it
  // clears the selection, which also leaves the mode.
  state.toggleVisibleSelection();
  EXPECT_TRUE(state.allVisibleSelected());
  state.toggleVisibleSelection();
  EXPECT_FALSE(state.selecting());

  _answer = false;
  // The question is asked and refused, so its title and its empty icon are recorded although
  // nothing is deleted.
  mavuWait(state.remove(state.downloads()[0]));
  EXPECT_TRUE(QFile::exists(a) && QFile::exists(b));
  _answer = true;
  state.toggleSelection(QStringLiteral("feed:a"));
  mavuWait(state.deleteSelected());
  EXPECT_FALSE(QFile::exists(a));
  EXPECT_TRUE(QFile::exists(b));
  EXPECT_EQ(_asked.last(), QStringLiteral("Удалить 1 загрузок?"));
  // The two questions so far are the refused single removal, without an icon, and the bulk delete.
  EXPECT_EQ(_icons, QStringList({QString(), QStringLiteral("delete")}))
      << "only the bulk delete's button carries the delete icon";
  EXPECT_EQ(_notices.last(), QStringLiteral("Удалено: 1 из 1"));
  EXPECT_FALSE(state.selecting());
  // The state has loaded its list again after the deletion, without a call to `refresh` from the
  // test.
  ASSERT_EQ(state.downloads().size(), 1);

  // A file gone meanwhile leaves the selection on the next refresh.
  state.toggleSelection(QStringLiteral("feed:b"));
  // Deleted directly on disk, so the state cannot know about it before the refresh. An id left in
  // the selection would be counted in the next bulk delete.
  QFile::remove(b);
  mavuWait(state.refresh());
  EXPECT_TRUE(state.selection().isEmpty());
  EXPECT_TRUE(state.downloads().isEmpty());

  save(QStringLiteral("feed:c"), QStringLiteral("png"), QStringLiteral("media"),
       QStringLiteral("C"));
  // The new file was saved through the cache after the last listing, so it is loaded before
  // clearing to give `clearAll` something to remove from the list.
  mavuWait(state.refresh());
  mavuWait(state.clearAll());
  EXPECT_EQ(_asked.last(), QStringLiteral("Очистить все загрузки?"));
  EXPECT_TRUE(state.downloads().isEmpty());
  // The busy mark must be dropped once the work is over.
  EXPECT_FALSE(state.busy());
}

// The page's own dialog: "Удалить" of a bulk delete carries the delete icon,
// that of a single removal none.
TEST_F(CacheScreensTest, OnlyTheBulkDeleteDialogsActionCarriesTheDeleteIcon) {
  save(QStringLiteral("feed:a"), QStringLiteral("png"), QStringLiteral("media"),
       QStringLiteral("A"));
  MavuDownloadsHost own = host();
  // Without a confirm callback the page asks through its own dialog, which is what this test
  // inspects. The other callbacks stay in place.
  own.confirm = nullptr;
  MavuPageStack stack(new QWidget);
  auto* page = new MavuDownloadsScreen(*_cache, std::move(own));
  stack.push(page);
  stack.resize(600, 700);
  stack.show();
  MavuDownloadsScreenState& state = page->state();
  waitLoaded(state);
  ASSERT_EQ(state.downloads().size(), 1);
  // Takes a removal that has already started: the task runs up to its question before this
  // function is entered. It finds the dialog, reads its action button, answers no and returns
  // whether the button had an icon.
  const auto askedWithIcon = [&](QCoro::Task<void> asking) {
    auto* dialog = [&]() -> MavuDialog* {
      MavuDialog* found = nullptr;
      // The dialog is searched for by object name, with the event loop running between tries,
      // since it need not exist yet when the removal suspends.
      EXPECT_TRUE(QTest::qWaitFor(
          [&] {
            return (found = page->findChild<MavuDialog*>(QStringLiteral("downloadsConfirm")));
          },
          kWait));
      return found;
    }();
    // No dialog gives an empty optional. That equals neither expected value, so the comparison in
    // the caller fails without a crash.
    if (!dialog) return std::optional<bool>();
    auto* action = dialog->findChild<MavuButton*>(QStringLiteral("downloadsConfirmAction"));
    EXPECT_TRUE(action);
    // Read before the dialog is rejected, while the button certainly still exists.
    const bool icon = action && !action->icon().isNull();
    EXPECT_EQ(action ? action->text() : QString(), QStringLiteral("Удалить"));
    // Rejecting answers no, which lets the suspended removal end. Without it the wait below would
    // not finish.
    dialog->reject();
    mavuWait(std::move(asking));
    // Carries out pending `deleteLater` calls. Otherwise the next search by the same name could
    // find this closed dialog instead of the new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return std::optional<bool>(icon);
  };
  EXPECT_EQ(askedWithIcon(state.remove(state.downloads()[0])), std::optional<bool>(false));
  state.toggleSelection(QStringLiteral("feed:a"));
  EXPECT_EQ(askedWithIcon(state.deleteSelected()), std::optional<bool>(true));
  // Both dialogs were rejected, so the file has to be listed still.
  EXPECT_EQ(state.downloads().size(), 1) << "nothing is deleted when the answer is no";
}

TEST_F(CacheScreensTest, DatesReadTodayOrTheDay) {
  // One moment serves as both arguments, so a run across midnight cannot turn today into
  // yesterday.
  const QDateTime now = QDateTime::currentDateTime();
  EXPECT_EQ(MavuDownloadsScreenState::dateText(now, now), QStringLiteral("Сегодня"));
  EXPECT_EQ(MavuDownloadsScreenState::dateText(QDateTime(QDate(2025, 3, 4), QTime(9, 0)), now),
            QStringLiteral("04.03.2025"));
}

TEST_F(CacheScreensTest, TheDownloadsPageShowsRunningAndSavedFilesAndItsEmptyStates) {
  MavuTestGateway gateway;
  MavuApi api(mavuTestClientOptions(gateway));
  // The gate keeps the server's reply back until it is released, which holds the download in its
  // running state for as long as the checks need.
  auto gate = std::make_shared<MavuGatewayGate>();
  gateway.routeGet(QStringLiteral("/media/held.mp4"),
                   [](const MavuGatewayCall&) { return MavuGatewayReply::success(); });
  MavuGatewayFault held = MavuGatewayFault::held(gate);
  held.rawBody = QByteArray(4096, 'v');
  held.contentType = "video/mp4";
  gateway.setFault(QStringLiteral("/media/held.mp4"), held);

  MavuPageStack stack(new QWidget);
  auto* page = new MavuDownloadsScreen(*_cache, host());
  stack.push(page);
  stack.resize(900, 700);
  stack.show();
  MavuDownloadsScreenState& state = page->state();
  waitLoaded(state);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        // The label may exist while it is hidden, so its visibility is checked along with its
        // text.
        for (QLabel* label : page->findChildren<QLabel*>())
          if (label->text() == QStringLiteral("Загрузок пока нет") && label->isVisible())
            return true;
        return false;
      },
      kWait));

  bool done = false;
  // Starts the download and notes its end. Exceptions are swallowed so that `done` is set either
  // way. A failed download shows up later, when no saved row appears.
  const auto watch = [&]() -> QCoro::Task<void> {
    try {
      // The size limit of 1 MiB is far above the body of 4096 bytes, so it does not end the
      // download.
      auto task = _cache->download(
          api, QStringLiteral("mp4"), QStringLiteral("movie"), 1 << 20, QStringLiteral("movie:5"),
          gateway.baseUrl() + QStringLiteral("/media/held.mp4"), QStringLiteral("Идёт"));
      co_await std::move(task);
    } catch (...) {
    }
    done = true;
  };
  auto running = watch();
  // Two rows are the heading and the file that is running.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->model()->rowCount() == 2; }, kWait));
  EXPECT_EQ(page->model()->row(0).heading, QStringLiteral("СЕЙЧАС СКАЧИВАЕТСЯ"));
  EXPECT_EQ(page->model()->row(1).kind, MavuDownloadsRow::Kind::active);
  // The pictures are written to the output folder for people to look at. Nothing here compares
  // them.
  QImage shot(page->size(), QImage::Format_ARGB32);
  page->render(&shot);
  shot.save(QDir(mavu::test::outputDir(QStringLiteral("media_cache_screens")))
                .filePath(QStringLiteral("downloads_active.png")));

  gate->release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kWait));
  // The finished download moves to the saved files without a visible reload.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return page->model()->rowCount() == 2 &&
               page->model()->row(1).kind == MavuDownloadsRow::Kind::saved;
      },
      kWait));
  // The number in the heading counts the files, not the rows.
  EXPECT_EQ(page->model()->row(0).heading, QStringLiteral("СОХРАНЁННЫЕ ФАЙЛЫ · 1"));

  auto* search = page->findChild<MavuTextField*>(QStringLiteral("downloadsSearch"));
  ASSERT_TRUE(search);
  // Typing leaves the storage card as it is: its figures did not change.
  auto* card = page->findChild<MavuCacheStorageCard*>();
  ASSERT_TRUE(card);
  // A `QPointer` turns null when its widget is destroyed, so the list shows later whether the card
  // was rebuilt.
  QList<QPointer<QWidget>> cardParts;
  for (QWidget* part : card->findChildren<QWidget*>()) cardParts.append(part);
  ASSERT_FALSE(cardParts.isEmpty());
  search->setText(QStringLiteral("нет такого"));
  EXPECT_EQ(page->model()->rowCount(), 0);
  // Parts replaced through `deleteLater` would still be alive at this point. Flushing those
  // deletions makes a rebuild visible to the check that follows.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (const QPointer<QWidget>& part : std::as_const(cardParts)) EXPECT_TRUE(part);
  bool nothing = false;
  for (QLabel* label : page->findChildren<QLabel*>())
    nothing |= label->text() == QStringLiteral("Ничего не найдено") && label->isVisible();
  EXPECT_TRUE(nothing);
  // Brings the row back, which the keyboard checks below need.
  search->setText(QString());

  // Keyboard: Space selects the current file, Esc leaves selection.
  page->list()->setFocus();
  // Row 0 is the heading, so the file is row 1.
  page->list()->setCurrentIndex(page->model()->index(1));
  QTest::keyClick(page->list(), Qt::Key_Space);
  EXPECT_TRUE(state.selecting());
  EXPECT_TRUE(state.selection().contains(QStringLiteral("movie:5")));
  page->render(&shot);
  shot.save(QDir(mavu::test::outputDir(QStringLiteral("media_cache_screens")))
                .filePath(QStringLiteral("downloads_selected.png")));
  // Sent to the page and not to the list: leaving selection mode is the page's own key.
  QTest::keyClick(page, Qt::Key_Escape);
  EXPECT_FALSE(state.selecting());
}

// What a Tab stop is called in a failure: its name, else its class.
QString stopName(const QWidget* widget) {
  // No widget gets a name too, so that a lost focus can be printed like any other stop.
  if (!widget) return QStringLiteral("(none)");
  if (!widget->objectName().isEmpty()) return widget->objectName();
  if (!widget->accessibleName().isEmpty()) return widget->accessibleName();
  return QString::fromLatin1(widget->metaObject()->className());
}

// The Tab stops of a page from `start` round to it again, each visible and
// inside the page; the page itself takes keys for all of it but is no stop
// of its own (it shows no ring). `names` gets them for failure messages.
QList<QWidget*> tabStops(QWidget* page, QWidget* start, QStringList& names) {
  // The Tab reason makes the widget take the focus as it would from the keyboard.
  start->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  QList<QWidget*> stops;
  names.clear();
  // The bound ends the loop if Tab never comes back to the first stop. The check after the loop
  // then reports the stops walked through.
  for (int i = 0; i < 40; ++i) {
    QWidget* now = QApplication::focusWidget();
    if (!now) break;
    if (!stops.isEmpty() && now == stops.first()) break;
    stops.append(now);
    names << stopName(now);
    // The key goes to the widget that has the focus, so a widget that swallows Tab shows up as a
    // stop that repeats.
    QTest::keyClick(now, Qt::Key_Tab);
    QApplication::processEvents();
  }
  const std::string all = names.join(", ").toStdString();
  // The walk must end where it began. If nothing ever had the focus, both sides are null and this
  // passes, so a caller has to check that the list is not empty.
  EXPECT_EQ(QApplication::focusWidget(), stops.value(0)) << all;
  for (QWidget* stop : std::as_const(stops)) {
    EXPECT_NE(stop, page) << all;
    EXPECT_TRUE(stop->isVisible()) << stopName(stop).toStdString();
    EXPECT_TRUE(page->isAncestorOf(stop)) << stopName(stop).toStdString();
  }
  return stops;
}

TEST_F(CacheScreensTest, TabGoesRoundThePageInReadingOrderThroughVisibleStopsOnly) {
  save(QStringLiteral("music:1"), QStringLiteral("mp3"), QStringLiteral("music"),
       QStringLiteral("Трек"));
  save(QStringLiteral("movie:2"), QStringLiteral("mp4"), QStringLiteral("movie"),
       QStringLiteral("Фильм"));
  MavuPageStack stack(new QWidget);
  auto* page = new MavuDownloadsScreen(*_cache, host());
  stack.push(page);
  stack.resize(900, 900);
  stack.show();
  // Focus moves only in a window that is really shown, so the walk waits until this one is
  // exposed.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
  waitLoaded(page->state());
  // One heading and two saved files.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->model()->rowCount() == 3; }, kWait));
  auto* search = page->findChild<MavuTextField*>(QStringLiteral("downloadsSearch"));
  ASSERT_TRUE(search);
  QStringList names;
  // Starts at the line edit inside the search field, since that is the widget that holds the
  // focus.
  const QList<QWidget*> stops = tabStops(page, search->lineEdit(), names);
  ASSERT_FALSE(stops.isEmpty());
  // After the search: the four chips, then the list.
  const qsizetype list = stops.indexOf(page->list());
  ASSERT_GE(list, 0) << names.join(", ").toStdString();
  // Stop 0 is the search and stops 1 to 4 are the chips, which puts the list at 5. A card row or a
  // hidden button in between would move it.
  EXPECT_EQ(list, 5) << names.join(", ").toStdString();
  for (qsizetype i = 1; i < 5; ++i)
    EXPECT_TRUE(qobject_cast<MavuChip*>(stops[i])) << names.join(", ").toStdString();
  // In the list the keys move between files; the heading above them is no stop.
  page->list()->setFocus(Qt::TabFocusReason);
  // End and Home try both edges. Up then returns from the second file, and Page Up tries to pass
  // the first one. None of them may land on the heading.
  for (const Qt::Key key : {Qt::Key_End, Qt::Key_Home, Qt::Key_Down, Qt::Key_Up, Qt::Key_PageUp}) {
    QTest::keyClick(page->list(), key);
    const QModelIndex current = page->list()->currentIndex();
    ASSERT_TRUE(current.isValid()) << key;
    EXPECT_EQ(page->model()->row(current.row()).kind, MavuDownloadsRow::Kind::saved) << key;
  }

  // The photo viewer: its back button and the photo.
  auto* viewer = new MavuOfflineMediaScreen(photoFile());
  stack.push(viewer);
  // The photo is decoded in the background, and the walk starts once it is there.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer->photoView()->image().isNull(); }, kWait));
  EXPECT_EQ(tabStops(viewer, viewer->photoView(), names).size(), 2)
      << names.join(", ").toStdString();
}

// At 720 px the card, search and chips would leave the list a couple of
// rows: the page scrolls as one, and the list's keys keep their row in view.
TEST_F(CacheScreensTest, OnAShortWindowThePageScrollsAsOne) {
  // Fourteen files and one heading make the 15 rows waited for below, more than a window of this
  // height can hold under the card.
  for (int i = 0; i < 14; ++i) {
    save(QStringLiteral("feed:%1").arg(i), QStringLiteral("png"), QStringLiteral("media"),
         QStringLiteral("Фото %1").arg(i));
  }
  MavuPageStack stack(new QWidget);
  auto* page = new MavuDownloadsScreen(*_cache, host());
  stack.push(page);
  stack.resize(600, 720);
  stack.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
  waitLoaded(page->state());
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->model()->rowCount() == 15; }, kWait));
  QScrollArea* scroll = page->scroll();
  QListView* list = page->list();
  // The list gets its full height in a later layout pass, so the condition is tried again with
  // events processed in between. The height of row 1 stands for all the files.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QApplication::processEvents();
        return list->height() >= 14 * list->visualRect(page->model()->index(1)).height() &&
               scroll->verticalScrollBar()->maximum() > 0;
      },
      kWait))
      << "the list is as tall as its rows, and the page scrolls";
  // The list has no scroll range left, so the wheel and the keys move the page and not a second
  // area inside it.
  EXPECT_EQ(list->verticalScrollBar()->maximum(), 0) << "no scroll of its own";

  // The row a key moves to is in the page's view.
  const auto inView = [&](int row) {
    const QRect rect = list->visualRect(page->model()->index(row));
    // The row's position is mapped from the list's viewport to the page's. Inside the list each
    // row would count as visible, because the list is as tall as its content.
    const int top = list->viewport()->mapTo(scroll->viewport(), rect.topLeft()).y();
    return top >= 0 && top + rect.height() <= scroll->viewport()->height();
  };
  list->setFocus(Qt::TabFocusReason);
  QTest::keyClick(list, Qt::Key_End);
  // The heading is row 0 and the files are rows 1 to 14.
  EXPECT_EQ(list->currentIndex().row(), 14);
  EXPECT_TRUE(inView(14));
  // Moving to the last row has to bring the page itself to its bottom.
  EXPECT_EQ(scroll->verticalScrollBar()->value(), scroll->verticalScrollBar()->maximum());
  // A page step is the page's height, not the whole list.
  QTest::keyClick(list, Qt::Key_PageUp);
  const int afterPage = list->currentIndex().row();
  // The step stops strictly between the first and the last file. A step measured by the list's own
  // height would cover all the rows and land on row 1.
  EXPECT_GT(afterPage, 1);
  EXPECT_LT(afterPage, 14);
  EXPECT_TRUE(inView(afterPage));
  QTest::keyClick(list, Qt::Key_Home);
  EXPECT_EQ(list->currentIndex().row(), 1) << "Home goes to the first file, past its heading";
  EXPECT_TRUE(inView(1));
  // Page Up on the first file has nowhere to go and must not slip onto the heading.
  QTest::keyClick(list, Qt::Key_PageUp);
  EXPECT_EQ(list->currentIndex().row(), 1);

  QImage shot(stack.size(), QImage::Format_ARGB32);
  stack.render(&shot);
  shot.save(QDir(mavu::test::outputDir(QStringLiteral("media_cache_screens")))
                .filePath(QStringLiteral("downloads_short_window.png")));
}

TEST_F(CacheScreensTest, TheLimitDialogTakesWholeGigabytesUpTo1024) {
  MavuCacheLimitDialog dialog(MavuCacheCategory::movie, 50);
  EXPECT_EQ(dialog.windowTitle().isEmpty() ? dialog.title() : dialog.title(),
            QStringLiteral("Лимит · Кино"));
  struct Case {
    QString text;
    bool enabled;
  };
  // 1024 is the largest value accepted and 0 is valid. The final "12" follows two refused texts,
  // so it also shows that the button comes back.
  for (const Case& c : {Case{"0", true}, Case{"1024", true}, Case{"1025", false}, Case{"", false},
                        Case{"12", true}}) {
    dialog.field()->setText(c.text);
    EXPECT_EQ(dialog.saveButton()->isEnabled(), c.enabled) << c.text.toStdString();
  }
  // Read as a real number this would be 1000, but the text must consist of digits alone.
  EXPECT_FALSE(MavuCacheLimitDialog::parse(QStringLiteral("1e3")));
  EXPECT_FALSE(MavuCacheLimitDialog::parse(QStringLiteral("-1")));
}

TEST_F(CacheScreensTest, ZeroSwitchesACategoryOffAndDeletesItsFiles) {
  const QString kept = save(QStringLiteral("music:1"), QStringLiteral("mp3"),
                            QStringLiteral("music"), QStringLiteral("Песня"));
  const QString film = save(QStringLiteral("movie:1"), QStringLiteral("mp4"),
                            QStringLiteral("movie"), QStringLiteral("Фильм"));
  MavuCacheSettingsScreen screen(*_cache);
  screen.resize(600, 700);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen.state().storage().has_value(); }, kWait));
  // A storage answer can be there before the limits may be edited, so both conditions are waited
  // for before `apply` is called.
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen.state().editable(); }, kWait));
  QImage shot(screen.size(), QImage::Format_ARGB32);
  screen.render(&shot);
  shot.save(QDir(mavu::test::outputDir(QStringLiteral("media_cache_screens")))
                .filePath(QStringLiteral("cache_settings.png")));
  // 2048 bytes is the default size in `save`, so the film is counted once and the song is not
  // counted with it.
  EXPECT_EQ(screen.state().storage()->usedBytes.value(MavuCacheCategory::movie), 2048);

  // The waits cover the saving of the limit, the eviction and the new figures, so the checks below
  // need no waiting of their own.
  mavuWait(screen.state().apply(MavuCacheCategory::movie, 0));
  EXPECT_FALSE(QFile::exists(film));
  // The limit of one category leaves the files of another alone.
  EXPECT_TRUE(QFile::exists(kept));
  EXPECT_EQ(MavuMediaCache::readLimitGb(MavuCacheCategory::movie), 0);
  ASSERT_TRUE(screen.state().storage());
  EXPECT_EQ(screen.state().storage()->usedBytes.value(MavuCacheCategory::movie), 0);
  // The card's old rows go with the next turn of the loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Looked up by name after the old rows are gone. While they waited for deletion, the same name
  // could have found a row with the old figures.
  auto* row = screen.card()->findChild<QAbstractButton*>(QStringLiteral("cacheCategory_movie"));
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->accessibleName().endsWith(QStringLiteral("0 Б из 0 ГБ")))
      << row->accessibleName().toStdString();
}

TEST_F(CacheScreensTest, AfterANewLimitTheKeysStillReachThePage) {
  save(QStringLiteral("feed:1"), QStringLiteral("jpg"), QStringLiteral("media"),
       QStringLiteral("Фото"));
  MavuPageStack stack(new QWidget);
  auto* screen = new MavuCacheSettingsScreen(*_cache);
  stack.push(screen);
  stack.resize(600, 700);
  stack.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->state().editable(); }, kWait));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  auto* row = screen->card()->findChild<QAbstractButton*>(QStringLiteral("cacheCategory_media"));
  ASSERT_TRUE(row);
  // The row needs the focus before the dialog opens, because that is where the focus has to
  // return.
  row->setFocus(Qt::TabFocusReason);
  // The dialog as a person meets it: opened from the row, "0", Enter.
  QTimer::singleShot(0, [&] {
    // This was queued before Space is pressed, so it runs even if the key press does not return
    // until the dialog closes.
    auto* dialog = screen->findChild<MavuCacheLimitDialog*>();
    // A failed assertion leaves only this lambda. The dialog would then stay open.
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    dialog->field()->setText(QStringLiteral("0"));
    QTest::keyClick(dialog->field()->lineEdit(), Qt::Key_Return);
  });
  QTest::keyClick(row, Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The default of -1 keeps a missing limit from passing for the expected 0.
        return !screen->state().applying() && screen->state().storage() &&
               screen->state().storage()->limitsGb.value(MavuCacheCategory::media, -1) == 0;
      },
      kWait));
  // The card is rebuilt with the new limit. Its old rows have to be gone before the focus is
  // looked at.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  // The row has the focus again in the window that is active again (no
  // window manager hands it back): it shows its ring, and Esc leaves the page.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&stack));
  QWidget* focused = QApplication::focusWidget();
  ASSERT_TRUE(focused);
  // Compared by name and not with `row`, since that button may have been replaced and deleted
  // together with the old card.
  EXPECT_EQ(focused->objectName(), QStringLiteral("cacheCategory_media"));
  EXPECT_TRUE(focused->hasFocus());
  QTest::keyClick(focused, Qt::Key_Escape);
  // The screen is the one page pushed onto the stack, so leaving it brings the depth to 0.
  EXPECT_TRUE(QTest::qWaitFor([&] { return stack.depth() == 0; }, kWait));
}

TEST_F(CacheScreensTest, TheReadOnlyCardHasNoStops) {
  MavuCacheStorage storage;
  storage.limitsGb = {{MavuCacheCategory::music, 10}};
  // Built from figures alone, with nothing to handle a press, which makes it the read-only form.
  MavuCacheStorageCard card(storage);
  for (QAbstractButton* row : card.findChildren<QAbstractButton*>())
    EXPECT_EQ(row->focusPolicy(), Qt::NoFocus);
  bool unknown = false;
  for (QLabel* label : card.findChildren<QLabel*>())
    unknown |= label->text() == QStringLiteral("Данные об объёме диска недоступны");
  // `storage.device` was left unset, so the card has to say that the disk's figures are unknown.
  EXPECT_TRUE(unknown);
}

TEST_F(CacheScreensTest, TheSaveButtonShowsOnlyForFilesTheCacheTakes) {
  const QUrl site(QStringLiteral("https://mavu.example"));
  struct Case {
    QString url;
    QString extension;
  };
  // An empty extension means that no button is shown. The address must use https on the site's
  // host or a subdomain of it, so a host that merely begins with the site's name gives nothing.
  // The path decides the extension: its case is lowered and the query is ignored. `webm` is not
  // among the accepted ones.
  for (const Case& c :
       {Case{"https://mavu.example/u/p/IMG.JPG", "jpg"},
        Case{"https://mavu.example/v/a.mp4", "mp4"},
        Case{"https://cdn.mavu.example/v/a.png?x=1", "png"},
        Case{"https://other.example/a.jpg", ""}, Case{"http://mavu.example/a.jpg", ""},
        Case{"https://mavu.example/a", ""}, Case{"https://mavu.example/a.webm", ""},
        Case{"https://mavu.example.evil/a.jpg", ""}}) {
    EXPECT_EQ(MavuOfflineSaveState::savedExtension(site, c.url), c.extension)
        << c.url.toStdString();
  }
}

// A press saves the file once, the button stays disabled while it runs and
// says how it ended; a failure leaves it ready for another try.
TEST_F(CacheScreensTest, TheSaveButtonSavesOnceAndSaysHowItEnded) {
  MavuTestGateway gateway;
  MavuApi api(mavuTestClientOptions(gateway));
  // The path for the second button is not served, so that download fails.
  gateway.serveMedia(QStringLiteral("/u/p/photo.jpg"), QByteArray(5000, 'j'), "image/jpeg");
  // A plain pointer that the closure below can copy. Within this test the name hides the namespace
  // alias `cache`.
  MavuMediaCache* cache = _cache.get();
  // Gives the button what it needs without tying it to the cache's type: the site that addresses
  // are checked against and a function that starts a download.
  const MavuOfflineSaves saves{
      api.siteUrl(), [&api, cache](QString extension, QString kind, qint64 maxBytes,
                                   QString mediaId, QString url, QString title) {
        return cache->download(api, extension, kind, maxBytes, mediaId, url, title);
      }};
  QWidget page;
  page.resize(200, 200);
  auto* button = new MavuOfflineMediaButton(
      new MavuOfflineSaveState(saves, gateway.baseUrl() + QStringLiteral("/u/p/photo.jpg")), &page);
  page.show();
  QSignalSpy ended(button, &MavuOfflineMediaButton::finished);
  QTest::mouseClick(button, Qt::LeftButton);
  // Checked straight after the click, before the event loop runs. The state must change within the
  // press, or a quick second press could start another download.
  EXPECT_TRUE(button->state().saving());
  EXPECT_FALSE(button->isEnabled());
  // The button is disabled, so this click does nothing. The single request counted below confirms
  // it.
  QTest::mouseClick(button, Qt::LeftButton);
  // `wait` sees only emissions that come after it is called, so a signal that has already arrived
  // is counted first.
  ASSERT_TRUE(ended.count() > 0 || ended.wait(kWait));
  EXPECT_EQ(ended.at(0).at(0).toString(), QStringLiteral("Файл сохранён в «Загрузках»"));
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(gateway.callsTo(QStringLiteral("/u/p/photo.jpg")).size(), 1);
  const QList<MavuCachedDownload> saved = mavuWait(_cache->listDownloads());
  ASSERT_EQ(saved.size(), 1);
  // The page gave no title, so this is the one the button chose for a photo.
  EXPECT_EQ(saved.at(0).title, QStringLiteral("Фото из ленты"));
  EXPECT_EQ(saved.at(0).kind, QStringLiteral("media"));
  // A file the user saved by hand is not automatic, so eviction takes it after the automatic ones.
  EXPECT_FALSE(saved.at(0).automatic);

  auto* missing = new MavuOfflineMediaButton(
      new MavuOfflineSaveState(saves, gateway.baseUrl() + QStringLiteral("/u/p/gone.png")), &page);
  missing->show();
  QSignalSpy failed(missing, &MavuOfflineMediaButton::finished);
  // The second button is pressed from the keyboard, so both ways of pressing are covered.
  QTest::keyClick(missing, Qt::Key_Space);
  ASSERT_TRUE(failed.count() > 0 || failed.wait(kWait));
  // Only the beginning is compared, because the text goes on after it.
  EXPECT_TRUE(failed.at(0).at(0).toString().startsWith(QStringLiteral("Не удалось скачать файл.")))
      << failed.at(0).at(0).toString().toStdString();
  EXPECT_TRUE(missing->isEnabled());
  EXPECT_FALSE(missing->state().saving());
}

TEST_F(CacheScreensTest, TheViewerShowsAPhotoAndSaysWhenAFileIsGone) {
  const MavuCachedDownload photo = photoFile();
  MavuOfflineMediaScreen viewer(photo);
  ASSERT_TRUE(viewer.photoView());
  // A small photo may be decoded before the page is even shown.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer.photoView()->image().isNull(); }, kWait));
  EXPECT_EQ(viewer.photoView()->image().size(), QSize(64, 48));
  // A factor of ten goes past the limit, so the zoom has to stop exactly at `kMaxZoom`.
  viewer.photoView()->zoomBy(10);
  EXPECT_DOUBLE_EQ(viewer.photoView()->zoom(), MavuOfflinePhotoView::kMaxZoom);

  MavuCachedDownload gone = photo;
  gone.path = QDir(_dir.path()).filePath(QStringLiteral("none.png"));
  MavuOfflineMediaScreen missing(gone);
  ASSERT_TRUE(QTest::qWaitFor([&] { return missing.failed(); }, kWait));

  // The extension alone sends the same record to the player instead of the photo view. The missing
  // file must end in the same failed state there.
  MavuCachedDownload video = photo;
  video.extension = QStringLiteral("mp4");
  video.path = gone.path;
  MavuOfflineMediaScreen noVideo(video);
  ASSERT_TRUE(QTest::qWaitFor([&] { return noVideo.failed(); }, kWait));
}

TEST_F(CacheScreensTest, TheViewerPlaysASavedVideoAndLetsFocusGoOnClose) {
  const QString clip = QDir(_dir.path()).filePath(QStringLiteral("clip.mp4"));
  ASSERT_TRUE(mavu::test::makeTestClip(clip));
  MavuCachedDownload video;
  video.title = QStringLiteral("Видео");
  video.extension = QStringLiteral("mp4");
  video.path = clip;
  {
    // The inner block ends the viewer's life before the focus is checked, so it is the destructor
    // that has to give the focus back.
    MavuOfflineMediaScreen viewer(video);
    QSignalSpy ready(&viewer, &MavuOfflineMediaScreen::ready);
    // The signal comes through the event loop, so a spy made right after construction does not
    // miss it.
    ASSERT_TRUE(ready.wait(kWait));
    EXPECT_FALSE(viewer.failed());
    EXPECT_TRUE(MavuPlaybackFocus::active().contains(viewer.player()));
  }
  EXPECT_TRUE(MavuPlaybackFocus::active().isEmpty());
  {
    // Closed while it opens: nothing keeps playing or holds focus.
    MavuOfflineMediaScreen closing(video);
  }
  // Lets whatever the opening had queued run after the viewer is gone. If any of it still took the
  // focus, the next check would show it.
  QCoreApplication::processEvents();
  EXPECT_TRUE(MavuPlaybackFocus::active().isEmpty());
}

TEST_F(CacheScreensTest, PlayAtTheEndOfAVideoStartsItAgain) {
  const QString film = QDir(_dir.path()).filePath(QStringLiteral("film.mp4"));
  ASSERT_TRUE(mavu::test::makeTestFilm(film, 1));
  MavuCachedDownload video;
  video.title = QStringLiteral("Видео");
  video.extension = QStringLiteral("mp4");
  video.path = film;
  MavuOfflineMediaScreen viewer(video);
  MavuMediaPlayer* player = viewer.player();
  ASSERT_TRUE(player);
  // The test never calls play, so the viewer starts the film by itself on opening.
  ASSERT_TRUE(QTest::qWaitFor([&] { return player->atEnd(); }, kWait));
  auto* play = viewer.findChild<MavuIconButton*>(QStringLiteral("offlinePlay"));
  ASSERT_TRUE(play);
  // Every position the player reports, however late the test looks.
  double lowest = 1e9;
  // The signal is followed instead of polling the position. The film is short, and a poll could
  // first look after playback had already passed the start.
  QObject::connect(player, &MavuMediaPlayer::positionChanged, &viewer,
                   [&] { lowest = std::min(lowest, player->position()); });
  // By the button and by Space, each time from the start and on to the end.
  for (const bool byKey : {false, true}) {
    // Reset before each press. Otherwise the low value of the previous round would satisfy the
    // wait at once.
    lowest = 1e9;
    if (byKey) {
      QTest::keyClick(&viewer, Qt::Key_Space);
    } else {
      play->click();
    }
    // A position under 0.5 after the press proves that playback went back. Resuming at the end
    // could not report one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lowest < 0.5; }, kWait)) << byKey;
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->atEnd(); }, kWait)) << byKey;
  }
}

TEST_F(CacheScreensTest, TheVideoGoesFullScreenAndGivesTheWindowBackAsItWas) {
  MavuCachedDownload video;
  video.title = QStringLiteral("Видео");
  video.extension = QStringLiteral("mp4");
  // The file need not exist: the window's state changes the same way whether or not the video can
  // play.
  video.path = QDir(_dir.path()).filePath(QStringLiteral("missing.mp4"));
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* viewer = new MavuOfflineMediaScreen(video);
  layout->addWidget(viewer);
  // Never shown: a GL view cannot be drawn on a platform without OpenGL.
  window.setWindowState(Qt::WindowMaximized);
  ASSERT_NE(viewer->fullscreenButton(), nullptr);
  EXPECT_EQ(viewer->fullscreenButton()->toolTip(), QStringLiteral("На весь экран"));

  // The key goes to the viewer, but it is the window around it that has to change state.
  QTest::keyClick(viewer, Qt::Key_F);
  EXPECT_TRUE(viewer->isFullscreen());
  EXPECT_TRUE(window.isFullScreen());
  EXPECT_EQ(viewer->fullscreenButton()->toolTip(), QStringLiteral("Свернуть"));
  // Esc leaves the full screen, not the viewer.
  QTest::keyClick(viewer, Qt::Key_Escape);
  EXPECT_FALSE(viewer->isFullscreen());
  // The whole state is compared, so coming back as a normal window would fail as well.
  EXPECT_EQ(window.windowState(), Qt::WindowMaximized);

  viewer->fullscreenButton()->click();
  EXPECT_TRUE(window.isFullScreen());
  // The destructor has to restore the window, because nobody presses Esc once the viewer is gone.
  delete viewer;  // closed while over the whole screen
  EXPECT_EQ(window.windowState(), Qt::WindowMaximized);

  // A window that was full screen before stays so.
  auto* again = new MavuOfflineMediaScreen(video);
  layout->addWidget(again);
  // Full screen is set on the window before the viewer is asked for it, so that is the state the
  // viewer has to remember and give back.
  window.setWindowState(Qt::WindowFullScreen);
  again->setFullscreen(true);
  again->setFullscreen(false);
  EXPECT_TRUE(window.isFullScreen());
}

// Every row in each interface language besides Russian, with its numbered
// places kept.
TEST(CacheTexts, EveryRowInEveryLanguage) {
  const MavuTextTable& table = mavuCacheTable();
  ASSERT_TRUE(table.isValid());
  QStringList expected = MavuLocalizations::supportedLocales();
  // The keys of the table are the Russian texts themselves, so that language has no column.
  expected.removeAll("ru");
  // Both lists are sorted because only their content matters, not the order in which each source
  // gives it.
  expected.sort();
  QStringList languages = table.languages();
  languages.sort();
  EXPECT_EQ(languages, expected);
  // Matches a numbered place such as `%1`. The bare percent sign at the end of "%1%" is not
  // followed by a digit and is left out.
  static const QRegularExpression place(QStringLiteral("%\\d"));
  const auto places = [](const QString& text) {
    QStringList found;
    for (auto it = place.globalMatch(text); it.hasNext();) found << it.next().captured();
    // Sorted, so a translation may change the order of the places, but it may not drop, add or
    // repeat one.
    found.sort();
    return found;
  };
  for (const QString& language : languages) {
    const auto column = table.translations(language);
    // Equal sizes rule out keys in the column that the table does not have. The loop below rules
    // out missing ones, since an absent key gives an empty text.
    EXPECT_EQ(column.size(), table.keys().size()) << language.toStdString();
    for (const QString& key : table.keys()) {
      const QString text = column.value(key);
      EXPECT_FALSE(text.trimmed().isEmpty()) << language.toStdString() << " " << key.toStdString();
      EXPECT_EQ(places(text), places(key)) << language.toStdString() << " " << key.toStdString();
    }
  }
  EXPECT_EQ(mavuText("Загрузки", table, "de"), "Downloads");
  // Turkish writes the percent sign before the number, so the place has to be filled correctly
  // right after a literal `%`.
  EXPECT_EQ(mavuText("Скачивается %1%", table, "tr").arg(40), "İndiriliyor %40");
  // A language without a column gets the key itself back.
  EXPECT_EQ(mavuText("Загрузки", table, "ru"), "Загрузки");
}

}  // namespace
