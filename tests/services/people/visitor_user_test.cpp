// Another user's record as the visitor's page shows it: the shared name and
// badge rules, the texts as sent (a biography is shown as stored), the
// activity status against the site host.
#include <gtest/gtest.h>

#include <QJsonArray>

#include "services/people/mavu_visitor_user.h"
#include "services/profile/mavu_public_profile.h"

namespace {

const QString kSite = QStringLiteral("mavu.example");

// Wraps the fields in a small answer and runs both reading steps, so a case passes through the
// public profile before the visitor record is read from it. The user_id goes in last and equals
// the id asked for, "15", so a case that set its own would have it replaced.
MavuVisitorUser visitor(QJsonObject user) {
  user.insert("user_id", "15");
  const QJsonObject answer{{"data", QJsonObject{{"profile_view_version", 1}, {"user", user}}}};
  return MavuVisitorUser::read(MavuPublicProfile::fromResponse(answer, "15", kSite));
}

}  // namespace

TEST(VisitorUser, ReadsTheKeptUserByThePagesRules) {
  const struct {
    const char* name;
    QJsonObject user;
    const char* displayName;
    const char* userName;
    // QStringList compares in order. In the full case singer, critic, singer, dj becomes critic,
    // singer: the repeat and dj are dropped, and the order is not that of the input. The verified
    // mark goes before them in badges and stays out of roles.
    QStringList badges;
    QStringList roles;
    const char* picture;
    const char* biography;
    // Kept apart from the text because the two can differ: " \n " stays in biography unchanged,
    // yet hasBiography() is false for it.
    bool hasBiography;
  } cases[] = {
      {"full",
       {{"user_firstname", " Иван "},
        {"user_lastname", "Петров"},
        {"user_name", "ivan"},
        {"user_verified", true},
        {"professional_badges", QJsonArray{"singer", "critic", "singer", "dj"}},
        {"user_picture", "https://cdn.example/a.jpg"},
        {"user_biography", "  Пою.\n"}},
       "Иван Петров",
       "ivan",
       {"verified", "critic", "singer"},
       {"critic", "singer"},
       "https://cdn.example/a.jpg",
       "  Пою.\n",
       true},
      {"only a user name", {{"user_name", "ivan"}}, "ivan", "ivan", {}, {}, "", "", false},
      {"nothing", {}, "Пользователь", "", {}, {}, "", "", false},
      // A name the whitelist drops never names the page.
      {"full name dropped",
       {{"user_fullname", "Другой"}},
       "Пользователь",
       "",
       {},
       {},
       "",
       "",
       false},
      {"numbers as text",
       {{"user_name", 42}, {"user_verified", 1}, {"user_biography", 7}},
       "42",
       "42",
       {"verified"},
       {},
       "",
       "7",
       true},
      {"null values",
       {{"user_name", QJsonValue::Null},
        {"user_verified", QJsonValue::Null},
        {"professional_badges", QJsonValue::Null},
        {"user_picture", QJsonValue::Null},
        {"user_biography", QJsonValue::Null}},
       "Пользователь",
       "",
       {},
       {},
       "",
       "",
       false},
      {"blank biography",
       {{"user_biography", " \n "}},
       "Пользователь",
       "",
       {},
       {},
       "",
       " \n ",
       false},
      {"loose marks",
       {{"user_verified", "true"}, {"professional_badges", "critic"}},
       "Пользователь",
       "",
       {},
       {},
       "",
       "",
       false},
  };
  // EXPECT rather than ASSERT lets the remaining fields and cases run after a mismatch; the case
  // name tells which row failed.
  for (const auto& c : cases) {
    const MavuVisitorUser user = visitor(c.user);
    EXPECT_EQ(user.displayName, QString::fromUtf8(c.displayName)) << c.name;
    EXPECT_EQ(user.userName, QString::fromUtf8(c.userName)) << c.name;
    EXPECT_EQ(user.badges, c.badges) << c.name;
    EXPECT_EQ(user.roles, c.roles) << c.name;
    EXPECT_EQ(user.picture, QString::fromUtf8(c.picture)) << c.name;
    EXPECT_EQ(user.biography, QString::fromUtf8(c.biography)) << c.name;
    EXPECT_EQ(user.hasBiography(), c.hasBiography) << c.name;
  }
  // A badge alone makes a singer here: no name or verified mark is given, and a critic badge does
  // not count.
  EXPECT_TRUE(visitor({{"professional_badges", QJsonArray{"singer"}}}).isSinger());
  EXPECT_FALSE(visitor({{"professional_badges", QJsonArray{"critic"}}}).isSinger());
}

TEST(VisitorUser, TheActivityStatusIsReadAgainstTheSiteHost) {
  const MavuVisitorUser custom =
      visitor({{"activity_status", QJsonObject{{"kind", "custom"}, {"text", "Дома"}}}});
  // The title is read through the optional on the next line, so the test has to stop here if no
  // status was made.
  ASSERT_TRUE(custom.activity);
  EXPECT_EQ(custom.activity->title(), QStringLiteral("Дома"));
  // A status that cannot be used leaves the field empty and does not spoil the rest of the record.
  // The last value has the right shape, but its text is blank once trimmed, so it is refused like
  // the null, the bare text and the number.
  for (const QJsonValue& odd : {QJsonValue(QJsonValue::Null), QJsonValue("custom"), QJsonValue(3),
                                QJsonValue(QJsonObject{{"kind", "custom"}, {"text", "  "}})}) {
    EXPECT_FALSE(visitor({{"activity_status", odd}}).activity);
  }
}
