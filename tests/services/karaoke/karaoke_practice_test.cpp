// The singing practice on the music player's karaoke mode: the real mixer
// library (SDL's disk driver), stems written at test time and served by the
// local gateway, and the GStreamer microphone capture on a live test tone;
// abandonments and failures with a microphone held at one of its waits.
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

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

using namespace std::chrono_literals;
using karaoke_stems::sine;
using karaoke_stems::writeStems;

namespace {

constexpr int kWait = 60000;

MavuKaraokeLibrary& library() {
  static MavuKaraokeLibrary shared(QStringLiteral(MAVU_KARAOKE_LIBRARY));
  return shared;
}

// What a scripted microphone saw, kept past the microphone itself.
struct MicrophoneLog {
  int disposed = 0;
};

// A microphone whose permission and start run a step of the test first,
// while the practice waits on them.
class ScriptedMicrophone : public MavuMicrophoneCapture {
 public:
  using Step = std::function<QCoro::Task<>()>;

  ScriptedMicrophone(std::shared_ptr<MicrophoneLog> log, Step atPermission, Step atStart,
                     bool allowed, bool startFails)
      : _log(std::move(log)),
        _atPermission(std::move(atPermission)),
        _atStart(std::move(atStart)),
        _allowed(allowed),
        _startFails(startFails) {}

  QCoro::Task<bool> hasPermission() override {
    if (_atPermission) {
      auto step = _atPermission();
      co_await std::move(step);
    }
    co_return _allowed;
  }
  QCoro::Task<void> start() override {
    if (_atStart) {
      auto step = _atStart();
      co_await std::move(step);
    }
    if (_startFails) throw std::runtime_error("the device went");
    _recording = true;
  }
  QCoro::Task<void> dispose() override {
    _recording = false;
    ++_log->disposed;
    co_return;
  }
  bool recording() const override { return _recording; }

 private:
  std::shared_ptr<MicrophoneLog> _log;
  Step _atPermission;
  Step _atStart;
  bool _allowed;
  bool _startFails;
  bool _recording = false;
};

}  // namespace

class KaraokePracticeTest : public OperationsFixture {
 protected:
  void SetUp() override {
    auto native = std::make_unique<MavuMusicNativePlayer>(
        std::make_unique<FakeMusicBackend>(),
        MavuMusicNativePlayer::Options{.library = &library(), .positionPeriod = 40ms});
    player = std::make_unique<MavuMusicPlayer>(api(), std::move(native),
                                               fakePlayerOptions(folder.path()));
    mavuWait(player->library().load());
    player->library().cacheCatalog({record('a'), record('b')});
    mavuWait(player->playIndex(0));
    ASSERT_TRUE(player->current());
    // Half a minute of a sung A (440 Hz) over a quieter accompaniment.
    const QString made =
        writeStems(folder.filePath("made.flac"), 44100, 44100 * 30, sine(440), sine(220, 0.2));
    QFile file(made);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    gateway.serveMedia("/media/stems.flac", file.readAll(), "audio/flac");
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
  bool waitForPractice(const std::function<bool()>& done) { return QTest::qWaitFor(done, kWait); }

  QTemporaryDir folder;
  std::unique_ptr<MavuMusicPlayer> player;
  std::unique_ptr<MavuKaraokePractice> practice;
};

// One whole take: the vocal muted while the microphone sings along, then
// finished, everything put back and the take scored.
TEST_F(KaraokePracticeTest, AWholeTakeThroughTheMicrophoneAndTheMixerIsScored) {
  makePractice(mavuGstMicrophoneCaptures(
      QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.5")));
  mavuWait(practice->start());
  ASSERT_EQ(practice->status(), KaraokePracticeStatus::singing)
      << practice->message().value_or(QString()).toStdString();
  EXPECT_EQ(mavuAssistantMicBlocks(), 1);
  EXPECT_EQ(player->karaokeVocalVolume(), 0.0);
  ASSERT_TRUE(waitForPractice(
      [&] { return practice->pitchDeviation().has_value() && practice->elapsedMs() >= 3000; }));
  mavuWait(practice->finish());
  ASSERT_TRUE(waitForPractice([&] {
    return practice->status() == KaraokePracticeStatus::idle && practice->result() != nullptr;
  })) << practice->message().value_or(QString()).toStdString();
  EXPECT_FALSE(practice->message());
  EXPECT_GE(practice->result()->accuracy, 90);
  EXPECT_EQ(practice->resultTitle(), QStringLiteral("a"));
  EXPECT_EQ(mavuAssistantMicBlocks(), 0);
  EXPECT_EQ(player->karaokeVocalVolume(), 0.6);
}

namespace {

enum class Wait { permission, start };
enum class Abandon { trackChange, background, practiceGone };

struct AbandonCase {
  const char* name;
  Wait at;
  Abandon by;
};

}  // namespace

class KaraokePracticeAbandon : public KaraokePracticeTest,
                               public ::testing::WithParamInterface<AbandonCase> {};

// Abandoned while the microphone answers: no message, no take, the
// microphone closed, the assistant's block and the vocal given back.
TEST_P(KaraokePracticeAbandon, LeavesNothingBehind) {
  const AbandonCase& c = GetParam();
  auto log = std::make_shared<MicrophoneLog>();
  ScriptedMicrophone::Step abandon = [this, by = c.by]() -> QCoro::Task<> {
    switch (by) {
      case Abandon::trackChange: {
        auto playing = player->playIndex(1);
        co_await std::move(playing);
        break;
      }
      case Abandon::background:
        practice->background();
        break;
      case Abandon::practiceGone:
        practice.reset();
        break;
    }
  };
  makePractice([&] {
    return std::make_unique<ScriptedMicrophone>(log, c.at == Wait::permission ? abandon : nullptr,
                                                c.at == Wait::start ? abandon : nullptr, true,
                                                false);
  });
  auto starting = practice->start();
  mavuWait(std::move(starting));
  ASSERT_TRUE(waitForPractice([&] { return log->disposed == 1 && mavuAssistantMicBlocks() == 0; }));
  if (c.by != Abandon::trackChange) {
    ASSERT_TRUE(waitForPractice([&] { return player->karaokeVocalVolume() == 0.6; }));
    EXPECT_EQ(player->karaokeMixTrackId(), id('a'));
  }
  if (practice) {
    EXPECT_EQ(practice->status(), KaraokePracticeStatus::idle);
    EXPECT_FALSE(practice->message());
    EXPECT_FALSE(practice->result());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Waits, KaraokePracticeAbandon,
    ::testing::Values(AbandonCase{"TrackChangeAtPermission", Wait::permission,
                                  Abandon::trackChange},
                      AbandonCase{"BackgroundAtPermission", Wait::permission, Abandon::background},
                      AbandonCase{"GoneAtPermission", Wait::permission, Abandon::practiceGone},
                      AbandonCase{"TrackChangeAtStart", Wait::start, Abandon::trackChange},
                      AbandonCase{"BackgroundAtStart", Wait::start, Abandon::background},
                      AbandonCase{"GoneAtStart", Wait::start, Abandon::practiceGone}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused microphone and one that fails to start: each its own text, and
// nothing held afterwards.
TEST_F(KaraokePracticeTest, EachFailureHasItsTextAndGivesEverythingBack) {
  struct Case {
    const char* name;
    bool allowed;
    bool startFails;
    QString message;
  };
  const Case cases[] = {
      {"refused", false, false,
       QStringLiteral("Разрешите MAVU доступ к микрофону в настройках устройства.")},
      {"start fails", true, true,
       QStringLiteral("Не удалось включить анализ пения. Попробуйте ещё раз.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<MicrophoneLog>();
    makePractice([&] {
      return std::make_unique<ScriptedMicrophone>(log, nullptr, nullptr, c.allowed, c.startFails);
    });
    mavuWait(practice->start());
    ASSERT_TRUE(waitForPractice([&] { return log->disposed == 1; }));
    EXPECT_EQ(practice->status(), KaraokePracticeStatus::idle);
    EXPECT_EQ(practice->message(), c.message);
    EXPECT_EQ(mavuAssistantMicBlocks(), 0);
    ASSERT_TRUE(waitForPractice([&] { return player->karaokeVocalVolume() == 0.6; }));
    practice.reset();
  }
}
