// The feed's inline video and its controls on real libmpv with null outputs,
// playing clips made here and served by the local gateway over https.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "gateway/mavu_test_gateway.h"
#include "gateway/mavu_test_wait.h"
#include "media_player/mavu_null_outputs.h"
#include "media_player/mavu_test_clip.h"
#include "services/feed/mavu_feed_video_state.h"
#include "services/feed/mavu_video_controls_state.h"
#include "services/gateway/mavu_playback_focus.h"
#include "services/media_player/mavu_media_player.h"
#include "support/test_paths.h"
#include "support/test_signal.h"

using namespace std::chrono_literals;

namespace {

// Runs the video state and its controls against a live player: one clip is made, the gateway
// serves it at several paths, and the tests start a video, wait until its position moves and then
// compare states. The clip and the gateway are made on first use and shared by the fixture's
// tests, while each test builds its own states. The playback focus and the last started player
// belong to no single video, so what one start leaves there is seen by the next. Waits are in
// milliseconds and end as soon as their condition holds.
constexpr int kWait = 20000;

// The lambda runs once, on the first call, and its result is kept for the whole process. A failure
// is kept too, as an empty array, so the clip is not tried again for later tests.
QByteArray film() {
  static const QByteArray bytes = [] {
    const QString path = QDir(mavu::test::scratchDir()).filePath(QStringLiteral("feed_film.mp4"));
    if (!mavu::test::makeTestFilm(path, 6)) return QByteArray();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();
  return bytes;
}

// Holds the focus until released: a player being activated waits for it.
class HeldPausable : public QObject, public MavuPausable {
 public:
  // `asked` is set before the wait, so a test can see that an activation has reached this point
  // and is now stuck here. Once the object has a name, pause() returns without waiting.
  QCoro::Task<void> pause() override {
    asked = true;
    if (objectName().isEmpty()) co_await mavu::test::signalGate(this, &QObject::objectNameChanged);
  }
  // Naming the object emits the inherited objectNameChanged, which the gate in pause() waits for;
  // the class thus needs no signal of its own.
  void release() { setObjectName(QStringLiteral("released")); }
  bool asked = false;
};

class FeedVideoTest : public ::testing::Test {
 protected:
  // Held by a static pointer and not deleted. The null outputs get the gateway's certificate
  // before the first player is made. The three paths serve the same bytes, so tests tell qualities
  // apart by label and URL, not by content.
  static MavuTestGateway& gateway() {
    static MavuTestGateway* made = [] {
      auto* g = new MavuTestGateway;
      mavu::test::useNullMediaOutputs(g->caPem());
      g->serveMedia(QStringLiteral("/media/480.mp4"), film());
      g->serveMedia(QStringLiteral("/media/1080.mp4"), film());
      g->serveMedia(QStringLiteral("/media/original.mp4"), film());
      return g;
    }();
    return *made;
  }
  // A fatal failure here keeps the test body from running, so no test plays an empty clip.
  void SetUp() override { ASSERT_FALSE(film().isEmpty()) << "could not make a film"; }

  static QUrl media(const char* name) {
    return QUrl(gateway().baseUrl() + QStringLiteral("/media/") + QString::fromLatin1(name));
  }
  // 1080p stands first, so a start at 480p shows that list order alone does not decide.
  static MavuVideoSources twoQualities() {
    return {{QStringLiteral("1080p"), media("1080.mp4")},
            {QStringLiteral("480p"), media("480.mp4")}};
  }
  // A position above 0 means playback really moves, not just that the file opened. ASSERT needs a
  // void function and returns only from this helper, not from the test that called it.
  static void waitPlaying(MavuMediaPlayer* player) {
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !player->isIdle() && player->duration() > 0 && player->position() > 0; },
        kWait))
        << player->errorText().toStdString();
  }
};

// With 1080p and 480p on offer the start takes 480p; with a single source of another label it
// takes that one.
TEST_F(FeedVideoTest, StartsTheFirstAvailableQualityInTheFocusAndTheSlot) {
  const struct {
    MavuVideoSources sources;
    const char* expected;
  } cases[] = {
      {twoQualities(), "480p"},
      {{{QStringLiteral("Оригинал"), media("original.mp4")}}, "Оригинал"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    MavuFeedVideoState video(QString(), c.sources, nullptr);
    mavuWait(video.start());
    ASSERT_NE(video.player(), nullptr) << video.error().value_or(QString()).toStdString();
    EXPECT_EQ(video.quality(), QString::fromUtf8(c.expected));
    EXPECT_FALSE(video.isLoading());
    EXPECT_EQ(MavuFeedVideoState::lastStarted(), video.player());
    EXPECT_TRUE(MavuPlaybackFocus::active().contains(video.player()));
    waitPlaying(video.player());
    EXPECT_EQ(video.offlineSource(), video.sourceOf(QString::fromUtf8(c.expected)));
    // Leaving gives back the player, the last-started slot and the focus. It must happen in every
    // round, as the next case checks the same shared slot and focus.
    video.leave();
    EXPECT_EQ(video.player(), nullptr);
    EXPECT_EQ(MavuFeedVideoState::lastStarted(), nullptr);
    EXPECT_TRUE(MavuPlaybackFocus::active().isEmpty());
  }
}

// With an empty source list start() runs the callback once, and makes neither a player nor an
// error.
TEST_F(FeedVideoTest, WithoutSourcesTheButtonOpensThePostOnTheSite) {
  int opened = 0;
  MavuFeedVideoState video(QStringLiteral("http://img.example.org/p.jpg"), {}, [&] { ++opened; });
  EXPECT_TRUE(video.poster().isEmpty()) << "only https posters are shown";
  // Both are https, but the first carries user info and the second has no host.
  for (const char* poster : {"https://user@img.example.org/p.jpg", "https:///p.jpg"})
    EXPECT_TRUE(MavuFeedVideoState(QString::fromLatin1(poster), {}, nullptr).poster().isEmpty())
        << poster;
  EXPECT_FALSE(MavuFeedVideoState(QStringLiteral("https://img.example.org/p.jpg"), {}, nullptr)
                   .poster()
                   .isEmpty());
  mavuWait(video.start());
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(video.player(), nullptr);
  EXPECT_FALSE(video.error().has_value());
  EXPECT_FALSE(video.offlineSource().has_value());
}

// The first video is paused through the shared focus and not torn down: its player and position
// remain, so it could go on from there.
TEST_F(FeedVideoTest, ASecondVideoPausesTheFirstWhichKeepsItsPlayer) {
  MavuFeedVideoState first(QString(), twoQualities(), nullptr);
  mavuWait(first.start());
  waitPlaying(first.player());
  MavuFeedVideoState second(QString(), twoQualities(), nullptr);
  mavuWait(second.start());
  waitPlaying(second.player());
  ASSERT_NE(first.player(), nullptr);
  EXPECT_TRUE(first.player()->isPaused());
  EXPECT_GT(first.player()->position(), 0);
  EXPECT_EQ(MavuFeedVideoState::lastStarted(), second.player());
  // The focus lists only the second player; a paused one does not stay in it.
  EXPECT_EQ(MavuPlaybackFocus::active(), QList<MavuPausable*>{second.player()});
}

// Nothing is served at the path at first, so the load fails; the clip is put there before the
// retry.
TEST_F(FeedVideoTest, AMissingSourceFailsOverTheVideoAndRetryStartsAgain) {
  const QString path = QStringLiteral("/media/late.mp4");
  MavuFeedVideoState video(QString(), {{QStringLiteral("720p"), QUrl(gateway().baseUrl() + path)}},
                           nullptr);
  QSignalSpy changed(&video, &MavuFeedVideoState::changed);
  mavuWait(video.start());
  // The failure is reported by the player, possibly after start() has finished, hence the wait.
  ASSERT_TRUE(QTest::qWaitFor([&] { return video.error().has_value(); }, kWait));
  EXPECT_TRUE(video.error()->startsWith(QStringLiteral("Не удалось воспроизвести видео: ")))
      << video.error()->toStdString();

  // The gateway outlives this test, so no other test may count on this path being absent.
  gateway().serveMedia(path, film());
  mavuWait(video.retry());
  EXPECT_FALSE(video.error().has_value());
  waitPlaying(video.player());
  EXPECT_EQ(video.quality(), QStringLiteral("720p"));
}

TEST_F(FeedVideoTest, APausedSwitchKeepsPausedAtThePositionAndTheSameLabelDoesNothing) {
  MavuFeedVideoState video(QString(), twoQualities(), nullptr);
  mavuWait(video.start());
  // The pointer and the spies below are used across the switch, which must therefore load into the
  // same player.
  MavuMediaPlayer* player = video.player();
  waitPlaying(player);
  player->setPaused(true);
  player->seek(3);
  // Seeking takes time; 2.9 leaves room for landing just short of 3.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return player->isPaused() && player->position() >= 2.9; }, kWait));
  const double at = player->position();
  // Attached after the first quality has loaded, so only loads and ends caused from here on are
  // counted.
  QSignalSpy loads(player, &MavuMediaPlayer::entryLoaded);
  QSignalSpy ended(player, &MavuMediaPlayer::entryEnded);

  mavuWait(video.setQuality(QStringLiteral("480p")));
  mavuWait(video.setQuality(QStringLiteral("4k")));
  EXPECT_EQ(video.quality(), QStringLiteral("480p"));

  mavuWait(video.setQuality(QStringLiteral("1080p")));
  EXPECT_EQ(video.quality(), QStringLiteral("1080p"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !loads.isEmpty(); }, kWait));
  // The player reports in order: a load made for the same label or the
  // unknown one would have ended before the new quality's opened.
  EXPECT_EQ(loads.size(), 1) << "nothing is loaded again";
  EXPECT_EQ(ended.size(), 1) << "only the first quality's entry ends";
  // The position comes back only after the new file has opened. From 3, anything between 2.5 and
  // 3.5 passes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(player->position() - at) < 0.5; }, kWait))
      << player->position();
  EXPECT_TRUE(player->isPaused());
  EXPECT_EQ(video.offlineSource(), media("1080.mp4"));
}

TEST_F(FeedVideoTest, AVideoThatLeavesDuringTheFocusWaitMakesNoPlayer) {
  HeldPausable other;
  // The focus is taken first, so the video's start has somebody to pause and gets stuck in
  // HeldPausable::pause().
  mavuWait(MavuPlaybackFocus::activate(&other));
  auto video = std::make_unique<MavuFeedVideoState>(QString(), twoQualities(), nullptr);
  auto starting = video->start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return other.asked; }, kWait));
  EXPECT_TRUE(video->isLoading());
  // Leaving has to come before the release; the other way round the start could finish and keep
  // its player.
  video->leave();
  other.release();
  mavuWait(std::move(starting));
  EXPECT_EQ(video->player(), nullptr);
  EXPECT_EQ(MavuFeedVideoState::lastStarted(), nullptr);
  // The player made meanwhile went with the start: nothing of it stays active.
  EXPECT_TRUE(MavuPlaybackFocus::active().isEmpty());
}

TEST(FeedVideoControlsText, ClockAndSpeedLabels) {
  // Hours appear only from 3600 seconds on: 3723 is 1 h, 2 min and 3 s, while 3545 stays "59:05".
  // Negative time reads as zero.
  const struct {
    double seconds;
    const char* text;
  } clocks[] = {{0, "00:00"},      {59, "00:59"},       {59 * 60 + 5, "59:05"},
                {3723, "1:02:03"}, {36000, "10:00:00"}, {-3, "00:00"}};
  for (const auto& c : clocks)
    EXPECT_EQ(MavuVideoControlsState::clock(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
  // One decimal is always shown, a second only when it is needed.
  const struct {
    double rate;
    const char* text;
  } speeds[] = {{1.0, "1.0x"}, {0.75, "0.75x"}, {0.5, "0.5x"}, {2.0, "2.0x"}, {1.25, "1.25x"}};
  for (const auto& s : speeds)
    EXPECT_EQ(MavuVideoControlsState::speedLabel(s.rate), QString::fromLatin1(s.text));
}

// The steps build on each other: each one starts from the position, visibility and timer the
// previous one left.
TEST_F(FeedVideoTest, ControlsSkipWithinTheClipAndHideOnlyWhilePlaying) {
  MavuFeedVideoState video(QString(), twoQualities(), nullptr);
  mavuWait(video.start());
  MavuMediaPlayer* player = video.player();
  waitPlaying(player);
  MavuVideoControlsState controls(player);
  controls.setHideDelay(100ms);
  EXPECT_TRUE(controls.playing());
  EXPECT_TRUE(controls.visible());

  // Double taps against the video's own width; clamped to 0 and the duration.
  controls.doubleTap(10, 400);
  // A tap at 10 of 400 is on the left and skips back; so near the start it stops at 0.
  EXPECT_EQ(controls.position(), 0);
  controls.doubleTap(390, 400);
  // A tap at 390 skips 10 seconds forward from 0, or to the end of a shorter clip. It is read
  // without a wait, so the controls must report the target at once.
  EXPECT_DOUBLE_EQ(controls.position(), std::min(10.0, controls.duration()));
  EXPECT_LE(controls.position(), controls.duration());
  // The slider counts in milliseconds.
  EXPECT_EQ(controls.sliderMaximum(), std::llround(controls.duration() * 1000));
  // Going back past the start gives 0, and also takes playback away from the end for the steps
  // below.
  controls.skip(-100);
  EXPECT_EQ(controls.position(), 0);

  ASSERT_TRUE(QTest::qWaitFor([&] { return !controls.visible(); }, kWait));
  controls.toggleVisible();
  EXPECT_TRUE(controls.visible());
  EXPECT_TRUE(controls.hideTimerRunning());

  // Paused: the controls stay.
  controls.togglePlaying();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !controls.playing(); }, kWait));
  EXPECT_TRUE(controls.visible());
  EXPECT_FALSE(controls.hideTimerRunning());

  // A menu keeps them open while playing; the mute button does not restart the delay.
  // From here on the delay outlasts the waits, so a running timer is seen.
  controls.setHideDelay(10min);
  controls.togglePlaying();
  ASSERT_TRUE(QTest::qWaitFor([&] { return controls.playing(); }, kWait));
  EXPECT_TRUE(controls.hideTimerRunning());
  controls.holdOpen();
  EXPECT_FALSE(controls.hideTimerRunning());
  controls.toggleMute();
  ASSERT_TRUE(QTest::qWaitFor([&] { return controls.volume() == 0; }, kWait));
  EXPECT_FALSE(controls.hideTimerRunning());
  // Unmuting brings back the volume from before the mute, here 100.
  controls.toggleMute();
  ASSERT_TRUE(QTest::qWaitFor([&] { return controls.volume() == 100; }, kWait));

  // Choosing a speed ends the hold set by holdOpen(), so the hide timer runs again.
  controls.chooseSpeed(0.75);
  ASSERT_TRUE(QTest::qWaitFor([&] { return controls.rate() == 0.75; }, kWait));
  EXPECT_TRUE(controls.hideTimerRunning());

  // The slider's drag shows its own value until released.
  controls.startDrag();
  EXPECT_FALSE(controls.hideTimerRunning());
  controls.drag(1500);
  EXPECT_EQ(controls.sliderValue(), 1500);
  // The released value counts, not the last dragged 1500.
  controls.release(2000);
  EXPECT_EQ(controls.sliderValue(), 2000);
  EXPECT_TRUE(controls.hideTimerRunning());
}

}  // namespace
