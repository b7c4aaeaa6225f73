// The conversation over the direct peer channel: the other side is the peer
// program signed in as Иван (it acknowledges and answers every text), the
// gateway's real chat routes keep the server copies.
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <algorithm>

#include "operations_fixture.h"
#include "screens/messenger/chat_screen_state.h"
#include "services/messenger/mavu_chat_drafts.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/messenger/mavu_local_chat_cache.h"
#include "services/preferences/mavu_preferences.h"
#include "services/realtime/mavu_chat_direct.h"
#include "services/realtime/mavu_rtc_peer.h"

namespace {

constexpr int kWait = 60000;

class ChatScreenDirectTest : public OperationsFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    MavuPreferences::useFileForTesting(folder.filePath(QStringLiteral("prefs.ini")));
    model().iceServers = QJsonArray();
    signInDemo();
    conversation = QString::number(model().directConversation(1001, 1003)->id);
    const QString ca = folder.filePath(QStringLiteral("ca.pem"));
    QFile file(ca);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(gateway.caPem());
    file.close();
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QStringLiteral(MAVU_CALL_PEER),
               {QStringLiteral("--base-url"), gateway.baseUrl(), QStringLiteral("--ca"), ca,
                QStringLiteral("--login"), QStringLiteral("ivan"), QStringLiteral("--direct-with"),
                QStringLiteral("1001"), QStringLiteral("--echo"), QStringLiteral("--local-address"),
                QStringLiteral("127.0.0.1")});
    ASSERT_TRUE(peerSaid(QStringLiteral("direct joining"))) << said.join('\n').toStdString();
  }

  void TearDown() override {
    for (auto& state : states) mavuWait(state->close());
    states.clear();
    if (_cache) mavuWait(_cache->whenWritesDone());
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

  MavuLocalChatCache& cache() {
    if (!_cache)
      _cache = std::make_unique<MavuLocalChatCache>(api(), folder.filePath(QStringLiteral("chat")));
    return *_cache;
  }

  ChatScreenState& open() {
    ChatScreenTimings timings;
    timings.poll = std::chrono::hours(1);  // the suite fetches by hand
    ChatScreenSeams seams;
    seams.directChannel = [this](QString id, QString self, std::optional<QString> recipient,
                                 MavuChatDirectCallbacks callbacks) {
      MavuChatDirectSetup setup;
      setup.selfUserId = std::move(self);
      setup.recipientId = std::move(recipient);
      setup.timings = MavuChatDirectTimings().scaled(0.1);
      setup.timings.setupLimit = std::chrono::seconds(20);
      setup.localAddress = QStringLiteral("127.0.0.1");
      return std::make_unique<MavuChatDirect>(api(), std::move(id), std::move(callbacks), setup);
    };
    ChatScreenContext context{api(),  operations<MavuChatOperations>(), cache(),
                              drafts, ChatScreenClock::system(),        timings,
                              seams};
    ChatScreenArguments arguments;
    arguments.conversationId = conversation;
    arguments.recipientId = QStringLiteral("1003");
    states.push_back(std::make_unique<ChatScreenState>(context, arguments));
    states.back()->start();
    return *states.back();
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

  QTemporaryDir folder;
  MavuChatDrafts drafts;
  std::unique_ptr<MavuLocalChatCache> _cache;
  std::vector<std::unique_ptr<ChatScreenState>> states;
  QProcess peer;
  QStringList said;
  QByteArray pending;
  QString conversation;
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

}  // namespace
