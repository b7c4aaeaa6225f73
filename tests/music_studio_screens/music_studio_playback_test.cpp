// The studio's playback on the real libmpv backend with null outputs, over
// MP3 tones made here: the play button toggling, a track that ended starting
// again, comparing versions from a pause, and the studio queue started while
// nothing plays.
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "base/mavu_launch.h"
#include "fake_music_backend.h"
#include "media_player/mavu_null_outputs.h"
#include "media_player/mavu_scratch_tone.h"
#include "media_player/mavu_test_clip.h"
#include "operations_fixture.h"
#include "screens/music_studio/mavu_music_studio_playback.h"
#include "services/music/mavu_music_media_backend.h"
#include "services/music/mavu_music_player.h"
#include "support/test_paths.h"

using namespace std::chrono_literals;

namespace {

QString hexId(char c) { return QString(32, QLatin1Char(c)); }

QString tone(double seconds, int hertz) { return mavu::test::scratchTone(seconds, hertz); }

QJsonObject track(char c) {
  return {{"id", hexId(c)},
          {"mime", "audio/mpeg"},
          {"title", QStringLiteral("Вариант %1").arg(QLatin1Char(c))},
          {"published", true}};
}

bool until(const std::function<bool()>& done) { return QTest::qWaitFor(done, 20000); }

}  // namespace

// The tones play through a real player, so states arrive with time: each test launches a command,
// waits until it has settled, then waits for the player to show the effect.
class MusicStudioPlayback : public OperationsFixture {
 protected:
  void SetUp() override {
    mavu::test::useNullMediaOutputs(gateway.caPem());
    // The lengths matter: 8 seconds leave room to pause and compare before a or b runs out, while
    // c ends by itself after 1.2 seconds for the test of a finished track.
    files = {{hexId('a'), tone(8, 440)}, {hexId('b'), tone(8, 660)}, {hexId('c'), tone(1.2, 550)}};
    for (const QString& file : files) ASSERT_FALSE(file.isEmpty()) << "sox could not make a tone";
    auto made = std::make_unique<MavuMusicMediaBackend>();
    // Checked before the backend is moved into the player below, after which `made` is null.
    ASSERT_TRUE(made->mediaPlayer().isReady()) << made->mediaPlayer().errorText().toStdString();
    MavuMusicPlayerOptions options;
    options.library.folder = folder.path();
    options.random = [](int) { return 0; };
    // Answers with the local tone for a known id, so these tracks play from disk; nullopt means
    // that no file is kept for the id.
    options.cachedFile = [this](QString id) {
      if (!files.contains(id)) return readyCachedFile(std::nullopt);
      return readyCachedFile(files.value(id));
    };
    player = std::make_unique<MavuMusicPlayer>(api(), std::move(made), options);
    wait(player->library().load());
    player->library().cacheCatalog({track('a'), track('b'), track('c')});
    playback = std::make_unique<MavuMusicStudioPlayback>(*player);
  }
  // The playback refers to the player, so it goes first. The player is null if an ASSERT in SetUp
  // failed before it was made, as TearDown runs even then.
  void TearDown() override {
    playback.reset();
    if (player) player->dispose();
  }

  QList<MavuStudioPreviewVersion> versions() const {
    return {{hexId('a'), 1, false}, {hexId('b'), 2, false}};
  }
  // Says only that no start is pending any more. Whether the track is then playing or paused is a
  // separate wait in the tests.
  bool settled() {
    return until([&] { return !playback->startingTrackId().has_value(); });
  }

  QTemporaryDir folder;
  QHash<QString, QString> files;
  std::unique_ptr<MavuMusicPlayer> player;
  std::unique_ptr<MavuMusicStudioPlayback> playback;
};

TEST_F(MusicStudioPlayback, ThePlayButtonTogglesTheCurrentVersion) {
  mavuLaunch(playback.get(), playback->play(hexId('a'), versions()), "test play");
  ASSERT_TRUE(settled());
  ASSERT_TRUE(until([&] { return playback->isPlaying(hexId('a')); }));
  EXPECT_TRUE(playback->previewShown());
  EXPECT_EQ(playback->previewLine(), QStringLiteral("Сравнение версий"));

  // The same call as the first one: for the current track, play() pauses while it is playing and
  // resumes it while it is paused.
  mavuLaunch(playback.get(), playback->play(hexId('a'), versions()), "test pause");
  ASSERT_TRUE(settled());
  ASSERT_TRUE(until([&] { return !player->playing(); }));
  EXPECT_EQ(playback->currentId(), hexId('a'));

  mavuLaunch(playback.get(), playback->play(hexId('a'), versions()), "test resume");
  ASSERT_TRUE(settled());
  EXPECT_TRUE(until([&] { return playback->isPlaying(hexId('a')); }));
}

TEST_F(MusicStudioPlayback, ATrackThatEndedStartsAgain) {
  mavuLaunch(playback.get(), playback->play(hexId('c')), "test play");
  ASSERT_TRUE(settled());
  ASSERT_TRUE(until([&] { return player->mediaPlayer().completed(); }));
  // Again the same call, but the track has completed, so it must neither pause nor resume at the
  // very end; it has to begin anew.
  mavuLaunch(playback.get(), playback->play(hexId('c')), "test play again");
  ASSERT_TRUE(settled());
  EXPECT_TRUE(until([&] { return playback->isPlaying(hexId('c')); }));
  EXPECT_EQ(playback->currentId(), hexId('c'));
}

TEST_F(MusicStudioPlayback, ComparingFromAPauseGoesOnAtThePosition) {
  mavuLaunch(playback.get(), playback->play(hexId('a'), versions()), "test play");
  ASSERT_TRUE(settled());
  // At least one second in, so that a version wrongly started from the beginning can be told from
  // one that took over the position.
  ASSERT_TRUE(until([&] { return player->position() >= 1s; }));
  mavuLaunch(playback.get(), playback->play(hexId('a'), versions()), "test pause");
  ASSERT_TRUE(settled());
  ASSERT_TRUE(until([&] { return !player->playing(); }));
  const std::chrono::milliseconds paused = player->position();

  // The other version's chip: the preview keeps its versions, the new one
  // starts where the first one stood.
  mavuLaunch(playback.get(), playback->play(hexId('b'), versions(), std::nullopt, paused),
             "test compare");
  ASSERT_TRUE(settled());
  ASSERT_TRUE(until([&] { return playback->isPlaying(hexId('b')); }));
  // The 200 ms allow for an inexact seek: a pause at 1050 ms accepts 850 ms or later. There is no
  // upper bound, as the track is already running on.
  EXPECT_GE(player->position(), paused - 200ms);
  EXPECT_EQ(playback->previewVersions(), versions());
  EXPECT_EQ(playback->previewTrackId(), hexId('b'));
}

TEST_F(MusicStudioPlayback, TheStudioQueueStartsWhileNothingPlays) {
  ASSERT_FALSE(playback->currentId().has_value());
  // Track a is given twice but enters the queue once, at its first place. So the ids are a and b,
  // and the position 0 is shown to the user as "1 из 2".
  mavuLaunch(playback.get(),
             playback->playStudioQueue({MavuTrackRecord(track('a')), MavuTrackRecord(track('b')),
                                        MavuTrackRecord(track('a'))}),
             "test queue");
  ASSERT_TRUE(settled());
  ASSERT_TRUE(until([&] { return playback->isPlaying(hexId('a')); }));
  EXPECT_EQ(playback->studioQueueIds(), QStringList({hexId('a'), hexId('b')}));
  EXPECT_EQ(playback->queuePosition(), 0);
  EXPECT_EQ(playback->previewLine(), QStringLiteral("Очередь треков · 1 из 2"));
}
