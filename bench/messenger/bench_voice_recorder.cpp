// A voice message from the press to the encoder's first buffer: the real
// GStreamer pipeline over a live test source (goal: under 150 ms). The file
// is cancelled after each take.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "mavu_test_wait.h"
#include "services/messenger/mavu_voice_recorder.h"

namespace {

void BM_PressToFirstEncodedBuffer(benchmark::State& state) {
  QTemporaryDir folder;
  MavuVoiceRecorderOptions options;
  options.source = QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.1");
  options.temporaryRoot = folder.path();
  for (auto _ : state) {
    MavuVoiceRecorder recorder(options);
    bool encoded = false;
    QObject::connect(&recorder, &MavuVoiceRecorder::firstEncodedBuffer, [&] { encoded = true; });
    QElapsedTimer clock;
    clock.start();
    try {
      mavuWait(recorder.start());
    } catch (const std::exception& failure) {
      state.SkipWithError(failure.what());
      return;
    }
    while (!encoded && clock.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    recorder.cancel();
    if (!encoded) {
      state.SkipWithError("no encoded buffer");
      return;
    }
  }
}
BENCHMARK(BM_PressToFirstEncodedBuffer)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
