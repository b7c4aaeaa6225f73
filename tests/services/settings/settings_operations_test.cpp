// The release check, the verification record and the application against the
// local gateway; the release and status readings as tables of cases.
#include <QJsonArray>
#include <QJsonDocument>

#include "operations_fixture.h"
#include "services/appearance/mavu_profile_template.h"
#include "services/gateway/mavu_json.h"
#include "services/settings/mavu_settings_operations.h"

namespace {

// Checks how release and verification data are read, first from JSON built in the test and then
// through calls to the fixture's gateway. The release cases start from one accepted object and
// change a single member, so a refusal points to one rule. In the gateway tests a one-time answer,
// a changed entry or a fault affects the calls after it, so the order of steps matters.
const QString kHost = QStringLiteral("mavu.example.ru");

// The number 5 among the changes is there to be dropped: the accepted list holds just the two
// strings. The size is 1024 * 1024 bytes, which gives the label "1.0 МБ".
QJsonObject goodRelease() {
  return QJsonObject{{"published", true},
                     {"latest_version", "2.4.1"},
                     {"build", 240},
                     {"size", 1048576},
                     {"download_url", "https://mavu.example.ru/111111111/MAVU-2.4.1-240.apk"},
                     {"changes", QJsonArray{"Добавлено: x", 5, "y"}}};
}

struct ReleaseCase {
  const char* name;
  const char* key;
  QJsonValue value;
  const char* error;  // nullptr: accepted
};

}  // namespace

TEST(SocialReleaseReading, AcceptsOnlyWellFormedReleases) {
  // Version 123456.0.999999 is well formed, so it passes the version rule and fails because the
  // address still names 2.4.1. The limits are tested one step above: 2100000001 and 536870913 are
  // refused here, while 2100000000 and 536870912 are accepted at the end of the test.
  const std::vector<ReleaseCase> cases = {
      {"good", nullptr, {}, nullptr},
      {"version the address does not name", "latest_version", "123456.0.999999",
       "Invalid download URL"},
      {"two groups", "latest_version", "1.2", "Invalid release data"},
      {"seven digits", "latest_version", "1234567.0.1", "Invalid release data"},
      {"trailing line feed", "latest_version", "2.4.1\n", "Invalid release data"},
      {"non-ASCII digits", "latest_version", "٢.4.1", "Invalid release data"},
      {"version as number", "latest_version", 2.4, "Invalid release data"},
      {"build 0", "build", 0, "Invalid release data"},
      {"build as text", "build", "5", "Invalid release data"},
      {"build as fraction", "build", 240.5, "Invalid release data"},
      {"build above the limit", "build", 2100000001LL, "Invalid release data"},
      {"size as text", "size", "240", "Invalid release data"},
      {"size above the limit", "size", 536870913LL, "Invalid release data"},
      {"size 0", "size", 0, "Invalid release data"},
      {"other path", "download_url", "https://mavu.example.ru/1/MAVU-2.4.1-240.apk",
       "Invalid download URL"},
      {"other build", "download_url", "https://mavu.example.ru/111111111/MAVU-2.4.1-241.apk",
       "Invalid download URL"},
      {"port", "download_url", "https://mavu.example.ru:443/111111111/MAVU-2.4.1-240.apk",
       "Invalid download URL"},
      {"trailing slash", "download_url", "https://mavu.example.ru/111111111/MAVU-2.4.1-240.apk/",
       "Invalid download URL"},
      {"http", "download_url", "http://mavu.example.ru/111111111/MAVU-2.4.1-240.apk",
       "Invalid download URL"},
      {"upper-case host", "download_url", "https://MAVU.example.ru/111111111/MAVU-2.4.1-240.apk",
       "Invalid download URL"},
      {"address missing", "download_url", QJsonValue(), "Invalid download URL"},
  };
  for (const ReleaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    QJsonObject data = goodRelease();
    // insert() replaces the existing member. A default QJsonValue is null, not undefined, so the
    // "address missing" case keeps the key with a null value.
    if (c.key) data.insert(QLatin1String(c.key), c.value);
    if (!c.error) {
      const auto release = SocialRelease::fromData(data, kHost);
      ASSERT_TRUE(release.has_value());
      EXPECT_EQ(release->latestVersion, QStringLiteral("2.4.1"));
      EXPECT_EQ(release->build, 240);
      EXPECT_EQ(release->sizeLabel(), QStringLiteral("1.0 МБ"));
      EXPECT_EQ(release->changes, (QStringList{"Добавлено: x", "y"}));
      EXPECT_EQ(release->downloadUri.toString(),
                QStringLiteral("https://mavu.example.ru/111111111/MAVU-2.4.1-240.apk"));
      continue;
    }
    // An exception of another type escapes this catch and fails the test. ADD_FAILURE does not
    // stop the loop, so the remaining cases still run.
    try {
      SocialRelease::fromData(data, kHost);
      ADD_FAILURE() << "accepted";
    } catch (const MavuFormatException& error) {
      EXPECT_STREQ(error.what(), c.error);
    }
  }
  // Numbers written as reals, through the decoding every answer takes.
  for (const char* build : {"240.0", "2.4e2", "240.5"}) {
    SCOPED_TRACE(build);
    QJsonObject data = goodRelease();
    data.remove("build");
    // The build is added as text because QJsonDocument would write the double 240.0 back as 240.
    // Cutting the closing brace and appending gives, for example, ...,"build":2.4e2}.
    QByteArray text = QJsonDocument(data).toJson(QJsonDocument::Compact);
    text.chop(1);
    text += QByteArray(",\"build\":") + build + "}";
    const QJsonObject decoded = decodeMavuJsonNow(QString::fromUtf8(text)).toObject();
    EXPECT_THROW(SocialRelease::fromData(decoded, kHost), MavuFormatException);
  }
  // The largest groups with their own address are accepted.
  QJsonObject largest = goodRelease();
  // Six digits in a group pass here, while the table refuses seven. The address has to change
  // along with version and build, since it names both.
  largest.insert("latest_version", "123456.0.999999");
  largest.insert("build", 2100000000LL);
  largest.insert("size", 536870912LL);
  largest.insert("download_url",
                 "https://mavu.example.ru/111111111/MAVU-123456.0.999999-2100000000.apk");
  largest.remove("changes");
  const auto release = SocialRelease::fromData(largest, kHost);
  ASSERT_TRUE(release);
  EXPECT_TRUE(release->changes.isEmpty());
  EXPECT_EQ(release->sizeLabel(), QStringLiteral("512.0 МБ"));
}

TEST(SocialReleaseReading, UnpublishedIsAbsentWhateverElse) {
  // 1, "true" and null do not count as published. The build here would be refused in a published
  // release, so getting no exception shows that the flag decides first.
  for (const QJsonValue& published :
       {QJsonValue(false), QJsonValue(1), QJsonValue("true"), QJsonValue()}) {
    QJsonObject data{{"published", published}, {"build", "garbage"}};
    EXPECT_FALSE(SocialRelease::fromData(data, kHost).has_value());
  }
}

TEST(VerificationRecordReading, StatusesFollowTheSharedIntegerParse) {
  struct Case {
    const char* name;
    QJsonObject data;
    bool enabled;
    std::optional<qint64> profile, critic, singer;
  };
  // With verified true the profile status is 1 although standard_status says 0. Otherwise 0 is
  // taken as number or text, while 1 and 2 give none. Roles accept more: -1 and 2 are kept and
  // "-1" becomes -1, but "abc" and " 1" give none. They are read even when enabled is missing.
  const std::vector<Case> cases = {
      {"verified wins",
       {{"enabled", true}, {"verified", true}, {"standard_status", 0}},
       true,
       1,
       {},
       {}},
      {"pending as text", {{"enabled", true}, {"standard_status", "0"}}, true, 0, {}, {}},
      {"pending as number", {{"enabled", true}, {"standard_status", 0}}, true, 0, {}, {}},
      {"1 is not verified", {{"enabled", true}, {"standard_status", "1"}}, true, {}, {}, {}},
      {"2", {{"enabled", true}, {"standard_status", 2}}, true, {}, {}, {}},
      {"enabled 1 is closed", {{"enabled", 1}}, false, {}, {}, {}},
      {"enabled text is closed", {{"enabled", "1"}}, false, {}, {}, {}},
      {"roles",
       {{"enabled", true}, {"statuses", QJsonObject{{"critic", -1}, {"singer", "abc"}}}},
       true,
       {},
       -1,
       {}},
      {"roles as text",
       {{"statuses", QJsonObject{{"critic", "-1"}, {"singer", 2}}}},
       false,
       {},
       -1,
       2},
      {"role with spaces", {{"statuses", QJsonObject{{"critic", " 1"}}}}, false, {}, {}, {}},
      {"statuses not an object", {{"statuses", QJsonArray{1, 2}}}, false, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto record = MavuVerificationRecord::fromData(c.data);
    EXPECT_EQ(record.enabled, c.enabled);
    // Both sides are optionals, so a 0 where no status is expected fails too.
    EXPECT_EQ(record.profileStatus, c.profile);
    EXPECT_EQ(record.criticStatus, c.critic);
    EXPECT_EQ(record.singerStatus, c.singer);
  }
}

class SettingsOperations : public OperationsFixture {
 protected:
  MavuSettingsOperations& settings() { return operations<MavuSettingsOperations>(); }
};

TEST_F(SettingsOperations, DemoReleaseFromTheGateway) {
  const auto release = mavuWait(settings().loadRelease());
  ASSERT_TRUE(release.has_value());
  EXPECT_EQ(release->latestVersion, QStringLiteral("2.4.1"));
  EXPECT_EQ(release->build, 240);
  EXPECT_EQ(release->changes.size(), 4);
  EXPECT_EQ(settings().webHost(), QStringLiteral("127.0.0.1"));

  // An array in place of the object is an error, while a missing release below gives an empty
  // optional. The one-time answer is used up by the next load, so the last load sees the gateway's
  // state again.
  answerDataOnce(QStringLiteral("mavu/app/version"), QJsonArray{});
  try {
    mavuWait(settings().loadRelease());
    ADD_FAILURE() << "accepted";
  } catch (const MavuFormatException& error) {
    EXPECT_STREQ(error.what(), "Missing release data");
  }
  gateway.state(QStringLiteral("settings")).remove(QStringLiteral("release"));
  EXPECT_FALSE(mavuWait(settings().loadRelease()).has_value());
}

TEST_F(SettingsOperations, ApplicationSetsTheRoleUnderReview) {
  signInDemo();
  auto record = mavuWait(settings().verification());
  EXPECT_TRUE(record.enabled);
  // Critic starts at -1, so the 0 read after the application shows that the application changed
  // it.
  EXPECT_EQ(record.criticStatus, -1);
  EXPECT_EQ(record.singerStatus, 0);
  EXPECT_FALSE(record.profileStatus.has_value());

  mavuWait(settings().applyForVerification("critic", "  Пишу рецензии \n", " https://x.ru "));
  // Take this call before the next verification(), which uses the same path: a later lookup would
  // find that read instead of the POST.
  const MavuGatewayCall call = lastCall(QStringLiteral("mavu/profile/verification"));
  EXPECT_EQ(call.method, QStringLiteral("POST"));
  // Comparing the raw text fixes the member order as well, and shows that the spaces and line feed
  // around both texts were trimmed.
  EXPECT_EQ(
      call.rawBody.contains(
          R"("body":{"category":"critic","message":"Пишу рецензии","evidence":"https://x.ru"})"),
      true)
      << call.rawBody.toStdString();
  record = mavuWait(settings().verification());
  EXPECT_EQ(record.criticStatus, 0);

  gateway.state(QStringLiteral("settings"))
      .insert(QStringLiteral("refuse_applications"), QStringLiteral("Заявка отклонена"));
  try {
    mavuWait(settings().applyForVerification("singer", "", ""));
    ADD_FAILURE() << "accepted";
  } catch (const MavuApiException& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Заявка отклонена"));
  }

  answerDataOnce(QStringLiteral("mavu/profile/verification"), QJsonArray{});
  EXPECT_ANY_THROW(mavuWait(settings().verification()));
}

TEST_F(SettingsOperations, ProfileTemplatePublishesEveryEcho) {
  signInDemo();
  // The instance is shared by the whole process. Without the reset, a choice left by an earlier
  // test could satisfy the selected() check even if load() published nothing.
  MavuProfileTemplate::instance().resetForTesting();
  EXPECT_EQ(mavuWait(MavuProfileTemplate::load(api())), QStringLiteral("wide_cover"));
  EXPECT_EQ(MavuProfileTemplate::instance().selected(), QStringLiteral("wide_cover"));
  EXPECT_EQ(mavuWait(MavuProfileTemplate::save(api(), "compact")), QStringLiteral("compact"));
  EXPECT_EQ(MavuProfileTemplate::instance().selected(), QStringLiteral("compact"));
  // A failed load must throw and leave the last published choice, "compact", in place.
  gateway.setFault(QStringLiteral("mavu/profile/preferences"),
                   MavuGatewayFault::httpStatus(500, {}));
  EXPECT_ANY_THROW(mavuWait(MavuProfileTemplate::load(api())));
  EXPECT_EQ(MavuProfileTemplate::instance().selected(), QStringLiteral("compact"));
  gateway.clearFaults();
  EXPECT_EQ(settings().verificationFormUrl().toString(),
            QStringLiteral("https://127.0.0.1/settings/verification"));
}
