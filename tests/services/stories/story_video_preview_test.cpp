// The composer's in-memory video preview against libmpv with null outputs:
// a clip made here, read from memory.
#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include "gateway/mavu_test_wait.h"
#include "media_player/mavu_null_outputs.h"
#include "media_player/mavu_player_waits.h"
#include "media_player/mavu_test_clip.h"
#include "services/gateway/mavu_playback_focus.h"
#include "services/media_player/mavu_media_player.h"
#include "services/stories/mavu_story_video_preview_state.h"

namespace {

// Milliseconds, used as the upper bound of each wait. qWaitFor returns as soon as its condition
// holds, so a generous limit costs time in a failing run and none in a passing one.
constexpr int kStoryVideoPreviewWait = 30000;

class StoryVideoPreviewTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the null outputs are in place before a player
  // exists.
  static void SetUpTestSuite() { mavu::test::useNullMediaOutputs(); }
  // Makes the clips afresh for each test. An ASSERT that fails in SetUp makes googletest skip the
  // test body, so no test runs on an empty clip.
  void SetUp() override {
    ASSERT_TRUE(mavu::test::makeTestFilm(dir.filePath("clip.mp4"), 3));
    ASSERT_TRUE(mavu::test::makeTestTone(dir.filePath("tone.mp3"), 20));
    QFile file(dir.filePath("clip.mp4"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The preview is given these bytes and no path; the tone stays a file for the ordinary player
    // to open.
    clip = file.readAll();
  }
  QTemporaryDir dir;
  QByteArray clip;
};

TEST_F(StoryVideoPreviewTest, LoopsSilentlyBesideAFocusedPlayerAndFollowsTheForeground) {
  MavuMediaPlayer focused;
  mavuWait(MavuPlaybackFocus::activate(&focused));
  focused.open(dir.filePath("tone.mp3"));
  // The tone must really be running before the preview starts. Otherwise the later check that the
  // focused player is not paused would say nothing about the preview's effect on it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return focused.position() > 0; }, kStoryVideoPreviewWait));

  MavuStoryVideoPreviewState preview(clip);
  ASSERT_TRUE(QTest::qWaitFor([&] { return preview.ready(); }, kStoryVideoPreviewWait));
  EXPECT_FALSE(preview.failed());
  MavuMediaPlayer& player = *preview.player();
  EXPECT_DOUBLE_EQ(player.volume(), 0);
  EXPECT_TRUE(player.loopsFile());
  // The preview's player stays out of the focus list, which lets it run without taking the focus
  // from the other player.
  EXPECT_FALSE(MavuPlaybackFocus::active().contains(&player));
  // The 3 s clip comes round again while the focused player goes on.
  ASSERT_TRUE(mavu::test::cameRoundAgain(player, kStoryVideoPreviewWait));
  // A looping file wraps round without being left in the finished state.
  EXPECT_FALSE(player.atEnd());
  EXPECT_FALSE(focused.isPaused());
  EXPECT_TRUE(MavuPlaybackFocus::active().contains(&focused));

  preview.setForeground(false);
  // Polled, because the player may take up the change some time after setForeground returns.
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.isPaused(); }, kStoryVideoPreviewWait));
  preview.setForeground(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !player.isPaused(); }, kStoryVideoPreviewWait));
  // This test took the focus by hand, so it gives it back while the player still exists.
  MavuPlaybackFocus::release(&focused);
}

TEST_F(StoryVideoPreviewTest, OpenedInTheBackgroundItWaitsPausedUntilResumed) {
  MavuStoryVideoPreviewState preview(clip, false);
  // Before the video is open, a change of foreground neither plays nor pauses.
  preview.setForeground(true);
  // The last word before the opening ends is "background", so the video has to come up paused.
  preview.setForeground(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return preview.ready(); }, kStoryVideoPreviewWait));
  EXPECT_TRUE(preview.player()->isPaused());
  // Near the start means nothing was played during the opening. The later threshold of 0.2 lies
  // above this one, so it can be passed only by playing on after the resume.
  EXPECT_LT(preview.player()->position(), 0.1);
  preview.setForeground(true);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return preview.player()->position() > 0.2; }, kStoryVideoPreviewWait));
}

TEST_F(StoryVideoPreviewTest, BytesThatAreNoVideoFailInsteadOfSpinningForever) {
  // Two ways of being no video: 4096 bytes with no container structure at all, and the first 64
  // bytes of the real clip, which begin properly and then break off.
  for (const QByteArray& junk : {QByteArray(4096, 'x'), clip.left(64)}) {
    MavuStoryVideoPreviewState preview(junk);
    // Connected after the constructor has returned, so it catches the failure only because that is
    // reported later, from the event loop.
    QSignalSpy changes(&preview, &MavuStoryVideoPreviewState::changed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.failed(); }, kStoryVideoPreviewWait))
        << junk.size();
    EXPECT_FALSE(preview.ready());
    // Opened means that the opening has ended, whatever its outcome: here it is true together with
    // failed, while ready stays false.
    EXPECT_TRUE(preview.opened());
    EXPECT_FALSE(changes.isEmpty());
  }
}

TEST_F(StoryVideoPreviewTest, ClosedWhileItOpensThePlayerGoesOnceTheOpeningHasEnded) {
  // A QPointer becomes null when its object is destroyed, so it can watch the player past the life
  // of the preview that made it.
  QPointer<MavuMediaPlayer> player;
  {
    MavuStoryVideoPreviewState preview(clip);
    player = preview.player();
    // Guards the scenario: if the opening had already ended here, the scope would close an open
    // preview and test the other case.
    ASSERT_FALSE(preview.opened());
  }
  // Not cut off halfway: still there right after, paused, then disposed.
  EXPECT_FALSE(player.isNull());
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.isNull(); }, kStoryVideoPreviewWait));
  // Returns false on a timeout, so this also checks that no pool task is still running when the
  // test ends.
  EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(kStoryVideoPreviewWait));

  // Closed once open: disposed at once.
  {
    MavuStoryVideoPreviewState preview(clip);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.ready(); }, kStoryVideoPreviewWait));
    player = preview.player();
  }
  EXPECT_TRUE(player.isNull());
  EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(kStoryVideoPreviewWait));
}

TEST_F(StoryVideoPreviewTest, AHeldOpeningBeginsOnOpenOnceAndAClosedOneGoesAtOnce) {
  using Opening = MavuStoryVideoPreviewState::Opening;
  {
    MavuStoryVideoPreviewState preview(clip, true, Opening::Held);
    // The player exists from construction even when the opening is held, so the spy can be
    // attached before anything loads.
    QSignalSpy loaded(preview.player(), &MavuMediaPlayer::entryLoaded);
    EXPECT_FALSE(preview.opened());
    preview.open();
    // The second call has to change nothing; a repeated opening would show as a second
    // entryLoaded.
    preview.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.ready(); }, kStoryVideoPreviewWait));
    EXPECT_FALSE(preview.failed());
    EXPECT_EQ(loaded.size(), 1);
  }
  QPointer<MavuMediaPlayer> player;
  {
    MavuStoryVideoPreviewState preview(clip, true, Opening::Held);
    player = preview.player();
  }
  // With no opening begun there is nothing to wait out, so the player is gone as soon as the scope
  // ends.
  EXPECT_TRUE(player.isNull());
  EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(kStoryVideoPreviewWait));
}

}  // namespace
