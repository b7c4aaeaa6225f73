// The singing practice on the music player's karaoke mode: the real mixer
// library (SDL's disk driver), stems written at test time and served by the
// local gateway, and the GStreamer microphone capture on a live test tone or
// a voice made by espeak-ng; a phrase sung again; abandonments at each wait
// of a start and failures with a microphone held at one of its waits.
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "base/mavu_launch.h"
#include "karaoke_singing_fixture.h"

using namespace std::chrono_literals;

namespace {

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

class KaraokePracticeTest : public KaraokeSingingFixture {};

// One whole take: the vocal muted while the microphone sings along, then
// finished, everything put back and the take scored.
TEST_F(KaraokePracticeTest, AWholeTakeThroughTheMicrophoneAndTheMixerIsScored) {
  makePractice(toneMicrophone());
  mavuWait(practice->start());
  ASSERT_EQ(practice->status(), KaraokePracticeStatus::singing)
      << practice->message().value_or(QString()).toStdString();
  EXPECT_EQ(mavuAssistantMicBlocks(), 1);
  EXPECT_EQ(player->karaokeVocalVolume(), 0.0);
  ASSERT_TRUE(singForAWhile());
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

// A phrase of the result sung again: the song goes back before the phrase,
// the take ends on its own at the phrase's end with the song paused, and the
// new result replaces the old one, which can no longer be retried.
TEST_F(KaraokePracticeTest, APhraseSungAgainEndsAtItsEndWithANewResult) {
  makePractice(toneMicrophone());
  mavuWait(practice->start());
  ASSERT_TRUE(singForAWhile());
  mavuWait(practice->finish(true));
  ASSERT_TRUE(waitForPractice([&] {
    return practice->status() == KaraokePracticeStatus::idle && practice->result() != nullptr;
  })) << practice->message().value_or(QString()).toStdString();
  const std::shared_ptr<const MavuKaraokeResult> first = practice->result();
  ASSERT_FALSE(first->phraseList.isEmpty());
  const MavuKaraokePhrase phrase = first->phraseList.first();
  ASSERT_TRUE(practice->canRetry(first));

  // A phrase that is not the result's is not sung.
  MavuKaraokePhrase stranger = phrase;
  stranger.endMs += 50;
  mavuWait(practice->retry(first, stranger));
  EXPECT_EQ(practice->status(), KaraokePracticeStatus::idle);

  mavuWait(practice->retry(first, phrase));
  ASSERT_EQ(practice->status(), KaraokePracticeStatus::singing)
      << practice->message().value_or(QString()).toStdString();
  EXPECT_FALSE(practice->canRetry(first));
  EXPECT_LE(player->mediaPlayer().position().count(), std::max(phrase.startMs - 1800, 0) + 1500);
  ASSERT_TRUE(waitForPractice([&] {
    return practice->status() == KaraokePracticeStatus::idle && practice->result() != first;
  }));
  const std::shared_ptr<const MavuKaraokeResult> again = practice->result();
  ASSERT_TRUE(again) << practice->message().value_or(QString()).toStdString();
  EXPECT_FALSE(practice->message());
  EXPECT_LE(again->endMs(), phrase.endMs + 50);
  EXPECT_GE(again->accuracy, 90);
  EXPECT_FALSE(player->mediaPlayer().playing());
  EXPECT_FALSE(practice->canRetry(first));
  EXPECT_TRUE(practice->canRetry(again));
  EXPECT_EQ(mavuAssistantMicBlocks(), 0);
  EXPECT_EQ(player->karaokeVocalVolume(), 0.6);

  // Another track: the result stays, its retry does not.
  mavuWait(player->playIndex(1));
  EXPECT_EQ(practice->result(), again);
  EXPECT_FALSE(practice->canRetry(again));
}

// A Russian voice made by espeak-ng as the song's vocal stem, and the same
// voice from a file as the microphone, in real time: the take runs until the
// microphone's file ends and is scored against the mixer's analysis.
TEST_F(KaraokePracticeTest, ASungVoiceThroughTheMicrophoneAndTheMixerGivesAResult) {
  const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
  const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
  if (espeak.isEmpty() || sox.isEmpty()) GTEST_SKIP() << "espeak-ng or sox missing (scripts/deps)";
  const auto run = [](const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
  };
  const QString voice = folder.filePath("voice.wav");
  const QString stems = folder.filePath("voice.flac");
  ASSERT_TRUE(run(espeak, {"-v", "ru", "-s", "90", "-p", "90", "-w", voice,
                           "Ла-ла-ла, мы поём эту песню вместе до утра, и голос летит над рекой"}));
  ASSERT_TRUE(run(sox, {voice, "-r", "44100", stems, "remix", "0", "0", "1", "1"}));
  // The second track gets the voice's stems.
  serveStems(stems);
  mavuWait(player->playIndex(1));
  mavuWait(player->enableKaraokeMix(id('b'), gateway.baseUrl() + "/media/stems.flac"));
  ASSERT_EQ(player->karaokeMixTrackId(), id('b'));
  mavuWait(player->mediaPlayer().pause());
  mavuWait(player->seek(0ms));

  makePractice(mavuGstMicrophoneCaptures(QStringLiteral("filesrc location=\"%1\" ! wavparse ! "
                                                        "identity sync=true")
                                             .arg(voice)));
  mavuWait(practice->start());
  ASSERT_EQ(practice->status(), KaraokePracticeStatus::singing)
      << practice->message().value_or(QString()).toStdString();
  EXPECT_EQ(player->karaokeVocalVolume(), 0.0);
  ASSERT_TRUE(waitForPractice([&] {
    return practice->status() == KaraokePracticeStatus::idle &&
           (practice->result() != nullptr || practice->message());
  }));
  ASSERT_TRUE(practice->result()) << practice->message().value_or(QString()).toStdString();
  EXPECT_FALSE(practice->message());
  EXPECT_EQ(practice->resultTitle(), QStringLiteral("b"));
  EXPECT_GT(practice->result()->coverage, 0);
  EXPECT_LE(practice->result()->overall, 100);
  EXPECT_FALSE(practice->result()->phraseList.isEmpty());
  EXPECT_EQ(mavuAssistantMicBlocks(), 0);
  EXPECT_EQ(player->karaokeVocalVolume(), 1.0);
}

namespace {

// Where the start is when the practice is abandoned: the microphone's two
// answers, or as the analysis, the vocal's muting or the song's start
// begins.
enum class Wait { analysis, permission, start, vocalMute, play };
enum class Abandon { trackChange, mixOff, background, practiceGone };

struct AbandonCase {
  const char* name;
  Wait at;
  Abandon by;
};

std::vector<AbandonCase> abandonCases() {
  const std::pair<const char*, Wait> waits[] = {{"Analysis", Wait::analysis},
                                                {"Permission", Wait::permission},
                                                {"Start", Wait::start},
                                                {"VocalMute", Wait::vocalMute},
                                                {"Play", Wait::play}};
  const std::pair<const char*, Abandon> ways[] = {{"TrackChange", Abandon::trackChange},
                                                  {"MixOff", Abandon::mixOff},
                                                  {"Background", Abandon::background},
                                                  {"Gone", Abandon::practiceGone}};
  static std::vector<std::string> names;
  if (names.empty()) {
    for (const auto& way : ways)
      for (const auto& wait : waits) names.push_back(std::string(way.first) + "At" + wait.first);
  }
  std::vector<AbandonCase> cases;
  std::size_t n = 0;
  for (const auto& way : ways)
    for (const auto& wait : waits) cases.push_back({names[n++].c_str(), wait.second, way.second});
  return cases;
}

}  // namespace

class KaraokePracticeAbandon : public KaraokePracticeTest,
                               public ::testing::WithParamInterface<AbandonCase> {
 protected:
  // The song switched, or the same track opened again without its stems.
  void openTrack(int index) {
    mavuLaunch(player.get(), player->playIndex(index), "test track change");
  }
  void abandonNow() {
    if (abandoned) return;
    abandoned = true;
    switch (GetParam().by) {
      case Abandon::trackChange:
        openTrack(1);
        break;
      case Abandon::mixOff:
        openTrack(0);
        break;
      case Abandon::background:
        practice->background();
        break;
      case Abandon::practiceGone:
        practice.reset();
        break;
    }
  }
  bool preparing() const {
    return practice && practice->status() == KaraokePracticeStatus::preparing;
  }

  bool abandoned = false;
};

// Abandoned at a wait of the start: no message, no take, the microphone
// closed, the assistant's block given back, and the vocal too while the mix
// is still on.
TEST_P(KaraokePracticeAbandon, LeavesNothingBehind) {
  const AbandonCase& c = GetParam();
  auto log = std::make_shared<MicrophoneLog>();
  ScriptedMicrophone::Step step = [this]() -> QCoro::Task<> {
    abandonNow();
    co_return;
  };
  makePractice([&] {
    return std::make_unique<ScriptedMicrophone>(log, c.at == Wait::permission ? step : nullptr,
                                                c.at == Wait::start ? step : nullptr, true, false);
  });
  // The analysis starts as the practice first says it prepares; the vocal
  // is muted and the song started through the player, whose signals come
  // before those waits end.
  if (c.at == Wait::analysis) {
    QObject::connect(practice.get(), &MavuKaraokePractice::changed, player.get(), [this] {
      if (preparing()) abandonNow();
    });
  } else if (c.at == Wait::vocalMute) {
    QObject::connect(player.get(), &MavuMusicPlayer::changed, player.get(), [this] {
      if (preparing() && player->karaokeVocalVolume() == 0) abandonNow();
    });
  } else if (c.at == Wait::play) {
    QObject::connect(&player->mediaPlayer(), &MavuMusicBackend::playingChanged, player.get(),
                     [this](bool playing) {
                       if (playing && preparing()) abandonNow();
                     });
  }
  auto starting = practice->start();
  mavuWait(std::move(starting));
  ASSERT_TRUE(abandoned);
  const bool analysisOnly = c.at == Wait::analysis;
  ASSERT_TRUE(waitForPractice(
      [&] { return log->disposed == (analysisOnly ? 0 : 1) && mavuAssistantMicBlocks() == 0; }));
  switch (c.by) {
    case Abandon::trackChange:
      ASSERT_TRUE(waitForPractice([&] {
        return player->current() && player->current()->value("id").toString() == id('b') &&
               !player->karaokeMixTrackId();
      }));
      break;
    case Abandon::mixOff:
      ASSERT_TRUE(waitForPractice([&] { return !player->karaokeMixTrackId(); }));
      EXPECT_EQ(player->current()->value("id").toString(), id('a'));
      break;
    case Abandon::background:
    case Abandon::practiceGone:
      ASSERT_TRUE(waitForPractice([&] { return player->karaokeVocalVolume() == 0.6; }));
      EXPECT_EQ(player->karaokeMixTrackId(), id('a'));
      break;
  }
  EXPECT_FALSE(player->karaokePracticeTrackId);
  if (practice) {
    ASSERT_TRUE(waitForPractice([&] { return practice->status() == KaraokePracticeStatus::idle; }));
    EXPECT_FALSE(practice->message()) << practice->message().value_or(QString()).toStdString();
    EXPECT_FALSE(practice->result());
  }
}

INSTANTIATE_TEST_SUITE_P(Waits, KaraokePracticeAbandon, ::testing::ValuesIn(abandonCases()),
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
