// The own profile's rules: the overrides over the summary, the tab filters,
// the header's measures and the photo frame's geometry.
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

#include "screens/profile/mavu_profile_image_frame.h"
#include "screens/profile/mavu_profile_rules.h"

namespace {

// Text that is not a JSON object gives an empty object rather than an error, so a typo in a
// literal below shows up as a failed expectation.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

TEST(ProfileSummary, OverridesReplaceTheLinksAndTheStatusTheyHold) {
  const MavuProfileSummary read = MavuProfileSummary::read(
      json(R"({"data":{"user":{"user_picture_url":"https://h/a.jpg","user_cover":"https://h/c.jpg",
                               "activity_status":{"kind":"walking"}}}})"),
      QString());
  ASSERT_TRUE(read.activity.has_value());
  // Overrides that hold nothing leave the link and the status as the summary read them.
  EXPECT_EQ(mavuWithOverrides(read, {}).pictureLink, QStringLiteral("https://h/a.jpg"));
  EXPECT_TRUE(mavuWithOverrides(read, {}).activity.has_value());

  MavuProfileOverrides overrides;
  overrides.avatarUrl = QStringLiteral("https://new/a.jpg");
  // An assigned empty status is not the same as no override: left alone, the summary's "walking"
  // stays, while this one clears it.
  overrides.activity = std::optional<MavuActivityStatus>();
  const MavuProfileSummary replaced = mavuWithOverrides(read, overrides);
  EXPECT_EQ(replaced.pictureLink, QStringLiteral("https://new/a.jpg"));
  // Only the fields that were set replace anything, so the cover is still the summary's.
  EXPECT_EQ(replaced.coverLink, QStringLiteral("https://h/c.jpg"));
  EXPECT_FALSE(replaced.activity.has_value());

  overrides.coverUrl = QStringLiteral("https://new/c.jpg");
  overrides.activity =
      MavuActivityStatus::from(QJsonObject{{"kind", "custom"}, {"text", "Дома"}}, QString());
  const MavuProfileSummary chosen = mavuWithOverrides(read, overrides);
  EXPECT_EQ(chosen.coverLink, QStringLiteral("https://new/c.jpg"));
  ASSERT_TRUE(chosen.activity.has_value());
  EXPECT_EQ(chosen.activity->title(), QStringLiteral("Дома"));
}

TEST(ProfileTabs, EachTabKeepsItsPostsInOrder) {
  QList<MavuFeedPostRef> posts;
  for (const char* text : {
           R"({"post_id":1,"text":"Летний КОНЦЕРТ","photos":["https://h/1.jpg","http://h/x.jpg"]})",
           R"({"post_id":2,"text":"","repost_message":"про концерт"})",
           R"({"post_id":3,"post_type":"reel"})",
           R"({"post_id":4,"video_thumbnail":"t.jpg","photos":[]})",
           R"({"post_id":5,"video_sources":{"720p":"https://h/v.mp4"}})",
           R"({"post_id":6,"video_sources":{"999p":"https://h/v.mp4","720p":"https://h/v.mp4#t"}})",
           R"({"post_id":7,"photos":["https://h/1.jpg",5]})",
           // Listed on the photo tab though none of its photos may be shown.
           R"({"post_id":8,"photos":["http://h/2.jpg","https://user@h/3.jpg"]})",
       }) {
    posts.append(std::make_shared<MavuFeedPost>(json(text)));
  }
  // Reduces the kept posts to their ids, so one comparison checks both the choice and the order.
  auto ids = [](const QList<MavuFeedPostRef>& kept) {
    QList<int> out;
    for (const MavuFeedPostRef& post : kept) out.append(post->id().toInt());
    return out;
  };
  // Post 4 stays out because its photo list is empty.
  EXPECT_EQ(ids(mavuProfileTabPosts(posts, MavuProfileTab::photos, QString())),
            (QList<int>{1, 7, 8}));
  // A reel type, a thumbnail or a playable source is enough. Post 4 counts although "t.jpg" is no
  // full link; post 6 stays out, since neither its 999p source nor its 720p link with a fragment
  // counts.
  EXPECT_EQ(ids(mavuProfileTabPosts(posts, MavuProfileTab::videos, QString())),
            (QList<int>{3, 4, 5}));
  // The query is trimmed and compared without case, and the repost message is searched as well as
  // the text.
  EXPECT_EQ(
      ids(mavuProfileTabPosts(posts, MavuProfileTab::publications, QStringLiteral(" концерт "))),
      (QList<int>{1, 2}));
  EXPECT_EQ(mavuProfileTabPosts(posts, MavuProfileTab::publications, QString()).size(), 8);
  // Post 1 loses its http link, post 7 its number and post 8 everything. The same link in posts 1
  // and 7 is kept twice.
  EXPECT_EQ(mavuProfilePhotoLinks(mavuProfileTabPosts(posts, MavuProfileTab::photos, QString())),
            (QStringList{QStringLiteral("https://h/1.jpg"), QStringLiteral("https://h/1.jpg")}));
}

// Cover height by the width within each template's bounds, the avatar's
// radius and the classic corners; anything unknown is "classic".
TEST(ProfileTemplates, MeasuresFollowTheTemplateAndTheWidth) {
  // At 480 wide_cover gives 234, between the 175 it has at 200 and the 270 at 790.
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
    // Names the failing row, since all rows share the same three expectations.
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
  // The height of 300 times 10 gives a width of 3000, centred at (300 - 3000) / 2 = -1350.
  EXPECT_EQ(wide.pictureRect(), QRectF(-1350, 0, 3000, 300));
  // A very tall one fills a cover frame by its width.
  MavuProfileImageFrame tall(QSizeF(320, 100), 0.5);
  // The width of 320 over 0.5 gives a height of 640, centred at (100 - 640) / 2 = -270.
  EXPECT_EQ(tall.pictureRect(), QRectF(0, -270, 320, 640));

  MavuProfileImageFrame frame(QSizeF(300, 300), 1.5);  // picture 450 × 300
  // The picture is 150 wider than the frame, 75 on each side, so the pan of 500 stops at 75. There
  // is no spare height, so the 40 is dropped.
  frame.pan(QPointF(500, 40));
  EXPECT_EQ(frame.offset(), QPointF(75, 0));
  // The source is twice the picture's 450 × 300, so the 300 frame at the left edge covers 600
  // source pixels.
  EXPECT_EQ(frame.sourceCrop(QSizeF(900, 600)), QRectF(0, 0, 600, 600));
  // The scale is held between 1 and 5: 1 × 10 stops at 5, and 5 × 0.01 stops at 1.
  frame.zoom(10, QPointF(150, 150));
  EXPECT_DOUBLE_EQ(frame.scale(), 5.0);
  frame.zoom(0.01, QPointF(0, 0));
  EXPECT_DOUBLE_EQ(frame.scale(), 1.0);
  frame.reset();
  frame.zoom(2, QPointF(150, 150));
  // At scale 2 the picture is 900 × 600, one to one with the source, so the centred frame starts
  // at (900 - 300) / 2 = 300 and (600 - 300) / 2 = 150.
  EXPECT_EQ(frame.sourceCrop(QSizeF(900, 600)), QRectF(300, 150, 300, 300));
}

}  // namespace
