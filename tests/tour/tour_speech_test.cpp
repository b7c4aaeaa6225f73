// The real speech facilities of this computer: espeak-ng into a GStreamer
// fakesink, and the recogniser's loader without a model.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "appearance/qstring_printer.h"
#include "gateway/mavu_test_wait.h"
#include "services/preferences/mavu_preferences.h"
#include "services/tour/mavu_espeak_synthesiser.h"
#include "services/tour/mavu_local_speech.h"
#include "services/tour/mavu_tour_voice.h"
#include "support/test_paths.h"

namespace {

// Takes the first installed voice whose locale begins with "ru", so both "ru" and "ru-RU" pass. An
// empty map stands for no such voice.
QVariantMap russianVoice(MavuEspeakSynthesiser& speech) {
  for (const QVariantMap& voice : mavuWait(speech.voices()))
    if (voice.value("locale").toString().startsWith("ru")) return voice;
  return {};
}

}  // namespace

TEST(Espeak, RussianVoiceSpeaksIntoTheSink) {
  // With sync=false the fakesink does not wait for the clock, so the audio is consumed as fast as
  // it is made and the test need not last as long as the speech.
  MavuEspeakSynthesiser speech(QStringLiteral("fakesink sync=false"));
  const QVariantMap voice = russianVoice(speech);
  ASSERT_FALSE(voice.isEmpty());
  mavuWait(speech.setVoice(voice));
  mavuWait(speech.setPitch(1.38));
  mavuWait(speech.setRate(0.46));
  // A Russian locale alone is not enough: a name that no installed voice has makes the call throw,
  // and the speech below still works afterwards.
  EXPECT_THROW(mavuWait(speech.setVoice({{"name", "Nobody"}, {"locale", "ru"}})),
               std::runtime_error);
  QSignalSpy completed(&speech, &MavuSpeechSynthesiser::completed);
  // The answer 1 says that the utterance started. Its end is told separately, by the completed
  // signal.
  EXPECT_EQ(mavuWait(speech.speak(QStringLiteral("Привет! Я Маву."))), 1);
  ASSERT_TRUE(completed.wait(20000));
  EXPECT_GT(speech.buffersPushed(), 0);
  EXPECT_GT(speech.peakSample(), 1000);  // not silence
}

TEST(Espeak, StopCutsTheUtteranceShort) {
  // With sync=true the sink keeps to the clock, so the twenty sentences below take as long as real
  // speech and stop arrives well before their end.
  MavuEspeakSynthesiser speech(QStringLiteral("fakesink sync=true"));
  mavuWait(speech.setVoice(russianVoice(speech)));
  QSignalSpy cancelled(&speech, &MavuSpeechSynthesiser::cancelled);
  QSignalSpy completed(&speech, &MavuSpeechSynthesiser::completed);
  QString text;
  for (int i = 0; i < 20; ++i) text += QStringLiteral("Это длинная подсказка для проверки. ");
  ASSERT_EQ(mavuWait(speech.speak(text)), 1);
  // Stop has to hit a pipeline that already plays, not one still opening, hence the wait for a
  // first buffer.
  ASSERT_TRUE(QTest::qWaitFor([&] { return speech.buffersPushed() > 0; }, 20000));
  mavuWait(speech.stop());
  ASSERT_TRUE(cancelled.wait(20000));
  EXPECT_EQ(completed.count(), 0);
}

TEST(Espeak, ASynthesiserGoneWhileItsPipelineOpensSpeaksNothing) {
  auto speech = std::make_unique<MavuEspeakSynthesiser>(QStringLiteral("fakesink sync=false"));
  auto speaking = speech->speak(QStringLiteral("Привет"));
  speech.reset();  // waits for the worker; the opening's answer comes after
  // The task outlives the synthesiser it was called on and still finishes, with 0 for an utterance
  // that did not start.
  EXPECT_EQ(mavuWait(std::move(speaking)), 0);
}

TEST(Espeak, FailingSinkGivesTheHint) {
  MavuPreferences::useFileForTesting(mavu::test::scratchDir() + "/speech.ini");
  MavuTourVoice voice(
      [] { return std::make_unique<MavuEspeakSynthesiser>(QStringLiteral("nosuchsink")); },
      [] { return mavuLocalSpeechRecogniser(); });
  // GStreamer has no such element, so the failure comes from the real pipeline. The voice turns it
  // into its message instead of letting it out of say.
  mavuWait(voice.say(QStringLiteral("Привет")));
  EXPECT_EQ(voice.message(), QStringLiteral("Озвучка сейчас недоступна."));
}

TEST(Vosk, TheShippedLibraryLoadsWithEveryFunction) {
  const QString library = QDir(mavu::test::programDir()).filePath("mavu_vosk/libvosk.so");
  ASSERT_TRUE(QFile::exists(library)) << "scripts/deps fetches it";
  QString error;
  EXPECT_TRUE(mavuOpenVosk(library, &error)) << error.toStdString();
  // No Russian model ships: recognition is not available, and says so.
  qputenv("MAVU_VOSK_DIR", QFileInfo(library).path().toLocal8Bit());
  MavuPreferences::useFileForTesting(mavu::test::scratchDir() + "/vosk-real.ini");
  MavuTourVoice voice([] { return std::unique_ptr<MavuSpeechSynthesiser>(); },
                      [] { return mavuLocalSpeechRecogniser(); });
  EXPECT_EQ(mavuWait(voice.listen()), std::nullopt);
  EXPECT_EQ(voice.message(),
            QStringLiteral("Проверьте доступ к микрофону и системное распознавание речи."));
  // The environment belongs to the whole process, so the folder is taken out again for the tests
  // that run later.
  qunsetenv("MAVU_VOSK_DIR");
}

TEST(Vosk, WithoutLibraryOrModelTheMicrophoneHintShowsAndRetries) {
  MavuPreferences::useFileForTesting(mavu::test::scratchDir() + "/vosk.ini");
  const QString empty = mavu::test::scratchDir() + "/no-vosk";
  QDir().mkpath(empty);
  qputenv("MAVU_VOSK_DIR", empty.toLocal8Bit());
  QString error;
  EXPECT_FALSE(mavuOpenVosk(empty + "/libvosk.so", &error));
  EXPECT_TRUE(error.contains("missing"));
  MavuTourVoice voice([] { return std::unique_ptr<MavuSpeechSynthesiser>(); },
                      [] { return mavuLocalSpeechRecogniser(); });
  // Two attempts on one voice: the failed load must neither block the second listen nor silence
  // its hint.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(mavuWait(voice.listen()), std::nullopt);
    EXPECT_EQ(voice.message(),
              QStringLiteral("Проверьте доступ к микрофону и системное распознавание речи."));
  }
  qunsetenv("MAVU_VOSK_DIR");
}
