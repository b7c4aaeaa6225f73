// The track menu's sending, offline cache and publishing over the local
// gateway and the real offline media cache: which entries a track gets, the
// download's progress and messages (also after the menu has closed), the
// friend picker with the tab's share lock, and publishing one's own track.
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtGui/QHelpEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolTip>

#include "base/mavu_launch.h"
#include "operations_fixture.h"
#include "screens/music/mavu_music_track_delegate.h"
#include "screens/music/mavu_music_track_list.h"
#include "screens/music/mavu_music_track_menu.h"
#include "screens/music/mavu_music_track_model.h"
#include "services/media_cache/mavu_media_cache.h"
#include "services/music/fake_music_backend.h"
#include "services/music/mavu_music_player.h"
#include "services/preferences/mavu_preferences.h"
#include "support/test_ids.h"
#include "support/test_paths.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/composer/mavu_music_pickers.h"

using namespace std::chrono_literals;

namespace {

// An upper bound in milliseconds for one wait. qWaitFor returns as soon as its condition holds, so
// only a failing wait takes the whole 20 seconds.
constexpr int kMusicTrackMenuWait = 20000;

using mavu::test::hexId;

// The fields in `extra` are merged in last, so they add to the defaults or replace them:
// menuTrack('c', {{"published", false}}) is private although the base record says true. A default
// cannot be left out this way, so a record without one has to be written by hand.
QJsonObject menuTrack(char c, QJsonObject extra = {}) {
  QJsonObject record{{"id", hexId(c)},
                     {"mime", "audio/mpeg"},
                     {"title", QStringLiteral("Песня ") + QLatin1Char(c)},
                     {"artist", "Кино"},
                     {"published", true}};
  for (auto it = extra.begin(); it != extra.end(); ++it) record.insert(it.key(), it.value());
  return record;
}

}  // namespace

// Each test gets a fresh folder, cache and player over a catalogue of three tracks: a and b are
// published and say nothing of an owner, c is the account's own and private. The tests drive
// either a menu built directly or one opened in `window`, then read the outcome from the snack
// bars, the player and the calls the gateway received.
class MusicTrackMenu : public OperationsFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    MavuPreferences::useFileForTesting(dir.filePath(QStringLiteral("prefs.ini")));
    // Both callbacks are captureless on purpose: the cache outlives the fixture, so a captured
    // `this` would dangle. Their fixed answers also keep the real disk's free space out of the
    // results.
    MavuMediaCache::Options options{dir.filePath(QStringLiteral("support")),
                                    dir.filePath(QStringLiteral("cache")),
                                    []() -> QCoro::Task<std::optional<QString>> {
                                      co_return std::optional<QString>(QStringLiteral("demo"));
                                    },
                                    [](QString) -> QCoro::Task<std::optional<MavuDeviceSpace>> {
                                      // The casts matter: 1 shifted by 40 or 41 does not fit a
                                      // 32-bit int.
                                      co_return std::optional<MavuDeviceSpace>(
                                          MavuDeviceSpace{qint64(1) << 40, qint64(1) << 41});
                                    }};
    // Kept to the end of the run, as the application keeps its cache past
    // its players: a rebuild a player started may resume after its test. The
    // application deletes it at the end, after the last waits ran.
    cache = new MavuMediaCache(std::move(options), QCoreApplication::instance());
    signInDemo();
    QJsonArray tracks;
    // The catalogue entry and the file behind it are made together, so a download of a, b or c
    // finds a body to fetch. The 30000 bytes are filler, not MP3 data, which is enough because
    // nothing here decodes them.
    for (const QJsonObject& record : {menuTrack('a'), menuTrack('b'),
                                      menuTrack('c', {{"is_owner", true}, {"published", false}})}) {
      tracks.append(record);
      const QString id = record.value("id").toString();
      gateway.serveMedia("/media/music/" + id + ".mp3", QByteArray(30000, 'm'), "audio/mpeg");
    }
    // Set before the player's refresh() below, which is what brings these records into tracks(),
    // where entry() looks for them.
    model().tracks = tracks;
    MavuMusicPlayerOptions player;
    player.library.folder = dir.filePath(QStringLiteral("library"));
    player.random = [](int) { return 0; };
    player.mediaCache = cache;
    // No automatic fill during these tests.
    player.timings.automaticCacheDelay = 1h;
    music = std::make_unique<MavuMusicPlayer>(api(), std::make_unique<FakeMusicBackend>(), player);
    wait(music->library().load());
    wait(music->refresh());
    // The window has to be really shown: openMenu() looks for a visible menu, and a child widget
    // is not visible while its window is hidden.
    window.resize(480, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  void TearDown() override { music->dispose(); }

  // Reads the player's list anew on each call, so the record shows the state after the last
  // reload, not the one given in SetUp. A track the player does not list gets index -1 and the
  // default record.
  MavuTrackEntry entry(char c) {
    for (int i = 0; i < music->tracks().size(); ++i) {
      if (music->tracks().at(i).value("id").toString() == hexId(c)) {
        return {i, MavuTrackRecord(music->tracks().at(i))};
      }
    }
    return {-1, MavuTrackRecord(menuTrack(c))};
  }

  // Opens the menu of the entry as the tab does; the open menu.
  MavuMusicTrackMenu* openMenu(MavuTrackEntry opened) {
    // Launched, not waited for: the test has to go on and press the menu's buttons while this flow
    // is still running.
    mavuLaunch(&window, mavuManageTrack(&window, *music, std::move(opened)), "menu test");
    MavuMusicTrackMenu* menu = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
          // A menu closed earlier may still be a child of the window until it is deleted, so
          // visibility decides. If several were visible, the last one found would win.
          for (auto* found : window.findChildren<MavuMusicTrackMenu*>()) {
            if (found->isVisible()) menu = found;
          }
          return menu != nullptr;
        },
        kMusicTrackMenuWait);
    // Only a non-fatal check is possible here, since an ASSERT needs a function returning void. On
    // a timeout the result is null, so callers test it before use.
    EXPECT_TRUE(shown);
    return menu;
  }

  // Matches the whole text of any snack bar still under the window, an old one included. A test
  // that awaits the same message twice must remove the first bar in between.
  bool snackSays(const QString& text) {
    return QTest::qWaitFor(
        [&] {
          for (auto* bar : window.findChildren<MavuSnackBar*>()) {
            if (bar->text() == text) return true;
          }
          return false;
        },
        kMusicTrackMenuWait);
  }

  QTemporaryDir dir;
  MavuMediaCache* cache = nullptr;
  std::unique_ptr<MavuMusicPlayer> music;
  // Declared after `music` and so destroyed before it: the menus and lists under the window refer
  // to the player and must go first.
  QWidget window;
};

// The menus here are built directly with the cached flag passed in, so no sheet opens and no
// download runs; the expected entries follow from the record and the flag alone.
TEST_F(MusicTrackMenu, EntriesFollowTheTrackAndTheCache) {
  const QString cacheText = "Скачать в кэш\nСохранить на устройстве для прослушивания офлайн";
  const QString publishNote = "\nОпубликованные песни видны всем пользователям";
  // Two rules are easy to miss in the rows. Sending needs a track the service holds, so an
  // offline-only record and the id "abc" get no such entry. Editing is withheld only where
  // `is_owner` is present and false; a record without the field, like the first row's, still
  // offers it.
  const struct {
    const char* name;
    QJsonObject track;
    bool cached;
    bool send;
    QString publish;  // empty: no entry
    bool edit;
  } cases[] = {
      {"another's published", menuTrack('a'), false, true, {}, true},
      {"kept only offline", menuTrack('a', {{"offline_only", true}}), false, false, {}, true},
      {"not a service id", QJsonObject{{"id", "abc"}, {"title", "x"}}, false, false, {}, true},
      {"own, private", menuTrack('c', {{"is_owner", true}, {"published", false}}), false, true,
       "Опубликовать для всех" + publishNote, true},
      {"own, published", menuTrack('c', {{"is_owner", true}}), false, true,
       "Снять с публикации" + publishNote, true},
      {"known another's", menuTrack('b', {{"is_owner", false}}), true, true, {}, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    MavuMusicTrackMenu menu(*music, MavuTrackEntry{0, MavuTrackRecord(row.track)}, row.cached);
    EXPECT_EQ(menu.entry("trackMenuSend") != nullptr, row.send);
    if (row.send) {
      EXPECT_EQ(menu.entry("trackMenuSend")->text(), "Отправить в чат");
    }
    QAbstractButton* publish = menu.entry("trackMenuPublish");
    // A missing button is read as an empty text, so one comparison covers both the absence of the
    // entry and its wording.
    EXPECT_EQ(publish ? publish->text() : QString(), row.publish);
    EXPECT_EQ(menu.entry("trackMenuEdit") != nullptr, row.edit);
    QAbstractButton* caching = menu.entry("trackMenuCache");
    EXPECT_EQ(caching->text(), row.cached ? QString("Сохранено в кэше\nТрек доступен без "
                                                    "подключения к сети")
                                          : cacheText);
    EXPECT_EQ(caching->isEnabled(), !row.cached);
    // The menu itself is never shown, so isVisible() would be false for each child. isVisibleTo()
    // asks whether the child would appear if the menu did.
    EXPECT_EQ(menu.findChild<QLabel*>("trackMenuCacheCheck")->isVisibleTo(&menu), row.cached);
    EXPECT_FALSE(menu.findChild<QProgressBar*>("trackMenuCacheProgress")->isVisibleTo(&menu));
  }
  // While a download runs: the percentage over a bar, nothing to tap.
  MavuMusicTrackMenu menu(*music, entry('a'));
  // 0.426 is shown at two precisions: the label rounds it to 43%, while the bar counts in
  // thousandths and stands at 426.
  menu.setDownloading(true, 0.426);
  EXPECT_EQ(menu.entry("trackMenuCache")->text(), "Скачать в кэш\n43%");
  EXPECT_FALSE(menu.entry("trackMenuCache")->isEnabled());
  auto* bar = menu.findChild<QProgressBar*>("trackMenuCacheProgress");
  EXPECT_TRUE(bar->isVisibleTo(&menu));
  EXPECT_EQ(bar->value(), 426);
  // Ending a download without marking the track as cached must bring back the first state, or a
  // failed attempt could not be repeated.
  menu.setDownloading(false);
  EXPECT_EQ(menu.entry("trackMenuCache")->text(), cacheText);
  EXPECT_TRUE(menu.entry("trackMenuCache")->isEnabled());
}

TEST_F(MusicTrackMenu, DownloadsIntoTheCacheAndReportsEvenAfterClosing) {
  MavuMusicTrackMenu* menu = openMenu(entry('a'));
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(menu->cached());
  menu->entry("trackMenuCache")->click();
  // Checked right after the click with no event loop in between, so the menu must lock its entry
  // within the click itself; otherwise a quick second tap could start another download.
  EXPECT_TRUE(menu->downloading());
  EXPECT_FALSE(menu->entry("trackMenuCache")->isEnabled());
  ASSERT_TRUE(snackSays("Трек сохранён в кэш"));
  EXPECT_TRUE(menu->cached());
  EXPECT_FALSE(menu->downloading());
  EXPECT_EQ(menu->entry("trackMenuCache")->text(),
            "Сохранено в кэше\nТрек доступен без подключения к сети");
  // Asks the player rather than the menu, so a menu that merely changed its label would not pass.
  EXPECT_TRUE(wait(music->isTrackCached(hexId('a'))));
  window.findChild<MavuBottomSheet*>()->close();

  // Opened again, the menu knows at once.
  QPointer<MavuMusicTrackMenu> again(openMenu(entry('a')));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->cached());
  for (auto* sheet : window.findChildren<MavuBottomSheet*>()) sheet->close();

  // Closed while downloading: the download goes on and its message comes.
  QPointer<MavuMusicTrackMenu> closing(openMenu(entry('b')));
  ASSERT_TRUE(closing);
  // The earlier message is gone first, so the one awaited is this download's.
  qDeleteAll(window.findChildren<MavuSnackBar*>());
  closing->entry("trackMenuCache")->click();
  // All sheets are closed, not just the first found, because those closed earlier may still be
  // children of the window.
  for (auto* sheet : window.findChildren<MavuBottomSheet*>()) sheet->close();
  ASSERT_TRUE(snackSays("Трек сохранён в кэш"));
  // The message does not name its track, so the cache is asked for b by id.
  EXPECT_TRUE(wait(music->isTrackCached(hexId('b'))));
}

// A track saved for offline listening carries the download-done mark in the
// track rows, with its tooltip; the others carry none.
TEST_F(MusicTrackMenu, ADownloadedTrackIsMarkedOfflineInTheRows) {
  auto* list = new MavuMusicTrackList(&window);
  list->resize(480, 400);
  list->show();
  const auto rows = [&] { list->setRows(music.get(), {entry('a'), entry('b')}); };
  // The rows are set again from fresh entries at each change the player reports. With the list as
  // the context object, the connection ends when the list is deleted.
  QObject::connect(music.get(), &MavuMusicPlayer::changed, list, rows);
  rows();
  const auto offline = [&](int row) {
    return list->model()->index(row, 0).data(MavuMusicTrackModel::offlineRole).toBool();
  };
  EXPECT_FALSE(offline(0));
  EXPECT_FALSE(offline(1));

  MavuMusicTrackMenu* menu = openMenu(entry('a'));
  ASSERT_NE(menu, nullptr);
  menu->entry("trackMenuCache")->click();
  ASSERT_TRUE(snackSays("Трек сохранён в кэш"));
  for (auto* sheet : window.findChildren<MavuBottomSheet*>()) sheet->close();
  // Waited for separately, as the message may appear before the player's change has reached the
  // rows.
  ASSERT_TRUE(QTest::qWaitFor([&] { return offline(0); }, kMusicTrackMenuWait))
      << "the row follows the cache";
  EXPECT_TRUE(music->isTrackOffline(hexId('a')));
  EXPECT_FALSE(offline(1));
  // The picture is for looking at; the test compares it with nothing and only requires that it
  // could be saved.
  const QString shot =
      QDir(mavu::test::outputDir("music_screens")).filePath("track_rows_offline.png");
  EXPECT_TRUE(list->grab().save(shot)) << shot.toStdString();

  // The mark's tooltip, and none where the other row has no mark.
  const auto ask = [&](int row) {
    const QRect place = list->visualRect(list->model()->index(row, 0));
    const QPoint at = MavuMusicTrackDelegate::offlineRect(place, list->layoutDirection()).center();
    QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &help);
  };
  // The unmarked row goes first: the tooltip is shared by the whole application, and one left up
  // by row 0 would make this check fail.
  ask(1);
  EXPECT_FALSE(QToolTip::isVisible());
  ask(0);
  ASSERT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text(), QString::fromUtf8("Доступно офлайн"));
  QToolTip::hideText();
}

TEST_F(MusicTrackMenu, AFailedDownloadNamesItsReasonAndCanBeTriedAgain) {
  // The service no longer knows the track: its own message is the reason.
  MavuMusicTrackMenu* menu = openMenu(MavuTrackEntry{0, MavuTrackRecord(menuTrack('z'))});
  ASSERT_NE(menu, nullptr);
  menu->entry("trackMenuCache")->click();
  ASSERT_TRUE(snackSays("Не удалось сохранить трек: Трек не найден"));
  EXPECT_FALSE(menu->downloading());
  EXPECT_FALSE(menu->cached());
  EXPECT_TRUE(menu->entry("trackMenuCache")->isEnabled());
  // A transfer that breaks off names the connection.
  gateway.serveRaw("/media/music/" + hexId('a') + ".mp3", [](const MavuGatewayCall&) {
    return MavuRawAnswer{"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", true};
  });
  // Called directly, with the menu opened for z but the record of a, whose file now answers with
  // status 500. The reason shown is a fixed hint about the connection, as this answer has an empty
  // body and no message to quote.
  wait(mavuCacheMusicTrack(&window, menu, *music, MavuTrackRecord(menuTrack('a'))));
  ASSERT_TRUE(snackSays("Не удалось сохранить трек: Проверьте подключение и повторите попытку."));
}

TEST_F(MusicTrackMenu, SendingPicksAFriendOnceAtATimeAndPostsTheTrack) {
  std::optional<bool> done;
  // The captures live in this lambda object, not in the coroutine's frame, so `run` must stay
  // alive until the share ends; the waits on `done` see to that. The id is a parameter by value
  // and is copied into the frame.
  auto run = [&](QString id) -> QCoro::Task<void> {
    auto sharing = mavuShareMusicTrack(&window, *music, std::move(id));
    co_await std::move(sharing);
    done = true;
  };
  // A QCoro task starts at once and runs to its first suspension, which is why the picker can be
  // counted on the next line without waiting.
  auto first = run(hexId('a'));
  ASSERT_EQ(window.findChildren<MavuMusicPicker*>().size(), 1);
  // A second share while the picker is open does nothing.
  wait(mavuShareMusicTrack(&window, *music, hexId('b')));
  EXPECT_EQ(window.findChildren<MavuMusicPicker*>().size(), 1);
  auto* picker = window.findChild<MavuMusicPicker*>();
  ASSERT_TRUE(QTest::qWaitFor([&] { return picker->list()->count() > 0; }, kMusicTrackMenuWait));
  picker->list()->setCurrentRow(0);
  // Read after a row is chosen, as there is no selection to dereference before, and ahead of the
  // click, after which the picker may close.
  const QString friendId = *picker->state().selected();
  picker->confirmButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.has_value(); }, kMusicTrackMenuWait));
  EXPECT_TRUE(snackSays("Трек отправлен в чат"));
  // Exactly one call, carrying a: the share of b that met the lock has posted nothing.
  ASSERT_EQ(callCount("mavu/chat/media/send"), 1);
  const QJsonObject body = lastCall("mavu/chat/media/send").body;
  EXPECT_EQ(body.value("track_id").toString(), hexId('a'));
  EXPECT_EQ(body.value("recipient_id").toString(), friendId);

  // The lock is free again: a failure shows the service's own message.
  answerOnce("mavu/chat/media/send", {{"status", "error"}, {"message", "Получатель недоступен"}},
             400);
  // Without the reset the value left by the first share would end the wait below before the second
  // one had sent anything.
  done.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  auto second = run(hexId('a'));
  MavuMusicPicker* next = nullptr;
  for (auto* found : window.findChildren<MavuMusicPicker*>()) {
    // `picker` may already be deleted here, so its address is compared but never followed.
    if (found != picker) next = found;
  }
  ASSERT_NE(next, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return next->list()->count() > 0; }, kMusicTrackMenuWait));
  next->list()->setCurrentRow(0);
  next->confirmButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.has_value(); }, kMusicTrackMenuWait));
  EXPECT_TRUE(snackSays("Получатель недоступен"));
}

TEST_F(MusicTrackMenu, PublishingReportsAndReloadsTheCatalogue) {
  wait(mavuPublishMusicTrack(&window, *music, entry('c').track));
  EXPECT_TRUE(snackSays("Видимость песни обновлена"));
  // SetUp gave c as unpublished, so true can appear here only if the player's own list was brought
  // up to date after the change.
  EXPECT_EQ(entry('c').track.map().value("published"), QJsonValue(true));
  // Another's track: the service refuses.
  wait(mavuPublishMusicTrack(&window, *music, entry('a').track));
  EXPECT_TRUE(snackSays("Не удалось изменить публикацию"));
}
