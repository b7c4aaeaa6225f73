// The wake-word listener for real: GStreamer captures (a Russian voice made by
// espeak-ng, test tones, a source that goes silent) through the product's
// noise suppression in 100 ms chunks, and the decoder's child over the
// stand-in of libvosk.so, its answers scripted per chunk. The flags handed
// on with final results, the back-off of failed starts, a hung decoder and a
// stalled stream rebuilt, a crashed child, a stop during the start, results
// captured before a reset, and the peak of a known tone.
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "appearance/qstring_printer.h"
#include "gateway/mavu_test_wait.h"
#include "services/assistant/mavu_vosk_model.h"
#include "services/assistant/mavu_wake_listener.h"
#include "services/karaoke_engine/mavu_gst_microphone_capture.h"
#include "support/test_paths.h"
#include "support/test_time.h"

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

const QString kTone = QStringLiteral("audiotestsrc is-live=true freq=440 volume=0.1");
// Reaches PAUSED and plays, but never lets a chunk through.
const QString kSilentSource = QStringLiteral("audiotestsrc is-live=true ! valve drop=true");

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// A few seconds of Russian speech, made once.
QString voiceFile() {
  static const QString path = [] {
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    if (espeak.isEmpty()) return QString();
    const QString wav = mavu::test::scratchDir() + "/voice.wav";
    QProcess process;
    process.start(espeak, {"-v", "ru", "-s", "120", "-w", wav,
                           "Маву, включи музыку. Маву, поставь на паузу, пожалуйста, и скажи "
                           "который час. Маву, следующий трек и погромче."});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) return QString();
    return wav;
  }();
  return path;
}

QString voiceSource() {
  return QStringLiteral("filesrc location=\"%1\" ! wavparse ! identity sync=true").arg(voiceFile());
}

// The product's limits, stretched for slow builds; retries come quickly.
MavuWakeListenerTimings timings() {
  MavuWakeListenerTimings t;
  const auto scaled = [](milliseconds limit) {
    return milliseconds(mavu::test::limitMs(int(limit.count())));
  };
  t.permission = scaled(t.permission);
  t.permissionRequest = scaled(t.permissionRequest);
  t.streamStart = scaled(t.streamStart);
  t.idle = scaled(t.idle);
  t.stop = scaled(t.stop);
  t.decoder.start = scaled(t.decoder.start);
  t.decoder.reply = scaled(t.decoder.reply);
  t.retryUnit = 30ms;
  return t;
}

class WakeListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(qEnvironmentVariable("MAVU_VOSK_STANDIN").isEmpty());
    model = mavu::test::scratchDir() + "/model-" + QString::number(++_count) + "/";
    QDir().mkpath(model);
  }

  void script(const QByteArray& lines) { writeFile(model + "script", lines); }

  // A listener over `source` through `processing` (the product's by default).
  std::unique_ptr<MavuWakeListener> listener(QString source,
                                             QString processing = MavuWakeListener::kProcessing,
                                             MavuWakeListenerTimings limits = timings()) {
    MavuWakeListenerParts parts;
    parts.captures = [this, source, processing]() -> std::unique_ptr<MavuMicrophoneCapture> {
      auto capture =
          std::make_unique<MavuGstMicrophoneCapture>(source, MavuWakeListener::kChunk, processing);
      captures.append(capture.get());
      return capture;
    };
    parts.modelFolder = [this]() -> QCoro::Task<QString> {
      if (folderFailure) std::rethrow_exception(folderFailure);
      QString folder = model;  // co_return would move the member out
      co_return folder;
    };
    parts.decoderProgram = qEnvironmentVariable("MAVU_SPEECH_DECODER");
    parts.decoderLibrary = qEnvironmentVariable("MAVU_VOSK_STANDIN");
    return std::make_unique<MavuWakeListener>(parts, limits);
  }

  bool capturesGone() {
    return QTest::qWaitFor(
        [&] {
          for (const QPointer<MavuMicrophoneCapture>& capture : captures)
            if (capture) return false;
          return true;
        },
        mavu::test::limitMs(10000));
  }

  static inline int _count = 0;
  QString model;
  QList<QPointer<MavuMicrophoneCapture>> captures;
  std::exception_ptr folderFailure;
};

struct HeardCase {
  const char* name;
  QByteArray script;
  QStringList words;
  bool prefixHeard;
  bool wakeHeld;
  // Seen on the way: a partial result with the name inside it.
  bool embeddedSeen;
};

}  // namespace

TEST(WakeListenerPeak, ReadsEveryEighthSample) {
  QByteArray pcm(3200, 0);
  auto* samples = reinterpret_cast<qint16*>(pcm.data());
  samples[8] = -20000;
  samples[9] = 32000;  // not inspected
  samples[1592] = 12000;
  EXPECT_EQ(MavuWakeListener::chunkPeak(pcm), 20000);
  EXPECT_EQ(MavuWakeListener::chunkPeak(QByteArray()), 0);
  EXPECT_EQ(MavuWakeListener::chunkPeak(QByteArray(1, '\x7f')), 0);
}

// Spoken Russian through the product's chain: every chunk is 100 ms, and each
// final result is handed on with what its utterance's partials showed.
TEST_F(WakeListenerTest, HandsOnFinalResultsWithTheWakeFlagsOfTheirUtterance) {
  if (voiceFile().isEmpty()) GTEST_SKIP() << "espeak-ng missing (scripts/deps)";
  const QList<HeardCase> cases = {
      {"the name then a command",
       "P {\"partial\": \"маву\"}\n"
       "P {\"partial\": \"маву включи\"}\n"
       "F {\"text\": \"маву включи музыку\", \"alternatives\": [{\"text\": \"маву включи "
       "музыку\"}, {\"text\": \"маву включи музыка\"}]}\n",
       {"маву включи музыку", "маву включи музыка"},
       true,
       false,
       false},
      {"the name held, then nothing",
       "P {\"partial\": \"маву\"}\nP {\"partial\": \"маву\"}\nP {\"partial\": \"маву\"}\n"
       "F {\"text\": \"\"}\n",
       {},
       true,
       true,
       false},
      {"an empty final without the name is not handed on",
       "P {\"partial\": \"включи музыку маву\"}\nF {\"text\": \"\"}\n"
       "P {\"partial\": \"пауза\"}\nF {\"text\": \"пауза\"}\n",
       {"пауза"},
       false,
       false,
       true},
      {"the name twice is not held",
       "P {\"partial\": \"маву\"}\nP {\"partial\": \"маву\"}\nP {\"partial\": \"ну\"}\n"
       "F {\"text\": \"ну\"}\n",
       {"ну"},
       true,
       false,
       false},
  };
  for (const HeardCase& c : cases) {
    SCOPED_TRACE(c.name);
    script(c.script);
    captures.clear();
    auto wake = listener(voiceSource());
    QSignalSpy heard(wake.get(), &MavuWakeListener::heard);
    bool embeddedSeen = false;
    QObject::connect(wake.get(), &MavuWakeListener::changed, wake.get(),
                     [&] { embeddedSeen = embeddedSeen || wake->embeddedWakeDetected(); });
    mavuWait(wake->setActive(true, true));
    ASSERT_TRUE(wake->streaming()) << wake->statusMessage().value_or(QString()).toStdString();
    ASSERT_EQ(captures.size(), 1);
    QList<qsizetype> sizes;
    QObject::connect(captures.first(), &MavuMicrophoneCapture::chunk, wake.get(),
                     [&](const QByteArray& pcm) { sizes.append(pcm.size()); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.isEmpty(); }, mavu::test::limitMs(15000)));
    EXPECT_EQ(heard.size(), 1);
    EXPECT_EQ(heard.first().at(0).toStringList(), c.words);
    EXPECT_EQ(heard.first().at(1).toBool(), c.prefixHeard);
    EXPECT_EQ(heard.first().at(2).toBool(), c.wakeHeld);
    EXPECT_EQ(embeddedSeen, c.embeddedSeen);
    ASSERT_FALSE(sizes.isEmpty());
    EXPECT_EQ(sizes.first(), 3200);
    mavuWait(wake->setActive(false));
    EXPECT_FALSE(wake->streaming());
    EXPECT_FALSE(wake->microphoneOpen());
  }
}

// A tone at −20 dBFS: the peak of its chunks is 0.1 of full scale.
TEST_F(WakeListenerTest, ATonePeaksAtItsLevel) {
  auto wake = listener(kTone, QString());
  mavuWait(wake->setActive(true));
  ASSERT_TRUE(wake->streaming());
  ASSERT_TRUE(QTest::qWaitFor([&] { return wake->peak() > 0; }, mavu::test::limitMs(10000)));
  EXPECT_NEAR(wake->peak(), 3277, 33);
}

// Failed starts wait 1, 2, 4, 8, 15, then 30 units; asking to run again
// during a wait keeps the back-off, switching off ends it.
TEST_F(WakeListenerTest, FailedStartsBackOff) {
  folderFailure = std::make_exception_ptr(std::runtime_error("the folder cannot be made"));
  const MavuWakeListenerTimings limits = timings();
  auto wake = listener(kTone, QString(), limits);
  QList<milliseconds> delays;
  std::optional<milliseconds> last;
  QObject::connect(wake.get(), &MavuWakeListener::changed, wake.get(), [&] {
    const std::optional<milliseconds> retry = wake->pendingRetry();
    if (retry && !last) delays.append(*retry);
    last = retry;
  });
  mavuWait(wake->setActive(true));
  EXPECT_EQ(wake->statusMessage(), MavuWakeListener::kRecoveringText);
  mavuWait(wake->setActive(true));  // a retry waits: it keeps waiting
  ASSERT_TRUE(QTest::qWaitFor([&] { return delays.size() >= 7; }, mavu::test::limitMs(30000)));
  const milliseconds u = limits.retryUnit;
  const QList<milliseconds> expected = {u, 2 * u, 4 * u, 8 * u, 15 * u, 30 * u, 30 * u};
  EXPECT_EQ(delays.mid(0, 7), expected);
  EXPECT_FALSE(wake->microphoneOpen());
  mavuWait(wake->setActive(false));
  EXPECT_FALSE(wake->pendingRetry());
  EXPECT_TRUE(capturesGone());
}

// No archive: the reason is shown and nothing retries, as with a refused
// permission.
TEST_F(WakeListenerTest, AMissingModelStopsWithoutRetrying) {
  folderFailure = std::make_exception_ptr(MavuSpeechModelMissing());
  auto wake = listener(kTone, QString());
  mavuWait(wake->setActive(true));
  EXPECT_EQ(wake->statusMessage(), MavuVoskModel::kMissingText);
  EXPECT_FALSE(wake->pendingRetry());
  EXPECT_FALSE(wake->streaming());
  EXPECT_TRUE(capturesGone());

  // A microphone that does not open is a refused permission: no retry either.
  auto closed = listener(QStringLiteral("filesrc location=/nonexistent/mic.wav ! wavparse"));
  mavuWait(closed->setActive(true, true));
  EXPECT_EQ(closed->statusMessage(), MavuWakeListener::kPermissionText);
  EXPECT_FALSE(closed->pendingRetry());
  EXPECT_TRUE(capturesGone());
}

// A Vosk call that never returns: the chunk's reply limit ends the child, the
// stream is rebuilt over a new one.
TEST_F(WakeListenerTest, AHungDecoderIsKilledAtTheReplyLimit) {
  script("P {\"partial\": \"раз\"}\nH\n");
  const MavuWakeListenerTimings limits = timings();
  auto wake = listener(kTone, QString(), limits);
  mavuWait(wake->setActive(true));
  ASSERT_TRUE(wake->streaming());
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return wake->statusMessage().has_value(); },
                              mavu::test::limitMs(20000)));
  EXPECT_EQ(wake->statusMessage(), MavuWakeListener::kRecoveringText);
  // Not before the limit (a coarse timer may fire up to 5 % early).
  EXPECT_GE(clock.elapsed(), limits.decoder.reply.count() * 9 / 10);
  script("");
  ASSERT_TRUE(QTest::qWaitFor([&] { return wake->decoderStarts() == 2 && wake->streaming(); },
                              mavu::test::limitMs(30000)));
  EXPECT_FALSE(wake->statusMessage());
}

// A stream that stops delivering: no result for the idle limit rebuilds it,
// with a new decoder child.
TEST_F(WakeListenerTest, AStalledStreamIsRebuiltAtTheIdleLimit) {
  const MavuWakeListenerTimings limits = timings();
  auto wake = listener(kSilentSource, QString(), limits);
  mavuWait(wake->setActive(true));
  ASSERT_TRUE(wake->streaming());
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return wake->statusMessage().has_value(); },
                              mavu::test::limitMs(20000)));
  EXPECT_GE(clock.elapsed(), limits.idle.count() * 9 / 10);
  ASSERT_TRUE(QTest::qWaitFor([&] { return wake->decoderStarts() == 2 && wake->streaming(); },
                              mavu::test::limitMs(30000)));
  EXPECT_EQ(captures.size(), 2);
  mavuWait(wake->setActive(false));
  EXPECT_TRUE(capturesGone());
}

TEST_F(WakeListenerTest, ACrashedChildIsReplacedAndSparesTheProgram) {
  script("P {\"partial\": \"раз\"}\nX\n");
  auto wake = listener(kTone, QString());
  mavuWait(wake->setActive(true));
  ASSERT_TRUE(wake->streaming());
  ASSERT_TRUE(QTest::qWaitFor([&] { return wake->decoderStarts() >= 2 && wake->streaming(); },
                              mavu::test::limitMs(30000)));
  mavuWait(wake->setActive(false));
  EXPECT_FALSE(wake->microphoneOpen());
}

// Switched off (or gone) while the start still waits: the microphone ends
// closed, with no pipeline.
TEST_F(WakeListenerTest, SwitchingOffDuringTheStartLeavesTheMicrophoneClosed) {
  for (const char* how : {"switched off", "disposed", "destroyed"}) {
    SCOPED_TRACE(how);
    captures.clear();
    auto wake = listener(kTone, QString());
    auto starting = wake->setActive(true, true);
    if (QLatin1String(how) == QLatin1String("switched off")) {
      mavuWait(wake->setActive(false));
      mavuWait(starting);
      EXPECT_FALSE(wake->streaming());
      EXPECT_FALSE(wake->starting());
      EXPECT_FALSE(wake->pendingRetry());
    } else if (QLatin1String(how) == QLatin1String("disposed")) {
      wake->dispose();
      mavuWait(starting);
      EXPECT_FALSE(wake->streaming());
    } else {
      wake.reset();
    }
    EXPECT_TRUE(capturesGone());
    if (wake) {
      EXPECT_FALSE(wake->microphoneOpen());
    }
  }
}

// What was captured before a reset never counts: the chunk sent just before
// it carries the name, and its answer is dropped.
TEST_F(WakeListenerTest, ResultsOfAudioBeforeAResetAreDropped) {
  script(
      "P {\"partial\": \"раз\"}\n"
      "P {\"partial\": \"маву старое\"}\n"
      "P {\"partial\": \"новое\"}\n");
  auto wake = listener(kTone, QString());
  QSignalSpy changed(wake.get(), &MavuWakeListener::changed);
  mavuWait(wake->setActive(true));
  ASSERT_TRUE(wake->streaming());
  ASSERT_EQ(captures.size(), 1);
  bool sawOld = false;
  int chunks = 0;
  QObject::connect(wake.get(), &MavuWakeListener::changed, wake.get(), [&] {
    sawOld = sawOld || wake->wakePrefixDetected() ||
             wake->partialWords() == QStringLiteral("маву старое");
  });
  // After the listener's own handler: the second chunk is on its way.
  QObject::connect(captures.first(), &MavuMicrophoneCapture::chunk, wake.get(), [&] {
    if (++chunks == 2) wake->resetRecognition();
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return chunks >= 6; }, mavu::test::limitMs(10000)));
  EXPECT_FALSE(sawOld);
  EXPECT_EQ(wake->resets(), 1);
  EXPECT_FALSE(wake->wakePrefixDetected());
  mavuWait(wake->setActive(false));
}
