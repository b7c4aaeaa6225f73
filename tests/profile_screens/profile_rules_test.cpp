// The own profile's reading rules: media links, the revision parameter,
// counters, the summary, the tab filters and the photo frame's geometry.
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

#include "screens/profile/mavu_profile_image_frame.h"
#include "screens/profile/mavu_profile_links.h"
#include "screens/profile/mavu_profile_summary.h"

namespace {

QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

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
  const QJsonObject answer = json(R"({"data":{
      "user":{"user_name":"@@anna","user_firstname":"  ","user_lastname":"",
              "name":" Анна К. ","user_picture":"/p/a.jpg","user_cover_url":"https://c/x.jpg",
              "user_bio":"  о себе  ","user_id":7,"posts_count":"007","friends_count":-2,
              "user_verified":"1","professional_badges":["singer","critic","other"]},
      "system":{"system_uploads":"https://h/files/"}}})");
  const MavuProfileSummary summary = mavuReadProfileSummary(answer, {}, QStringLiteral("h"));
  EXPECT_EQ(summary.userName, QStringLiteral("anna"));
  EXPECT_EQ(summary.displayName, QStringLiteral("Анна К."));
  EXPECT_EQ(summary.pictureLink, QStringLiteral("https://h/files/p/a.jpg"));
  EXPECT_EQ(summary.coverLink, QStringLiteral("https://c/x.jpg"));
  EXPECT_EQ(summary.biography, QStringLiteral("о себе"));
  EXPECT_EQ(summary.userId, QStringLiteral("7"));
  EXPECT_EQ(summary.postsCount, QStringLiteral("007"));
  EXPECT_EQ(summary.friendsCount, QStringLiteral("—"));
  EXPECT_EQ(summary.badges, (QStringList{QStringLiteral("verified"), QStringLiteral("critic"),
                                         QStringLiteral("singer")}));
  EXPECT_TRUE(summary.isSinger());

  MavuProfileOverrides overrides;
  overrides.avatarUrl = QStringLiteral("https://new/a.jpg");
  overrides.activity = std::optional<MavuActivityStatus>();
  const MavuProfileSummary replaced = mavuReadProfileSummary(answer, overrides, QString());
  EXPECT_EQ(replaced.pictureLink, QStringLiteral("https://new/a.jpg"));
  EXPECT_FALSE(replaced.activity.has_value());
}

TEST(ProfileSummary, NamesAndMissingSystemLeaveRelativeLinksUnresolved) {
  const MavuProfileSummary summary = mavuReadProfileSummary(
      json(R"({"data":{"user":{"user_firstname":" Анна ","user_lastname":"Ким",
                               "user_picture":"a.jpg","user_biography":"b","user_bio":"c"}}})"),
      {}, QString());
  EXPECT_EQ(summary.displayName, QStringLiteral("Анна Ким"));
  EXPECT_EQ(summary.pictureLink, QString());
  EXPECT_EQ(summary.biography, QStringLiteral("b"));
  EXPECT_EQ(mavuReadProfileSummary(json(R"({"data":[]})"), {}, QString()).displayName,
            QStringLiteral("Пользователь"));
}

TEST(ProfileTabs, EachTabKeepsItsPostsInOrder) {
  const QList<QJsonObject> posts = {
      json(
          R"({"post_id":1,"text":"Летний КОНЦЕРТ","photos":["https://h/1.jpg","http://h/x.jpg"]})"),
      json(R"({"post_id":2,"text":"","repost_message":"про концерт"})"),
      json(R"({"post_id":3,"post_type":"reel"})"),
      json(R"({"post_id":4,"video_thumbnail":"t.jpg","photos":[]})"),
      json(R"({"post_id":5,"video_sources":{"720p":"https://h/v.mp4"}})"),
      json(
          R"({"post_id":6,"video_sources":{"999p":"https://h/v.mp4","720p":"https://h/v.mp4#t"}})"),
      json(R"({"post_id":7,"photos":["https://h/1.jpg",5]})"),
  };
  auto ids = [](const QList<QJsonObject>& kept) {
    QList<int> out;
    for (const QJsonObject& post : kept) out.append(post.value(QLatin1String("post_id")).toInt());
    return out;
  };
  EXPECT_EQ(ids(mavuProfileTabPosts(posts, MavuProfileTab::photos, QString())), (QList<int>{1, 7}));
  EXPECT_EQ(ids(mavuProfileTabPosts(posts, MavuProfileTab::videos, QString())),
            (QList<int>{3, 4, 5}));
  EXPECT_EQ(
      ids(mavuProfileTabPosts(posts, MavuProfileTab::publications, QStringLiteral(" концерт "))),
      (QList<int>{1, 2}));
  EXPECT_EQ(mavuProfileTabPosts(posts, MavuProfileTab::publications, QString()).size(), 7);
  EXPECT_EQ(mavuProfilePhotoLinks(mavuProfileTabPosts(posts, MavuProfileTab::photos, QString())),
            (QStringList{QStringLiteral("https://h/1.jpg"), QStringLiteral("https://h/1.jpg")}));
}

// Cover height by the width within each template's bounds, the avatar's
// radius and the classic corners; anything unknown is "classic".
TEST(ProfileTemplates, MeasuresFollowTheTemplateAndTheWidth) {
  const struct {
    const char* id;
    int width;
    int cover;
    int radius;
    int corner;
  } cases[] = {
      {"wide_cover", 480, 234, 42, 30}, {"wide_cover", 200, 175, 42, 30},
      {"wide_cover", 790, 270, 42, 30}, {"compact", 480, 143, 30, 19},
      {"compact", 300, 118, 30, 19},    {"compact", 790, 168, 30, 19},
      {"editorial", 480, 188, 40, 34},  {"editorial", 300, 155, 40, 34},
      {"classic", 480, 188, 37, 26},    {"classic", 790, 225, 37, 26},
      {"neon", 480, 188, 37, 26},       {"", 480, 188, 37, 26},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.width));
    const MavuProfileTemplateMeasures measures =
        mavuProfileTemplateMeasures(QString::fromLatin1(c.id), c.width);
    EXPECT_EQ(measures.coverHeight, c.cover);
    EXPECT_EQ(measures.avatarRadius, c.radius);
    EXPECT_EQ(measures.classicCorner, c.corner);
  }
}

TEST(ProfileImageFrame, CoversTheFrameAndStaysInside) {
  EXPECT_EQ(MavuProfileImageFrame::frameSize(1000, true), QSizeF(360, 360 / 3.2));
  EXPECT_EQ(MavuProfileImageFrame::frameSize(236, false), QSizeF(200, 200));

  // A very wide picture fills a square frame by its height.
  MavuProfileImageFrame wide(QSizeF(300, 300), 10);
  EXPECT_EQ(wide.pictureRect(), QRectF(-1350, 0, 3000, 300));
  // A very tall one fills a cover frame by its width.
  MavuProfileImageFrame tall(QSizeF(320, 100), 0.5);
  EXPECT_EQ(tall.pictureRect(), QRectF(0, -270, 320, 640));

  MavuProfileImageFrame frame(QSizeF(300, 300), 1.5);  // picture 450 × 300
  frame.pan(QPointF(500, 40));
  EXPECT_EQ(frame.offset(), QPointF(75, 0));
  EXPECT_EQ(frame.sourceCrop(QSizeF(900, 600)), QRectF(0, 0, 600, 600));
  frame.zoom(10, QPointF(150, 150));
  EXPECT_DOUBLE_EQ(frame.scale(), 5.0);
  frame.zoom(0.01, QPointF(0, 0));
  EXPECT_DOUBLE_EQ(frame.scale(), 1.0);
  frame.reset();
  frame.zoom(2, QPointF(150, 150));
  EXPECT_EQ(frame.sourceCrop(QSizeF(900, 600)), QRectF(300, 150, 300, 300));
}

}  // namespace
