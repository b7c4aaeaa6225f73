// The chat list's records read from raw conversation and person maps,
// malformed values included, without a network.
#include <QDateTime>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

#include "services/messenger/mavu_chat_list_record.h"

namespace {

using Kind = MavuChatListRecord::Kind;
using Last = MavuChatListRecord::LastMessage;

// Text that does not parse gives an empty object and no error. A typo in a case below would
// therefore be read as {}, and could pass wherever the expected result is the empty one.
QJsonObject recordJson(const char* text) {
  return QJsonDocument::fromJson(QByteArray(text)).object();
}

// "site.test" is the host that relative picture paths are resolved against.
MavuChatListRecord conversation(const char* text) {
  return MavuChatListRecord::read(recordJson(text), Kind::conversation, "site.test");
}

// The kind matters beyond the label: the same map can give a recipient as a conversation and none
// as a person.
MavuChatListRecord person(const char* text) {
  return MavuChatListRecord::read(recordJson(text), Kind::person, "site.test");
}

// Makes a missing value visible in a failure message and keeps it apart from an empty text.
std::string show(const std::optional<QString>& text) {
  return text ? text->toStdString() : std::string("(none)");
}

}  // namespace

TEST(ChatListRecord, UnreadCounts) {
  // The counters come before the flags: unread_messages_count 7 wins over unread 2. A null lets
  // the next key answer, so unread 3 is used, while "abc" is simply 0. "seen" works the other way
  // round, a false or "0" meaning one unread message. Spaces around a number are ignored.
  const std::pair<const char*, int> cases[] = {
      {R"({"unread_count":"3"})", 3},
      {R"({"unread":true})", 1},
      {R"({"unread":false})", 0},
      {R"({"seen":false})", 1},
      {R"({"seen":"0"})", 1},
      {R"({"seen":true})", 0},
      {R"({})", 0},
      {R"({"unread_count":"abc"})", 0},
      {R"({"unread_messages_count":7,"unread":2})", 7},
      {R"({"messages_unread_count":"100"})", 100},
      // Malformed: a null is absent, a negative or a real counts nothing, a
      // huge count is capped, a map is no number.
      {R"({"unread_count":null,"unread":3})", 3},
      {R"({"unread_count":-5})", 0},
      {R"({"unread_count":2.5})", 0},
      {R"({"unread_count":" 4 "})", 4},
      {R"({"unread_count":"99999999999"})", std::numeric_limits<int>::max()},
      {R"({"unread_count":{"n":1}})", 0},
  };
  for (const auto& [record, expected] : cases)
    EXPECT_EQ(conversation(record).unread, expected) << record;
}

TEST(ChatListRecord, SafePictures) {
  // Only https addresses with a host survive. Paths with or without a leading slash are placed
  // under the site, but "//host" would name another host and ".." could climb out of the folder,
  // so both give an empty picture. A blank "picture" passes the choice on to "user_picture".
  const std::pair<const char*, const char*> cases[] = {
      {R"({"picture":"https://cdn.example/a.png"})", "https://cdn.example/a.png"},
      {R"({"user_picture":"uploads/a.png"})", "https://site.test/uploads/a.png"},
      {R"({"picture":"/uploads/a.png"})", "https://site.test/uploads/a.png"},
      {R"({"picture":" ","user_picture":"b.png"})", "https://site.test/b.png"},
      {R"({"picture":"http://cdn.example/a.png"})", ""},
      {R"({"picture":"//cdn.example/a.png"})", ""},
      {R"({"picture":"uploads/../secret"})", ""},
      {R"({"picture":"file:///etc/passwd"})", ""},
      {R"({"picture":"https:///a.png"})", ""},
      {R"({"picture":"  "})", ""},
      {R"({"picture":null})", ""},
  };
  // Both kinds must apply the same rules, so each case is read twice.
  for (const auto& [record, expected] : cases) {
    EXPECT_EQ(conversation(record).picture.toStdString(), expected) << record;
    EXPECT_EQ(person(record).picture.toStdString(), expected) << record;
  }
}

TEST(ChatListRecord, IdsHistoryHeadsAndRecipients) {
  // A dialogId is a positive whole number given as text or number, so "0", "-3" and 12.5 give
  // none. The head is looked for in history_head_id, then last_message_id, then the message's own
  // message_id. A null is passed over, which gives 4, but "abc" ends the search with 0. No head is
  // 0, not a missing value.
  const struct {
    const char* map;
    const char* dialogId;  // nullptr: none
    qint64 head;
  } cases[] = {
      {R"({"conversation_id":"12"})", "12", 0},
      {R"({"conversation_id":12})", "12", 0},
      {R"({"conversation_id":" 12 "})", "12", 0},
      {R"({"conversation_id":"0"})", nullptr, 0},
      {R"({"conversation_id":""})", nullptr, 0},
      {R"({"conversation_id":"x1"})", nullptr, 0},
      {R"({"conversation_id":"-3"})", nullptr, 0},
      {R"({"conversation_id":12.5})", nullptr, 0},
      {R"({})", nullptr, 0},
      {R"({"history_head_id":"9","last_message_id":"4"})", nullptr, 9},
      {R"({"history_head_id":null,"last_message_id":"4"})", nullptr, 4},
      {R"({"last_message":{"message_id":"5"}})", nullptr, 5},
      {R"({"last_message":"hi"})", nullptr, 0},
      // The first present key decides, even when it is no integer.
      {R"({"history_head_id":"abc","last_message_id":"4"})", nullptr, 0},
      {R"({"history_head_id":" 7 "})", nullptr, 7},
  };
  for (const auto& c : cases) {
    const MavuChatListRecord record = conversation(c.map);
    // The null pointer is checked first because a std::string cannot be built from one.
    EXPECT_EQ(show(record.dialogId), c.dialogId ? std::string(c.dialogId) : "(none)") << c.map;
    EXPECT_EQ(record.historyHead, c.head) << c.map;
  }
  // The id's own text stays for opening the chat.
  EXPECT_EQ(conversation(R"({"conversation_id":" 12 "})").conversationId, " 12 ");
  // A zero id is still kept as text here, although "0" gives no dialogId above.
  EXPECT_EQ(conversation(R"({"conversation_id":0})").conversationId, "0");

  // A conversation takes user_id first and falls back to recipient_id or to_user_id when it is
  // null or absent. A person is identified by user_id alone, so {"recipient_id":4} gives "4" for
  // the one and nothing for the other.
  const struct {
    const char* map;
    const char* conversation;
    const char* person;
  } recipients[] = {
      {R"({"recipient_id":4})", "4", nullptr},
      {R"({"user_id":"2","recipient_id":4})", "2", "2"},
      {R"({"user_id":null,"to_user_id":"6"})", "6", nullptr},
      {R"({})", nullptr, nullptr},
  };
  for (const auto& c : recipients) {
    EXPECT_EQ(show(conversation(c.map).recipientId),
              c.conversation ? std::string(c.conversation) : "(none)")
        << c.map;
    EXPECT_EQ(show(person(c.map).recipientId), c.person ? std::string(c.person) : "(none)")
        << c.map;
  }
  EXPECT_EQ(person(R"({"user_id":1003})").userId, "1003");
  EXPECT_TRUE(conversation(R"({})").isConversation());
  EXPECT_FALSE(person(R"({})").isConversation());
}

TEST(ChatListRecord, LastMessagesAndNames) {
  // A null last_message is present but unusable, so it reads as other and not as absent. Inside a
  // map, message_orginal, spelled that way in the key, wins over message: the body is "b", not
  // "a". The key "text" is not read at all. An empty voice_note does not make a voice message.
  const struct {
    const char* map;
    Last last;
    const char* body;
    bool voice;
  } cases[] = {
      {R"({})", Last::absent, "", false},
      {R"({"last_message":"Привет\nещё"})", Last::text, "Привет\nещё", false},
      {R"({"last_message":{"message":"a","message_orginal":"b","voice_note":"v1"}})", Last::map,
       "b", true},
      {R"({"last_message":{"text":"not the messenger's key","voice_note":""}})", Last::map, "",
       false},
      {R"({"last_message":null})", Last::other, "", false},
      {R"({"last_message":5})", Last::other, "", false},
      {R"({"last_message":["x"]})", Last::other, "", false},
  };
  for (const auto& c : cases) {
    const MavuChatListRecord record = conversation(c.map);
    EXPECT_EQ(record.lastMessage, c.last) << c.map;
    EXPECT_EQ(record.lastBody.toStdString(), c.body) << c.map;
    EXPECT_EQ(record.lastVoice, c.voice) << c.map;
  }
  // With no "name" key the full name is used, while user_name keeps a field of its own. The number
  // 7 in name_list is read as the text "7".
  const MavuChatListRecord named =
      conversation(R"({"user_fullname":"Пётр Иванов","user_name":"petr","name_list":7})");
  EXPECT_EQ(named.name.toStdString(), "Пётр Иванов");
  EXPECT_EQ(named.userName.toStdString(), "petr");
  EXPECT_EQ(named.nameList.toStdString(), "7");
}

// Numbers below 10'000'000'000 are seconds and from there on milliseconds. So 9999999999 is
// multiplied by 1000 and 10000000000 stays as it is.
TEST(ChatListRecord, TheTimeLabelsMoment) {
  const qint64 seconds = 1767258000;  // 2026-01-01 09:00 UTC
  const qint64 ms = seconds * 1000;
  // The value 5 is a decoy: if the wrong key were chosen, the result would be 5000 ms and not the
  // expected moment. With a message map the record's own "time" is never used, so
  // {"time":5,"last_message":{}} has no moment at all. No moment is an empty optional, not 0.
  const struct {
    const char* map;
    std::optional<qint64> ms;
  } cases[] = {
      {R"({"updated_at":1767258000})", ms},
      {R"({"updated_at":1767258000000})", ms},
      {R"({"updated_at":" 1767258000 "})", ms},
      {R"({"updated_at":"2026-01-01T09:00:00Z"})", ms},
      {R"({"updated_at":"2026-01-01T12:00:00+03:00"})", ms},
      {R"({"updated_at":"Thu, 01 Jan 2026 09:00:00 +0000"})", ms},
      {R"({"updated_at":9999999999})", qint64(9'999'999'999'000LL)},
      {R"({"updated_at":10000000000})", qint64(10'000'000'000LL)},
      // Malformed: a real, a text that is no date, out-of-range numbers, a map.
      {R"({"updated_at":1767258000.5})", std::nullopt},
      {R"({"updated_at":"not a date"})", std::nullopt},
      {R"({"updated_at":"99999999999999999"})", std::nullopt},
      {R"({"updated_at":-99999999999999})", std::nullopt},
      {R"({"updated_at":{"t":1}})", std::nullopt},
      {R"({"updated_at":""})", std::nullopt},
      {R"({})", std::nullopt},
      // The message's own time, else its creation, else the record's update.
      {R"({"updated_at":5,"last_message":{"time":1767258000}})", ms},
      {R"({"updated_at":5,"last_message":{"time":null,"created_at":1767258000}})", ms},
      {R"({"updated_at":1767258000,"time":5,"last_message":{}})", ms},
      {R"({"time":5,"last_message":{}})", std::nullopt},
      // Without a message map, the update before the record's time.
      {R"({"updated_at":1767258000,"time":5,"last_message":"x"})", ms},
      {R"({"updated_at":null,"time":1767258000})", ms},
      // The first present value decides even when it reads as nothing.
      {R"({"updated_at":"junk","time":1767258000})", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(conversation(c.map).timeMs, c.ms) << c.map;
  }
  // A date text without an offset is local time.
  const QDateTime local(QDate(2026, 1, 1), QTime(9, 15));
  EXPECT_EQ(conversation(R"({"time":"2026-01-01 09:15:00"})").timeMs, local.toMSecsSinceEpoch());
}

TEST(ChatListRecord, OnlineMarks) {
  // Only true, the number 1 and the text "1" mean online. The text "true" and the real 1.5 do not,
  // so a general test for non-empty or non-zero values would be wrong here.
  const std::pair<const char*, bool> cases[] = {
      {R"({"user_is_online":true})", true},  {R"({"user_is_online":"1"})", true},
      {R"({"user_is_online":1})", true},     {R"({"user_is_online":false})", false},
      {R"({"user_is_online":"0"})", false},  {R"({"user_is_online":"true"})", false},
      {R"({"user_is_online":null})", false}, {R"({})", false},
      {R"({"user_is_online":1.5})", false},
  };
  for (const auto& [map, online] : cases) EXPECT_EQ(person(map).online, online) << map;
}

// The stored map is the map as read, keys no field reads included; an
// overlay reads the combined map again, the newer entries winning.
TEST(ChatListRecord, TheStoredMapAndOverlays) {
  // No field reads future_key; it is there to show that unknown keys are not dropped from the
  // stored map.
  const QJsonObject map = recordJson(R"({"conversation_id":"5","name":"A","future_key":[1,2]})");
  const MavuChatListRecord record = MavuChatListRecord::read(map, Kind::conversation, "site.test");
  EXPECT_EQ(record.stored, map);

  const MavuChatListRecord contact =
      person(R"({"user_id":"2","user_fullname":"Контакт","picture":"p.png"})");
  const MavuChatListRecord buddy = person(R"({"user_id":2,"name":"Вера","user_is_online":"1"})");
  // The order of the arguments matters: the second map is laid over the first. Its user_id is the
  // number 2 where the contact has the text "2", and both read as the same userId.
  const MavuChatListRecord both = MavuChatListRecord::overlaid(contact, buddy, "site.test");
  EXPECT_EQ(both.kind, Kind::person);
  EXPECT_EQ(both.userId, "2");
  EXPECT_TRUE(both.online);
  // The name keys of both maps, read in their order: "name" before "user_fullname".
  EXPECT_EQ(both.name.toStdString(), "Вера");
  // The buddy's map has no picture, so the contact's stays and is resolved against the host again.
  EXPECT_EQ(both.picture, "https://site.test/p.png");
  // The full name lost to "name" for display, but its entry must stay in the combined map, so a
  // later overlay can still read it.
  EXPECT_EQ(both.stored.value("user_fullname").toString(), "Контакт");
}
