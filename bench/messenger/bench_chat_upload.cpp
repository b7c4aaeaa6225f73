// A 25 MiB document sent from a conversation (`ChatScreenState::uploadFiles`:
// the limits, the streamed storage upload with its progress, the post through
// the send slot) to a gateway in a process of its own: how much the peak
// resident memory of the client grows while it runs (goal: under 8 MiB).
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "bench_gateway_process.h"
#include "bench_memory.h"
#include "mavu_test_wait.h"
#include "screens/messenger/chat_screen_state.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_byte_source.h"
#include "services/gateway/mavu_secure_store.h"
#include "services/messenger/mavu_chat_drafts.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/messenger/mavu_local_chat_cache.h"
#include "services/session/mavu_session_operations.h"

namespace {

void BM_ChatUpload25MiBFile(benchmark::State& state) {
  // Ended while the application still runs (a static one outlives it).
  BenchGatewayProcess gateway(/*delayedAcks=*/true, {QStringLiteral("--demo")});
  const qint64 size = qEnvironmentVariableIsSet("MAVU_BENCH_SMOKE") ? 4'194'304 : 26'214'400;
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("отчёт.pdf"));
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
      state.SkipWithError("cannot write the file");
      return;
    }
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 % 253);
    for (qint64 written = 0; written < size; written += block.size()) file.write(block);
  }
  const ChatPickedFile picked{QStringLiteral("application/pdf"), QStringLiteral("отчёт.pdf"), path,
                              MavuFileSource::opener(path), size};

  MavuMemorySecureStore store;
  MavuApiOptions options = gateway.options();
  options.secureStore = &store;
  MavuApi api(options);
  MavuSessionOperations session(api);
  mavuWait(session.signIn(QStringLiteral("demo"), QStringLiteral("mavu-demo")));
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
  // One warm-up so thread pools, connections and the conversation exist.
  if (!send()) return;
  double worstGrowthKiB = 0;
  for (auto _ : state) {
    benchResetPeakRss();
    const qint64 before = benchStatusKiB("VmRSS");
    if (!send()) break;
    worstGrowthKiB = std::max(worstGrowthKiB, double(benchStatusKiB("VmHWM") - before));
  }
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["peak_rss_growth_KiB"] = worstGrowthKiB;
  mavuWait(chatState.close());
  mavuWait(cache.whenWritesDone());
}
BENCHMARK(BM_ChatUpload25MiBFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
