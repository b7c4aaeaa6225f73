// A singer's new 25 MiB clip saved from the clip editor's state (the size
// measured again, the MP4 streamed in pieces through the private upload with
// its progress, then "create") to a gateway in a process of its own: how much
// the client's peak resident memory grows while it runs (goal: under 8 MiB).
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "bench_upload_file.h"
#include "screens/profile/singer_clips_state.h"

namespace {

void BM_ClipUpload25MiB(benchmark::State& state) {
  // Ended while the application still runs (a static one outlives it).
  BenchGatewayProcess gateway(/*delayedAcks=*/true, {QStringLiteral("--demo")});
  const qint64 size = benchUploadSize();
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("концерт.mp4"));
  // The service takes the MP4 as it is: the bytes need not be a film.
  if (!benchWriteUploadFile(path, size, 11, 251)) {
    state.SkipWithError("cannot write the file");
    return;
  }
  BenchSignedIn account(gateway);
  MavuApi& api = account.api;
  int saved = 0;
  const auto save = [&] {
    SingerClipEditorState editor(MavuProfileOperations(api), std::nullopt);
    mavuWait(editor.pick(path));
    const bool done = mavuWait(editor.save(QStringLiteral("Клип %1").arg(++saved), QString()));
    if (!done) {
      state.SkipWithError(
          editor.error().value_or(QStringLiteral("not saved")).toStdString().c_str());
      return false;
    }
    return true;
  };
  benchMeasureUploads(state, size, save);
}
BENCHMARK(BM_ClipUpload25MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
