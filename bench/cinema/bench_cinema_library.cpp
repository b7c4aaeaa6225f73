// One watching-progress write on the UI thread: a history of 50 titles, the
// record moved to the front, the whole list encoded and handed to a store
// that keeps it in memory (what the preferences file adds is its own).
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include "services/cinema/mavu_cinema_history.h"

namespace {

// Runs a task that finishes without waiting on anything else.
void finish(QCoro::Task<void> task) {
  bool done = false;
  auto waiting = [](QCoro::Task<void> task, bool* done) -> QCoro::Task<void> {
    co_await std::move(task);
    *done = true;
  }(std::move(task), &done);
  while (!done) QCoreApplication::processEvents();
}

MavuCinemaProgress record(qint64 id, qint64 seconds) {
  return {id,
          QString::fromUtf8("Фильм номер %1").arg(id),
          QStringLiteral("https://mavu.example/posters/%1.jpg").arg(id),
          QString::fromUtf8("Сезон 1 · Серия %1").arg(id % 12 + 1),
          std::chrono::seconds(seconds),
          std::chrono::seconds(5400)};
}

void BM_HistoryWrite(benchmark::State& state) {
  auto storage = std::make_shared<MavuMemoryCinemaStorage>();
  MavuCinemaHistory history(QStringLiteral("mavu.cinema.progress.v1.bench.1"), storage);
  for (qint64 id = 1; id <= MavuCinemaHistory::kLimit; ++id)
    finish(history.write(id, record(id, 60)));
  qint64 next = 0;
  for (auto _ : state) {
    const qint64 id = next++ % MavuCinemaHistory::kLimit + 1;
    finish(history.write(id, record(id, 60 + next % 3000)));
  }
  if (history.items().size() != MavuCinemaHistory::kLimit)
    state.SkipWithError("history lost records");
}
BENCHMARK(BM_HistoryWrite)->Unit(benchmark::kMicrosecond);

}  // namespace
