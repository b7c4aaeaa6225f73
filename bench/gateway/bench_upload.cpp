// Upload of a 25 MiB file from disk to a gateway with delayed ACKs on:
// throughput (no Nagle stall on the last piece of each chunk) and how much
// the peak resident memory of the client grows while it runs.
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include "bench_gateway_process.h"
#include "bench_memory.h"
#include "mavu_test_wait.h"

namespace {

void BM_Upload25MiBFile(benchmark::State& state) {
  static BenchGatewayProcess gateway(/*delayedAcks=*/true);
  const qint64 size = 26'214'400;
  const QString path = QDir::temp().filePath(QStringLiteral("mavu-bench-upload.bin"));
  {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 % 253);
    for (int i = 0; i < 25; ++i) file.write(block);
  }
  MavuApi api(gateway.options());
  api.setSessionToken(QString::fromLatin1(BenchGatewayProcess::kToken));
  mavuWait(api.ping());
  // One warm-up so thread pools and connections exist before measuring.
  mavuWait(api.uploadPrivateStream("application/octet-stream", "bench.bin", {},
                                   MavuFileSource::opener(path), {}, size));
  double worstGrowthKiB = 0;
  for (auto _ : state) {
    benchResetPeakRss();
    const qint64 before = benchStatusKiB("VmRSS");
    QJsonObject file = mavuWait(api.uploadPrivateStream("application/octet-stream", "bench.bin", {},
                                                        MavuFileSource::opener(path), {}, size));
    benchmark::DoNotOptimize(file);
    worstGrowthKiB = std::max(worstGrowthKiB, double(benchStatusKiB("VmHWM") - before));
  }
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["peak_rss_growth_KiB"] = worstGrowthKiB;
  QFile::remove(path);
}
BENCHMARK(BM_Upload25MiBFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
