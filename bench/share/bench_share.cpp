// File sharing's heavy steps on 25 MiB, the largest file it carries:
// opening a sealed body, hashing a download, and the UI thread's longest
// stall while a body opens on a worker; and reading request heads.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

#include "services/share/mavu_share_operations.h"
#include "services/share/mavu_share_pair.h"
#include "services/share/mavu_share_request_parser.h"

namespace {

constexpr qsizetype kFile = 26214400;

const QByteArray& file() {
  static const QByteArray bytes = [] {
    QByteArray data(kFile, '\0');
    for (qsizetype i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 % 251);
    return data;
  }();
  return bytes;
}

const QByteArray& key() {
  static const QByteArray bytes = MavuSharePair::freshKey();
  return bytes;
}

void BM_Open25MiB(benchmark::State& state) {
  const QByteArray sealed = MavuSharePair::sealNow(key(), file(), QStringLiteral("/file"));
  for (auto _ : state) {
    benchmark::DoNotOptimize(MavuSharePair::openNow(key(), sealed, QStringLiteral("/file")));
  }
  state.SetBytesProcessed(state.iterations() * sealed.size());
}
BENCHMARK(BM_Open25MiB)->Unit(benchmark::kMillisecond);

void BM_Hash25MiB(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(MavuShareOperations::sha256Hex(file()));
  }
  state.SetBytesProcessed(state.iterations() * kFile);
}
BENCHMARK(BM_Hash25MiB)->Unit(benchmark::kMillisecond);

// The longest gap between two ticks of a 1 ms timer while a 25 MiB body
// opens through the pairing (on a worker).
void BM_UiStallWhileOpening(benchmark::State& state) {
  const MavuSharePair pair({QStringLiteral("10.0.0.1")}, 40000, key(), std::nullopt, true);
  const QByteArray sealed = MavuSharePair::sealNow(key(), file(), QStringLiteral("/file"));
  qint64 worst = 0;
  for (auto _ : state) {
    QEventLoop loop;
    QTimer tick;
    QElapsedTimer since;
    since.start();
    QObject::connect(&tick, &QTimer::timeout, [&] { worst = std::max(worst, since.restart()); });
    tick.start(1);
    bool done = false;
    auto opening = [&]() -> QCoro::Task<void> {
      co_await pair.open(sealed, QStringLiteral("/file"));
      done = true;
      loop.quit();
    };
    auto running = opening();
    if (!done) loop.exec();
  }
  state.counters["ui_stall_ms"] = double(worst);
}
BENCHMARK(BM_UiStallWhileOpening)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RequestHead(benchmark::State& state) {
  const QByteArray head =
      "POST /file HTTP/1.1\r\nHost: 10.0.0.1:40000\r\nUser-Agent: phone\r\nAccept: */*\r\n"
      "Content-Type: application/octet-stream\r\nContent-Length: 26214428\r\n\r\n";
  for (auto _ : state) {
    MavuShareRequestParser parser;
    benchmark::DoNotOptimize(parser.feed(head));
  }
  state.SetBytesProcessed(state.iterations() * head.size());
}
BENCHMARK(BM_RequestHead);

}  // namespace
