// The conversation suites' fixture: the local gateway with scripted pages
// and sends, a real encrypted store and a real preferences file.
#pragma once

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "operations_fixture.h"
#include "routes_chat_script.h"
#include "screens/messenger/chat_screen_state.h"
#include "services/messenger/mavu_chat_drafts.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/messenger/mavu_local_chat_cache.h"
#include "services/preferences/mavu_preferences.h"
#include "support/test_time.h"

namespace chat_fixture {

using Script = MavuChatScript;

// The cursor marks a page as having older ones: has_more follows from it, and without a cursor the
// key is absent, not null, so the default call describes the last page of a history.
inline QJsonObject pageOf(const QList<QJsonObject>& messages, std::optional<QString> cursor = {},
                          bool receiptAck = false) {
  QJsonArray list;
  for (const QJsonObject& message : messages) list.append(message);
  QJsonObject data{
      {"messages", list}, {"has_more", cursor.has_value()}, {"receipt_ack", receiptAck}};
  if (cursor) data.insert("cursor", *cursor);
  return data;
}

// Both ends are included: incoming(10, 12) gives m10, m11 and m12, and a start past the end gives
// an empty list.
inline QList<QJsonObject> incoming(int from, int to) {
  QList<QJsonObject> out;
  for (int i = from; i <= to; ++i)
    out.append(Script::message(i, QStringLiteral("m%1").arg(i), false));
  return out;
}

// Keeps the list's order, so comparing the ids also checks how pages were merged.
inline QStringList idsOf(const QList<MavuChatMessage>& messages) {
  QStringList out;
  for (const auto& message : messages) out.append(message->id);
  return out;
}

}  // namespace chat_fixture

using namespace chat_fixture;

class ChatScreenFixture : public OperationsFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    MavuPreferences::useFileForTesting(folder.filePath("prefs.ini"));
    signInDemo();
    gateway.route("mavu/chat/receipt", [](const MavuGatewayCall&) {
      return MavuGatewayReply::success(QJsonObject{{"confirmed", true}});
    });
  }
  // Screens close before the store's writes are awaited, since a close can still write a queue,
  // and the folder goes after both. A test may have reset the cache itself, hence the check.
  void TearDown() override {
    for (auto& state : states) {
      if (state) mavuWait(state->close());
    }
    states.clear();
    if (_cache) mavuWait(_cache->whenWritesDone());
  }

  // Created on first use, so a test can put in a store over another client, or reset it to have
  // the next call read the files anew.
  MavuLocalChatCache& cache() {
    if (!_cache) _cache = std::make_unique<MavuLocalChatCache>(api(), folder.filePath("chat"));
    return *_cache;
  }

  static ChatScreenArguments conversation500() {
    ChatScreenArguments arguments;
    arguments.conversationId = QStringLiteral("500");
    return arguments;
  }
  // Reads pollEvery at the call, so set it first. The returned reference stays valid when more
  // screens are opened, because the vector holds pointers.
  ChatScreenState& open(ChatScreenArguments arguments = conversation500(),
                        ChatScreenClock clock = ChatScreenClock::system()) {
    ChatScreenTimings timings;
    timings.poll = pollEvery;
    timings = timings.scaled(1.0);
    timings.receiptBatch = std::chrono::milliseconds(20);
    timings.draftSave = std::chrono::milliseconds(40);
    ChatScreenContext context{
        operations<MavuChatOperations>(), cache(), drafts, clock, timings, seams};
    states.push_back(std::make_unique<ChatScreenState>(context, arguments));
    states.back()->start();
    return *states.back();
  }

  // A timeout returns false and fails nothing by itself, so the result has to be asserted.
  template <typename Predicate>
  static bool until(Predicate predicate, int ms = 15000) {
    return QTest::qWaitFor(predicate, mavu::test::limitMs(ms));
  }
  // Waits for the fetch to end as well, so that a refresh made by the test starts a request of its
  // own.
  bool loaded(ChatScreenState& state) {
    return until([&] { return state.historyLoaded() && !state.refreshing(); });
  }

  QTemporaryDir folder;
  Script script{gateway};
  MavuChatDrafts drafts;
  ChatScreenSeams seams;
  // Suites fetch by hand unless they watch the poll itself.
  std::chrono::milliseconds pollEvery = std::chrono::hours(1);
  std::unique_ptr<MavuLocalChatCache> _cache;
  std::vector<std::unique_ptr<ChatScreenState>> states;
};
