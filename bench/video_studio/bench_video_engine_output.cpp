// 256 MiB of engine output (CR-ended step lines with a total the job does not
// track) read through a local job to the program's end: throughput, the
// longest gap of a 1 ms UI timer meanwhile, and the resident memory grown.
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include "mavu_test_wait.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/video_studio/mavu_video_job.h"
#include "video_engine_folder.h"

namespace {

// Used both in the scenario text and in the bytes-processed figure, so the throughput follows when
// the size changes.
constexpr int kMiB = 256;

// Multiplies the second statm field, resident pages, by the page size: 25600 pages of 4096 bytes
// give 100 MiB. An unreadable file gives 0.
double residentMiB() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toDouble() * ::sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0) : 0;
}

void BM_EngineOutput256MiB(benchmark::State& state) {
  QTemporaryDir root;
  const QString engine = root.filePath(QStringLiteral("engine"));
  if (!mavu::test::installVideoEngine(engine, QStringLiteral(MAVU_VIDEO_STANDIN))) {
    state.SkipWithError("no engine folder");
    return;
  }
  QFile scenario(root.filePath(QStringLiteral("scenario")));
  scenario.open(QIODevice::WriteOnly);
  scenario.write("sd: flood " + QByteArray::number(kMiB) + "\nsd: exit 5\n");
  // Closing flushes the buffered text, so the whole scenario is on disk before a job starts.
  scenario.close();
  qputenv("MAVU_VIDEO_STANDIN_SCENARIO", QFile::encodeName(scenario.fileName()));
  double stallMs = 0;
  double grownMiB = 0;
  for (auto _ : state) {
    const double before = residentMiB();
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer tick;
    tick.setInterval(1);
    // A tick can only run when the event loop turns, so a blocked UI thread shows up as a longer
    // gap at the next tick. The job's construction falls into the first gap.
    QObject::connect(&tick, &QTimer::timeout, [&] {
      stallMs = std::max(stallMs, sinceTick.nsecsElapsed() / 1e6);
      sinceTick.restart();
    });
    tick.start();
    MavuVideoJob job(engine, root.filePath(QStringLiteral("out")), MavuVideoModel::wan,
                     MavuVideoPreset::quick);
    QElapsedTimer run;
    run.start();
    try {
      // The scenario ends with exit code 5, so the run is expected to throw; a normal return is
      // the error here.
      mavuWait(job.run(QStringLiteral("x")));
      state.SkipWithError("the flood ended well");
    } catch (const MavuStateError& error) {
      if (!error.message().startsWith(QStringLiteral("Код 5."))) state.SkipWithError("wrong end");
    }
    state.SetIterationTime(run.nsecsElapsed() / 1e9);
    tick.stop();
    // Read while the job is still alive, so memory it holds counts. The largest growth of the
    // iterations is kept, and shrinking leaves it at 0.
    grownMiB = std::max(grownMiB, residentMiB() - before);
  }
  state.SetBytesProcessed(state.iterations() * qint64(kMiB) * 1024 * 1024);
  state.counters["ui_stall_ms"] = stallMs;
  state.counters["rss_growth_mib"] = grownMiB;
}
BENCHMARK(BM_EngineOutput256MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
