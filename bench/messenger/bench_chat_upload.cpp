// A 25 MiB document sent from a conversation (`ChatScreenState::uploadFiles`:
// the limits, the streamed storage upload with its progress, the post through
// the send slot) to a gateway in a process of its own: how much the peak
// resident memory of the client grows while it runs (goal: under 8 MiB).
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <chrono>

#include "bench_upload_file.h"
#include "screens/messenger/chat_screen_state.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_byte_source.h"
#include "services/messenger/mavu_chat_drafts.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/messenger/mavu_local_chat_cache.h"

namespace {

void BM_ChatUpload25MiBFile(benchmark::State& state) {
  // Ended while the application still runs (a static one outlives it).
  BenchGatewayProcess gateway(/*delayedAcks=*/true, {QStringLiteral("--demo")});
  const qint64 size = benchUploadSize();
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("отчёт.pdf"));
  if (!benchWriteUploadFile(path, size, 7, 253)) {
    state.SkipWithError("cannot write the file");
    return;
  }
  const ChatPickedFile picked{QStringLiteral("application/pdf"), QStringLiteral("отчёт.pdf"), path,
                              MavuFileSource::opener(path), size};

  BenchSignedIn account(gateway);
  MavuApi& api = account.api;
  MavuChatOperations chat(api);
  MavuLocalChatCache cache(api, folder.filePath(QStringLiteral("chat")));
  MavuChatDrafts drafts;
  ChatScreenTimings timings;
  timings.poll = std::chrono::hours(1);  // only the upload runs
  ChatScreenContext context{chat, cache, drafts, ChatScreenClock::system(), timings, {}};
  ChatScreenArguments arguments;
  arguments.recipientId = QStringLiteral("1005");
  ChatScreenState chatState(context, arguments);
  chatState.start();
  if (!QTest::qWaitFor([&] { return !chatState.opening(); }, 60000)) {
    state.SkipWithError("the conversation did not open");
    return;
  }
  const auto send = [&] {
    mavuWait(chatState.uploadFiles(QStringLiteral("document"), {picked}));
    if (chatState.composerNotice()) {
      state.SkipWithError(chatState.composerNotice()->toStdString().c_str());
      return false;
    }
    return true;
  };
  benchMeasureUploads(state, size, send);
  mavuWait(chatState.close());
  mavuWait(cache.whenWritesDone());
}
BENCHMARK(BM_ChatUpload25MiBFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
