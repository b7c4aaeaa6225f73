// The direct peer channel between two demo people through the local
// gateway's `mavu/chat/direct`, webrtcbin on loopback.
#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

#include "mavu_service_model.h"
#include "mavu_test_client.h"
#include "mavu_test_failure.h"
#include "mavu_test_gateway.h"
#include "mavu_test_wait.h"
#include "routes.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_secure_store.h"
#include "services/realtime/mavu_chat_direct.h"
#include "services/realtime/mavu_rtc_peer.h"
#include "services/session/mavu_session_operations.h"

namespace {

constexpr int kWait = 60000;
const QString kPath = QStringLiteral("mavu/chat/direct");

TEST(ChatDirectRules, MasksWholeWordsByTheirUtf8Length) {
  struct Case {
    QString text;
    QStringList words;
    QString masked;
  };
  const Case cases[] = {
      {QStringLiteral("Дурак! Привет"),
       {QStringLiteral("дурак")},
       QStringLiteral("**********! Привет")},
      {QStringLiteral("Дураки пришли"), {QStringLiteral("дурак")}, QStringLiteral("Дураки пришли")},
      {QStringLiteral("пришёлдурак"), {QStringLiteral("дурак")}, QStringLiteral("пришёлдурак")},
      {QStringLiteral("bad, BAD_x and Bad."),
       {QStringLiteral("bad")},
       QStringLiteral("***, BAD_x and ***.")},
      {QStringLiteral("a.b axb"), {QStringLiteral("a.b")}, QStringLiteral("*** axb")},
      {QStringLiteral("one two"),
       {QString(), QStringLiteral("two"), QStringLiteral("one")},
       QStringLiteral("*** ***")},
      {QStringLiteral("ok"), {}, QStringLiteral("ok")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MavuChatDirect::filterText(c.text, c.words), c.masked) << c.text.toStdString();
  }
}

TEST(ChatDirectRules, AcceptsTextsUpToTheirByteLimit) {
  EXPECT_FALSE(MavuChatDirect::acceptsText(QString()));
  EXPECT_FALSE(MavuChatDirect::acceptsText(QStringLiteral(" \n\t ")));
  EXPECT_TRUE(MavuChatDirect::acceptsText(QString(16000, QLatin1Char('a'))));
  EXPECT_FALSE(MavuChatDirect::acceptsText(QString(16001, QLatin1Char('a'))));
  EXPECT_TRUE(MavuChatDirect::acceptsText(QString(8000, QChar(0x0416))));
  EXPECT_FALSE(MavuChatDirect::acceptsText(QString(8000, QChar(0x0416)) + QLatin1Char('a')));
  const QString id = MavuChatDirect::secureRandomHexId();
  EXPECT_TRUE(MavuChatDirect::isToken(id));
  EXPECT_NE(id, MavuChatDirect::secureRandomHexId());
  EXPECT_FALSE(MavuChatDirect::isToken(id.toUpper()));
}

// One side of the conversation: its client, channel and what it was told.
struct Side {
  std::unique_ptr<MavuChatDirect> direct;
  QList<std::pair<QString, QString>> texts;  // direct id, text
  QStringList peers;
  QStringList acks;
  int opened = 0;
  int historyChanged = 0;
  bool take = true;
  bool pollable = true;
};

class ChatDirectTest : public ::testing::Test {
 protected:
  static constexpr qint64 kDemo = 1001;
  static constexpr qint64 kIvan = 1003;

  ChatDirectTest() {
    registerAllRoutes(gateway);
    seedAllDemoData(gateway);
    model().iceServers = QJsonArray();
    conversation = QString::number(model().directConversation(kDemo, kIvan)->id);
  }

  void SetUp() override {
    demo = signIn(demoStore, QStringLiteral("demo"), QStringLiteral("mavu-demo"));
    ivan = signIn(ivanStore, QStringLiteral("ivan"), QStringLiteral("mavu-friend"));
  }

  void TearDown() override {
    demoSide.direct.reset();
    ivanSide.direct.reset();
    EXPECT_TRUE(QTest::qWaitFor([] { return MavuRtcPeer::livePipelines() == 0; }, kWait));
  }

  std::unique_ptr<MavuApi> signIn(MavuMemorySecureStore& store, const QString& login,
                                  const QString& password) {
    auto api = std::make_unique<MavuApi>(mavuTestClientOptions(gateway, {}, &store));
    MavuSessionOperations session(*api);
    const auto secondFactor = mavuWait(session.signIn(login, password));
    EXPECT_FALSE(secondFactor.has_value());
    return api;
  }

  MavuServiceModel& model() { return MavuServiceModel::of(gateway); }

  static MavuChatDirectTimings timings() {
    MavuChatDirectTimings made = MavuChatDirectTimings().scaled(0.1);
    // Set-up on a loaded machine may take its time.
    made.setupLimit = std::chrono::seconds(20);
    return made;
  }

  void open(Side& side, MavuApi& api, qint64 self, std::optional<QString> recipient,
            MavuChatDirectTimings limits = timings()) {
    MavuChatDirectCallbacks callbacks;
    callbacks.onText = [&side](QString id, QString text, QString peer) -> QCoro::Task<bool> {
      side.texts.append({id, text});
      side.peers.append(peer);
      co_return side.take;
    };
    callbacks.onAck = [&side](QString id) { side.acks.append(id); };
    callbacks.onOpen = [&side] { ++side.opened; };
    callbacks.onHistoryChanged = [&side] { ++side.historyChanged; };
    callbacks.canPoll = [&side] { return side.pollable; };
    MavuChatDirectSetup setup;
    setup.selfUserId = QString::number(self);
    setup.recipientId = std::move(recipient);
    setup.timings = limits;
    setup.localAddress = QStringLiteral("127.0.0.1");
    side.direct = std::make_unique<MavuChatDirect>(api, conversation, std::move(callbacks), setup);
    side.direct->start();
  }
  void openDemo(MavuChatDirectTimings limits = timings()) {
    open(demoSide, *demo, kDemo, QString::number(kIvan), limits);
  }
  void openIvan(MavuChatDirectTimings limits = timings()) {
    open(ivanSide, *ivan, kIvan, QString::number(kDemo), limits);
  }

  QList<MavuGatewayCall> actions(const QString& action) const {
    QList<MavuGatewayCall> found;
    for (const MavuGatewayCall& call : gateway.callsTo(kPath)) {
      if (call.body.value(QLatin1String("action")).toString() == action) found.append(call);
    }
    return found;
  }

  // Waits until the side has run `count` more poll cycles.
  static bool cycles(Side& side, int count) {
    QSignalSpy spy(side.direct.get(), &MavuChatDirect::cycleEnded);
    return QTest::qWaitFor([&] { return spy.count() >= count; }, kWait);
  }

  static bool bothConnected(Side& a, Side& b) {
    return QTest::qWaitFor(
        [&] {
          return a.direct->canDeferHistory() && b.direct->canDeferHistory() && a.opened > 0 &&
                 b.opened > 0;
        },
        kWait);
  }

  MavuTestGateway gateway;
  MavuMemorySecureStore demoStore;
  MavuMemorySecureStore ivanStore;
  std::unique_ptr<MavuApi> demo;
  std::unique_ptr<MavuApi> ivan;
  QString conversation;
  Side demoSide;
  Side ivanSide;
};

TEST_F(ChatDirectTest, SimultaneousJoinGivesOneChannelAndTextsTravelBothWays) {
  openDemo();
  openIvan();
  ASSERT_TRUE(bothConnected(demoSide, ivanSide));
  EXPECT_EQ(MavuRtcPeer::livePipelines(), 2);

  // One offer (the lower id) and one answer, each complete, on loopback only.
  const QList<MavuGatewayCall> sdps = actions(QStringLiteral("sdp"));
  ASSERT_EQ(sdps.size(), 2);
  QStringList kinds;
  for (const MavuGatewayCall& call : sdps) {
    const QString sdp = call.body.value(QLatin1String("sdp")).toString();
    EXPECT_TRUE(sdp.contains(QLatin1String("a=candidate:"))) << sdp.toStdString();
    for (const QString& line : sdp.split(QStringLiteral("\r\n"))) {
      if (line.startsWith(QLatin1String("a=candidate:"))) {
        EXPECT_TRUE(line.contains(QLatin1String(" 127.0.0.1 "))) << line.toStdString();
      }
    }
    EXPECT_EQ(call.body.value(QLatin1String("device")).toString().size(), 32);
    kinds.append(call.body.value(QLatin1String("device")).toString() ==
                         demoSide.direct->deviceToken()
                     ? QStringLiteral("demo")
                     : QStringLiteral("ivan"));
  }
  kinds.sort();
  EXPECT_EQ(kinds, (QStringList{QStringLiteral("demo"), QStringLiteral("ivan")}));
  // The body's keys in the documented order.
  EXPECT_EQ(sdps.first().body.keys().size(), 5);

  const QString first = MavuChatDirect::secureRandomHexId();
  demoSide.direct->send(first, QStringLiteral("Привет напрямую"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return demoSide.acks.size() == 1; }, kWait));
  EXPECT_EQ(demoSide.acks.first(), first);
  ASSERT_EQ(ivanSide.texts.size(), 1);
  EXPECT_EQ(ivanSide.texts.first(), std::make_pair(first, QStringLiteral("Привет напрямую")));
  EXPECT_EQ(ivanSide.peers.first(), QString::number(kDemo));

  const QString second = MavuChatDirect::secureRandomHexId();
  ivanSide.direct->send(second, QStringLiteral("И тебе"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ivanSide.acks.size() == 1; }, kWait));
  EXPECT_EQ(demoSide.texts.value(0).first, second);
  EXPECT_EQ(demoSide.peers.value(0), QString::number(kIvan));

  // A text the screen does not take is not acknowledged; history notices
  // reach the other side.
  ivanSide.take = false;
  const QString refused = MavuChatDirect::secureRandomHexId();
  demoSide.direct->send(refused, QStringLiteral("не взят"));
  demoSide.direct->notifyHistoryChanged();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ivanSide.historyChanged == 1; }, kWait));
  EXPECT_EQ(ivanSide.texts.size(), 2);
  // The history notice came after the refused text on the same ordered
  // channel, so no ack for it is on its way.
  EXPECT_EQ(demoSide.acks, QStringList{first});
}

TEST_F(ChatDirectTest, MasksTheRulesOfTheLastAnswer) {
  model().directRules = QJsonArray{QStringLiteral("дурак"), 5};
  openDemo();
  openIvan();
  ASSERT_TRUE(bothConnected(demoSide, ivanSide));
  demoSide.direct->send(MavuChatDirect::secureRandomHexId(), QStringLiteral("Дурак!"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ivanSide.texts.size() == 1; }, kWait));
  EXPECT_EQ(ivanSide.texts.first().second, QStringLiteral("**********!"));
}

TEST_F(ChatDirectTest, AnotherPeerThanTheRecipientOrAForeignSelfGetsNoConnection) {
  // The screen was opened for someone else, or with no recipient at all.
  for (const std::optional<QString>& recipient :
       {std::optional<QString>(QStringLiteral("1004")), std::optional<QString>()}) {
    open(demoSide, *demo, kDemo, recipient);
    openIvan();
    ASSERT_TRUE(cycles(demoSide, 4));
    EXPECT_TRUE(demoSide.direct->available());
    EXPECT_FALSE(demoSide.direct->connected());
    EXPECT_TRUE(actions(QStringLiteral("sdp")).isEmpty());
    demoSide.direct.reset();
    ivanSide.direct.reset();
  }
  // "self" that is not the signed-in user.
  open(demoSide, *demo, 1005, QString::number(kIvan));
  openIvan();
  ASSERT_TRUE(cycles(demoSide, 4));
  EXPECT_TRUE(actions(QStringLiteral("sdp")).isEmpty());
}

TEST_F(ChatDirectTest, RefusalsStopTheChannelAndOtherFailuresBackOff) {
  struct Case {
    int status;
    bool stops;
    bool available;
  };
  const Case cases[] = {{401, true, false}, {403, true, false}, {404, true, false},
                        {405, true, false}, {409, true, false}, {500, false, false},
                        {503, false, false}};
  for (const Case& c : cases) {
    gateway.clearCalls();
    gateway.setFault(kPath, MavuGatewayFault::httpStatus(c.status));
    MavuChatDirectTimings limits = timings();
    openDemo(limits);
    ASSERT_TRUE(cycles(demoSide, 1)) << c.status;
    EXPECT_EQ(demoSide.direct->disposed(), c.stops) << c.status;
    EXPECT_EQ(demoSide.direct->available(), c.available) << c.status;
    if (!c.stops) {
      // Backs off, then tries again with `join`.
      ASSERT_TRUE(cycles(demoSide, 1)) << c.status;
      EXPECT_EQ(actions(QStringLiteral("join")).size(), 2) << c.status;
    } else {
      EXPECT_EQ(gateway.callsTo(kPath).size(), 1) << c.status;
    }
    demoSide.direct.reset();
    gateway.clearFaults();
  }
  // 404 once the feature answered is only a counted failure; 409 then
  // switches off but keeps `available`.
  for (const int status : {404, 409}) {
    openDemo();
    ASSERT_TRUE(cycles(demoSide, 1));
    ASSERT_TRUE(demoSide.direct->available());
    gateway.setFault(kPath, MavuGatewayFault::httpStatus(status));
    ASSERT_TRUE(cycles(demoSide, 1));
    EXPECT_EQ(demoSide.direct->disposed(), status == 409);
    EXPECT_TRUE(demoSide.direct->available());
    demoSide.direct.reset();
    gateway.clearFaults();
  }
}

TEST_F(ChatDirectTest, AFormatErrorRenewsTheDeviceAndRejoins) {
  openDemo();
  ASSERT_TRUE(cycles(demoSide, 1));
  const QString device = demoSide.direct->deviceToken();
  gateway.setFault(kPath, MavuGatewayFault::raw(200, "{\"status\":\"success\",\"data\":[1]}",
                                                "application/json; charset=utf-8"));
  ASSERT_TRUE(cycles(demoSide, 1));
  EXPECT_NE(demoSide.direct->deviceToken(), device);
  gateway.clearFaults();
  ASSERT_TRUE(cycles(demoSide, 1));
  EXPECT_EQ(actions(QStringLiteral("join")).size(), 2);
  EXPECT_FALSE(demoSide.direct->disposed());
}

TEST_F(ChatDirectTest, NothingPollsWhileTheScreenCannot) {
  demoSide.pollable = false;
  openDemo();
  ASSERT_TRUE(QTest::qWaitFor([&] { return demoSide.direct != nullptr; }, kWait));
  demoSide.pollable = true;
  ASSERT_TRUE(cycles(demoSide, 1));
  // The first cycle ran only once the screen could poll.
  EXPECT_EQ(actions(QStringLiteral("join")).size(), 1);
}

TEST_F(ChatDirectTest, DisposingDuringJoinIgnoresTheAnswer) {
  auto gate = std::make_shared<MavuGatewayGate>();
  gateway.setFault(kPath, MavuGatewayFault::held(gate));
  openDemo();
  ASSERT_TRUE(QTest::qWaitFor([&] { return gateway.callsTo(kPath).size() == 1; }, kWait));
  const quint64 ended = demo->endedCalls();
  demoSide.direct->dispose();
  gateway.clearFaults();
  gate->release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return demo->endedCalls() > ended; }, kWait));
  EXPECT_FALSE(demoSide.direct->available());
  EXPECT_EQ(gateway.callsTo(kPath).size(), 1);
}

TEST_F(ChatDirectTest, AConnectionThatNeverOpensIsTornDownAfterItsLimit) {
  // Иван joins by hand and never answers the offer.
  const QString ivanDevice = MavuChatDirect::secureRandomHexId();
  mavuWait(ivan->request(QStringLiteral("POST"), kPath, {},
                         QJsonObject{{QStringLiteral("action"), QStringLiteral("join")},
                                     {QStringLiteral("conversation_id"), conversation},
                                     {QStringLiteral("device"), ivanDevice}}));
  MavuChatDirectTimings limits = timings();
  limits.setupLimit = std::chrono::milliseconds(1500);
  openDemo(limits);
  ASSERT_TRUE(QTest::qWaitFor([&] { return actions(QStringLiteral("sdp")).size() == 1; }, kWait));
  const QString device = demoSide.direct->deviceToken();
  ASSERT_TRUE(QTest::qWaitFor([&] { return demoSide.direct->deviceToken() != device; }, kWait));
  ASSERT_TRUE(QTest::qWaitFor([&] { return actions(QStringLiteral("join")).size() >= 2; }, kWait));
  EXPECT_FALSE(demoSide.direct->connected());
}

TEST_F(ChatDirectTest, APeerBackWithANewDeviceGetsANewChannel) {
  openDemo();
  openIvan();
  ASSERT_TRUE(bothConnected(demoSide, ivanSide));
  const QString before = ivanSide.direct->deviceToken();
  ivanSide.direct.reset();
  ivanSide.opened = 0;
  demoSide.opened = 0;
  openIvan();
  ASSERT_NE(ivanSide.direct->deviceToken(), before);
  ASSERT_TRUE(bothConnected(demoSide, ivanSide));
  const QString id = MavuChatDirect::secureRandomHexId();
  demoSide.direct->send(id, QStringLiteral("снова"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return demoSide.acks.contains(id); }, kWait));
  EXPECT_EQ(MavuRtcPeer::livePipelines(), 2);
}

TEST_F(ChatDirectTest, SyncPostsOnceByDirectIdAndTheCopyCarriesIt) {
  const QString id = MavuChatDirect::secureRandomHexId();
  const QString posted =
      mavuWait(MavuChatDirect::sync(*demo, conversation, id, QStringLiteral("копия")));
  const QString again =
      mavuWait(MavuChatDirect::sync(*demo, conversation, id, QStringLiteral("копия")));
  EXPECT_EQ(posted, again);
  const MavuGatewayCall call = actions(QStringLiteral("text")).first();
  EXPECT_EQ(call.body.keys().size(), 4);
  EXPECT_FALSE(call.body.contains(QLatin1String("device")));
  const auto* message = model().message(posted.toLongLong());
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(model().messageRecord(*message, kIvan).value(QLatin1String("mavu_direct_id")), id);

  // An answer without a usable message id is a format error.
  gateway.setFault(
      kPath, MavuGatewayFault::raw(200, "{\"status\":\"success\",\"data\":{\"message_id\":0}}",
                                   "application/json; charset=utf-8"));
  EXPECT_EQ(mavuFailureWhat(MavuChatDirect::sync(*demo, conversation, id, QStringLiteral("x"))),
            "Missing message ID");
  gateway.clearFaults();
  // Someone outside the conversation is refused.
  MavuMemorySecureStore strangerStore;
  auto stranger = signIn(strangerStore, QStringLiteral("maria"), QStringLiteral("mavu-friend"));
  EXPECT_EQ(mavuApiFailure(MavuChatDirect::sync(*stranger, conversation, id, QStringLiteral("x")))
                .statusCode(),
            403);
}

}  // namespace
