// The tour voice: from `speak` of a 150-character hint to its first PCM
// buffer in the pipeline, the first time in the process (the engine
// prepared: espeak-ng and GStreamer opened, the voice list read) and warm; and from `stop()` during
// a listening turn to the microphone's pipeline back at NULL (a live test tone into a stand-in of
// libvosk.so).
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include "mavu_test_wait.h"
#include "services/preferences/mavu_preferences.h"
#include "services/tour/mavu_espeak_synthesiser.h"
#include "services/tour/mavu_tour_voice.h"
#include "services/tour/mavu_vosk_recogniser.h"

namespace {

const QString kHint = QStringLiteral(
    "Чаты. Нажмите «Новое сообщение» справа от поиска и выберите, кому написать. Поиск поможет "
    "найти человека по имени, а фильтр покажет все непрочитанные.");

MavuEspeakSynthesiser& speech() {
  static MavuEspeakSynthesiser synthesiser(QStringLiteral("fakesink sync=true"));
  return synthesiser;
}

// One utterance to its first buffer; the rest is cut short.
double firstBufferMs() {
  MavuEspeakSynthesiser& s = speech();
  QElapsedTimer timer;
  timer.start();
  if (mavuWait(s.speak(kHint)) != 1) return -1;
  while (s.buffersPushed() == 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  const double elapsed = timer.nsecsElapsed() / 1e6;
  mavuWait(s.stop());
  return elapsed;
}

void BM_SayToFirstBufferCold(benchmark::State& state) {
  for (auto _ : state) {
    // The first utterance also starts the engine (the libraries, espeak's
    // voices, the pipeline's plugins) and sets the voice.
    QElapsedTimer timer;
    timer.start();
    if (!mavuWait(speech().prepare())) {
      state.SkipWithError("the speech engine did not start");
      return;
    }
    const QList<QVariantMap> voices = mavuWait(speech().voices());
    for (const QVariantMap& voice : voices) {
      if (voice.value("locale").toString().startsWith("ru")) {
        mavuWait(speech().setVoice(voice));
        break;
      }
    }
    const double setUp = timer.nsecsElapsed() / 1e6;
    state.SetIterationTime((setUp + firstBufferMs()) / 1000);
  }
}
BENCHMARK(BM_SayToFirstBufferCold)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SayToFirstBufferWarm(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(firstBufferMs() / 1000);
}
BENCHMARK(BM_SayToFirstBufferWarm)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StopWhileListeningToPipelineNull(benchmark::State& state) {
  QTemporaryDir folder;
  QDir().mkpath(folder.filePath("models/ru-RU"));
  if (!QFile::copy(QStringLiteral(MAVU_VOSK_STANDIN), folder.filePath("libvosk.so"))) {
    state.SkipWithError("no stand-in of libvosk.so");
    return;
  }
  MavuPreferences::useFileForTesting(folder.filePath("prefs.ini"));
  MavuVoskRecogniser* recogniser = nullptr;
  MavuTourVoiceTimings timings;
  timings.turn = std::chrono::milliseconds(60000);
  MavuTourVoice voice([] { return std::unique_ptr<MavuSpeechSynthesiser>(); },
                      [&] {
                        auto made = std::make_unique<MavuVoskRecogniser>(
                            folder.path(), QStringLiteral("audiotestsrc is-live=true wave=sine"));
                        recogniser = made.get();
                        return made;
                      },
                      timings);
  for (auto _ : state) {
    auto listening = voice.listenCandidates();
    if (!QTest::qWaitFor([&] { return recogniser && recogniser->microphoneOpen(); }, 10000)) {
      state.SkipWithError("the microphone did not open");
      return;
    }
    QElapsedTimer timer;
    timer.start();
    mavuWait(voice.stop());
    const double elapsed = timer.nsecsElapsed() / 1e6;
    if (recogniser->microphoneOpen()) {
      state.SkipWithError("the pipeline was still open after stop()");
      return;
    }
    state.SetIterationTime(elapsed / 1000);
    mavuWait(listening);
  }
}
BENCHMARK(BM_StopWhileListeningToPipelineNull)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
