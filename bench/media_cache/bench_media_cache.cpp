// The offline cache with 10,000 saved files in one account folder: one more
// save (the index read, changed and written through its temporary file),
// the listing of the folder and the storage figures of every category; and
// a keystroke in the downloads page's search over 2,000 saved files.
// Smoke runs (MAVU_BENCH_SMOKE=1) use 500 and 200 files.
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <benchmark/benchmark.h>

#include "mavu_test_wait.h"
#include "screens/media_cache/mavu_downloads_screen.h"
#include "screens/media_cache/mavu_downloads_screen_state.h"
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

  explicit Filled(int count) {
    MavuPreferences::useFileForTesting(dir.filePath(QStringLiteral("prefs.ini")));
    MavuMediaCache::Options options{dir.filePath(QStringLiteral("support")),
                                    dir.filePath(QStringLiteral("cache")),
                                    []() -> QCoro::Task<std::optional<QString>> {
                                      co_return std::optional<QString>(QStringLiteral("bench"));
                                    },
                                    {}};
    cache = std::make_unique<MavuMediaCache>(std::move(options));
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

// A save of one more file into the full index (the goal: under 50 ms).
void BM_SaveIntoAFullIndex(benchmark::State& state) {
  Filled& f = filled();
  int next = 0;
  for (auto _ : state) {
    const QString id = QStringLiteral("extra:%1").arg(next++);
    QFile file(cache::targetIn(f.folder, id, QStringLiteral("mp4")));
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(2048, 'y')) != 2048) std::abort();
    file.close();
    QElapsedTimer timer;
    timer.start();
    mavuWait(f.cache->registerCached(QStringLiteral("mp4"), QStringLiteral("media"), id, QString(),
                                     QStringLiteral("Фото")));
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
  }
  state.counters["files"] = fileCount();
}
BENCHMARK(BM_SaveIntoAFullIndex)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The downloads page's listing (the goal for it and storage: under 200 ms).
void BM_ListTheFolder(benchmark::State& state) {
  Filled& f = filled();
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    const QList<MavuCachedDownload> listed = mavuWait(f.cache->listDownloads());
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    if (listed.size() < fileCount()) state.SkipWithError("files missing from the listing");
  }
  state.counters["files"] = fileCount();
}
BENCHMARK(BM_ListTheFolder)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StorageFigures(benchmark::State& state) {
  Filled& f = filled();
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    const MavuCacheStorage storage = mavuWait(f.cache->storage());
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    if (storage.usedBytes.value(MavuCacheCategory::music) < qint64(fileCount()) * 1024)
      state.SkipWithError("music files not counted");
  }
  state.counters["files"] = fileCount();
}
BENCHMARK(BM_StorageFigures)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// One keystroke in the downloads page's search with 2,000 saved files: the
// filter, the list's rebuild and the repaint it asks for (goal: under 4 ms).
void BM_SearchKeystroke(benchmark::State& state) {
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
    QCoreApplication::sendPostedEvents();
    page.repaint();
    state.SetIterationTime(timer.nsecsElapsed() / 1e9);
  }
  state.counters["files"] = smoke() ? 200 : 2000;
}
BENCHMARK(BM_SearchKeystroke)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
