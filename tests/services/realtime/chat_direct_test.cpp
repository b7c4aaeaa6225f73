// The direct peer channel between two demo people through the local
// gateway's `mavu/chat/direct`, webrtcbin on loopback.
#include <QtCore/QJsonDocument>
#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "mavu_service_model.h"
#include "mavu_test_client.h"
#include "mavu_test_failure.h"
#include "mavu_test_gateway.h"
#include "mavu_test_wait.h"
#include "routes.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_secure_random.h"
#include "services/gateway/mavu_secure_store.h"
#include "services/realtime/mavu_chat_direct.h"
#include "services/realtime/mavu_rtc_data_channel.h"
#include "services/realtime/mavu_rtc_peer.h"
#include "services/session/mavu_session_operations.h"

namespace {

// Runs two MavuChatDirect channels against one test gateway and lets them build a WebRTC data
// channel through it. A side posts `join`, then polls; `sdp` posts carry the offer and the answer,
// after which texts, acks and history notices pass between the peers. ChatDirectTest holds the
// gateway, both signed-in clients and a Side per person that records what the callbacks report,
// while RawSide stands in for one person with a bare peer. Tests wait on ended poll cycles or
// recorded state, with this constant as the upper bound in milliseconds, and then inspect the
// gateway's call log.
constexpr int kChatDirectWait = 60000;
const QString kPath = QStringLiteral("mavu/chat/direct");

TEST(ChatDirectRules, MasksWholeWordsByTheirUtf8Length) {
  struct Case {
    QString text;
    QStringList words;
    QString masked;
  };
  // The number of stars is the word's length in UTF-8 bytes, so the five Cyrillic letters of
  // "Дурак" give ten and "bad" gives three. Case is ignored. A neighbouring letter or underscore
  // makes it a different word, which leaves "Дураки" and "BAD_x" alone. The dot in "a.b" is a
  // plain character, not a pattern, and an empty rule is skipped.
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
  // The limit of 16000 counts UTF-8 bytes, not characters: this letter takes two, so 8000 of them
  // just fit and one more "a" is too much.
  EXPECT_TRUE(MavuChatDirect::acceptsText(QString(8000, QChar(0x0416))));
  EXPECT_FALSE(MavuChatDirect::acceptsText(QString(8000, QChar(0x0416)) + QLatin1Char('a')));
  const QString id = secureRandomHexId();
  // Direct ids and device tokens share this form, and upper-case hex digits are not accepted.
  EXPECT_TRUE(MavuChatDirect::isToken(id));
  EXPECT_NE(id, secureRandomHexId());
  EXPECT_FALSE(MavuChatDirect::isToken(id.toUpper()));
}

// One side of the conversation: its client, channel and what it was told.
struct Side {
  // The callbacks given to this channel refer back to the Side, so the Side has to outlive it.
  std::unique_ptr<MavuChatDirect> direct;
  QList<std::pair<QString, QString>> texts;  // direct id, text
  QStringList peers;
  QStringList acks;
  // Counts up for as long as the Side exists; a test that reconnects must set it back to 0 before
  // waiting for the new connection.
  int opened = 0;
  int historyChanged = 0;
  // What onText answers: with false the text is still recorded, but the sender gets no ack.
  bool take = true;
  // What canPoll answers; with false the channel waits without asking the gateway.
  bool pollable = true;
};

// Иван by hand: joins, answers the offer and writes raw frames on the
// channel, so the reading rules meet what a well-behaved side never sends.
struct RawSide {
  // Made once, because join, poll and the answer must name the same device.
  QString device = secureRandomHexId();
  std::unique_ptr<MavuRtcPeer> peer;
  // The channel arrives through a signal and is not owned here; QPointer turns null if it is
  // destroyed.
  QPointer<MavuRtcDataChannel> channel;
  QStringList received;
};

class ChatDirectTest : public ::testing::Test {
 protected:
  // The lower id makes the offer, so demo offers and Иван answers in these tests.
  static constexpr qint64 kDemo = 1001;
  static constexpr qint64 kIvan = 1003;

  ChatDirectTest() {
    registerAllRoutes(gateway);
    seedAllDemoData(gateway);
    // With no ICE servers the peers have nothing but their own addresses to gather.
    model().iceServers = QJsonArray();
    // The conversation comes from the seeded data and is dereferenced without a check, so seeding
    // must come first.
    conversation = QString::number(model().directConversation(kDemo, kIvan)->id);
  }

  void SetUp() override {
    demo = signIn(demoStore, QStringLiteral("demo"), QStringLiteral("mavu-demo"));
    ivan = signIn(ivanStore, QStringLiteral("ivan"), QStringLiteral("mavu-friend"));
  }

  void TearDown() override {
    // The channels go first, while the clients they use and the Side objects their callbacks write
    // to still exist.
    demoSide.direct.reset();
    ivanSide.direct.reset();
    // The pipeline count is shared by the whole process. Waiting for zero keeps a late shutdown
    // from being counted in the next test, where exactly 2 may be expected.
    EXPECT_TRUE(QTest::qWaitFor([] { return MavuRtcPeer::livePipelines() == 0; }, kChatDirectWait));
  }

  // Returns a client with a live session. Its options hold a pointer to the store, so the store
  // must outlive the client. An account that asked for a second factor would fail the check here.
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
    // Scaling by 0.1 makes the polls and pauses ten times shorter than in real use; the two limits
    // set below are exceptions.
    MavuChatDirectTimings made = MavuChatDirectTimings().scaled(0.1);
    // Set-up on a loaded machine may take its time, and so may ICE gathering:
    // the wait ends as soon as gathering completes, so the full wait costs
    // nothing, while a shortened one sends descriptions without candidates.
    made.setupLimit = std::chrono::seconds(20);
    made.gatheringWait = MavuChatDirectTimings().gatheringWait;
    return made;
  }

  // Builds a side's channel and starts it. `self` is passed separately from the signed-in client,
  // which lets a test make the two disagree, and an empty `recipient` stands for a screen without
  // a known partner.
  void open(Side& side, MavuApi& api, qint64 self, std::optional<QString> recipient,
            MavuChatDirectTimings limits = timings()) {
    MavuChatDirectCallbacks callbacks;
    // The texts are taken by value because a coroutine keeps copies of its value parameters, while
    // a reference could outlive what it points to. The returned flag decides whether the text is
    // acknowledged.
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
    // Keeps ICE on loopback, which the first connection test verifies in the descriptions
    // themselves.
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

  // Picks the logged calls with this action, in the order of the log. The log grows through the
  // whole test unless clearCalls() empties it, so counts include earlier channels.
  QList<MavuGatewayCall> actions(const QString& action) const {
    QList<MavuGatewayCall> found;
    for (const MavuGatewayCall& call : gateway.callsTo(kPath)) {
      if (call.body.value(QLatin1String("action")).toString() == action) found.append(call);
    }
    return found;
  }

  // Waits until the side has run `count` more poll cycles.
  static bool cycles(Side& side, int count) {
    // The spy starts counting here, so cycles that ended before the call do not matter, while one
    // already under way counts when it ends.
    QSignalSpy spy(side.direct.get(), &MavuChatDirect::cycleEnded);
    return QTest::qWaitFor([&] { return spy.count() >= count; }, kChatDirectWait);
  }

  static bool bothConnected(Side& a, Side& b) {
    return QTest::qWaitFor(
        [&] {
          // Both conditions are needed: the channel must be usable now, and onOpen must have run
          // since the counter was last 0.
          return a.direct->canDeferHistory() && b.direct->canDeferHistory() && a.opened > 0 &&
                 b.opened > 0;
        },
        kChatDirectWait);
  }

  // Posts as one of Иван's devices without a MavuChatDirect behind it. Entries in `fields` are
  // merged over the three common keys, and an answer without a data object gives an empty one.
  QJsonObject ivanPost(const QString& action, QJsonObject fields, const QString& device) {
    QJsonObject body{{QStringLiteral("action"), action},
                     {QStringLiteral("conversation_id"), conversation},
                     {QStringLiteral("device"), device}};
    for (auto it = fields.begin(); it != fields.end(); ++it) body.insert(it.key(), it.value());
    return mavuWait(ivan->request(QStringLiteral("POST"), kPath, {}, body))
        .value(QLatin1String("data"))
        .toObject();
  }

  // The demo side offers (the lower id); the raw side answers once the
  // offer is on the gateway and waits for the channel to open on both ends.
  bool connectRaw(RawSide& raw) {
    // Иван's device joins before demo opens, so demo finds a peer to make its offer to.
    ivanPost(QStringLiteral("join"), {}, raw.device);
    openDemo();
    QString offer;
    if (!QTest::qWaitFor(
            [&] {
              // Each try is a fresh poll, and sdp stays empty until demo has posted its offer.
              offer = ivanPost(QStringLiteral("poll"), {}, raw.device)
                          .value(QLatin1String("sdp"))
                          .toString();
              return !offer.isEmpty();
            },
            kChatDirectWait))
      return false;
    MavuRtcConfiguration configuration;
    configuration.localAddress = QStringLiteral("127.0.0.1");
    raw.peer = std::make_unique<MavuRtcPeer>(configuration);
    bool gathered = false;
    QObject::connect(raw.peer.get(), &MavuRtcPeer::iceGatheringStateChanged, raw.peer.get(),
                     [&gathered](const QString& state) {
                       if (state.contains(QLatin1String("complete"))) gathered = true;
                     });
    QObject::connect(raw.peer.get(), &MavuRtcPeer::dataChannel, raw.peer.get(),
                     [&raw](MavuRtcDataChannel* channel) {
                       // The offering side creates the channel, so it appears here as a signal.
                       // The text handler is attached at once, so that the first frames are
                       // recorded as well.
                       raw.channel = channel;
                       QObject::connect(channel, &MavuRtcDataChannel::textMessage, channel,
                                        [&raw](const QString& text) { raw.received.append(text); });
                     });
    mavuWait(raw.peer->setRemoteDescription({QStringLiteral("offer"), offer}));
    const MavuSessionDescription answer = mavuWait(raw.peer->createAnswer());
    mavuWait(raw.peer->setLocalDescription(answer));
    // The answer is posted a single time, so ICE gathering must be finished before that; otherwise
    // it would go out without all its candidates.
    if (!QTest::qWaitFor([&] { return gathered; }, kChatDirectWait)) return false;
    ivanPost(QStringLiteral("sdp"),
             {{QStringLiteral("peer_device"), demoSide.direct->deviceToken()},
              {QStringLiteral("sdp"), raw.peer->localDescription()->sdp}},
             raw.device);
    // Keeps the raw device alive on the gateway while the demo side polls.
    return QTest::qWaitFor(
        [&] {
          // The signal may not have come yet, hence the null check, and one end can open before
          // the other.
          return raw.channel && raw.channel->state() == MavuRtcDataChannel::State::open &&
                 demoSide.direct->connected();
        },
        kChatDirectWait);
  }

  // Members are destroyed in reverse order, so the gateway and the stores outlive the clients
  // declared below them. Keep this order when adding members.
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
  // One pipeline per side: joining at the same moment has not produced a second pair.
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
  // Sorted because the check is that both sides posted one description each, whichever came first.
  kinds.sort();
  EXPECT_EQ(kinds, (QStringList{QStringLiteral("demo"), QStringLiteral("ivan")}));
  // The body's keys in the documented order.
  EXPECT_EQ(sdps.first().body.keys().size(), 5);

  const QString first = secureRandomHexId();
  demoSide.direct->send(first, QStringLiteral("Привет напрямую"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return demoSide.acks.size() == 1; }, kChatDirectWait));
  EXPECT_EQ(demoSide.acks.first(), first);
  // The ack is sent after Иван's onText has taken the text, so his records can be read without
  // another wait.
  ASSERT_EQ(ivanSide.texts.size(), 1);
  EXPECT_EQ(ivanSide.texts.first(), std::make_pair(first, QStringLiteral("Привет напрямую")));
  EXPECT_EQ(ivanSide.peers.first(), QString::number(kDemo));

  // The second text goes the other way over the same channel, from the answering side to the
  // offering one.
  const QString second = secureRandomHexId();
  ivanSide.direct->send(second, QStringLiteral("И тебе"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ivanSide.acks.size() == 1; }, kChatDirectWait));
  EXPECT_EQ(demoSide.texts.value(0).first, second);
  EXPECT_EQ(demoSide.peers.value(0), QString::number(kIvan));

  // A text the screen does not take is not acknowledged; history notices
  // reach the other side.
  ivanSide.take = false;
  const QString refused = secureRandomHexId();
  demoSide.direct->send(refused, QStringLiteral("не взят"));
  demoSide.direct->notifyHistoryChanged();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ivanSide.historyChanged == 1; }, kChatDirectWait));
  // The refused text did reach onText and was recorded; just its ack is missing.
  EXPECT_EQ(ivanSide.texts.size(), 2);
  // The history notice came after the refused text on the same ordered
  // channel, so no ack for it is on its way.
  EXPECT_EQ(demoSide.acks, QStringList{first});
}

TEST_F(ChatDirectTest, MasksTheRulesOfTheLastAnswer) {
  // The rules are in place before either side joins, since they arrive with the gateway's answers.
  // The 5 is no text and must be skipped without spoiling the rule beside it.
  model().directRules = QJsonArray{QStringLiteral("дурак"), 5};
  openDemo();
  openIvan();
  ASSERT_TRUE(bothConnected(demoSide, ivanSide));
  demoSide.direct->send(secureRandomHexId(), QStringLiteral("Дурак!"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ivanSide.texts.size() == 1; }, kChatDirectWait));
  // Ten stars for the ten UTF-8 bytes of the word; the exclamation mark is outside it and stays.
  EXPECT_EQ(ivanSide.texts.first().second, QStringLiteral("**********!"));
}

TEST_F(ChatDirectTest, AnotherPeerThanTheRecipientOrAForeignSelfGetsNoConnection) {
  // The screen was opened for someone else, or with no recipient at all.
  for (const std::optional<QString>& recipient :
       {std::optional<QString>(QStringLiteral("1004")), std::optional<QString>()}) {
    open(demoSide, *demo, kDemo, recipient);
    openIvan();
    // Four whole cycles give an unwanted offer time to show up in the log.
    ASSERT_TRUE(cycles(demoSide, 4));
    // `available` says that the gateway answered the feature, not that a peer was found.
    EXPECT_TRUE(demoSide.direct->available());
    EXPECT_FALSE(demoSide.direct->connected());
    EXPECT_TRUE(actions(QStringLiteral("sdp")).isEmpty());
    // Both channels end here, so the next recipient starts with fresh devices.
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
  // No answer has succeeded yet in these rows, so `available` stays false throughout. The 4xx
  // statuses listed here end the channel for good, while 500 and 503 leave it running.
  const Case cases[] = {{401, true, false}, {403, true, false}, {404, true, false},
                        {405, true, false}, {409, true, false}, {500, false, false},
                        {503, false, false}};
  for (const Case& c : cases) {
    // The log is emptied so that the counts below belong to this status alone.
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
      // The refused `join` is the one request sent; a stopped channel does not ask again.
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
    // The fault is set after one good cycle, because the earlier success changes what a 404 means.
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
  // HTTP 200 and valid JSON, but the data is a list where an object is expected, so the failure is
  // one of format and not of transport.
  gateway.setFault(kPath, MavuGatewayFault::raw(200, "{\"status\":\"success\",\"data\":[1]}",
                                                "application/json; charset=utf-8"));
  ASSERT_TRUE(cycles(demoSide, 1));
  EXPECT_NE(demoSide.direct->deviceToken(), device);
  gateway.clearFaults();
  ASSERT_TRUE(cycles(demoSide, 1));
  // The first join and the one after the new token. The faulty cycle between them was a poll.
  EXPECT_EQ(actions(QStringLiteral("join")).size(), 2);
  EXPECT_FALSE(demoSide.direct->disposed());
}

TEST_F(ChatDirectTest, NothingPollsWhileTheScreenCannot) {
  demoSide.pollable = false;
  openDemo();
  ASSERT_TRUE(QTest::qWaitFor([&] { return demoSide.direct != nullptr; }, kChatDirectWait));
  demoSide.pollable = true;
  ASSERT_TRUE(cycles(demoSide, 1));
  // The first cycle ran only once the screen could poll.
  EXPECT_EQ(actions(QStringLiteral("join")).size(), 1);
}

TEST_F(ChatDirectTest, DisposingDuringJoinIgnoresTheAnswer) {
  auto gate = std::make_shared<MavuGatewayGate>();
  // The gateway receives the request and holds back its answer until the gate is released, which
  // leaves `join` in flight.
  gateway.setFault(kPath, MavuGatewayFault::held(gate));
  openDemo();
  ASSERT_TRUE(QTest::qWaitFor([&] { return gateway.callsTo(kPath).size() == 1; }, kChatDirectWait));
  // Read before the release, so that the later increase proves that the held call has come to its
  // end in the client.
  const quint64 ended = demo->endedCalls();
  demoSide.direct->dispose();
  gateway.clearFaults();
  gate->release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return demo->endedCalls() > ended; }, kChatDirectWait));
  // A success would normally set `available`; it stays false because the answer came after
  // dispose(), and no poll follows it either.
  EXPECT_FALSE(demoSide.direct->available());
  EXPECT_EQ(gateway.callsTo(kPath).size(), 1);
}

TEST_F(ChatDirectTest, AConnectionThatNeverOpensIsTornDownAfterItsLimit) {
  // Иван joins by hand and never answers the offer.
  const QString ivanDevice = secureRandomHexId();
  mavuWait(ivan->request(QStringLiteral("POST"), kPath, {},
                         QJsonObject{{QStringLiteral("action"), QStringLiteral("join")},
                                     {QStringLiteral("conversation_id"), conversation},
                                     {QStringLiteral("device"), ivanDevice}}));
  MavuChatDirectTimings limits = timings();
  // Short enough to expire within the test, in place of the 20 seconds that timings() allows.
  limits.setupLimit = std::chrono::milliseconds(1500);
  openDemo(limits);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return actions(QStringLiteral("sdp")).size() == 1; }, kChatDirectWait));
  // The token is taken once the offer is out. Tearing the attempt down gives the channel a new
  // one, so the change marks the end of the limit.
  const QString device = demoSide.direct->deviceToken();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return demoSide.direct->deviceToken() != device; }, kChatDirectWait));
  // At least two, since further attempts may have started by the time the condition is checked.
  ASSERT_TRUE(QTest::qWaitFor([&] { return actions(QStringLiteral("join")).size() >= 2; },
                              kChatDirectWait));
  EXPECT_FALSE(demoSide.direct->connected());
}

TEST_F(ChatDirectTest, APeerBackWithANewDeviceGetsANewChannel) {
  openDemo();
  openIvan();
  ASSERT_TRUE(bothConnected(demoSide, ivanSide));
  const QString before = ivanSide.direct->deviceToken();
  ivanSide.direct.reset();
  // Without these resets the counts from the first connection would already satisfy
  // bothConnected().
  ivanSide.opened = 0;
  demoSide.opened = 0;
  openIvan();
  ASSERT_NE(ivanSide.direct->deviceToken(), before);
  ASSERT_TRUE(bothConnected(demoSide, ivanSide));
  const QString id = secureRandomHexId();
  demoSide.direct->send(id, QStringLiteral("снова"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return demoSide.acks.contains(id); }, kChatDirectWait));
  // Demo's old pipeline must be gone by now; if it had been left behind, there would be three.
  EXPECT_EQ(MavuRtcPeer::livePipelines(), 2);
}

TEST_F(ChatDirectTest, SyncPostsOnceByDirectIdAndTheCopyCarriesIt) {
  const QString id = secureRandomHexId();
  // sync() stores a copy over HTTP and needs no open channel. Repeating it with the same direct id
  // returns the same message id, so a retry does not add a second message.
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
  // The record is read as Иван sees it: the direct id lets his side match this copy to a text that
  // came over the channel.
  EXPECT_EQ(model().messageRecord(*message, kIvan).value(QLatin1String("mavu_direct_id")), id);

  // An answer without a usable message id is a format error.
  gateway.setFault(
      kPath, MavuGatewayFault::raw(200, "{\"status\":\"success\",\"data\":{\"message_id\":0}}",
                                   "application/json; charset=utf-8"));
  // An id of 0 counts as missing, although the answer says success.
  EXPECT_EQ(mavuFailureWhat(MavuChatDirect::sync(*demo, conversation, id, QStringLiteral("x"))),
            "Missing message ID");
  gateway.clearFaults();
  // Someone outside the conversation is refused.
  MavuMemorySecureStore strangerStore;
  auto stranger = signIn(strangerStore, QStringLiteral("maria"), QStringLiteral("mavu-friend"));
  // The stranger has a valid session, so the 403 is about the conversation and not about signing
  // in.
  EXPECT_EQ(mavuApiFailure(MavuChatDirect::sync(*stranger, conversation, id, QStringLiteral("x")))
                .statusCode(),
            403);
}

TEST_F(ChatDirectTest, ReadingDropsWhatTheProtocolDoesNotSend) {
  RawSide raw;
  ASSERT_TRUE(connectRaw(raw));
  // Compact form with sorted keys makes the text predictable, which allows a received frame to be
  // compared as a whole further down.
  const auto packet = [](const QString& id, QJsonObject fields) {
    fields.insert(QStringLiteral("id"), id);
    return QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact));
  };
  // A text packet padded to `size` characters with a key the reader ignores.
  const auto padded = [&](const QString& id, qsizetype size) {
    // The same packet with an empty pad gives the fixed part's length, and each "x" then adds one
    // character, so the result has exactly `size` characters.
    const QString bare = packet(id, {{QStringLiteral("text"), QStringLiteral("длинный")},
                                     {QStringLiteral("pad"), QString()}});
    QString made =
        packet(id, {{QStringLiteral("text"), QStringLiteral("длинный")},
                    {QStringLiteral("pad"), QString(size - bare.size(), QLatin1Char('x'))}});
    EXPECT_EQ(made.size(), size);
    return made;
  };
  const QString binary = secureRandomHexId();
  const QString large = secureRandomHexId();
  const QString both = secureRandomHexId();
  const QString last = secureRandomHexId();
  // The bytes hold a well-formed text packet; it is dropped because it comes as a binary frame.
  ASSERT_TRUE(raw.channel->sendBytes(
      packet(binary, {{QStringLiteral("text"), QStringLiteral("байты")}}).toUtf8()));
  // webrtcbin neither sends nor delivers frames past 64 KiB, so the
  // reader's 100,000-character limit never meets one from it; the largest
  // frame it carries is read.
  ASSERT_TRUE(raw.channel->send(padded(large, 65000)));
  // Valid JSON, but not an object.
  ASSERT_TRUE(raw.channel->send(QStringLiteral("[1]")));
  // The id is not of token form, so the text is neither shown nor acknowledged.
  ASSERT_TRUE(raw.channel->send(QStringLiteral("{\"id\":\"ABC\",\"text\":\"чужой\"}")));
  // A frame with both keys is read as an ack: it ends up in acks and not among the texts.
  ASSERT_TRUE(raw.channel->send(packet(
      both, {{QStringLiteral("ack"), true}, {QStringLiteral("text"), QStringLiteral("оба")}})));
  ASSERT_TRUE(raw.channel->send(packet(last, {{QStringLiteral("text"), QStringLiteral("конец")}})));
  // The channel is ordered: the last text's ack means every frame was read.
  const QString lastAck = packet(last, {{QStringLiteral("ack"), true}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return raw.received.contains(lastAck); }, kChatDirectWait));

  QStringList taken;
  for (const auto& text : std::as_const(demoSide.texts)) taken.append(text.first);
  EXPECT_EQ(taken, (QStringList{large, last}));
  EXPECT_EQ(demoSide.acks, QStringList{both});
  // Only the two taken texts were acknowledged (besides "history-ready").
  QStringList acked;
  for (const QString& frame : std::as_const(raw.received)) {
    const QJsonObject object = QJsonDocument::fromJson(frame.toUtf8()).object();
    // The comparison asks for the boolean true, so frames without an ack, such as the history
    // notice, are passed over.
    if (object.value(QLatin1String("ack")) == QJsonValue(true))
      acked.append(object.value(QLatin1String("id")).toString());
  }
  EXPECT_EQ(acked, (QStringList{large, last}));
}

TEST_F(ChatDirectTest, TheDelayRuleBacksOffAndFollowsTheChannel) {
  using std::chrono::milliseconds;
  // Each period its own length, so every delay names its rule.
  MavuChatDirectTimings limits;
  limits.failureStep = milliseconds(40);
  limits.noPeer = milliseconds(300);
  limits.fastPoll = milliseconds(70);
  limits.connecting = milliseconds(190);
  limits.notPollable = milliseconds(110);
  limits.keepAlive = milliseconds(130);
  limits.gatheringWait = milliseconds(600);
  // Long enough that the unanswered offer below is not torn down while the delays are being read.
  limits.setupLimit = std::chrono::seconds(60);
  // Lets one cycle end and reads the delay it scheduled. With nothing scheduled the result is -1,
  // which matches none of the periods above.
  const auto next = [&] {
    EXPECT_TRUE(cycles(demoSide, 1));
    return demoSide.direct->scheduledDelay().value_or(milliseconds(-1)).count();
  };

  // Five counted failures at most: 4, 8, 12, 16, 20, 20 steps.
  gateway.setFault(kPath, MavuGatewayFault::httpStatus(500));
  // The fault is already set, so the very first cycle counts as a failure.
  openDemo(limits);
  // The delay is the number of failures in a row times 40 ms: 40, 80, 120, 160, 200, and 200 again
  // for the sixth.
  for (const int steps : {1, 2, 3, 4, 5, 5}) EXPECT_EQ(next(), 40 * steps) << steps;
  // One answer clears the count: joined, nobody there.
  gateway.clearFaults();
  EXPECT_EQ(next(), 300);
  // Иван's device appears: three fast cycles, then the 2 s of connecting.
  const QString ivanDevice = secureRandomHexId();
  // The device joins but does not answer, which keeps demo in the connecting state for the checks
  // that follow.
  ivanPost(QStringLiteral("join"), {}, ivanDevice);
  for (int fast = 0; fast < 3; ++fast) EXPECT_EQ(next(), 70) << fast;
  EXPECT_EQ(next(), 190);
  // A screen that cannot poll waits its own period without asking.
  demoSide.pollable = false;
  // No events are processed between the lines above and this one, so the next cycle already finds
  // the screen unable to poll.
  const qsizetype asked = gateway.callsTo(kPath).size();
  // The scheduled delay itself is awaited here; 110 ms belongs to no other rule in this test.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return demoSide.direct->scheduledDelay() == milliseconds(110); }, kChatDirectWait));
  EXPECT_EQ(gateway.callsTo(kPath).size(), asked);
}

TEST_F(ChatDirectTest, AnOpenChannelPollsAtTheKeepAlive) {
  MavuChatDirectTimings limits = timings();
  limits.keepAlive = std::chrono::milliseconds(130);
  openDemo(limits);
  openIvan();
  ASSERT_TRUE(bothConnected(demoSide, ivanSide));
  // The delay pending when the channel opened may still follow an earlier rule, so one more cycle
  // has to end first.
  ASSERT_TRUE(cycles(demoSide, 1));
  EXPECT_EQ(demoSide.direct->scheduledDelay(), std::chrono::milliseconds(130));
}

}  // namespace
