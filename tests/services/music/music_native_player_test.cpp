// The native music player's karaoke mode on the real mixer library (SDL's
// disk driver, no sound card) over a fake engine, and the music player's
// karaoke switch with stems from the local gateway.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "fake_music_backend.h"
#include "operations_fixture.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/media_cache/mavu_cache_errors.h"
#include "services/music/mavu_music_native_player.h"
#include "services/music/mavu_music_player.h"
#include "stems_fixtures.h"

#include <sndfile.h>

using namespace std::chrono_literals;
using karaoke_stems::sine;
using karaoke_stems::writeStems;

namespace {

// Tests playback of separated stems through the real mixer, with a fake engine in place of the
// ordinary player. The first fixture drives the native player alone: openKaraoke() takes over from
// the engine, and stop() or a new item gives control back and deletes the stems. The second puts
// that player inside the music player and downloads stems from the gateway, so it also covers
// refusal, cancelling and clean-up. The tests share one mixer library, loaded on first use and
// kept until the program ends.
MavuKaraokeLibrary& library() {
  static MavuKaraokeLibrary shared(QStringLiteral(MAVU_KARAOKE_LIBRARY));
  return shared;
}

// Runs the task to its end and turns its failure into text. An empty result means it succeeded,
// which the tests use to check that a call was ignored without an error.
template <typename T>
std::string failureOf(QCoro::Task<T>&& task) {
  // MavuStateError is caught first because its text is read through message(); other errors give
  // what().
  try {
    mavuWait(std::move(task));
  } catch (const MavuStateError& error) {
    return error.message().toStdString();
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

// A stems file in a folder of its own, as the download leaves it.
QString stemsCopy(const QString& source) {
  QTemporaryDir folder(QDir::tempPath() + "/mavu-karaoke-XXXXXX");
  // Removal is left to the player under test. If the folder deleted itself, the checks that the
  // player cleans up would pass without it.
  folder.setAutoRemove(false);
  const QString file = folder.path() + "/stems.flac";
  QFile::copy(source, file);
  return file;
}

}  // namespace

// The fixture holds the player over a fake engine and a two-second stems file. Tests hand the
// player a copy whenever it is going to delete the file.
class NativePlayer : public ::testing::Test {
 protected:
  NativePlayer() {
    auto engine = std::make_unique<FakeMusicBackend>();
    // The pointer is taken before the engine moves into the player, which then owns it, so fake
    // may be used only while the player lives.
    fake = engine.get();
    player = std::make_unique<MavuMusicNativePlayer>(
        std::move(engine),
        MavuMusicNativePlayer::Options{.library = &library(), .positionPeriod = 40ms});
    // 88200 frames at 44100 a second make 2 s, the duration the tests expect.
    stems = writeStems(folder.filePath("two.flac"), 44100, 88200, sine(440), sine(220));
  }

  QTemporaryDir folder;
  QString stems;
  FakeMusicBackend* fake = nullptr;
  std::unique_ptr<MavuMusicNativePlayer> player;
};

TEST_F(NativePlayer, TakesTheVolumeAndGivesItBackWhenItStops) {
  mavuWait(player->open("engine.mp3", 0ms));
  mavuWait(player->setVolume(80));
  const QString file = stemsCopy(stems);
  // The spies start after the ordinary open and volume change, so they record only what the switch
  // to karaoke reports.
  QSignalSpy durations(player.get(), &MavuMusicBackend::durationChanged);
  QSignalSpy volumes(player.get(), &MavuMusicBackend::volumeChanged);
  mavuWait(player->openKaraoke(file));
  EXPECT_TRUE(player->karaokeOpen());
  EXPECT_FALSE(fake->playing());  // the engine stopped
  EXPECT_FALSE(player->playing());
  EXPECT_EQ(player->position(), 0ms);
  EXPECT_EQ(player->duration(), 2s);
  ASSERT_EQ(durations.size(), 1);
  // The mixer takes over the engine's 80 and announces it, so a volume slider needs no special
  // case.
  EXPECT_EQ(volumes.takeLast().at(0).toDouble(), 80);
  mavuWait(player->setVolume(40));
  EXPECT_EQ(player->volume(), 40);
  EXPECT_EQ(fake->volume(), 80);  // untouched in the karaoke mode
  mavuWait(player->stop());
  EXPECT_FALSE(player->karaokeOpen());
  // The engine receives the 40 set during karaoke only now, when the mode ends.
  EXPECT_EQ(fake->volume(), 40);
  EXPECT_FALSE(QFile::exists(file));
  // The folder made for the download goes as well as the file.
  EXPECT_FALSE(QDir(QFileInfo(file).absolutePath()).exists());
}

TEST_F(NativePlayer, SeeksWithinTheTrackAndPlaysAgainFromTheStartAfterTheEnd) {
  mavuWait(player->openKaraoke(stemsCopy(stems)));
  // Positions are held within the track: -5 s becomes 0, and 10 s becomes its 2 s length.
  mavuWait(player->seek(-5s));
  EXPECT_EQ(player->position(), 0ms);
  mavuWait(player->seek(10s));
  EXPECT_EQ(player->position(), 2s);

  // One list for three signals, because their order relative to each other is what matters.
  QList<QString> order;
  QObject::connect(player.get(), &MavuMusicBackend::positionChanged, player.get(),
                   [&] { order.append("position"); });
  QObject::connect(player.get(), &MavuMusicBackend::playingChanged, player.get(),
                   [&](bool on) { order.append(on ? "playing" : "paused"); });
  QObject::connect(player.get(), &MavuMusicBackend::completedChanged, player.get(),
                   [&](bool on) { order.append(on ? "completed" : "not completed"); });
  QSignalSpy completed(player.get(), &MavuMusicBackend::completedChanged);
  mavuWait(player->play());
  EXPECT_TRUE(player->playing());
  ASSERT_TRUE(completed.wait(10000));
  EXPECT_TRUE(player->completed());
  EXPECT_FALSE(player->playing());
  ASSERT_GE(order.size(), 3);
  // Position reports may come earlier too, so only the last three entries are compared. Whoever
  // hears "completed" has already been told the final position and the pause.
  EXPECT_EQ(order.mid(order.size() - 3), (QList<QString>{"position", "paused", "completed"}));

  // Playing after the end starts the track over and takes back the completed state.
  mavuWait(player->play());
  EXPECT_TRUE(player->playing());
  EXPECT_FALSE(player->completed());
  EXPECT_LT(player->position(), 2s);
  mavuWait(player->pause());
  EXPECT_FALSE(player->playing());
}

TEST_F(NativePlayer, AFileTheMixerCannotOpenLeavesTheEngineAsItWas) {
  mavuWait(player->open("engine.mp3", 0ms));
  const QString mono = folder.filePath("garbage.flac");
  QFile::copy(QStringLiteral(MAVU_KARAOKE_LIBRARY), mono);  // not audio at all
  EXPECT_EQ(failureOf(player->openKaraoke(mono)), "Не удалось открыть дорожки");
  EXPECT_FALSE(player->karaokeOpen());
  // A file that fails to open must not cost the listener the music already playing.
  EXPECT_TRUE(fake->playing());
  player->setVocalVolume(0.2);  // no mixer: nothing
  // Unlike the volume, which is ignored without a mixer, the reference has a result to deliver, so
  // it fails.
  EXPECT_EQ(failureOf(player->karaokeReference()), "Дорожки караоке не подключены");
}

TEST_F(NativePlayer, ANewItemLeavesTheKaraokeMode) {
  const QString file = stemsCopy(stems);
  mavuWait(player->openKaraoke(file));
  // Opening an ordinary item ends the mode by itself; the caller need not stop first.
  mavuWait(player->open("next.mp3", 0ms));
  EXPECT_FALSE(player->karaokeOpen());
  EXPECT_EQ(fake->opened.last(), "next.mp3");
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_TRUE(player->playing());
}

TEST_F(NativePlayer, AnalysesTheStemsOnceAndDeletesThemOnlyAfterTheAnalysis) {
  const QString file = stemsCopy(stems);
  mavuWait(player->openKaraoke(file));
  // Both are asked for before either is awaited, so the second request meets an analysis still
  // under way.
  auto first = player->karaokeReference();
  auto second = player->karaokeReference();
  const QList<float> a = mavuWait(std::move(first));
  const QList<float> b = mavuWait(std::move(second));
  // The reference has 20 values a second: 2 s give 40, and the 60 s file below gives 1200.
  EXPECT_EQ(a.size(), 40);
  EXPECT_EQ(a, b);

  // A stop in the middle of an analysis closes the mixer at once; the
  // file outlives the analysis reading it.
  const QString longer =
      stemsCopy(writeStems(folder.filePath("long.flac"), 44100, 44100 * 60, sine(330), sine(220)));
  mavuWait(player->openKaraoke(longer));
  // Opening other stems deletes the earlier file, whose analysis is finished.
  EXPECT_FALSE(QFile::exists(file));
  auto reading = player->karaokeReference();
  mavuWait(player->stop());
  EXPECT_FALSE(player->karaokeOpen());
  // The full count shows that stop() did not cut the analysis short.
  EXPECT_EQ(mavuWait(std::move(reading)).size(), 1200);
  QEventLoop loop;
  // The deletion follows the analysis at a moment the test cannot see, so it looks every 10 ms, up
  // to 1000 times or about 10 s, and lets events run in between.
  for (int i = 0; i < 1000 && QFile::exists(longer); ++i) {
    QTimer::singleShot(10ms, &loop, &QEventLoop::quit);
    loop.exec();
  }
  EXPECT_FALSE(QFile::exists(longer));
}

// Sets up the music player with track a playing and b next in the catalogue. The engine is fake,
// while the mixer and the stems download are real.
class KaraokeSwitch : public OperationsFixture {
 protected:
  void SetUp() override {
    auto engine = std::make_unique<FakeMusicBackend>();
    fake = engine.get();
    auto native = std::make_unique<MavuMusicNativePlayer>(
        std::move(engine), MavuMusicNativePlayer::Options{.library = &library()});
    MavuMusicPlayerOptions options = fakePlayerOptions(folder.path());
    player = std::make_unique<MavuMusicPlayer>(api(), std::move(native), options);
    mavuWait(player->library().load());
    player->library().cacheCatalog({record('a'), record('b')});
    // The catalogue has to be cached before this, and karaoke is accepted only for the current
    // track, so a must be playing first.
    mavuWait(player->playIndex(0));
    ASSERT_TRUE(player->current());
    const QString made = writeStems(folder.filePath("made.flac"), 44100, 88200, sine(440));
    QFile file(made);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    gateway.serveMedia("/media/stems.flac", file.readAll(), "audio/flac");
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped early, so the player may be null. Disposing it first
    // ends any work still under way.
    if (player) player->dispose();
    player.reset();
  }

  static QJsonObject record(char c) {
    return {{"id", QString(32, QLatin1Char(c))},
            {"mime", "audio/mpeg"},
            {"title", QString(QLatin1Char(c))},
            {"published", true}};
  }
  QString id(char c) const { return QString(32, QLatin1Char(c)); }
  MavuMusicNativePlayer& native() {
    // The cast holds because SetUp gave the player exactly this backend.
    return static_cast<MavuMusicNativePlayer&>(player->mediaPlayer());
  }
  QString stemsUrl() const { return gateway.baseUrl() + "/media/stems.flac"; }
  // The temporary folder is shared with other tests, whose leftovers may lie there. Callers
  // therefore compare sets from before and after and do not expect an empty one.
  static QSet<QString> folders() {
    const QStringList names = QDir(QDir::tempPath()).entryList({"mavu-karaoke-*"}, QDir::Dirs);
    return QSet<QString>(names.begin(), names.end());
  }

  QTemporaryDir folder;
  FakeMusicBackend* fake = nullptr;
  std::unique_ptr<MavuMusicPlayer> player;
};

TEST_F(KaraokeSwitch, PlaysTheCurrentTrackThroughTheMixerUntilAnotherStarts) {
  mavuWait(player->seek(1500ms));
  mavuWait(player->enableKaraokeMix(id('a'), stemsUrl()));
  EXPECT_EQ(player->karaokeMixTrackId(), id('a'));
  EXPECT_TRUE(native().karaokeOpen());
  EXPECT_TRUE(native().playing());
  // The switch carries the position over, so the song goes on from 1.5 s.
  EXPECT_GE(native().position(), 1500ms);
  // The vocal volume stops at 1.0, so 1.7 is cut to that.
  mavuWait(player->setKaraokeVocalVolume(1.7));
  EXPECT_EQ(player->karaokeVocalVolume(), 1.0);
  mavuWait(player->setKaraokeVocalVolume(0.25));
  EXPECT_EQ(player->karaokeVocalVolume(), 0.25);

  mavuWait(player->playIndex(1));
  EXPECT_FALSE(player->karaokeMixTrackId());
  // The setting belongs to one mix: a new track drops the 0.25 and returns to full vocals.
  EXPECT_EQ(player->karaokeVocalVolume(), 1.0);
  EXPECT_FALSE(native().karaokeOpen());
  EXPECT_EQ(fake->opened.last(), "/music/" + id('b') + ".mp3");
  mavuWait(player->setKaraokeVocalVolume(0.3));  // no mix: nothing
  EXPECT_EQ(player->karaokeVocalVolume(), 1.0);
}

// Sign-out disposes the player: a stems download under way ends then, and
// its folder goes, instead of running on for the old session.
TEST_F(KaraokeSwitch, DisposingThePlayerCancelsTheStemsDownload) {
  const QSet<QString> before = folders();
  gateway.serveRaw(QStringLiteral("/media/quiet.flac"), [](const MavuGatewayCall&) {
    MavuRawAnswer answer;
    // The header promises 5000 bytes but 100 come, and then the answer stalls. The download can
    // neither finish nor fail by itself while the test disposes the player.
    answer.bytes = "HTTP/1.1 200 OK\r\nContent-Type: audio/flac\r\nContent-Length: 5000\r\n\r\n" +
                   QByteArray(100, 'f');
    answer.stall = true;
    return answer;
  });
  bool ended = false;
  std::exception_ptr failure;
  // The lambda stays in a named variable because its coroutine uses the captured references after
  // the first suspension, and these live in the lambda object.
  const auto watch = [&]() -> QCoro::Task<void> {
    try {
      auto switching = player->enableKaraokeMix(id('a'), gateway.baseUrl() + "/media/quiet.flac");
      co_await std::move(switching);
    } catch (...) {
      failure = std::current_exception();
    }
    ended = true;
  };
  auto running = watch();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !gateway.callsTo("/media/quiet.flac").isEmpty(); }, 20000));
  // Only the folder that appeared since the start belongs to this download.
  const QSet<QString> made = folders() - before;
  EXPECT_EQ(made.size(), 1);
  player->dispose();
  // Well before the download's own idle limit.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 10000));
  // Rethrowing an empty exception pointer is undefined, so the test must stop here if nothing was
  // caught.
  ASSERT_TRUE(failure);
  EXPECT_THROW(std::rethrow_exception(failure), MavuDownloadCancelled);
  EXPECT_TRUE((folders() & made).isEmpty());
}

TEST_F(KaraokeSwitch, RefusesOtherHostsAndIgnoresTracksThatAreNotCurrent) {
  EXPECT_EQ(failureOf(player->enableKaraokeMix(id('a'), "https://elsewhere.example/s.flac")),
            "Не удалось включить дорожки караоке");
  // The address is good but b is not the current track, so the call ends without an error and
  // without a download.
  EXPECT_EQ(failureOf(player->enableKaraokeMix(id('b'), stemsUrl())), "");
  EXPECT_FALSE(player->karaokeMixTrackId());
  EXPECT_TRUE(gateway.callsTo("/media/stems.flac").isEmpty());
}

TEST_F(KaraokeSwitch, AFailedSwitchKeepsNormalPlaybackAndNoFiles) {
  const QSet<QString> before = folders();
  // Not found: the download's own message, nothing left.
  EXPECT_EQ(failureOf(player->enableKaraokeMix(id('a'), gateway.baseUrl() + "/media/none.flac")),
            "Invalid karaoke audio response");
  // Two channels: the mixer refuses it and the file goes.
  QTemporaryDir made;
  const QString stereo = made.filePath("stereo.flac");
  {
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = 44100;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(stereo).constData(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    // One second of silence: 44100 frames of two channels are 88200 samples, while the write call
    // below counts frames.
    std::vector<float> silence(2 * 44100, 0.0f);
    sf_writef_float(file, silence.data(), 44100);
    // Closing completes the file, which is read back right after.
    sf_close(file);
  }
  QFile two(stereo);
  ASSERT_TRUE(two.open(QIODevice::ReadOnly));
  gateway.serveMedia("/media/stereo.flac", two.readAll(), "audio/flac");
  // The download succeeds this time, so the failure comes from the mixer, and the file already on
  // disk has to be removed.
  EXPECT_EQ(failureOf(player->enableKaraokeMix(id('a'), gateway.baseUrl() + "/media/stereo.flac")),
            "Не удалось открыть дорожки");
  EXPECT_FALSE(player->karaokeMixTrackId());
  EXPECT_FALSE(native().karaokeOpen());
  EXPECT_TRUE(fake->playing());
  EXPECT_EQ(folders(), before);
  // The caller learns of the failure from the task; the player's own error stays empty because the
  // music never stopped.
  EXPECT_FALSE(player->error());
}
