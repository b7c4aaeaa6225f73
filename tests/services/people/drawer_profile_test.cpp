// The drawer's reading of the signed-in user's profile: picture links, name
// and verification keys, the merge with a stored profile, the nested search.
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

#include "services/people/mavu_drawer_profile.h"

namespace {

QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// Both sides are compared as std::string so that a failed check prints readable text, Cyrillic
// included.
std::string show(const QString& text) { return text.toStdString(); }

}  // namespace

TEST(DrawerProfile, ImageLinksAreHttpsOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"//cdn.example/a.png", "https://cdn.example/a.png"},
      {"./uploads/a.png", "https://site.test/uploads/a.png"},
      {"/uploads/a.png", "https://site.test/uploads/a.png"},
      {"https://cdn.example/a.png", "https://cdn.example/a.png"},
      {"http://cdn.example/a.png", ""},
      {"ftp://cdn.example/a.png", ""},
      {"", ""},
  };
  // A refused link is turned into an empty string here, so the table does not tell "no value" from
  // an empty one.
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(show(mavu::drawer::imageUrl(value, "site.test").value_or(QString())), expected)
        << value;
  }
}

TEST(DrawerProfile, ReadingsAndMerge) {
  // The keys are tried in order. The text "null" and the blank string are passed over, and the
  // number 7 comes back as text.
  EXPECT_EQ(show(mavu::drawer::get(json(R"({"a":"null","b":"  ","c":7})"), {"a", "b", "c"})), "7");
  // A "0" under one key does not settle the answer: the later "yes" still counts.
  EXPECT_TRUE(mavu::drawer::isVerified(json(R"({"user_verified":"0","verified":"yes"})")));
  EXPECT_FALSE(mavu::drawer::isVerified(json(R"({"user_verified":"0"})")));
  EXPECT_EQ(show(mavu::drawer::displayName(json(R"({"first_name":"Анна","last_name":"С"})"))),
            "Анна С");
  // The id is a number here and text in the next map, yet 7 and "7" must match as one person.
  const auto server = json(R"({"user_id":7,"name":"Сервер"})");
  const auto same = json(R"({"user_id":"7","name":"Кэш","cover":"c.png"})");
  const auto other = json(R"({"user_id":"8","cover":"c.png"})");
  // The server's name wins over the stored one, while the cover, which only the stored profile
  // has, is carried over.
  const auto merged = mavu::drawer::merge(server, same);
  EXPECT_EQ(merged->value("name").toString(), "Сервер");
  EXPECT_EQ(merged->value("cover").toString(), "c.png");
  // Id 8 is another person, so nothing of that stored profile may leak into this one.
  EXPECT_FALSE(mavu::drawer::merge(server, other)->contains("cover"));
  // With no server profile the stored one is returned unchanged.
  EXPECT_EQ(mavu::drawer::merge(std::nullopt, other), other);
}

TEST(DrawerProfile, SearchStopsBelowSixLevels) {
  QJsonObject profile{{"name", "Глубоко"}};
  QJsonValue six = profile;
  // Each pass wraps the last value once more, leaving the profile under six "data" keys, the
  // deepest level still searched.
  for (int i = 0; i < 6; ++i) six = QJsonObject{{"data", six}};
  EXPECT_TRUE(mavu::drawer::findProfile(six).has_value());
  const QJsonValue seven = QJsonObject{{"data", six}};
  EXPECT_FALSE(mavu::drawer::findProfile(seven).has_value());
  // A profile may also arrive as JSON text, which is parsed and then searched through its "user"
  // key.
  const QString text = QString::fromUtf8(QJsonDocument(QJsonObject{{"user", profile}}).toJson());
  EXPECT_TRUE(mavu::drawer::findProfile(text).has_value());
  EXPECT_FALSE(mavu::drawer::findProfile(QStringLiteral("{not json")).has_value());
}

TEST(DrawerProfile, TheHeaderReadsNamePictureAndMark) {
  const MavuDrawerProfile profile = MavuDrawerProfile::read(
      json(R"({"user_firstname":"Анна","avatar":"/a.png","is_verified":1})"), "site.test");
  EXPECT_EQ(show(profile.name), "Анна");
  EXPECT_EQ(show(profile.avatarUrl), "https://site.test/a.png");
  EXPECT_TRUE(profile.verified);
  // With no name and a refused http picture, nothing is left to show, so the result equals a
  // default profile.
  EXPECT_EQ(MavuDrawerProfile::read(json(R"({"avatar":"http://x.test/a.png"})"), "site.test"),
            MavuDrawerProfile{});
}
