// The visitor's reading of another user's summary: the strict checks, the
// user whitelist, details, paging, the official account's four marks.
#include <QJsonArray>
#include <QJsonDocument>

#include "operations_fixture.h"
#include "services/profile/mavu_profile_operations.h"
#include "services/profile/mavu_public_profile.h"

namespace {

// Checks how another user's summary is turned into a MavuPublicProfile, first from hand-made
// answers and then from those of the test gateway. response() and summary() build answers,
// visitorView() reads them for the asked id and a fixed site host, and an answer that fails the
// strict checks throws MavuApiException. Once those checks pass, unusable optional parts such as
// details, next_page or friends_count are left out without failing the whole profile. The gateway
// tests need the demo user signed in first.
QJsonObject response(QJsonObject data) { return QJsonObject{{"data", data}}; }

// Builds an answer that passes the strict checks: version 1 and a user with the given id. The id
// is inserted last, so it replaces a user_id in `user`, and a key in `extra` replaces the default
// of the same name in the data.
QJsonObject summary(const QString& id, QJsonObject extra = {}, QJsonObject user = {}) {
  user.insert("user_id", id);
  QJsonObject data{{"profile_view_version", 1}, {"user", user}};
  for (auto it = extra.begin(); it != extra.end(); ++it) data.insert(it.key(), it.value());
  return response(data);
}

QJsonObject fromJson(const char* json) { return QJsonDocument::fromJson(json).object(); }

const QString kSite = QStringLiteral("mavu.example");

// The asked id is passed beside the answer because the reader compares it with the user_id inside.
MavuPublicProfile visitorView(const QJsonObject& response, const QString& requestedId) {
  return MavuPublicProfile::fromResponse(response, requestedId, kSite);
}

struct RefusedCase {
  const char* name;
  const char* response;
  const char* requested;
};

// The version must be the number 1, so the text "1" is refused. In the last row the answer itself
// is good for user 15; asking for "015" is what fails, so a leading zero is not skipped to make
// the ids match.
const RefusedCase kRefused[] = {
    {"DataIsNoMap", R"({"data": []})", "15"},
    {"NoData", R"({})", "15"},
    {"VersionTwo", R"({"data": {"profile_view_version": 2, "user": {"user_id": 15}}})", "15"},
    {"VersionAsText", R"({"data": {"profile_view_version": "1", "user": {"user_id": 15}}})", "15"},
    {"NoVersion", R"({"data": {"user": {"user_id": 15}}})", "15"},
    {"UserIsNoMap", R"({"data": {"profile_view_version": 1, "user": "15"}})", "15"},
    {"AnotherUser", R"({"data": {"profile_view_version": 1, "user": {"user_id": 16}}})", "15"},
    {"LeadingZeroAsked", R"({"data": {"profile_view_version": 1, "user": {"user_id": 15}}})",
     "015"},
};

class PublicProfileRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(PublicProfileRefused, FailsWithTheOneMessage) {
  // A try block is used instead of EXPECT_THROW because the exception's contents are checked too.
  // ADD_FAILURE catches the case where nothing is thrown.
  try {
    visitorView(fromJson(GetParam().response), QString::fromLatin1(GetParam().requested));
    ADD_FAILURE() << "accepted";
  } catch (const MavuApiException& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Не удалось загрузить профиль"));
    // The answer was refused while being read, not by an HTTP status, so neither a status nor an
    // error code is set.
    EXPECT_FALSE(error.statusCode().has_value());
    EXPECT_FALSE(error.errorCode().has_value());
  }
}

// The row names become test names, which gtest requires to be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Table, PublicProfileRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PublicProfile, KeepsOnlyTheWhitelistedUserKeysInOrder) {
  const auto profile = visitorView(summary("15", {},
                                           {{"user_email", "a@b.c"},
                                            {"user_phone", "+7 900"},
                                            {"user_name", "ivan"},
                                            {"user_cover", QJsonValue::Null},
                                            {"friends_count", 3},
                                            {"password", "x"}}),
                                   "15");
  // QJsonObject returns its keys sorted, so the expected list is alphabetical whatever the order
  // of insertion. user_id comes from summary().
  EXPECT_EQ(profile.user().keys(),
            QStringList({"friends_count", "user_cover", "user_id", "user_name"}));
  // A key present without a value is copied as present.
  EXPECT_TRUE(profile.user().value("user_cover").isNull());
}

TEST(PublicProfile, NextPageWithinOneTo500) {
  // Both ends of the range count as pages: 1 and 500 pass, 0 and 501 give no page. Digits sent as
  // text are read like a number, so "3" gives 3.
  const struct {
    QJsonValue value;
    std::optional<int> page;
  } cases[] = {{3, 3},
               {"3", 3},
               {1, 1},
               {500, 500},
               {0, std::nullopt},
               {-1, std::nullopt},
               {501, std::nullopt},
               {"x", std::nullopt},
               {QJsonValue::Undefined, std::nullopt}};
  for (const auto& c : cases) {
    QJsonObject extra;
    // Undefined in the table stands for an answer without the key.
    if (!c.value.isUndefined()) extra.insert("next_page", c.value);
    EXPECT_EQ(visitorView(summary("15", extra), "15").nextPage(), c.page)
        << QJsonDocument(QJsonObject{{"v", c.value}}).toJson().toStdString();
  }
}

TEST(PublicProfile, DetailsOfKnownKindsWithAValueInServerOrder) {
  // Two of these six entries survive. The website is blank once trimmed, the phone is not a kind
  // shown to visitors, the plain text is no record, and the city has no value.
  const QJsonArray details{
      QJsonObject{{"key", "website"}, {"label", "Сайт"}, {"value", "   "}},
      QJsonObject{{"key", "phone"}, {"label", "Телефон"}, {"value", "+7 900"}},
      QJsonObject{{"key", "work"}, {"label", "Работа"}, {"value", "Журнал"}},
      "not a record",
      QJsonObject{{"key", "birthday"}, {"label", "День рождения"}, {"value", 1990}},
      QJsonObject{{"key", "city"}, {"label", "Город"}}};
  const auto profile = visitorView(
      summary("15", {{"details", details}, {"posts", QJsonArray{QJsonObject{{"post_id", 7}}, 3}}}),
      "15");
  ASSERT_EQ(profile.details().size(), 2);
  EXPECT_EQ(profile.details()[0], (MavuProfileDetail{"work", "Работа", "Журнал"}));
  // A number as its text.
  EXPECT_EQ(profile.details()[1], (MavuProfileDetail{"birthday", "День рождения", "1990"}));
  // The bare 3 in the list is no record and is skipped, while the post beside it is kept.
  ASSERT_EQ(profile.posts().size(), 1);
  // A details value that is no list gives none.
  EXPECT_TRUE(visitorView(summary("15", {{"details", "city"}}), "15").details().isEmpty());
}

TEST(PublicProfile, FriendsCount) {
  // Zero is a real count and stays apart from no value, which stands for a negative, unreadable or
  // missing one.
  const struct {
    QJsonValue value;
    std::optional<qint64> count;
  } cases[] = {{"-1", std::nullopt},
               {"0", 0},
               {0, 0},
               {12, 12},
               {"x", std::nullopt},
               {QJsonValue::Undefined, std::nullopt}};
  for (const auto& c : cases) {
    QJsonObject user;
    if (!c.value.isUndefined()) user.insert("friends_count", c.value);
    EXPECT_EQ(visitorView(summary("15", {}, user), "15").friendsCount(), c.count);
  }
}

TEST(PublicProfile, FlagsCountOnlyAsTheBooleanTrue) {
  // Neither 1 nor "true" is converted, so a loosely typed answer cannot turn on friendship or
  // messaging.
  const auto loose = visitorView(summary("15", {{"is_friend", 1}, {"can_message", "true"}}), "15");
  EXPECT_FALSE(loose.isFriend());
  EXPECT_FALSE(loose.canMessage());
  const auto strict =
      visitorView(summary("15", {{"is_friend", true}, {"can_message", true}}), "15");
  EXPECT_TRUE(strict.isFriend());
  EXPECT_TRUE(strict.canMessage());
}

TEST(PublicProfile, TheOfficialAccountNeedsAllFourMarks) {
  // The first row carries all four marks; each later row spoils one of them, so no single mark can
  // be dropped from the check unnoticed.
  const struct {
    const char* name;
    const char* id;
    QJsonValue flag;
    const char* userName;
    QJsonValue verified;
    bool official;
  } cases[] = {
      {"all four", "2", true, "mavuff", true, true},
      {"another id", "3", true, "mavuff", true, false},
      {"another name", "2", true, "mavu", true, false},
      {"verified as 1", "2", true, "mavuff", 1, false},
      {"flag as 1", "2", 1, "mavuff", true, false},
      {"no flag", "2", QJsonValue::Undefined, "mavuff", true, false},
  };
  for (const auto& c : cases) {
    QJsonObject extra;
    // The flag belongs beside the user record, while the name and the verified mark are inside it.
    if (!c.flag.isUndefined()) extra.insert("is_system_account", c.flag);
    // The row's id is used for the answer and the request alike; otherwise the id check would
    // throw before the marks are looked at.
    const auto profile = visitorView(
        summary(c.id, extra, {{"user_name", c.userName}, {"user_verified", c.verified}}),
        QString::fromLatin1(c.id));
    EXPECT_EQ(profile.isSystemAccount(), c.official) << c.name;
  }
}

TEST(PublicProfile, KeepsTheSiteHostForTheUsersReading) {
  EXPECT_EQ(visitorView(summary("15"), "15").siteHost(), kSite);
}

TEST(PublicProfile, DetailFieldsInTextForm) {
  // read() itself filters nothing: a missing or null field becomes empty text, 5 becomes "5", true
  // becomes "true", and even an empty record gives a detail. Kinds and blank values are sorted out
  // when the profile reads its list.
  const struct {
    QJsonObject record;
    MavuProfileDetail detail;
  } cases[] = {
      {{{"key", "city"}, {"label", "Город"}, {"value", "Казань"}}, {"city", "Город", "Казань"}},
      {{{"key", "birthday"}, {"value", 1990}}, {"birthday", "", "1990"}},
      {{{"key", QJsonValue::Null}, {"label", QJsonValue::Null}, {"value", "x"}}, {"", "", "x"}},
      {{{"label", 5}, {"value", true}}, {"", "5", "true"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MavuProfileDetail::read(c.record), c.detail)
        << QJsonDocument(c.record).toJson().toStdString();
  }
}

// Runs the same reading on answers that come through the gateway, signed in as the demo user
// before each test.
class PublicProfileOverGateway : public OperationsFixture {
 protected:
  void SetUp() override { signInDemo(); }
  MavuProfileOperations& profile() { return operations<MavuProfileOperations>(); }
};

TEST_F(PublicProfileOverGateway, TheServiceSummaryLosesItsPrivateKeys) {
  // friendProfile() hands back the raw answer, so the whitelist is applied here by visitorView().
  const auto ivan =
      visitorView(wait(profile().friendProfile(QStringLiteral("1003"))), QStringLiteral("1003"));
  EXPECT_FALSE(ivan.user().contains("user_email"));
  EXPECT_FALSE(ivan.user().contains("user_phone"));
  for (const MavuProfileDetail& detail : ivan.details()) EXPECT_NE(detail.key, "phone");
  EXPECT_TRUE(ivan.isFriend());
  EXPECT_TRUE(ivan.canMessage());
  EXPECT_FALSE(ivan.isSystemAccount());

  const auto official =
      visitorView(wait(profile().friendProfile(QStringLiteral("2"))), QStringLiteral("2"));
  EXPECT_TRUE(official.isSystemAccount());

  // A refusal by the service arrives with its HTTP status, unlike the reading failures above,
  // which have none.
  EXPECT_EQ(failure(profile().friendProfile(QStringLiteral("1008"))).statusCode(), 403);
}

// The operation that reads the answer checks it the same way and keeps the
// asked-for page.
TEST_F(PublicProfileOverGateway, TheReadOperationChecksTheAnswer) {
  const MavuPublicProfile ivan = wait(profile().publicProfile(QStringLiteral("1003"), 1));
  EXPECT_EQ(ivan.user().value("user_name"), QJsonValue("ivan"));
  // The id travels as text and the page as a number; the comparison is strict about both types.
  EXPECT_EQ(lastCall(QStringLiteral("mavu/profile/summary")).query,
            QJsonObject({{"user_id", "1003"}, {"page", 1}}));

  // The next answer is for user 16 while 1003 is asked for, so the operation has to fail with the
  // reader's own message.
  answerDataOnce(QStringLiteral("mavu/profile/summary"),
                 QJsonObject{{"profile_view_version", 1}, {"user", QJsonObject{{"user_id", 16}}}});
  EXPECT_EQ(failure(profile().publicProfile(QStringLiteral("1003"))).message(),
            QStringLiteral("Не удалось загрузить профиль"));
  // An id of "0" is reported as a caller's mistake with std::invalid_argument, not as an API
  // failure.
  EXPECT_THROW(wait(profile().publicProfile(QStringLiteral("0"))), std::invalid_argument);
}

}  // namespace
