// What the upload benchmarks share: a large file of patterned bytes and an
// account signed in on the gateway process.
#pragma once

#include <QFile>
#include <QString>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>

#include "bench_gateway_process.h"
#include "bench_memory.h"
#include "mavu_test_wait.h"
#include "services/gateway/mavu_secure_store.h"
#include "services/session/mavu_session_operations.h"

// 25 MiB, 4 MiB in the smoke run.
inline qint64 benchUploadSize() {
  return qEnvironmentVariableIsSet("MAVU_BENCH_SMOKE") ? 4'194'304 : 26'214'400;
}

// `size` bytes (whole MiB) repeating `i * step % modulus`; false when it cannot be written.
inline bool benchWriteUploadFile(const QString& path, qint64 size, int step, int modulus) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QByteArray block(1024 * 1024, Qt::Uninitialized);
  for (qsizetype i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * step % modulus);
  for (qint64 written = 0; written < size; written += block.size()) {
    if (file.write(block) != block.size()) return false;
  }
  return true;
}

// The demo account signed in on `gateway`, its token kept in memory.
struct BenchSignedIn {
  explicit BenchSignedIn(const BenchGatewayProcess& gateway)
      : api([&] {
          MavuApiOptions options = gateway.options();
          options.secureStore = &store;
          return options;
        }()) {
    MavuSessionOperations session(api);
    mavuWait(session.signIn(QStringLiteral("demo"), QStringLiteral("mavu-demo")));
  }

  MavuMemorySecureStore store;
  MavuApi api;
};

// One warm-up of `upload` (thread pools and connections made), then one per
// iteration, each from a fresh peak: the worst growth of the peak resident
// size over one upload of `size` bytes. Stops at the first that fails (it
// says why through the state).
inline void benchMeasureUploads(benchmark::State& state, qint64 size,
                                const std::function<bool()>& upload) {
  if (!upload()) return;
  double worstGrowthKiB = 0;
  for (auto _ : state) {
    benchResetPeakRss();
    const qint64 before = benchStatusKiB("VmRSS");
    if (!upload()) break;
    worstGrowthKiB = std::max(worstGrowthKiB, double(benchStatusKiB("VmHWM") - before));
  }
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["peak_rss_growth_KiB"] = worstGrowthKiB;
}
