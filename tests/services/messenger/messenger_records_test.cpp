// Message records, receipts, the outgoing queue's records and echoes, and the
// history merge, without a network.
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

#include "services/gateway/mavu_api_exception.h"
#include "services/messenger/mavu_chat_message_presentation.h"
#include "services/messenger/mavu_chat_receipts.h"
#include "services/messenger/mavu_chat_types.h"
#include "services/messenger/mavu_history_merge.h"
#include "services/messenger/mavu_outgoing_text.h"

namespace {

// Text that is not a JSON object gives an empty object without any error, so a typing mistake in a
// literal shows up only as missing keys.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

QList<QJsonObject> page(std::initializer_list<const char*> texts) {
  QList<QJsonObject> out;
  for (const char* text : texts) out.append(json(text));
  return out;
}

// Works on the pointers the lists hold, so no message in the list may be null.
QStringList ids(const QList<MavuChatMessage>& messages) {
  QStringList out;
  for (const auto& message : messages) out.append(message->id);
  return out;
}

// A page's messages as the operations read them.
QList<MavuChatMessage> records(std::initializer_list<const char*> texts) {
  return mavuChatMessages(page(texts));
}

}  // namespace

// Covers the readers that work on raw maps: which key wins when several are present, and which
// values count as a real id or as the user's own message.
TEST(MessageRecords, IdsTextsAndOwnership) {
  // message_id wins even when it is 0.
  const QJsonObject zero = json(R"({"message_id":0,"id":5})");
  // The key that is present decides, not the first useful value, so 0 is not replaced by 5.
  // Whether the id can be used is a separate question, which validMessageId answers with no.
  EXPECT_EQ(MavuMessengerPlus::id(zero), "0");
  EXPECT_FALSE(MavuChatMessages::validMessageId(MavuMessengerPlus::id(zero)));
  EXPECT_EQ(MavuMessengerPlus::id(json(R"({"id":" 17 "})")), "17");
  // Ids of texts that are still in the outgoing queue have no number and so take no part in
  // comparisons by number.
  EXPECT_FALSE(MavuChatMessages::number(json(R"({"id":"local-1-2"})")).has_value());

  // The key really is spelled "message_orginal"; its text goes before "message".
  EXPECT_EQ(MavuMessengerPlus::body(json(R"({"message":"b","message_orginal":"a"})")), "a");
  // The placeholder stands in only when there is no "message" key. An empty message that is
  // present stays empty, as the next line shows.
  EXPECT_EQ(MavuChatMessages::body(json(R"({"media":{"x":1}})")), "[Медиа]");
  EXPECT_EQ(MavuChatMessages::body(json(R"({"media":{"x":1},"message":""})")), "");

  const std::optional<QString> self = QStringLiteral("7");
  // An ownership flag goes before the author: "0" makes a message of user 7 a foreign one, and 1
  // makes a message of user 3 an own one. Without a flag the author id decides, and with no known
  // self the answer is no.
  struct Case {
    const char* map;
    std::optional<QString> self;
    bool mine;
  } cases[] = {
      {R"({"is_mine":"0","user_id":7})", self, false},
      {R"({"is_mine":1,"user_id":3})", self, true},
      {R"({"is_me":true})", std::nullopt, true},
      {R"({"outgoing":"yes","author_id":"7"})", self, true},
      {R"({"from_user_id":7})", std::nullopt, false},
      {R"({"from_user_id":7})", self, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MavuChatMessages::mine(json(c.map), c.self), c.mine) << c.map;
  }
  // The second message has no flag, so its owner cannot be told without the user's own id. Once
  // that id is known there is nothing left to ask for.
  EXPECT_TRUE(
      MavuChatMessages::needsSelfId(page({R"({"is_mine":1})", R"({"user_id":2})"}), std::nullopt));
  EXPECT_FALSE(MavuChatMessages::needsSelfId(page({R"({"user_id":2})"}), self));
}

TEST(MessageRecords, ShownMessagesReadTheirKeysOnce) {
  const MavuChatMessage shown = mavuChatMessage(
      json(R"({"message_id":" 12 ","message":"привет","user_id":null,"author_id":" 7 ",)"
           R"("from_user_id":8,"user_firstname":" Анна ","user_lastname":"Ли ",)"
           R"("mavu_direct_id":"d1","read_at":"2024-05-01 10:00:00","receipt_group":true,)"
           R"("i_reaction":"wow","reactions":{"like":"3","love":-2,"sad":2000000000}})"));
  EXPECT_EQ(shown->id, "12");
  EXPECT_EQ(shown->number, 12);
  EXPECT_EQ(shown->text, "привет");
  EXPECT_EQ(shown->body, "привет");
  // A null author id is passed over for the next one.
  EXPECT_EQ(shown->authorId, "7");
  // The list keeps each author key as it came: the null as an empty text and " 7 " with its
  // spaces. authorId above is the first one that is not empty, trimmed.
  EXPECT_EQ(shown->authorIds, QStringList({"", " 7 ", "8"}));
  // Ownership compares with the untrimmed list. "8" is in it and matches, while "7" does not equal
  // " 7 ", although authorId reads "7".
  EXPECT_TRUE(shown->mine(QStringLiteral("8")));
  EXPECT_FALSE(shown->mine(QStringLiteral("7")));
  EXPECT_EQ(shown->firstName, "Анна");
  EXPECT_EQ(shown->lastName, "Ли");
  EXPECT_EQ(shown->directId, "d1");
  // 2 stands for read and comes from read_at; 1 would be delivered only and 0 neither.
  EXPECT_EQ(shown->receipt, 2);
  EXPECT_TRUE(shown->receiptGroup);
  EXPECT_EQ(shown->ownReaction, MavuChatReaction::wow);
  // Counts are brought into a range: the text "3" becomes 3, -2 becomes 0, and 2000000000 is
  // capped at 1 << 30, or 1073741824, which leaves room in an int to add one.
  EXPECT_EQ(shown->reactions.at(std::size_t(MavuChatReaction::like)), 3);
  EXPECT_EQ(shown->reactions.at(std::size_t(MavuChatReaction::love)), 0);
  EXPECT_EQ(shown->reactions.at(std::size_t(MavuChatReaction::sad)), 1 << 30);
  EXPECT_FALSE(shown->instant.has_value());

  // Even an empty media object counts as media. `text` stays empty, as nothing was written, while
  // `body` holds what is to be shown.
  const MavuChatMessage media = mavuChatMessage(json(R"({"id":"x","media":{},"time":1700000000})"));
  EXPECT_EQ(media->text, "");
  EXPECT_EQ(media->body, "[Медиа]");
  EXPECT_FALSE(media->number.has_value());
  EXPECT_EQ(media->instant, QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc()));
  EXPECT_FALSE(media->ownReaction.has_value());
  // With no author key at all the id is an empty text and not a missing value.
  EXPECT_EQ(media->authorId, "");
}

TEST(MessageRecords, PageIdsAndOwnReactionChanges) {
  // Anything that is not a number, the word, the null and the absent key alike, reads as 0, the
  // value of a message without a page.
  for (const auto& [text, pageId] : std::initializer_list<std::pair<const char*, qint64>>{
           {R"({"id":1})", 0},
           {R"({"id":1,"page_id":0})", 0},
           {R"({"id":1,"page_id":"12"})", 12},
           {R"({"id":1,"page_id":7})", 7},
           {R"({"id":1,"page_id":"страница"})", 0},
           {R"({"id":1,"page_id":null})", 0}}) {
    EXPECT_EQ(mavuChatMessage(json(text))->pageId, pageId) << text;
  }

  using R = MavuChatReaction;
  // `message` is the state before, `chosen` the new reaction or nothing to take it back.
  struct Case {
    const char* message;
    std::optional<R> chosen;
    const char* ownWritten;        // "i_reaction" written, "" for null
    QList<QPair<R, int>> changed;  // the counts that are not zero afterwards
  };
  // The third case has no count for "wow" although it is the user's own. It is taken as at least
  // 1, and giving that back leaves 0, not -1. In the second case love goes from 2 to 1 and sad
  // from 1 to 2.
  const QList<Case> cases = {
      // Nothing before: the chosen one counts once more.
      {R"({"id":1,"reactions":{"like":"3"}})", R::like, "like", {{R::like, 4}}},
      // Another before: it gives one back.
      {R"({"id":1,"i_reaction":"love","reactions":{"love":2,"sad":1}})",
       R::sad,
       "sad",
       {{R::love, 1}, {R::sad, 2}}},
      // Taken back; the own one counted at least once, never below zero.
      {R"({"id":1,"i_reaction":"wow"})", std::nullopt, "", {}},
      // The same one again changes no count.
      {R"({"id":1,"i_reaction":"haha","reactions":{"haha":5}})", R::haha, "haha", {{R::haha, 5}}},
  };
  for (const Case& c : cases) {
    const MavuChatMessage before = mavuChatMessage(json(c.message));
    // The change gives a new message and leaves the old one alone, since lists elsewhere may share
    // it. The checks on `before` at the end of the loop hold to that.
    const MavuChatMessage after = before->withOwnReaction(c.chosen);
    EXPECT_EQ(after->ownReaction, c.chosen) << c.message;
    // An absent key would give an undefined value, which is not equal to null. So taking a
    // reaction back has to write "i_reaction" as null and not drop it.
    EXPECT_EQ(after->map.value("i_reaction"),
              *c.ownWritten ? QJsonValue(QString::fromLatin1(c.ownWritten)) : QJsonValue())
        << c.message;
    EXPECT_EQ(after->map.value("i_react"), QJsonValue(c.chosen.has_value())) << c.message;
    QList<QPair<R, int>> nonZero;
    // Zero counts are left out of the comparison, so each case lists only what remains.
    for (const auto& [which, count] : after->reactionCounts()) {
      if (count != 0) nonZero.append({which, count});
    }
    EXPECT_EQ(nonZero, c.changed) << c.message;
    // Every reaction is written under its name; the rest of the map stays.
    EXPECT_EQ(after->map.value("reactions").toObject().size(), kMavuChatReactions) << c.message;
    EXPECT_EQ(after->id, before->id);
    EXPECT_EQ(before->ownReaction,
              mavuChatReactionFromWire(before->map.value("i_reaction").toString()));
  }
}

// A page is turned round when its first number is greater than its last; nothing is sorted. So 9,
// x, 7 becomes 7, x, 9 although x has no number, and 7, 9, 8 stays as it is.
TEST(MessageRecords, OrderComparesOnlyTheEnds) {
  EXPECT_EQ(
      ids(MavuChatMessages::chronological(records({R"({"id":9})", R"({"id":8})", R"({"id":7})"}))),
      QStringList({"7", "8", "9"}));
  EXPECT_EQ(ids(MavuChatMessages::chronological(
                records({R"({"id":9})", R"({"id":"x"})", R"({"id":7})"}))),
            QStringList({"7", "x", "9"}));
  EXPECT_EQ(
      ids(MavuChatMessages::chronological(records({R"({"id":7})", R"({"id":9})", R"({"id":8})"}))),
      QStringList({"7", "9", "8"}));
  // With no number at one end there is nothing to compare, and the order stays.
  EXPECT_EQ(ids(MavuChatMessages::chronological(records({R"({"id":"a"})", R"({"id":3})"}))),
            QStringList({"a", "3"}));
}

// a and b differ in the order of their reaction keys and in "extra", and neither counts as a
// change. c has other reactions, and d has a null where the plain message has no key.
TEST(MessageRecords, SamenessWalksTheComparisonKeys) {
  const auto a = mavuChatMessage(json(R"({"id":1,"reactions":{"like":1,"love":2},"extra":1})"));
  const auto b = mavuChatMessage(json(R"({"id":1,"reactions":{"love":2,"like":1},"extra":2})"));
  const auto c = mavuChatMessage(json(R"({"id":1,"reactions":{"love":3}})"));
  const auto d = mavuChatMessage(json(R"({"id":1,"read_at":null})"));
  EXPECT_TRUE(MavuChatMessages::sameMessage(a, a));
  EXPECT_TRUE(MavuChatMessages::sameMessage(a, b)) << "keys outside the list do not count";
  EXPECT_FALSE(MavuChatMessages::sameMessage(a, c));
  EXPECT_FALSE(MavuChatMessages::sameMessage(mavuChatMessage(json(R"({"id":1})")), d))
      << "a present null differs from an absent key";
  // A null pointer may be passed on either side: it differs from any message and equals another
  // null pointer.
  EXPECT_FALSE(MavuChatMessages::sameMessage(a, nullptr));
  EXPECT_TRUE(MavuChatMessages::sameMessage(MavuChatMessage(), MavuChatMessage()));
  // Histories are compared pair by pair, and a different length alone makes them differ.
  EXPECT_TRUE(MavuChatMessages::sameHistory({a, c}, {b, c}));
  EXPECT_FALSE(MavuChatMessages::sameHistory({a}, {a, c}));
}

TEST(MessageRecords, TimesInEveryForm) {
  const auto at = [](const char* map) { return MavuChatMessagePresentation::date(json(map)); };
  // This instant is 2023-11-14 22:13:20 UTC, which the texts below write in several forms.
  const QDateTime expected = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
  EXPECT_EQ(at(R"({"time":1700000000})"), expected);
  // The size of the number decides its unit: 1700000000 is taken as seconds and 1700000000000 as
  // milliseconds, also when given as a text.
  EXPECT_EQ(at(R"({"time":"1700000000000"})"), expected);
  EXPECT_EQ(at(R"({"created_at":"2023-11-14 22:13:20"})"), expected) << "zoneless is UTC";
  EXPECT_EQ(at(R"({"created_at":"2023-11-14T22:13:20.000Z"})"), expected);
  EXPECT_EQ(at(R"({"time":"2023-11-14T22:13:20.000000Z"})"), expected);
  // 23:13:20 at one hour ahead of UTC is 22:13:20 in UTC, the same instant.
  EXPECT_EQ(at(R"({"time":"2023-11-14T23:13:20+01:00"})"), expected);
  // A time without seconds means the full minute, 20 seconds before the expected instant:
  // 1700000000 - 20 = 1699999980.
  EXPECT_EQ(at(R"({"time":"2023-11-14 22:13"})"),
            QDateTime::fromSecsSinceEpoch(1'699'999'980, QTimeZone::utc()));
  // The all-zero date in "time" is present but gives no instant, and "created_at" is not tried in
  // its place.
  EXPECT_FALSE(at(R"({"time":"0000-00-00 00:00:00","created_at":1})").has_value())
      << "the first present key decides";
  // Zero and negative numbers give no date, where a plain conversion would show the year 1970 or
  // earlier.
  EXPECT_FALSE(at(R"({"time":0})").has_value());
  EXPECT_FALSE(at(R"({"time":-5})").has_value());
  EXPECT_FALSE(at(R"({"time":"8640000000000001"})").has_value());
  EXPECT_FALSE(at(R"({"time":"yesterday"})").has_value());
  EXPECT_FALSE(at(R"({"time":" "})").has_value());
}

TEST(MessageRecords, ReceiptLevels) {
  // Level 2 is read, 1 delivered, 0 neither, and the highest that holds wins. Flags may be
  // numbers, booleans or words, with case and outer spaces ignored, so " TRUE " counts. "no" and
  // the all-zero date do not, and a refused "read" still leaves "delivered" to be looked at.
  struct Case {
    const char* map;
    int level;
  } cases[] = {
      {R"({"read_at":"0000-00-00 00:00:00"})", 0},
      {R"({"read":"yes"})", 2},
      {R"({"delivered":0})", 0},
      {R"({"delivered":2})", 1},
      {R"({"is_delivered":" TRUE "})", 1},
      {R"({"seen":true,"delivered":1})", 2},
      {R"({"delivered_at":1700000000})", 1},
      {R"({"receipt_group":true})", 0},
      {R"({"is_seen":"seen"})", 2},
      {R"({"read":"no","delivered":"delivered"})", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MavuChatMessagePresentation::receipt(json(c.map)), c.level) << c.map;
  }
  // The update replaces the whole receipt state. "read" and "seen_at" have to go, or the old
  // "read":1 would keep the message at level 2 while the update says only delivered. Other keys
  // such as "message" stay.
  const QJsonObject updated = MavuChatMessagePresentation::withReceiptUpdate(
      json(R"({"id":1,"read":1,"seen_at":"x","message":"m"})"),
      MavuChatReceiptUpdate::read(
          json(R"({"read_at":null,"delivered_at":"2024-01-01 00:00:00","receipt_group":1})")));
  // receipt_group came as the number 1 and is written as false: only the boolean true counts here.
  EXPECT_EQ(updated, json(R"({"id":1,"message":"m","read_at":null,
                              "delivered_at":"2024-01-01 00:00:00","receipt_group":false})"));
}

TEST(MessageRecords, SendAnswersAreReadOnce) {
  // A "conversation" object goes before the keys beside it, so the second case gives "7" and not
  // 9. If the key is present but no object, nothing is read at all, even with a good
  // conversation_id next to it.
  struct Case {
    const char* data;
    const char* conversation;
    const char* lastMessage;  // the id of the message it became; "" when none
    const char* lastMessageId;
  } cases[] = {
      {R"({"conversation_id":12,"last_message_id":"40"})", "12", "", "40"},
      {R"({"conversation":{"conversation_id":"7","last_message":{"message_id":41,"message":"x"}},
           "conversation_id":9})",
       "7", "41", ""},
      {R"({"conversation_id":"3","last_message":{"message_id":0}})", "3", "", ""},
      {R"({"conversation_id":"3","last_message":{"id":"local-1"}})", "3", "", ""},
      {R"({"conversation":"x","conversation_id":"3"})", "", "", ""},
      {R"([])", "", "", ""},
  };
  for (const Case& c : cases) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(c.data));
    // The answer may also be an array, which has to give an empty result.
    const QJsonValue data =
        document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    const MavuChatSent sent = MavuChatSent::read(data);
    EXPECT_EQ(sent.conversationId, QString::fromLatin1(c.conversation)) << c.data;
    // A last message whose id is 0 or local gives no message, so the pointer has to be checked
    // before it is used.
    EXPECT_EQ(sent.lastMessage ? sent.lastMessage->id : QString(),
              QString::fromLatin1(c.lastMessage))
        << c.data;
    EXPECT_EQ(sent.lastMessageId, QString::fromLatin1(c.lastMessageId)) << c.data;
  }
}

TEST(MessageRecords, AutomationSettingsAreReadOnce) {
  // "86400" is accepted as a number while " 60 " with its spaces is not. For the flag only true, 1
  // and "1" count; 2 and the word "true" do not. An interval of 0 is a value of its own and
  // differs from a missing one.
  struct Case {
    const char* map;
    std::optional<qint64> seconds;
    bool transcribe;
  } cases[] = {
      {R"({"auto_delete_seconds":3600,"auto_transcribe":true})", 3600, true},
      {R"({"auto_delete_seconds":"86400","auto_transcribe":1})", 86400, true},
      {R"({"auto_delete_seconds":" 60 ","auto_transcribe":"1"})", std::nullopt, true},
      {R"({"auto_delete_seconds":"soon","auto_transcribe":"true"})", std::nullopt, false},
      {R"({"auto_transcribe":2})", std::nullopt, false},
      {R"({"auto_delete_seconds":0,"auto_transcribe":false})", 0, false},
  };
  for (const Case& c : cases) {
    const MavuChatAutomationSettings settings = MavuChatAutomationSettings::read(json(c.map));
    EXPECT_EQ(settings.autoDeleteSeconds, c.seconds) << c.map;
    EXPECT_EQ(settings.autoTranscribe, c.transcribe) << c.map;
  }
}

TEST(MessageRecords, RepliesAndStickers) {
  using P = MavuChatMessagePresentation;
  // A reply begins with the arrow and a space, followed by the quote up to the first line break.
  // The pair holds the remaining text first and the quote second.
  EXPECT_EQ(P::splitReply(QStringLiteral("↪ Hello\nHi")),
            std::make_pair(QStringLiteral("Hi"), std::optional<QString>(QStringLiteral("Hello"))));
  // An empty quote is still cut from the text, but reported as no quote.
  EXPECT_EQ(P::splitReply(QStringLiteral("↪ \nHi")),
            std::make_pair(QStringLiteral("Hi"), std::optional<QString>()));
  // Without a line break the text is no reply and comes back whole, arrow included.
  EXPECT_EQ(P::splitReply(QStringLiteral("↪ Hello")).first, QStringLiteral("↪ Hello"));
  // White space around the sticker code is ignored, but nothing else may stand beside it, and its
  // number may not begin with 0.
  EXPECT_EQ(P::stickerId(QStringLiteral("  :STK-12: \n")), QStringLiteral("12"));
  EXPECT_FALSE(P::stickerId(QStringLiteral(":STK-012:")).has_value());
  EXPECT_FALSE(P::stickerId(QStringLiteral(":STK-12: hi")).has_value());
}

TEST(ChatConversations, PeerIdsUseTheSharedTwelveDigitRuleAndGroupsGiveNone) {
  // The user's own entry, placed first among the participants so that a reader taking simply the
  // first one would return "5".
  const QJsonObject own{{"user_id", "5"}};
  struct Case {
    const char* name;
    QJsonObject map;
    std::optional<QString> peer;
  };
  // An id has to have at most twelve digits and no leading zero. The user's own id is passed over,
  // so a map holding only "5" gives nothing. Any sign of a group, be it the flag, a node id or a
  // second recipient, refuses the peer even when a good user_id stands beside it.
  const QList<Case> cases = {
      {"participants own first",
       {{"participants", QJsonArray{own, QJsonObject{{"user_id", "7"}}}}},
       "7"},
      {"twelve digits", {{"other_user_id", "123456789012"}}, "123456789012"},
      {"thirteen digits", {{"other_user_id", "1234567890123"}}, std::nullopt},
      {"leading zero", {{"peer_id", "012"}}, std::nullopt},
      {"only own id", {{"user_id", "5"}}, std::nullopt},
      {"group flag", {{"multiple_recipients", "1"}, {"user_id", "7"}}, std::nullopt},
      {"group node", {{"node_id", 3}, {"user_id", "7"}}, std::nullopt},
      {"two recipients",
       {{"recipients", QJsonArray{QJsonObject{{"user_id", "7"}}, QJsonObject{{"user_id", "8"}}}},
        {"user_id", "7"}},
       std::nullopt},
      {"peer map", {{"peer", QJsonObject{{"id", 9}}}}, "9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MavuChatConversation::read(c.map).peerId(QStringLiteral("5")), c.peer) << c.name;
  }
}

TEST(ChatConversations, IdsAndNames) {
  const auto read = [](const char* map) { return MavuChatConversation::read(json(map)); };
  // conversation_id goes before conversationId, and both are trimmed.
  EXPECT_EQ(read(R"({"conversation_id":" 12 ","conversationId":"7","id":3})").id, "12");
  EXPECT_EQ(read(R"({"conversationId":" 7 "})").id, "7");
  // A bare "id" is kept apart in plainId, as it need not be a conversation's id.
  EXPECT_EQ(read(R"({"id":" 3 "})").plainId, "3");
  // A name of spaces only counts as missing, so the full name is used instead.
  EXPECT_EQ(read(R"({"name":" ","user_fullname":"Анна Ли"})").name, "Анна Ли");
  // With no name at all a fixed word meaning "User" is shown, so a name is not empty even for an
  // empty map.
  EXPECT_EQ(read("{}").name, "Пользователь");
}

TEST(VoiceTranscriptResults, ReadEveryAnswerAsTheServiceMeansIt) {
  // An answer without a status, or with a null one, counts as ready. The transcript is not
  // trimmed, so " Привет " keeps its spaces, and a number in its place becomes text.
  struct Case {
    const char* map;
    QString status;
    std::optional<double> progress;
    QString transcript;
    QString language;
    bool uncertain;
    QString message;
  } cases[] = {
      {R"({"transcript":" Привет "})", "ready", {}, " Привет ", {}, false, {}},
      {R"({"status":null,"transcript":null})", "ready", {}, {}, {}, false, {}},
      {R"({"status":"processing","progress":0.426})", "processing", 0.426, {}, {}, false, {}},
      // Only a number is a progress.
      {R"({"status":"processing","progress":"0.5"})", "processing", {}, {}, {}, false, {}},
      {R"({"status":"ready","transcript":42})", "ready", {}, "42", {}, false, {}},
      {R"({"transcript":"Hi","language":"en","language_uncertain":true})",
       "ready",
       {},
       "Hi",
       "en",
       true,
       {}},
      // Only the boolean counts as uncertain; only a text is a language.
      {R"({"transcript":"Hi","language":"en","language_uncertain":"true"})",
       "ready",
       {},
       "Hi",
       "en",
       false,
       {}},
      {R"({"transcript":"Hi","language":7})", "ready", {}, "Hi", {}, false, {}},
      {R"({"status":"error","message":"Сервис занят"})",
       "error",
       {},
       {},
       {},
       false,
       "Сервис занят"},
      {R"({"status":"error","message":5})", "error", {}, {}, {}, false, {}},
  };
  for (const Case& c : cases) {
    const MavuVoiceTranscriptResult result = MavuVoiceTranscriptResult::read(json(c.map));
    // An empty {} in the table is a null QString. It compares equal to an empty text, so these
    // checks do not tell the two apart.
    EXPECT_EQ(result.status, c.status) << c.map;
    EXPECT_EQ(result.progress, c.progress) << c.map;
    EXPECT_EQ(result.transcript, c.transcript) << c.map;
    EXPECT_EQ(result.language, c.language) << c.map;
    EXPECT_EQ(result.languageUncertain, c.uncertain) << c.map;
    EXPECT_EQ(result.message, c.message) << c.map;
  }
}

// A receipt knows two levels, delivered and read, which pending and confirmed return as false and
// true. A message can have a level waiting to be sent while a lower one is already confirmed.
TEST(ChatReceipts, LevelsOnlyRiseAndBatchesKeepUpgrades) {
  MavuChatReceipts receipts;
  for (int i = 1; i <= 120; ++i) receipts.queueDelivered(i);
  QList<qsizetype> sizes;
  // The loop ends only because confirming a batch takes it from the queue: 120 waiting receipts go
  // as 50, 50 and 20.
  while (receipts.hasPending()) {
    const auto batch = receipts.nextBatch();
    sizes.append(batch.size());
    receipts.confirm(batch);
  }
  EXPECT_EQ(sizes, QList<qsizetype>({50, 50, 20}));

  MavuChatReceipts upgrades;
  upgrades.queueDelivered(5);
  const auto inFlight = upgrades.nextBatch();
  upgrades.queueRead(5);  // became visible while its delivery was in flight
  // The batch confirms only the delivery it carried. Clearing message 5 by its id alone would lose
  // the read queued in the meantime, and the sender would not learn of it.
  upgrades.confirm(inFlight);
  EXPECT_EQ(upgrades.pending(5), true);
  EXPECT_EQ(upgrades.confirmed(5), false);
  upgrades.queueDelivered(5);
  EXPECT_EQ(upgrades.pending(5), true) << "a pending read is never lowered";
  // Sends and confirms the read, after which message 5 has reached its highest level.
  upgrades.confirm(upgrades.nextBatch());
  upgrades.queueRead(5);
  upgrades.queueDelivered(5);
  // Neither a repeated read nor a late delivery is queued again once the read is confirmed.
  EXPECT_FALSE(upgrades.hasPending());
}

TEST(OutgoingTexts, IdsTimesAndInstants) {
  // The last six digits are the fraction of a second, here 123456 microseconds.
  const qint64 micros = 1'714'558'830'123'456;
  // Six digits are written when there are microseconds below the millisecond; a fraction of 123000
  // comes out as ".123".
  EXPECT_EQ(MavuOutgoingTexts::timeText(micros), "2024-05-01T10:20:30.123456Z");
  EXPECT_EQ(MavuOutgoingTexts::timeText(1'714'558'830'123'000), "2024-05-01T10:20:30.123Z");
  const QString first = MavuOutgoingTexts::nextLocalId(micros);
  const QString second = MavuOutgoingTexts::nextLocalId(micros);
  EXPECT_TRUE(first.startsWith("local-1714558830123456-"));
  // Both ids are made from the same microsecond, so the part after the last dash has to tell them
  // apart.
  EXPECT_NE(first, second);
  EXPECT_EQ(MavuOutgoingTexts::instantMicros("2024-05-01T10:20:30.123456Z"), micros);
  EXPECT_EQ(MavuOutgoingTexts::instantMicros("2024-05-01T10:20:30.123Z"), 1'714'558'830'123'000);
  // A time without seconds and zone is refused, so an entry with such a text has no instant to be
  // sorted by.
  EXPECT_FALSE(MavuOutgoingTexts::instantMicros("2024-05-01 10:20").has_value());

  // ".123456Z" sorts before ".123Z" as text, after it as an instant.
  QList<MavuOutgoingEntry> queue;
  // In text order '4' stands before 'Z', which would put ".123456Z" first. As instants, ".123Z" is
  // 456 microseconds earlier, so the sort has to work on parsed times.
  for (const char* time :
       {"2024-05-01T10:20:30.123456Z", "2024-05-01T10:20:30.123Z", "2024-05-01T10:20:29.999Z"}) {
    auto entry = std::make_shared<MavuOutgoingText>();
    entry->time = QString::fromLatin1(time);
    queue.append(entry);
  }
  MavuOutgoingTexts::sortByTime(queue);
  EXPECT_EQ(queue.at(0)->time, "2024-05-01T10:20:29.999Z");
  EXPECT_EQ(queue.at(1)->time, "2024-05-01T10:20:30.123Z");
  EXPECT_EQ(queue.at(2)->time, "2024-05-01T10:20:30.123456Z");
}

TEST(OutgoingTexts, RowsKeepTheirKeyOrderAndRestoreUnconfirmed) {
  // The first half fixes the text a row is written as, the second what is made of rows read back.
  MavuOutgoingText entry;
  entry.id = "local-1-1";
  entry.text = "привет";
  entry.time = "2024-05-01T10:20:30.123Z";
  entry.afterId = 41;
  entry.status = MavuOutgoingStatus::sending;
  // The bytes are compared, so the key order counts and missing values are written as null. A
  // QJsonObject would sort the keys, so the row has to keep an order of its own.
  EXPECT_EQ(MavuOutgoingTexts::row(entry).toJson(),
            QByteArray(R"({"id":"local-1-1","text":"привет","time":"2024-05-01T10:20:30.123Z",)"
                       R"("after_id":41,"has_history_baseline":false,"attempted_at":null,)"
                       R"("server_id":null,"status":"sending"})"));
  entry.directDelivered = true;
  entry.serverId = "99";
  // direct_delivered is written only when it is true, and then between server_id and status.
  EXPECT_TRUE(MavuOutgoingTexts::row(entry).toJson().contains(
      R"("server_id":"99","direct_delivered":true,"status")"));

  // Seven rows give four entries: the second "a" repeats an id, "e" has a number as its text, and
  // "known" is among the ids handed in as already present.
  const QList<QJsonObject> rows = {
      json(R"({"id":"a","text":"1","time":"t","status":"queued","after_id":3.5})"),
      json(R"({"id":"b","text":"2","time":"t","status":"sending","has_history_baseline":1})"),
      json(R"({"id":"c","text":"3","time":"t","status":"confirmed","server_id":12})"),
      json(R"({"id":"d","text":"4","time":"t","status":"rejected","direct_delivered":true})"),
      json(R"({"id":"a","text":"dup","time":"t"})"),
      json(R"({"id":"e","text":5,"time":"t"})"),
      json(R"({"id":"known","text":"x","time":"t"})"),
  };
  const auto restored = MavuOutgoingTexts::restored(rows, {QStringLiteral("known")});
  ASSERT_EQ(restored.size(), 4);
  // Queued and sending both come back as unconfirmed, since the run that knew how far they got is
  // over. Confirmed and rejected are final and stay.
  EXPECT_EQ(restored.at(0)->status, MavuOutgoingStatus::unconfirmed);
  // 3.5 is no whole message number and falls back to 0; likewise the 1 given for
  // has_history_baseline below is not the boolean true.
  EXPECT_EQ(restored.at(0)->afterId, 0);
  EXPECT_EQ(restored.at(1)->status, MavuOutgoingStatus::unconfirmed);
  EXPECT_FALSE(restored.at(1)->hasHistoryBaseline);
  EXPECT_EQ(restored.at(2)->status, MavuOutgoingStatus::confirmed);
  EXPECT_EQ(restored.at(2)->serverId, "12");
  EXPECT_EQ(restored.at(3)->status, MavuOutgoingStatus::rejected);
  EXPECT_TRUE(restored.at(3)->directDelivered);
}

TEST(OutgoingTexts, AQueuedEntryShowsAsItsOwnRow) {
  MavuOutgoingText entry;
  entry.id = QStringLiteral("local-1767258000000000-3");
  entry.text = QStringLiteral("в пути");
  entry.time = QStringLiteral("2026-01-01T09:00:00.000Z");
  entry.status = MavuOutgoingStatus::unconfirmed;
  entry.directDelivered = true;
  // An entry of the queue becomes an ordinary message, so the chat can show it among the received
  // ones. It is the user's own without any comparison of author ids.
  const MavuChatMessage row = MavuOutgoingTexts::shown(entry);
  EXPECT_EQ(row->id, entry.id);
  EXPECT_EQ(row->text, entry.text);
  EXPECT_EQ(row->ownership, MavuOwnership::own);
  EXPECT_EQ(row->instant, QDateTime::fromString(entry.time, Qt::ISODateWithMs));
  // The state of sending travels in the map under its own keys, where the view can tell this row
  // from one the server knows.
  EXPECT_EQ(row->map.value("outgoing_text"), QJsonValue("unconfirmed"));
  EXPECT_EQ(row->map.value("direct_delivered"), QJsonValue(true));
  EXPECT_EQ(row->map.value("checking"), QJsonValue(false));
}

TEST(OutgoingTexts, TrimmingDropsConfirmedEntriesFirst) {
  QList<MavuOutgoingEntry> queue;
  for (int i = 0; i < 130; ++i) {
    auto entry = std::make_shared<MavuOutgoingText>();
    entry->id = QString::number(i);
    // Even ids are confirmed and odd ones are not, so confirmed entries lie spread over the whole
    // queue.
    entry->status = i % 2 ? MavuOutgoingStatus::unconfirmed : MavuOutgoingStatus::confirmed;
    queue.append(entry);
  }
  const auto rows = MavuOutgoingTexts::rows(queue);
  // 130 entries are 10 over the limit, so the confirmed 0, 2, up to 18 go. What is left begins 1,
  // 3, up to 19, which are ten rows, and the one at index 10 is therefore 20.
  ASSERT_EQ(rows.size(), 120);
  EXPECT_EQ(rows.first().value("id").toString(), "1") << "the 10 oldest confirmed go";
  EXPECT_EQ(rows.at(10).value("id").toString(), "20");
  // Only unsent texts over the limit: every one is kept.
  for (auto& entry : queue) entry->status = MavuOutgoingStatus::queued;
  // The limit gives way here: a text that was not sent exists nowhere but in this queue, so it is
  // written even past 120.
  EXPECT_EQ(MavuOutgoingTexts::rows(queue).size(), 130);
}

TEST(OutgoingTexts, FailureClasses) {
  // The exception is passed as a pointer, the form in which a failed send is caught, together with
  // whether a direct copy was sent too.
  const auto status = [](MavuApiException error, bool direct) {
    return MavuOutgoingTexts::failureStatus(std::make_exception_ptr(error), direct);
  };
  // This error has no HTTP status; its code says that the request did not leave the device.
  const auto notSent = MavuApiException("x", std::nullopt, QStringLiteral("REQUEST_NOT_SENT"));
  using S = MavuOutgoingStatus;
  // Rejected means that the server surely did not take the text, so sending again makes no double.
  // That holds for 4xx answers except 408 and 409. After those, a 5xx or no status at all, the
  // text may have arrived, and the entry stays unconfirmed.
  struct Case {
    std::optional<int> status;
    S expected;
  } cases[] = {{400, S::rejected},    {403, S::rejected},
               {499, S::rejected},    {408, S::unconfirmed},
               {409, S::unconfirmed}, {500, S::unconfirmed},
               {503, S::unconfirmed}, {std::nullopt, S::unconfirmed}};
  for (const Case& c : cases) EXPECT_EQ(status(MavuApiException("x", c.status), false), c.expected);
  EXPECT_EQ(status(notSent, false), S::rejected);
  EXPECT_EQ(status(notSent, true), S::unconfirmed) << "the peer may already hold a direct text";
  // An exception of an unknown kind says nothing about the request, so it is treated as an open
  // outcome.
  EXPECT_EQ(
      MavuOutgoingTexts::failureStatus(std::make_exception_ptr(std::runtime_error("x")), false),
      S::unconfirmed);
}

namespace {

MavuOutgoingEntry entry(const char* text, MavuOutgoingStatus status, qint64 afterId = 0,
                        std::optional<QDateTime> attempted = std::nullopt) {
  auto e = std::make_shared<MavuOutgoingText>();
  // The id is made from the text, so two entries with the same text get the same id. Tests that
  // need both in one queue give the second an id of its own.
  e->id = QStringLiteral("local-%1").arg(QString::fromUtf8(text));
  e->text = QString::fromUtf8(text);
  e->status = status;
  e->afterId = afterId;
  e->attemptedAt = attempted;
  return e;
}

MavuChatMessage own(int id, const char* text, qint64 secondsAfter = 0, bool mine = true) {
  QJsonObject map{{"id", id}, {"message", text}, {"is_mine", mine}};
  // The time is counted from the same instant as kAttempt, so secondsAfter is directly the
  // distance from the attempt, and a negative value lies before it.
  map.insert("time", QDateTime::fromSecsSinceEpoch(1'700'000'000 + secondsAfter, QTimeZone::utc())
                         .toString(Qt::ISODate));
  return mavuChatMessage(map);
}

const QDateTime kAttempt = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());

}  // namespace

// With no id to go by, an echo is known by its equal text, its owner and its time: from 1 second
// before the attempt, which allows for clocks that differ a little, to 120 seconds after it.
TEST(TextEchoes, TimeWindowEdgesAreInclusive) {
  const auto e = entry("hi", MavuOutgoingStatus::unconfirmed, 0, kAttempt);
  for (auto [offset, matches] : {std::pair{-1, true}, {-2, false}, {120, true}, {121, false}}) {
    EXPECT_EQ(MavuTextEchoes::matchesTimed(*own(5, "hi", offset), *e, std::nullopt), matches)
        << offset;
  }
  // The same text from the other side is no echo, and a single trailing space already makes the
  // text another one.
  EXPECT_FALSE(MavuTextEchoes::matchesTimed(*own(5, "hi", 0, false), *e, std::nullopt));
  EXPECT_FALSE(MavuTextEchoes::matchesTimed(*own(5, "hi "), *e, std::nullopt));
}

TEST(TextEchoes, ReconciliationByServerIdBaselineDirectIdAndAmbiguity) {
  // The same text twice, each with its server id.
  auto a = entry("same", MavuOutgoingStatus::confirmed);
  // Both entries have the same text, so only the server ids can tell which message belongs to
  // which.
  a->serverId = "11";
  auto b = entry("same", MavuOutgoingStatus::confirmed);
  b->id = "local-b";
  b->serverId = "12";
  // The queue is given in the reverse order of the messages. The result follows the queue, so b
  // with message 12 comes first.
  auto echoes = MavuTextEchoes::reconcile({own(11, "same"), own(12, "same")}, {b, a}, {}, {});
  ASSERT_EQ(echoes.size(), 2);
  EXPECT_EQ(echoes.at(0).first, "12");
  EXPECT_EQ(echoes.at(0).second, b);

  // Baseline: only messages after afterId.
  auto c = entry("yo", MavuOutgoingStatus::confirmed, 20);
  // With a baseline the entry knows the last message that was there before it was sent. Message 20
  // was already there, so its equal text is an older one and only 21 can be the echo.
  c->hasHistoryBaseline = true;
  echoes = MavuTextEchoes::reconcile({own(20, "yo"), own(21, "yo")}, {c}, {}, {});
  ASSERT_EQ(echoes.size(), 1);
  EXPECT_EQ(echoes.at(0).first, "21");
  // An id already echoed is skipped.
  EXPECT_TRUE(MavuTextEchoes::reconcile({own(21, "yo")}, {c}, {{"21", "local-x"}}, {}).isEmpty());

  // Unconfirmed: exactly one candidate and no rival pending text.
  auto u = entry("u", MavuOutgoingStatus::unconfirmed, 0, kAttempt);
  EXPECT_EQ(MavuTextEchoes::reconcile({own(30, "u", 5)}, {u}, {}, {}).size(), 1);
  // Two messages fit equally well, and picking one could join the entry to the wrong message. With
  // any doubt nothing is matched and the entry stays open.
  EXPECT_TRUE(MavuTextEchoes::reconcile({own(30, "u", 5), own(31, "u", 6)}, {u}, {}, {}).isEmpty());
  // The rival is still being sent with the same text, so message 30 could be the echo of either
  // entry.
  auto rival = entry("u", MavuOutgoingStatus::sending, 0, kAttempt);
  rival->id = "local-rival";
  EXPECT_TRUE(MavuTextEchoes::reconcile({own(30, "u", 5)}, {u, rival}, {}, {}).isEmpty());
  // Queued, sending and rejected entries are never reconciled.
  for (auto status :
       {MavuOutgoingStatus::queued, MavuOutgoingStatus::sending, MavuOutgoingStatus::rejected}) {
    // The message would fit by text and time, so it is the status alone that keeps these entries
    // out.
    EXPECT_TRUE(
        MavuTextEchoes::reconcile({own(30, "u", 5)}, {entry("u", status, 0, kAttempt)}, {}, {})
            .isEmpty());
  }

  // A direct entry matches only its direct id.
  auto d = entry("d", MavuOutgoingStatus::confirmed);
  // The part of the id after "direct-" is what a message carries as mavu_direct_id.
  d->id = QStringLiteral("direct-") + QString(32, QLatin1Char('a'));
  QJsonObject carrying{{"id", 40},
                       {"message", "other"},
                       {"is_mine", 1},
                       {"mavu_direct_id", QString(32, QLatin1Char('a'))}};
  // Message 39 has the same text but no direct id and is passed over. Message 40 has another text
  // and still matches, since the id decides for direct entries.
  echoes = MavuTextEchoes::reconcile({own(39, "d"), mavuChatMessage(carrying)}, {d}, {}, {});
  ASSERT_EQ(echoes.size(), 1);
  EXPECT_EQ(echoes.at(0).first, "40");

  // The echo of the text being sent right now.
  auto s = entry("s", MavuOutgoingStatus::sending, 50);
  // The entry was sent after message 50, so the first own message with its text above that number,
  // 51, is its echo. It is known before the server's answer arrives.
  EXPECT_EQ(MavuTextEchoes::sendingEcho({own(50, "s"), own(51, "s")}, {s}, {}, {}), "51");
  EXPECT_FALSE(MavuTextEchoes::sendingEcho({own(51, "s")}, {s}, {{"51", "x"}}, {}).has_value());
}

namespace {

// The first group of fields is the state on screen, the second the page that arrives, and the last
// three what the merge has to make of them.
struct MergeCase {
  const char* name;
  QList<int> shown;
  bool historyLoaded;
  std::optional<QString> shownCursor;
  QList<int> page;
  std::optional<QString> pageCursor;
  std::optional<qint64> cleared;
  QSet<QString> removed;
  QList<int> merged;
  std::optional<QString> olderCursor;
  // Whether the page touches what was shown, so that no unseen messages can lie between the two.
  bool contiguous;
};

QList<MavuChatMessage> numbered(const QList<int>& numbers) {
  QList<MavuChatMessage> out;
  for (int n : numbers) out.append(mavuChatMessage(QJsonObject{{"id", n}, {"message", "m"}}));
  return out;
}

QList<int> numbers(const QList<MavuChatMessage>& messages) {
  QList<int> out;
  // A message without a number counts as 0 and stays visible in the list as a wrong value.
  for (const auto& m : messages) out.append(int(m->numberOrZero()));
  return out;
}

}  // namespace

TEST(HistoryMerge, PagesAgainstTheShownHistory) {
  const std::optional<QString> none;
  // The overlap at 3 proves that nothing is missing, so 1 and 2 stay with their cursor c0. In the
  // gap case 3 and 4 may exist unseen, so c5 is taken to load from there. Clearing through 2
  // leaves nothing older than the page, which is why c2 replaces c0 although the two touch.
  const MergeCase cases[] = {
      {"overlap keeps the older shown",
       {1, 2, 3, 4},
       true,
       "c0",
       {3, 4, 5},
       "c3",
       {},
       {},
       {1, 2, 3, 4, 5},
       "c0",
       true},
      {"gap keeps older shown and takes the page cursor",
       {1, 2},
       true,
       "c0",
       {5, 6},
       "c5",
       {},
       {},
       {1, 2, 5, 6},
       "c5",
       false},
      {"no cursor replaces everything",
       {1, 2, 3},
       true,
       "c0",
       {3, 4},
       none,
       {},
       {},
       {3, 4},
       none,
       false},
      {"before the first merge the page is the history",
       {1, 2},
       false,
       none,
       {5, 6},
       "c5",
       {},
       {},
       {5, 6},
       "c5",
       false},
      {"newest first is reversed", {}, true, none, {9, 8, 7}, "c7", {}, {}, {7, 8, 9}, "c7", false},
      {"cleared through 2", {1, 2, 3}, true, "c0", {2, 3, 4}, "c2", 2, {}, {3, 4}, "c2", true},
      {"removed ids leave", {1, 2, 3}, true, "c0", {3, 4}, "c3", {}, {"2"}, {1, 3, 4}, "c0", true},
  };
  for (const MergeCase& c : cases) {
    MavuChatMessagePage page;
    for (int n : c.page)
      page.messages.append(mavuChatMessage(QJsonObject{{"id", n}, {"message", "m"}}));
    page.nextCursor = c.pageCursor;
    page.clearedThroughMessageId = c.cleared;
    page.removedMessageIds = c.removed;
    const QList<MavuChatMessage> shown = numbered(c.shown);
    // Empty here: ids removed earlier are one input and those the page names another, and these
    // cases test the latter.
    const QSet<QString> removedIds;
    // The braces hold the state on screen in the order messages, loaded, a flag that is false
    // here, cursor and removed ids.
    const auto merge =
        MavuHistoryMerge::of({shown, c.historyLoaded, false, c.shownCursor, removedIds, -1}, page);
    EXPECT_EQ(numbers(merge.merged), c.merged) << c.name;
    EXPECT_EQ(merge.olderCursor, c.olderCursor) << c.name;
    EXPECT_EQ(merge.contiguous, c.contiguous) << c.name;
  }
}

// A page that brings nothing new has to be recognised as such, so that the view need not be built
// again.
TEST(HistoryMerge, UnchangedPageKeepsTheSharedMessagesAndSeesNoChange) {
  const QList<MavuChatMessage> shown = numbered({1, 2, 3, 4});
  MavuChatMessagePage page;
  for (int n : {3, 4})
    page.messages.append(mavuChatMessage(QJsonObject{{"id", n}, {"message", "m"}}));
  // The page's cursor c3 differs from the shown c0. Still no change is reported, because the shown
  // history reaches further back than the page and keeps its own cursor.
  page.nextCursor = "c3";
  const std::optional<QString> cursor = QStringLiteral("c0");
  const QSet<QString> removedIds;
  const auto merge = MavuHistoryMerge::of({shown, true, false, cursor, removedIds, -1}, page);
  EXPECT_FALSE(merge.historyChanged);
  EXPECT_FALSE(merge.cursorChanged);
  // Pointers are compared here, not contents, so a copy with equal fields would fail.
  EXPECT_EQ(merge.merged.first(), shown.first()) << "older messages stay the same objects";

  // A receipt update changes only messages below the page.
  const MavuChatReceiptUpdate read = MavuChatReceiptUpdate::read(
      QJsonObject{{"read_at", "2024-01-01 00:00:00"}, {"delivered_at", QJsonValue()}});
  // Both 1 and 3 get an update, but 3 is in the page, whose own receipt state is as new as the
  // update. Only 1, which the page does not hold, is changed.
  page.receiptUpdates.insert("1", read);
  page.receiptUpdates.insert("3", read);
  const auto updated = MavuHistoryMerge::of({shown, true, false, cursor, removedIds, -1}, page);
  EXPECT_TRUE(updated.historyChanged);
  EXPECT_EQ(MavuChatMessagePresentation::receipt(updated.merged.at(0)->map), 2);
  // Index 2 is message 3, taken from the page without any receipt keys, so its level stays 0.
  EXPECT_EQ(MavuChatMessagePresentation::receipt(updated.merged.at(2)->map), 0);
}
