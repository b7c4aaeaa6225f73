// Pure parts of the named operations: the answer readers, the session token's
// user id, the translation splitter and cache, and the per-account storage
// name.
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <gtest/gtest.h>

#include "base/mavu_signal_wait.h"
#include "gateway/mavu_test_wait.h"
#include "services/gateway/mavu_answer_readers.h"
#include "services/gateway/mavu_api.h"
#include "services/session/mavu_account_storage.h"
#include "services/session/mavu_session_operations.h"
#include "services/translation/mavu_translation_parts.h"

namespace {

// Builds a token of three parts joined by dots, of which only the middle one varies. It is
// base64url without padding: {"uid":42} is 10 bytes and gives 14 characters, two short of a
// multiple of four, so a reader has to cope with the missing padding.
QString tokenWithPayload(const QByteArray& payload) {
  return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") +
         QString::fromLatin1(
             payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
         QStringLiteral(".c2ln");
}

}  // namespace

struct TextFormCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  QJsonValue value;
  QString text;
};

class ValueTextForm : public ::testing::TestWithParam<TextFormCase> {};

TEST_P(ValueTextForm, IsTheShortestExactWriting) {
  EXPECT_EQ(mavu::operations::textForm(GetParam().value), GetParam().text);
}

// The sum needs 17 digits to be read back as the same double, while 0.1 needs one. The integer is
// 2^53 + 1, which a double cannot hold, so it passes only if it is never turned into one. Texts
// keep their spaces, and null gives an empty text.
INSTANTIATE_TEST_SUITE_P(
    Values, ValueTextForm,
    ::testing::Values(
        TextFormCase{"tenth", QJsonValue(0.1), QStringLiteral("0.1")},
        TextFormCase{"third", QJsonValue(1.0 / 3), QStringLiteral("0.3333333333333333")},
        TextFormCase{"sum", QJsonValue(0.1 + 0.2), QStringLiteral("0.30000000000000004")},
        TextFormCase{"negative", QJsonValue(-2.5), QStringLiteral("-2.5")},
        TextFormCase{"integer", QJsonValue(qint64(9007199254740993)),
                     QStringLiteral("9007199254740993")},
        TextFormCase{"large", QJsonValue(1e21), QStringLiteral("1e+21")},
        TextFormCase{"text", QJsonValue(QStringLiteral(" 42 ")), QStringLiteral(" 42 ")},
        TextFormCase{"null", QJsonValue(), QString()}),
    [](const auto& info) { return std::string(info.param.name); });

struct IntegerCase {
  const char* text;
  // Empty when the text must be refused.
  std::optional<qint64> value;
};

class IntegerText : public ::testing::TestWithParam<IntegerCase> {};

// Whole texts only: nothing is trimmed, and no line feed passes at the end.
TEST_P(IntegerText, IsReadOnlyWhenItIsAllDigits) {
  EXPECT_EQ(mavu::operations::parseInteger(QString::fromUtf8(GetParam().text)), GetParam().value)
      << GetParam().text;
}

// A leading sign is allowed, plus included. The last text has 20 digits, more than a qint64 can
// hold, and gives no value instead of a wrapped one.
INSTANTIATE_TEST_SUITE_P(Texts, IntegerText,
                         ::testing::Values(IntegerCase{"42", 42}, IntegerCase{"-7", -7},
                                           IntegerCase{"+3", 3}, IntegerCase{"42\n", std::nullopt},
                                           IntegerCase{" 42", std::nullopt},
                                           IntegerCase{"42 ", std::nullopt},
                                           IntegerCase{"4 2", std::nullopt},
                                           IntegerCase{"", std::nullopt},
                                           IntegerCase{"99999999999999999999", std::nullopt}));

TEST(ActivityId, IsAWholeTextOfUpTo12Digits) {
  EXPECT_TRUE(mavu::operations::isActivityId(QStringLiteral("123456789012")));
  EXPECT_FALSE(mavu::operations::isActivityId(QStringLiteral("1234567890123")));
  // Short enough, but refused for its leading zero.
  EXPECT_FALSE(mavu::operations::isActivityId(QStringLiteral("012")));
  EXPECT_FALSE(mavu::operations::isActivityId(QStringLiteral("12\n")));
}

struct TokenCase {
  const char* name;
  QString token;
  // Empty when the token must give no user id.
  std::optional<QString> userId;
};

class TokenUserId : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenUserId, ReadsOnlyAPositiveDecimalUid) {
  EXPECT_EQ(MavuSessionOperations::userIdFromToken(GetParam().token), GetParam().userId);
}

// The uid may be a number or a text, but "007", zero and negative values are refused. The byte
// 0xff never occurs in UTF-8, and the asterisk is outside the base64url alphabet. FourParts
// carries a valid payload, so the number of parts alone makes it fail.
INSTANTIATE_TEST_SUITE_P(
    Table, TokenUserId,
    ::testing::Values(
        TokenCase{"NumberUid", tokenWithPayload(R"({"uid":42})"), QStringLiteral("42")},
        TokenCase{"TextUid", tokenWithPayload(R"({"uid":"1001","iat":1})"), QStringLiteral("1001")},
        // Payloads of every length: the padding is restored before decoding.
        TokenCase{"PaddedLength", tokenWithPayload(R"({"uid":7,"x":"ab"})"), QStringLiteral("7")},
        TokenCase{"LeadingZero", tokenWithPayload(R"({"uid":"007"})"), std::nullopt},
        TokenCase{"Zero", tokenWithPayload(R"({"uid":0})"), std::nullopt},
        TokenCase{"Negative", tokenWithPayload(R"({"uid":-5})"), std::nullopt},
        TokenCase{"NullUid", tokenWithPayload(R"({"uid":null})"), std::nullopt},
        TokenCase{"NoUid", tokenWithPayload(R"({"sub":"42"})"), std::nullopt},
        TokenCase{"ArrayPayload", tokenWithPayload(R"([42])"), std::nullopt},
        TokenCase{"NotJson", tokenWithPayload("uid=42"), std::nullopt},
        TokenCase{"BadUtf8", tokenWithPayload("{\"uid\":\"4\xff\"}"), std::nullopt},
        TokenCase{"BadBase64", QStringLiteral("a.e30*.c"), std::nullopt},
        TokenCase{"TwoParts", QStringLiteral("eyJ1aWQiOjQyfQ.c2ln"), std::nullopt},
        TokenCase{"FourParts", tokenWithPayload(R"({"uid":42})") + QStringLiteral(".x"),
                  std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Splitting -----------------------------------------------------------------

namespace {

// Joins each part with the separator that follows it. Equality with the source shows that a split
// neither loses nor changes a character.
QString rebuild(const QList<MavuTranslationPart>& parts) {
  QString text;
  for (const auto& part : parts) text += part.text + part.separator;
  return text;
}

// A high surrogate with no partner, against a whole pair that takes two UTF-16 units.
const QString kHigh = QString(QChar(0xD83D));
const QString kPair = QString::fromUcs4(U"\U0001F600");

}  // namespace

struct SplitCase {
  const char* name;
  QString text;
  // Lengths in UTF-16 units, separators not counted. Both lists have one entry per part.
  QList<qsizetype> partLengths;
  QStringList separators;
};

class TranslationSplitter : public ::testing::TestWithParam<SplitCase> {};

TEST_P(TranslationSplitter, CutsAtLinesSpacesOrHardAndRebuildsTheText) {
  const SplitCase& c = GetParam();
  const auto parts = MavuTranslationSplitter::all(c.text);
  // Stops the test on a mismatch, because the loop indexes both expected lists by part number.
  ASSERT_EQ(parts.size(), c.partLengths.size());
  for (qsizetype i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(parts.at(i).text.size(), c.partLengths.at(i)) << i;
    EXPECT_EQ(parts.at(i).separator, c.separators.at(i)) << i;
    EXPECT_LE(parts.at(i).text.size(), MavuTranslationSplitter::kMaxUnits);
    // Must stop the test too, since front() and back() below need a text that is not empty.
    ASSERT_FALSE(parts.at(i).text.isEmpty());
    // Blanks at a cut belong to the separator before the part, so no part begins with one.
    EXPECT_FALSE(MavuTranslationSplitter::isTrimSpace(parts.at(i).text.front()));
    // No part ends in the middle of a surrogate pair.
    EXPECT_FALSE(parts.at(i).text.back().isHighSurrogate()) << i;
  }
  EXPECT_EQ(rebuild(parts), c.text);
}

// In HardBeforeSurrogatePair a cut at 1360 would split the pair, so the first part takes 1359
// units and the second has 2 + 2 = 4. The 700 pairs are 1400 units, and 1360 already falls between
// two pairs. A line feed at 1000 is used as the cut, but one at 500 is passed over for the space
// at 500 + 1 + 600 = 1101. A space right after the first letter still cuts, leaving a part of one
// unit, and the 1500 letters then split into 1360 and 140.
INSTANTIATE_TEST_SUITE_P(
    Table, TranslationSplitter,
    ::testing::Values(
        SplitCase{"Exactly1360", QString(1360, QLatin1Char('a')), {1360}, {QString()}},
        SplitCase{"Hard1361", QString(1361, QLatin1Char('a')), {1360, 1}, {QString(), QString()}},
        SplitCase{"HardBeforeSurrogatePair",
                  QString(1359, QLatin1Char('a')) + kPair + QStringLiteral("bc"),
                  {1359, 4},
                  {QString(), QString()}},
        SplitCase{"SurrogatePairsOnly", kPair.repeated(700), {1360, 40}, {QString(), QString()}},
        SplitCase{"LineFeedAfterHalf",
                  QString(1000, QLatin1Char('a')) + QStringLiteral("\n\n") +
                      QString(600, QLatin1Char('b')),
                  {1000, 600},
                  {QStringLiteral("\n\n"), QString()}},
        SplitCase{"EarlyLineFeedThenSpace",
                  QString(500, QLatin1Char('a')) + QStringLiteral("\n") +
                      QString(600, QLatin1Char('b')) + QStringLiteral(" ") +
                      QString(600, QLatin1Char('c')),
                  {1101, 600},
                  {QStringLiteral(" "), QString()}},
        SplitCase{"TrailingBlanksGoToTheSeparator",
                  QString(1200, QLatin1Char('a')) + QStringLiteral("  \t \n ") +
                      QString(300, QLatin1Char('b')),
                  {1200, 300},
                  {QStringLiteral("  \t \n "), QString()}},
        SplitCase{"LongWordAfterSpaceAtStartIsCutHard",
                  QStringLiteral("a ") + QString(1500, QLatin1Char('b')),
                  {1, 1360, 140},
                  {QStringLiteral(" "), QString(), QString()}},
        SplitCase{"NoBreakSpaceSeparates",
                  QString(1300, QLatin1Char('a')) + QStringLiteral(" \u00A0") +
                      QString(100, QLatin1Char('b')),
                  {1300, 100},
                  {QStringLiteral(" \u00A0"), QString()}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TranslationSplitterEdges, EmptyTextHasNoParts) {
  EXPECT_TRUE(MavuTranslationSplitter::all(QString()).isEmpty());
  // A lone high surrogate at the hard cut stays with the next part.
  const auto parts = MavuTranslationSplitter::all(QString(1359, QLatin1Char('a')) + kHigh +
                                                  QString(10, QLatin1Char('b')));
  // The text has 1359 + 1 + 10 = 1370 units. Cutting at 1360 would end the first part on the
  // surrogate, so the second part takes it and has 11 units.
  ASSERT_EQ(parts.size(), 2);
  EXPECT_EQ(parts.first().text.size(), 1359);
}

TEST(TranslationCache, KeepsTheMostRecent64) {
  MavuTranslationCache cache;
  for (int i = 0; i < 64; ++i)
    cache.put(QString::number(i), QStringLiteral("t") + QString::number(i));
  // Despite its name, take leaves the entry in the cache and only renews its age.
  EXPECT_EQ(cache.take(QStringLiteral("0")), QStringLiteral("t0"));  // now the most recent
  // The 65th entry pushes out the oldest. Since "0" was just renewed, that is "1".
  cache.put(QStringLiteral("64"), QStringLiteral("t64"));
  EXPECT_EQ(cache.size(), 64);
  EXPECT_TRUE(cache.contains(QStringLiteral("0")));
  EXPECT_FALSE(cache.contains(QStringLiteral("1")));
}

TEST(TranslationCache, KeyDependsOnTokenLanguageAndText) {
  const QString key = MavuTranslationCache::keyFor(QStringLiteral("t"), QStringLiteral("English"),
                                                   QStringLiteral("Привет"));
  // The key has a fixed length of 64 characters, whatever the inputs.
  EXPECT_EQ(key.size(), 64);
  // A missing token is a distinct input, so a translation cached without a session is not found
  // under a token.
  EXPECT_NE(key, MavuTranslationCache::keyFor(std::nullopt, QStringLiteral("English"),
                                              QStringLiteral("Привет")));
  EXPECT_NE(key, MavuTranslationCache::keyFor(QStringLiteral("u"), QStringLiteral("English"),
                                              QStringLiteral("Привет")));
  EXPECT_NE(key, MavuTranslationCache::keyFor(QStringLiteral("t"), QStringLiteral("Kazakh"),
                                              QStringLiteral("Привет")));
  // The same three inputs give the same key again, without which no lookup would hit.
  EXPECT_EQ(key, MavuTranslationCache::keyFor(QStringLiteral("t"), QStringLiteral("English"),
                                              QStringLiteral("Привет")));
}

namespace {

// A store whose reads wait until the gate object goes, as a locked keyring's do.
class HeldReadStore : public MavuSecureStore {
 public:
  explicit HeldReadStore(QObject* gate) : _gate(gate) {}
  QCoro::Task<std::optional<QString>> read(QString key) override {
    // Once the gate is gone, a read no longer waits and goes straight to the inner store.
    if (_gate) {
      auto opening = mavuSignalOrGone(_gate.data(), &QObject::destroyed);
      co_await std::move(opening);
    }
    auto reading = _inner.read(key);
    co_return co_await std::move(reading);
  }
  QCoro::Task<void> write(QString key, QString value) override { return _inner.write(key, value); }
  QCoro::Task<void> remove(QString key) override { return _inner.remove(key); }

 private:
  // Turns null by itself when the gate is deleted; a plain pointer would dangle and the check in
  // read() would still pass.
  QPointer<QObject> _gate;
  MavuMemorySecureStore _inner;
};

}  // namespace

// A reader queued behind a slow one outlives its client and that client's
// store: it fails instead of reaching into either.
TEST(AccountStorageName, ANamingKeyReaderOutlivesItsClient) {
  // Owned by the test and deleted by hand below, as its destruction is the signal that lets the
  // held read go on.
  auto* gate = new QObject;
  HeldReadStore slow(gate);
  // Starts first and stops at the held read, so the second call has something to queue behind.
  auto first = MavuAccountStorage::namingKey(slow);

  auto store = std::make_unique<MavuMemorySecureStore>();
  MavuApiOptions options;
  // A plain pointer without ownership: the store has to outlive the client, hence the order of the
  // resets below.
  options.secureStore = store.get();
  auto api = std::make_unique<MavuApi>(options);
  auto second = MavuAccountStorage::namingKey(*api);
  // Client first, then its store, while the second task is still pending. From here on that task
  // may touch neither.
  api.reset();
  store.reset();

  // Frees the first reader, and with it the queue.
  delete gate;
  // The first reader's store is still alive, so it gets its key of 32 even though that store began
  // empty.
  EXPECT_EQ(mavuWait(std::move(first)).size(), 32);
  // The second ends with an exception that its caller can catch, instead of hanging or reading
  // through a dead pointer.
  EXPECT_THROW(mavuWait(std::move(second)), MavuSecureStoreException);
}

TEST(AccountStorageName, IsStablePerAccountAndKey) {
  const QByteArray key(32, 'k');
  const QString name =
      MavuAccountStorage::nameFor(key, QStringLiteral("mavu.example.ru"), QStringLiteral("1001"));
  EXPECT_EQ(name.size(), 32);
  // The account id must not be readable in the name.
  EXPECT_FALSE(name.contains(QStringLiteral("1001")));
  // The host's letter case does not count: MAVU and mavu give one name, so an account keeps its
  // storage however the address was typed.
  EXPECT_EQ(name, MavuAccountStorage::nameFor(key, QStringLiteral("MAVU.example.ru"),
                                              QStringLiteral("1001")));
  EXPECT_NE(name, MavuAccountStorage::nameFor(key, QStringLiteral("mavu.example.ru"),
                                              QStringLiteral("1002")));
  EXPECT_NE(name, MavuAccountStorage::nameFor(key, QStringLiteral("other.example.ru"),
                                              QStringLiteral("1001")));
  // The same account under another key gets another name, so losing the key means losing the way
  // to the old name.
  EXPECT_NE(name,
            MavuAccountStorage::nameFor(QByteArray(32, 'j'), QStringLiteral("mavu.example.ru"),
                                        QStringLiteral("1001")));
}
