// What the client puts on the wire and how it reads a good answer.
#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "gateway_fixture.h"
#include "services/gateway/mavu_http_client.h"

namespace {

using Request = GatewayFixture;

// The ping envelope as a bare exchange of the client's transport.
MavuHttpRequest pingExchange(MavuApi& api) {
  MavuHttpRequest ping;
  ping.method = "POST";
  ping.url = api.gatewayUrl();
  ping.body = R"({"method":"GET","path":"ping","query":{},"body":{}})";
  return ping;
}

TEST_F(Request, EnvelopeKeepsItsKeyOrderAndUpperCasesTheMethod) {
  gateway.route("mavu/echo",
                [](const MavuGatewayCall& call) { return MavuGatewayReply::success(call.body); });
  const QJsonObject query{{"z", 1}, {"a", "б"}};
  const QJsonObject body{{"text", "привет \"мир\""}, {"n", 9007199254740993LL}};
  const QJsonObject answer = wait(api().request("post", "mavu/echo", query, body));
  EXPECT_EQ(answer.value("data").toObject().value("n").toInteger(), 9007199254740993LL);

  ASSERT_EQ(gateway.calls().size(), 1);
  const MavuGatewayCall& call = gateway.calls().first();
  const QByteArray expected = "{\"method\":\"POST\",\"path\":\"mavu/echo\",\"query\":" +
                              QJsonDocument(query).toJson(QJsonDocument::Compact) +
                              ",\"body\":" + QJsonDocument(body).toJson(QJsonDocument::Compact) +
                              "}";
  EXPECT_EQ(call.rawBody, expected);
  EXPECT_EQ(call.httpMethod, "POST");
  EXPECT_EQ(call.httpTarget, "/mavu_gateway/index.php");
  EXPECT_EQ(call.headers.value("content-length").toLongLong(), expected.size());
}

TEST_F(Request, EmptyQueryAndBodyAreEmptyObjects) {
  wait(api().ping());
  EXPECT_EQ(gateway.calls().first().rawBody,
            "{\"method\":\"GET\",\"path\":\"ping\",\"query\":{},\"body\":{}}");
}

TEST_F(Request, OrderedBodyKeepsTheCallersKeyOrder) {
  wait(api().request("POST", "ping", {},
                     MavuOrderedObject{{"size", 3}, {"mime", "a/b"}, {"kind", "file"}}));
  EXPECT_TRUE(gateway.calls().first().rawBody.endsWith(
      ",\"body\":{\"size\":3,\"mime\":\"a/b\",\"kind\":\"file\"}}"));
}

TEST_F(Request, HeadersWithoutToken) {
  wait(api().ping());
  const MavuGatewayCall& call = gateway.calls().first();
  EXPECT_EQ(call.headers.value("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(call.headers.value("accept"), "application/json");
  EXPECT_FALSE(call.headers.contains("x-auth-token"));
  EXPECT_EQ(call.authToken, std::nullopt);
  EXPECT_FALSE(api().isAuthenticated());
}

// Only the gateway's headers go out, besides Host and Content-Length: no
// user agent, no accept-encoding (bodies are never decompressed on the way),
// no expect, no connection header.
TEST_F(Request, HeadersAreExactlyTheGatewaySet) {
  const QList<QByteArray> base{"accept", "content-length", "content-type", "host"};
  for (const std::optional<QString>& token :
       {std::optional<QString>(), std::optional<QString>("t-9")}) {
    gateway.clearCalls();
    api().setSessionToken(token);
    // Large enough that a client would ask for 100-continue.
    wait(api().request("POST", "ping", {}, MavuOrderedObject{{"pad", QString(2'000'000, 'x')}}));
    ASSERT_EQ(gateway.calls().size(), 1);
    const MavuGatewayCall& call = gateway.calls().first();
    QList<QByteArray> expected = base;
    if (token) expected.insert(3, "x-auth-token");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(call.headers.keys(), expected);
    EXPECT_EQ(call.headers.value("host"),
              QByteArray("127.0.0.1:") + QByteArray::number(gateway.port()));
    EXPECT_EQ(call.headers.value("content-length").toLongLong(), call.rawBody.size());
    if (token) {
      EXPECT_EQ(call.headers.value("x-auth-token"), "t-9");
    }
  }
}

TEST_F(Request, TokenIsReadWhenEachCallIsBuilt) {
  api().setSessionToken(QString("tok-1"));
  wait(api().ping());
  api().setSessionToken(QString());
  wait(api().ping());
  api().setSessionToken(std::nullopt);
  wait(api().ping());
  ASSERT_EQ(gateway.calls().size(), 3);
  EXPECT_EQ(gateway.calls()[0].authToken, QString("tok-1"));
  // An empty token held is still sent; it only does not count as signed in.
  EXPECT_EQ(gateway.calls()[1].authToken, QString(""));
  EXPECT_EQ(gateway.calls()[2].authToken, std::nullopt);
}

TEST_F(Request, IsAuthenticatedNeedsANonEmptyToken) {
  api().setSessionToken(QString());
  EXPECT_FALSE(api().isAuthenticated());
  api().setSessionToken(QString("t"));
  EXPECT_TRUE(api().isAuthenticated());
}

TEST_F(Request, AnswerWithoutStatusIsSuccess) {
  gateway.route("mavu/plain", [](const MavuGatewayCall&) {
    return MavuGatewayReply{200, QJsonObject{{"data", QJsonArray{1, 2}}}};
  });
  const QJsonObject answer = wait(api().request("GET", "mavu/plain"));
  EXPECT_EQ(answer.value("data").toArray().size(), 2);
}

TEST_F(Request, KeepAliveReusesOneConnection) {
  for (int i = 0; i < 3; ++i) wait(api().ping());
  EXPECT_EQ(gateway.connectionCount(), 1);
  EXPECT_EQ(gateway.calls().last().connectionId, gateway.calls().first().connectionId);
}

// A transfer on a connection of its own neither takes a pooled connection
// nor leaves one behind for the next call.
TEST_F(Request, OwnConnectionIsNeitherReusedNorKept) {
  wait(api().ping());
  MavuHttpRequest own = pingExchange(api());
  own.ownConnection = true;
  std::unique_ptr<MavuHttpTransfer> transfer = api().httpClient().start(own);
  QSignalSpy finished(transfer.get(), &MavuHttpTransfer::finished);
  ASSERT_TRUE(finished.wait(5000));
  EXPECT_EQ(transfer->outcome(), MavuHttpTransfer::Outcome::Response);
  EXPECT_EQ(transfer->status(), 200);
  wait(api().ping());
  ASSERT_EQ(gateway.calls().size(), 3);
  EXPECT_EQ(gateway.connectionCount(), 2);
  EXPECT_NE(gateway.calls()[1].connectionId, gateway.calls()[0].connectionId);
  EXPECT_EQ(gateway.calls()[2].connectionId, gateway.calls()[0].connectionId);
}

// Easy handles go back to a pool when their exchange ends: the next exchange
// on the same handle must send its own method, body and headers, nothing of
// the last one's.
TEST_F(Request, ReusedHandlesCarryNothingOverFromTheLastExchange) {
  gateway.serveMedia("/media/clip.bin", "0123456789", "application/octet-stream");
  wait(api().ping());
  MavuHttpRequest get;
  get.url = api().siteUrl().resolved(QUrl("media/clip.bin"));
  std::unique_ptr<MavuHttpTransfer> transfer = api().httpClient().start(get);
  QByteArray bytes;
  QObject::connect(transfer.get(), &MavuHttpTransfer::received,
                   [&bytes](const QByteArray& piece) { bytes += piece; });
  QSignalSpy finished(transfer.get(), &MavuHttpTransfer::finished);
  ASSERT_TRUE(finished.wait(5000));
  EXPECT_EQ(transfer->outcome(), MavuHttpTransfer::Outcome::Response);
  EXPECT_EQ(bytes, "0123456789");
  transfer.reset();
  api().setSessionToken(QString("t-2"));
  wait(api().ping());

  ASSERT_EQ(gateway.calls().size(), 3);
  const MavuGatewayCall& media = gateway.calls()[1];
  EXPECT_EQ(media.httpMethod, "GET");
  EXPECT_EQ(media.headers.keys(), QList<QByteArray>{"host"});
  EXPECT_TRUE(media.rawBody.isEmpty());
  const MavuGatewayCall& last = gateway.calls()[2];
  EXPECT_EQ(last.httpMethod, "POST");
  EXPECT_EQ(last.rawBody, gateway.calls()[0].rawBody);
  EXPECT_EQ(last.authToken, QString("t-2"));
  EXPECT_EQ(gateway.calls()[0].authToken, std::nullopt);
  EXPECT_EQ(gateway.connectionCount(), 1);
}

QCoro::Task<> awaitEnd(MavuHttpTransfer& transfer) { co_await transfer.ended(); }

// Awaiting an exchange runs libcurl's first step at once: on a kept-alive
// connection the request is written before the event loop turns again.
TEST_F(Request, AwaitedCallIsWrittenWithoutWaitingForTheEventLoop) {
  wait(api().ping());
  std::unique_ptr<MavuHttpTransfer> transfer = api().httpClient().start(pingExchange(api()));
  EXPECT_FALSE(transfer->sent());
  QCoro::Task<> awaiting = awaitEnd(*transfer);
  EXPECT_TRUE(transfer->sent());
  mavuWait(std::move(awaiting));
  EXPECT_EQ(transfer->outcome(), MavuHttpTransfer::Outcome::Response);
  EXPECT_EQ(transfer->status(), 200);
  EXPECT_EQ(gateway.calls().size(), 2);
}

// What a caller does as soon as a call ends runs at once, from inside the
// transport's own handling: dropping the client there, or starting the next
// call, must leave the transport sound.
TEST_F(Request, ACallerMayDisposeOrCallAgainFromTheEnd) {
  auto disposeAtEnd = [this]() -> QCoro::Task<QJsonObject> {
    auto first = api().ping();
    QJsonObject answer = co_await std::move(first);
    api().dispose();
    co_return answer;
  };
  EXPECT_EQ(wait(disposeAtEnd()).value("message").toString(), "pong");
  auto chained = [this]() -> QCoro::Task<int> {
    int done = 0;
    for (int i = 0; i < 3; ++i) {
      auto next = api().ping();
      co_await std::move(next);
      ++done;
    }
    co_return done;
  };
  EXPECT_EQ(wait(chained()), 3);
  EXPECT_EQ(wait(api().ping()).value("message").toString(), "pong");
}

// The count of ended calls moves only once the awaiting caller has gone on
// to its next wait: a suite that sees it move knows a dropped answer was
// dropped, not merely received.
TEST_F(Request, AnEndedCallIsCountedAfterItsCallerWentOn) {
  wait(api().ping());
  const quint64 before = api().endedCalls();
  gateway.setFault("ping", MavuGatewayFault::holdHeaders(std::chrono::milliseconds(200)));
  gateway.setFault("mavu/unknown", MavuGatewayFault::holdHeaders(std::chrono::milliseconds(200)));
  QList<QString> steps;
  QList<quint64> seen;
  auto caller = [&]() -> QCoro::Task<> {
    auto answer = api().ping();
    co_await std::move(answer);
    steps.append(QStringLiteral("answered"));
    seen.append(api().endedCalls());
    try {
      auto refused = api().request("GET", "mavu/unknown");
      co_await std::move(refused);
    } catch (const MavuApiException&) {
      steps.append(QStringLiteral("failed"));
      seen.append(api().endedCalls());
    }
  };
  QCoro::Task<> running = caller();
  ASSERT_TRUE(QTest::qWaitFor([&] { return api().endedCalls() == before + 1; }, 5000));
  // By the time the count moved, the caller had run on and sent the next call.
  EXPECT_EQ(steps, QList<QString>{QStringLiteral("answered")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return api().endedCalls() == before + 2; }, 5000));
  EXPECT_EQ(steps, (QList<QString>{QStringLiteral("answered"), QStringLiteral("failed")}));
  // Counted as each call's task ended, before its caller resumed.
  EXPECT_EQ(seen, (QList<quint64>{before + 1, before + 2}));
  mavuWait(std::move(running));
}

TEST_F(Request, ConcurrentCallsAllComplete) {
  auto first = api().ping();
  auto second = api().gatewayHealth();
  auto third = api().request("GET", "mavu/unknown");
  EXPECT_EQ(wait(std::move(second)).value("data").toObject().value("gateway").toString(),
            "mavu_gateway");
  EXPECT_EQ(wait(std::move(first)).value("message").toString(), "pong");
  EXPECT_THROW(wait(std::move(third)), MavuApiException);
}

// Calls held by the server run side by side on their own connections: no
// per-host cap queues them behind each other. Scaled by 1/10: 32 calls held
// 2 s with the open limit at 1.5 s and the headers limit at 2.5 s (all
// stretched alike by the build's time scale).
TEST_F(Request, ManyCallsHeldAtOnceAllSucceed) {
  constexpr int kCalls = 32;
  MavuApi client(scaledOptions(10));
  gateway.setFault(
      "ping", MavuGatewayFault::holdHeaders(std::chrono::milliseconds(mavu::test::limitMs(2000))));
  std::vector<QCoro::Task<QJsonObject>> calls;
  for (int i = 0; i < kCalls; ++i) calls.push_back(client.ping());
  for (auto& call : calls) {
    try {
      EXPECT_EQ(wait(std::move(call)).value("message").toString(), "pong");
    } catch (const MavuApiException& error) {
      ADD_FAILURE() << error.what() << " " << error.errorCode().value_or("").toStdString();
    }
  }
  EXPECT_EQ(gateway.callsTo("ping").size(), kCalls);
  QSet<int> connections;
  for (const MavuGatewayCall& call : gateway.calls()) connections.insert(call.connectionId);
  EXPECT_EQ(connections.size(), kCalls);
}

TEST_F(Request, LongAnswerIsDecodedOffTheUiThreadAndArrivesWhole) {
  const QString big(100000, QChar(u'я'));
  gateway.route("mavu/big", [big](const MavuGatewayCall&) {
    return MavuGatewayReply::success(QJsonObject{{"text", big}});
  });
  const QJsonObject answer = wait(api().request("GET", "mavu/big"));
  EXPECT_EQ(answer.value("data").toObject().value("text").toString(), big);
}

TEST_F(Request, LocalhostNameIsVerifiedToo) {
  MavuApiOptions o = options();
  o.baseUrl = gateway.localhostUrl();
  MavuApi client(o);
  EXPECT_EQ(wait(client.ping()).value("message").toString(), "pong");
  EXPECT_EQ(client.siteName(), "localhost");
}

TEST_F(Request, IdleConnectionsAreDroppedAfterTheIdleTimeOut) {
  MavuApiOptions o = options();
  o.idleTimeout = std::chrono::seconds(1);
  MavuApi client(o);
  wait(client.ping());
  QEventLoop idle;
  QTimer::singleShot(1600, &idle, &QEventLoop::quit);
  idle.exec();
  wait(client.ping());
  EXPECT_EQ(gateway.connectionCount(), 2);
}

// A pooled connection the server closes turns readable with nobody waiting
// on it: the client must neither spin on it nor send the next call twice.
TEST_F(Request, PooledConnectionClosedByTheServerIsReplacedQuietly) {
  wait(api().ping());
  gateway.closeConnections();
  int wakeUps = 0;
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  const QMetaObject::Connection counting =
      QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&wakeUps] { ++wakeUps; });
  QEventLoop idle;
  QTimer::singleShot(300, &idle, &QEventLoop::quit);
  idle.exec();
  QObject::disconnect(counting);
  EXPECT_LT(wakeUps, 200) << "the event loop spun on the closed connection";
  EXPECT_EQ(wait(api().ping()).value("message").toString(), "pong");
  EXPECT_EQ(gateway.connectionCount(), 2);
  EXPECT_EQ(gateway.calls().size(), 2);
}

TEST_F(Request, ClientDestroyedMidCallFailsTheCallCleanly) {
  gateway.setFault("ping", MavuGatewayFault::holdHeaders(std::chrono::milliseconds(300)));
  auto client = std::make_unique<MavuApi>(options());
  auto pending = client->ping();
  QTimer::singleShot(50, [&client] { client.reset(); });
  const MavuApiException error = failure(std::move(pending));
  EXPECT_TRUE(error.message().startsWith("Ошибка сети: ")) << error.message().toStdString();
}

struct PathCase {
  const char* path;
  bool valid;
};

class PathCheck : public GatewayFixture, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathCheck, RefusesBadPathsBeforeConnecting) {
  const PathCase& c = GetParam();
  if (c.valid) {
    // An unrouted but well-formed path reaches the gateway.
    EXPECT_THROW(wait(api().request("GET", c.path)), MavuApiException);
    EXPECT_EQ(gateway.calls().size(), 1);
  } else {
    try {
      wait(api().request("GET", c.path));
      ADD_FAILURE() << "accepted " << c.path;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Invalid API path");
    }
    EXPECT_EQ(gateway.connectionCount(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PathCheck,
                         ::testing::Values(PathCase{"", false}, PathCase{"Ping", false},
                                           PathCase{"/ping", false}, PathCase{"a/../b", false},
                                           PathCase{"a..b", false}, PathCase{"1ping", false},
                                           PathCase{"chat messages", false},
                                           PathCase{"chat/mеssages", false},  // Cyrillic е
                                           PathCase{"ping?x=1", false},
                                           PathCase{"mavu/chat_2/x.y-z", true},
                                           PathCase{"a", true}));

}  // namespace
