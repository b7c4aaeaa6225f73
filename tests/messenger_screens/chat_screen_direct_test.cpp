// The conversation over the direct peer channel: the other side is the peer
// program signed in as Иван (it acknowledges and answers every text), the
// gateway's real chat routes keep the server copies.
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "operations_fixture.h"
#include "screens/messenger/chat_screen_state.h"
#include "services/gateway/mavu_secure_random.h"
#include "services/messenger/mavu_chat_drafts.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/messenger/mavu_local_chat_cache.h"
#include "services/preferences/mavu_preferences.h"
#include "services/realtime/mavu_chat_direct.h"
#include "services/realtime/mavu_rtc_peer.h"

namespace {

constexpr int kWait = 60000;

using DirectFactory = std::function<std::unique_ptr<MavuChatDirect>(
    QString, QString, std::optional<QString>, MavuChatDirectCallbacks)>;

// The demo account's conversation with Иван: its cache, drafts, a wall
// clock the suite can move on, and the screens it opened.
class DirectScreenFixture : public OperationsFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    MavuPreferences::useFileForTesting(folder.filePath(QStringLiteral("prefs.ini")));
    model().iceServers = QJsonArray();
    signInDemo();
    conversation = QString::number(model().directConversation(1001, 1003)->id);
  }

  void TearDown() override {
    for (auto& state : states) mavuWait(state->close());
    states.clear();
    if (_cache) mavuWait(_cache->whenWritesDone());
  }

  MavuLocalChatCache& cache() {
    if (!_cache)
      _cache = std::make_unique<MavuLocalChatCache>(api(), folder.filePath(QStringLiteral("chat")));
    return *_cache;
  }

  ChatScreenState& open(DirectFactory factory,
                        std::chrono::milliseconds poll = std::chrono::hours(1)) {
    ChatScreenTimings timings;
    timings.poll = poll;  // an hour: the suite fetches by hand
    timings.directInboxWrites = inboxWriteSpacing;
    ChatScreenSeams seams;
    seams.directChannel = std::move(factory);
    ChatScreenClock clock = ChatScreenClock::system();
    clock.nowMicros = [this] { return ChatScreenClock::system().nowMicros() + clockOffset; };
    ChatScreenContext context{
        operations<MavuChatOperations>(), cache(), drafts, clock, timings, seams};
    ChatScreenArguments arguments;
    arguments.conversationId = conversation;
    arguments.recipientId = QStringLiteral("1003");
    states.push_back(std::make_unique<ChatScreenState>(context, arguments));
    states.back()->start();
    return *states.back();
  }

  // Waits until nothing is fetched, then fetches once: a refresh while a
  // fetch runs only joins it, and that fetch may have begun too early.
  void refreshNow(ChatScreenState& state) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.opening() && !state.refreshing(); }, kWait));
    mavuWait(state.refresh());
  }

  static qsizetype shownWithText(const ChatScreenState& state, const QString& text,
                                 QString* id = nullptr) {
    qsizetype count = 0;
    for (const MavuChatMessage& message : state.visibleMessages()) {
      if (message->map.value(QLatin1String("message")).toString() != text) continue;
      ++count;
      if (id) *id = message->id;
    }
    return count;
  }

  // The server's copies of a direct text in the conversation.
  qsizetype serverCopies(const QString& directId) {
    qsizetype count = 0;
    for (const auto* message :
         model().visibleMessages(*model().conversation(conversation.toLongLong()), 1001)) {
      if (message->directId == directId) ++count;
    }
    return count;
  }

  QTemporaryDir folder;
  MavuChatDrafts drafts;
  std::unique_ptr<MavuLocalChatCache> _cache;
  std::vector<std::unique_ptr<ChatScreenState>> states;
  QString conversation;
  qint64 clockOffset = 0;
  std::chrono::milliseconds inboxWriteSpacing = ChatScreenTimings().directInboxWrites;
};

// The other side is the peer program signed in as Иван.
class ChatScreenDirectTest : public DirectScreenFixture {
 protected:
  virtual QStringList peerFlags() const { return {QStringLiteral("--echo")}; }

  void SetUp() override {
    DirectScreenFixture::SetUp();
    if (HasFatalFailure()) return;
    const QString ca = folder.filePath(QStringLiteral("ca.pem"));
    QFile file(ca);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(gateway.caPem());
    file.close();
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QStringLiteral(MAVU_CALL_PEER),
               QStringList{QStringLiteral("--base-url"), gateway.baseUrl(), QStringLiteral("--ca"),
                           ca, QStringLiteral("--login"), QStringLiteral("ivan"),
                           QStringLiteral("--direct-with"), QStringLiteral("1001"),
                           QStringLiteral("--local-address"), QStringLiteral("127.0.0.1")} +
                   peerFlags());
    ASSERT_TRUE(peerSaid(QStringLiteral("direct joining"))) << said.join('\n').toStdString();
  }

  void TearDown() override {
    DirectScreenFixture::TearDown();
    peer.kill();
    peer.waitForFinished();
    EXPECT_TRUE(QTest::qWaitFor([] { return MavuRtcPeer::livePipelines() == 0; }, kWait));
  }

  bool peerSaid(const QString& start) {
    return QTest::qWaitFor(
        [&] {
          pending += peer.readAllStandardOutput();
          while (pending.contains('\n')) {
            const qsizetype end = pending.indexOf('\n');
            said.append(QString::fromUtf8(pending.left(end)));
            pending.remove(0, end + 1);
          }
          return std::any_of(said.cbegin(), said.cend(),
                             [&](const QString& line) { return line.startsWith(start); });
        },
        kWait);
  }

  DirectFactory channel() {
    return [this](QString id, QString self, std::optional<QString> recipient,
                  MavuChatDirectCallbacks callbacks) {
      MavuChatDirectSetup setup;
      setup.selfUserId = std::move(self);
      setup.recipientId = std::move(recipient);
      setup.timings = MavuChatDirectTimings().scaled(0.1);
      setup.timings.setupLimit = std::chrono::seconds(20);
      setup.localAddress = QStringLiteral("127.0.0.1");
      return std::make_unique<MavuChatDirect>(api(), std::move(id), std::move(callbacks), setup);
    };
  }

  ChatScreenState& open(std::chrono::milliseconds poll = std::chrono::hours(1)) {
    return DirectScreenFixture::open(channel(), poll);
  }

  QProcess peer;
  QStringList said;
  QByteArray pending;
};

TEST_F(ChatScreenDirectTest, TextsArriveOverTheChannelAndTheServerCopyReplacesThem) {
  ChatScreenState& state = open();
  ASSERT_TRUE(peerSaid(QStringLiteral("direct open"))) << said.join('\n').toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return state.historyLoaded() && !state.refreshing(); }, kWait));
  // History fetches fail from here, so only the channel can bring the answer.
  gateway.setFault(QStringLiteral("chat/messages"), MavuGatewayFault::httpStatus(503));

  state.setComposerText(QStringLiteral("Привет напрямую"));
  state.send();
  ASSERT_FALSE(state.outgoing().isEmpty());
  const QString entryId = state.outgoing().last()->id;
  ASSERT_TRUE(entryId.startsWith(QLatin1String("direct-"))) << entryId.toStdString();
  const QString directId = entryId.mid(7);
  ASSERT_TRUE(peerSaid(QStringLiteral("direct text ") + directId + QStringLiteral(" from 1001")));
  // Иван's acknowledgement marks the entry; its server copy went by `text`.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return std::none_of(state.outgoing().cbegin(), state.outgoing().cend(),
                            [&](const MavuOutgoingEntry& e) { return e->id == entryId; }) ||
               state.outgoing().last()->directDelivered;
      },
      kWait));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto texts = gateway.callsTo(QStringLiteral("mavu/chat/direct"));
        return std::any_of(texts.cbegin(), texts.cend(), [&](const MavuGatewayCall& call) {
          return call.body.value(QLatin1String("action")) == QLatin1String("text") &&
                 call.body.value(QLatin1String("id")) == directId;
        });
      },
      kWait));

  // His answer shows at once from the direct inbox.
  const QString answer = QStringLiteral("Получено: Привет напрямую");
  QString rowId;
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownWithText(state, answer, &rowId) == 1; }, kWait));
  EXPECT_TRUE(rowId.startsWith(QLatin1String("remote-direct-"))) << rowId.toStdString();
  ASSERT_TRUE(peerSaid(QStringLiteral("direct copy ")));

  // A reopened conversation whose server copy is still missing shows the row
  // again from the stored inbox.
  mavuWait(states.front()->close());
  states.clear();
  ChatScreenState& again = open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shownWithText(again, answer) == 1; }, kWait));

  // The server copy comes by poll: one row, keyed as the direct one was. The
  // reopened screen's own first fetch (failing) must be over, or the refresh
  // below would only join it.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !again.opening() && !again.refreshing() && again.historyError(); }, kWait));
  gateway.clearFaults();
  mavuWait(again.refresh());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return std::any_of(again.messages().cbegin(), again.messages().cend(),
                           [&](const MavuChatMessage& m) {
                             return m->map.value(QLatin1String("message")).toString() == answer;
                           });
      },
      kWait));
  EXPECT_EQ(shownWithText(again, answer), 1);
  QString serverId;
  for (const MavuChatMessage& m : again.messages()) {
    if (m->map.value(QLatin1String("message")).toString() == answer) serverId = m->id;
  }
  EXPECT_EQ(again.textEchoes().value(serverId), rowId);
}

// Иван takes texts but never acknowledges them, and dies.
class ChatScreenDirectUnackedTest : public ChatScreenDirectTest {
 protected:
  QStringList peerFlags() const override { return {QStringLiteral("--hold-acks")}; }
};

TEST_F(ChatScreenDirectUnackedTest, APeerKilledBeforeTheAckLeavesOneServerCopy) {
  ChatScreenState& state = open(std::chrono::milliseconds(200));
  ASSERT_TRUE(peerSaid(QStringLiteral("direct open"))) << said.join('\n').toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return state.historyLoaded() && !state.refreshing(); }, kWait));
  // No history page can confirm the text: only the queue's own post can.
  gateway.setFault(QStringLiteral("chat/messages"), MavuGatewayFault::httpStatus(503));
  // The first post of the copy is stored, but its answer never comes.
  MavuGatewayFault dropped = MavuGatewayFault::dropAfterHandling();
  dropped.times = 1;
  dropped.only = [](const MavuGatewayCall& call) {
    return call.body.value(QLatin1String("action")) == QLatin1String("text");
  };
  gateway.setFault(QStringLiteral("mavu/chat/direct"), dropped);
  const auto textPosts = [&](const QString& directId) {
    qsizetype count = 0;
    for (const MavuGatewayCall& call : gateway.callsTo(QStringLiteral("mavu/chat/direct"))) {
      if (call.body.value(QLatin1String("action")) == QLatin1String("text") &&
          call.body.value(QLatin1String("id")) == directId)
        ++count;
    }
    return count;
  };

  const QString text = QStringLiteral("Без подтверждения");
  state.setComposerText(text);
  state.send();
  const MavuOutgoingEntry entry = state.outgoing().last();
  ASSERT_TRUE(entry->directId()) << entry->id.toStdString();
  const QString directId = *entry->directId();
  ASSERT_TRUE(peerSaid(QStringLiteral("direct text ") + directId));
  peer.kill();
  ASSERT_TRUE(peer.waitForFinished(kWait));

  ASSERT_TRUE(
      QTest::qWaitFor([&] { return entry->status == MavuOutgoingStatus::unconfirmed; }, kWait));
  EXPECT_EQ(textPosts(directId), 1);
  EXPECT_EQ(serverCopies(directId), 1);
  // Past the 12 s re-queue the tick posts it again under the same id; the
  // server gives the first copy back.
  clockOffset = 13LL * 1000 * 1000;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return entry->status == MavuOutgoingStatus::confirmed; }, kWait));
  EXPECT_EQ(textPosts(directId), 2);
  EXPECT_EQ(serverCopies(directId), 1);
  EXPECT_FALSE(entry->directDelivered);

  gateway.clearFaults();
  refreshNow(state);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return state.historyLoaded() && !state.historyError(); }, kWait));
  EXPECT_EQ(shownWithText(state, text), 1);
}

// Texts handed to the screen as its channel would, with no peer at all.
class ChatScreenDirectInboxTest : public DirectScreenFixture {
 protected:
  ChatScreenState& open() {
    // A channel that never polls, as the screen always has one; its
    // callbacks are driven by hand.
    return DirectScreenFixture::open([this](QString id, QString self,
                                            std::optional<QString> recipient,
                                            MavuChatDirectCallbacks given) {
      callbacks = given;
      given.canPoll = [] { return false; };
      MavuChatDirectSetup setup;
      setup.selfUserId = std::move(self);
      setup.recipientId = std::move(recipient);
      return std::make_unique<MavuChatDirect>(api(), std::move(id), std::move(given), setup);
    });
  }

  ChatScreenState& opened() {
    callbacks = {};
    ChatScreenState& state = open();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return state.historyLoaded() && !state.refreshing() && callbacks.onText; }, kWait));
    return state;
  }

  bool receive(const QString& text) {
    return mavuWait(callbacks.onText(secureRandomHexId(), text, QStringLiteral("1003")));
  }

  QList<QJsonObject> stored() {
    for (const auto& state : states) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return !state->directInboxWritesPending(); }, kWait));
    }
    mavuWait(cache().whenWritesDone());
    return mavuWait(cache().readMessages(QStringLiteral("direct-inbox:") + conversation));
  }

  MavuChatDirectCallbacks callbacks;
};

TEST_F(ChatScreenDirectInboxTest, ARowWhoseCopyNeverComesGoesAfterTenMinutes) {
  ChatScreenState& state = opened();
  const QString text = QStringLiteral("Копии не будет");
  ASSERT_TRUE(receive(text));
  EXPECT_EQ(shownWithText(state, text), 1);
  ASSERT_EQ(stored().size(), 1);

  // Nine minutes on, still waiting for its copy.
  clockOffset = 9LL * 60 * 1000 * 1000;
  refreshNow(state);
  EXPECT_EQ(shownWithText(state, text), 1);
  // Past ten minutes the next poll drops it, stored copy too.
  clockOffset = 10LL * 60 * 1000 * 1000 + 1000 * 1000;
  refreshNow(state);
  EXPECT_EQ(shownWithText(state, text), 0);
  EXPECT_TRUE(stored().isEmpty());
}

TEST_F(ChatScreenDirectInboxTest, ClearingTheHistoryDropsTheRowsButNotAnEarlierClearing) {
  // Cleared once before this visit: the first page brings that clearing,
  // and a row received since stays.
  const auto record = [this] { return model().conversation(conversation.toLongLong()); };
  record()->clearedThrough.insert(1001, 1);
  ChatScreenState& state = opened();
  ASSERT_TRUE(receive(QStringLiteral("до очистки")));
  refreshNow(state);
  EXPECT_EQ(shownWithText(state, QStringLiteral("до очистки")), 1);

  // The user clears the history now: the row goes with it.
  qint64 last = 1;
  for (const auto* message : model().visibleMessages(*record(), 1001))
    last = std::max(last, message->id);
  record()->clearedThrough.insert(1001, last + 1);
  refreshNow(state);
  EXPECT_EQ(shownWithText(state, QStringLiteral("до очистки")), 0);
  EXPECT_TRUE(stored().isEmpty());
}

// A flood over the channel reseals the inbox a few times, not once a text;
// the file ends with the newest rows, as many as it keeps.
TEST_F(ChatScreenDirectInboxTest, AFloodOfTextsIsWrittenInFewBatchesAndBounded) {
  ChatScreenState& state = opened();
  constexpr int kTexts = 300;
  std::vector<QCoro::Task<bool>> receiving;
  for (int i = 1; i <= kTexts; ++i) {
    clockOffset += 1000;  // a millisecond apart: the arrival orders them
    receiving.push_back(callbacks.onText(QStringLiteral("flood-%1").arg(i, 3, 10, QLatin1Char('0')),
                                         QStringLiteral("поток %1").arg(i),
                                         QStringLiteral("1003")));
  }
  for (auto& task : receiving) EXPECT_TRUE(mavuWait(std::move(task)));
  EXPECT_LE(state.directInboxWriteCount(), 3);
  const QList<QJsonObject> rows = stored();
  ASSERT_EQ(rows.size(), MavuLocalChatCache::kMaxRows);
  EXPECT_EQ(rows.first().value("message").toString(),
            QStringLiteral("поток %1").arg(kTexts - MavuLocalChatCache::kMaxRows + 1));
  EXPECT_EQ(rows.last().value("message").toString(), QStringLiteral("поток %1").arg(kTexts));
  EXPECT_EQ(shownWithText(state, QStringLiteral("поток %1").arg(kTexts)), 1);
  EXPECT_EQ(shownWithText(state, QStringLiteral("поток 1")), 0) << "the oldest rows went";
}

// A close writes a pending inbox at once instead of at its turn.
TEST_F(ChatScreenDirectInboxTest, ACloseWritesThePendingInbox) {
  inboxWriteSpacing = std::chrono::hours(1);
  ChatScreenState& state = opened();
  ASSERT_TRUE(receive(QStringLiteral("первый")));
  auto second =
      callbacks.onText(secureRandomHexId(), QStringLiteral("второй"), QStringLiteral("1003"));
  EXPECT_TRUE(state.directInboxWritesPending()) << "the second waits for its turn";
  mavuWait(state.close());
  EXPECT_TRUE(mavuWait(std::move(second)));
  QStringList texts;
  for (const QJsonObject& row : stored()) texts.append(row.value("message").toString());
  texts.sort();
  EXPECT_EQ(texts, QStringList({"второй", "первый"}));
  EXPECT_EQ(state.directInboxWriteCount(), 2);
}

}  // namespace
