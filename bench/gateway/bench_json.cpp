// decodeMavuJson on answers of growing size, and how long the UI thread goes
// without running a timer while a 16 MiB answer is decoded.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "mavu_test_wait.h"
#include "services/gateway/mavu_json.h"

namespace {

// A conversation-page-like answer of about `bytes` characters.
QString answerOfSize(qsizetype bytes) {
  QString text = QStringLiteral("{\"status\":\"success\",\"data\":[");
  qint64 id = 9007199254740000LL;
  while (text.size() < bytes - 200) {
    text += QStringLiteral(
                "{\"message_id\":%1,\"text\":\"Привет, как дела? Всё хорошо.\","
                "\"time\":1700000000,\"read\":true},")
                .arg(id++);
  }
  text.chop(1);
  text += QStringLiteral("]}");
  return text;
}

void BM_DecodeMavuJson(benchmark::State& state) {
  const QString text = answerOfSize(state.range(0));
  for (auto _ : state) {
    QJsonValue value = mavuWait(decodeMavuJson(text));
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_DecodeMavuJson)
    ->Arg(64 * 1024)
    ->Arg(1024 * 1024)
    ->Arg(16 * 1024 * 1024)
    ->Unit(benchmark::kMillisecond);

void BM_UiThreadGapDuring16MiBDecode(benchmark::State& state) {
  const QString text = answerOfSize(16 * 1024 * 1024);
  double worstGapMs = 0;
  double worstDropMs = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      longest = std::max(longest, now - last);
      last = now;
    });
    clock.start();
    ticker.start();
    QJsonValue value = mavuWait(decodeMavuJson(text));
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - last);
    ticker.stop();
    worstGapMs = std::max(worstGapMs, longest / 1e6);
    // What the caller pays later when it lets go of the whole answer at once.
    QElapsedTimer dropClock;
    dropClock.start();
    value = QJsonValue();
    worstDropMs = std::max(worstDropMs, dropClock.nsecsElapsed() / 1e6);
  }
  state.counters["longest_ui_gap_ms"] = worstGapMs;
  state.counters["caller_drop_ms"] = worstDropMs;
}
BENCHMARK(BM_UiThreadGapDuring16MiBDecode)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
