// Record rules of the chat list, with TZ fixed by the suite's environment.
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

#include "screens/home/home_screen.h"
#include "screens/home/mavu_chat_records.h"
#include "services/notifications/mavu_notifications.h"
#include "services/preferences/mavu_preferences.h"
#include "support/test_paths.h"

namespace {

// Malformed text gives a null document, and its object() is empty, so a typo in a literal shows up
// as an empty record and not as a parse error.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

MavuChatListRecord conversation(const QJsonObject& map) {
  return MavuChatListRecord::read(map, MavuChatListRecord::Kind::conversation, "site.test");
}
MavuChatListRecord conversation(const char* text) { return conversation(json(text)); }
MavuChatListRecord person(const char* text) {
  return MavuChatListRecord::read(json(text), MavuChatListRecord::Kind::person, "site.test");
}

// GoogleTest prints a std::string readably on failure. A null and an empty QString both become "",
// so "no label" needs one comparison only.
std::string show(const QString& text) { return text.toStdString(); }

}  // namespace

TEST(ChatRecords, ClockLabels) {
  // New Year's Day puts yesterday in another month and year, so comparing day numbers alone would
  // not pass.
  const QDateTime now(QDate(2026, 1, 1), QTime(10, 0));
  // Only ten and a half hours before now, yet "Вчера" is expected: the label follows the calendar
  // date, not the hours elapsed.
  const qint64 lastYear = QDateTime(QDate(2025, 12, 31), QTime(23, 30)).toSecsSinceEpoch();
  const qint64 older = QDateTime(QDate(2025, 12, 30), QTime(8, 0)).toSecsSinceEpoch();
  const qint64 today = QDateTime(QDate(2026, 1, 1), QTime(7, 5)).toSecsSinceEpoch();
  auto at = [](const QJsonValue& value) {
    return conversation(QJsonObject{{"updated_at", value}});
  };
  EXPECT_EQ(show(mavuChatClock(at(today), now)), "07:05");
  // The same moment in milliseconds must give the same label as in seconds.
  EXPECT_EQ(show(mavuChatClock(at(today * 1000), now)), "07:05");
  EXPECT_EQ(show(mavuChatClock(at(QString::number(lastYear)), now)), "Вчера");
  EXPECT_EQ(show(mavuChatClock(at(older), now)), "30.12.2025");
  // With no offset in the text the time is read as local, the same zone as now.
  EXPECT_EQ(show(mavuChatClock(at("2026-01-01T09:15:00"), now)), "09:15");
  EXPECT_EQ(show(mavuChatClock(at("not a date"), now)), "");
  // Even read as milliseconds this lies more than three million years ahead. The result is an
  // empty label, not a nonsense date.
  EXPECT_EQ(show(mavuChatClock(at("99999999999999999"), now)), "");
  EXPECT_EQ(show(mavuChatClock(conversation(QJsonObject{}), now)), "");
  // The message's own time wins over the record's.
  const MavuChatListRecord record = conversation(
      QJsonObject{{"updated_at", older}, {"last_message", QJsonObject{{"time", today}}}});
  // If updated_at won, the label would be "30.12.2025".
  EXPECT_EQ(show(mavuChatClock(record, now)), "07:05");
  // Seconds at the boundary stay seconds.
  EXPECT_FALSE(mavuChatClock(at(9'999'999'999LL), now).isEmpty());
  // Read as milliseconds, 9999999999 would fall in April 1970; as seconds it falls in 2286.
  // Equality with the value times 1000 shows that it was taken as seconds.
  EXPECT_EQ(mavuChatClock(at(9'999'999'999LL), now), mavuChatClock(at(9'999'999'999'000LL), now));
}

// Across the change to summer time, yesterday is still "Вчера".
TEST(ChatRecords, CalendarDaysAcrossDaylightSaving) {
  const QDateTime now(QDate(2026, 3, 29), QTime(0, 30));
  // Forty minutes before now, but on the previous date.
  const qint64 evening = QDateTime(QDate(2026, 3, 28), QTime(23, 50)).toSecsSinceEpoch();
  EXPECT_EQ(show(mavuChatClock(conversation(QJsonObject{{"time", evening}}), now)), "Вчера");
  // On the day of the change (23 hours) and the day after, today's clock
  // reads the zone's own offset at each moment.
  const struct {
    QDate day;
    QTime time;
    const char* label;
  } cases[] = {
      {QDate(2026, 3, 29), QTime(1, 59), "01:59"},  {QDate(2026, 3, 29), QTime(3, 0), "03:00"},
      {QDate(2026, 3, 29), QTime(23, 59), "23:59"}, {QDate(2026, 3, 30), QTime(0, 0), "00:00"},
      {QDate(2026, 10, 25), QTime(2, 30), "02:30"}, {QDate(2026, 10, 25), QTime(23, 0), "23:00"}};
  for (const auto& c : cases) {
    const QDateTime moment(c.day, c.time);
    // The last second of the same day keeps each moment within "today", so a clock is expected and
    // never "Вчера".
    const QDateTime later(c.day, QTime(23, 59, 59));
    EXPECT_EQ(
        show(mavuChatClock(conversation(QJsonObject{{"time", moment.toSecsSinceEpoch()}}), later)),
        c.label)
        << c.label;
    // The same moments again, as milliseconds in a string.
    EXPECT_EQ(show(mavuChatClock(
                  conversation(QJsonObject{{"time", QString::number(moment.toMSecsSinceEpoch())}}),
                  later)),
              c.label)
        << c.label;
  }
}

TEST(ChatRecords, SearchMatchesEveryWordAndKeepsYo) {
  // The two extra texts are searched along with the record: "ЗАВТРА" is found only in the second
  // argument and "письма" only in the third.
  const QString haystack = mavuChatHaystack(
      conversation(R"({"user_fullname":"Пётр Иванов","user_name":"petr","last_message":"x"})"),
      QStringLiteral("Встреча завтра"), QStringLiteral("черновик письма"));
  // A blank query matches, word order and case do not matter, and part of a word is enough. Every
  // word must be found, so "пётр анна" fails, and "петр" with е does not find "Пётр".
  const std::pair<const char*, bool> cases[] = {
      {"", true},       {"  ", true},           {"иванов пётр", true}, {"ЗАВТРА", true},
      {"письма", true}, {"петр иванов", false}, {"пётр анна", false},  {"pet", true},
  };
  for (const auto& [query, expected] : cases)
    EXPECT_EQ(mavuChatMatches(QString::fromUtf8(query), haystack), expected) << query;
}

TEST(ChatRecords, PreviewsWithoutTheMessenger) {
  // No slot is set, so the preview has to come from the record alone.
  const MavuChatStoreSlots none;
  // Without the messenger only the first line is kept; with its slot, below, the lines are joined.
  EXPECT_EQ(show(mavuChatPreview(conversation(R"({"last_message":"Привет\nещё"})"), none).text),
            "Привет");
  EXPECT_EQ(show(mavuChatPreview(conversation(R"({"last_message":{"media":{}}})"), none).text),
            "Вложение");
  EXPECT_EQ(show(mavuChatPreview(conversation(R"({})"), none).text), "Начните переписку");
  MavuChatStoreSlots store;
  store.preview = [](const QString& body, bool voice) {
    return MavuPreviewLine{voice ? QStringLiteral("Голосовое сообщение") : body, "mic"};
  };
  // The fake returns this text only when voice is true, so the check shows that voice_note sets
  // the flag.
  EXPECT_EQ(
      show(mavuChatPreview(conversation(R"({"last_message":{"voice_note":"v1"}})"), store).text),
      "Голосовое сообщение");
  // The messenger keeps a message's lines; the list shows them on one.
  EXPECT_EQ(
      show(mavuChatPreview(conversation(R"({"last_message":"Строка раз \n\n  строка два"})"), store)
               .text),
      "Строка раз строка два");
}

TEST(ChatRecords, PeopleMerge) {
  // The entry with id "0" must not survive the merge.
  MavuChatLoad contacts{
      {person(R"({"user_id":"1","name":"A","c":1})"), person(R"({"user_id":"0"})"),
       person(R"({"user_id":"2","name":"B","user_picture":"b.png"})")},
      std::nullopt};
  // Id 2 is a number here and a string among the contacts, and both must count as one person. The
  // entry without an id is dropped.
  MavuChatLoad friends{{person(R"({"user_id":2,"name":"B2","user_is_online":true})"),
                        person(R"({"user_id":"3","name":"C"})"), person(R"({"name":"none"})")},
                       std::nullopt};
  const MavuChatLoad merged = mavuMergePeople(contacts, friends, "site.test");
  // Six entries go in; "0", the one without an id and the duplicate of 2 fall away, leaving 1, 2
  // and 3 in that order.
  ASSERT_EQ(merged.items.size(), 3);
  EXPECT_EQ(merged.items.at(1).name, "B2");
  // The friend's entries over the contact's, the contact's others kept.
  EXPECT_EQ(merged.items.at(1).userId, "2");
  EXPECT_TRUE(merged.items.at(1).online);
  EXPECT_EQ(merged.items.at(1).picture, "https://site.test/b.png");
  // The resolved link goes to picture, while stored keeps the raw value.
  EXPECT_EQ(merged.items.at(1).stored.value("user_picture").toString(), "b.png");
  EXPECT_EQ(merged.items.at(2).userId, "3");
  EXPECT_FALSE(merged.error);

  const MavuChatLoad failed{{}, QStringLiteral("нет сети")};
  // One source that answers is enough for a merge without an error; only when both fail are the
  // two messages joined.
  EXPECT_FALSE(mavuMergePeople(failed, friends, "site.test").error);
  EXPECT_EQ(mavuMergePeople(failed, failed, "site.test").error,
            QStringLiteral("Контакты: нет сети; друзья: нет сети"));
  // The earlier items stay on show, but the new error is still reported with them.
  const MavuChatLoad kept = mavuKeepLast(failed, merged);
  EXPECT_EQ(kept.items.size(), 3);
  EXPECT_EQ(kept.error, failed.error);
  EXPECT_TRUE(mavuKeepLast(failed, std::nullopt).items.isEmpty());
}

TEST(HomeBadge, NinetyNinePlus) {
  EXPECT_EQ(show(mavuBadgeText(99)), "99");
  EXPECT_EQ(show(mavuBadgeText(100)), "99+");
}
