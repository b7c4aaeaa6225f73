// The own profile summary as read from its answer, the counters, and the
// media links of a profile: absolute links, the revision parameter, the one
// check every media link passes.
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

#include "services/profile/mavu_profile_links.h"
#include "services/profile/mavu_profile_summary.h"

namespace {

// Checks the reading of a user's own profile answer and the link functions it depends on. json()
// feeds literals to MavuProfileSummary::read(), which resolves picture and cover links, formats
// counters and takes the site's host to judge an activity cover. The link functions and the
// counter are also tested alone through tables of input and expected text. Unusable input yields
// an empty link, a dash or a default name here, not an exception.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

// One row of the link table; an empty `expected` means that the stored link is refused.
struct MediaCase {
  const char* stored;
  const char* base;
  const char* expected;
};

TEST(ProfileLinks, AbsoluteMediaUrlTakesTheStepsInOrder) {
  const MediaCase cases[] = {
      {"  ", "https://h/files/", ""},
      {"/uploads/a.jpg", "https://h/files/", "https://h/files/uploads/a.jpg"},
      {"/uploads/a.jpg", "https://h/files///", "https://h/files/uploads/a.jpg"},
      {"///uploads/a.jpg", "https://h/files/", ""},
      {"uploads//a.jpg", "https://h/files", "https://h/files/uploads//a.jpg"},
      {" https://cdn.example/a.jpg?w=2 ", "", "https://cdn.example/a.jpg?w=2"},
      // ".." and "\" refuse even a whole https link.
      {"https://cdn.example/../a.jpg", "https://h/", ""},
      {"https://cdn.example/a\\b.jpg", "https://h/", ""},
      {"a/../b.jpg", "https://h/", ""},
      {"//evil.example/a.jpg", "https://h/", ""},
      {"http://h/a.jpg", "https://h/", ""},
      {"data:image/png;base64,AAAA", "https://h/", ""},
      {"a.jpg?x=1", "https://h/", ""},
      {"a.jpg#x", "https://h/", ""},
      {"a.jpg", "", ""},
      {"a.jpg", "http://h/", ""},
      {"a.jpg", "https:///nohost", ""},
      {"https:///a.jpg", "https://h/", "https://h/https:///a.jpg"},
  };
  for (const MediaCase& c : cases) {
    EXPECT_EQ(mavuAbsoluteMediaUrl(QString::fromUtf8(c.stored), QString::fromUtf8(c.base)),
              QString::fromUtf8(c.expected))
        << c.stored << " | " << c.base;
  }
}

TEST(ProfileLinks, MediaLinkNeedsHttpsHostAndNoUserInfo) {
  EXPECT_TRUE(mavuIsMediaLink(QStringLiteral("https://h/a.jpg")));
  // Scheme and host are fine in this row and the next, so the part before "@" alone causes the
  // refusal.
  EXPECT_FALSE(mavuIsMediaLink(QStringLiteral("https://user@h/a.jpg")));
  EXPECT_FALSE(mavuIsMediaLink(QStringLiteral("https://user:pw@h/a.jpg")));
  EXPECT_FALSE(mavuIsMediaLink(QStringLiteral("http://h/a.jpg")));
  EXPECT_FALSE(mavuIsMediaLink(QStringLiteral("https:///a.jpg")));
  EXPECT_FALSE(mavuIsMediaLink(QStringLiteral("/a.jpg")));
}

TEST(ProfileLinks, WithRevisionEditsOnlyItsOwnParameter) {
  struct Case {
    const char* link;
    int revision;
    const char* expected;
  };
  // An old mavu_revision is taken out and the new one goes to the end of the query, before a
  // fragment: "?mavu_revision=1&w=2" with 3 gives "?w=2&mavu_revision=3". A second call therefore
  // replaces the number instead of adding another. Links that are not absolute https come back
  // unchanged.
  const Case cases[] = {
      {"https://h/c.jpg?w=2", 2, "https://h/c.jpg?w=2&mavu_revision=2"},
      {"https://h/c.jpg", 0, "https://h/c.jpg?mavu_revision=0"},
      {"https://h/c.jpg?mavu_revision=1&w=2", 3, "https://h/c.jpg?w=2&mavu_revision=3"},
      // Other parameters byte for byte: encodings, empty pieces, order.
      {"https://h/c.jpg?b=%2F&&a=x+y", 1, "https://h/c.jpg?b=%2F&&a=x+y&mavu_revision=1"},
      {"https://h/c.jpg?w=1#top", 4, "https://h/c.jpg?w=1&mavu_revision=4#top"},
      {"https://h/c.jpg?", 1, "https://h/c.jpg?mavu_revision=1"},
      {"http://h/c.jpg", 1, "http://h/c.jpg"},
      {"", 1, ""},
      {"relative/c.jpg", 1, "relative/c.jpg"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mavuWithRevision(QString::fromUtf8(c.link), c.revision),
              QString::fromUtf8(c.expected))
        << c.link;
  }
}

TEST(ProfileSummary, CountersShowWholeNumbersDigitTextsOrADash) {
  // Numbers are cut, not rounded, so 12.7 shows "12". Digit texts pass untouched, which keeps the
  // zeros of "007". Empty text, null, a boolean and negative values give the dash, so an unknown
  // count is not mistaken for 0.
  const std::pair<QJsonValue, const char*> cases[] = {
      {QJsonValue(12.7), "12"},
      {QJsonValue(0), "0"},
      {QJsonValue(42), "42"},
      {QJsonValue(QStringLiteral("007")), "007"},
      {QJsonValue(-1), "—"},
      {QJsonValue(QStringLiteral("12a")), "—"},
      {QJsonValue(QStringLiteral("")), "—"},
      {QJsonValue(), "—"},
      {QJsonValue(QStringLiteral("-3")), "—"},
      {QJsonValue(true), "—"},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(mavuProfileCounter(value), QString::fromUtf8(expected));
  }
}

TEST(ProfileSummary, ReadsTheUserRecordWithItsRules) {
  // The first and last names are blank, which makes the trimmed "name" the display name. The
  // picture is relative and needs system_uploads as its base, while the cover is already a whole
  // link.
  const QJsonObject answer = json(R"({"data":{
      "user":{"user_name":"@@anna","user_firstname":"  ","user_lastname":"",
              "name":" Анна К. ","user_picture":"/p/a.jpg","user_cover_url":"https://c/x.jpg",
              "user_bio":"  о себе  ","user_id":7,"posts_count":"007","friends_count":-2,
              "user_verified":"1","professional_badges":["singer","critic","other"]},
      "system":{"system_uploads":"https://h/files/"}}})");
  const MavuProfileSummary summary = MavuProfileSummary::read(answer, QStringLiteral("h"));
  EXPECT_EQ(summary.userName, QStringLiteral("anna"));
  EXPECT_EQ(summary.displayName, QStringLiteral("Анна К."));
  EXPECT_EQ(summary.pictureLink, QStringLiteral("https://h/files/p/a.jpg"));
  EXPECT_EQ(summary.coverLink, QStringLiteral("https://c/x.jpg"));
  EXPECT_EQ(summary.biography, QStringLiteral("о себе"));
  EXPECT_EQ(summary.userId, QStringLiteral("7"));
  EXPECT_EQ(summary.postsCount, QStringLiteral("007"));
  EXPECT_EQ(summary.friendsCount, QStringLiteral("—"));
  // The reader sets the order, not the answer: "singer" is sent before "critic" but comes after
  // it. The text "1" is enough for "verified", and "other" is dropped.
  EXPECT_EQ(summary.badges, (QStringList{QStringLiteral("verified"), QStringLiteral("critic"),
                                         QStringLiteral("singer")}));
  EXPECT_TRUE(summary.isSinger());

  // No activity_status was sent, and that reads as no value rather than an empty status.
  EXPECT_FALSE(summary.activity.has_value());
}

TEST(ProfileSummary, NamesAndMissingSystemLeaveRelativeLinksUnresolved) {
  const MavuProfileSummary summary = MavuProfileSummary::read(
      json(R"({"data":{"user":{"user_firstname":" Анна ","user_lastname":"Ким",
                               "user_picture":"a.jpg","user_biography":"b","user_bio":"c"}}})"),
      QString());
  EXPECT_EQ(summary.displayName, QStringLiteral("Анна Ким"));
  // Without system_uploads there is no base for "a.jpg", so the link is empty instead of half
  // resolved.
  EXPECT_EQ(summary.pictureLink, QString());
  // user_biography wins over user_bio when both are sent.
  EXPECT_EQ(summary.biography, QStringLiteral("b"));
  // A list in place of the data object is read like an empty record, so the screen gets a
  // placeholder name and dashes.
  const MavuProfileSummary empty = MavuProfileSummary::read(json(R"({"data":[]})"), QString());
  EXPECT_EQ(empty.displayName, QStringLiteral("Пользователь"));
  EXPECT_EQ(empty.postsCount, QStringLiteral("—"));
  EXPECT_TRUE(empty.badges.isEmpty());
}

// The status is read with the site's host: a broadcast's cover is kept only
// when served from it.
TEST(ProfileSummary, ReadsTheActivityStatusAgainstTheSiteHost) {
  // The host in this link is what the two readings below compare with the host passed to read().
  const QString cover = QStringLiteral("https://mavu.example.ru/mavu_gateway/music_art.php?id=") +
                        QString(64, QLatin1Char('a'));
  const QJsonObject status{
      {"kind", "music_broadcast"}, {"track_title", "Белые ночи"}, {"track_cover", cover}};
  const QJsonObject answer{
      {"data", QJsonObject{{"user", QJsonObject{{"activity_status", status}}}}}};
  const MavuProfileSummary here =
      MavuProfileSummary::read(answer, QStringLiteral("mavu.example.ru"));
  ASSERT_TRUE(here.activity.has_value());
  EXPECT_EQ(here.activity->title(), QStringLiteral("Белые ночи"));
  EXPECT_EQ(here.activity->trackCover(), cover);
  // The same answer read for another host keeps the status and loses just its cover.
  const MavuProfileSummary elsewhere =
      MavuProfileSummary::read(answer, QStringLiteral("other.example.ru"));
  ASSERT_TRUE(elsewhere.activity.has_value());
  EXPECT_TRUE(elsewhere.activity->trackCover().isEmpty());
}

}  // namespace
