// Chat and conversation operations against the local gateway.
#include <QJsonArray>
#include <QJsonDocument>

#include <QTest>

#include "operations_fixture.h"
#include "services/gateway/mavu_http_client.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/session/mavu_session_operations.h"

// Signs in before each test, then drives the messenger and checks two sides of each call: the
// typed result, and the request that the gateway recorded. Tests that need an odd answer queue it
// with `answerDataOnce` right before the call meant to take it, so the order of those pairs
// matters: another request to the same path in between would use the answer up.
class ChatOperations : public OperationsFixture {
 protected:
  MavuChatOperations& messenger() { return operations<MavuChatOperations>(); }
  void SetUp() override { signInDemo(); }
  // The acknowledgements a list started have ended and their answers are
  // taken (their ends run as the exchanges finish).
  void settled() {
    // The wait runs the event loop, which the pending exchanges need to finish, for at most five
    // seconds. ASSERT leaves just this helper, so after a timeout the calling test still goes on
    // to its next line, with the failure recorded.
    ASSERT_TRUE(QTest::qWaitFor([this] { return api().httpClient().runningCount() == 0; }, 5000));
  }

  // Finds a chat by its peer's `user_name` in a fresh conversation list. That list is a real
  // request and can start acknowledgements of its own, so count calls with this in mind when a
  // test begins here.
  QString chatWith(const char* userName) {
    for (const QJsonObject& record : wait(messenger().conversations())) {
      if (record.value("peer").toObject().value("user_name").toString() ==
          QLatin1String(userName)) {
        return record.value("conversation_id").toString();
      }
    }
    // ASSERT cannot be used in a function that returns a value, so a missing chat is recorded as a
    // failure and the caller continues with an empty id.
    ADD_FAILURE() << "no chat with " << userName;
    return {};
  }
};

TEST_F(ChatOperations, ConversationsListTheAccountsChatsAndAcknowledgePreviews) {
  const auto list = wait(messenger().conversations());
  ASSERT_EQ(list.size(), 3);
  // The whole query is compared, so a parameter added to the request fails here as surely as one
  // that is dropped.
  EXPECT_EQ(lastCall(QStringLiteral("chat/conversations")).query,
            QJsonObject({{"offset", 0}, {"personal_history", 1}, {"include_receipts", 1}}));
  // The previews of incoming last messages are reported delivered, once.
  settled();
  ASSERT_EQ(callCount(QStringLiteral("mavu/chat/receipt")), 1);
  const MavuGatewayCall receipt = lastCall(QStringLiteral("mavu/chat/receipt"));
  // One receipt covers previews from several chats, so it names no conversation. The ids go in
  // `message_ids` alone and `read_ids` stays empty: showing a preview in the list makes a message
  // delivered, not read.
  EXPECT_FALSE(receipt.body.contains("conversation_id"));
  EXPECT_EQ(receipt.body.value("read_ids").toArray().size(), 0);
  EXPECT_GE(receipt.body.value("message_ids").toArray().size(), 1);
  wait(messenger().conversations());
  // An acknowledgement would have started with the list's end.
  EXPECT_EQ(api().httpClient().runningCount(), 0);
  EXPECT_EQ(callCount(QStringLiteral("mavu/chat/receipt")), 1);
}

TEST_F(ChatOperations, ConversationNamesAreDecodedOnceAndShapesChecked) {
  // Just one level of escaping is removed: `&amp;amp;` becomes `&amp;` and not `&`, while `&lt;3`
  // becomes `<3`. The second row has a `custom_name` that differs from `name`, and its `name`
  // comes back untouched, still with `&amp;`.
  answerDataOnce(QStringLiteral("chat/conversations"),
                 QJsonArray{QJsonObject{{"name", "A &amp;amp; B &lt;3 &#039;x&#039;"},
                                        {"custom_name", "A &amp;amp; B &lt;3 &#039;x&#039;"}},
                            QJsonObject{{"name", "C &amp; D"}, {"custom_name", "Другое"}}});
  const auto list = wait(messenger().conversations());
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list.at(0).value("name").toString(), QStringLiteral("A &amp; B <3 'x'"));
  EXPECT_EQ(list.at(1).value("name").toString(), QStringLiteral("C &amp; D"));

  // A single entry that is not an object fails the whole list, even beside a valid one; it is not
  // skipped. An object in place of the array fails with the same message.
  answerDataOnce(QStringLiteral("chat/conversations"), QJsonArray{QJsonObject{}, 5});
  EXPECT_OWN_FAILURE(failure(messenger().conversations()), "Сервер не вернул список переписок");
  answerDataOnce(QStringLiteral("chat/conversations"), QJsonObject{});
  EXPECT_OWN_FAILURE(failure(messenger().conversations()), "Сервер не вернул список переписок");
}

// The chat list's rows come read once, names decoded as `conversations`
// decodes them, site paths made links on the client's site, and the
// previews acknowledged by the same bookkeeping.
TEST_F(ChatOperations, TheChatListsRowsAreReadFromTheSameAnswers) {
  // The row mixes number and text forms on purpose: id 12 becomes the text "12" and the unread
  // count "3" becomes the number 3. The second row's id "0" stands for no conversation, so its
  // `dialogId` is empty while the row itself is kept.
  answerDataOnce(QStringLiteral("chat/conversations"),
                 QJsonArray{QJsonObject{{"conversation_id", 12},
                                        {"name", "A &amp; B"},
                                        {"custom_name", "A &amp; B"},
                                        {"user_picture", "up/a.png"},
                                        {"receipt_preview_id", 77},
                                        {"unread_count", "3"}},
                            QJsonObject{{"conversation_id", "0"}}});
  const QList<MavuChatListRecord> rows = wait(messenger().chatListConversations());
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows.at(0).dialogId, QStringLiteral("12"));
  EXPECT_EQ(rows.at(0).name, QStringLiteral("A & B"));
  EXPECT_EQ(rows.at(0).unread, 3);
  EXPECT_EQ(rows.at(0).picture, "https://" + api().siteUrl().authority() + "/up/a.png");
  // `stored` keeps the row's original fields, so values without a typed member can still be read
  // from it.
  EXPECT_EQ(rows.at(0).stored.value("receipt_preview_id").toInt(), 77);
  EXPECT_FALSE(rows.at(1).dialogId.has_value());
  settled();
  EXPECT_EQ(callCount(QStringLiteral("mavu/chat/receipt")), 1);
  // Preview 77 was acknowledged through `chatListConversations`, and now arrives through
  // `conversations`. No second receipt may follow, which shows that both methods share one record
  // of acknowledged ids.
  answerDataOnce(QStringLiteral("chat/conversations"),
                 QJsonArray{QJsonObject{{"receipt_preview_id", 77}}});
  wait(messenger().conversations());
  settled();
  EXPECT_EQ(callCount(QStringLiteral("mavu/chat/receipt")), 1) << "acknowledged once";

  answerDataOnce(QStringLiteral("chat/conversations"), QJsonArray{5});
  EXPECT_OWN_FAILURE(failure(messenger().chatListConversations()),
                     "Сервер не вернул список переписок");

  const QList<MavuChatListRecord> contacts = wait(messenger().chatListContacts());
  const QList<MavuChatListRecord> friends = wait(messenger().chatListFriends());
  ASSERT_FALSE(contacts.isEmpty());
  ASSERT_FALSE(friends.isEmpty());
  // People come in the same record type as chats. What sets them apart is that `isConversation` is
  // false and the recipient is the person's own user id.
  for (const MavuChatListRecord& person : contacts + friends) {
    EXPECT_FALSE(person.isConversation());
    EXPECT_EQ(person.recipientId, person.userId);
  }
  EXPECT_EQ(messenger().sessionUserId(), MavuSessionOperations(api()).sessionUserId());
}

// With 120 unacknowledged previews each list sends one receipt of at most fifty ids: the first
// takes 1 to 50 and the second starts at 51. The rest are not sent in further batches at once;
// they wait for a later list.
TEST_F(ChatOperations, PreviewsAreAcknowledgedFiftyAtATime) {
  QJsonArray many;
  for (int i = 1; i <= 120; ++i)
    many.append(QJsonObject{{"receipt_preview_id", QString::number(i)}});
  answerDataOnce(QStringLiteral("chat/conversations"), many);
  wait(messenger().conversations());
  // The first receipt has to be finished before the list is asked for again, so that its fifty ids
  // are settled when the next batch is chosen.
  settled();
  answerDataOnce(QStringLiteral("chat/conversations"), many);
  wait(messenger().conversations());
  settled();
  const auto calls = gateway.callsTo(QStringLiteral("mavu/chat/receipt"));
  ASSERT_EQ(calls.size(), 2);
  EXPECT_EQ(calls.at(0).body.value("message_ids").toArray().first().toInt(), 1);
  EXPECT_EQ(calls.at(0).body.value("message_ids").toArray().size(), 50);
  EXPECT_EQ(calls.at(1).body.value("message_ids").toArray().first().toInt(), 51);
}

TEST_F(ChatOperations, HistoryPagesCarryReceiptsPinsAndRemovals) {
  const QString chat = chatWith("ivan");
  MavuChatMessagePage page = wait(messenger().chatMessagePage(chat));
  ASSERT_EQ(page.messages.size(), 3);
  EXPECT_FALSE(page.nextCursor.has_value());
  // A known pin state with no pinned message means that the chat has no pin. It differs from
  // `pinnedKnown` being false, where the answer said nothing usable and a caller cannot conclude
  // that the pin is gone. `peerActivityKnown` pairs with `peerActivity` in the same way.
  EXPECT_TRUE(page.pinnedKnown);
  EXPECT_FALSE(page.pinnedMessage);
  EXPECT_TRUE(page.receiptAck);
  EXPECT_TRUE(page.receiptUpdates.isEmpty());  // no known ids were sent
  EXPECT_TRUE(page.peerActivityKnown);
  ASSERT_TRUE(page.peerActivity.has_value());
  EXPECT_EQ(page.peerActivity->title(), QStringLiteral("Работаю"));
  const MavuGatewayCall call = lastCall(QStringLiteral("chat/messages"));
  EXPECT_EQ(call.query, QJsonObject({{"conversation_id", chat},
                                     {"offset", 0},
                                     {"personal_history", 1},
                                     {"include_receipts", 1},
                                     {"include_pin", 1}}));

  const QString first = page.messages.at(0)->id;
  const QString mine = page.messages.at(1)->id;
  EXPECT_EQ(page.messages.at(1)->map.value("message_id").toString(), mine);
  // Pinning one message and removing another for everyone prepares the next page, which must
  // report both changes to a client that still holds the old ids.
  ASSERT_TRUE(wait(messenger().setChatPinnedMessage(chat, first)));
  EXPECT_EQ(wait(messenger().deleteChatMessages(chat, {mine}, MavuMessageDeletionScope::everyone)),
            QSet<QString>{mine});

  // Known ids are sent in their given order with repeats dropped, so first, mine, first, 999 goes
  // out as first, mine, 999. Of these only `mine` comes back as removed; 999, which this chat
  // never listed, is not reported.
  page = wait(
      messenger().chatMessagePage(chat, std::nullopt, {first, mine, first, QStringLiteral("999")}));
  EXPECT_EQ(lastCall(QStringLiteral("chat/messages")).query.value("known_message_ids").toString(),
            first + QLatin1Char(',') + mine + QStringLiteral(",999"));
  EXPECT_EQ(page.messages.size(), 2);
  EXPECT_EQ(page.removedMessageIds, QSet<QString>{mine});
  ASSERT_TRUE(page.pinnedMessage);
  EXPECT_EQ(page.pinnedMessage->id, first);
  // The id inside the pinned map may be a JSON number or text; going through QVariant reads both,
  // where `QJsonValue::toString` would give an empty string for a number.
  EXPECT_EQ(page.pinnedMessage->map.value("conversation_id").toVariant().toString(), chat);
  ASSERT_TRUE(page.receiptUpdates.contains(first));
  // Undefined means that the field was absent from the update. A null is a different value and
  // passes this check, so a message not yet read can still have a complete update.
  EXPECT_FALSE(page.receiptUpdates.value(first).deliveredAt.isUndefined());
  EXPECT_FALSE(page.receiptUpdates.value(first).readAt.isUndefined());

  // The pin is asked for with the newest page, not with a page reached by a cursor.
  wait(messenger().chatMessagePage(chat, QStringLiteral("42")));
  EXPECT_FALSE(lastCall(QStringLiteral("chat/messages")).query.contains("include_pin"));
  EXPECT_EQ(lastCall(QStringLiteral("chat/messages")).query.value("cursor").toString(),
            QStringLiteral("42"));
}

TEST_F(ChatOperations, HistoryAnswerShapes) {
  QStringList known;
  // The loop makes 100 ids of which 90 are distinct: i = 1 gives 2, i = 90 gives 1, and i = 91
  // gives 2 again. The request must carry 80, so the cap still applies after the repeats are gone.
  for (int i = 1; i <= 100; ++i) known.append(QString::number(i % 90 + 1));
  // An empty array is accepted as an empty history, but it leaves the pin state unknown. An array
  // with content, as in the loop below, is refused.
  answerDataOnce(QStringLiteral("chat/messages"), QJsonArray{});
  const MavuChatMessagePage empty =
      wait(messenger().chatMessagePage(QStringLiteral("5"), std::nullopt, known));
  EXPECT_TRUE(empty.messages.isEmpty());
  EXPECT_FALSE(empty.pinnedKnown);
  EXPECT_EQ(lastCall(QStringLiteral("chat/messages"))
                .query.value("known_message_ids")
                .toString()
                .split(',')
                .size(),
            80);

  for (const QJsonValue& data : {QJsonValue(QJsonArray{1}), QJsonValue(QStringLiteral("x")),
                                 QJsonValue(QJsonObject{{"messages", "x"}})}) {
    answerDataOnce(QStringLiteral("chat/messages"), data);
    EXPECT_OWN_FAILURE(failure(messenger().chatMessagePage(QStringLiteral("5"))),
                       "Сервер не вернул историю переписки");
  }

  // Each part is filtered on its own. The entry 3 is skipped without failing the page, unlike in
  // the conversation list. The update for 7 is dropped because it lacks `delivered_at`, while 8
  // has both times and stays. Of the removed ids 8 and 9 only 8 was among the known ids sent, so 9
  // is ignored.
  answerDataOnce(
      QStringLiteral("chat/messages"),
      QJsonObject{{"messages", QJsonArray{QJsonObject{{"message_id", "7"}}, 3}},
                  {"has_more", true},
                  {"cursor", "7"},
                  {"pinned_message", QJsonObject{{"message_id", "7"}, {"conversation_id", "6"}}},
                  {"receipt_ack", true},
                  {"receipt_updates",
                   QJsonArray{QJsonObject{{"message_id", 7}, {"read_at", 1}},
                              QJsonObject{{"message_id", 8}, {"read_at", 1}, {"delivered_at", 1}}}},
                  {"removed_message_ids", QJsonArray{8, 9}},
                  {"cleared_through_message_id", "12"}});
  const MavuChatMessagePage page = wait(messenger().chatMessagePage(
      QStringLiteral("5"), std::nullopt, {QStringLiteral("7"), QStringLiteral("8")}));
  ASSERT_EQ(page.messages.size(), 1);
  EXPECT_EQ(page.messages.first()->number, 7);
  EXPECT_EQ(page.nextCursor, QStringLiteral("7"));
  EXPECT_FALSE(page.pinnedKnown);  // a pin of another conversation
  EXPECT_EQ(page.receiptUpdates.keys(), QStringList{QStringLiteral("8")});
  EXPECT_EQ(page.removedMessageIds, QSet<QString>{QStringLiteral("8")});
  EXPECT_EQ(page.clearedThroughMessageId, 12);
  EXPECT_FALSE(page.peerActivityKnown);
}

TEST_F(ChatOperations, SendingStartsAChatAndKeepsFieldsAsTheServerExpects) {
  // A null or empty conversation needs a valid recipient, and "42a" is not one. These are caller
  // errors, thrown as `std::invalid_argument` before anything is sent, as the zero call count
  // afterwards confirms.
  EXPECT_THROW(wait(messenger().sendMessage(std::nullopt, QStringLiteral("x"))),
               std::invalid_argument);
  EXPECT_THROW(wait(messenger().sendMessage(QString(), QStringLiteral("x"), QString())),
               std::invalid_argument);
  EXPECT_THROW(wait(messenger().sendMessage(QString(), QStringLiteral("x"), QStringLiteral("42a"))),
               std::invalid_argument);
  EXPECT_EQ(callCount(QStringLiteral("chat/message")), 0);

  const MavuChatSent answer = wait(messenger().sendMessage(
      QString(), QStringLiteral("Привет, Алексей!"), QStringLiteral("1005")));
  const MavuGatewayCall call = lastCall(QStringLiteral("chat/message"));
  EXPECT_EQ(call.body.value("conversation_id").toString(), QString());
  // The recipients travel as text that holds a JSON array, not as an array; `toString` would give
  // an empty string for a real array.
  EXPECT_EQ(call.body.value("recipients").toString(), QStringLiteral("[1005]"));
  EXPECT_EQ(call.body.value("photo").toString(), QString());
  EXPECT_EQ(call.body.value("voice_note").toString(), QString());
  const QString chat = answer.conversationId;
  ASSERT_FALSE(chat.isEmpty());
  const auto info = wait(messenger().conversationForUser(QStringLiteral("1005")));
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->id, chat);

  const MavuChatSent again = wait(messenger().sendMessage(chat, QStringLiteral("Ещё раз")));
  EXPECT_EQ(again.conversationId, chat);
  // For an existing chat the key is present with an explicit null. If the key were missing, the
  // value would be undefined and `isNull` would be false.
  EXPECT_TRUE(lastCall(QStringLiteral("chat/message")).body.value("recipients").isNull());
  EXPECT_EQ(wait(messenger().chatMessagePage(chat)).messages.size(), 2);
}

TEST_F(ChatOperations, ConversationLookups) {
  const QString chat = chatWith("maria");
  const auto info = wait(messenger().conversationInfo(chat));
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->id, chat);
  EXPECT_EQ(lastCall(QStringLiteral("chat/conversation")).query,
            QJsonObject({{"conversation_id", chat}, {"user_id", ""}}));
  const qsizetype before = callCount(QStringLiteral("chat/conversation"));
  // An id that is not a usable number, including one of thirteen digits, gives an empty result
  // without a request. `conversationForUser` below is stricter: there a bad id is a failure, and
  // an empty result means that no chat with that user exists.
  for (const char* bad : {"0", "-1", "abc", "1234567890123", ""}) {
    EXPECT_FALSE(wait(messenger().conversationInfo(QString::fromLatin1(bad))).has_value());
  }
  EXPECT_EQ(callCount(QStringLiteral("chat/conversation")), before);
  // The answer describes conversation 1 and not the one asked for, so it is not taken as the
  // lookup's result.
  answerDataOnce(QStringLiteral("chat/conversation"), QJsonObject{{"conversation_id", "1"}});
  EXPECT_FALSE(wait(messenger().conversationInfo(chat)).has_value());

  EXPECT_FALSE(wait(messenger().conversationForUser(QStringLiteral("1007"))).has_value());
  for (const char* bad : {"0", "x", ""}) {
    EXPECT_OWN_FAILURE(failure(messenger().conversationForUser(QString::fromLatin1(bad))),
                       "Некорректный ID собеседника");
  }
}

TEST_F(ChatOperations, ReactionsPinsAndDeletionsAreConfirmed) {
  const QString chat = chatWith("ivan");
  const auto messages = wait(messenger().chatMessagePage(chat)).messages;
  const QString theirs = messages.at(0)->id;
  const QString mine = messages.at(1)->id;

  // The last argument says whether to take the reaction away: false sets it and true removes it.
  // The server model files reactions by user id, and 1001 is the signed-in account.
  wait(messenger().setChatReaction(theirs, MavuChatReaction::haha, false));
  EXPECT_EQ(
      lastCall(QStringLiteral("chat/reactions/react")).body,
      QJsonObject({{"message_id", theirs.toLongLong()}, {"do", "react"}, {"reaction", "haha"}}));
  EXPECT_EQ(model().message(theirs.toLongLong())->reactions.value(1001), QStringLiteral("haha"));
  wait(messenger().setChatReaction(theirs, MavuChatReaction::haha, true));
  EXPECT_FALSE(model().message(theirs.toLongLong())->reactions.contains(1001));
  EXPECT_OWN_FAILURE(failure(messenger().setChatReaction(QStringLiteral("local-1"),
                                                         MavuChatReaction::like, false)),
                     "Сообщение недоступно");
  // A plain ok status is not enough: without data that confirms the reaction the change counts as
  // failed.
  answerOnce(QStringLiteral("chat/reactions/react"), QJsonObject{{"status", "ok"}});
  EXPECT_OWN_FAILURE(failure(messenger().setChatReaction(theirs, MavuChatReaction::like, false)),
                     "Не удалось подтвердить изменение реакции");

  EXPECT_EQ(wait(messenger().setChatPinnedMessage(chat, theirs))->id, theirs);
  EXPECT_FALSE(wait(messenger().setChatPinnedMessage(chat, std::nullopt)));
  EXPECT_EQ(lastCall(QStringLiteral("chat/actions/unpin")).body,
            QJsonObject({{"conversation_id", chat.toLongLong()}}));
  EXPECT_OWN_FAILURE(failure(messenger().setChatPinnedMessage(QStringLiteral("x"), theirs)),
                     "Не удалось определить сообщение или чат");
  // The unpin is answered with a message still pinned, which contradicts the request, so the call
  // fails even though the conversation id matches.
  answerDataOnce(QStringLiteral("chat/actions/unpin"),
                 QJsonObject{{"conversation_id", chat},
                             {"pinned_message",
                              QJsonObject{{"message_id", theirs}, {"conversation_id", chat}}}});
  EXPECT_OWN_FAILURE(failure(messenger().setChatPinnedMessage(chat, std::nullopt)),
                     "Не удалось подтвердить изменение закрепа");

  // Someone else's message cannot go for everyone: the server removes nothing.
  EXPECT_TRUE(
      wait(messenger().deleteChatMessages(chat, {theirs}, MavuMessageDeletionScope::everyone))
          .isEmpty());
  // The repeated id is sent once.
  EXPECT_EQ(wait(messenger().deleteChatMessages(chat, {mine, mine}, MavuMessageDeletionScope::me)),
            QSet<QString>{mine});
  EXPECT_EQ(lastCall(QStringLiteral("mavu/chat/messages/delete"))
                .body.value("message_ids")
                .toArray()
                .size(),
            1);
  // An answer naming an id that was not asked for is refused. An empty set of removed ids is a
  // valid answer, as the call for everyone above shows.
  answerDataOnce(
      QStringLiteral("mavu/chat/messages/delete"),
      QJsonObject{
          {"conversation_id", chat}, {"scope", "me"}, {"removed_message_ids", QJsonArray{"1"}}});
  EXPECT_OWN_FAILURE(
      failure(messenger().deleteChatMessages(chat, {theirs}, MavuMessageDeletionScope::me)),
      "Сервер не подтвердил удаление");
}

// One row of bad arguments. `name` becomes the test's suffix, so it must be unique and made of
// letters, digits or underscores.
struct DeletionArguments {
  const char* name;
  QString conversation;
  QStringList ids;
};

class ChatDeletionArguments : public ChatOperations,
                              public ::testing::WithParamInterface<DeletionArguments> {};

TEST_P(ChatDeletionArguments, AreRejectedWithoutARequest) {
  EXPECT_OWN_FAILURE(failure(messenger().deleteChatMessages(GetParam().conversation, GetParam().ids,
                                                            MavuMessageDeletionScope::me)),
                     "Не удалось определить сообщения для удаления");
  EXPECT_EQ(callCount(QStringLiteral("mavu/chat/messages/delete")), 0);
}

namespace {
QStringList numbered(int count) {
  QStringList ids;
  for (int i = 1; i <= count; ++i) ids.append(QString::number(i));
  return ids;
}
}  // namespace

// Each row breaks one condition and keeps the rest valid. In ThirtyThree all ids are good numbers,
// so the count alone causes the refusal.
INSTANTIATE_TEST_SUITE_P(
    Table, ChatDeletionArguments,
    ::testing::Values(
        DeletionArguments{"NoIds", QStringLiteral("5"), {}},
        DeletionArguments{"ThirtyThree", QStringLiteral("5"), numbered(33)},
        DeletionArguments{"ZeroId", QStringLiteral("5"), {QStringLiteral("0")}},
        DeletionArguments{"TextId", QStringLiteral("5"), {QStringLiteral("a1")}},
        DeletionArguments{"BadConversation", QStringLiteral("chat"), {QStringLiteral("1")}},
        DeletionArguments{"ZeroConversation", QStringLiteral("0"), {QStringLiteral("1")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChatOperations, ClearingHistoryAutomationMediaStickersContactsAndGroups) {
  const QString chat = chatWith("maria");
  const auto messages = wait(messenger().chatMessagePage(chat)).messages;
  const qint64 last = messages.last()->numberOrZero();
  // The id passed in marks how far the history is cleared, and the server must return it as a
  // number. The text "x" further down is therefore no confirmation.
  EXPECT_EQ(wait(messenger().deleteChatForMe(chat, last)), last);
  EXPECT_TRUE(wait(messenger().chatMessagePage(chat)).messages.isEmpty());
  EXPECT_OWN_FAILURE(failure(messenger().deleteChatForMe(chat, -1)), "Некорректный ID чата");
  answerDataOnce(QStringLiteral("chat/actions/leave"),
                 QJsonObject{{"conversation_id", chat}, {"cleared_through_message_id", "x"}});
  EXPECT_OWN_FAILURE(failure(messenger().deleteChatForMe(chat, last)),
                     "Сервер не подтвердил удаление чата");

  EXPECT_EQ(wait(messenger().updateChatAutomationSettings(chat, 3600, true)).autoDeleteSeconds,
            3600);
  EXPECT_TRUE(wait(messenger().chatAutomationSettings(chat)).autoTranscribe);

  // The music goes to a user and not to a chat, and lands in the existing conversation with that
  // user. Its `media_id` is then read from the newest history message, since the later media calls
  // need it.
  const MavuChatSent sent = wait(messenger().sendChatMusic(
      QStringLiteral("1004"), model().tracks.first().toObject().value("id").toString()));
  EXPECT_EQ(sent.conversationId, chat);
  const QString mediaId =
      lastCall(QStringLiteral("mavu/chat/media/send")).body.value("track_id").toString();
  EXPECT_FALSE(mediaId.isEmpty());
  const auto page = wait(messenger().chatMessagePage(chat)).messages;
  ASSERT_FALSE(page.isEmpty());
  const QString attachment =
      page.last()->map.value("media").toObject().value("media_id").toString();
  const MavuChatMusicDetails music = wait(messenger().chatMusicAttachment(attachment));
  EXPECT_EQ(music.title, QStringLiteral("Белые ночи"));
  EXPECT_TRUE(music.url.startsWith(gateway.baseUrl()));
  EXPECT_EQ(wait(messenger().chatAttachmentUrl(attachment)), music.url);

  // An address that does not belong to the gateway is refused even when it is well formed, and so
  // is an empty one.
  for (const char* url : {"http://127.0.0.1/x", "https://other.example/x", ""}) {
    answerDataOnce(QStringLiteral("mavu/chat/media"), QJsonObject{{"kind", "music"}, {"url", url}});
    EXPECT_OWN_FAILURE(failure(messenger().chatAttachmentUrl(attachment)),
                       "Недействительный адрес медиа");
  }
  // A title of spaces alone counts as missing and gets the general name. An attachment of another
  // kind fails as a track although its address is good.
  answerDataOnce(QStringLiteral("mavu/chat/media"),
                 QJsonObject{{"kind", "music"}, {"title", "  "}, {"url", music.url}});
  EXPECT_EQ(wait(messenger().chatMusicAttachment(attachment)).title, QStringLiteral("Музыка"));
  answerDataOnce(QStringLiteral("mavu/chat/media"),
                 QJsonObject{{"kind", "photo"}, {"url", music.url}});
  EXPECT_OWN_FAILURE(failure(messenger().chatMusicAttachment(attachment)), "Трек недоступен");

  const QString messageId = page.last()->id;
  EXPECT_EQ(wait(messenger().chatVoiceRecognition(attachment, messageId, false)).status,
            QStringLiteral("ready"));
  // `retry` is left out when not wanted, rather than sent as false.
  EXPECT_FALSE(lastCall(QStringLiteral("mavu/chat/messages/transcribe")).body.contains("retry"));
  wait(messenger().chatVoiceRecognition(attachment, messageId, true));
  EXPECT_TRUE(
      lastCall(QStringLiteral("mavu/chat/messages/transcribe")).body.value("retry").toBool());
  answerDataOnce(QStringLiteral("mavu/chat/messages/transcribe"), QJsonValue());
  EXPECT_THROW(wait(messenger().chatVoiceRecognition(attachment, messageId, false)), MavuTypeError);

  EXPECT_EQ(wait(messenger().stickers()).size(), 2);
  // Each sticker map is read once, into its typed record.
  answerDataOnce(QStringLiteral("mavu/stickers"),
                 QJsonArray{QJsonObject{{"id", 12},
                                        {"code", ":STK-12:"},
                                        {"url", "https://cdn.example/12.png"},
                                        {"title", " Кот "},
                                        {"category_id", 3},
                                        {"category", " Коты "},
                                        {"enabled", "0"}},
                            QJsonObject{{"enabled", 1}}});
  const QList<MavuChatSticker> read = wait(messenger().stickers());
  ASSERT_EQ(read.size(), 2);
  // Numeric ids become text, the names are trimmed and the text "0" reads as disabled. A row with
  // nothing but `enabled` set to 1 is kept and equals a default record.
  EXPECT_TRUE(read[0] == (MavuChatSticker{"12", ":STK-12:", "https://cdn.example/12.png", "Кот",
                                          "3", "Коты", false}));
  EXPECT_TRUE(read[1] == MavuChatSticker{});
  EXPECT_EQ(wait(messenger().contacts(QStringLiteral("иван"))).size(), 1);
  EXPECT_EQ(lastCall(QStringLiteral("chat/contacts")).query,
            QJsonObject({{"query", "иван"}, {"offset", 0}}));

  const QString group =
      wait(messenger().createChatGroup(QStringLiteral("Джаз"), {1003, 1004}, QStringLiteral("n1")));
  // Repeating the call with the same key "n1" must return the first group and not create another.
  EXPECT_EQ(
      wait(messenger().createChatGroup(QStringLiteral("Джаз"), {1003, 1004}, QStringLiteral("n1"))),
      group);
  answerDataOnce(QStringLiteral("mavu/chat/groups/create"), QJsonObject{{"conversation_id", 0}});
  EXPECT_OWN_FAILURE(
      failure(messenger().createChatGroup(QStringLiteral("Джаз"), {1003}, QStringLiteral("n2"))),
      "Сервер не подтвердил создание чата");
}

TEST_F(ChatOperations, ReceiptsMustBeConfirmed) {
  // The flag in each pair means read. Both ids go into `message_ids`, and 7, being read, is also
  // listed in `read_ids`.
  wait(messenger()._sendChatReceipts(QStringLiteral("5"), {{7, true}, {8, false}}));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/chat/receipt")).body,
            QJsonObject({{"conversation_id", "5"},
                         {"message_ids", QJsonArray{7, 8}},
                         {"read_ids", QJsonArray{7}}}));
  // The number 1 in `confirmed` is not accepted as a confirmation.
  answerDataOnce(QStringLiteral("mavu/chat/receipt"), QJsonObject{{"confirmed", 1}});
  EXPECT_OWN_FAILURE(failure(messenger()._sendChatReceipts(std::nullopt, {{7, true}})),
                     "Сервер не подтвердил статус сообщений");
}
