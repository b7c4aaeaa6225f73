// The offline cache with 10,000 saved files in one account folder: one more
// save (the index read, changed and written through its temporary file),
// the listing of the folder, each also as the first of a program that has
// not read the index yet, and the storage figures of every category; and
// a keystroke in the downloads page's search over 2,000 saved files.
// Smoke runs (MAVU_BENCH_SMOKE=1) use 500 and 200 files.
//
// And a 512 MiB film downloaded into the cache from a gateway in a process of
// its own, beside `curl -o` of the same file from the same gateway: the
// speed against curl's (goal: at least 90 %), how much the peak resident
// memory grows (under 16 MiB) and the longest gap between two turns of the
// UI loop while it runs (under 16 ms). Smoke runs fetch 16 MiB.
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench_curl.h"
#include "bench_gateway_process.h"
#include "bench_loop_gap.h"
#include "bench_memory.h"
#include "mavu_test_wait.h"
#include "screens/media_cache/mavu_downloads_screen.h"
#include "screens/media_cache/mavu_downloads_screen_state.h"
#include "services/gateway/mavu_api.h"
#include "services/media_cache/mavu_cache_store.h"
#include "services/media_cache/mavu_media_cache.h"
#include "services/preferences/mavu_preferences.h"
#include "widgets/common/mavu_text_field.h"

namespace cache = mavu::cache;

namespace {

bool smoke() {
  static const bool on = qEnvironmentVariableIsSet("MAVU_BENCH_SMOKE");
  return on;
}

int fileCount() { return smoke() ? 500 : 10000; }

// One cache whose account folder holds the saved files and their index.
struct Filled {
  QTemporaryDir dir;
  std::unique_ptr<MavuMediaCache> cache;
  QString folder;

  // Another cache over the same folders, as after a start of the program:
  // it has read nothing of the index yet.
  std::unique_ptr<MavuMediaCache> freshCache() const {
    return std::make_unique<MavuMediaCache>(
        MavuMediaCache::Options{dir.filePath(QStringLiteral("support")),
                                dir.filePath(QStringLiteral("cache")),
                                []() -> QCoro::Task<std::optional<QString>> {
                                  co_return std::optional<QString>(QStringLiteral("bench"));
                                },
                                {}});
  }

  explicit Filled(int count) {
    MavuPreferences::useFileForTesting(dir.filePath(QStringLiteral("prefs.ini")));
    cache = freshCache();
    folder = *mavuWait(cache->accountFolder());
    const QByteArray body(1024, 'x');
    QList<MavuOrderedObject> items;
    const QString savedAt = cache::savedAtText(QDateTime::currentDateTime(), 0);
    for (int i = 0; i < count; ++i) {
      const QString id = QStringLiteral("track:%1").arg(i);
      QFile file(cache::targetIn(folder, id, QStringLiteral("mp3")));
      if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size()) std::abort();
      items.append(cache::metadataEntry(id, MavuCacheCategory::music,
                                        QStringLiteral("Трек %1").arg(i), QStringLiteral("Автор"),
                                        QStringLiteral("mp3"), savedAt, std::nullopt));
    }
    if (!cache::writeIndex(folder, items).isEmpty()) std::abort();
  }
};

Filled& filled() {
  static Filled instance(fileCount());
  return instance;
}

// A save of one more file into the full index (the goal: under 50 ms). The
// first save of a program that has not read the index yet parses it and
// writes every entry anew; later ones reuse what the cache read or wrote.
void saveIntoAFullIndex(benchmark::State& state, bool afterStart) {
  Filled& f = filled();
  static int next = 0;
  double cpuMs = 0;
  for (auto _ : state) {
    const QString id = QStringLiteral("extra:%1").arg(next++);
    QFile file(cache::targetIn(f.folder, id, QStringLiteral("mp4")));
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(2048, 'y')) != 2048) std::abort();
    file.close();
    std::unique_ptr<MavuMediaCache> fresh = afterStart ? f.freshCache() : nullptr;
    MavuMediaCache& saver = fresh ? *fresh : *f.cache;
    QElapsedTimer timer;
    timer.start();
    const double cpu = benchCpuMs();
    mavuWait(saver.registerCached(QStringLiteral("mp4"), QStringLiteral("media"), id, QString(),
                                  QStringLiteral("Фото")));
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    cpuMs += benchCpuMs() - cpu;
  }
  state.counters["files"] = fileCount();
  state.counters["cpu_ms"] = cpuMs / std::max<double>(1, state.iterations());
}
void BM_SaveIntoAFullIndex(benchmark::State& state) { saveIntoAFullIndex(state, false); }
BENCHMARK(BM_SaveIntoAFullIndex)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
void BM_FirstSaveAfterStart(benchmark::State& state) { saveIntoAFullIndex(state, true); }
BENCHMARK(BM_FirstSaveAfterStart)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The downloads page's listing (the goal for it and storage: under 200 ms);
// the first listing of a program that has not read the index yet parses it.
void listTheFolder(benchmark::State& state, bool afterStart) {
  Filled& f = filled();
  double cpuMs = 0;
  for (auto _ : state) {
    std::unique_ptr<MavuMediaCache> fresh = afterStart ? f.freshCache() : nullptr;
    MavuMediaCache& lister = fresh ? *fresh : *f.cache;
    QElapsedTimer timer;
    timer.start();
    const double cpu = benchCpuMs();
    const QList<MavuCachedDownload> listed = mavuWait(lister.listDownloads());
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    cpuMs += benchCpuMs() - cpu;
    if (listed.size() < fileCount()) state.SkipWithError("files missing from the listing");
  }
  state.counters["files"] = fileCount();
  state.counters["cpu_ms"] = cpuMs / std::max<double>(1, state.iterations());
}
void BM_ListTheFolder(benchmark::State& state) { listTheFolder(state, false); }
BENCHMARK(BM_ListTheFolder)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
void BM_FirstListingAfterStart(benchmark::State& state) { listTheFolder(state, true); }
BENCHMARK(BM_FirstListingAfterStart)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StorageFigures(benchmark::State& state) {
  Filled& f = filled();
  double cpuMs = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    const double cpu = benchCpuMs();
    const MavuCacheStorage storage = mavuWait(f.cache->storage());
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    cpuMs += benchCpuMs() - cpu;
    if (storage.usedBytes.value(MavuCacheCategory::music) < qint64(fileCount()) * 1024)
      state.SkipWithError("music files not counted");
  }
  state.counters["files"] = fileCount();
  state.counters["cpu_ms"] = cpuMs / std::max<double>(1, state.iterations());
}
BENCHMARK(BM_StorageFigures)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// One keystroke in the downloads page's search with 2,000 saved files: the
// filter, the list's rebuild and the repaint it asks for (goal: under 4 ms).
// BM_SearchKeystrokeFullRepaint paints the whole page after each one.
void searchKeystrokes(benchmark::State& state, bool fullRepaint) {
  static Filled files(smoke() ? 200 : 2000);
  MavuDownloadsScreen page(*files.cache, MavuDownloadsHost{});
  page.resize(480, 800);
  page.show();
  while (page.state().loading() || page.state().downloads().isEmpty()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  auto* search = page.findChild<MavuTextField*>(QStringLiteral("downloadsSearch"));
  if (!search) {
    state.SkipWithError("no search field");
    return;
  }
  const QStringList typed = {QStringLiteral("т"),       QStringLiteral("тр"),
                             QStringLiteral("тре"),     QStringLiteral("трек"),
                             QStringLiteral("трек "),   QStringLiteral("трек 1"),
                             QStringLiteral("трек 19"), QString()};
  int next = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    search->lineEdit()->setText(typed.at(next++ % typed.size()));
    // The rebuild, then the paint of what it marked dirty, as the event
    // loop would do next.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    if (fullRepaint) page.repaint();
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
  }
  state.counters["files"] = smoke() ? 200 : 2000;
}
void BM_SearchKeystroke(benchmark::State& state) { searchKeystrokes(state, false); }
BENCHMARK(BM_SearchKeystroke)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);
void BM_SearchKeystrokeFullRepaint(benchmark::State& state) { searchKeystrokes(state, true); }
BENCHMARK(BM_SearchKeystrokeFullRepaint)
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The film through MavuMediaCache::download, then through curl, in turns: five
// pairs, and the median of the pairs' speed ratios, which a burst of other
// load on the machine moves less than a ratio of sums.
void BM_Download512MiBAgainstCurl(benchmark::State& state) {
  const qint64 size = smoke() ? qint64(16) << 20 : qint64(512) << 20;
  if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty()) {
    state.SkipWithError("curl is not installed");
    return;
  }
  // Ended while the application still runs (a static one outlives it). The
  // stand-in stands back (nice 19): on the same two processors its TLS work
  // would otherwise pre-empt the window, which no remote server does; curl
  // meets the same stand-in.
  BenchGatewayProcess gateway(
      false, {QStringLiteral("--media"), QStringLiteral("/media/big.mp4:%1").arg(size)}, 19);
  QTemporaryDir dir;
  MavuPreferences::useFileForTesting(dir.filePath(QStringLiteral("prefs.ini")));
  const MavuApiOptions options = gateway.options();
  const QString caPath = dir.filePath(QStringLiteral("ca.pem"));
  {
    QFile ca(caPath);
    if (!ca.open(QIODevice::WriteOnly)) std::abort();
    for (const QSslCertificate& certificate : options.extraCaCertificates)
      ca.write(certificate.toPem());
  }
  MavuApi api(options);
  MavuMediaCache cache(MavuMediaCache::Options{dir.filePath(QStringLiteral("support")),
                                               dir.filePath(QStringLiteral("cache")),
                                               []() -> QCoro::Task<std::optional<QString>> {
                                                 co_return std::optional<QString>(
                                                     QStringLiteral("bench"));
                                               },
                                               {}});
  const QString url = gateway.baseUrl() + QStringLiteral("/media/big.mp4");
  const QString copy = dir.filePath(QStringLiteral("curl.mp4"));
  double ourCpuMs = 0;
  BenchCurl curl(caPath, copy);
  const auto viaCurl = [&] { return curl.fetch(url, size); };
  double longestGapMs = 0;
  double longestGapEndMs = 0;
  int gapsOver16Ms = 0;
  double longestOwnMs = 0;
  double worstGrowthKiB = 0;
  double theirs = 0;
  std::vector<double> ratios;
  // One warm-up each: connections, thread pools and the page cache exist.
  if (viaCurl() < 0) {
    state.SkipWithError("curl failed");
    return;
  }
  curl.resetCpu();
  const auto viaCache = [&](bool measure) -> double {
    // Where in the transfer the longest gap ended, in ms from its start.
    BenchLoopGap gaps(longestGapMs, measure, &longestGapEndMs, &gapsOver16Ms, &longestOwnMs);
    QElapsedTimer timer;
    timer.start();
    const double cpu = benchCpuMs();
    QString path;
    try {
      path = mavuWait(cache.download(api, QStringLiteral("mp4"), QStringLiteral("movie"),
                                     qint64(1) << 40, QStringLiteral("movie:1"), url,
                                     QStringLiteral("Большой фильм")));
    } catch (const std::exception&) {
      return -1;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (measure) ourCpuMs += benchCpuMs() - cpu;
    gaps.stop();
    if (QFileInfo(path).size() != size) return -1;
    mavuWait(cache.remove(QStringLiteral("movie:1"), QStringLiteral("mp4")));
    return seconds;
  };
  if (viaCache(false) < 0) {
    state.SkipWithError("the download failed");
    return;
  }
  for (auto _ : state) {
    benchResetPeakRss();
    const long long before = benchStatusKiB("VmRSS");
    const double mine = viaCache(true);
    worstGrowthKiB = std::max(worstGrowthKiB, double(benchStatusKiB("VmHWM") - before));
    const double reference = viaCurl();
    if (mine < 0 || reference < 0) {
      state.SkipWithError("a download failed");
      break;
    }
    theirs += reference;
    ratios.push_back(100 * reference / mine);
    state.SetIterationTime(mine);
  }
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["curl_s"] = theirs / std::max<double>(1, state.iterations());
  std::sort(ratios.begin(), ratios.end());
  const size_t middle = ratios.size() / 2;
  state.counters["speed_vs_curl_pct"] = ratios.empty() ? 0
                                        : ratios.size() % 2
                                            ? ratios[middle]
                                            : (ratios[middle - 1] + ratios[middle]) / 2;
  state.counters["speed_vs_curl_pct_min"] = ratios.empty() ? 0 : ratios.front();
  state.counters["speed_vs_curl_pct_max"] = ratios.empty() ? 0 : ratios.back();
  state.counters["peak_rss_growth_KiB"] = worstGrowthKiB;
  state.counters["longest_loop_gap_ms"] = longestGapMs;
  state.counters["longest_gap_end_ms"] = longestGapEndMs;
  state.counters["gaps_over_16ms"] = gapsOver16Ms;
  // The window thread's own work within its longest turn: what remains of a
  // gap is the machine's other load.
  state.counters["longest_turn_own_cpu_ms"] = longestOwnMs;
  // CPU of the whole download, every thread of ours against curl's process:
  // what the wall times mean on a machine whose other load stretches them.
  state.counters["cpu_ms"] = ourCpuMs / std::max<double>(1, state.iterations());
  state.counters["curl_cpu_ms"] = curl.cpuMs() / std::max<double>(1, state.iterations());
}
// The pairs interleave within one repetition: one is enough.
BENCHMARK(BM_Download512MiBAgainstCurl)
    ->Iterations(5)
    ->Repetitions(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
