// The main of the benchmark programs: the Qt application object the measured
// code needs (the widgets one, off screen, for programs that paint), then
// Google Benchmark with its own command line.
#include <benchmark/benchmark.h>

#if MAVU_BENCH_WIDGETS
#include <QtWidgets/QApplication>
using MavuBenchApplication = QApplication;
#else
#include <QtCore/QCoreApplication>
using MavuBenchApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
#if MAVU_BENCH_WIDGETS
  qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  MavuBenchApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
