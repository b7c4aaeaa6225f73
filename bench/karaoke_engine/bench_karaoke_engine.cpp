// The karaoke engine's analysis speed: one pitch detection on a frame of
// noise (the detector's slowest input: no early silence gate, no early
// minimum), as a fraction of the 50 ms the frame lasts, and the reference
// curve of a four-minute track as a fraction of its length.
#include <benchmark/benchmark.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QString>

#include <random>
#include <vector>

#include "services/karaoke_engine/mavu_karaoke_library.h"
#include "services/karaoke_engine/mavu_karaoke_reference.h"
#include "services/karaoke_engine/mavu_pitch_detector.h"
#include "stems_fixtures.h"

namespace {

bool smoke() { return qEnvironmentVariableIsSet("MAVU_BENCH_SMOKE"); }

void BM_DetectNoiseFrame(benchmark::State& state) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
  std::vector<float> frame(MavuPitchDetector::kFrame);
  for (float& sample : frame) sample = noise(random);
  MavuPitchDetector detector;
  for (auto _ : state) benchmark::DoNotOptimize(detector.detect(frame));
  // Seconds of work per second of sound: under 0.01 keeps a core free.
  state.counters["realtime_factor"] = benchmark::Counter(
      double(state.iterations()) * MavuPitchDetector::kFrame / MavuPitchDetector::kSampleRate,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DetectNoiseFrame);

void BM_AnalyzeReference(benchmark::State& state) {
  const double seconds = smoke() ? 10 : 240;
  static MavuKaraokeLibrary library(QStringLiteral(MAVU_KARAOKE_LIBRARY));
  const QString path = QDir::temp().filePath(QStringLiteral("mavu-bench-stems.flac"));
  karaoke_stems::writeStems(path, 44100, static_cast<qint64>(seconds * 44100),
                            karaoke_stems::sine(440), karaoke_stems::sine(220, 0.2));
  for (auto _ : state) benchmark::DoNotOptimize(mavuAnalyzeKaraokeReference(library, path));
  QFile::remove(path);
  // Seconds of analysis per second of track.
  state.counters["length_fraction"] =
      benchmark::Counter(double(state.iterations()) * seconds,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AnalyzeReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
