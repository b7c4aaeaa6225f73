// The client's own checks and helpers that need no network.
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>

#include "mavu_test_wait.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_curl_library.h"
#include "services/gateway/mavu_http_client.h"
#include "services/gateway/mavu_json.h"
#include "services/gateway/mavu_secure_store.h"

namespace {

// Checks the client's local logic without a gateway: when libcurl is loaded, how a site address is
// accepted, how JSON is decoded and read, and how records, ordered objects and the in-memory store
// behave. Most rules are tables, each feeding one test body, and asynchronous results are
// collected through mavuWait. JSON texts are often built twice, short and padded past 65536 units,
// because the decoder takes a different path for each. The libcurl test has to run before any test
// that builds a client, since it checks the state of the whole process.
bool mapped(const char* fileName) {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) {
    // Returning false alone would satisfy the check that libcurl is not mapped yet, so an
    // unreadable file is recorded as a failure in its own right.
    ADD_FAILURE() << "no /proc/self/maps";
    return false;
  }
  // A plain substring search over the list of mapped files, so a full library path with further
  // version digits after "libcurl.so.4" matches too.
  return maps.readAll().contains(fileName);
}

// Declared first, so it runs before any client of this process exists: the
// program's start maps no libcurl.
TEST(CurlLibrary, OpensWithTheFirstClientOnly) {
  // The class's own flag and the process's real memory map are compared separately. The map would
  // also reveal a libcurl pulled in by linking, which the flag cannot know about.
  EXPECT_FALSE(MavuCurlLibrary::opened());
  EXPECT_FALSE(mapped("libcurl.so.4"));
  // Constructing the client is enough to load the library; no request is made.
  MavuHttpClient client(MavuHttpClient::Options{});
  EXPECT_TRUE(MavuCurlLibrary::opened());
  EXPECT_TRUE(mapped("libcurl.so.4"));
}

// One address and what the client derives from it. A refused address has nullptr for both results.
struct AddressCase {
  const char* address;
  const char* host;  // nullptr: refused
  const char* gateway;
};

class SiteAddress : public ::testing::TestWithParam<AddressCase> {};

// Validation happens in the constructor, so a client with a bad address never exists. The refusal
// is caught by hand rather than with EXPECT_THROW, because its exact text is checked as well.
TEST_P(SiteAddress, IsCheckedAtConstruction) {
  const AddressCase& c = GetParam();
  MavuApiOptions options;
  options.baseUrl = QString::fromUtf8(c.address);
  if (!c.host) {
    try {
      MavuApi api(options);
      ADD_FAILURE() << "accepted " << c.address;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "MAVU_BASE_URL must be an HTTPS site URL");
    }
    // A refused row ends here; its expected values are null and must not reach the comparisons
    // below.
    return;
  }
  MavuApi api(options);
  EXPECT_EQ(api.siteName(), QString::fromUtf8(c.host));
  EXPECT_EQ(api.gatewayUrl().toString(), QString::fromUtf8(c.gateway));
}

// The host is lower-cased and the port stays in the gateway URL but not in the site name. Trailing
// slashes are dropped, then the last path segment is replaced: "/social/" becomes "/social" and
// gives "/mavu_gateway/index.php", while "/social/app" gives "/social/mavu_gateway/index.php".
// Plain HTTP, user data, a query, a fragment, and a missing host or scheme are each refused.
INSTANTIATE_TEST_SUITE_P(
    Table, SiteAddress,
    ::testing::Values(AddressCase{"https://mavu.example.ru", "mavu.example.ru",
                                  "https://mavu.example.ru/mavu_gateway/index.php"},
                      AddressCase{"https://Mavu.Example.RU:8443///", "mavu.example.ru",
                                  "https://mavu.example.ru:8443/mavu_gateway/index.php"},
                      AddressCase{"https://example.ru/social/", "example.ru",
                                  "https://example.ru/mavu_gateway/index.php"},
                      AddressCase{"https://example.ru/social/app", "example.ru",
                                  "https://example.ru/social/mavu_gateway/index.php"},
                      AddressCase{"http://mavu.example.ru", nullptr, nullptr},
                      AddressCase{"https://user:pw@mavu.example.ru", nullptr, nullptr},
                      AddressCase{"https://user@mavu.example.ru", nullptr, nullptr},
                      AddressCase{"https://mavu.example.ru/?a=1", nullptr, nullptr},
                      AddressCase{"https://mavu.example.ru/#top", nullptr, nullptr},
                      AddressCase{"https://", nullptr, nullptr}, AddressCase{"", nullptr, nullptr},
                      AddressCase{"mavu.example.ru", nullptr, nullptr}));

// The built-in address must pass the same constructor check, or a client made without options
// would throw. A plain TEST can share the suite name because the table's tests run under the
// "Table/" prefix.
TEST(SiteAddress, ProductDefaultIsValid) {
  MavuApi api;
  EXPECT_FALSE(api.siteName().isEmpty());
  EXPECT_FALSE(api.isAuthenticated());
}

// Logs and failing tests print what(): the Russian message itself, in UTF-8.
TEST(MavuApiException, WhatIsTheMessageInUtf8) {
  const MavuApiException error(QStringLiteral("Сервер не ответил вовремя"), std::nullopt,
                               QStringLiteral("REQUEST_NOT_SENT"));
  EXPECT_STREQ(error.what(), "Сервер не ответил вовремя");
  // Decoding the bytes back must give the same text, so nothing is lost between the QString and
  // the C string.
  EXPECT_EQ(QString::fromUtf8(error.what()), error.message());
}

// The limit is counted in UTF-16 units: 65535 are decoded at once and 65536 go to a worker. The
// Cyrillic letter takes two bytes in UTF-8, so the shorter text is already 131068 bytes long, and
// a limit counted in bytes would send it to the worker too.
TEST(DecodeMavuJson, ThresholdSplitsCallingThreadAndWorker) {
  // A JSON text of exactly n UTF-16 units: a quoted string of n - 2 letters.
  const auto textOf = [](qsizetype n) {
    return QStringLiteral("\"") + QString(n - 2, QChar(u'ж')) + QStringLiteral("\"");
  };
  const QString below = textOf(65535);
  const QString at = textOf(65536);
  // Guards the helper: if its lengths were off by one, the checks below would no longer sit on the
  // two sides of the limit.
  ASSERT_EQ(below.size(), 65535);
  ASSERT_EQ(at.size(), 65536);

  auto direct = decodeMavuJson(below);
  // Readiness is read before mavuWait, since waiting would finish either task and hide which path
  // it took.
  EXPECT_TRUE(direct.isReady()) << "decoded on the calling thread";
  auto worker = decodeMavuJson(at);
  EXPECT_FALSE(worker.isReady()) << "handed to a worker";
  // The two quotes are not part of the value: 65535 - 2 = 65533 letters.
  EXPECT_EQ(mavuWait(std::move(direct)).toString().size(), 65533);
  EXPECT_EQ(mavuWait(std::move(worker)).toString(), QString(65534, QChar(u'ж')));
}

// 9007199254740993 is 2^53 + 1, which a double cannot hold; decoded through one it would come back
// as 9007199254740992. Both paths must therefore keep integers as 64-bit values.
TEST(DecodeMavuJson, BothPathsGiveEqualValuesAndKeep64BitIntegers) {
  QString small =
      QStringLiteral("{\"id\":9007199254740993,\"neg\":-9223372036854775807,\"pad\":\"\"}");
  QString large = small;
  // The position two from the end lies just before the closing quote of "pad", so the 70000
  // letters land inside that text. The JSON stays valid and passes the worker limit.
  large.insert(large.size() - 2, QString(70000, QChar(u' ')).replace(' ', "x"));
  const QJsonObject fromSmall = mavuWait(decodeMavuJson(small)).toObject();
  const QJsonObject fromLarge = mavuWait(decodeMavuJson(large)).toObject();
  EXPECT_EQ(fromSmall.value("id").toInteger(), 9007199254740993LL);
  EXPECT_EQ(fromSmall.value("neg").toInteger(), -9223372036854775807LL);
  EXPECT_EQ(fromLarge.value("id").toInteger(), 9007199254740993LL);
  EXPECT_EQ(fromLarge.value("neg"), fromSmall.value("neg"));
}

// A bare number, text, null or boolean is a complete JSON value and must decode just like an
// object or a list. Blanks around the value are ignored.
TEST(DecodeMavuJson, TopLevelValuesOfEveryKind) {
  EXPECT_EQ(mavuWait(decodeMavuJson("42")).toInteger(), 42);
  EXPECT_EQ(mavuWait(decodeMavuJson(" \"текст\" ")).toString(), "текст");
  EXPECT_TRUE(mavuWait(decodeMavuJson("null")).isNull());
  EXPECT_TRUE(mavuWait(decodeMavuJson("true")).toBool());
  EXPECT_EQ(mavuWait(decodeMavuJson("[1,{}]")).toArray().size(), 2);
}

// The text "1,2" matters because a decoder that wrapped its input in brackets would accept it as
// the list [1,2]. The long text lacks its closing bracket, so there the error has to travel back
// from the worker to the caller.
TEST(DecodeMavuJson, InvalidTextFailsWithTheFormatErrorOnBothPaths) {
  const QString longBad =
      QStringLiteral("[\"") + QString(70000, QChar(u'a')) + QStringLiteral("\"");
  for (const QString& text :
       {QString(), QString("1,2"), QString("{\"a\":}"), QString("[1]]"), QString("tru"), longBad}) {
    // Prints only the first 20 units, or the long case would flood the output with 70000 letters.
    EXPECT_THROW(mavuWait(decodeMavuJson(text)), MavuFormatException)
        << text.left(20).toStdString();
  }
}

// Callers touch their own objects after the co_await, so the coroutine must continue on the thread
// that started it. The blanks bring the text to 70003 units, which forces the worker path.
TEST(DecodeMavuJson, WorkerResultComesBackToTheCallersThread) {
  QThread* caller = QThread::currentThread();
  QThread* resumedOn = nullptr;
  // The coroutine reaches its captures through this lambda object, so the lambda is kept in a
  // variable that outlives the wait.
  auto run = [&]() -> QCoro::Task<void> {
    co_await decodeMavuJson(QStringLiteral("[") + QString(70000, QChar(u' ')) +
                            QStringLiteral("1]"));
    resumedOn = QThread::currentThread();
  };
  mavuWait(run());
  EXPECT_EQ(resumedOn, caller);
}

// How each written number of an answer or a stored text reads, decoded on
// both paths: as a whole number, as a real, and as text.
struct WrittenNumber {
  const char* json;
  // Empty when the value must not count as a whole number.
  std::optional<qint64> whole;
  double real;
  const char* text;
};

class WholeNumbers : public ::testing::TestWithParam<WrittenNumber> {};

// Each value is decoded from a short object and from one padded past the worker limit, and both
// must read the same, so the notation a number was written in has to survive either path.
TEST_P(WholeNumbers, FractionOrExponentIsNeverWhole) {
  const WrittenNumber& row = GetParam();
  const QString small = QStringLiteral("{\"n\":%1}").arg(QString::fromUtf8(row.json));
  const QString large = QStringLiteral("{\"pad\":\"%1\",\"n\":%2}")
                            .arg(QString(70000, QChar(u'x')), QString::fromUtf8(row.json));
  for (const QString& text : {small, large}) {
    const QJsonValue n = mavuWait(decodeMavuJson(text)).toObject().value("n");
    EXPECT_EQ(mavuJsonWhole(n), row.whole) << row.json;
    // The tolerance is relative, with a tiny floor so that zero can be compared. For
    // 9007199254740993 it is about 9, so the nearest double, one lower, still passes.
    EXPECT_NEAR(n.toDouble(), row.real, std::max(std::abs(row.real) * 1e-15, 1e-300)) << row.json;
    EXPECT_EQ(mavuValueText(n), QString::fromUtf8(row.text)) << row.json;
  }
}

// Notation decides, not value: 12 is whole but 12.0 and 1e2 are not, and they read as "12.0" and
// "100.0". A text counts as whole with digits and a sign, as in "+15", but not with a leading
// blank or a fraction. The row with an escaped quote holds number-like parts inside a text, which
// must come out unchanged.
INSTANTIATE_TEST_SUITE_P(
    Written, WholeNumbers,
    ::testing::Values(WrittenNumber{"12", 12, 12, "12"}, WrittenNumber{"-7", -7, -7, "-7"},
                      WrittenNumber{"12.0", std::nullopt, 12, "12.0"},
                      WrittenNumber{"1e2", std::nullopt, 100, "100.0"},
                      WrittenNumber{"1E0", std::nullopt, 1, "1.0"},
                      WrittenNumber{"-3.0", std::nullopt, -3, "-3.0"},
                      WrittenNumber{"0.0", std::nullopt, 0, "0.0"},
                      WrittenNumber{"-0.0", std::nullopt, 0, "0.0"},
                      WrittenNumber{"12.5", std::nullopt, 12.5, "12.5"},
                      WrittenNumber{"1.5e300", std::nullopt, 1.5e300, "1.5e+300"},
                      WrittenNumber{"9007199254740993", 9007199254740993LL, 9007199254740993.0,
                                    "9007199254740993"},
                      WrittenNumber{"\"15\"", 15, 0, "15"}, WrittenNumber{"\"+15\"", 15, 0, "+15"},
                      WrittenNumber{"\"15.0\"", std::nullopt, 0, "15.0"},
                      WrittenNumber{"\" 15\"", std::nullopt, 0, " 15"},
                      WrittenNumber{"\"1.0e1 \\\" 2.0\"", std::nullopt, 0, "1.0e1 \" 2.0"},
                      WrittenNumber{"true", std::nullopt, 0, "true"},
                      WrittenNumber{"null", std::nullopt, 0, ""},
                      WrittenNumber{"[1]", std::nullopt, 0, "[1]"}));

// The distinction has to hold at every depth: 2.0 in the list and 3e0 in the object within it are
// not whole, while their neighbours 1 and 4 still are.
TEST(WholeNumbers, MarkedRealsInsideListsAndNestedObjects) {
  const QJsonObject decoded =
      decodeMavuJsonNow(QStringLiteral("{\"a\":[1,2.0,{\"b\":3e0,\"c\":4}],\"s\":\"5.0\"}"))
          .toObject();
  const QJsonArray a = decoded.value("a").toArray();
  EXPECT_EQ(mavuJsonWhole(a.at(0)), 1);
  EXPECT_EQ(mavuJsonWhole(a.at(1)), std::nullopt);
  EXPECT_EQ(mavuJsonWhole(a.at(2).toObject().value("b")), std::nullopt);
  EXPECT_EQ(mavuJsonWhole(a.at(2).toObject().value("c")), 4);
  EXPECT_EQ(decoded.value("s").toString(), "5.0") << "texts are never rewritten";
}

// Anything other than a list gives an empty result instead of an error. Within a list, other
// values are skipped and the order is kept; the object inside the nested list is not pulled out,
// so six entries yield two records.
TEST(AsRecords, KeepsOnlyObjectsOfAList) {
  EXPECT_TRUE(asRecords(QJsonObject{{"a", 1}}).isEmpty());
  EXPECT_TRUE(asRecords(QJsonValue("x")).isEmpty());
  EXPECT_TRUE(asRecords(QJsonValue()).isEmpty());
  const QJsonArray mixed{QJsonObject{{"id", 1}}, 5,   QJsonArray{QJsonObject{}},
                         QJsonValue(),           "t", QJsonObject{{"id", 2}}};
  const QList<QJsonObject> records = asRecords(mixed);
  ASSERT_EQ(records.size(), 2);
  EXPECT_EQ(records[0].value("id").toInt(), 1);
  EXPECT_EQ(records[1].value("id").toInt(), 2);
}

// A record as JSON text and the name to show for it.
struct NameCase {
  const char* json;
  const char* expected;
};

class DisplayName : public ::testing::TestWithParam<NameCase> {};

// Candidates are trimmed and blank ones skipped, so a name of two spaces gives way to
// user_fullname. A null is passed over, the number 42 is shown as text, and when nothing usable is
// left the fixed word "Пользователь" appears.
TEST_P(DisplayName, PicksTheFirstNonBlankName) {
  const QJsonObject record = QJsonDocument::fromJson(GetParam().json).object();
  EXPECT_EQ(displayName(record), QString::fromUtf8(GetParam().expected));
}

// In the raw strings, \t and \n are JSON escapes that the parser turns into a real tab and line
// break, so trimming has to cover more than spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, DisplayName,
    ::testing::Values(NameCase{R"({"name":"  ","user_fullname":"  Анна Ким "})", "Анна Ким"},
                      NameCase{"{}", "Пользователь"}, NameCase{R"({"user_name":42})", "42"},
                      NameCase{R"({"name":null,"name_list":"Б"})", "Б"},
                      NameCase{R"({"name":"Первый","user_name":"второй"})", "Первый"},
                      NameCase{R"({"user_firstname":"\tИван\n"})", "Иван"},
                      NameCase{R"({"name":"","user_fullname":"","user_name":" "})",
                               "Пользователь"}));

// A QJsonObject sorts its keys and would write a, m, z. Here z stays first even after its value is
// replaced, m is appended at the end, and the text is compact UTF-8.
TEST(MavuOrderedObject, KeepsInsertionOrderAndReplacesInPlace) {
  MavuOrderedObject object{{"z", 1}, {"a", "б"}};
  object.insert("m", QJsonArray{true});
  object.insert("z", 2);
  EXPECT_EQ(object.toJson(), QByteArray("{\"z\":2,\"a\":\"б\",\"m\":[true]}"));
  EXPECT_EQ(object.toObject().value("a").toString(), "б");
}

// Keys the parser accepts however they are written: after an escape, a byte
// that is not UTF-8, raw invalid UTF-8, a lone surrogate. The ordered readers
// find each key as the parser spells it and never fail on one.
struct OddKeyCase {
  const char* name;
  QByteArray key;  // as written between the quotes
};

class OrderedOddKeys : public ::testing::TestWithParam<OddKeyCase> {};

// QJsonDocument serves as the reference: whatever it makes of the key, the ordered reader must
// agree. The key appears in a list's object, in a nested object and once more inside that, so that
// objects(), object() and value() are all exercised with it.
TEST_P(OrderedOddKeys, ReadLikeTheParserWithoutThrowing) {
  const QByteArray key = GetParam().key;
  const QByteArray text = "{\"items\":[{\"" + key + "\":\"1\",\"b\":2}],\"n\":{\"" + key +
                          "\":{\"" + key + "\":3},\"z\":4}}";
  const QJsonDocument parsed = QJsonDocument::fromJson(text);
  std::optional<MavuOrderedObject> read;
  ASSERT_NO_THROW(read = MavuOrderedObject::fromJson(text));
  // A text the parser refuses is no object, and no failure either.
  EXPECT_EQ(read.has_value(), parsed.isObject());
  // For a text the parser refuses, the agreement checked above is the whole test, as there is no
  // key to compare.
  if (!parsed.isObject()) return;
  // The expected spelling comes from the parser's own result. Its keys are sorted, so the odd one
  // is found by removing the known "z" and not by its position.
  QStringList keys = parsed.object().value("n").toObject().keys();
  keys.removeAll("z");
  ASSERT_EQ(keys.size(), 1);
  const QString parsedKey = keys.first();

  ASSERT_TRUE(read.has_value());
  QList<MavuOrderedObject> items;
  ASSERT_NO_THROW(items = read->objects("items"));
  ASSERT_EQ(items.size(), 1);
  ASSERT_EQ(items.first().members().size(), 2);
  EXPECT_EQ(items.first().members().first().first, parsedKey);
  EXPECT_EQ(items.first().value(parsedKey), QJsonValue("1"));
  EXPECT_EQ(items.first().members().last().second, QJsonValue(2));

  MavuOrderedObject nested;
  ASSERT_NO_THROW(nested = read->object("n"));
  ASSERT_EQ(nested.members().size(), 2);
  EXPECT_EQ(nested.members().first().first, parsedKey);
  // The same key is looked up twice, first for the inner object and then for the 3 within it.
  EXPECT_EQ(nested.object(parsedKey).value(parsedKey), QJsonValue(3));
  EXPECT_EQ(nested.members().last().first, "z");
  // Converting back must not throw either, not even for a lone surrogate, which has no valid UTF-8
  // form.
  EXPECT_NO_THROW((void)read->toObject());
  EXPECT_NO_THROW((void)read->toJson());
}

// In the surrogate row the doubled backslash puts a JSON escape into the text, so the JSON parser
// decodes it and not the C++ compiler. The rows with \x put the byte itself there.
INSTANTIATE_TEST_SUITE_P(
    Keys, OrderedOddKeys,
    ::testing::Values(OddKeyCase{"EscapeThenByteFF", QByteArray("media\\\xff"
                                                                "id")},
                      OddKeyCase{"RawByteFF", QByteArray("media\xff"
                                                         "id")},
                      OddKeyCase{"TruncatedSequence", QByteArray("media\xd0"
                                                                 "id")},
                      OddKeyCase{"LoneSurrogate", QByteArray("media\\ud800id")},
                      OddKeyCase{"EscapedQuote", QByteArray("me\\\"dia")},
                      OddKeyCase{"Cyrillic", QByteArray("\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MemorySecureStore, ReadsWritesRemovesAndFailsOnDemand) {
  MavuMemorySecureStore store;
  EXPECT_EQ(mavuWait(store.read("k")), std::nullopt);
  mavuWait(store.write("k", "v"));
  EXPECT_EQ(mavuWait(store.read("k")), QString("v"));
  mavuWait(store.remove("k"));
  // Removing a key that is already gone succeeds, so callers can clear an entry without checking
  // for it first.
  mavuWait(store.remove("k"));
  EXPECT_EQ(mavuWait(store.read("k")), std::nullopt);
  // Comes last, because from here on a write throws MavuSecureStoreException, and the steps above
  // need a working store.
  store.setFailure(QString("locked"));
  EXPECT_THROW(mavuWait(store.write("k", "v")), MavuSecureStoreException);
}

}  // namespace
