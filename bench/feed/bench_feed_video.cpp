// A feed video from the tap to its first decoded frame: libmpv with null
// outputs over https from the in-process stand-in (on its own thread), a 6-second H.264 clip in
// two qualities. The first position the player reports past zero is the
// first frame shown (the null output presents every decoded frame).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "bench_gateway_thread.h"
#include "mavu_test_gateway.h"
#include "mavu_test_wait.h"
#include "media_player/mavu_null_outputs.h"
#include "media_player/mavu_test_clip.h"
#include "services/feed/mavu_feed_video_state.h"
#include "services/media_player/mavu_media_player.h"

namespace {

void BM_TapToFirstFrame(benchmark::State& state) {
  QTemporaryDir folder;
  const QString path = QDir(folder.path()).filePath(QStringLiteral("clip.mp4"));
  if (!mavu::test::makeTestFilm(path, 6)) {
    state.SkipWithError("could not make a clip");
    return;
  }
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  const QByteArray clip = file.readAll();
  BenchGatewayThread server;
  MavuTestGateway& gateway = server.gateway();
  mavu::test::useNullMediaOutputs(gateway.caPem());
  server.onServer([&] {
    gateway.serveMedia(QStringLiteral("/media/1080.mp4"), clip);
    gateway.serveMedia(QStringLiteral("/media/480.mp4"), clip);
  });
  const MavuVideoSources sources = {
      {QStringLiteral("1080p"), QUrl(gateway.baseUrl() + QStringLiteral("/media/1080.mp4"))},
      {QStringLiteral("480p"), QUrl(gateway.baseUrl() + QStringLiteral("/media/480.mp4"))}};
  for (auto _ : state) {
    MavuFeedVideoState video(QString(), sources, nullptr);
    QElapsedTimer clock;
    clock.start();
    mavuWait(video.start());
    MavuMediaPlayer* player = video.player();
    while (player && player->position() <= 0 && clock.elapsed() < 20000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    if (!player || player->position() <= 0) {
      state.SkipWithError("the video did not start");
      return;
    }
    video.leave();
  }
}
BENCHMARK(BM_TapToFirstFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
