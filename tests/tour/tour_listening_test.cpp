// The recogniser's listening turns for real: GStreamer from audiotestsrc
// (a steady tone, ticks, silence or a source that cannot start) into a
// stand-in of libvosk.so with Vosk's functions, alone and under the tour voice.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include "appearance/qstring_printer.h"
#include "gateway/mavu_test_wait.h"
#include "services/preferences/mavu_preferences.h"
#include "services/tour/mavu_tour_voice.h"
#include "services/tour/mavu_vosk_recogniser.h"
#include "support/test_paths.h"

namespace {

using std::chrono::milliseconds;

const char* kTone = "audiotestsrc is-live=true wave=sine";
const char* kSilence = "audiotestsrc is-live=true wave=silence";
// A 23 ms beep each second: voice, then a long pause.
const char* kTicks = "audiotestsrc is-live=true wave=ticks";

// What the stand-in was given (the library the recogniser opened, shared).
struct StandIn {
  int (*recognizersAlive)() = nullptr;
  int (*modelsAlive)() = nullptr;
  long (*bytes)() = nullptr;
  int (*sampleRate)() = nullptr;
  int (*alternatives)() = nullptr;
};

class ListeningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = mavu::test::scratchDir() + "/vosk-" + QString::number(++_count);
    QDir().mkpath(folder + "/models/ru-RU");
    QDir().mkpath(folder + "/models/en-US");
    library = folder + "/libvosk.so";
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("MAVU_VOSK_STANDIN"), library));
    answer(R"({"alternatives": [{"confidence": 0.9, "text": " дальше "},
               {"confidence": 0.5, "text": "дальше"}, {"confidence": 0.4, "text": ""},
               {"confidence": 0.3, "text": "далее"}]})");
    MavuPreferences::useFileForTesting(folder + "/prefs.ini");
  }

  void answer(const QByteArray& json) {
    QFile file(folder + "/models/ru-RU/result.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json);
  }

  // The stand-in's counters, from the copy the recogniser opened.
  StandIn standIn() {
    StandIn s;
    void* handle = ::dlopen(QFile::encodeName(library).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return s;
    s.recognizersAlive =
        reinterpret_cast<int (*)()>(::dlsym(handle, "mavu_standin_recognizers_alive"));
    s.modelsAlive = reinterpret_cast<int (*)()>(::dlsym(handle, "mavu_standin_models_alive"));
    s.bytes = reinterpret_cast<long (*)()>(::dlsym(handle, "mavu_standin_bytes"));
    s.sampleRate = reinterpret_cast<int (*)()>(::dlsym(handle, "mavu_standin_sample_rate"));
    s.alternatives = reinterpret_cast<int (*)()>(::dlsym(handle, "mavu_standin_alternatives"));
    return s;
  }

  std::unique_ptr<MavuTourVoice> voice(const char* source, milliseconds turn,
                                       milliseconds pause = milliseconds(400)) {
    MavuTourVoiceTimings timings;
    timings.turn = turn;
    timings.pause = pause;
    timings.resultGrace = milliseconds(1000);
    return std::make_unique<MavuTourVoice>([] { return std::unique_ptr<MavuSpeechSynthesiser>(); },
                                           [this, source] {
                                             auto r = std::make_unique<MavuVoskRecogniser>(
                                                 folder, QString::fromLatin1(source));
                                             made = r.get();
                                             return r;
                                           },
                                           timings);
  }

  QString folder;
  QString library;
  QPointer<MavuVoskRecogniser> made;

 private:
  static inline int _count = 0;
};

const QString kNotHeard = QStringLiteral("Не расслышал команду. Попробуйте ещё раз.");

}  // namespace

TEST_F(ListeningTest, AVoiceThatPausesEndsTheTurnWithItsCandidatesTrimmedAndUnique) {
  auto front = voice(kTicks, milliseconds(8000));
  const QStringList heard = mavuWait(front->listenCandidates());
  EXPECT_EQ(heard, QStringList({"дальше", "далее"}));
  EXPECT_EQ(front->activity(), MavuTourVoiceActivity::idle);
  EXPECT_EQ(front->message(), std::nullopt);
  ASSERT_TRUE(made);
  EXPECT_FALSE(made->microphoneOpen());
  const StandIn s = standIn();
  ASSERT_TRUE(s.bytes);
  EXPECT_EQ(s.sampleRate(), MavuVoskRecogniser::kSampleRate);
  EXPECT_EQ(s.alternatives(), 4);
  EXPECT_EQ(s.recognizersAlive(), 0);
  // 16 kHz mono 16-bit, ended by the pause after the first beep, long before
  // the 8 s of the turn.
  EXPECT_GT(s.bytes(), 0);
  EXPECT_LT(s.bytes(), 4 * 32000);
  EXPECT_EQ(s.bytes() % 2, 0);
}

// The Russian model the assistant unpacked serves the tour as well when the
// Vosk folder has no Russian model of its own.
TEST_F(ListeningTest, TheAssistantsUnpackedRussianModelIsUsedForRussian) {
  QDir(folder + "/models/ru-RU").removeRecursively();
  qputenv("XDG_DATA_HOME", QFile::encodeName(folder + "/data"));
  const QString unpacked = mavuVoskRussianModelFolder();
  EXPECT_TRUE(unpacked.startsWith(folder + "/data/"));
  ASSERT_TRUE(QDir().mkpath(unpacked + "/conf"));
  QFile marker(unpacked + "/conf/model.conf");
  ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  marker.close();
  QFile result(unpacked + "/result.json");
  ASSERT_TRUE(result.open(QIODevice::WriteOnly));
  result.write(R"({"alternatives": [{"text": "назад"}]})");
  result.close();
  EXPECT_EQ(mavuVoskLocales(folder), (QStringList{"en-US", "ru-RU"}));
  auto front = voice(kTicks, milliseconds(8000));
  EXPECT_EQ(mavuWait(front->listenCandidates()), QStringList({"назад"}));
  qunsetenv("XDG_DATA_HOME");
}

TEST_F(ListeningTest, SilenceReportsNothingAndTheTurnEndsWithTheHint) {
  {
    MavuVoskRecogniser recogniser(folder, QString::fromLatin1(kSilence));
    ASSERT_TRUE(mavuWait(recogniser.initialize()));
    QSignalSpy results(&recogniser, &MavuSpeechRecogniser::result);
    mavuWait(recogniser.listen(QStringLiteral("ru-RU"), milliseconds(1200), milliseconds(300)));
    EXPECT_TRUE(recogniser.microphoneOpen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recogniser.microphoneOpen(); }, 10000));
    // A cancel queues behind the turn on its worker: once it is done, the
    // turn's report, had there been one, has been delivered.
    mavuWait(recogniser.cancel());
    EXPECT_EQ(results.count(), 0);
    // The whole turn was heard (the clock may end it a little early).
    EXPECT_GE(standIn().bytes(), 32000);
  }
  auto front = voice(kSilence, milliseconds(1200));
  EXPECT_TRUE(mavuWait(front->listenCandidates()).isEmpty());
  EXPECT_EQ(front->message(), kNotHeard);
  EXPECT_FALSE(made->microphoneOpen());
}

TEST_F(ListeningTest, SpeechThatNeverPausesEndsAtTheTurnsDuration) {
  MavuVoskRecogniser recogniser(folder, QString::fromLatin1(kTone));
  ASSERT_TRUE(mavuWait(recogniser.initialize()));
  QSignalSpy results(&recogniser, &MavuSpeechRecogniser::result);
  mavuWait(recogniser.listen(QStringLiteral("ru-RU"), milliseconds(1000), milliseconds(200)));
  ASSERT_TRUE(results.wait(10000));
  EXPECT_EQ(results.first().at(0).toStringList().value(0), QStringLiteral(" дальше "));
  EXPECT_TRUE(results.first().at(1).toBool());
  EXPECT_FALSE(recogniser.microphoneOpen());
  // Never a pause of 200 ms: the turn ran its second.
  EXPECT_GE(standIn().bytes(), 25000);
}

TEST_F(ListeningTest, StopPutsThePipelineBackToNullAtOnce) {
  auto front = voice(kTone, milliseconds(30000));
  auto listening = front->listenCandidates();
  ASSERT_TRUE(QTest::qWaitFor([&] { return made && made->microphoneOpen(); }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return standIn().bytes() > 0; }, 10000));
  mavuWait(front->stop());
  EXPECT_FALSE(made->microphoneOpen());
  EXPECT_EQ(standIn().recognizersAlive(), 0);
  EXPECT_TRUE(mavuWait(listening).isEmpty());
  EXPECT_EQ(front->activity(), MavuTourVoiceActivity::idle);
  EXPECT_EQ(front->message(), std::nullopt);
}

TEST_F(ListeningTest, ANewTurnSupersedesTheRunningOne) {
  auto front = voice(kTone, milliseconds(30000));
  auto first = front->listenCandidates();
  ASSERT_TRUE(QTest::qWaitFor([&] { return made && made->microphoneOpen(); }, 10000));
  QSignalSpy results(made.data(), &MavuSpeechRecogniser::result);
  // The second turn closes the first's microphone and opens its own.
  auto second = front->listenForTurn(QStringLiteral("Говорите, я слушаю"), milliseconds(800));
  EXPECT_TRUE(mavuWait(first).isEmpty());
  EXPECT_EQ(mavuWait(second), QStringList({"дальше", "далее"}));
  EXPECT_EQ(results.count(), 1);  // the first turn reported nothing
  EXPECT_FALSE(made->microphoneOpen());
  EXPECT_EQ(standIn().recognizersAlive(), 0);
}

TEST_F(ListeningTest, ACancelStopsATurnStillOpening) {
  MavuVoskRecogniser recogniser(folder, QString::fromLatin1(kTone));
  ASSERT_TRUE(mavuWait(recogniser.initialize()));
  QSignalSpy results(&recogniser, &MavuSpeechRecogniser::result);
  QSignalSpy failures(&recogniser, &MavuSpeechRecogniser::failed);
  auto listening =
      recogniser.listen(QStringLiteral("ru-RU"), milliseconds(5000), milliseconds(200));
  mavuWait(recogniser.cancel());
  EXPECT_NO_THROW(mavuWait(listening));
  EXPECT_FALSE(recogniser.microphoneOpen());
  EXPECT_EQ(standIn().recognizersAlive(), 0);
  EXPECT_EQ(results.count(), 0);
  EXPECT_EQ(failures.count(), 0);
}

TEST_F(ListeningTest, DisposingTheVoiceEndsTheTurnAndFreesVosk) {
  auto front = voice(kTone, milliseconds(30000));
  auto listening = front->listenCandidates();
  ASSERT_TRUE(QTest::qWaitFor([&] { return made && made->microphoneOpen(); }, 10000));
  front->dispose();
  EXPECT_TRUE(mavuWait(listening).isEmpty());
  front.reset();  // the recogniser goes with it and waits for its worker
  EXPECT_FALSE(made);
  EXPECT_EQ(standIn().recognizersAlive(), 0);
  EXPECT_EQ(standIn().modelsAlive(), 0);
}

TEST_F(ListeningTest, FailuresEndTheTurnWithTheirHints) {
  {
    // Vosk refuses the audio: the turn ends at once as heard wrongly.
    QFile(folder + "/models/ru-RU/fail").open(QIODevice::WriteOnly);
    auto front = voice(kTone, milliseconds(30000));
    auto listening = front->listenCandidates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return made; }, 10000));
    QSignalSpy failures(made.data(), &MavuSpeechRecogniser::failed);
    EXPECT_TRUE(mavuWait(listening).isEmpty());
    EXPECT_EQ(failures.count(), 1);
    EXPECT_EQ(front->message(), kNotHeard);
    EXPECT_FALSE(made->microphoneOpen());
    QFile::remove(folder + "/models/ru-RU/fail");
  }
  {
    // A microphone that cannot start.
    auto front = voice("filesrc location=/nonexistent/microphone", milliseconds(3000));
    EXPECT_TRUE(mavuWait(front->listenCandidates()).isEmpty());
    EXPECT_EQ(front->message(), QStringLiteral("Распознавание речи сейчас недоступно."));
    EXPECT_FALSE(made->microphoneOpen());
  }
  {
    // No model at all: the microphone hint, again on the next try.
    QDir(folder + "/models").removeRecursively();
    auto front = voice(kTone, milliseconds(3000));
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_TRUE(mavuWait(front->listenCandidates()).isEmpty());
      EXPECT_EQ(front->message(),
                QStringLiteral("Проверьте доступ к микрофону и системное распознавание речи."));
    }
  }
}
