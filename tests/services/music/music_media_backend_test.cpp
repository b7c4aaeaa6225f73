// The music player on the real libmpv backend with null outputs, over MP3
// tones made here: opening at a start position, the end of a track moving on,
// repeat-one and a stream the server cannot serve.
#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include "fake_music_backend.h"
#include "media_player/mavu_null_outputs.h"
#include "media_player/mavu_scratch_tone.h"
#include "media_player/mavu_test_clip.h"
#include "operations_fixture.h"
#include "services/music/mavu_music_media_backend.h"
#include "services/music/mavu_music_player.h"
#include "support/test_paths.h"

using namespace std::chrono_literals;

namespace {

constexpr int kWait = 20000;

QString hexId(char c) { return QString(32, QLatin1Char(c)); }

QString tone(double seconds, int hertz) { return mavu::test::scratchTone(seconds, hertz); }

QJsonObject track(char c) {
  return {{"id", hexId(c)},
          {"mime", "audio/mpeg"},
          {"title", QString(QLatin1Char(c)).toUpper()},
          {"published", true}};
}

}  // namespace

class MusicMediaBackend : public OperationsFixture {
 protected:
  void SetUp() override {
    mavu::test::useNullMediaOutputs(gateway.caPem());
    files = {{hexId('a'), tone(1.2, 440)}, {hexId('b'), tone(1.5, 660)}};
    for (const QString& file : files) ASSERT_FALSE(file.isEmpty()) << "sox could not make a tone";
  }

  void start(QList<QJsonObject> catalogue) {
    auto made = std::make_unique<MavuMusicMediaBackend>();
    backend = made.get();
    ASSERT_TRUE(backend->mediaPlayer().isReady())
        << backend->mediaPlayer().errorText().toStdString();
    MavuMusicPlayerOptions options;
    options.library.folder = folder.path();
    options.random = [](int) { return 0; };
    options.cachedFile = [this](QString id) {
      if (!files.contains(id)) return readyCachedFile(std::nullopt);
      return readyCachedFile(files.value(id));
    };
    player = std::make_unique<MavuMusicPlayer>(api(), std::move(made), options);
    wait(player->library().load());
    player->library().cacheCatalog(std::move(catalogue));
  }
  QString currentId() const {
    return player->current() ? player->current()->value("id").toString() : QString();
  }

  QTemporaryDir folder;
  QHash<QString, QString> files;
  MavuMusicMediaBackend* backend = nullptr;
  std::unique_ptr<MavuMusicPlayer> player;
};

TEST_F(MusicMediaBackend, OpensAtTheStartPositionAndReportsTheEndAsCompleted) {
  MavuMusicMediaBackend media;
  ASSERT_TRUE(media.mediaPlayer().isReady());
  wait(media.open(files.value(hexId('b')), 700ms));
  EXPECT_TRUE(media.playing());
  EXPECT_FALSE(media.completed());
  // start= in the load, not a seek from 0; observed a moment after the load.
  EXPECT_TRUE(QTest::qWaitFor([&] { return media.position() >= 650ms; }, kWait));
  // The duration is observed a moment after the load.
  EXPECT_TRUE(QTest::qWaitFor([&] { return media.duration() > 1400ms; }, kWait));
  ASSERT_TRUE(QTest::qWaitFor([&] { return media.completed(); }, kWait));
  // keep-open: the track stays loaded at its end, paused there.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !media.playing(); }, kWait));
  EXPECT_TRUE(media.completed());
  EXPECT_GT(media.position(), 1000ms);

  wait(media.setVolume(40));
  EXPECT_TRUE(QTest::qWaitFor([&] { return media.volume() == 40; }, kWait));

  // A source that cannot be opened fails the open with the player's text.
  const QString missing = QDir(mavu::test::scratchDir()).filePath(QStringLiteral("none.mp3"));
  EXPECT_THROW(wait(media.open(missing, 0ms)), std::runtime_error);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !media.playing(); }, kWait));
}

TEST_F(MusicMediaBackend, AnOpenReplacedByAnotherFailsAndTheSecondPlays) {
  MavuMusicMediaBackend media;
  auto first = media.open(files.value(hexId('a')), 0ms);
  auto second = media.open(files.value(hexId('b')), 0ms);
  EXPECT_THROW(wait(std::move(first)), std::runtime_error);
  wait(std::move(second));
  EXPECT_TRUE(media.playing());
  // The duration is observed a moment after the load.
  EXPECT_TRUE(QTest::qWaitFor([&] { return media.duration() > 1400ms; }, kWait));
}

TEST_F(MusicMediaBackend, ATrackThatEndsMovesOnAndRepeatOneStartsItAgain) {
  start({track('a'), track('b')});
  wait(player->playIndex(0));
  EXPECT_EQ(player->error(), std::nullopt);
  EXPECT_TRUE(backend->playing());
  // End → next.
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentId() == hexId('b'); }, kWait));
  ASSERT_TRUE(QTest::qWaitFor([&] { return backend->playing(); }, kWait));
  EXPECT_EQ(player->index(), 1);

  // Off → all → one.
  player->cycleRepeat();
  player->cycleRepeat();
  ASSERT_TRUE(player->repeatOne());
  wait(player->playIndex(0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return backend->completed(); }, kWait));
  // Started again from the beginning, same track.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return backend->playing() && !backend->completed() && backend->position() < 900ms; },
      kWait));
  EXPECT_EQ(currentId(), hexId('a'));
  // The last track with repeat-all moves back to the first.
  player->cycleRepeat();
  ASSERT_FALSE(player->repeatOne());
  ASSERT_TRUE(QTest::qWaitFor([&] { return currentId() == hexId('b'); }, kWait));
}

TEST_F(MusicMediaBackend, AStreamTheServerCannotServeFailsWithTheStartText) {
  signInDemo();
  // c has no offline file: the stream is asked of the service, whose address answers 404.
  model().tracks = QJsonArray{track('a'), track('c')};
  start({track('a'), track('c')});
  wait(player->playIndex(0));
  ASSERT_EQ(currentId(), hexId('a'));
  wait(player->library().synchronize());
  wait(player->playIndex(1));
  ASSERT_TRUE(player->error().has_value());
  EXPECT_TRUE(player->error()->startsWith(QStringLiteral("Не удалось воспроизвести: ")))
      << player->error()->toStdString();
  EXPECT_GT(player->error()->size(), QStringLiteral("Не удалось воспроизвести: ").size());
  EXPECT_EQ(currentId(), hexId('a'));
}
