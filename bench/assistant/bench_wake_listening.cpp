// Idle listening: the wake listener on a live test source in 100 ms chunks
// through the product's noise suppression, the decoder's child over the
// stand-in of libvosk.so answering every chunk with an empty partial. Reports
// the CPU share of one core taken by the program (capture threads included)
// and by the child, and the UI thread's CPU time per chunk.
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "services/assistant/mavu_wake_listener.h"
#include "services/karaoke_engine/mavu_gst_microphone_capture.h"

namespace {

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double processCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// CPU of this process's live children named mavu_speech_decoder, in ms.
double decoderCpuMs() {
  double total = 0;
  const long ticks = sysconf(_SC_CLK_TCK);
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || !line.contains("(mavu_speech_dec")) continue;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 13 || fields.at(1).toLongLong() != getpid()) continue;
    total += (fields.at(11).toDouble() + fields.at(12).toDouble()) * 1000.0 / double(ticks);
  }
  return total;
}

void run(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void BM_IdleListening(benchmark::State& state) {
  QTemporaryDir model;
  MavuWakeListenerParts parts;
  parts.captures = mavuGstMicrophoneCaptures(
      QStringLiteral("audiotestsrc is-live=true wave=pink-noise volume=0.05"),
      MavuWakeListener::kChunk, MavuWakeListener::kProcessing);
  const QString folder = model.path() + QLatin1Char('/');
  parts.modelFolder = [folder]() -> QCoro::Task<QString> { co_return QString(folder); };
  parts.decoderProgram = QStringLiteral(MAVU_BENCH_DECODER);
  parts.decoderLibrary = QStringLiteral(MAVU_BENCH_STANDIN);
  MavuWakeListener listener(parts);
  int chunks = 0;
  auto starting = listener.setActive(true);
  for (int i = 0; i < 100 && !listener.streaming(); ++i) run(50);
  if (!listener.streaming()) {
    state.SkipWithError("the listener did not start");
    return;
  }
  listener.setHeartbeat([&](int count) { chunks = count; });
  run(500);  // settle
  const int seconds = qEnvironmentVariableIsSet("MAVU_BENCH_SMOKE") ? 1 : 10;
  for (auto _ : state) {
    const int chunksBefore = chunks;
    const double program = processCpuMs();
    const double decoder = decoderCpuMs();
    const double ui = threadCpuMs();
    run(seconds * 1000);
    const double wall = seconds * 1000.0;
    state.counters["program_core_pct"] = (processCpuMs() - program) * 100 / wall;
    state.counters["decoder_core_pct"] = (decoderCpuMs() - decoder) * 100 / wall;
    const int handled = std::max(1, chunks - chunksBefore);
    state.counters["ui_ms_per_chunk"] = (threadCpuMs() - ui) / handled;
    state.counters["chunks"] = handled;
    state.SetIterationTime(seconds);
  }
  listener.dispose();
  run(300);
}
BENCHMARK(BM_IdleListening)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
