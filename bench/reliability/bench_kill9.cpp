// Each store's writer killed with SIGKILL 200 times at random points of its
// write loop, the store started again after every kill. The counters are the
// figures: kills, starts that read a whole generation, starts that read
// nothing before any generation had landed, damaged starts (any is an
// error). MAVU_KILL9_KILLS and MAVU_KILL9_SEED change the count and the seed.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "kill9_campaign.h"
#include "kill9_store.h"

namespace {

int kills() {
  bool ok = false;
  const int count = qEnvironmentVariableIntValue("MAVU_KILL9_KILLS", &ok);
  if (ok && count > 0) return count;
  return qEnvironmentVariableIsSet("MAVU_BENCH_SMOKE") ? 2 : 200;
}

void campaign(benchmark::State& state, const QString& store) {
  bool ok = false;
  const quint32 base = quint32(qEnvironmentVariableIntValue("MAVU_KILL9_SEED", &ok));
  const quint32 seed = (ok ? base : 20261217u) ^ quint32(qHash(store));
  for (auto _ : state) {
    QTemporaryDir folder;
    if (!folder.isValid()) {
      state.SkipWithError("no temporary folder");
      return;
    }
    const Kill9Tally tally = Kill9Campaign({.store = store,
                                            .writer = QStringLiteral(MAVU_KILL9_WRITER),
                                            .folder = folder.path(),
                                            .seed = seed,
                                            .kills = kills()})
                                 .run();
    state.counters["kills"] = tally.kills;
    state.counters["whole"] = tally.whole;
    state.counters["empty"] = tally.empty;
    state.counters["damaged"] = tally.damaged;
    state.counters["generations"] = tally.newest;
    if (!tally.faults.isEmpty()) {
      state.SkipWithError(tally.faults.join(QLatin1Char('\n')).toStdString().c_str());
    }
  }
}

const bool registered = [] {
  for (const QString& store : Kill9Store::names()) {
    benchmark::RegisterBenchmark(("Kill9/" + store).toStdString().c_str(),
                                 [store](benchmark::State& state) { campaign(state, store); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
