// Every row of the answer and transport failure tables, through the local gateway.
#include <QJsonArray>
#include <QTcpServer>

#include "gateway_fixture.h"
#include "mavu_stalled_port.h"

namespace {

using Fault = MavuGatewayFault;
using namespace std::chrono_literals;

// Pins down how a failed gateway call reaches the caller: a message, the HTTP status if an answer
// came, and an error code. Tests arm a fault on the local gateway, or alter the client's options
// or token, then send a request and inspect how it ends. Bad answers run as one table, while
// transport failures have their own tests, some with shortened limits. REQUEST_NOT_SENT marks a
// failure before the request left; a missing code after a time-out or a drop means the server may
// have acted on it. The gateway's call and connection counters back up that distinction.
const QString kHint = QStringLiteral(
    "\nПроверьте, что на NAS установлен шлюз MAVU v0.5.4 и веб-сервер передаёт "
    "POST-тело в PHP-FPM.");

// An empty code leaves the error_code key out altogether, so a row can tell an answer without a
// code from one that carries a code.
QJsonObject errorAnswer(const QString& message, const QString& code = QString()) {
  QJsonObject json{{"status", "error"}, {"message", message}};
  if (!code.isEmpty()) json.insert("error_code", code);
  return json;
}

// One row: the fault to arm on a path, and the three parts of the exception it must produce.
struct AnswerCase {
  const char* name;
  QString path;  // "ping" unless the case needs an unrouted path
  Fault fault;
  QString message;
  int status;
  // The code the client should report, which can differ from the one in the body:
  // API_CREDENTIALS_MISSING is sent in one row, yet nullopt is expected.
  std::optional<QString> code;
};

// GoogleTest finds this overload through the namespace of AnswerCase and prints the row's name
// when a test fails, instead of a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const AnswerCase& c) { return out << c.name; }

// Works on its own copy of the answer. A default QJsonValue is JSON null, so the key is then
// present with null, which is a different input from a missing key; both must leave the ", HTTP n"
// part out of the message.
QJsonObject withUpstream(QJsonObject json, QJsonValue upstream) {
  json.insert("upstream_status", upstream);
  return json;
}

// Several rows fix which rule wins. MAVU_ADDON_NOT_REGISTERED inside a 301 still gives
// GATEWAY_REDIRECT, but inside a 401 it beats the authorization message. The three GATEWAY_ body
// codes share one prefix and end with kHint. A "success" status does not rescue an HTTP 404, and
// an "error" status fails an HTTP 200. Number 42 as a message and 7 as a code come out as the
// texts "42" and "7".
const AnswerCase kAnswerCases[] = {
    {"Redirect302EvenWithJsonBody", "ping",
     Fault::redirect(302, QJsonObject{{"status", "success"}}),
     "Шлюз перенаправляет запрос (HTTP 302). Проверьте адрес mavu_gateway, HTTPS и настройки "
     "веб-сервера.",
     302, QString("GATEWAY_REDIRECT")},
    {"Redirect301BeforeServerCode", "ping",
     Fault::redirect(301, errorAnswer("x", "MAVU_ADDON_NOT_REGISTERED")),
     "Шлюз перенаправляет запрос (HTTP 301). Проверьте адрес mavu_gateway, HTTPS и настройки "
     "веб-сервера.",
     301, QString("GATEWAY_REDIRECT")},
    {"HtmlErrorPage502", "ping", Fault::raw(502, "<html><body>Bad gateway</body></html>"),
     "Сервер вернул не JSON. Проверьте установку mavu_gateway и настройки веб-сервера.", 502,
     std::nullopt},
    {"EmptyBody200", "ping", Fault::raw(200, ""),
     "Сервер вернул не JSON. Проверьте установку mavu_gateway и настройки веб-сервера.", 200,
     std::nullopt},
    {"JsonListNotObject", "ping", Fault::raw(200, "[{\"status\":\"success\"}]", "application/json"),
     "Неожиданный формат ответа сервера", 200, std::nullopt},
    {"JsonTextNotObject", "ping", Fault::raw(500, "\"oops\"", "application/json"),
     "Неожиданный формат ответа сервера", 500, std::nullopt},
    {"FeedRouteNotRegistered", "ping",
     Fault::httpStatus(404, errorAnswer("no route", "MAVU_FEED_ROUTE_NOT_REGISTERED")),
     "На сервере отсутствует маршрут действия с публикацией. Обновите router.php, "
     "controller.php и mavu_gateway/index.php.",
     404, QString("MAVU_FEED_ROUTE_NOT_REGISTERED")},
    {"AddonNotRegisteredWins401", "ping",
     Fault::httpStatus(401, errorAnswer("addon", "MAVU_ADDON_NOT_REGISTERED")),
     "MAVU-маршруты на сервере не зарегистрированы. Установите патч v0.4.1 в NAS и проверьте "
     "API → Диагностика шлюза.",
     401, QString("MAVU_ADDON_NOT_REGISTERED")},
    {"GatewayEmptyBody", "ping",
     Fault::httpStatus(400, errorAnswer("Empty body from Zelvo", "GATEWAY_EMPTY_BODY")),
     "Ошибка передачи запроса ping: Empty body from Mavu" + kHint, 400,
     QString("GATEWAY_EMPTY_BODY")},
    {"GatewayInvalidJson", "ping",
     Fault::httpStatus(400, errorAnswer("bad json", "GATEWAY_INVALID_JSON")),
     "Ошибка передачи запроса ping: bad json" + kHint, 400, QString("GATEWAY_INVALID_JSON")},
    {"GatewayExpectedObject", "ping",
     Fault::httpStatus(400, errorAnswer("object", "GATEWAY_EXPECTED_OBJECT")),
     "Ошибка передачи запроса ping: object" + kHint, 400, QString("GATEWAY_EXPECTED_OBJECT")},
    {"UpstreamRouteNotFoundWithStatus", "ping",
     Fault::httpStatus(
         502, withUpstream(errorAnswer("Маршрут не найден", "UPSTREAM_ROUTE_NOT_FOUND"), 404)),
     "Маршрут не найден\nПричина: UPSTREAM_ROUTE_NOT_FOUND, HTTP 404", 502,
     QString("UPSTREAM_ROUTE_NOT_FOUND")},
    {"UpstreamRedirectNullStatus", "ping",
     Fault::httpStatus(502, withUpstream(errorAnswer("moved", "UPSTREAM_REDIRECT"), QJsonValue())),
     "moved\nПричина: UPSTREAM_REDIRECT", 502, QString("UPSTREAM_REDIRECT")},
    {"UpstreamNonJsonWithoutStatus", "ping",
     Fault::httpStatus(502, errorAnswer("html", "UPSTREAM_NON_JSON")),
     "html\nПричина: UPSTREAM_NON_JSON", 502, QString("UPSTREAM_NON_JSON")},
    {"CredentialsMissingCode", "ping",
     Fault::httpStatus(500, errorAnswer("keys", "API_CREDENTIALS_MISSING")),
     "API-ключи Mavu не настроены. Откройте админку Mavu → Settings → APIs Settings, обновите "
     "ключ и сохраните настройки. Затем проверьте Ping API.",
     500, std::nullopt},
    {"CredentialsMissingOriginalText", "ping",
     Fault::httpStatus(500, errorAnswer("Zelvo API credentials are not configured.", "OTHER")),
     "API-ключи Mavu не настроены. Откройте админку Mavu → Settings → APIs Settings, обновите "
     "ключ и сохраните настройки. Затем проверьте Ping API.",
     500, std::nullopt},
    {"UnroutedPathOfRealGateway", "mavu/not/installed", Fault{},
     "Дополнительный модуль API Mavu не установлен на сервере.", 404, std::nullopt},
    {"Unauthorized401", "ping", Fault::httpStatus(401, errorAnswer("Zelvo token expired", "AUTH")),
     "Сервер отказал в авторизации (HTTP 401): Mavu token expired", 401, QString("AUTH")},
    {"Unauthorized401WithoutCode", "ping", Fault::httpStatus(401, errorAnswer("no")),
     "Сервер отказал в авторизации (HTTP 401): no", 401, std::nullopt},
    {"StatusErrorOn200RewritesWholeWords", "ping",
     Fault::httpStatus(200, errorAnswer("ZELVO и zelvo, но не Zelvoland и не Зелво-Zelvo2")),
     "Mavu и Mavu, но не Zelvoland и не Зелво-Zelvo2", 200, std::nullopt},
    {"SuccessStatusOn404Fails", "ping", Fault::httpStatus(404, QJsonObject{{"status", "success"}}),
     "Ошибка API", 404, std::nullopt},
    {"NumericMessageAndCodeAsText", "ping",
     Fault::httpStatus(500, QJsonObject{{"status", "error"}, {"message", 42}, {"error_code", 7}}),
     "42", 500, QString("7")},
    {"ServerCodeKeptOnPlainFailure", "ping",
     Fault::httpStatus(409, errorAnswer("Конфликт", "MAVU_MUSIC_DUPLICATE")), "Конфликт", 409,
     QString("MAVU_MUSIC_DUPLICATE")},
};

// Joins the gateway fixture with a table row, so each row runs against a gateway and a client of
// its own.
class AnswerFailure : public GatewayFixture, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerFailure, MapsToItsMessageStatusAndCode) {
  const AnswerCase& c = GetParam();
  // The fault has to be armed before the request starts, and on the same path, or the request
  // would get the route's normal answer.
  gateway.setFault(c.path, c.fault);
  const MavuApiException error = failure(api().request("GET", c.path));
  EXPECT_EQ(error.message(), c.message);
  EXPECT_EQ(error.statusCode(), c.status);
  EXPECT_EQ(error.errorCode(), c.code);
  EXPECT_EQ(gateway.callsTo(c.path).size(), 1) << "sent exactly once";
}

// The row's name becomes the last part of the test name. GoogleTest accepts only letters, digits
// and underscores there and needs each name to be unique, so new rows must keep to that.
INSTANTIATE_TEST_SUITE_P(Table, AnswerFailure, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Tests about the time-outs run with the product's limits divided by 25
// (open 600 ms, TCP connect 480 ms, headers and body 1 s each).
class Transport : public GatewayFixture {
 protected:
  // scaledOptions() also multiplies by the build's time scale, so the limits quoted above hold at
  // scale 1. At scale 4 the open limit would be 600 * 4 = 2400 ms.
  static constexpr int kScale = 25;
  // Builds the client on first use and keeps it for the rest of the test. It is separate from
  // api(), which keeps the fixture's ordinary options.
  MavuApi& scaledApi() {
    if (!_scaled) _scaled = std::make_unique<MavuApi>(scaledOptions(kScale));
    return *_scaled;
  }
  // Being a member of the derived class, it is destroyed before the base fixture's gateway, so the
  // client never outlives the server it talks to.
  std::unique_ptr<MavuApi> _scaled;
};

TEST_F(Transport, HeldHeadersTimeOutAfterSending) {
  // The hold is three times the 1 s header limit. Both grow with the time scale, so a slow build
  // keeps the same ratio and the limit still expires first.
  gateway.setFault("ping", Fault::holdHeaders(3000ms * mavu::test::timeScale()));
  const MavuApiException error = failure(scaledApi().request("GET", "ping"));
  EXPECT_EQ(error.message(), "Сервер не ответил вовремя");
  EXPECT_EQ(error.statusCode(), std::nullopt);
  // The request had already gone out, so the error must not carry REQUEST_NOT_SENT; the call
  // counted on the next line proves that it arrived.
  EXPECT_EQ(error.errorCode(), std::nullopt);
  EXPECT_EQ(gateway.callsTo("ping").size(), 1);
}

// Here the headers arrive and only the body is late, so the separate body limit has to end the
// call. Without one, a server that stops halfway through an answer would keep the caller waiting.
TEST_F(Transport, HeldBodyTimesOut) {
  gateway.setFault("ping", Fault::holdBody(3000ms * mavu::test::timeScale()));
  const MavuApiException error = failure(scaledApi().request("GET", "ping"));
  EXPECT_EQ(error.message(), "Сервер не ответил вовремя");
  EXPECT_EQ(error.errorCode(), std::nullopt);
}

TEST_F(Transport, SlowAnswerWithinTheTimeOutsSucceeds) {
  // This hold is not multiplied by the time scale: 150 ms lies well under the 1 s header limit,
  // and a larger scale only widens the margin. The route's own answer must still come through
  // after the delay.
  gateway.setFault("ping", Fault::holdHeaders(150ms));
  EXPECT_EQ(wait(scaledApi().request("GET", "ping")).value("message").toString(), "pong");
}

// The open step has two limits: the TCP connection attempt (a network error)
// and the whole step up to the end of the TLS handshake (a time-out), in the
// product's order (open > connect). Neither call can have reached the server.
struct OpenStallCase {
  const char* name;
  bool stallTcp;  // else TCP comes up and the TLS handshake stalls
  QString message;
};

// Prints the phase name in failure output, as for the answer rows.
std::ostream& operator<<(std::ostream& out, const OpenStallCase& c) { return out << c.name; }

// Takes the scaled limits from Transport, so that each stall ends after a fraction of a second at
// scale 1.
class OpenStall : public Transport, public ::testing::WithParamInterface<OpenStallCase> {};

TEST_P(OpenStall, EachPhaseHasItsOwnMessageAndIsUnsent) {
  const OpenStallCase& c = GetParam();
  // Declared before the client, so it is destroyed after it and the port stays stalled for as long
  // as the client may use it.
  std::optional<MavuStalledPort> stalled;
  MavuApiOptions o = scaledOptions(kScale);
  // The expected messages depend on this order. With 480 ms for TCP and 600 ms for the whole step,
  // a stalled TCP attempt hits the connect limit first. Were the open limit the shorter one, that
  // row would report the time-out message instead.
  ASSERT_GT(o.openTimeout, o.connectTimeout);
  if (c.stallTcp) {
    stalled.emplace();
    o.baseUrl = stalled->baseUrl();
  } else {
    gateway.setConnectionFault(MavuConnectionFault::HoldHandshake);
  }
  MavuApi client(o);
  const MavuApiException error = failure(client.request("GET", "ping"));
  EXPECT_EQ(error.message(), c.message);
  EXPECT_EQ(error.statusCode(), std::nullopt);
  EXPECT_EQ(error.errorCode(), QString("REQUEST_NOT_SENT"));
  EXPECT_TRUE(gateway.calls().isEmpty());
  // In the TCP row the client talks to the stalled port and not to the gateway, so the gateway's
  // connection counter says something only about the TLS row.
  if (!c.stallTcp) {
    EXPECT_EQ(gateway.connectionCount(), 1) << "TCP itself came up";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Phases, OpenStall,
    ::testing::Values(OpenStallCase{"TcpConnect", true, "Ошибка сети: Connection timed out"},
                      OpenStallCase{"TlsHandshake", false, "Сервер не ответил вовремя"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Transport, RefusedConnectionIsANetworkErrorUnsent) {
  // Listening without a port number lets the system pick a free one. Closing the socket then
  // leaves a port on which nobody listens, so the connection is refused at once and the ordinary
  // limits will do.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const quint16 closedPort = probe.serverPort();
  probe.close();
  MavuApiOptions o = options();
  o.baseUrl = QStringLiteral("https://127.0.0.1:%1").arg(closedPort);
  MavuApi client(o);
  const MavuApiException error = failure(client.request("GET", "ping"));
  EXPECT_TRUE(error.message().startsWith("Ошибка сети: ")) << error.message().toStdString();
  // Some reason has to follow the prefix. Its wording is left open because it comes from the
  // library or the system.
  EXPECT_GT(error.message().size(), QString("Ошибка сети: ").size());
  EXPECT_EQ(error.statusCode(), std::nullopt);
  EXPECT_EQ(error.errorCode(), QString("REQUEST_NOT_SENT"));
}

// The token comes from the server's sign-in answer; a line break in it must
// not add headers of its own, and NUL must not cut it short.
class UnsafeToken : public GatewayFixture, public ::testing::WithParamInterface<std::string> {};

// No connection may be opened at all: the token is checked before any network work, which the zero
// connection count shows. The refusal must also leave the client usable, so the same object then
// sends a request with a valid token.
TEST_P(UnsafeToken, IsRefusedBeforeAnythingIsSent) {
  api().setSessionToken(QString::fromStdString(GetParam()));
  const MavuApiException error = failure(api().request("GET", "ping"));
  EXPECT_TRUE(error.message().startsWith("Ошибка сети: ")) << error.message().toStdString();
  EXPECT_EQ(error.statusCode(), std::nullopt);
  EXPECT_EQ(error.errorCode(), QString("REQUEST_NOT_SENT"));
  EXPECT_TRUE(gateway.calls().isEmpty());
  EXPECT_EQ(gateway.connectionCount(), 0);
  // The same client goes on working with a sound token.
  api().setSessionToken(QString("t-1"));
  EXPECT_EQ(wait(api().request("GET", "ping")).value("status").toString(), "success");
}

// The last value needs its explicit length: built from a plain C string it would end at the NUL
// and become the harmless token "t". Tests are named by index, Case0 to Case3, since the tokens
// hold characters that GoogleTest does not allow in names.
INSTANTIATE_TEST_SUITE_P(Table, UnsafeToken,
                         ::testing::Values(std::string("t\r\nx-a: 1"), std::string("t\nx-a: 1"),
                                           std::string("t\rx-a: 1"), std::string("t\0x-a", 6)),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// TCP comes up but the connection ends before the TLS handshake, so no request byte can have been
// sent and the error counts as unsent.
TEST_F(Transport, ConnectionClosedAtAcceptIsUnsent) {
  gateway.setConnectionFault(MavuConnectionFault::CloseOnAccept);
  const MavuApiException error = failure(api().request("GET", "ping"));
  EXPECT_TRUE(error.message().startsWith("Ошибка сети: ")) << error.message().toStdString();
  EXPECT_EQ(error.statusCode(), std::nullopt);
  EXPECT_EQ(error.errorCode(), QString("REQUEST_NOT_SENT")) << error.message().toStdString();
  EXPECT_TRUE(gateway.calls().isEmpty());
}

// A refused certificate has its own message, without the network error prefix, and it stops the
// call during the handshake, before the request is written.
TEST_F(Transport, UntrustedCertificateIsRefusedUnsent) {
  gateway.setConnectionFault(MavuConnectionFault::UntrustedCertificate);
  const MavuApiException error = failure(api().request("GET", "ping"));
  EXPECT_EQ(error.message(), "Ошибка HTTPS-сертификата сервера");
  EXPECT_EQ(error.statusCode(), std::nullopt);
  EXPECT_EQ(error.errorCode(), QString("REQUEST_NOT_SENT"));
  EXPECT_TRUE(gateway.calls().isEmpty());
}

TEST_F(Transport, SystemStoreAloneDoesNotTrustTheLocalGateway) {
  MavuApiOptions o = options();
  // With the extra certificate removed, only the system's store is left. The refusal shows that
  // the other tests connect thanks to this option and not because verification is off.
  o.extraCaCertificates.clear();
  MavuApi client(o);
  const MavuApiException error = failure(client.request("GET", "ping"));
  EXPECT_EQ(error.message(), "Ошибка HTTPS-сертификата сервера");
}

TEST_F(Transport, DroppedAfterTheRequestIsSentAndNotRetried) {
  gateway.setFault("ping", Fault::dropAfterRequest());
  const MavuApiException error = failure(api().request("GET", "ping"));
  EXPECT_TRUE(error.message().startsWith("Ошибка сети: ")) << error.message().toStdString();
  // The server has read the request, so the error must not claim it was unsent; a caller relying
  // on that code could otherwise repeat an action already carried out.
  EXPECT_EQ(error.errorCode(), std::nullopt);
  EXPECT_EQ(gateway.callsTo("ping").size(), 1);
}

// libcurl sends a request again on a fresh connection when a reused one
// closes before answering; the client refuses that, since the server may
// already have acted on the first copy.
TEST_F(Transport, DroppedOnAReusedConnectionIsNotSentAgain) {
  // Leaves an open connection in the pool. Without this first call the dropped request would use a
  // new connection, and the resend case would not arise.
  wait(api().ping());
  Fault drop = Fault::dropAfterRequest();
  // Limits the fault to one request, so the ping at the end gets a normal answer.
  drop.times = 1;
  gateway.setFault("ping", drop);
  const MavuApiException error = failure(api().request("GET", "ping"));
  EXPECT_TRUE(error.message().startsWith("Ошибка сети: ")) << error.message().toStdString();
  EXPECT_EQ(error.errorCode(), std::nullopt);
  ASSERT_EQ(gateway.callsTo("ping").size(), 2) << "the first call and the dropped one, once";
  // Equal connection ids prove that the dropped request really went over the reused connection,
  // which is the condition this test is about.
  EXPECT_EQ(gateway.calls()[1].connectionId, gateway.calls()[0].connectionId);
  // The pool recovers: the next call goes out on a fresh connection.
  EXPECT_EQ(wait(api().ping()).value("message").toString(), "pong");
  EXPECT_EQ(gateway.callsTo("ping").size(), 3);
}

// The body breaks the JSON text encoding itself, and the caller gets MavuFormatException rather
// than MavuApiException. That is why wait() is used here and not failure().
TEST_F(Transport, InvalidUtf8ReachesTheCallerAsAFormatError) {
  gateway.setFault("ping", Fault::raw(200, "{\"message\":\"\xff\xfe\"}", "application/json"));
  EXPECT_THROW(wait(api().request("GET", "ping")), MavuFormatException);
}

TEST_F(Transport, DisposeDropsCallsInFlightAndALaterCallWorks) {
  gateway.setFault("ping", Fault::holdHeaders(300ms));
  gateway.setFault("ping", [] {
    Fault f = Fault::holdHeaders(300ms);
    f.times = 1;
    return f;
  }());
  auto pending = api().request("GET", "ping");
  // Runs from the event loop at 50 ms, while the answer is still held for 300 ms, so dispose()
  // meets a call in flight. Passing the client as context cancels the timer if the client is
  // destroyed first.
  QTimer::singleShot(50, &api(), [this] { api().dispose(); });
  const MavuApiException error = failure(std::move(pending));
  EXPECT_TRUE(error.message().startsWith("Ошибка сети: ")) << error.message().toStdString();
  // dispose() ends the calls in flight but not the client: the same object must accept a new
  // request and receive its answer.
  EXPECT_EQ(wait(api().request("GET", "ping")).value("message").toString(), "pong");
}

}  // namespace
