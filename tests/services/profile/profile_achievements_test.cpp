// How the achievements answer is read: tolerant, saturating numbers, only the
// boolean true as earned, the items that are records.
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

#include "services/profile/mavu_profile_achievements.h"

// Fractions are cut toward zero, so 3.9 gives 3 and -3.9 gives -3. A text must be a whole number
// once trimmed: "1.5" gives 0, not 1. Values beyond qint64, as number or text, stop at the nearer
// limit instead of wrapping.
TEST(AchievementRules, IntReadsNumbersAndTextsAndSaturates) {
  const struct {
    QJsonValue value;
    qint64 expected;
  } cases[] = {{3.9, 3},
               {-3.9, -3},
               {"42", 42},
               {" 7 ", 7},
               {"1.5", 0},
               {"x", 0},
               {QJsonValue::Null, 0},
               {QJsonValue::Undefined, 0},
               {true, 0},
               {1e300, std::numeric_limits<qint64>::max()},
               {-1e300, std::numeric_limits<qint64>::min()},
               {"99999999999999999999999", std::numeric_limits<qint64>::max()},
               {"-99999999999999999999999", std::numeric_limits<qint64>::min()}};
  for (const auto& c : cases) {
    // QJsonObject does not store an undefined value, so a failure of that row prints an empty
    // object.
    EXPECT_EQ(mavu::achievements::toInt(c.value), c.expected)
        << QJsonDocument(QJsonObject{{"v", c.value}}).toJson().toStdString();
  }
}

TEST(AchievementRules, OnlyTheBooleanTrueIsEarned) {
  EXPECT_TRUE(MavuAchievement::read({{"earned", true}}).earned);
  // Values that other code might take as true must not mark an achievement as earned.
  for (const QJsonValue& loose : {QJsonValue(1), QJsonValue("true"), QJsonValue("1")}) {
    EXPECT_FALSE(MavuAchievement::read({{"earned", loose}}).earned);
  }
}

TEST(AchievementRules, TheAnswerKeepsItsCountsAndRecordItems) {
  const MavuAchievements read = MavuAchievements::read(QJsonDocument::fromJson(R"({
    "earned_count": "2", "total_count": 3.7,
    "items": [{"id": 7, "title": null, "current": "4", "target": 9, "progress": 0.5,
               "earned_at": "2025-03-04T20:30:00.250Z"}, 3, "x"]})")
                                                           .object());
  EXPECT_EQ(read.earnedCount, 2);
  // The total comes from its own field, 3.7 cut to 3, and not from the list, where only one of the
  // three entries is a record.
  EXPECT_EQ(read.totalCount, 3);
  ASSERT_EQ(read.items.size(), 1);
  const MavuAchievement& item = read.items.first();
  EXPECT_EQ(item.id, QStringLiteral("7"));
  // A null title stays absent and does not become an empty text, while the numeric id is turned
  // into "7".
  EXPECT_FALSE(item.title.has_value());
  EXPECT_EQ(item.current, 4);
  EXPECT_EQ(item.target, 9);
  EXPECT_EQ(item.progress.value_or(-1), 0.5);
  ASSERT_TRUE(item.earnedAt.has_value());
  // The remainder checks that the fraction .250 survives parsing, whatever time zone the date is
  // held in.
  EXPECT_EQ(item.earnedAt->toMSecsSinceEpoch() % 1000, 250);
  EXPECT_TRUE(MavuAchievements::read({{"items", "none"}}).items.isEmpty());
}
