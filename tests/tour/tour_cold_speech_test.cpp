// The first words of a process whose GStreamer has no registry yet, as on a
// fresh profile: building the registry and opening espeak-ng happen when the
// engine is prepared, so each later call of the voice is short.
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include "appearance/qstring_printer.h"
#include "gateway/mavu_test_wait.h"
#include "services/preferences/mavu_preferences.h"
#include "services/tour/mavu_espeak_synthesiser.h"
#include "services/tour/mavu_tour_voice.h"
#include "support/test_paths.h"

TEST(ColdSpeech, PreparingBuildsTheRegistryThenEveryCallIsShort) {
  // The suite's own registry file (GST_REGISTRY), gone before GStreamer opens.
  const QString registry = qEnvironmentVariable("GST_REGISTRY");
  ASSERT_FALSE(registry.isEmpty());
  QFile::remove(registry);
  MavuPreferences::useFileForTesting(mavu::test::scratchDir() + "/cold-speech.ini");
  MavuTourVoiceTimings timings;
  timings.call = std::chrono::milliseconds(1000);
  MavuEspeakSynthesiser* synthesiser = nullptr;
  MavuTourVoice voice(
      [&] {
        auto made = std::make_unique<MavuEspeakSynthesiser>(QStringLiteral("fakesink sync=false"));
        synthesiser = made.get();
        EXPECT_TRUE(mavuWait(made->prepare()));
        EXPECT_TRUE(QFile::exists(registry));
        return made;
      },
      [] { return std::unique_ptr<MavuSpeechRecogniser>(); }, timings);
  mavuWait(voice.say(QStringLiteral("Привет! Я Маву.")));
  EXPECT_EQ(voice.message(), std::nullopt);
  ASSERT_NE(synthesiser, nullptr);
  EXPECT_GT(synthesiser->buffersPushed(), 0);
}
