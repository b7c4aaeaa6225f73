// The conversation's hot paths: the merge of a poll page into a long shown
// history, and the encrypted store's history save and load.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "mavu_test_wait.h"
#include "services/gateway/mavu_api.h"
#include "services/messenger/mavu_history_merge.h"
#include "services/messenger/mavu_local_chat_cache.h"
#include "services/messenger/mavu_outgoing_text.h"

namespace {

// The length counts characters, and this letter takes two bytes in UTF-8: 60 of them make 120
// bytes. Odd ids belong to user 1001 and are mine. Everything else is the same for all ids, so a
// record built again with the same arguments is equal.
QJsonObject record(qint64 id, int textBytes = 60) {
  return {{"message_id", QString::number(id)},    {"message", QString(textBytes, QChar(u'ж'))},
          {"user_id", id % 2 ? 1001 : 1002},      {"is_mine", id % 2 == 1},
          {"created_at", "2024-05-01 10:00:00"},  {"delivered_at", "2024-05-01 10:00:01"},
          {"reactions", QJsonObject{{"like", 1}}}};
}

// Ids run from 1 to count, oldest first.
QList<MavuChatMessage> shownHistory(int count) {
  QList<MavuChatMessage> out;
  for (int i = 1; i <= count; ++i) out.append(mavuChatMessage(record(i)));
  return out;
}

// One poll's work on the UI thread: merge, sameness, echo reconciliation.
void pollOnce(benchmark::State& state, const QList<MavuChatMessage>& shown,
              const MavuChatMessagePage& page) {
  const std::optional<QString> cursor = QStringLiteral("c1");
  const QSet<QString> removed;
  // With an empty queue and no known echoes, the reconciliation has no outgoing text to match; the
  // time shows what a poll costs when nothing is being sent.
  const QList<MavuOutgoingEntry> queue;
  const QHash<QString, QString> echoes;
  // The inputs are constant and the merged list is not fed back, so each iteration repeats the
  // same merge rather than growing the history.
  for (auto _ : state) {
    const MavuHistoryMerge merge =
        MavuHistoryMerge::of({shown, true, false, cursor, removed, -1}, page);
    auto found = MavuTextEchoes::reconcile(merge.merged, queue, echoes, QStringLiteral("1001"));
    // Keeps the compiler from dropping work whose result is not used.
    benchmark::DoNotOptimize(found);
    benchmark::DoNotOptimize(merge.historyChanged);
  }
}

void BM_PollUnchanged10000(benchmark::State& state) {
  const QList<MavuChatMessage> shown = shownHistory(10'000);
  MavuChatMessagePage page;
  // These 30 records equal the last 30 shown ones, so the page brings nothing new.
  for (int i = 9'971; i <= 10'000; ++i) page.messages.append(mavuChatMessage(record(i)));
  page.nextCursor = QStringLiteral("c9971");
  pollOnce(state, shown, page);
}
BENCHMARK(BM_PollUnchanged10000)->Unit(benchmark::kMicrosecond);

void BM_Poll30NewAnd80Receipts(benchmark::State& state) {
  const QList<MavuChatMessage> shown = shownHistory(10'000);
  MavuChatMessagePage page;
  // The new ids follow directly on the shown 10,000.
  for (int i = 10'001; i <= 10'030; ++i) page.messages.append(mavuChatMessage(record(i)));
  page.nextCursor = QStringLiteral("c10001");
  // The 80 receipts concern older shown rows, none of them in the page. Their delivery time is the
  // one record() already gave, so only the read time is new.
  for (int i = 9'901; i <= 9'980; ++i) {
    page.receiptUpdates.insert(QString::number(i), MavuChatReceiptUpdate::read(QJsonObject{
                                                       {"read_at", "2024-05-01 10:05:00"},
                                                       {"delivered_at", "2024-05-01 10:00:01"}}));
  }
  pollOnce(state, shown, page);
}
BENCHMARK(BM_Poll30NewAnd80Receipts)->Unit(benchmark::kMicrosecond);

// A signed-in client without a network: the store needs only the token's
// user id and the secure store.
struct SignedIn {
  // The client holds a pointer to the store, and the cache is built on the client and the folder.
  // The members are declared in that order so that each is destroyed before what it uses.
  MavuMemorySecureStore store;
  std::unique_ptr<MavuApi> api;
  QTemporaryDir folder;
  std::unique_ptr<MavuLocalChatCache> cache;
  SignedIn() {
    MavuApiOptions options;
    options.baseUrl = QStringLiteral("https://mavu.example");
    options.secureStore = &store;
    api = std::make_unique<MavuApi>(options);
    // The token has three parts joined by dots; the middle one is JSON in URL-safe Base64 without
    // the "=" padding, and it carries the user id.
    const QByteArray payload =
        QByteArray(R"({"uid":1001})")
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    api->setSessionToken(QStringLiteral("h.") + QString::fromLatin1(payload) +
                         QStringLiteral(".s"));
    cache = std::make_unique<MavuLocalChatCache>(*api, folder.path());
  }
};

void BM_HistorySave(benchmark::State& state) {
  SignedIn signedIn;
  QList<QJsonObject> maps;
  for (int i = 1; i <= 120; ++i) maps.append(record(i, 200));
  mavuWait(signedIn.cache->saveHistory("1", maps, QStringLiteral("c")));  // key made once
  qint64 uiNanos = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    // The inner timer covers only the call itself, that is, the part of a save that runs before
    // control returns to the calling thread. The wait after it belongs to the iteration's time but
    // not to this counter.
    auto saving = signedIn.cache->saveHistory("1", maps, QStringLiteral("c"));
    uiNanos += timer.nsecsElapsed();
    // Each save is finished before the next one starts, so saves neither overlap nor pile up.
    mavuWait(std::move(saving));
  }
  // Nanoseconds are summed over the run, turned into microseconds and averaged per save.
  state.counters["ui_thread_us"] =
      benchmark::Counter(double(uiNanos) / 1000.0 / double(state.iterations()));
}
// Wall time is used because the calling thread may spend much of a save waiting, which its
// processor time would not show.
BENCHMARK(BM_HistorySave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HistoryLoad300000Bytes(benchmark::State& state) {
  SignedIn signedIn;
  QList<QJsonObject> maps;
  // 1,150 two-byte letters in 120 records make 276,000 bytes of text; the other fields come on
  // top.
  for (int i = 1; i <= 120; ++i) maps.append(record(i, 1150));
  mavuWait(signedIn.cache->saveHistory("1", maps, QStringLiteral("c")));
  MavuCachedHistory probe = mavuWait(signedIn.cache->readHistory("1"));
  // Reading back once makes sure there is something to load: an empty result marks the run as
  // failed, and the timed loop is then skipped.
  if (probe.items.isEmpty()) state.SkipWithError("nothing stored");
  qsizetype bytes = 0;
  for (const QJsonObject& item : probe.items) {
    // Adds up the compact JSON of the loaded items with one byte more for each. The figure
    // describes the content, not the size of what lies on the disk.
    bytes += QJsonDocument(item).toJson(QJsonDocument::Compact).size() + 1;
  }
  for (auto _ : state) {
    MavuCachedHistory history = mavuWait(signedIn.cache->readHistory("1"));
    benchmark::DoNotOptimize(history);
  }
  state.counters["payload_bytes"] = double(bytes);
}
BENCHMARK(BM_HistoryLoad300000Bytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
