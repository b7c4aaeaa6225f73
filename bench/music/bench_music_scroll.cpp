// The music tab's catalogue of 10,000 tracks at 1280×720 offscreen: one
// scroll frame (its 95th percentile, wall and this thread's processor time)
// and how much the resident size grew over the whole scroll. Rows show their
// placeholder covers: the catalogue's addresses are not on the service here.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "../gateway/bench_memory.h"
#include "../messenger/bench_frame_times.h"

#include <chrono>
#include <vector>

#include "null_music_backend.h"
#include "screens/music/mavu_music_tab.h"
#include "screens/music/mavu_music_track_list.h"
#include "screens/music/mavu_music_track_model.h"
#include "services/gateway/mavu_api.h"
#include "services/music/mavu_music_player.h"
#include "services/music/mavu_music_session.h"

using namespace std::chrono_literals;

namespace {

QList<QJsonObject> catalogue(int size) {
  QList<QJsonObject> out;
  for (int i = 0; i < size; ++i) {
    out.append(QJsonObject{{"id", QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'))},
                           {"mime", "audio/mpeg"},
                           {"title", QStringLiteral("Трек %1").arg(i)},
                           {"artist", QStringLiteral("Артист %1").arg(i % 700)},
                           {"album", QStringLiteral("Альбом %1").arg(i % 1500)},
                           {"published", true}});
  }
  return out;
}

void drain() { QApplication::processEvents(QEventLoop::AllEvents, 5); }

void BM_ScrollFrame(benchmark::State& state) {
  const int size = qEnvironmentVariableIsSet("MAVU_BENCH_SMOKE") ? 500 : int(state.range(0));
  QTemporaryDir folder;
  MavuApi api;
  MavuMusicPlayerOptions options;
  options.library.folder = folder.path();
  MavuMusicSession session;
  session.adopt(
      std::make_unique<MavuMusicPlayer>(api, std::make_unique<NullMusicBackend>(), options));
  drain();
  session.player()->library().cacheCatalog(catalogue(size));
  drain();
  MavuMusicTab tab(session);
  tab.resize(1280, 720);
  tab.show();
  tab.selectSection(MavuMusicSection::tracks);
  drain();
  MavuMusicTrackList* list = tab.list();
  if (list->model()->rowCount() != size) {
    state.SkipWithError("the catalogue is not listed");
    return;
  }
  QScrollBar* bar = list->verticalScrollBar();
  const double before = double(benchStatusKiB("VmRSS")) / 1024;
  std::vector<double> frames;
  std::vector<double> cpu;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuMs();
    // A wheel notch (three steps) a frame, from the top to the bottom and
    // round again.
    const int next = bar->value() + 3 * bar->singleStep();
    bar->setValue(next > bar->maximum() ? 0 : next);
    // Painted as the program paints a frame, through the window's backing
    // store (QWidget::render first walks the whole window's widgets).
    list->viewport()->repaint();
    cpu.push_back(threadCpuMs() - cpuStart);
    frames.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    drain();
  }
  state.counters["p95_ms"] = percentile95(std::move(frames));
  state.counters["p95_cpu_ms"] = percentile95(std::move(cpu));
  state.counters["rss_growth_mib"] = double(benchStatusKiB("VmRSS")) / 1024 - before;
  session.dispose();
  drain();
}
BENCHMARK(BM_ScrollFrame)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1500);

// The overview of a catalogue of others' tracks (all in the community
// strip): one track saved to "Моя музыка" or taken out, from the library's
// change to the page rebuilt and painted.
void BM_OverviewSavedChange(benchmark::State& state) {
  const int size = qEnvironmentVariableIsSet("MAVU_BENCH_SMOKE") ? 500 : int(state.range(0));
  QTemporaryDir folder;
  MavuApi api;
  MavuMusicPlayerOptions options;
  options.library.folder = folder.path();
  MavuMusicSession session;
  session.adopt(
      std::make_unique<MavuMusicPlayer>(api, std::make_unique<NullMusicBackend>(), options));
  drain();
  const QList<QJsonObject> tracks = catalogue(size);
  session.player()->library().cacheCatalog(tracks);
  drain();
  MavuMusicTab tab(session);
  tab.resize(1280, 720);
  tab.show();
  drain();
  const QString first = tracks.first().value("id").toString();
  for (auto _ : state) {
    session.player()->library().toggleSaved(first);
    drain();
    tab.repaint();
  }
  session.dispose();
  drain();
}
BENCHMARK(BM_OverviewSavedChange)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
