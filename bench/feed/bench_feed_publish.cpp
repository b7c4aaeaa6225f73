// A post with six 25 MiB attachments published through the composer state,
// against the same six bare uploadPrivateStream calls from memory, over a
// gateway in its own process with delayed ACKs on. Reported: the composer's
// throughput as a share of the bare one, the longest the UI thread was away
// from its event loop, and the peak resident growth while publishing.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

#include "../gateway/bench_gateway_process.h"
#include "../gateway/bench_memory.h"
#include "mavu_test_wait.h"
#include "services/feed/feed_news_composer_state.h"
#include "services/gateway/mavu_byte_source.h"

namespace {

constexpr qint64 kSize = 26'214'400;
constexpr int kFiles = 6;

// Files with a JPEG head and bytes that do not repeat within a chunk.
QStringList makeFiles(const QTemporaryDir& folder) {
  QByteArray block(1024 * 1024, Qt::Uninitialized);
  QStringList paths;
  for (int f = 0; f < kFiles; ++f) {
    const QString path = QDir(folder.path()).filePath(QStringLiteral("big%1.jpg").arg(f));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    for (int m = 0; m < 25; ++m) {
      for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 7 + m * 13 + f) % 253);
      if (m == 0) {
        block[0] = static_cast<char>(0xFF);
        block[1] = static_cast<char>(0xD8);
        block[2] = static_cast<char>(0xFF);
      }
      file.write(block);
    }
    paths.append(path);
  }
  return paths;
}

// Watches the event loop: the longest gap between two turns of a 1 ms timer.
class StallWatch {
 public:
  StallWatch() {
    _timer.setInterval(1);
    QObject::connect(&_timer, &QTimer::timeout, [this] {
      const qint64 now = _clock.nsecsElapsed();
      _longest = std::max(_longest, now - _last);
      _last = now;
    });
    _clock.start();
    _timer.start();
  }
  double longestMs() const { return double(_longest) / 1e6; }

 private:
  QTimer _timer;
  QElapsedTimer _clock;
  qint64 _last = 0;
  qint64 _longest = 0;
};

struct Setup {
  BenchGatewayProcess gateway{/*delayedAcks=*/true};
  MavuApi api{gateway.options()};
  QTemporaryDir folder;
  QStringList paths = makeFiles(folder);
  Setup() {
    api.setSessionToken(QString::fromLatin1(BenchGatewayProcess::kToken));
    mavuWait(api.ping());
  }
};

Setup& setup() {
  static Setup made;
  return made;
}

double bareSeconds = 0;

void BM_BareSixUploads(benchmark::State& state) {
  Setup& s = setup();
  QList<QByteArray> files;
  for (const QString& path : s.paths) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    files.append(file.readAll());
  }
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    for (const QByteArray& bytes : files) {
      const MavuSourceOpener open = [bytes] { return std::make_unique<MavuBufferSource>(bytes); };
      benchmark::DoNotOptimize(mavuWait(
          s.api.uploadPrivateStream(QStringLiteral("image/jpeg"), QStringLiteral("big.jpg"), {},
                                    open, {}, bytes.size(), QStringLiteral("file"))));
    }
    bareSeconds = double(clock.nsecsElapsed()) / 1e9;
    state.SetIterationTime(bareSeconds);
  }
  state.SetBytesProcessed(state.iterations() * kSize * kFiles);
}
BENCHMARK(BM_BareSixUploads)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PublishSixAttachments(benchmark::State& state) {
  Setup& s = setup();
  double longest = 0;
  double growthMiB = 0;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FeedNewsComposerState composer(FeedNewsComposerState::Operations{
        MavuFeedOperations(s.api), MavuProfileOperations(s.api), MavuMusicOperations(s.api)});
    mavuWait(composer.pickAttachments(s.paths));
    if (composer.attachments().size() != kFiles) {
      state.SkipWithError("the files were not taken");
      return;
    }
    benchResetPeakRss();
    const qint64 before = benchStatusKiB("VmRSS");
    state.ResumeTiming();
    StallWatch watch;
    QElapsedTimer clock;
    clock.start();
    mavuWait(composer.publish());
    seconds = double(clock.nsecsElapsed()) / 1e9;
    state.SetIterationTime(seconds);
    longest = std::max(longest, watch.longestMs());
    growthMiB = std::max(growthMiB, double(benchStatusKiB("VmHWM") - before) / 1024);
    if (composer.error()) {
      state.SkipWithError(composer.error()->toStdString().c_str());
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * kSize * kFiles);
  state.counters["longest_stall_ms"] = longest;
  state.counters["peak_rss_growth_MiB"] = growthMiB;
  if (bareSeconds > 0) state.counters["share_of_bare"] = bareSeconds / seconds;
}
BENCHMARK(BM_PublishSixAttachments)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
