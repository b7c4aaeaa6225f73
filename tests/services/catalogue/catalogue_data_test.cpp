/*
 * Checks the pure functions that turn the site's loosely typed JSON into values for the screens:
 * single field readers first, then whole entries and items built from them, then counters, photo
 * links and post dates. No gateway or event loop is involved; each test passes a literal and
 * compares the result. The date tests take the current moment as an argument, so they do not
 * depend on the clock, but they do depend on the time zone of the process.
 */
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include "services/catalogue/mavu_catalog_data.h"
#include "services/catalogue/mavu_catalog_records.h"

namespace {

// Malformed text gives an empty object and no error, so a slip in a literal shows up only as
// missing fields.
QJsonObject object(const char* json) { return QJsonDocument::fromJson(QByteArray(json)).object(); }

TEST(CatalogueData, FieldReaders) {
  const QJsonObject entry = object(
      R"({"title":"  Клуб  ","description":"null","category":"42","count":"120",)"
      R"("verified":"true","privacy":" closed ","cover":"http://site/c.png","blank":"   "})");
  EXPECT_EQ(MavuCatalogData::string(entry, QStringLiteral("title")), QStringLiteral("Клуб"));
  // The text "null" is read as no value, just like a blank or a missing field.
  EXPECT_EQ(MavuCatalogData::string(entry, QStringLiteral("description")), QString());
  EXPECT_EQ(MavuCatalogData::string(entry, QStringLiteral("blank")), QString());
  EXPECT_EQ(MavuCatalogData::string(entry, QStringLiteral("missing")), QString());
  EXPECT_EQ(MavuCatalogData::title(QJsonObject{}), QStringLiteral("Без названия"));
  EXPECT_EQ(MavuCatalogData::count(entry), 120);
  // The flag is the text "true" here, which is not one of the accepted forms.
  EXPECT_FALSE(MavuCatalogData::verified(entry));
  EXPECT_TRUE(MavuCatalogData::isClosed(entry));
  // A category that is only a number, here "42", is not shown.
  EXPECT_EQ(MavuCatalogData::shownCategory(entry), QString());
  // The cover is a plain http link; the same field with https gives an image on the next line.
  EXPECT_FALSE(MavuCatalogData::image(entry).has_value());
  EXPECT_TRUE(MavuCatalogData::image(object(R"({"cover":"https://site.ru/c.png"})")).has_value());
  // The whole text has to be a number: "12a" gives no count, not 12.
  EXPECT_FALSE(MavuCatalogData::count(object(R"({"count":"12a"})")).has_value());
  EXPECT_FALSE(MavuCatalogData::count(object(R"({"count":null})")).has_value());
  EXPECT_EQ(MavuCatalogData::idText(object(R"({"id":15})")), QStringLiteral("15"));
  EXPECT_EQ(MavuCatalogData::idText(object(R"({"id":"15"})")), QStringLiteral("15"));
}

// What the screens are given: each field read once, leniently, and the
// answer's map kept whole for the bookmarks.
TEST(CatalogueData, EntriesAndItemsAreReadOnce) {
  const QJsonObject answer =
      object(R"({"id":15,"title":"  ","description":" Клуб любителей кино ","category":"Кино",)"
             R"("picture":"https://site.ru/a.png","url":"https://site.ru/club","count":"120",)"
             R"("verified":1,"privacy":"closed","cover":"https://site.ru/c.png","extra":[1]})");
  const MavuCatalogEntry entry = MavuCatalogEntry::read(answer);
  EXPECT_EQ(entry.id, QStringLiteral("15"));
  EXPECT_EQ(entry.title, QStringLiteral("Без названия"));
  EXPECT_EQ(entry.description, QStringLiteral("Клуб любителей кино"));
  EXPECT_EQ(entry.category, QStringLiteral("Кино"));
  EXPECT_EQ(entry.picture, QStringLiteral("https://site.ru/a.png"));
  EXPECT_EQ(entry.address, QStringLiteral("https://site.ru/club"));
  EXPECT_EQ(entry.cover, QUrl(QStringLiteral("https://site.ru/c.png")));
  EXPECT_EQ(entry.count, 120);
  EXPECT_TRUE(entry.verified);
  EXPECT_TRUE(entry.closed);
  // Unknown fields such as extra survive here, and the title in the map is still the blank one,
  // not the replacement text.
  EXPECT_EQ(entry.map, answer);
  const MavuCatalogEntry bare = MavuCatalogEntry::read(QJsonObject{});
  EXPECT_EQ(bare.id, QString());
  // The optionals are true when they hold any value, even a count of 0, so this one check shows
  // that nothing was filled in.
  EXPECT_FALSE(bare.cover || bare.count || bare.verified || bare.closed);
  EXPECT_FALSE(bare == entry);

  const MavuCatalogItem post = MavuCatalogItem::read(
      object(
          R"({"id":"p1","text":" Привет ","created_at":"2026-03-12 14:07:00",)"
          R"("photos":["https://site.ru/1.jpg","https://other.ru/2.jpg","https://site.ru/1.jpg"],)"
          R"("video_url":"https://site.ru/v.mp4","thumbnail_url":"https://site.ru/v.jpg",)"
          R"("likes_count":"15","comments_count":2.9})"),
      QStringLiteral("site.ru"));
  EXPECT_EQ(post.id, QStringLiteral("p1"));
  EXPECT_EQ(post.text, QStringLiteral("Привет"));
  EXPECT_EQ(post.createdAt, QStringLiteral("2026-03-12 14:07:00"));
  // Three links came in: the one on other.ru fails the host check and the second 1.jpg is a
  // repeat, which leaves one.
  EXPECT_EQ(post.photos, QStringList{QStringLiteral("https://site.ru/1.jpg")});
  EXPECT_EQ(post.video, QStringLiteral("https://site.ru/v.mp4"));
  EXPECT_EQ(post.thumbnail, QStringLiteral("https://site.ru/v.jpg"));
  EXPECT_EQ(post.likes, 15);
  // Fractions are cut, not rounded: 2.9 gives 2.
  EXPECT_EQ(post.comments, 2);
  const MavuCatalogItem photo =
      MavuCatalogItem::read(object(R"({"id":4,"url":"https://site.ru/4.jpg"})"), "site.ru");
  EXPECT_EQ(photo.id, QStringLiteral("4"));
  EXPECT_EQ(photo.url, QStringLiteral("https://site.ru/4.jpg"));
  // An item's own url stays in its own field and is not copied into the list of photos.
  EXPECT_TRUE(photo.photos.isEmpty());
  EXPECT_EQ(photo.likes, 0);
}

TEST(CatalogueData, Verified) {
  // The accepted forms are true, 1 and "1". The number 2 shows that being nonzero is not enough.
  const std::pair<const char*, bool> cases[] = {
      {R"({"verified":true})", true},  {R"({"verified":1})", true},
      {R"({"verified":"1"})", true},   {R"({"verified":"true"})", false},
      {R"({"verified":2})", false},    {R"({})", false},
      {R"({"verified":false})", false}};
  for (const auto& [json, expected] : cases) {
    EXPECT_EQ(MavuCatalogData::verified(object(json)), expected) << json;
  }
}

TEST(CatalogueData, CountLabels) {
  // An unknown count and a count of zero read differently: no value gives a sentence without a
  // number, 0 gives "Участников: 0". The flag chooses between the wording for members and the one
  // for likes.
  EXPECT_EQ(MavuCatalogData::countLabel(std::nullopt, true),
            QStringLiteral("Участники не указаны"));
  EXPECT_EQ(MavuCatalogData::countLabel(std::nullopt, false), QStringLiteral("Без статистики"));
  EXPECT_EQ(MavuCatalogData::countLabel(0, true), QStringLiteral("Участников: 0"));
  EXPECT_EQ(MavuCatalogData::countLabel(7, false), QStringLiteral("Нравится: 7"));
}

TEST(CatalogueData, PostCounters) {
  EXPECT_EQ(MavuCatalogData::postCounter(QJsonValue(QStringLiteral("15"))), 15);
  EXPECT_EQ(MavuCatalogData::postCounter(QJsonValue(7.9)), 7);
  EXPECT_EQ(MavuCatalogData::postCounter(QJsonValue(QStringLiteral("1x"))), 0);
  EXPECT_EQ(MavuCatalogData::postCounter(QJsonValue()), 0);
  // 1e300 fits no integer type, and converting such a double directly is undefined in C++, so the
  // range has to be settled before the conversion.
  EXPECT_EQ(MavuCatalogData::postCounter(QJsonValue(1e300)), 0);
}

// Photos of posts and of the photos section: https on exactly the site host.
TEST(CatalogueData, PhotoLinks) {
  const QString host = QStringLiteral("mavu.example.ru");
  // Letter case and port do not matter, but scheme and full host do. A longer host that merely
  // begins with the site's name fails, as do links without a scheme and the last one, which has a
  // user part but no host.
  const std::pair<const char*, bool> cases[] = {
      {"https://mavu.example.ru/p.jpg", true},
      {"https://MAVU.example.ru/p.jpg", true},
      {"https://mavu.example.ru:8443/p.jpg", true},
      {"http://mavu.example.ru/p.jpg", false},
      {"file:///etc/passwd", false},
      {"https://evil.example/p.jpg", false},
      {"https://mavu.example.ru.evil.example/p.jpg", false},
      {"//mavu.example.ru/p.jpg", false},
      {"/p.jpg", false},
      {"", false},
      {"https://user@/p.jpg", false}};
  for (const auto& [link, expected] : cases) {
    EXPECT_EQ(MavuCatalogData::sitePhotoUrl(QString::fromUtf8(link), host).has_value(), expected)
        << link;
  }
}

TEST(CatalogueData, PostImagesKeepNineSitePhotosInOrder) {
  QJsonArray photos;
  // These three come first on purpose. If the limit of nine counted raw elements, they and the
  // repeated link 0 would use up four places and only links 0 to 4 would come out.
  photos.append(QStringLiteral("https://other.example/x.jpg"));
  photos.append(QStringLiteral("http://mavu.example.ru/x.jpg"));
  photos.append(QStringLiteral("file:///home/user/x.jpg"));
  for (int i = 0; i < 12; ++i) {
    const QString link = QStringLiteral("https://mavu.example.ru/%1.jpg").arg(i);
    // A photo may also be an object. Its url is used, or source_url when url is null, as for link
    // 2.
    if (i == 1)
      photos.append(QJsonObject{{QStringLiteral("url"), link}});
    else if (i == 2)
      photos.append(
          QJsonObject{{QStringLiteral("url"), QJsonValue()}, {QStringLiteral("source_url"), link}});
    else
      photos.append(link);
    if (i == 0) photos.append(link);  // repeated
  }
  photos.append(42);
  const QStringList links = MavuCatalogData::postImageUrls(
      QJsonObject{{QStringLiteral("photos"), photos}}, QStringLiteral("mavu.example.ru"));
  // An assertion that stops the test, because the loop below indexes nine elements.
  ASSERT_EQ(links.size(), 9);
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(links[i], QStringLiteral("https://mavu.example.ru/%1.jpg").arg(i));
  EXPECT_TRUE(MavuCatalogData::postImageUrls(QJsonObject{{QStringLiteral("photos"), "x"}},
                                             QStringLiteral("mavu.example.ru"))
                  .isEmpty());
}

// The suite runs with TZ=Europe/Berlin: summer time began on 29 March 2026
// (a 23-hour day) and ended on 25 October 2026 (a 25-hour day).
TEST(CatalogueData, PostDatesByCalendarDay) {
  // A local time, half past six in the evening. The post of the 14th at 14:07 is more than 24
  // hours older and still counts as yesterday, since dates are compared and not hours.
  const QDateTime now(QDate(2026, 12, 15), QTime(18, 30));
  // The two rows ending in Z are UTC and rely on Berlin being an hour ahead in December: 23:30 on
  // the 14th becomes 00:30 on the 15th, so today. A future day gets the full date, a bare date
  // reads as midnight, and text that is no valid date comes back as it was, except that blanks
  // become empty.
  const std::pair<const char*, const char*> cases[] = {
      {"2026-12-15T14:07:00", "Сегодня в 14:07"},
      {"2026-12-15 14:07:00", "Сегодня в 14:07"},
      {"2026-12-14T14:07:00", "Вчера в 14:07"},
      {"2026-12-12T14:07:00", "12.12.2026 · 14:07"},
      {"2026-12-15T13:07:00Z", "Сегодня в 14:07"},
      {"2026-12-14T23:30:00Z", "Сегодня в 00:30"},
      {"2026-03-05", "05.03.2026 · 00:00"},
      {"2026-12-16T09:00:00", "16.12.2026 · 09:00"},
      {"слово", "слово"},
      {"2026-13-40T10:00:00", "2026-13-40T10:00:00"},
      {"", ""},
      {"   ", ""}};
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(MavuCatalogData::postDate(QString::fromUtf8(text), now), QString::fromUtf8(expected))
        << text;
  }
}

TEST(CatalogueData, PostDatesAcrossDaylightSaving) {
  // The hours worked out below hold only in this zone, so the test stops at once in another.
  ASSERT_EQ(qgetenv("TZ"), "Europe/Berlin");
  // The day after summer time began: yesterday was 23 hours long.
  const QDateTime afterSpring(QDate(2026, 3, 30), QTime(0, 30));
  // Only 23 hours 20 minutes have passed, so a count of full 24-hour spans would say today.
  EXPECT_EQ(MavuCatalogData::postDate(QStringLiteral("2026-03-29T00:10:00"), afterSpring),
            QStringLiteral("Вчера в 00:10"));
  EXPECT_EQ(MavuCatalogData::postDate(QStringLiteral("2026-03-29T23:50:00"), afterSpring),
            QStringLiteral("Вчера в 23:50"));
  // This is 23 hours 40 minutes ago, less than a day, yet two calendar days back, so the full date
  // is due.
  EXPECT_EQ(MavuCatalogData::postDate(QStringLiteral("2026-03-28T23:50:00"), afterSpring),
            QStringLiteral("28.03.2026 · 23:50"));
  // The day after summer time ended: yesterday was 25 hours long.
  const QDateTime afterAutumn(QDate(2026, 10, 26), QTime(23, 50));
  // The extra hour makes this 48 hours 45 minutes ago. Dividing by 24 hours would give two days,
  // but the date is still yesterday's.
  EXPECT_EQ(MavuCatalogData::postDate(QStringLiteral("2026-10-25T00:05:00"), afterAutumn),
            QStringLiteral("Вчера в 00:05"));
  // Ten minutes earlier than the post above, but across midnight, so no longer yesterday.
  EXPECT_EQ(MavuCatalogData::postDate(QStringLiteral("2026-10-24T23:55:00"), afterAutumn),
            QStringLiteral("24.10.2026 · 23:55"));
}

}  // namespace
