// A music player in karaoke mode, ready for a take: the real mixer library
// on SDL's disk driver, four-channel stems written at test time and served
// by the local gateway, the first of two tracks paused at its start with
// the vocal at 0.6. The practice suites and the practice card's screens
// start their takes from here.
#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <functional>
#include <memory>

#include "base/mavu_assistant_mic.h"
#include "fake_music_backend.h"
#include "operations_fixture.h"
#include "services/karaoke/mavu_karaoke_practice.h"
#include "services/karaoke_engine/mavu_gst_microphone_capture.h"
#include "services/music/mavu_music_native_player.h"
#include "services/music/mavu_music_player.h"
#include "stems_fixtures.h"
#include "support/test_time.h"

class KaraokeSingingFixture : public OperationsFixture {
 protected:
  static constexpr int kWait = 60000;

  static MavuKaraokeLibrary& library() {
    static MavuKaraokeLibrary shared(QStringLiteral(MAVU_KARAOKE_LIBRARY));
    return shared;
  }

  void SetUp() override {
    using namespace std::chrono_literals;
    auto native = std::make_unique<MavuMusicNativePlayer>(
        std::make_unique<FakeMusicBackend>(),
        MavuMusicNativePlayer::Options{.library = &library(), .positionPeriod = 40ms});
    MavuMusicPlayerOptions options = fakePlayerOptions(folder.path());
    // The stems download's limits, stretched by the build's time scale: a
    // sanitizer build on a loaded machine can wait longer than 20 s for the
    // next piece of the body.
    const int scale = mavu::test::timeScale();
    options.karaokeDownload.connect *= scale;
    options.karaokeDownload.headers *= scale;
    options.karaokeDownload.idle *= scale;
    player = std::make_unique<MavuMusicPlayer>(api(), std::move(native), std::move(options));
    mavuWait(player->library().load());
    player->library().cacheCatalog({record('a'), record('b')});
    mavuWait(player->playIndex(0));
    ASSERT_TRUE(player->current());
    // Half a minute of a sung A (440 Hz) over a quieter accompaniment.
    serveStems(karaoke_stems::writeStems(folder.filePath("made.flac"), 44100, 44100 * 30,
                                         karaoke_stems::sine(440), karaoke_stems::sine(220, 0.2)));
    if (HasFatalFailure()) return;
    mavuWait(player->enableKaraokeMix(id('a'), gateway.baseUrl() + "/media/stems.flac"));
    ASSERT_EQ(player->karaokeMixTrackId(), id('a'));
    mavuWait(player->setKaraokeVocalVolume(0.6));
    // The practice starts the song itself, from its beginning.
    mavuWait(player->mediaPlayer().pause());
    mavuWait(player->seek(0ms));
  }
  void TearDown() override {
    practice.reset();
    if (player) player->dispose();
    player.reset();
    EXPECT_EQ(mavuAssistantMicBlocks(), 0);
  }

  // The stems the next enableKaraokeMix downloads.
  void serveStems(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    gateway.serveMedia("/media/stems.flac", file.readAll(), "audio/flac");
  }

  static QJsonObject record(char c) {
    return {{"id", QString(32, QLatin1Char(c))},
            {"mime", "audio/mpeg"},
            {"title", QString(QLatin1Char(c))},
            {"published", true}};
  }
  static QString id(char c) { return QString(32, QLatin1Char(c)); }

  void makePractice(MavuMicrophoneCaptureFactory recorders) {
    practice = std::make_unique<MavuKaraokePractice>(
        *player, [] { return QList<MavuLyricLine>(); }, std::move(recorders));
  }
  // A live tone at the stems' vocal pitch: the microphone of a singer in tune.
  static MavuMicrophoneCaptureFactory toneMicrophone() {
    return mavuGstMicrophoneCaptures(
        QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.5"));
  }
  bool waitForPractice(const std::function<bool()>& done) { return QTest::qWaitFor(done, kWait); }
  // A take under way for three seconds with the voice heard.
  bool singForAWhile() {
    return waitForPractice([&] {
      return practice->status() == KaraokePracticeStatus::singing &&
             practice->pitchDeviation().has_value() && practice->elapsedMs() >= 3000;
    });
  }

  QTemporaryDir folder;
  std::unique_ptr<MavuMusicPlayer> player;
  std::unique_ptr<MavuKaraokePractice> practice;
};
