// How a gifts answer is read: the flags only by their exact values, the
// categories one per integer id, the gifts' fields in text form.
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

#include "services/profile/mavu_profile_gifts.h"

namespace {

// Text that fails to parse yields an empty object, so a typo in a literal shows up as absent
// fields and not as a parse error.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

}  // namespace

TEST(ProfileGifts, APageReadsItsFlagsAndCategories) {
  const MavuGiftsPage page = MavuGiftsPage::read(json(R"({
    "can_send": true, "profile_id": 1004, "can_view_received": false, "next_cursor": 7,
    "categories": [{"id": 1, "name": "Цветы"}, {"id": "x", "name": "Без id"},
                   {"id": "2", "name": "Еда"}, {"id": 1, "name": "Букеты"}],
    "received": [{"id": "5", "name": null}, "not a gift"],
    "catalog": [{"id": 3, "category_id": "2", "name": "Торт"}]})"));
  EXPECT_TRUE(page.canSend);
  EXPECT_EQ(page.profileId, QStringLiteral("1004"));
  EXPECT_FALSE(page.canViewReceived);
  EXPECT_EQ(page.nextCursor, QStringLiteral("7"));
  // Four categories become two. The id "x" is not an integer, "2" is read as 2, and the second
  // entry with id 1 replaces the name of the first but keeps its place at the front.
  ASSERT_EQ(page.categories.size(), 2);
  EXPECT_EQ(page.categories[0].id, 1);
  EXPECT_EQ(page.categories[0].name, QStringLiteral("Букеты"));
  EXPECT_EQ(page.categories[1].id, 2);
  // An entry that is not an object is skipped without spoiling the list.
  ASSERT_EQ(page.received.size(), 1);
  EXPECT_EQ(page.received[0].id, 5);
  EXPECT_FALSE(page.received[0].name.has_value());
  ASSERT_EQ(page.catalog.size(), 1);
  EXPECT_EQ(page.catalog[0].categoryId, 2);

  // Flags other than the exact values keep their defaults.
  const MavuGiftsPage loose =
      MavuGiftsPage::read(json(R"({"can_send": 1, "can_view_received": 0})"));
  // The defaults point opposite ways: sending is off until a real true arrives, and received gifts
  // are visible until a real false arrives. So 1 does not allow sending and 0 does not hide the
  // gifts.
  EXPECT_FALSE(loose.canSend);
  EXPECT_TRUE(loose.canViewReceived);
  EXPECT_TRUE(loose.nextCursor.isEmpty());
}

// A sender that is a number reads as empty, and a date that cannot be parsed gives an invalid
// sentAt; neither stops the gift from being read.
TEST(ProfileGifts, AGiftKeepsOnlyUsableSenderAndDate) {
  const struct {
    const char* record;
    const char* sender;
    bool dated;
    bool numbered;
  } cases[] = {
      {R"({"id": "12", "sender_name": "Иван", "created_at": "2026-01-05T10:00:00Z"})", "Иван", true,
       true},
      {R"({"id": "a1", "sender_name": 5, "created_at": "вчера"})", "", false, false},
      {R"({"sender_name": "", "created_at": null})", "", false, false},
  };
  for (const auto& c : cases) {
    const MavuGift gift = MavuGift::read(json(c.record));
    EXPECT_EQ(gift.senderName, QString::fromUtf8(c.sender)) << c.record;
    EXPECT_EQ(gift.sentAt.isValid(), c.dated) << c.record;
    EXPECT_EQ(gift.id.has_value(), c.numbered) << c.record;
  }
  // An id that is not a number still survives as text, although the numeric id has no value.
  EXPECT_EQ(MavuGift::read(json(R"({"id": "a1"})")).idText, QStringLiteral("a1"));
}
