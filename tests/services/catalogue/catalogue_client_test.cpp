/*
 * Runs MavuCatalogClient against the fixture's gateway and checks what it sends, what it makes of
 * the data and which text the user sees when a request fails. A test first sets a prepared answer,
 * seeded entries or a fault on the gateway, then makes the request, and then compares the failure
 * text, the returned data or the calls that the gateway recorded. The answers that break the
 * expected envelope are a parametrised suite, and the other tests share the plain fixture. Tests
 * that have to run into a time limit use shortened limits.
 */
#include <QJsonArray>

#include "catalogue_fixture.h"
#include "mavu_stalled_port.h"
#include "services/catalogue/mavu_catalog_data.h"

namespace {

// One raw HTTP answer and the exact text it must fail with. The body is bytes and not a string,
// because two of the cases are deliberately not valid UTF-8.
struct EnvelopeCase {
  const char* name;
  int status;
  QByteArray body;
  const char* message;
};

class CatalogueEnvelope : public CatalogueFixture,
                          public ::testing::WithParamInterface<EnvelopeCase> {};

TEST_P(CatalogueEnvelope, FailsWithItsOwnText) {
  const EnvelopeCase& c = GetParam();
  answerRawOnce(kMavuCatalogScript, c.status, c.body);
  MavuCatalogClient client(api(), limits());
  EXPECT_EQ(
      catalogueFailureText(client.request({{QStringLiteral("type"), QStringLiteral("pages")}})),
      QString::fromUtf8(c.message));
}

// The cases fix the order of the checks. An error envelope is read before the HTTP code, so its
// own message wins even with 404 or 500; only a 404 without a JSON object means that the API is
// not there. A success status still fails with any code but 200 shown here, and then data has to
// be an object. In CutUtf8 the JSON is complete and one stray byte after it is enough to fail.
INSTANTIATE_TEST_SUITE_P(
    Answers, CatalogueEnvelope,
    ::testing::Values(
        EnvelopeCase{"Html404", 404, "<html><body>Not Found</body></html>",
                     "PHP API не найден на сервере Mavu."},
        EnvelopeCase{"Array404", 404, "[1,2]", "PHP API не найден на сервере Mavu."},
        EnvelopeCase{"Array", 200, "[1,2]", "Сервер вернул не JSON. Проверьте PHP API."},
        EnvelopeCase{"PlainText", 200, "hello", "Сервер вернул не JSON. Проверьте PHP API."},
        EnvelopeCase{"Empty", 200, "", "Сервер вернул не JSON. Проверьте PHP API."},
        EnvelopeCase{"Html500", 500, "<h1>Fatal</h1>", "Сервер вернул не JSON. Проверьте PHP API."},
        EnvelopeCase{"ErrorWith200", 200, R"({"status":"error","message":"Сломалось"})",
                     "Сломалось"},
        EnvelopeCase{"ErrorWith500", 500, R"({"status":"error","message":"Сломалось"})",
                     "Сломалось"},
        EnvelopeCase{"ErrorBefore404", 404, R"({"status":"error","message":"Нет скрипта"})",
                     "Нет скрипта"},
        EnvelopeCase{"ErrorWithoutMessage", 200, R"({"status":"error"})",
                     "Сервер Mavu сообщил об ошибке."},
        EnvelopeCase{"ErrorWithNullMessage", 200, R"({"status":"error","message":null})",
                     "Сервер Mavu сообщил об ошибке."},
        EnvelopeCase{"NumberMessage", 200, R"({"status":"fail","message":42})", "42"},
        EnvelopeCase{"StatusNotText", 200, R"({"status":true,"data":{}})",
                     "Сервер Mavu сообщил об ошибке."},
        EnvelopeCase{"NoStatus", 200, R"({"data":{}})", "Сервер Mavu сообщил об ошибке."},
        EnvelopeCase{"SuccessWith201", 201, R"({"status":"success","data":{}})",
                     "Ошибка сервера: HTTP 201."},
        EnvelopeCase{"SuccessWith404", 404, R"({"status":"success","data":{}})",
                     "Ошибка сервера: HTTP 404."},
        EnvelopeCase{"DataArray", 200, R"({"status":"success","data":[]})",
                     "API: отсутствует data."},
        EnvelopeCase{"DataMissing", 200, R"({"status":"success"})", "API: отсутствует data."},
        EnvelopeCase{"MalformedUtf8", 200, "{\"status\":\"success\",\"data\":{\"t\":\"\xff\"}}",
                     "Ответ сервера Mavu не в кодировке UTF-8."},
        EnvelopeCase{"CutUtf8", 200, "{\"status\":\"success\",\"data\":{}}\xd0",
                     "Ответ сервера Mavu не в кодировке UTF-8."}),
    [](const ::testing::TestParamInfo<EnvelopeCase>& info) {
      // GoogleTest builds the test name from this, so each name has to be unique and made of
      // letters and digits.
      return std::string(info.param.name);
    });

using CatalogueClient = CatalogueFixture;

TEST_F(CatalogueClient, SendsOnlyAcceptOnAConnectionOfItsOwn) {
  seedEntries(QStringLiteral("pages"), 2);
  MavuCatalogClient client(api(), limits());
  const MavuCatalogQuery query = {{QStringLiteral("type"), QStringLiteral("pages")},
                                  {QStringLiteral("q"), QStringLiteral("кот & пёс+1")}};
  // The same request is made twice so that the connections of the two calls can be compared below.
  mavuWait(client.request(query));
  mavuWait(client.request(query));
  const QList<MavuGatewayCall> calls = gateway.callsTo(kMavuCatalogScript);
  ASSERT_EQ(calls.size(), 2);
  EXPECT_EQ(calls[0].httpMethod, "GET");
  // The query is form-encoded: a space becomes "+", so a real plus has to be %2B and an ampersand
  // %26. Otherwise the server would read a space or the start of another parameter.
  EXPECT_EQ(calls[0].httpTarget,
            "/mavu_catalog_api.php?type=pages&q=%D0%BA%D0%BE%D1%82+%26+%D0%BF%D1%91%D1%81%2B1");
  EXPECT_EQ(calls[0].query.value(QStringLiteral("q")).toString(), QStringLiteral("кот & пёс+1"));
  QList<QByteArray> names = calls[0].headers.keys();
  // Host is part of any HTTP/1.1 request. With it removed, "accept" must be the only header left,
  // so a default header added by the network library fails the test.
  names.removeAll("host");
  EXPECT_EQ(names, QList<QByteArray>{"accept"});
  EXPECT_EQ(calls[0].headers.value("accept"), "application/json");
  EXPECT_NE(calls[0].connectionId, calls[1].connectionId);
}

TEST_F(CatalogueClient, SendsNoSessionToken) {
  // The token is set on the same MavuApi that the client is built from, so the client has to leave
  // it out on its own.
  api().setSessionToken(QStringLiteral("secret-token"));
  MavuCatalogClient client(api(), limits());
  mavuWait(client.request({{QStringLiteral("type"), QStringLiteral("groups")}}));
  EXPECT_FALSE(gateway.callsTo(kMavuCatalogScript).value(0).authToken.has_value());
}

TEST_F(CatalogueClient, CountsAreWholeNumbersAsWritten) {
  // The written form decides: 12.0 and 1e3 are refused although their values are whole, while 12,
  // -4 and the text "120" are accepted. Entry 7 has "count" as a title and a space before the
  // colon, and entry 8 has a nested 2.0 that must not spoil its own 0.
  answerRawOnce(kMavuCatalogScript, 200,
                R"({"status":"success","data":{"items":[{"id":1,"count":12.0},{"id":2,"count":12},)"
                R"({"id":3,"count":"120"},{"id":4,"count":"12a"},{"id":5,"count":1e3},)"
                R"({"id":6,"count":-4},{"id":7,"title":"count","count" : 5.5},)"
                R"({"id":8,"nested":{"count":2.0},"count":0}]}})");
  MavuCatalogClient client(api(), limits());
  const QJsonObject data = mavuWait(client.request({}));
  const QJsonArray items = data.value(QStringLiteral("items")).toArray();
  ASSERT_EQ(items.size(), 8);
  const std::optional<qint64> expected[] = {std::nullopt, 12, 120,          std::nullopt,
                                            std::nullopt, -4, std::nullopt, 0};
  for (qsizetype i = 0; i < items.size(); ++i) {
    EXPECT_EQ(MavuCatalogData::count(items[i].toObject()), expected[i]) << "entry " << i + 1;
  }
  // The word "count" as a value is not a key and must come through unchanged.
  EXPECT_EQ(items[6].toObject().value(QStringLiteral("title")).toString(), QStringLiteral("count"));
}

// The catalogue's limits divided by ten, for the suites about them.
MavuHttpLimits tenthLimits() {
  using namespace std::chrono_literals;
  // Short enough that the four-second holds below outlast each limit, so the client gives up
  // before the gateway answers.
  return {.connect = 1200ms, .open = 1500ms, .headers = 1800ms, .body = 1800ms};
}

TEST_F(CatalogueClient, TransportFailuresHaveTheirTexts) {
  using namespace std::chrono_literals;
  const QString timeout = QStringLiteral("Время ответа Mavu истекло.");
  MavuCatalogClient client(api(), tenthLimits());
  gateway.setFault(kMavuCatalogScript, MavuGatewayFault::holdHeaders(4s));
  EXPECT_EQ(catalogueFailureText(client.request({})), timeout);
  gateway.setFault(kMavuCatalogScript, MavuGatewayFault::holdBody(4s));
  EXPECT_EQ(catalogueFailureText(client.request({})), timeout);
  // Removes the held answer first, so that the next failures come from the connection alone.
  gateway.clearFaults();

  // A connection that is accepted but stalls in the handshake counts as a timeout. One that never
  // opens has a different text, as the next test shows.
  gateway.setConnectionFault(MavuConnectionFault::HoldHandshake);
  EXPECT_EQ(catalogueFailureText(client.request({})), timeout);
  gateway.setConnectionFault(MavuConnectionFault::UntrustedCertificate);
  EXPECT_EQ(catalogueFailureText(client.request({})),
            QStringLiteral("Ошибка защищённого соединения с Mavu."));
  gateway.setConnectionFault(MavuConnectionFault::CloseOnAccept);
  EXPECT_EQ(catalogueFailureText(client.request({})),
            QStringLiteral("Нет связи с сервером Mavu. Проверьте интернет."));
  // The connection must work again here, because the next fault acts only after the request has
  // arrived.
  gateway.setConnectionFault(MavuConnectionFault::None);
  MavuGatewayFault drop = MavuGatewayFault::dropAfterRequest();
  gateway.setFault(kMavuCatalogScript, drop);
  EXPECT_EQ(catalogueFailureText(client.request({})),
            QStringLiteral("Нет связи с сервером Mavu. Проверьте интернет."));
}

TEST_F(CatalogueClient, AConnectionThatNeverOpensIsNoConnection) {
  // Declared outside the try block so that the port stays stalled until the request has ended.
  std::unique_ptr<MavuStalledPort> stalled;
  try {
    stalled = std::make_unique<MavuStalledPort>();
  } catch (const std::runtime_error& error) {
    // A machine where such a port cannot be set up skips the test instead of failing it.
    GTEST_SKIP() << error.what();
  }
  MavuApiOptions options = mavuTestClientOptions(gateway);
  options.baseUrl = stalled->baseUrl();
  MavuApi stalledApi(options);
  MavuCatalogClient client(stalledApi, tenthLimits());
  EXPECT_EQ(catalogueFailureText(client.request({})),
            QStringLiteral("Нет связи с сервером Mavu. Проверьте интернет."));
}

TEST_F(CatalogueClient, UsesTheGatewayClientsHostAndPort) {
  MavuApiOptions options = mavuTestClientOptions(gateway);
  options.baseUrl = gateway.localhostUrl();
  MavuApi local(options);
  MavuCatalogClient client(local, limits());
  // The address is built from the base URL of the given MavuApi, port included, and ends in the
  // script passed in. Its query uses the same "+" for a space as the requests.
  EXPECT_EQ(client.address({{QStringLiteral("a"), QStringLiteral("b c")}}, kMavuPageContentScript),
            QUrl(gateway.localhostUrl() + QStringLiteral("/mavu_page_content_api.php?a=b+c")));
  EXPECT_EQ(client.siteHost(), QStringLiteral("localhost"));
  mavuWait(client.request({}, kMavuPageContentScript));
  EXPECT_EQ(gateway.callsTo(kMavuPageContentScript).size(), 1);
}

}  // namespace
