// The stems download (fetchKaraokeAudio: the media cache's transfer on a
// thread of its own, the body straight to the file) against `curl -o` of the
// same file from the same local gateway, a process of its own, in turns.
// Goal: at least 90 % of curl's speed. Beside it, the longest gap between two
// turns of the caller's event loop while a download runs, and the CPU both
// took. A real run takes 64 MiB (a long song's stems), a smoke run 4 MiB.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

#include "bench_curl.h"
#include "bench_gateway_process.h"
#include "bench_loop_gap.h"
#include "mavu_test_wait.h"
#include "services/gateway/mavu_api.h"
#include "services/karaoke_engine/mavu_karaoke_stems.h"
#include "services/media_cache/mavu_cache_fetch.h"

namespace {

qint64 stemsBytes() {
  return qEnvironmentVariableIsSet("MAVU_BENCH_SMOKE") ? 4LL << 20 : 64LL << 20;
}

void BM_StemsAgainstCurl(benchmark::State& state) {
  const qint64 size = stemsBytes();
  BenchGatewayProcess gateway(
      false, {QStringLiteral("--media"), QStringLiteral("/media/stems.flac:%1").arg(size)});
  const MavuApiOptions options = gateway.options();
  MavuApi api(options);
  QTemporaryDir dir;
  const QString ca = dir.filePath(QStringLiteral("ca.pem"));
  {
    QFile pem(ca);
    if (!pem.open(QIODevice::WriteOnly)) return state.SkipWithError("no CA file");
    for (const QSslCertificate& certificate : options.extraCaCertificates) {
      pem.write(certificate.toPem());
    }
  }
  BenchCurl curl(ca, dir.filePath(QStringLiteral("curl.flac")),
                 {QStringLiteral("accept-encoding: identity")});
  if (!curl.found()) return state.SkipWithError("curl is not installed");
  const QString url = gateway.baseUrl() + QStringLiteral("/media/stems.flac");
  // Throughput is measured, not the limits: a loaded machine gets time.
  MavuKaraokeDownloadLimits limits;
  limits.headers = std::chrono::minutes(5);
  limits.idle = std::chrono::minutes(5);
  double longestGapMs = 0;
  double ourCpuMs = 0;
  const auto viaStems = [&](bool measure) -> double {
    BenchLoopGap gaps(longestGapMs, measure);
    const double cpu = benchCpuMs();
    QElapsedTimer timer;
    timer.start();
    QString file;
    try {
      file = mavuWait(fetchKaraokeAudio(mavuTransferTransport(api), QUrl(url), limits));
    } catch (const std::exception&) {
      return -1;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (measure) ourCpuMs += benchCpuMs() - cpu;
    gaps.stop();
    const bool whole = QFileInfo(file).size() == size;
    deleteKaraokeAudio(file);
    return whole ? seconds : -1;
  };
  // One warm-up each: the page cache, the gateway's buffers and curl's start.
  if (curl.fetch(url, size) < 0) return state.SkipWithError("curl failed");
  if (viaStems(false) < 0) return state.SkipWithError("the stems download failed");
  curl.resetCpu();
  double ours = 0;
  double theirs = 0;
  for (auto _ : state) {
    const double mine = viaStems(true);
    const double reference = curl.fetch(url, size);
    if (mine < 0 || reference < 0) {
      state.SkipWithError("a download failed");
      break;
    }
    ours += mine;
    theirs += reference;
    state.SetIterationTime(mine);
  }
  const double runs = std::max<double>(1, state.iterations());
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["curl_s"] = theirs / runs;
  state.counters["speed_vs_curl_pct"] = ours > 0 ? 100 * theirs / ours : 0;
  state.counters["longest_loop_gap_ms"] = longestGapMs;
  state.counters["cpu_ms"] = ourCpuMs / runs;
  state.counters["curl_cpu_ms"] = curl.cpuMs() / runs;
}
BENCHMARK(BM_StemsAgainstCurl)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
