// The full player, its sheets and the mini player's ways into them on the
// session's player over a fake backend: the views follow the player, seek,
// count the sleep timer down on the player's clock, act on the queue, open
// one full player at a time; and the readings they show, as tables.
#include <QApplication>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/QTest>

#include "base/mavu_launch.h"
#include "operations_fixture.h"
#include "screens/music/mavu_music_artwork.h"
#include "screens/music/mavu_music_mini_player.h"
#include "screens/music/mavu_music_motion.h"
#include "screens/music/mavu_music_player_rules.h"
#include "screens/music/mavu_music_player_sheet.h"
#include "screens/music/mavu_music_queue_sheet.h"
#include "screens/music/mavu_music_save_track_sheet.h"
#include "screens/music/mavu_music_seek_bar.h"
#include "screens/music/mavu_music_sleep_timer_sheet.h"
#include "screens/music/mavu_music_track_info.h"
#include "screens/music/mavu_music_volume.h"
#include "services/gateway/mavu_api.h"
#include "services/music/fake_music_backend.h"
#include "services/music/mavu_music_player.h"
#include "services/music/mavu_music_session.h"
#include "stepped_animation_driver.h"
#include "support/test_designs.h"
#include "support/test_ids.h"
#include "support/test_paths.h"
#include "support/test_signal.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_slider.h"

using namespace std::chrono_literals;

namespace {

// Runs the full player, its sheets and the mini player against a real MavuMusicPlayer whose sound
// comes from a FakeMusicBackend. Pure text rules are checked as tables first. The other tests
// share a fixture that fills a four-track catalogue, hands the player to a session and lends its
// own clock. A typical test starts a collection, builds or opens a view, acts on the view or on
// the fake, and then reads the result from the other side. Much of the player's work is
// asynchronous, so results are often polled for, up to this limit in milliseconds, before they are
// checked.
constexpr int kMusicPlayerSheetWait = 20000;

using mavu::test::hexId;

// Builds a published audio record whose id comes from one character, so a test can name a track by
// hexId of the same letter. An empty artist leaves the key out altogether, which makes the record
// one without an artist rather than one with a blank artist.
QJsonObject sheetTrack(char c, QString title, QString artist = {}) {
  QJsonObject map{{"id", hexId(c)}, {"mime", "audio/mpeg"}, {"published", true}, {"title", title}};
  if (!artist.isEmpty()) map.insert("artist", artist);
  return map;
}

// Collects the sheets below the window that report themselves open, at whatever depth they sit.
// The list follows Qt's child order, and the tests rely on that when they take last() as the sheet
// on top. The result is a fresh list, so closing sheets while walking it does not disturb the
// walk.
QList<MavuBottomSheet*> openSheets(QWidget& window) {
  QList<MavuBottomSheet*> open;
  for (MavuBottomSheet* sheet : window.findChildren<MavuBottomSheet*>()) {
    if (sheet->isOpen()) open.append(sheet);
  }
  return open;
}

}  // namespace

// The last digit picks the word form, except that 11 to 14 take the plural of many, also above a
// hundred. So 21 and 101 read like 1, while 112 ends in 2 but reads "треков" because its last two
// digits are 12. Zero and a negative count take the plural of many too.
TEST(MusicPlayerRules, CountsTracksInRussian) {
  const struct {
    int count;
    const char* text;
  } cases[] = {{0, "0 треков"},  {1, "1 трек"},     {2, "2 трека"},      {4, "4 трека"},
               {5, "5 треков"},  {11, "11 треков"}, {14, "14 треков"},   {21, "21 трек"},
               {22, "22 трека"}, {101, "101 трек"}, {111, "111 треков"}, {112, "112 треков"},
               {-1, "-1 треков"}};
  for (const auto& row : cases) {
    EXPECT_EQ(mavuMusicTrackCount(row.count), QString::fromUtf8(row.text)) << row.count;
  }
}

// Info lines and search text are built from the same record but choose differently. The lines
// leave out the title, the blank genre and the numeric year; the search text is the artist
// followed by the trimmed title. The link is then made from that text, so each step is checked on
// the output of the one before.
TEST(MusicPlayerRules, TrackInfoLinesAndSearch) {
  const MavuTrackRecord full(QJsonObject{{"title", " Back in Black "},
                                         {"artist", "AC/DC"},
                                         {"album", "Back"},
                                         {"year", 1980},
                                         {"genre", "  "},
                                         {"description", "Рок"}});
  EXPECT_EQ(mavuMusicInfoLines(full),
            QStringList({"AC/DC", "Back", "Рок"}));  // a number is not shown
  EXPECT_EQ(mavuMusicSearchText(full), "AC/DC Back in Black");
  // One percent-encoded segment: the slash does not start another one.
  const QUrl link = mavuMusicSearchLink(mavuMusicSearchText(full));
  // Scheme and host are checked apart from the full string, so a slash in the artist's name cannot
  // be mistaken for a change of the address. In the path "AC/DC" has to appear as AC%2FDC.
  EXPECT_EQ(link.scheme(), "https");
  EXPECT_EQ(link.host(), "open.spotify.com");
  EXPECT_EQ(link.toString(QUrl::FullyEncoded),
            "https://open.spotify.com/search/AC%2FDC%20Back%20in%20Black");

  // How the title is found when it is not plainly there. Without a title key the file name serves,
  // with its extension dropped and underscores turned to spaces; without a name either, a
  // placeholder does. A title that is present but blank stops that fallback, so only the artist
  // remains. An artist that is not text is ignored.
  const struct {
    QJsonObject track;
    const char* search;
  } cases[] = {
      {{{"artist", "Кино"}, {"name", "звезда_по_имени.mp3"}}, "Кино звезда по имени"},
      {{{"artist", "Кино"}}, "Кино Без названия"},
      {{{"artist", "Кино"}, {"title", "   "}}, "Кино"},  // a blank title: the artist alone
      {{{"title", "   "}}, ""},                          // nothing: no link
      {{{"artist", 5}, {"title", "Пять"}}, "Пять"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(mavuMusicSearchText(MavuTrackRecord(row.track)), QString::fromUtf8(row.search))
        << row.search;
  }
}

// Gives every test a fresh player inside a session, with the backend still reachable for the test
// to steer. SetUp runs in a fixed order: take the backend's address, build the player, load the
// library, fill the catalogue, and only then let the session adopt the player. Tests that open
// sheets use the fixture's window as their parent.
class MusicPlayerSheet : public OperationsFixture {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<FakeMusicBackend>();
    // The raw pointer has to be taken before the unique_ptr is moved into the player. From then on
    // the player owns the backend and this pointer only observes it.
    fake = backend.get();
    MavuMusicPlayerOptions options = fakePlayerOptions(folder.path());
    // The lambda reads the member each time it is called, so a test moves the player's clock
    // simply by assigning to now.
    options.now = [this] { return now; };
    auto player = std::make_unique<MavuMusicPlayer>(api(), std::move(backend), options);
    wait(player->library().load());
    QJsonObject first = sheetTrack('a', "Звезда", "Кино");
    first.insert("album", "Группа крови");
    // The year is a text here on purpose: the album line shows texts only, and a number would be
    // dropped from it.
    first.insert("year", "1988");
    // The order of this list gives the indices that playCollection takes: 0 is Звезда, 1 Ёлка, 2
    // Апрель and 3 Кукушка. Inserting a track in the middle would shift what most tests below
    // play.
    player->library().cacheCatalog({
        first,
        sheetTrack('b', "Ёлка", "Бах"),
        sheetTrack('c', "Апрель"),
        sheetTrack('d', "Кукушка", "Кино"),
    });
    session.adopt(std::move(player));
    window.resize(900, 700);
    window.show();
  }
  // The session is disposed of while the window, the folder and the clock still exist, because the
  // fixture's members are destroyed only after TearDown has returned.
  void TearDown() override { session.dispose(); }

  // Dereferences the session's pointer unchecked, so it may be called only while the session holds
  // a player, that is, not after dispose().
  MavuMusicPlayer& player() { return *session.player(); }
  // Starts the coroutine that shows the player without waiting for it to finish, then looks the
  // sheet up below the window. The sheet must therefore exist by the time the launch returns. A
  // null result means that none was made, and callers assert on it.
  MavuMusicPlayerSheet* openPlayer() {
    mavuLaunch(&window, showMavuMusicPlayer(&window, player()), "test player");
    return window.findChild<MavuMusicPlayerSheet*>();
  }
  // With nothing current the id is empty, so a polling comparison with a real id simply stays
  // false instead of reading through null.
  QString currentId() {
    return player().current() ? player().current()->value("id").toString() : "";
  }

  // A fixed moment instead of the system time: it stands still until a test moves it, so remaining
  // times can be compared to the second.
  QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
  QTemporaryDir folder;
  MavuMusicSession session;
  // Owned by the player inside the session and so not deleted here; it must not be used once the
  // player is gone.
  FakeMusicBackend* fake = nullptr;
  QWidget window;
};

TEST_F(MusicPlayerSheet, ShowsChooseATrackWithNothingCurrent) {
  MavuMusicPlayerSheet* sheet = openPlayer();
  ASSERT_TRUE(sheet);
  EXPECT_FALSE(sheet->showsTrack());
  EXPECT_EQ(sheet->findChild<QLabel*>("playerEmpty")->text(), "Выберите трек");
}

// One run through the controls in order, where each step starts from the state the last one left.
// The queue texts count only what comes after the current track: three tracks at index 0 give "2
// трека" with Ёлка next, and one step on gives "1 трек".
TEST_F(MusicPlayerSheet, FollowsThePlayerAcrossTrackChanges) {
  wait(player().playCollection({0, 1, 2}, 0));
  MavuMusicPlayerSheet* sheet = openPlayer();
  ASSERT_TRUE(sheet && sheet->showsTrack());
  EXPECT_EQ(sheet->titleText(), "Звезда");
  EXPECT_EQ(sheet->albumText(), "Группа крови · 1988");
  EXPECT_EQ(sheet->stateText(), "Сейчас играет");
  EXPECT_EQ(sheet->queueTitle(), "В очереди · 2 трека");
  EXPECT_EQ(sheet->queueSubtitle(), "Далее · Ёлка");
  EXPECT_EQ(sheet->findChild<QLabel*>("playerTitle")->textFormat(), Qt::PlainText);
  EXPECT_TRUE(sheet->button("playerShuffle")->isEnabled());
  // The first track of the queue has nothing before it, so there is no way back from index 0.
  EXPECT_FALSE(sheet->button("playerPrevious")->isEnabled());
  // Kept only for comparing addresses after the track change; it is not dereferenced again.
  MavuMusicSeekBar* firstBar = sheet->seekBar();
  // The cover's object name carries the track id, which lets the test tell whose cover is shown
  // without loading a picture.
  EXPECT_EQ(sheet->artwork()->objectName(), "player-cover-" + hexId('a'));

  sheet->button("playerNext")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentId() == hexId('b'); }, kMusicPlayerSheetWait));
  EXPECT_EQ(sheet->titleText(), "Ёлка");
  EXPECT_TRUE(sheet->albumText().isEmpty());  // no album: no line
  EXPECT_NE(sheet->seekBar(), firstBar);      // made anew for the new id
  EXPECT_EQ(sheet->artwork()->objectName(), "player-cover-" + hexId('b'));
  // One upcoming entry: no shuffle, the count for one track.
  EXPECT_FALSE(sheet->button("playerShuffle")->isEnabled());
  EXPECT_EQ(sheet->queueTitle(), "В очереди · 1 трек");

  sheet->button("playerPlay")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fake->playing(); }, kMusicPlayerSheetWait));
  EXPECT_EQ(sheet->stateText(), "На паузе");
  EXPECT_EQ(sheet->button("playerPlay")->toolTip(), "Слушать");
  // Its white icon sits on a black disc it draws itself, on any sheet.
  EXPECT_EQ(sheet->button("playerPlay")->grab().toImage().pixelColor(30, 5), QColor(Qt::black));

  // Repeat starts switched off, so the three clicks pass through the queue and the single track
  // and end at off again. The tooltip names the mode now in force, not the one the next click
  // would bring.
  const QStringList repeats = {"Повтор очереди", "Повтор одного трека", "Повтор выключен"};
  for (const QString& expected : repeats) {
    sheet->button("playerRepeat")->click();
    EXPECT_EQ(sheet->button("playerRepeat")->toolTip(), expected);
  }
  sheet->button("playerFavorite")->click();
  EXPECT_TRUE(player().library().isFavorite(hexId('b')));
  EXPECT_EQ(sheet->button("playerFavorite")->toolTip(), "Убрать из любимых");
  // Signed out: no broadcast, the rest stays usable.
  EXPECT_FALSE(sheet->button("playerBroadcast")->isEnabled());
  // Compared with the player's own answer rather than a fixed value, because what counts as having
  // a next track is the player's rule.
  EXPECT_TRUE(sheet->button("playerNext")->isEnabled() == player().hasNext());
}

// The album line takes texts only: a numeric year is left out, and without a
// text album there is no line even with a year.
TEST_F(MusicPlayerSheet, TheAlbumLineShowsOnlyTexts) {
  QJsonObject numericYear = sheetTrack('e', "Год", "Кино");
  numericYear.insert("album", "Ночь");
  numericYear.insert("year", 1986);
  QJsonObject numericAlbum = sheetTrack('f', "Семь", "Кино");
  numericAlbum.insert("album", 7);
  numericAlbum.insert("year", "1988");
  // An empty text is still a text, unlike the number 7 above. The line is therefore built, with an
  // empty album before the separator, and reads " · 1990".
  QJsonObject blankAlbum = sheetTrack('0', "Пусто");
  blankAlbum.insert("album", "");
  blankAlbum.insert("year", "1990");
  player().library().cacheCatalog({numericYear, numericAlbum, blankAlbum});
  // The player held four tracks from SetUp. The indices below mean the new records only once its
  // list has become the three cached here, so playing must wait for that.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return player().tracks().size() == 3; }, kMusicPlayerSheetWait));
  wait(player().playCollection({0, 1, 2}, 0));
  MavuMusicPlayerSheet* sheet = openPlayer();
  ASSERT_TRUE(sheet && sheet->showsTrack());
  const char* lines[] = {"Ночь", "", " · 1990"};
  // Each round first waits for the index that the click of the round before asked for, then reads
  // the line. The last round does not click, since there is no fourth track to go to.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player().index() == i; }, kMusicPlayerSheetWait));
    EXPECT_EQ(sheet->albumText(), QString::fromUtf8(lines[i]));
    if (i < 2) sheet->button("playerNext")->click();
  }
}

// The limit itself belongs to the wide layout: 719 is narrow, 720 already wide. The volume control
// and the sound shortcut stand in for each other, so exactly one of them is shown at each width.
TEST_F(MusicPlayerSheet, WideFromExactly720) {
  wait(player().playCollection({0, 1}, 0));
  MavuMusicPlayerSheet* sheet = openPlayer();
  ASSERT_TRUE(sheet);
  for (const int width : {719, 720, 1000}) {
    sheet->resize(width, 600);
    EXPECT_EQ(sheet->wide(), width >= 720) << width;
    // isHidden() asks whether the widget itself was hidden, so the answer does not depend on
    // whether the sheet around it is on screen.
    EXPECT_EQ(sheet->volume()->isHidden(), width < 720) << width;
    EXPECT_EQ(sheet->shortcut("playerSound")->isHidden(), width >= 720) << width;
  }
}

// Three ways in are tried: a swipe, a direct call and the keyboard. The mini player has to be
// visible first, which follows from the collection playing.
TEST_F(MusicPlayerSheet, OpensOneFullPlayerPerPlayerAndAgainAfterClosing) {
  wait(player().playCollection({0, 1}, 0));
  auto* column = new QVBoxLayout(&window);
  auto* mini = new MavuMusicMiniPlayer(session);
  column->addWidget(mini);
  column->addStretch(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return mini->isVisible(); }, kMusicPlayerSheetWait));
  // A slow upward drag and a downward one do nothing; quick swipes open one.
  mini->dragEnded(-120);
  mini->dragEnded(400);
  EXPECT_TRUE(openSheets(window).isEmpty());
  mini->dragEnded(-121);
  // Two more requests arrive while the first player is already open. They must not stack a second
  // sheet, hence the count of one below.
  mini->dragEnded(-900);
  mini->openPlayer();
  ASSERT_EQ(openSheets(window).size(), 1);
  EXPECT_TRUE(mavuMusicPlayerVisible(player()));
  openSheets(window).first()->close();
  // The mark that a player is open is cleared some time after close() is called. Opening again
  // before that could be taken for a second player and ignored, so the test waits for the mark.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !mavuMusicPlayerVisible(player()); }, kMusicPlayerSheetWait));

  // Enter on the track area opens it again.
  mini->trackArea()->setFocus();
  QTest::keyClick(mini->trackArea(), Qt::Key_Return);
  ASSERT_EQ(openSheets(window).size(), 1);
  EXPECT_TRUE(window.findChild<MavuMusicPlayerSheet*>());
  // Escape closes the top sheet.
  QTest::keyClick(openSheets(window).first(), Qt::Key_Escape);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !mavuMusicPlayerVisible(player()); }, kMusicPlayerSheetWait));
}

// The same track area serves a short click and a long press, and one gesture must cause only one
// of the two. The counter tells how often the action ran, the list of open sheets whether the
// player came up as well.
TEST_F(MusicPlayerSheet, MiniPlayerLongPressRunsTheShellsActionInstead) {
  wait(player().playCollection({0, 1}, 0));
  auto* column = new QVBoxLayout(&window);
  auto* mini = new MavuMusicMiniPlayer(session);
  column->addWidget(mini);
  column->addStretch(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return mini->isVisible(); }, kMusicPlayerSheetWait));
  int ran = 0;
  mini->setLongPressAction([&] { ++ran; });
  QWidget* area = mini->trackArea();
  const QPoint middle = area->rect().center();
  // Held: the action runs, and the release opens no player.
  QTest::mousePress(area, Qt::LeftButton, {}, middle);
  // The button stays down while the event loop runs, which is what lets the hold time pass. The
  // release comes only after the action has run.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ran == 1; }, kMusicPlayerSheetWait));
  QTest::mouseRelease(area, Qt::LeftButton, {}, middle);
  EXPECT_TRUE(openSheets(window).isEmpty());
  // Shift+F10 and the menu key are the keyboard's long press.
  area->setFocus();
  QTest::keyClick(area, Qt::Key_F10, Qt::ShiftModifier);
  QTest::keyClick(area, Qt::Key_Menu);
  // One run from the held press and one from each of the two keys.
  EXPECT_EQ(ran, 3);
  EXPECT_TRUE(openSheets(window).isEmpty());
  // A short click still opens the full player.
  QTest::mouseClick(area, Qt::LeftButton, {}, middle);
  EXPECT_EQ(openSheets(window).size(), 1);
  EXPECT_EQ(ran, 3);
}

// The full player is open when its player is disposed of. Both the sheet and the mark that it is
// open have to go, or the mark would outlive the player it stands for.
TEST_F(MusicPlayerSheet, ClearsTheOpenFlagWhenThePlayerGoes) {
  wait(player().playCollection({0}, 0));
  ASSERT_TRUE(openPlayer());
  // Taken before dispose(), because player() can no longer be used afterwards.
  const MavuMusicPlayer* gone = &player();
  session.dispose();
  // Objects given to deleteLater() go away only when their deferred delete event is delivered. A
  // null receiver delivers those events for all objects at once, with no need to run the event
  // loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(mavuMusicPlayerVisible(*gone));
  EXPECT_TRUE(openSheets(window).isEmpty());
}

// The slider counts in milliseconds, so 200 s is 200000, while the two labels show minutes and
// seconds: 61 s reads 1:01 and 200 s reads 3:20. The test drives both directions, from backend to
// bar and from bar to backend.
TEST_F(MusicPlayerSheet, SeekBarFollowsAndCommits) {
  wait(player().playCollection({0}, 0));
  MavuMusicSeekBar bar(player(), false);
  // Before the duration is known: 0:00 on both sides, no dragging.
  EXPECT_EQ(bar.valueText(), "0:00");
  EXPECT_EQ(bar.durationText(), "0:00");
  EXPECT_FALSE(bar.slider()->isEnabled());
  fake->setDuration(200s);
  fake->jumpTo(61s);
  EXPECT_TRUE(bar.slider()->isEnabled());
  EXPECT_EQ(bar.valueText(), "1:01");
  EXPECT_EQ(bar.durationText(), "3:20");
  fake->jumpTo(250s);  // past the end: the thumb stays at the end
  EXPECT_EQ(bar.slider()->value(), 200000);

  // A key moves the thumb and seeks at once.
  fake->jumpTo(10s);
  // One page step is ten seconds: from 10 s the thumb goes to 20 s, and that is the position the
  // backend is asked for.
  bar.slider()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !fake->seeks.isEmpty(); }, kMusicPlayerSheetWait));
  EXPECT_EQ(fake->seeks.last(), 20s);
  // While dragging, positions do not move it; letting go seeks there.
  bar.slider()->setSliderDown(true);
  bar.slider()->setSliderPosition(150000);
  fake->jumpTo(30s);
  EXPECT_EQ(bar.slider()->sliderPosition(), 150000);
  bar.slider()->setSliderDown(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fake->seeks.last() == 150s; }, kMusicPlayerSheetWait));
  // Once the drag is over the bar follows the backend again: 151 s is 2:31.
  fake->jumpTo(151s);
  EXPECT_EQ(bar.valueText(), "2:31");
}

// The sheet and the player read the same clock, since both lambdas return the fixture's now. Were
// they given different clocks, the remaining time would be the end on one minus the moment on the
// other.
TEST_F(MusicPlayerSheet, SleepTimerSheetReadsThePlayersClock) {
  wait(player().playCollection({0, 1}, 0));
  MavuMusicSleepTimerSheet sheet(player(), [this] { return now; });
  EXPECT_EQ(sheet.status(), "Когда остановить музыку?");
  EXPECT_TRUE(sheet.offButton()->isHidden());
  sheet.afterTrackButton()->click();
  EXPECT_TRUE(player().stopAfterTrack());
  EXPECT_EQ(sheet.status(), "Остановится после текущего трека");
  EXPECT_FALSE(sheet.afterTrackButton()->isEnabled());
  EXPECT_FALSE(sheet.offButton()->isHidden());
  // 30 minutes replaces "after the track".
  sheet.minutesButton(30)->click();
  EXPECT_FALSE(player().stopAfterTrack());
  EXPECT_EQ(sheet.status(), "Осталось 30:00");
  EXPECT_TRUE(sheet.afterTrackButton()->isEnabled());
  // Of 1800 seconds 75 have passed, which leaves 1725, or 28:45. Only the fixture's clock jumps;
  // the real time spent here is the wait for the next refresh.
  now = now.addSecs(75);
  // The once-a-second refresh reads the moved clock by itself.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return sheet.status() == "Осталось 28:45"; }, kMusicPlayerSheetWait))
      << sheet.status().toStdString();
  // Past the end before the timer's firing is handled: 0:00, never negative.
  now = now.addSecs(3600);
  // Now 3675 seconds have gone by against 1800, so a plain difference would be negative. The text
  // is asked for directly, which makes the check independent of when the sheet refreshes.
  EXPECT_EQ(mavuMusicSleepStatus(player(), now), "Осталось 0:00");
  sheet.offButton()->click();
  EXPECT_FALSE(player().sleepUntil());
  EXPECT_TRUE(sheet.offButton()->isHidden());
}

// When the time is up the player pauses once and forgets the timer, but keeps its track, so
// listening can go on from the same place.
TEST_F(MusicPlayerSheet, SleepTimerPausesAtItsEnd) {
  wait(player().playCollection({0, 1}, 0));
  ASSERT_TRUE(fake->playing());
  // The product's minutes scaled down to a short run of the same timer.
  player().setSleepTimer(80ms);
  // Waits on the count of pauses rather than on playing(), so what is seen is a pause the player
  // asked the backend for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fake->pauses > 0; }, kMusicPlayerSheetWait));
  EXPECT_FALSE(fake->playing());
  EXPECT_FALSE(player().sleepUntil());
  EXPECT_EQ(currentId(), hexId('a'));
}

// The list shows only what comes after the current track, while the player counts the whole queue.
// With the first track current the offset is 1, so row 0 of the list is position 1 of the queue.
// Each step works on the order the step before left behind.
TEST_F(MusicPlayerSheet, QueueSheetPlaysRemovesAndMoves) {
  wait(player().playCollection({0, 1, 2, 3}, 0));
  MavuMusicQueueSheet sheet(player());
  QListWidget* list = sheet.list();
  // The rows are drawn by widgets set on the items, so the title is read from the accessible text,
  // which also shows that a screen reader is given it.
  const auto rowTitles = [&] {
    QStringList out;
    for (int row = 0; row < list->count(); ++row) {
      out.append(list->item(row)->data(Qt::AccessibleTextRole).toString());
    }
    return out;
  };
  EXPECT_EQ(rowTitles(), QStringList({"Ёлка", "Апрель", "Кукушка"}));
  EXPECT_EQ(sheet.findChild<QLabel*>("queueCount")->text(), "3 трека");
  EXPECT_EQ(sheet.view().offset, 1);
  // Only a press on a row's handle can start a drag.
  sheet.resize(480, 600);
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  QWidget* row = list->itemWidget(list->item(1));
  const QWidget* handle = row->findChild<QWidget*>("queueHandle");
  const QWidget* title = row->findChild<QWidget*>("queueRowTitle");
  // A list view takes its mouse events on the viewport, so the centre of the handle or the title
  // is mapped there first. The press alone decides whether dragging is allowed, and dragEnabled()
  // keeps that decision after the release.
  const auto pressAt = [&](const QWidget* on) {
    const QPoint at = on->mapTo(list->viewport(), on->rect().center());
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    // Let go below the rows: no click, so nothing plays.
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {},
                        QPoint(4, list->viewport()->height() - 2));
  };
  pressAt(handle);
  EXPECT_TRUE(list->dragEnabled());
  pressAt(title);
  EXPECT_FALSE(list->dragEnabled());
  sheet.hide();

  // Qt names the row before which the moved row lands; the player gets the
  // final row, both shifted by the offset.
  list->model()->moveRow(QModelIndex(), 0, QModelIndex(), 3);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return player().queueIndices() == QList<int>({0, 2, 3, 1});
      },
      kMusicPlayerSheetWait));
  EXPECT_EQ(rowTitles(), QStringList({"Апрель", "Кукушка", "Ёлка"}));

  // Ctrl+Up moves the current row up.
  list->setFocus();
  // Row 2 is Ёлка after the move above. The current row goes along with it to 1, so pressing the
  // keys again would carry on with the same track.
  list->setCurrentRow(2);
  QTest::keyClick(list, Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(rowTitles(), QStringList({"Апрель", "Ёлка", "Кукушка"}));
  EXPECT_EQ(list->currentRow(), 1);

  auto* remove = list->itemWidget(list->item(0))->findChild<MavuIconButton*>("queueRemove");
  remove->click();
  EXPECT_EQ(rowTitles(), QStringList({"Ёлка", "Кукушка"}));
  // Two upcoming tracks remain, which is the fewest that can be put in another order.
  EXPECT_EQ(sheet.findChild<MavuIconButton*>("queueShuffle")->isEnabled(), true);

  // Row 1 is Кукушка, the last of the queue. Once it plays nothing comes after it, so the list
  // empties even though Ёлка was skipped and not removed.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->item(1)).center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentId() == hexId('d'); }, kMusicPlayerSheetWait));
  EXPECT_TRUE(rowTitles().isEmpty());
  EXPECT_EQ(sheet.findChild<QLabel*>("queueEmpty")->text(), "Очередь пуста");
  EXPECT_FALSE(sheet.findChild<MavuIconButton*>("queueClear")->isEnabled());
}

// Muting sets the backend to 0 but remembers the level before it: 40 goes to 0 and comes back as
// 40, not as the initial 100. Each step waits for the backend, since the change reaches it
// asynchronously.
TEST_F(MusicPlayerSheet, VolumeFollowsAndMutes) {
  MavuMusicVolume volume(player());
  EXPECT_EQ(volume.valueText(), "Громкость 100%");
  volume.slider()->setValue(40);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fake->volume() == 40; }, kMusicPlayerSheetWait));
  volume.muteButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fake->volume() == 0; }, kMusicPlayerSheetWait));
  EXPECT_EQ(volume.valueText(), "Громкость 0%");
  EXPECT_EQ(volume.muteButton()->toolTip(), "Включить звук");
  volume.muteButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fake->volume() == 40; }, kMusicPlayerSheetWait));
  EXPECT_EQ(volume.slider()->value(), 40);
}

// A backend that tells the volume it had before each change, and the new one
// only a moment later, as libmpv's property notices may.
class LateVolumeBackend : public FakeMusicBackend {
 public:
  // Announces the volume still in force, waits 30 ms and only then lets the base class make the
  // change. The parameter hides the getter of the same name, hence this->volume(). The timer lives
  // in the coroutine's frame and so survives the suspension.
  QCoro::Task<void> setVolume(double volume) override {
    Q_EMIT volumeChanged(this->volume());
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(30);
    co_await mavu::test::signalGate(&timer, &QTimer::timeout);
    auto setting = FakeMusicBackend::setVolume(volume);
    co_await std::move(setting);
  }
};

// Wheel steps in quick succession each go on from the slider's own value: an
// older notice of the backend does not pull the slider back meanwhile.
TEST_F(MusicPlayerSheet, QuickVolumeStepsAreNotPulledBackByOlderNotices) {
  // This test needs a backend of its own kind, so it builds a second player beside the session's
  // instead of using the fixture's.
  auto backend = std::make_unique<LateVolumeBackend>();
  LateVolumeBackend* late = backend.get();
  MavuMusicPlayer music(api(), std::move(backend), fakePlayerOptions(folder.path()));
  MavuMusicVolume volume(music);
  volume.show();
  // Qt counts wheel turns in eighths of a degree, and 120 of them are one notch; the minus sign
  // turns the wheel down.
  QWheelEvent down(QPointF(10, 5), volume.slider()->mapToGlobal(QPointF(10, 5)), QPoint(),
                   QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  // A notch moves the scroll lines' single steps, at most the page step.
  const int notch = std::min(5 * QApplication::wheelScrollLines(), 10);
  for (int step = 1; step <= 3; ++step) {
    // sendEvent() delivers at once and does not run the event loop, so the backend's 30 ms timer
    // cannot fire between the steps. The backend therefore still stands at 100 throughout, and a
    // slider that obeyed its notices would jump back up.
    QApplication::sendEvent(volume.slider(), &down);
    EXPECT_EQ(volume.slider()->value(), 100 - step * notch) << step;
  }
  const int last = volume.slider()->value();
  // Here the event loop runs and the delayed changes come in. Both the backend and the slider have
  // to settle on the last step, not on one of the earlier ones.
  ASSERT_TRUE(QTest::qWaitFor([&] { return late->volume() == last; }, kMusicPlayerSheetWait));
  EXPECT_EQ(volume.slider()->value(), last);
  EXPECT_EQ(volume.valueText(), QStringLiteral("Громкость %1%").arg(last));
  // TearDown disposes only of the session's player, so this one is ended here, while its volume
  // view still exists.
  music.dispose();
}

// The second playlist carries the name of the built-in collection in capitals, and the name is
// matched without regard to case, so only "Дорога" gets a box. The built-in collection has its own
// box instead, and ticking a playlist does not tick that one.
TEST_F(MusicPlayerSheet, SaveTrackSheetLeavesTheBuiltInPlaylistOut) {
  MavuMusicLibrary& library = player().library();
  ASSERT_TRUE(library.createPlaylist("Дорога"));
  ASSERT_TRUE(library.createPlaylist("МОЯ МУЗЫКА"));
  MavuMusicSaveTrackSheet sheet(library, hexId('a'));
  ASSERT_EQ(sheet.playlistBoxes().size(), 1);
  EXPECT_EQ(sheet.playlistBoxes().first()->text(), "Дорога");
  sheet.playlistBoxes().first()->click();
  EXPECT_TRUE(library.containsTrack("Дорога", hexId('a')));
  EXPECT_FALSE(sheet.myMusicBox()->isChecked());
  sheet.myMusicBox()->click();
  EXPECT_TRUE(library.isSaved(hexId('a')));
  EXPECT_TRUE(sheet.myMusicBox()->isChecked());
}

// The opener is shared by all dialogs, so it is replaced to record the address instead of starting
// a browser. Its answer of false plays the case where nothing could be opened.
TEST_F(MusicPlayerSheet, TrackInfoOpensTheSearchOutside) {
  QJsonObject info = sheetTrack('a', "Звезда", "Кино");
  info.insert("metadata_source", "musicbrainz");
  // A numeric year again, and again it is missing from the lines, while the metadata source
  // becomes a sentence of its own.
  info.insert("year", 1988);
  QList<QUrl> opened;
  MavuMusicTrackInfo::setOpener([&](const QUrl& url) {
    opened.append(url);
    return false;
  });
  MavuMusicTrackInfo dialog(MavuTrackRecord(info), &window);
  dialog.show();
  EXPECT_EQ(dialog.title(), "Звезда");
  EXPECT_EQ(dialog.lines(), QStringList({"Кино", "Метаданные проверены по MusicBrainz"}));
  ASSERT_TRUE(dialog.searchButton());
  dialog.searchButton()->click();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened.first().toString(QUrl::FullyEncoded),
            "https://open.spotify.com/search/"
            "%D0%9A%D0%B8%D0%BD%D0%BE%20%D0%97%D0%B2%D0%B5%D0%B7%D0%B4%D0%B0");
  // The first opener refers to a local list of this test. It is replaced before the test ends, so
  // a later dialog cannot write to a list that is gone.
  MavuMusicTrackInfo::setOpener([](const QUrl&) { return true; });
  MavuMusicTrackInfo blank(MavuTrackRecord({{"title", " "}}), &window);
  // A blank title and no artist leave an empty search text, and without a text there is no button
  // at all.
  EXPECT_FALSE(blank.searchButton());
}

// A cover address is taken only over https, from the service's own host and without a user name in
// it. A refused address leaves the source empty and the fallback in view.
TEST_F(MusicPlayerSheet, CoversOnlyFromTheServicesOwnHost) {
  const QUrl site = api().siteUrl();
  // QUrl gives port -1 when the address names none, so a port is added only when there is one. The
  // row with a user name then differs from an accepted address in that name, not in host or port.
  const QString hostPort =
      site.host() + (site.port() > 0 ? ":" + QString::number(site.port()) : QString());
  const QUrl own = api().siteUrl().resolved(QUrl("/media/cover.png"));
  const struct {
    QString cover;
    bool loads;
  } cases[] = {
      {own.toString(), own.scheme() == "https"},
      {"https://elsewhere.example/cover.png", false},
      {"http://" + api().siteUrl().host() + "/cover.png", false},
      {"https://user@" + hostPort + "/cover.png", false},
      {"", false},
  };
  for (const auto& row : cases) {
    QJsonObject map = sheetTrack('a', "Звезда");
    map.insert("cover", row.cover);
    MavuMusicArtwork artwork(player(), MavuTrackRecord(map), 8, 128, new QWidget);
    // The source is the address the artwork accepted. It is known right after construction, so
    // nothing has to be downloaded for this check.
    EXPECT_EQ(!artwork.source().isEmpty(), row.loads) << row.cover.toStdString();
    EXPECT_FALSE(artwork.hasPicture());
    EXPECT_FALSE(artwork.fallback()->isHidden() && !artwork.hasPicture());
  }
}

TEST_F(MusicPlayerSheet, MotionRunsOnlyWhilePlaying) {
  // Made before the animated widget, so the animation's time moves only through step(), and how
  // much time has passed does not depend on how fast the test runs.
  SteppedAnimationDriver clock;
  wait(player().playCollection({0}, 0));
  MusicEqualizer equalizer(player());
  // It has to be shown, because a hidden equalizer does not run even while music plays.
  equalizer.show();
  ASSERT_TRUE(fake->playing());
  EXPECT_TRUE(equalizer.running());
  clock.step(275);
  EXPECT_GT(equalizer.progress(), 0.0);
  wait(player().toggle());
  EXPECT_FALSE(equalizer.running());
  // Pausing must stop the animation in place: 400 ms later the value is exactly the same, and on
  // resuming it grows from here rather than from zero.
  const qreal frozen = equalizer.progress();
  clock.step(400);
  EXPECT_EQ(equalizer.progress(), frozen);
  // Resumed, it goes on from where it stood.
  wait(player().toggle());
  ASSERT_TRUE(equalizer.running());
  clock.step(110);
  EXPECT_GT(equalizer.progress(), frozen);
  // Hidden, it stands still too.
  equalizer.hide();
  EXPECT_FALSE(equalizer.running());
  // Samples four bars at four moments of the cycle. The heights have to stay between 5 and 19 for
  // each pair, so a bar neither vanishes nor outgrows its box.
  for (int i = 0; i < 4; ++i) {
    for (const qreal t : {0.0, 0.25, 0.5, 0.75}) {
      const qreal h = MusicEqualizer::barHeight(t, i);
      EXPECT_GE(h, 5.0);
      EXPECT_LE(h, 19.0);
    }
  }
}

TEST_F(MusicPlayerSheet, TabChainRunsInReadingOrder) {
  // Starting in the middle of three tracks makes both the previous and the next button usable.
  // Together with the duration below, which enables the seek slider, this puts them into the
  // chain.
  wait(player().playCollection({0, 1, 2}, 1));
  fake->setDuration(100s);
  MavuMusicPlayerSheet* sheet = openPlayer();
  ASSERT_TRUE(sheet);
  QWidget* widget = sheet->button("playerBroadcast");
  ASSERT_TRUE(widget);
  // Signed out the broadcast button is off; the chain is read from its place.
  widget->setEnabled(true);
  QStringList chain;
  for (int step = 0; step < 12; ++step) {
    chain.append(widget->objectName());
    // Qt's focus chain is a ring through the whole window, so this steps over widgets that do not
    // take Tab, are hidden or disabled, or lie outside the sheet. It comes to an end because the
    // widget it starts from meets all the conditions itself.
    do {
      widget = widget->nextInFocusChain();
    } while (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(sheet) ||
             !widget->isEnabled() || !sheet->isAncestorOf(widget));
  }
  EXPECT_EQ(chain.mid(0, 5), QStringList({"playerBroadcast", "playerSleep", "playerCollapse",
                                          "playerInfo", "playerFavorite"}));
  // The chain is read from the slider on, so controls placed between the favourite button and the
  // slider do not matter to this check.
  const qsizetype seek = chain.indexOf("musicSeekSlider");
  ASSERT_GE(seek, 0);
  // One upcoming entry: shuffle is off and out of the chain.
  EXPECT_EQ(chain.mid(seek, 5), QStringList({"musicSeekSlider", "playerPrevious", "playerPlay",
                                             "playerNext", "playerRepeat"}));
}

// The full player, its queue and its sleep timer in each design, narrow and
// wide, saved for people to look at; what is asserted is that each sheet
// stands open over the one before.
TEST_F(MusicPlayerSheet, PicturesOfThePlayerAndItsSheetsInEachDesign) {
  // With reduced motion the sheets do not ease into place, so a picture does not catch them half
  // way.
  mavuSetReducedMotionForTesting(true);
  MavuThemeController::instance().install();
  wait(player().playCollection({0, 1, 2}, 0));
  fake->setDuration(215s);
  fake->jumpTo(71s);
  const QString folder = mavu::test::outputDir("music_screens");
  for (const auto& [design, name] : mavu::test::kDesigns) {
    SCOPED_TRACE(name);
    MavuAppearance::instance().showForTesting(design);
    for (const int width : {480, 900}) {
      window.resize(width, 760);
      MavuMusicPlayerSheet* sheet = openPlayer();
      ASSERT_TRUE(sheet && sheet->showsTrack());
      ASSERT_TRUE(
          QTest::qWaitFor([&] { return openSheets(window).size() == 1; }, kMusicPlayerSheetWait));
      const QString stem =
          QStringLiteral("%1/music_player_%2_%3").arg(folder, QLatin1String(name)).arg(width);
      EXPECT_TRUE(window.grab().save(stem + ".png"));
      // Nothing of the right column is cut at the frame's edge.
      for (const char* name : {"seekDuration", "playerFavorite", "playerQueueTile"}) {
        auto* part = sheet->findChild<QWidget*>(name);
        ASSERT_TRUE(part) << name;
        // The content of a scroll area lies in its viewport, so the area is two parents above a
        // direct child of the page's holder. If it is not there, the loop climbs from the part
        // itself until it meets one.
        auto* frame = qobject_cast<QScrollArea*>(part->parentWidget()->parentWidget());
        for (QWidget* up = part; up && !frame; up = up->parentWidget())
          frame = qobject_cast<QScrollArea*>(up);
        ASSERT_TRUE(frame) << name;
        // The part's rectangle is moved into the viewport's coordinates, so both right edges are
        // measured from the same origin. A part that ends exactly at the edge still passes.
        const QRect inFrame(part->mapTo(frame->viewport(), QPoint()), part->size());
        EXPECT_LE(inFrame.right(), frame->viewport()->rect().right()) << name << " " << width;
      }

      sheet->findChild<QAbstractButton*>("playerQueueTile")->click();
      ASSERT_TRUE(
          QTest::qWaitFor([&] { return openSheets(window).size() == 2; }, kMusicPlayerSheetWait));
      EXPECT_TRUE(window.findChild<MavuMusicQueueSheet*>());
      EXPECT_TRUE(window.grab().save(stem + "_queue.png"));
      // The queue is the later of the two sheets. It must be gone before the sleep timer opens, or
      // the count of two below would be reached by the wrong pair.
      openSheets(window).last()->close();
      ASSERT_TRUE(
          QTest::qWaitFor([&] { return openSheets(window).size() == 1; }, kMusicPlayerSheetWait));

      sheet->button("playerSleep")->click();
      ASSERT_TRUE(
          QTest::qWaitFor([&] { return openSheets(window).size() == 2; }, kMusicPlayerSheetWait));
      EXPECT_TRUE(window.findChild<MavuMusicSleepTimerSheet*>());
      EXPECT_TRUE(window.grab().save(stem + "_sleep.png"));
      for (MavuBottomSheet* open : openSheets(window)) open->close();
      // Waits for the mark of the open player as well as for the sheets, because the next round
      // opens the player anew and only one may be open per player.
      ASSERT_TRUE(QTest::qWaitFor(
          [&] { return openSheets(window).isEmpty() && !mavuMusicPlayerVisible(player()); },
          kMusicPlayerSheetWait));
    }
  }
  // Design and reduced motion are set for the whole process, so both are put back for the tests
  // that run after this one.
  MavuAppearance::instance().resetForTesting();
  mavuSetReducedMotionForTesting(false);
}

// The scrolling part of each sheet shows the sheet's own surface: Qt would
// fill a scroll area's page and a list's viewport with the window's colour, a
// darker box inside the sheet.
TEST_F(MusicPlayerSheet, SheetsScrollOnTheSheetsOwnSurface) {
  mavuSetReducedMotionForTesting(true);
  MavuThemeController::instance().install();
  wait(player().playCollection({0, 1, 2}, 0));
  window.resize(900, 1000);
  // Reads one pixel near the bottom left corner of the area's viewport, out of a picture of the
  // whole window, so what counts is the colour that ends up on screen. The picture is in device
  // pixels: at a ratio of 2 the point (100, 50) is found at (200, 100).
  const auto surfaceOf = [&](QAbstractScrollArea* area) {
    const QImage picture = window.grab().toImage();
    QWidget* viewport = area->viewport();
    const QPoint at = viewport->mapTo(&window, QPoint(2, viewport->height() - 3));
    return picture.pixelColor(at * picture.devicePixelRatio()).rgb();
  };
  for (const auto& [design, name] : mavu::test::kDesigns) {
    SCOPED_TRACE(name);
    MavuAppearance::instance().showForTesting(design);
    // Read after the design has been switched, since each design brings its own sheet colour. Both
    // sides are compared through rgb(), which leaves transparency out.
    const QRgb sheetColour = mavuTheme().bottomSheet.background.rgb();
    MavuMusicPlayerSheet* sheet = openPlayer();
    ASSERT_TRUE(sheet && sheet->showsTrack());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return openSheets(window).size() == 1; }, kMusicPlayerSheetWait));
    EXPECT_EQ(surfaceOf(sheet->findChild<QScrollArea*>()), sheetColour);

    sheet->findChild<QAbstractButton*>("playerQueueTile")->click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return openSheets(window).size() == 2; }, kMusicPlayerSheetWait));
    auto* queue = window.findChild<MavuMusicQueueSheet*>();
    ASSERT_TRUE(queue);
    EXPECT_EQ(surfaceOf(queue->findChild<QListWidget*>("queueList")), sheetColour);
    // Goes back to the player alone before the next sheet is opened, so that the pixel is not read
    // through a sheet still lying on top.
    openSheets(window).last()->close();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return openSheets(window).size() == 1; }, kMusicPlayerSheetWait));

    sheet->shortcut("playerPlaylists")->click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return openSheets(window).size() == 2; }, kMusicPlayerSheetWait));
    auto* save = window.findChild<MavuMusicSaveTrackSheet*>();
    ASSERT_TRUE(save);
    EXPECT_EQ(surfaceOf(save->findChild<QScrollArea*>()), sheetColour);
    for (MavuBottomSheet* open : openSheets(window)) open->close();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return openSheets(window).isEmpty() && !mavuMusicPlayerVisible(player()); },
        kMusicPlayerSheetWait));
  }
  MavuAppearance::instance().resetForTesting();
  mavuSetReducedMotionForTesting(false);
}

// Two animations are followed on a stepped clock: the fade of a new track and the scale of the
// cover. The values are read before the first step, in the middle and after the end, so start,
// direction and final state are each checked.
TEST_F(MusicPlayerSheet, TheCoverShrinksWhilePausedAndEachTrackFadesIn) {
  SteppedAnimationDriver clock;
  wait(player().playCollection({0, 1}, 0));
  MavuMusicPlayerSheet* sheet = openPlayer();
  ASSERT_TRUE(sheet && sheet->showsTrack());
  // The track's texts fade in from 0.55, its cover from nothing.
  auto* titleFade = qobject_cast<QGraphicsOpacityEffect*>(sheet->titleBlock()->graphicsEffect());
  ASSERT_TRUE(titleFade);
  EXPECT_DOUBLE_EQ(titleFade->opacity(), 0.55);
  auto* coverFade = qobject_cast<QGraphicsOpacityEffect*>(sheet->artwork()->graphicsEffect());
  ASSERT_TRUE(coverFade);
  EXPECT_EQ(coverFade->opacity(), 0.0);
  clock.step(100);
  EXPECT_GT(titleFade->opacity(), 0.55);
  clock.step(300);
  // After 400 ms in all the fades are over and the effects are taken off, not merely left at full
  // opacity, so a null effect is what marks the end of a fade.
  EXPECT_FALSE(sheet->titleBlock()->graphicsEffect());
  EXPECT_FALSE(sheet->artwork()->graphicsEffect());
  EXPECT_EQ(sheet->coverScale(), 1.0);

  // Paused: the cover eases down to 0.965 over 360 ms, and back when playing.
  wait(player().toggle());
  ASSERT_FALSE(fake->playing());
  // 120 of the 360 ms lies well inside the movement, so the scale is strictly between the two
  // ends. The 300 ms that follow pass the end, and the scale must then rest on the paused value.
  clock.step(120);
  EXPECT_LT(sheet->coverScale(), 1.0);
  EXPECT_GT(sheet->coverScale(), MavuMusicPlayerSheet::kPausedCoverScale);
  clock.step(300);
  EXPECT_DOUBLE_EQ(sheet->coverScale(), MavuMusicPlayerSheet::kPausedCoverScale);
  QWidget* box = sheet->findChild<QWidget*>("playerArtworkBox");
  // The cover is made smaller by margins, half of the missing part on each side. A box 400 wide
  // loses 3.5 per cent, 14 pixels, so the left margin is 7.
  EXPECT_EQ(box->layout()->contentsMargins().left(), qRound(box->width() * (1 - 0.965) / 2));
  wait(player().toggle());
  clock.step(400);
  EXPECT_DOUBLE_EQ(sheet->coverScale(), 1.0);

  // The next track fades in again.
  sheet->button("playerNext")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentId() == hexId('b'); }, kMusicPlayerSheetWait));
  // The player's current id and the sheet's title are waited for separately: the fade can be
  // looked for only after the sheet has taken up the new track.
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->titleText() == "Ёлка"; }, kMusicPlayerSheetWait));
  EXPECT_TRUE(sheet->titleBlock()->graphicsEffect());
  // Lets this fade finish, so that an effect found further down could only come from the next
  // change of track.
  clock.step(400);

  // Under reduced motion nothing eases: the pause is there at once.
  mavuSetReducedMotionForTesting(true);
  wait(player().toggle());
  EXPECT_DOUBLE_EQ(sheet->coverScale(), MavuMusicPlayerSheet::kPausedCoverScale);
  sheet->button("playerPrevious")->click();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return sheet->titleText() == "Звезда"; }, kMusicPlayerSheetWait));
  EXPECT_FALSE(sheet->titleBlock()->graphicsEffect());
  EXPECT_FALSE(sheet->artwork()->graphicsEffect());
  mavuSetReducedMotionForTesting(false);
}

// "Слушать вместе" in the broadcast sheet is a tile whose subtitle says where
// it leads, whole, and follows the player's track.
TEST_F(MusicPlayerSheet, TheBroadcastSheetsRoomTileSaysWhereItLeads) {
  mavuLaunch(&window,
             showMavuMusicBroadcast(&window, player(),
                                    MavuTrackRecord({{"id", "local-1"}, {"published", false}})),
             "test broadcast");
  // Set by the polling lambda on each try and used after it, so the widget checked below is the
  // one that was found visible.
  QWidget* content = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        content = window.findChild<QWidget*>("musicBroadcastSheet");
        return content && content->isVisible();
      },
      kMusicPlayerSheetWait));
  auto* tile = content->findChild<QPushButton*>("broadcastTogether");
  ASSERT_NE(tile, nullptr);
  auto* title = tile->findChild<QLabel*>("broadcastTogetherTitle");
  auto* subtitle = tile->findChild<QLabel*>("broadcastTogetherSubtitle");
  ASSERT_TRUE(title && subtitle);
  EXPECT_EQ(title->text(), "Слушать вместе");
  EXPECT_EQ(subtitle->text(), "Выбрать трек из каталога для комнаты");

  wait(player().playCollection({0}, 0));
  EXPECT_EQ(subtitle->text(), "Открыть комнату с этим треком и пригласить друга");
  // The new subtitle is longer, and the geometry is right only once the pending layout events have
  // been handled.
  QApplication::processEvents();
  EXPECT_LE(subtitle->geometry().right(), tile->contentsRect().right());
  // A wrapped label needs more height the narrower it is. Comparing its height with what its
  // present width calls for shows that no line of the text is cut off.
  EXPECT_GE(subtitle->height(), subtitle->heightForWidth(subtitle->width()));
  // The accessible name joins title and subtitle, so it has to be renewed together with the
  // subtitle when the track changes.
  EXPECT_EQ(tile->accessibleName(),
            "Слушать вместе. Открыть комнату с этим треком и пригласить друга");
}
