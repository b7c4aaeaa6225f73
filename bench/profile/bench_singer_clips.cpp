// A singer's clip slider on the app's libmpv player with null outputs, the
// clips served over https by the in-process stand-in: from a preview's
// creation to its first frame, and 30 moves of a slider on screen (each
// loads the next clip into the slider's one preview player) with the longest
// time the UI loop was held, the resident growth over them and over the last
// 20 alone (once the player's buffers have been made).
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

#include "../gateway/bench_memory.h"
#include "mavu_test_gateway.h"
#include "media_player/mavu_null_outputs.h"
#include "media_player/mavu_test_clip.h"
#include "screens/profile/mavu_singer_clip.h"
#include "screens/profile/singer_clip_slider.h"

namespace {

struct ClipSite {
  QTemporaryDir folder;
  MavuTestGateway gateway;
  QString link;
  bool ready = false;

  ClipSite() {
    const QString path = folder.filePath(QStringLiteral("clip.mp4"));
    if (!mavu::test::makeTestFilm(path, 12)) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    gateway.serveMedia(QStringLiteral("/media/clip.mp4"), file.readAll());
    mavu::test::useNullMediaOutputs(gateway.caPem());
    link = gateway.baseUrl() + QStringLiteral("/media/clip.mp4");
    ready = true;
  }
};

ClipSite& site() {
  static ClipSite shared;
  return shared;
}

bool waitUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 2);
  return done();
}

void BM_FirstPreviewFrame(benchmark::State& state) {
  if (!site().ready) {
    state.SkipWithError("no clip");
    return;
  }
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    auto preview = std::make_unique<SingerClipPreview>(QUrl(site().link));
    preview->resize(320, 180);
    preview->show();
    const bool shown = waitUntil([&] { return preview->ready() || preview->failed(); }, 20000);
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    if (!shown || preview->failed()) {
      state.SkipWithError("the preview did not start");
      return;
    }
  }
}
BENCHMARK(BM_FirstPreviewFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ThirtySliderMoves(benchmark::State& state) {
  if (!site().ready) {
    state.SkipWithError("no clip");
    return;
  }
  QList<MavuSingerClip> clips;
  QList<QJsonObject> items;
  for (int i = 0; i < 3; ++i) {
    items << QJsonObject{
        {QStringLiteral("title"), QStringLiteral("Клип %1").arg(i + 1)},
        {QStringLiteral("video_sources"), QJsonObject{{QStringLiteral("480p"), site().link}}}};
    clips << MavuSingerClip::fromItem(MavuSingerClipItem::read(items.last()));
  }
  // Long enough that the slider never moves by itself here.
  mavuSingerClipTimings().advanceMs = 600000;
  double longest = 0;
  double growth = 0;
  double lateGrowth = 0;
  for (auto _ : state) {
    SingerClipSlider slider(clips, QString());
    slider.resize(480, slider.heightForWidth(480));
    slider.show();
    waitUntil([&] { return slider.preview() && slider.preview()->ready(); }, 20000);
    const long long before = benchStatusKiB("VmRSS");
    long long afterTen = before;
    QElapsedTimer clock;
    clock.start();
    for (int move = 0; move < 30; ++move) {
      if (move == 10) afterTen = benchStatusKiB("VmRSS");
      QElapsedTimer held;
      held.start();
      slider.move(1);
      // The turn that paints the new clip.
      QApplication::processEvents();
      longest = std::max(longest, double(held.nsecsElapsed()) / 1e6);
      waitUntil([&] { return slider.preview() && slider.preview()->ready(); }, 20000);
    }
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    const long long after = benchStatusKiB("VmRSS");
    growth = double(after - before) / 1024.0;
    lateGrowth = double(after - afterTen) / 1024.0;
  }
  state.counters["longest_ui_ms"] = longest;
  state.counters["rss_growth_mib"] = growth;
  state.counters["rss_growth_last20_mib"] = lateGrowth;
}
BENCHMARK(BM_ThirtySliderMoves)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
