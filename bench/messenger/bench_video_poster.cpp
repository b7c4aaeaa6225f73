// A video circle's poster from a 720p clip made at start: the GStreamer
// still at 250 ms scaled to 360 px and written as JPEG (goal: under 300 ms),
// and the longest the event loop waits between two turns while posters are
// made off it (goal: no stall over 16 ms).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

#include "services/messenger/mavu_video_poster.h"

namespace {

const QString& clip() {
  static QTemporaryDir dir;
  static const QString path = [] {
    const QString file = dir.filePath(QStringLiteral("720p.mp4"));
    QProcess gst;
    gst.start(
        QStringLiteral("gst-launch-1.0"),
        {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("num-buffers=30"),
         QStringLiteral("!"), QStringLiteral("video/x-raw,width=1280,height=720,framerate=30/1"),
         QStringLiteral("!"), QStringLiteral("openh264enc"), QStringLiteral("!"),
         QStringLiteral("h264parse"), QStringLiteral("!"), QStringLiteral("mp4mux"),
         QStringLiteral("!"), QStringLiteral("filesink"), QStringLiteral("location=") + file});
    gst.waitForFinished(120000);
    return QFile::exists(file) ? file : QString();
  }();
  return path;
}

void BM_Poster720p(benchmark::State& state) {
  if (clip().isEmpty()) {
    state.SkipWithError("gst-launch-1.0 could not make the clip");
    return;
  }
  for (auto _ : state) {
    const QByteArray jpeg = mavuVideoPosterNow(clip(), {});
    if (jpeg.isEmpty()) state.SkipWithError("no poster");
    benchmark::DoNotOptimize(jpeg.data());
  }
}
BENCHMARK(BM_Poster720p)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PosterUiStall(benchmark::State& state) {
  if (clip().isEmpty()) {
    state.SkipWithError("gst-launch-1.0 could not make the clip");
    return;
  }
  double longestGapMs = 0;
  for (auto _ : state) {
    QFutureWatcher<QByteArray> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<QByteArray>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(mavuVideoPoster(clip(), {}));
    // A turn of the loop at least every millisecond while the poster is made.
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QElapsedTimer since;
    since.start();
    QObject::connect(&tick, &QTimer::timeout, [&] {
      longestGapMs = std::max(longestGapMs, since.nsecsElapsed() / 1e6);
      since.restart();
    });
    tick.start(1);
    if (!watcher.isFinished()) loop.exec();
    tick.stop();
    if (watcher.result().isEmpty()) state.SkipWithError("no poster");
  }
  state.counters["longest_loop_gap_ms"] = longestGapMs;
}
BENCHMARK(BM_PosterUiStall)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
