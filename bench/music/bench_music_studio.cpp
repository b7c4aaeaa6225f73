// The music studio's work on each poll and keystroke: reading a snapshot of
// 100 jobs, and listing 500 works through a filter and a search (with ё).
#include <QJsonArray>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include "screens/music_studio/mavu_music_studio_library.h"
#include "services/music/mavu_song_studio_snapshot.h"

namespace {

// Builds synthetic studio snapshots as JSON and times the work done on them. One builder makes a
// job from its index and another wraps a number of jobs with worker state and settings. Reading
// that JSON is the timed step in the first benchmark; the others parse it once beforehand and time
// only the tile texts or the listing.
const char* const kStatuses[] = {"ready", "working", "queued", "failed", "cancelled"};

QJsonObject jobData(int i) {
  // Statuses rotate by index, so every fifth job is ready: 20 of 100, or 100 of 500.
  const QString status = QString::fromLatin1(kStatuses[i % 5]);
  QJsonArray tracks;
  if (status == QLatin1String("ready")) {
    // Only ready jobs get tracks, two each to agree with variant_count below. Job 5 gets t5-0 as
    // variant 1 and t5-1 as variant 2; other jobs keep an empty array.
    for (int v = 0; v < 2; ++v)
      tracks.append(QJsonObject{
          {"id", QStringLiteral("t%1-%2").arg(i).arg(v)}, {"variant", v + 1}, {"duration", 120}});
  }
  // Fields vary with different periods so that jobs mix their optional parts. Job 8 is failed, has
  // a source title because 8 divides by 4, lasts 68 seconds and shows 56 elapsed; job 9 has a null
  // source title.
  return QJsonObject{
      {"id", QStringLiteral("%1").arg(i, 16, 16, QLatin1Char('0'))},
      {"status", status},
      {"phase", status == QLatin1String("working") ? "synthesizing" : ""},
      {"title", QStringLiteral("Песня %1 о ёлках и дорогах").arg(i)},
      {"description", QStringLiteral("Тёплая песня номер %1 про зимний город").arg(i)},
      {"style", i % 3 ? "поп, синтезатор" : "рок, гитара"},
      {"lyrics", QStringLiteral("Куплет %1\nПрипев\nКуплет").arg(i)},
      {"duration", 60 + i % 120},
      {"variant_count", 2},
      {"source_title", i % 4 ? QJsonValue() : QJsonValue(QStringLiteral("Набережная"))},
      {"elapsed_seconds", (i * 7) % 300},
      {"tracks", tracks},
  };
}

QJsonObject snapshotData(int count) {
  QJsonArray jobs;
  for (int i = 0; i < count; ++i) jobs.append(jobData(i));
  return QJsonObject{{"worker_state", "ready"},
                     {"jobs", jobs},
                     {"settings", QJsonObject{{"max_duration", 420},
                                              {"default_duration", 60},
                                              {"default_variants", 2},
                                              {"two_variants", true},
                                              {"instrumental_enabled", true}}}};
}

void BM_StudioSnapshotRead(benchmark::State& state) {
  const QJsonObject data = snapshotData(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(MavuSongStudioSnapshot::fromData(data));
}
BENCHMARK(BM_StudioSnapshotRead)->Arg(100)->Unit(benchmark::kMicrosecond);

// The lines each tile shows, for every job of the snapshot.
void BM_StudioTileLines(benchmark::State& state) {
  const MavuSongStudioSnapshot snapshot =
      MavuSongStudioSnapshot::fromData(snapshotData(int(state.range(0))));
  for (auto _ : state) {
    for (const MavuSongJob& job : snapshot.jobs) {
      benchmark::DoNotOptimize(mavuStudioJobBadgeText(job));
      benchmark::DoNotOptimize(mavuStudioJobProgressLine(job));
      benchmark::DoNotOptimize(mavuStudioJobDetailsLine(job));
    }
  }
}
BENCHMARK(BM_StudioTileLines)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_StudioLibrarySearch(benchmark::State& state) {
  const QList<MavuSongJob> jobs =
      MavuSongStudioSnapshot::fromData(snapshotData(int(state.range(0)))).jobs;
  // Differs from the "ёлках" in every title by case and by е for ё, so it can match only if the
  // search folds both.
  const QString query = QStringLiteral("ЕЛКАХ");
  for (auto _ : state)
    benchmark::DoNotOptimize(mavuListedJobs(jobs, QStringLiteral("all"), query, false));
}
BENCHMARK(BM_StudioLibrarySearch)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_StudioLibraryFilter(benchmark::State& state) {
  const QList<MavuSongJob> jobs =
      MavuSongStudioSnapshot::fromData(snapshotData(int(state.range(0)))).jobs;
  // The empty query leaves the status to narrow the list.
  for (auto _ : state)
    benchmark::DoNotOptimize(mavuListedJobs(jobs, QStringLiteral("ready"), QString(), true));
}
BENCHMARK(BM_StudioLibraryFilter)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace
