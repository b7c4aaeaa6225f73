// The personal ordering over a large catalogue (scored again after a change
// of the listening state, a list made again from the same tracks, a
// catalogue of new tracks), the player's merge with its
// resolved queue, the UI-thread part of a library save, and one keystroke in
// the music tab's search.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "null_music_backend.h"
#include "screens/music/mavu_music_tab_state.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_secure_store.h"
#include "services/music/mavu_music_player.h"
#include "services/music/mavu_smart_scores.h"

using namespace std::chrono_literals;

namespace {

QString idOf(int i) { return QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')); }

QList<QJsonObject> catalogue(int size) {
  QList<QJsonObject> out;
  for (int i = 0; i < size; ++i) {
    out.append(QJsonObject{{"id", idOf(i)},
                           {"mime", "audio/mpeg"},
                           {"title", QStringLiteral("Трек %1").arg(i)},
                           {"artist", QStringLiteral("Артист %1").arg(i % 700)},
                           {"genre", QStringLiteral("Жанр %1").arg(i % 40)},
                           {"album", QStringLiteral("Альбом %1").arg(i % 1500)},
                           {"published", true}});
  }
  return out;
}

// A token whose payload names user 5, so the library has a file.
QString tokenOfUser() {
  const QByteArray payload = QJsonDocument(QJsonObject{{"uid", 5}}).toJson(QJsonDocument::Compact);
  return QStringLiteral("h.") +
         QString::fromLatin1(
             payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
         QStringLiteral(".s");
}

void drain() {
  for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
}

// A player on the null backend that has adopted a catalogue of `size` tracks.
struct CataloguePlayer {
  explicit CataloguePlayer(int size)
      : player(api, std::make_unique<NullMusicBackend>(), options(folder.path())) {
    drain();
    player.library().cacheCatalog(catalogue(size));
    drain();
  }
  static MavuMusicPlayerOptions options(const QString& folder) {
    MavuMusicPlayerOptions made;
    made.library.folder = folder;
    return made;
  }
  QTemporaryDir folder;
  MavuApi api;
  MavuMusicPlayer player;
};

void BM_SmartScores(benchmark::State& state) {
  const QList<QJsonObject> tracks = catalogue(int(state.range(0)));
  const auto weights = [](const QString& id) {
    const int n = id.right(3).toInt(nullptr, 16);
    return MavuListeningWeights{n % 7 == 0, n % 5, n % 3};
  };
  for (auto _ : state) benchmark::DoNotOptimize(mavuSmartScores(tracks, weights));
}
BENCHMARK(BM_SmartScores)->Arg(10000)->Unit(benchmark::kMillisecond);

// The first scoring of a list object never scored before, made again from
// the same tracks (the player's merge, the tab's copy).
void BM_SmartScoresNewList(benchmark::State& state) {
  const QList<QJsonObject> tracks = catalogue(int(state.range(0)));
  const auto weights = [](const QString& id) {
    const int n = id.right(3).toInt(nullptr, 16);
    return MavuListeningWeights{n % 7 == 0, n % 5, n % 3};
  };
  for (auto _ : state) {
    state.PauseTiming();
    QList<QJsonObject> fresh = tracks;
    fresh.detach();
    state.ResumeTiming();
    benchmark::DoNotOptimize(mavuSmartScores(fresh, weights));
  }
}
BENCHMARK(BM_SmartScoresNewList)->Arg(10000)->Unit(benchmark::kMillisecond);

// A catalogue of which no track was read before: two catalogues of other
// ids, scored in turn, so every call reads every track.
void BM_SmartScoresNewCatalogue(benchmark::State& state) {
  const QList<QJsonObject> first = catalogue(int(state.range(0)));
  QList<QJsonObject> second;
  for (QJsonObject track : first) {
    track.insert("id", idOf(track.value("id").toString().toInt(nullptr, 16) + 1'000'000));
    second.append(track);
  }
  const auto weights = [](const QString& id) {
    const int n = id.right(3).toInt(nullptr, 16);
    return MavuListeningWeights{n % 7 == 0, n % 5, n % 3};
  };
  bool odd = false;
  for (auto _ : state) {
    state.PauseTiming();
    QList<QJsonObject> fresh = (odd = !odd) ? first : second;
    fresh.detach();
    state.ResumeTiming();
    benchmark::DoNotOptimize(mavuSmartScores(fresh, weights));
  }
}
BENCHMARK(BM_SmartScoresNewCatalogue)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_MergeAndQueue(benchmark::State& state) {
  CataloguePlayer made(int(state.range(0)));
  MavuMusicPlayer& player = made.player;
  auto start = player.playIndex(0);  // fills the queue with every id
  drain();
  for (auto _ : state) {
    player.setOfflineTracks({}, {});
    benchmark::DoNotOptimize(player.queueIndices());
  }
  if (player.queue().size() != state.range(0)) state.SkipWithError("queue not filled");
}
BENCHMARK(BM_MergeAndQueue)->Arg(5500)->Unit(benchmark::kMillisecond);

void BM_LibrarySave(benchmark::State& state) {
  QTemporaryDir folder;
  // The library file is named after the account, through the store's naming key.
  MavuMemorySecureStore store;
  MavuApiOptions options;
  options.secureStore = &store;
  MavuApi api(options);
  MavuMusicLibrary library(api, MavuMusicLibraryOptions{folder.path(), {}});
  api.setSessionToken(tokenOfUser());
  auto loading = library.load();
  // The load reads its files on workers: wait for it, not for a number of turns.
  QDeadlineTimer limit(60000);
  while (!loading.isReady() && !limit.hasExpired())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  for (int i = 0; i < 600; ++i) {
    library.recordListening(idOf(i), true);
    library.recordListening(idOf(i + 600), false);
  }
  api.setSessionToken(std::nullopt);  // queued actions stay queued
  for (int i = 0; i < 40; ++i) library.createPlaylist(QStringLiteral("Плейлист %1").arg(i));
  for (int i = 0; i < 255; ++i) library.toggleFavorite(idOf(i));
  for (int i = 0; i < 400; ++i) library.markAutoCached(idOf(i));
  library.waitForWrites(60000);
  if (library.libraryFile().isEmpty()) state.SkipWithError("no library file");
  int i = 0;
  for (auto _ : state) library.recordListening(idOf(i++ % 600), true);
  library.waitForWrites(60000);
}
BENCHMARK(BM_LibrarySave)->Unit(benchmark::kMillisecond)->Iterations(200);

// One keystroke: the search text grows or shrinks by a letter and the tracks
// section is listed again (the normalised texts are kept per track list).
void BM_SearchKeystroke(benchmark::State& state) {
  CataloguePlayer made(int(state.range(0)));
  MavuMusicPlayer& player = made.player;
  MavuMusicTabState tab(player, MavuMusicSection::tracks);
  benchmark::DoNotOptimize(tab.visible());
  const QString texts[] = {QStringLiteral("артист 1"), QStringLiteral("артист 12"),
                           QStringLiteral("ёлка"), QStringLiteral("трек 9")};
  int i = 0;
  for (auto _ : state) {
    tab.setSearch(texts[i++ % 4]);
    benchmark::DoNotOptimize(tab.visible());
  }
  if (player.tracks().size() != state.range(0)) state.SkipWithError("catalogue not adopted");
}
BENCHMARK(BM_SearchKeystroke)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
