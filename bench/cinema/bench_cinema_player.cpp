// A film from its load to the first frame, libmpv with null outputs: a local
// MP4, and a VOD HLS master (two variants) over https from the local gateway
// on loopback, on a thread of its own as a server is elsewhere. Each with the
// hardware decoding the player asks for first (0) and with software (1).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <tuple>

#include "../feed/bench_gateway_thread.h"
#include "bench_spin.h"
#include "mavu_test_gateway.h"
#include "media_player/mavu_null_outputs.h"
#include "media_player/mavu_test_clip.h"
#include "services/media_player/mavu_media_player.h"

namespace {

// The load's first frame, in seconds; a negative value when none came.
double firstFrame(const QString& source, MavuMediaPlayer::Decoding decoding,
                  const QString& userAgent = {}) {
  // The player is built before the clock starts, so its construction stays out of the result. It
  // is local to the call, so each measurement begins with a fresh player and none inherits an
  // earlier film.
  MavuMediaPlayer player(MavuMediaPlayer::Output::Video);
  qint64 shown = -1;
  // Connected before the load, so a frame that comes early is not missed. The entry number is kept
  // rather than a flag, since only a frame of this very load may end the wait.
  QObject::connect(&player, &MavuMediaPlayer::firstFrame, [&](qint64 entry) { shown = entry; });
  QElapsedTimer clock;
  clock.start();
  const qint64 entry = player.load(source, 0, userAgent, decoding);
  if (entry >= 0) spinUntil([&] { return shown == entry; }, std::chrono::seconds(20));
  // The clock is read once the event loop turn that brought the signal has returned, so the rest
  // of that turn counts too. After 20 seconds without the frame the numbers differ and the result
  // is -1.
  return shown == entry ? double(clock.nsecsElapsed()) / 1e9 : -1;
}

MavuMediaPlayer::Decoding decodingOf(const benchmark::State& state) {
  return state.range(0) == 0 ? MavuMediaPlayer::Decoding::Hardware
                             : MavuMediaPlayer::Decoding::Software;
}

// The film is made once, outside the loop. The folder deletes its files when it goes, so it has to
// outlive every load.
void BM_LocalFilmToFirstFrame(benchmark::State& state) {
  QTemporaryDir folder;
  const QString path = QDir(folder.path()).filePath(QStringLiteral("film.mp4"));
  if (!mavu::test::makeTestFilm(path, 6)) return state.SkipWithError("could not make a film");
  mavu::test::useNullMediaOutputs();
  for (auto _ : state) {
    const double seconds = firstFrame(path, decodingOf(state));
    if (seconds < 0) return state.SkipWithError("the film did not start");
    // With manual time only this value counts; making and destroying the player around it does
    // not.
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_LocalFilmToFirstFrame)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_LoopbackHlsToFirstFrame(benchmark::State& state) {
  QTemporaryDir folder;
  BenchGatewayThread server;
  MavuTestGateway& gateway = server.gateway();
  // Must come before the first player is made; it also takes the gateway's CA certificate, as the
  // stream is fetched over https.
  mavu::test::useNullMediaOutputs(gateway.caPem());
  QByteArray master = "#EXTM3U\n";
  for (const auto& [name, width, height] : {std::tuple{"v240", 320, 240}, {"v480", 640, 480}}) {
    const QString dir = QDir(folder.path()).filePath(QLatin1String(name));
    QDir().mkpath(dir);
    if (!mavu::test::makeTestHlsStream(dir, 6, width, height))
      return state.SkipWithError("could not make the stream");
    for (const QString& file : QDir(dir).entryList(QDir::Files)) {
      QFile bytes(QDir(dir).filePath(file));
      bytes.open(QIODevice::ReadOnly);
      const QByteArray data = bytes.readAll();
      // The work captures the loop's variables by reference, so it has to finish before this round
      // ends.
      server.onServer([&] {
        gateway.serveMedia(
            QStringLiteral("/abc/%1/%2").arg(QLatin1String(name), file), data,
            file.endsWith(QLatin1String(".ts")) ? "video/mp2t" : "application/vnd.apple.mpegurl");
      });
    }
    // The variant's address is relative to the master: v240/index.m3u8 beside /abc/master.m3u8
    // becomes /abc/v240/index.m3u8, the path served above. The bandwidth is made up from the width
    // (320 gives 320000, 640 gives 640000), which ranks the larger picture higher.
    master += "#EXT-X-STREAM-INF:BANDWIDTH=" + QByteArray::number(width * 1000) +
              ",RESOLUTION=" + QByteArray::number(width) + 'x' + QByteArray::number(height) + '\n' +
              name + "/index.m3u8\n";
  }
  server.onServer([&] {
    gateway.serveMedia(QStringLiteral("/abc/master.m3u8"), master, "application/vnd.apple.mpegurl");
  });
  const QString url = gateway.baseUrl() + QStringLiteral("/abc/master.m3u8");
  for (auto _ : state) {
    const double seconds = firstFrame(url, decodingOf(state), QStringLiteral("Mozilla/5.0"));
    if (seconds < 0) return state.SkipWithError("the stream did not start");
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_LoopbackHlsToFirstFrame)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
