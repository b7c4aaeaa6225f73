// The player controls on a real player with null outputs: the keys, the
// Tab chain in reading order, the clock and the step-seek limits.
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QtWidgets/QAbstractSlider>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>

#include <gtest/gtest.h>

#include <memory>

#include "gateway/mavu_test_wait.h"
#include "media_player/mavu_null_outputs.h"
#include "media_player/mavu_test_clip.h"
#include "screens/cinema/mavu_cinema_controls.h"
#include "screens/cinema/mavu_cinema_settings_sheet.h"
#include "services/appearance/mavu_appearance.h"
#include "services/media_player/mavu_media_player.h"
#include "services/media_player/mavu_media_tracks.h"
#include "support/test_designs.h"
#include "support/test_paths.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_icon_button.h"

using namespace std::chrono_literals;

namespace {

// Upper limit in milliseconds for one wait. The waits end as soon as their condition holds, so a
// large value costs time only when something fails.
constexpr int kCinemaControlsWait = 20000;

TEST(CinemaControlsRules, ClockAndStepTargets) {
  struct Clock {
    qint64 ms;
    const char* text;
  };
  // Minutes have two digits even below an hour, and the hour appears without padding from 3600000
  // ms on. For example, 425000 ms is 425 s, or 7 min 5 s, shown as 07:05; 43389000 ms is 12 h, 3
  // min and 9 s. A negative time shows as zero.
  for (const Clock& c : {Clock{0, "00:00"}, Clock{425000, "07:05"}, Clock{3599999, "59:59"},
                         Clock{3600000, "1:00:00"}, Clock{3723000, "1:02:03"},
                         Clock{-5000, "00:00"}, Clock{43389000, "12:03:09"}}) {
    EXPECT_EQ(MavuCinemaControls::clock(std::chrono::milliseconds(c.ms)),
              QString::fromLatin1(c.text))
        << c.ms;
  }
  struct Step {
    double position, duration;
    int delta;
    qint64 target;
  };
  // Positions and durations are in seconds, targets in milliseconds. 96 + 10 passes the end and is
  // held at 100 s, so 100000; 3 - 10 is held at 0. With a duration of 0 there is no range to step
  // in, and the answer is -1.
  for (const Step& s : {Step{96, 100, 10, 100000}, Step{3, 100, -10, 0}, Step{50, 100, 10, 60000},
                        Step{5, 0, 10, -1}}) {
    EXPECT_EQ(MavuCinemaControls::stepTarget(s.position, s.duration, s.delta), s.target)
        << s.position << " " << s.delta;
  }
}

// Gives each test a real player on a generated film and the controls over it. The helpers wait for
// the player to report a change, because its state does not follow a call at once.
class CinemaControlsTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite creates its player.
  static void SetUpTestSuite() { mavu::test::useNullMediaOutputs(); }

  // A test film of `seconds`, made under `name` and loaded into `player`.
  static bool loadFilm(MavuMediaPlayer& player, const char* name, int seconds) {
    const QString film = QDir(mavu::test::scratchDir()).filePath(QString::fromLatin1(name));
    if (!mavu::test::makeTestFilm(film, seconds)) return false;
    // The spy is connected before load() so that the signal cannot slip by between the two calls.
    QSignalSpy loaded(&player, &MavuMediaPlayer::entryLoaded);
    player.load(film, 0);
    // False when the film did not load in time; callers assert on it, since what follows needs a
    // loaded film.
    return loaded.wait(kCinemaControlsWait);
  }
  // The same, paused at its start.
  static bool loadPaused(MavuMediaPlayer& player, const char* name, int seconds) {
    if (!loadFilm(player, name, seconds)) return false;
    player.setPaused(true);
    // setPaused() is a request; the film counts as paused only when the player says so.
    return QTest::qWaitFor([&] { return player.isPaused(); }, kCinemaControlsWait);
  }
  // Controls over `player`, shown at 640 by 360.
  static std::unique_ptr<MavuCinemaControls> showControls(MavuMediaPlayer& player) {
    // The controls are handed a plain pointer to the player, so callers declare the player first
    // and it outlives the controls.
    auto controls = std::make_unique<MavuCinemaControls>();
    controls->resize(640, 360);
    controls->setPlayer(&player);
    controls->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(controls.get()));
    return controls;
  }
};

TEST_F(CinemaControlsTest, KeysDriveThePlayerAndTabFollowsReadingOrder) {
  MavuMediaPlayer player(MavuMediaPlayer::Output::Video);
  ASSERT_TRUE(loadFilm(player, "controls.mp4", 30));

  MavuCinemaControls controls;
  // Counts calls of the callback, since the controls ask their owner for fullscreen through it.
  int fullscreenToggles = 0;
  controls.onToggleFullscreen = [&] { ++fullscreenToggles; };
  controls.resize(640, 360);
  controls.setPlayer(&player);
  // Two renditions are given so that the quality button has a choice to offer; it is part of the
  // Tab chain checked at the end. The player goes on with the local film.
  controls.setRenditions({{QStringLiteral("720p"), QStringLiteral("https://a/720.mp4")},
                          {QStringLiteral("480p"), QStringLiteral("https://a/480.mp4")}},
                         QStringLiteral("https://a/720.mp4"));
  controls.show();
  controls.activateWindow();
  controls.setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&controls));
  // Focus moves only inside the active window (on an X server too).
  ASSERT_TRUE(QTest::qWaitForWindowActive(&controls));

  // The film plays as soon as it is loaded, so the first Space pauses it. The position then stands
  // still for the seeks that follow.
  QTest::keyClick(&controls, Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.isPaused(); }, kCinemaControlsWait));
  EXPECT_TRUE(controls.shown());
  QTest::keyClick(&controls, Qt::Key_Right);
  // A step is 10 s. The limit is slightly lower because a seek may settle just short of its
  // target.
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.position() >= 9.9; }, kCinemaControlsWait));
  QTest::keyClick(&controls, Qt::Key_Left);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.position() < 5; }, kCinemaControlsWait));
  // Keys with a modifier are not the controls'.
  QTest::keyClick(&controls, Qt::Key_Right, Qt::ControlModifier);
  // Space is handled after the arrow with Ctrl, so waiting for playback to resume also gives a
  // wrongly accepted seek time to show. Such a seek would leave the position near 10 s or later,
  // above the limit of 9 below.
  QTest::keyClick(&controls, Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !player.isPaused(); }, kCinemaControlsWait));
  EXPECT_LT(player.position(), 9);

  // An uncommon level, so that unmuting to 35 proves the old volume was restored and not some
  // default.
  player.setVolume(35);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.volume() == 35; }, kCinemaControlsWait));
  QTest::keyClick(&controls, Qt::Key_M);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.volume() == 0; }, kCinemaControlsWait));
  QTest::keyClick(&controls, Qt::Key_M);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.volume() == 35; }, kCinemaControlsWait));
  // The volume step is 5 and the top is 100: Up from 98 stops at 100 instead of 103, and Down from
  // there gives 95.
  player.setVolume(98);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.volume() == 98; }, kCinemaControlsWait));
  QTest::keyClick(&controls, Qt::Key_Up);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.volume() == 100; }, kCinemaControlsWait));
  QTest::keyClick(&controls, Qt::Key_Down);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.volume() == 95; }, kCinemaControlsWait));

  QTest::keyClick(&controls, Qt::Key_F);
  // Checked without a wait, because the key handler calls the callback directly.
  EXPECT_EQ(fullscreenToggles, 1);

  // With a control of the bar or the seek bar focused (as after a click on
  // it), the arrows still drive the paused player and the focus stays.
  player.setPaused(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.isPaused(); }, kCinemaControlsWait));
  // These widgets could use the arrows themselves, a slider above all, which would move by its own
  // step. The loop proves that the keys reach the player instead and that handling them does not
  // take the focus away.
  for (QWidget* focused :
       {static_cast<QWidget*>(controls.settingsButton()),
        static_cast<QWidget*>(controls.playButton()), static_cast<QWidget*>(controls.seekBar())}) {
    SCOPED_TRACE(focused->metaObject()->className());
    focused->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(focused->hasFocus());
    // Each round returns to about where it began, so three rounds of plus and minus 10 s stay well
    // inside the 30 s film.
    const double before = player.position();
    QTest::keyClick(focused, Qt::Key_Right);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return player.position() >= before + 9.9; }, kCinemaControlsWait))
        << player.position();
    EXPECT_TRUE(focused->hasFocus());
    QTest::keyClick(focused, Qt::Key_Left);
    // Half a second of slack for where the seek back settles, far less than the 10 s step.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return player.position() < before + 0.5; }, kCinemaControlsWait))
        << player.position();
    EXPECT_TRUE(focused->hasFocus());
    EXPECT_TRUE(player.isPaused());
  }
  player.setPaused(false);

  // Tab walks the controls in reading order: the centre row, the seek bar,
  // then the bottom row.
  controls.setFocus();
  QList<QWidget*> chain;
  // The walk starts at the controls widget itself, which is not recorded; the first entry is the
  // next stop after it.
  QWidget* at = &controls;
  for (int i = 0; i < 9; ++i) {
    at = at->nextInFocusChain();
    // nextInFocusChain() also returns hidden widgets and ones that take no Tab focus. Real Tab
    // presses pass over both, so the walk does too. The chain is a ring, so nine stops are taken,
    // as many as the expected list holds.
    while (!(at->focusPolicy() & Qt::TabFocus) || !at->isVisibleTo(&controls))
      at = at->nextInFocusChain();
    chain.append(at);
  }
  // The two step buttons are looked up by object name; the other controls have accessors.
  const QList<QWidget*> expected{controls.findChild<MavuIconButton*>("cinemaBack10"),
                                 controls.playButton(),
                                 controls.findChild<MavuIconButton*>("cinemaForward10"),
                                 controls.seekBar(),
                                 controls.bottomLockButton(),
                                 controls.qualityButton(),
                                 controls.volumeButton(),
                                 controls.settingsButton(),
                                 controls.fullscreenButton()};
  EXPECT_EQ(chain, expected);
  EXPECT_TRUE(controls.timeLabel()->text().endsWith(QStringLiteral(" / 00:30")))
      << controls.timeLabel()->text().toStdString();
}

// The lock leaves only its pill: keys that play or seek and taps do nothing,
// volume and fullscreen keys still work. Fullscreen above 220 px has the top
// bar with the lock; otherwise the lock sits in the bottom row.
TEST_F(CinemaControlsTest, TheLockLeavesOnlyThePillAndFullscreenHasItsTopBar) {
  // Normal speed has its own wording, while other speeds are printed with one decimal, so 2 reads
  // 2.0×.
  EXPECT_EQ(MavuCinemaControls::statusText(1.0),
            QString::fromUtf8("Обычная скорость · пробел — пауза · ← → — ±10 сек"));
  EXPECT_EQ(MavuCinemaControls::statusText(1.5),
            QString::fromUtf8("Скорость 1.5× · пробел — пауза · ← → — ±10 сек"));
  EXPECT_EQ(MavuCinemaControls::statusText(2.0),
            QString::fromUtf8("Скорость 2.0× · пробел — пауза · ← → — ±10 сек"));
  MavuMediaPlayer player(MavuMediaPlayer::Output::Video);
  ASSERT_TRUE(loadFilm(player, "lock.mp4", 30));
  // Paused from the start, so that under the lock any playback or jump in position could only come
  // from a key that should have been ignored.
  player.setPaused(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.isPaused(); }, kCinemaControlsWait));

  MavuCinemaControls controls;
  int fullscreenToggles = 0;
  int leaves = 0;
  controls.onToggleFullscreen = [&] { ++fullscreenToggles; };
  controls.onLeaveFullscreen = [&] { ++leaves; };
  controls.setTitle(QStringLiteral("Ледокол"));
  controls.resize(640, 360);
  controls.setPlayer(&player);
  controls.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&controls));
  EXPECT_FALSE(controls.topBar()->isVisibleTo(&controls)) << "inline: no top bar";
  EXPECT_TRUE(controls.bottomLockButton()->isVisibleTo(&controls));

  // Sets only the mode; the widget keeps its 640 by 360. The top bar therefore follows the flag
  // and the height together, as the resize below shows.
  controls.setFullscreen(true);
  EXPECT_TRUE(controls.topBar()->isVisibleTo(&controls));
  EXPECT_FALSE(controls.bottomLockButton()->isVisibleTo(&controls));
  EXPECT_EQ(controls.findChild<QLabel*>("cinemaTopTitle")->text(), QStringLiteral("Ледокол"));
  ASSERT_TRUE(player.setSpeed(1.5));
  // The status line changes when the player reports its new speed, not when the speed is
  // requested.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return controls.statusLine()->text() == MavuCinemaControls::statusText(1.5); },
      kCinemaControlsWait));
  // A height of exactly 220 already counts as too low: the top bar needs more than that. The lock
  // then moves back to the bottom row, so it can be reached in either layout.
  controls.resize(640, 220);
  EXPECT_FALSE(controls.topBar()->isVisibleTo(&controls)) << "too low for the top bar";
  EXPECT_TRUE(controls.bottomLockButton()->isVisibleTo(&controls));
  controls.resize(640, 360);
  // The button reports through onLeaveFullscreen. Nothing here answers with setFullscreen(false),
  // so the controls stay in fullscreen and Escape below can count a second leave.
  controls.collapseButton()->click();
  EXPECT_EQ(leaves, 1);

  controls.topLockButton()->click();
  EXPECT_TRUE(controls.locked());
  EXPECT_FALSE(controls.shown());
  EXPECT_TRUE(controls.unlockButton()->isVisibleTo(&controls));
  const QRect pill = controls.unlockButton()->geometry();
  EXPECT_EQ(pill.top(), 12);
  // QRect::right() is the last column inside the rectangle, hence the extra 1. In a width of 640
  // the pill ends at column 625, and 640 - 625 - 1 leaves a margin of 14.
  EXPECT_EQ(controls.width() - pill.right() - 1, 14);
  const double at = player.position();
  QTest::keyClick(&controls, Qt::Key_Space);
  QTest::keyClick(&controls, Qt::Key_Right);
  QTest::mouseClick(&controls, Qt::LeftButton, {}, QPoint(100, 200));
  EXPECT_FALSE(controls.shown()) << "a tap on the picture does nothing";
  QTest::keyClick(&controls, Qt::Key_M);
  // Mute works under the lock. Waiting for it also gives the Space and the arrow sent before it
  // time to take effect, had they been let through.
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.volume() == 0; }, kCinemaControlsWait));
  QTest::keyClick(&controls, Qt::Key_F);
  EXPECT_EQ(fullscreenToggles, 1);
  QTest::keyClick(&controls, Qt::Key_Escape);
  EXPECT_EQ(leaves, 2);
  EXPECT_TRUE(player.isPaused()) << "Space played nothing";
  // Half a step of slack: a real seek would have moved the position by 10 s.
  EXPECT_LT(player.position(), at + 5) << "the arrow sought nothing";
  EXPECT_FALSE(controls.shown()) << "no key showed the controls";

  controls.unlockButton()->click();
  EXPECT_FALSE(controls.locked());
  EXPECT_TRUE(controls.shown());
  EXPECT_FALSE(controls.unlockButton()->isVisibleTo(&controls));
  // The same key that did nothing under the lock starts the paused film again, so unlocking
  // restores the playback keys too.
  QTest::keyClick(&controls, Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !player.isPaused(); }, kCinemaControlsWait));
}

TEST_F(CinemaControlsTest, InARoomTheTopBarNamesTheWatchersAndOpensTheChat) {
  // The watcher count comes first; the second half tells whether this viewer leads the room or
  // follows it.
  EXPECT_EQ(MavuCinemaControls::roomStatusText(3, true),
            QString::fromUtf8("3 смотрят · вы ведущий"));
  EXPECT_EQ(MavuCinemaControls::roomStatusText(2, false),
            QString::fromUtf8("2 смотрят · в синхроне"));
  MavuMediaPlayer player(MavuMediaPlayer::Output::Video);
  ASSERT_TRUE(loadFilm(player, "room.mp4", 10));
  player.setPaused(true);
  MavuCinemaControls controls;
  controls.resize(640, 360);
  controls.setPlayer(&player);
  controls.setFullscreen(true);
  controls.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&controls));
  // Outside a room and while loading: no room button at all.
  EXPECT_FALSE(controls.watchButton()->isVisibleTo(&controls));
  EXPECT_FALSE(controls.topChatButton()->isVisibleTo(&controls));
  int opened = 0;
  // Zero watchers with a callback means no room yet but a way to start one: the watch button
  // offers it, the chat button stays hidden, and the status line keeps showing the speed.
  controls.setRoom(0, [&] { ++opened; });
  EXPECT_TRUE(controls.watchButton()->isVisibleTo(&controls));
  EXPECT_EQ(controls.watchButton()->text(), QString::fromUtf8("Смотреть вместе"));
  EXPECT_FALSE(controls.topChatButton()->isVisibleTo(&controls));
  EXPECT_EQ(controls.statusLine()->text(), MavuCinemaControls::statusText(1.0));

  // The leader and the follower case. The second leaves three things set for the end of the test:
  // two watchers, no control, and the room's status text.
  const struct {
    int watchers;
    bool canControl;
    const char* status;
  } cases[] = {{3, true, "3 смотрят · вы ведущий"}, {2, false, "2 смотрят · в синхроне"}};
  for (const auto& c : cases) {
    controls.setCanControl(c.canControl);
    controls.setRoom(c.watchers, [&] { ++opened; });
    EXPECT_EQ(controls.statusLine()->text(), QString::fromUtf8(c.status));
    EXPECT_TRUE(controls.findChild<QLabel*>("cinemaTopStatusIcon")->isVisibleTo(&controls));
    const QString chat = QString::fromUtf8("Чат просмотра · ") + QString::number(c.watchers);
    // An ASSERT, since a hidden chat button would make the text checks after it pointless.
    ASSERT_TRUE(controls.topChatButton()->isVisibleTo(&controls));
    EXPECT_EQ(controls.topChatButton()->text(), chat);
    EXPECT_EQ(controls.watchButton()->text(), chat);
  }
  // Both buttons run the callback given to setRoom(), so one click on each makes two.
  controls.topChatButton()->click();
  controls.watchButton()->click();
  EXPECT_EQ(opened, 2);
  // The ad or a loading source takes the way to the panel away.
  controls.setRoom(2, {});
  EXPECT_FALSE(controls.topChatButton()->isVisibleTo(&controls));
  EXPECT_FALSE(controls.watchButton()->isVisibleTo(&controls));
  EXPECT_EQ(controls.statusLine()->text(), QString::fromUtf8("2 смотрят · в синхроне"));
}

TEST_F(CinemaControlsTest, TheControlsHideWhilePlayingAndStayWhilePaused) {
  MavuMediaPlayer player(MavuMediaPlayer::Output::Video);
  ASSERT_TRUE(loadFilm(player, "hide.mp4", 10));
  MavuCinemaControls controls;
  // A short delay keeps the test quick. It is set before the player is attached, so the first
  // countdown already uses it.
  controls.setHideDelay(100ms);
  controls.setPlayer(&player);
  controls.show();
  // Nothing touches the controls here: the film is playing, so they hide on their own.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !controls.shown(); }, kCinemaControlsWait));
  // Pausing brings them back without a key or a mouse move, so a paused film always has its
  // controls at hand.
  player.setPaused(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return controls.shown(); }, kCinemaControlsWait));
}

// A tap shows or hides the controls only once it cannot become a double
// tap; a double tap seeks by the half it lands on and shows the step's pill.
TEST_F(CinemaControlsTest, ADoubleTapSeeksByItsHalfAndASingleOneWaitsForIt) {
  MavuMediaPlayer player(MavuMediaPlayer::Output::Video);
  // Paused, because the controls would otherwise hide by themselves and the position would drift.
  // Each change seen below then comes from a tap, a key or a button.
  ASSERT_TRUE(loadPaused(player, "taps.mp4", 30));
  const auto shown = showControls(player);
  MavuCinemaControls& controls = *shown;
  ASSERT_TRUE(controls.shown());
  // Above the playback row there is only the picture.
  const QPoint left(160, 60);
  // The middle of the right half of a 640 px width, as 160 is of the left. At a height of 60 both
  // points lie over the picture and not over a button.
  const QPoint right(480, 60);

  QTest::mouseClick(&controls, Qt::LeftButton, {}, left);
  EXPECT_TRUE(controls.shown()) << "not on the press: it may become a double tap";
  // The tap is held until the double-tap time has run out; only then do the controls hide, which
  // the next wait observes.
  EXPECT_TRUE(controls.tapPending());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !controls.shown(); }, kCinemaControlsWait));
  // The first tap has already taken effect, so this one starts afresh and toggles the controls
  // back.
  QTest::mouseClick(&controls, Qt::LeftButton, {}, left);
  ASSERT_TRUE(QTest::qWaitFor([&] { return controls.shown(); }, kCinemaControlsWait));

  // A double click begins with an ordinary press and release, which leaves a tap pending. The
  // second press has to cancel it, or the controls would hide after the seek.
  QTest::mouseDClick(&controls, Qt::LeftButton, {}, right);
  EXPECT_FALSE(controls.tapPending()) << "a double tap toggles nothing";
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.position() >= 9.9; }, kCinemaControlsWait));
  EXPECT_TRUE(controls.shown());
  ASSERT_TRUE(controls.seekFlash()->isVisibleTo(&controls));
  EXPECT_EQ(controls.seekFlash()->text(), QString::fromUtf8("+10 сек"));
  // The pill sits in the half that was tapped, and above the middle so that it stays off the
  // centre row of buttons.
  EXPECT_GT(controls.seekFlash()->geometry().center().x(), controls.width() / 2);
  EXPECT_LT(controls.seekFlash()->geometry().center().y(), controls.height() / 2);
  // The pill lies where the viewer is tapping, so mouse events must pass through it to the picture
  // for further taps to count.
  EXPECT_TRUE(controls.seekFlash()->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(controls.grab().save(
      QDir(mavu::test::outputDir("cinema_player")).filePath("cinema_seek_pill.png")));
  // Waiting for the pill to go proves that it times out, and makes its next appearance belong to
  // the next step.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !controls.seekFlash()->isVisibleTo(&controls); },
                              kCinemaControlsWait))
      << "the pill goes after " << MavuCinemaControls::kSeekFlashMs << " ms";

  // The arrows and the buttons show it too, on the step's side.
  QTest::keyClick(&controls, Qt::Key_Right);
  // The second step forward, from about 10 s to 20 s, again with 0.1 s of slack.
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.position() >= 19.9; }, kCinemaControlsWait));
  EXPECT_EQ(controls.seekFlash()->text(), QString::fromUtf8("+10 сек"));
  QTest::mouseDClick(&controls, Qt::LeftButton, {}, left);
  // Back from 20 s to 10 s. The pill moves to the left half and uses the minus sign U+2212, not a
  // hyphen.
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.position() < 10.1; }, kCinemaControlsWait));
  ASSERT_TRUE(controls.seekFlash()->isVisibleTo(&controls));
  EXPECT_EQ(controls.seekFlash()->text(), QString::fromUtf8("\u221210 сек"));
  EXPECT_LT(controls.seekFlash()->geometry().center().x(), controls.width() / 2);
  // The on-screen button takes the same step as the left double tap: 10 s back to the start, with
  // the same pill.
  controls.findChild<MavuIconButton*>("cinemaBack10")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.position() < 0.5; }, kCinemaControlsWait));
  EXPECT_EQ(controls.seekFlash()->text(), QString::fromUtf8("\u221210 сек"));

  // Locked, a tap is nothing at all.
  controls.lock();
  // Checked right after the click: under the lock not even a pending tap is recorded, so nothing
  // can fire after unlock().
  QTest::mouseClick(&controls, Qt::LeftButton, {}, left);
  EXPECT_FALSE(controls.tapPending());
  controls.unlock();
}

// However the settings sheet closes (a tap outside, its close button,
// Escape), the settings button's very next press opens it again.
TEST_F(CinemaControlsTest, TheSettingsButtonsFirstPressAfterTheSheetClosesOpensIt) {
  MavuMediaPlayer player(MavuMediaPlayer::Output::Video);
  ASSERT_TRUE(loadFilm(player, "settings-again.mp4", 10));
  const auto shown = showControls(player);
  MavuCinemaControls& controls = *shown;
  // Each way of closing uses real mouse or key events, because the event that closes the sheet
  // could otherwise affect the press that follows.
  const struct {
    const char* how;
    std::function<void(MavuBottomSheet&)> close;
  } ways[] = {
      {"a tap outside",
       [](MavuBottomSheet& sheet) {
         // The click goes to the sheet widget itself; this point near its top left corner is
         // outside the panel.
         QTest::mouseClick(&sheet, Qt::LeftButton, {}, QPoint(20, 10));
       }},
      {"its close button",
       [](MavuBottomSheet& sheet) {
         QTest::mouseClick(sheet.findChild<MavuIconButton*>("cinemaSettingsClose"), Qt::LeftButton);
       }},
      {"Escape", [](MavuBottomSheet& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    QTest::mouseClick(controls.settingsButton(), Qt::LeftButton);
    ASSERT_TRUE(controls.settingsOpen());
    QPointer<MavuBottomSheet> sheet;
    // A sheet closed in an earlier round may still be a child of the controls, so the one that is
    // open is picked.
    for (auto* found : controls.findChildren<MavuBottomSheet*>())
      if (found->isOpen()) sheet = found;
    ASSERT_TRUE(sheet);
    // Lets the sheet finish its layout before the clicks that depend on where things are.
    QApplication::processEvents();
    way.close(*sheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controls.settingsOpen(); }, kCinemaControlsWait));
    QApplication::processEvents();
    // Exactly one press. If the button still took the sheet for open, this press would be spent on
    // closing it and the check below would fail.
    QTest::mouseClick(controls.settingsButton(), Qt::LeftButton);
    EXPECT_TRUE(controls.settingsOpen()) << "the first press after " << way.how;
    // Closes the reopened sheet directly, so that the next way starts from a closed one.
    for (auto* found : controls.findChildren<MavuBottomSheet*>())
      if (found->isOpen()) found->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controls.settingsOpen(); }, kCinemaControlsWait));
  }
}

// A room's follower sees who drives over playback buttons that do nothing.
TEST_F(CinemaControlsTest, AFollowerSeesTheLeadersNoteOverDeadButtons) {
  MavuMediaPlayer player(MavuMediaPlayer::Output::Video);
  // Paused at the start, so that Space would visibly play the film and an arrow would visibly move
  // it.
  ASSERT_TRUE(loadPaused(player, "follower.mp4", 30));
  const auto shown = showControls(player);
  MavuCinemaControls& controls = *shown;
  EXPECT_FALSE(controls.leaderNote()->isVisibleTo(&controls));
  controls.setCanControl(false);
  // Losing control alone does not bring the note. An ad takes control away as well, and there is
  // no leader to name then.
  EXPECT_FALSE(controls.leaderNote()->isVisibleTo(&controls)) << "the ad is no room";
  controls.setFollower(true);
  ASSERT_TRUE(controls.leaderNote()->isVisibleTo(&controls));
  EXPECT_EQ(controls.leaderNote()->text(), QString::fromUtf8("Управляет ведущий"));
  // The note has to end above the play button. The button's position is mapped into the controls'
  // coordinates, since it may sit inside a nested row.
  EXPECT_LT(controls.leaderNote()->geometry().bottom(),
            controls.playButton()->mapTo(&controls, QPoint(0, 0)).y());
  EXPECT_FALSE(controls.playButton()->isEnabled());
  EXPECT_FALSE(controls.findChild<MavuIconButton*>("cinemaForward10")->isEnabled());
  // Three inputs that would work for a leader: a double tap to seek, an arrow to seek and Space to
  // play. No pill may appear either, since it would announce a step that was not taken.
  QTest::mouseDClick(&controls, Qt::LeftButton, {}, QPoint(480, 60));
  QTest::keyClick(&controls, Qt::Key_Right);
  QTest::keyClick(&controls, Qt::Key_Space);
  EXPECT_FALSE(controls.seekFlash()->isVisibleTo(&controls));
  EXPECT_TRUE(player.isPaused());
  // A single step would have put the position near 10 s.
  EXPECT_LT(player.position(), 1.0);
  controls.setFollower(false);
  EXPECT_FALSE(controls.leaderNote()->isVisibleTo(&controls));
}

// The end-of-episode offer stands clear of the playback row and the seek bar.
TEST_F(CinemaControlsTest, TheEndOfferCoversNoControl) {
  MavuMediaPlayer player(MavuMediaPlayer::Output::Video);
  ASSERT_TRUE(loadFilm(player, "ending.mp4", 10));
  // The smaller size leaves less room between the offer and the rows below it, so an overlap would
  // show there first. One player serves both rounds, while the controls are new in each.
  for (const QSize size : {QSize(640, 360), QSize(480, 270)}) {
    MavuCinemaControls controls;
    controls.resize(size);
    controls.setPlayer(&player);
    int opened = 0;
    controls.setNextEpisode(QString::fromUtf8("Сезон 1 · Серия 2"), [&] { ++opened; });
    controls.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&controls));
    // The previous round may have left the film at its end, so playback is asked for again before
    // the seek.
    player.setPaused(false);
    // The film is 10 s long, so the offer has to appear within the last 0.2 s or once the film has
    // ended.
    player.seek(9.8);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return controls.nextEpisodeButton()->isVisibleTo(&controls); }, kCinemaControlsWait))
        << size.width();
    ASSERT_TRUE(controls.shown());
    const QRect offer = controls.endOffer()->geometry();
    for (QWidget* control : std::initializer_list<QWidget*>{
             controls.playButton(), controls.seekBar(), controls.settingsButton(),
             controls.findChild<MavuIconButton*>("cinemaBack10")}) {
      // Both rectangles must be in the controls' coordinates to be compared. The offer's geometry
      // already is; a control in a nested row is mapped first.
      const QRect place(control->mapTo(&controls, QPoint(0, 0)), control->size());
      EXPECT_FALSE(offer.intersects(place))
          << control->objectName().toStdString() << " under the offer at " << size.width();
    }
    controls.nextEpisodeButton()->click();
    EXPECT_EQ(opened, 1);
    // Leaves the end of the film, so that in the next round the offer has to appear through that
    // round's own seek.
    player.seek(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player.atEnd(); }, kCinemaControlsWait));
  }
}

TEST(CinemaSettingsRules, RatesInTheirShortestFormWithADecimal) {
  QStringList texts;
  // Whole rates keep one decimal, as in 1.0 and 2.0, while 0.75 and 1.25 keep both of theirs. The
  // order matters too: the settings sheet's chips are picked by index in another test.
  for (double rate : kMavuCinemaRates) texts << mavuCinemaRateText(rate);
  EXPECT_EQ(texts.join(u' '), QStringLiteral("0.5 0.75 1.0 1.25 1.5 2.0"));
}

TEST_F(CinemaControlsTest, TheSettingsSheetSetsVolumeSpeedAndQualityAndKeepsTheControls) {
  MavuMediaPlayer player(MavuMediaPlayer::Output::Video);
  ASSERT_TRUE(loadFilm(player, "settings.mp4", 10));
  // The controls are a child of this window, which deletes them. It is declared after the player,
  // so the controls go first.
  QWidget window;
  window.resize(640, 480);
  auto* controls = new MavuCinemaControls(&window);
  controls->resize(640, 480);
  // Short enough that controls which ignored the open sheet would have hidden during the playback
  // below.
  controls->setHideDelay(100ms);
  controls->setTitle(QStringLiteral("Тестовый фильм"));
  QStringList chosen;
  controls->onRendition = [&](const QString& url) { chosen << url; };
  controls->setPlayer(&player);
  controls->setRenditions({{QStringLiteral("720p"), QStringLiteral("https://a/720.mp4")},
                           {QStringLiteral("480p"), QStringLiteral("https://a/480.mp4")}},
                          QStringLiteral("https://a/720.mp4"));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  controls->settingsButton()->click();
  ASSERT_TRUE(controls->settingsOpen());
  // With the sheet already open, openSettings() returns null and does not make a second one.
  EXPECT_EQ(controls->openSettings(), nullptr);
  auto* sheet = window.findChild<MavuBottomSheet*>(QStringLiteral("cinemaSettingsSheet"));
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("cinemaSettingsTitle"))->text(),
            QStringLiteral("Тестовый фильм"));
  // While it is open the controls stay, even playing past the hide delay.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !player.isPaused(); }, kCinemaControlsWait));
  QSignalSpy moved(&player, &MavuMediaPlayer::positionChanged);
  // Two separate position updates show that the film is really advancing while the sheet is open.
  ASSERT_TRUE(moved.wait(kCinemaControlsWait));
  ASSERT_TRUE(moved.wait(kCinemaControlsWait));
  EXPECT_TRUE(controls->shown());

  auto* volume = sheet->findChild<QAbstractSlider*>(QStringLiteral("cinemaSettingsVolume"));
  volume->setValue(40);
  EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("cinemaSettingsVolumeValue"))->text(),
            QStringLiteral("40%"));
  // The slider holds whole numbers and the player a floating-point volume, so the two are compared
  // with a tolerance.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return std::abs(player.volume() - 40) < 0.5; }, kCinemaControlsWait));
  QList<MavuChip*> rates = sheet->findChildren<MavuChip*>(QStringLiteral("cinemaSettingsRate"));
  ASSERT_EQ(rates.size(), 6);
  // The chips follow the order of the rates: 0.5, 0.75, 1.0, 1.25, 1.5, 2.0. Index 2 is normal
  // speed and index 4 is 1.5.
  EXPECT_EQ(rates[2]->text(), QStringLiteral("1.0×"));
  EXPECT_TRUE(rates[2]->isChecked());
  rates[4]->click();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return std::abs(player.speed() - 1.5) < 1e-6; }, kCinemaControlsWait));
  // The chips act as one choice: checking the new rate clears the old one.
  EXPECT_TRUE(rates[4]->isChecked());
  EXPECT_FALSE(rates[2]->isChecked());

  // A quality closes the sheet and goes to the screen.
  QList<QPushButton*> qualities =
      sheet->findChildren<QPushButton*>(QStringLiteral("cinemaSettingsQuality"));
  // The automatic entry comes first, followed by the two renditions in the order given. The 720p
  // address was named as current, so index 1 is checked.
  ASSERT_EQ(qualities.size(), 3);
  EXPECT_EQ(qualities[0]->text(), QStringLiteral("Авто"));
  EXPECT_FALSE(qualities[0]->isChecked());
  EXPECT_TRUE(qualities[1]->isChecked());
  // The sheet does not switch the stream itself: it passes the address of the rendition to
  // onRendition, then closes.
  qualities[2]->click();
  EXPECT_EQ(chosen, QStringList{QStringLiteral("https://a/480.mp4")});
  EXPECT_FALSE(controls->settingsOpen());

  // A follower sees the speed refused.
  controls->setCanControl(false);
  // Returns the new sheet this time, because choosing a quality closed the first one.
  MavuBottomSheet* again = controls->openSettings();
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->findChild<QLabel*>(QStringLiteral("cinemaSettingsFollower")), nullptr);
  for (MavuChip* chip : again->findChildren<MavuChip*>(QStringLiteral("cinemaSettingsRate")))
    EXPECT_FALSE(chip->isEnabled());
  again->close();
}

// Rows of one group share an object name, so the result is the whole group, in the order in which
// the checks index it. A group the sheet does not offer gives an empty list.
QList<QPushButton*> options(QWidget* sheet, const char* name) {
  return sheet->findChildren<QPushButton*>(QLatin1String(name));
}

QStringList titles(const QList<QPushButton*>& buttons) {
  QStringList out;
  // The accessible name carries the whole label of a row, which the checks compare and split.
  for (QPushButton* button : buttons) out << button->accessibleName();
  return out;
}

TEST_F(CinemaControlsTest, TheSheetOffersFitDubsAudioTracksAndSubtitles) {
  const QDir scratch(mavu::test::scratchDir());
  const QString film = scratch.filePath(QStringLiteral("dubbed.mp4"));
  ASSERT_TRUE(mavu::test::makeTestDubbedFilm(film, 6));
  const QString subtitles = scratch.filePath(QStringLiteral("added-subtitles.vtt"));
  {
    // The block closes the file before the player opens it, so the text is written out and not
    // left in a buffer.
    QFile file(subtitles);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("WEBVTT\n\n00:00.000 --> 00:05.000\nПривет\n");
  }
  MavuMediaPlayer player(MavuMediaPlayer::Output::Video);
  // Connected before load(), for the same reason as in loadFilm().
  QSignalSpy loaded(&player, &MavuMediaPlayer::entryLoaded);
  player.load(film, 0);
  ASSERT_TRUE(loaded.wait(kCinemaControlsWait));
  // The subtitle file's name and language are single arguments, whatever they hold.
  ASSERT_TRUE(mavuWait(mavuAddSubtitle(player, subtitles, QStringLiteral("Русские; run echo"),
                                       QStringLiteral("ru"))));
  // The command having succeeded does not mean that the track list shows the new track yet, so the
  // list itself is polled until it holds exactly one subtitle.
  const bool added = QTest::qWaitFor(
      [&] {
        const auto tracks = mavuMediaTracks(player);
        return std::count_if(tracks.begin(), tracks.end(), [](const MavuMediaTrack& t) {
                 return t.kind == MavuMediaTrack::Kind::Subtitle;
               }) == 1;
      },
      kCinemaControlsWait);
  // A dump of the tracks as kind, id and title, printed if the subtitle did not turn up.
  QStringList seen;
  for (const MavuMediaTrack& t : mavuMediaTracks(player))
    seen << QString::number(int(t.kind)) + QLatin1Char(':') + t.id + QLatin1Char(':') + t.title;
  ASSERT_TRUE(added) << seen.join(QStringLiteral(", ")).toStdString();
  QWidget window;
  window.resize(640, 900);
  auto* controls = new MavuCinemaControls(&window);
  controls->resize(640, 900);
  controls->setPlayer(&player);
  const CinemaDub russian{{QStringLiteral("Дубляж"), QStringLiteral("https://a/ru.m3u8")}, {}};
  const CinemaDub original{{QStringLiteral("Оригинал"), QStringLiteral("https://a/en.m3u8")}, {}};
  // The first dub is named as the current one, which decides below which row does nothing and
  // which one switches.
  controls->setDubs({russian, original}, QStringLiteral("Дубляж"), {});
  QList<CinemaDub> dubs;
  controls->onDub = [&](const CinemaDub& dub) { dubs << dub; };
  QList<MavuCinemaFit> fits;
  controls->onFitChanged = [&](MavuCinemaFit fit) { fits << fit; };
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  MavuBottomSheet* sheet = controls->openSettings();
  ASSERT_NE(sheet, nullptr);
  // Fit: contain first; cover goes to the screen and keeps the sheet.
  QList<MavuChip*> fitChips = sheet->findChildren<MavuChip*>(QStringLiteral("cinemaSettingsFit"));
  ASSERT_EQ(fitChips.size(), 2);
  EXPECT_EQ(fitChips[0]->text(), QStringLiteral("Вписать"));
  EXPECT_TRUE(fitChips[0]->isChecked());
  // One click has three effects: the callback runs once, the chip is checked and fit() changes.
  // The sheet stays open for the checks that follow.
  fitChips[1]->click();
  ASSERT_EQ(fits.size(), 1);
  EXPECT_TRUE(fits[0] == MavuCinemaFit::Cover);
  EXPECT_TRUE(fitChips[1]->isChecked());
  EXPECT_TRUE(controls->fit() == MavuCinemaFit::Cover);

  // Two audio tracks by language under "Звуковая дорожка" (dubs are offered too).
  const QList<QPushButton*> audio = options(sheet, "cinemaSettingsAudio");
  ASSERT_EQ(audio.size(), 2);
  EXPECT_TRUE(titles(audio)[0].startsWith(QStringLiteral("Русский · ")));
  EXPECT_TRUE(titles(audio)[1].startsWith(QStringLiteral("Английский · ")));
  EXPECT_TRUE(audio[0]->isChecked());
  audio[1]->click();
  // The row's name ends with the track's id after the separator. Taking the part after " · " gives
  // the value the player must report as selected.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return mavuSelectedTrack(player, MavuMediaTrack::Kind::Audio) ==
               titles(audio)[1].section(QStringLiteral(" · "), 1);
      },
      kCinemaControlsWait));
  EXPECT_TRUE(audio[1]->isChecked());
  EXPECT_FALSE(audio[0]->isChecked());
  // The chosen row shows its check; the others none.
  const auto checkShown = [](QPushButton* row) {
    // Visibility is asked relative to the row, so the answer does not depend on whether the sheet
    // around it is on screen.
    const QLabel* check = row->findChild<QLabel*>(QStringLiteral("cinemaSettingsCheck"));
    return check && check->isVisibleTo(row);
  };
  EXPECT_TRUE(checkShown(audio[1]));
  EXPECT_FALSE(checkShown(audio[0]));

  // Subtitles: off first, then the added file by its title.
  const QList<QPushButton*> subs = options(sheet, "cinemaSettingsSubtitle");
  // The title comes back whole, semicolon included, so it was not split into further arguments on
  // its way to the player.
  ASSERT_EQ(titles(subs),
            (QStringList{QStringLiteral("Выключены"), QStringLiteral("Русские; run echo")}));
  subs[0]->click();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // mpv reports "no" for a kind of track that is switched off.
        return mavuSelectedTrack(player, MavuMediaTrack::Kind::Subtitle) == QStringLiteral("no");
      },
      kCinemaControlsWait));
  // A track added while the sheet is open joins its choices.
  ASSERT_TRUE(
      mavuWait(mavuAddSubtitle(player, subtitles, QStringLiteral("Вторые"), QStringLiteral("en"))));
  // The rows are looked up again on every poll, because the sheet may rebuild them when the track
  // list changes. The `subs` pointers from before are not used past this point.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return titles(options(sheet, "cinemaSettingsSubtitle")) ==
               QStringList{QStringLiteral("Выключены"), QStringLiteral("Русские; run echo"),
                           QStringLiteral("Вторые")};
      },
      kCinemaControlsWait))
      << titles(options(sheet, "cinemaSettingsSubtitle")).join(u',').toStdString();
  // The video tier of the stream itself, alone: no default entry.
  EXPECT_EQ(titles(options(sheet, "cinemaSettingsQuality")), QStringList{QStringLiteral("120p")});

  // The selected dub does nothing; the other closes the sheet and switches.
  const QList<QPushButton*> dubOptions = options(sheet, "cinemaSettingsDub");
  // The row names are compared first, so the indexes used for the clicks below are known to mean
  // these two dubs.
  ASSERT_EQ(titles(dubOptions),
            (QStringList{QStringLiteral("Дубляж"), QStringLiteral("Оригинал")}));
  dubOptions[0]->click();
  EXPECT_TRUE(dubs.isEmpty());
  EXPECT_TRUE(controls->settingsOpen());
  dubOptions[1]->click();
  ASSERT_EQ(dubs.size(), 1);
  // The callback gets the complete dub, equal to the one passed to setDubs(), and not just its
  // name.
  EXPECT_EQ(dubs[0], original);
  EXPECT_FALSE(controls->settingsOpen());

  // Cover is mpv's panscan.
  EXPECT_TRUE(mavuSetPanscan(player, 1));
  EXPECT_EQ(mavuPanscan(player), 1);
}

}  // namespace

TEST_F(CinemaControlsTest, PicturesOfTheRoomControlsInEachDesign) {
  MavuMediaPlayer player(MavuMediaPlayer::Output::Video);
  ASSERT_TRUE(loadFilm(player, "pictures.mp4", 10));
  // A still player keeps the controls from hiding between the grabs, so each picture shows them.
  player.setPaused(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.isPaused(); }, kCinemaControlsWait));
  // The picture itself needs GL; black stands in for it.
  QWidget surface;
  QPalette black = surface.palette();
  black.setColor(QPalette::Window, Qt::black);
  surface.setPalette(black);
  // A plain widget paints its palette's window colour only with this switched on.
  surface.setAutoFillBackground(true);
  surface.resize(800, 450);
  auto* controls = new MavuCinemaControls(&surface);
  controls->resize(surface.size());
  controls->setTitle(QString::fromUtf8("Ледокол"));
  controls->setPlayer(&player);
  controls->setFullscreen(true);
  controls->setCanControl(false);
  // The callback does nothing, but it is not empty, so the chat button is shown. With three
  // watchers and no control, the pictures show a follower's view.
  controls->setRoom(3, [] {});
  surface.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&surface));
  const QString folder = mavu::test::outputDir(QStringLiteral("cinema_player"));
  for (const auto& design : mavu::test::kDesigns) {
    // The design changes for the whole application; the events are then processed so that the
    // widgets are restyled before the grab.
    MavuAppearance::instance().showForTesting(design.design);
    QApplication::processEvents();
    const QImage room = surface.grab().toImage();
    ASSERT_FALSE(room.isNull());
    EXPECT_TRUE(room.save(QStringLiteral("%1/room_controls_%2.png").arg(folder, design.name)));
  }
  // The appearance is shared by the whole process, so the design shown last must not carry over
  // into later tests.
  MavuAppearance::instance().resetForTesting();
}
