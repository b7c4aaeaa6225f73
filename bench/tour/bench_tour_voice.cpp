// The tour voice's synthesiser: from `speak` of a 150-character hint to its
// first PCM buffer in the pipeline, the first time in the process (espeak-ng
// and GStreamer opened, the voice list read) and warm.
#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include "mavu_test_wait.h"
#include "services/tour/mavu_espeak_synthesiser.h"

namespace {

const QString kHint = QStringLiteral(
    "Нажмите «Новое сообщение» справа от поиска и выберите, кому написать. Поиск поможет найти "
    "человека по имени.");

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
    // The first utterance also opens the libraries and sets the voice.
    QElapsedTimer timer;
    timer.start();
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

}  // namespace
