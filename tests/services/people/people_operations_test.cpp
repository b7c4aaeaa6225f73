// People, presence, call and notification operations against the local
// gateway, with two clients where both sides take part.
#include <QJsonArray>

#include "operations_fixture.h"
#include "services/people/mavu_people_operations.h"

// Each test starts with the demo user, account 1001, already signed in as the client behind
// people(). A second client from other() talks to the same gateway, so what one side does can be
// read by the other. Both clients' requests land in one log: lastCall() returns the latest for a
// path, whoever sent it, so check it before the other side calls the same path.
class PeopleOperations : public OperationsFixture {
 protected:
  MavuPeopleOperations& people() { return operations<MavuPeopleOperations>(); }
  void SetUp() override { signInDemo(); }

  // A second signed-in person.
  MavuApi& other(const QString& login) {
    // Only one extra client lives at a time. A further call destroys the previous one, and
    // references to it must not be used after that.
    _other = std::make_unique<MavuApi>(options());
    // The sign-in is waited for here, so the caller gets a client that can make signed-in requests
    // at once. The temporary operations object lives until the end of this statement, which covers
    // the wait.
    mavuWait(MavuSessionOperations(*_other).signIn(login, QStringLiteral("mavu-friend")));
    return *_other;
  }
  std::unique_ptr<MavuApi> _other;
};

TEST_F(PeopleOperations, FriendRequestsFlowBetweenTwoAccounts) {
  EXPECT_EQ(wait(people().friends()).size(), 5);
  // Called without arguments, the list still sends page 0 explicitly.
  EXPECT_EQ(lastCall(QStringLiteral("mavu/friends")).query, QJsonObject({{"page", 0}}));

  const MavuFriendRequestsPage requests = wait(people().friendRequests());
  ASSERT_EQ(requests.items.size(), 1);
  EXPECT_EQ(requests.items.first().person.handle, QStringLiteral("dmitry"));
  // The first argument is the paging cursor, sent as "before", and the second is the person, sent
  // as "user_id". Swapping them would still compile, as both are strings.
  wait(people().friendRequests(QStringLiteral("c1"), QStringLiteral("1001")));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/friends/requests")).query,
            QJsonObject({{"user_id", "1001"}, {"before", "c1"}}));

  // Accepting changes the server's state: the friend list grows from five to six.
  wait(people().answerFriendRequest(QStringLiteral("1007"), true));
  EXPECT_EQ(lastCall(QStringLiteral("user/connect")).body,
            QJsonObject({{"do", "friend-accept"}, {"id", "1007"}, {"uid", "0"}}));
  EXPECT_EQ(wait(people().friends()).size(), 6);

  // Another person asks someone else: the request waits on the server.
  MavuApi& alexey = other(QStringLiteral("alexey"));
  wait(MavuPeopleOperations(alexey).addFriend(QStringLiteral("1002")));
  EXPECT_EQ(lastCall(QStringLiteral("user/connect")).body,
            QJsonObject({{"do", "friend-add"}, {"id", "1002"}, {"uid", "0"}}));
  // The model holds requests for all accounts. One entry means the accepted request is gone and
  // only the new one is waiting.
  EXPECT_EQ(model().friendRequests.size(), 1);
}

TEST_F(PeopleOperations, IdAndNameChecksComeBeforeAnyRequest) {
  // Zero, a leading zero, thirteen digits, a minus sign, letters and an empty id are all refused.
  // Both operations refuse the same ids, each with its own message.
  for (const char* id : {"0", "01", "1234567890123", "-5", "abc", ""}) {
    EXPECT_OWN_FAILURE(failure(people().answerFriendRequest(QString::fromLatin1(id), true)),
                       "Заявка недоступна");
    EXPECT_OWN_FAILURE(failure(people().addFriend(QString::fromLatin1(id))),
                       "Некорректный ID пользователя");
  }
  // The refused names are a single letter, Cyrillic letters, a name with a space and one of 65
  // characters.
  for (const QString& name : {QStringLiteral("a"), QStringLiteral("иван"), QStringLiteral("a b"),
                              QString(65, QLatin1Char('a'))}) {
    EXPECT_OWN_FAILURE(failure(people().lookupFriend(name)), "Некорректное имя пользователя");
  }
  // These counts show that the refusals came from the client itself. They must stay above the
  // valid lookup below, which does reach the gateway.
  EXPECT_EQ(callCount(QStringLiteral("user/connect")), 0);
  EXPECT_EQ(callCount(QStringLiteral("mavu/user_lookup")), 0);

  const QJsonObject ivan = wait(people().lookupFriend(QStringLiteral("ivan")));
  EXPECT_TRUE(ivan.value("is_friend").toBool());
  EXPECT_FALSE(ivan.value("is_self").toBool());
  // An unknown name is the server's refusal, and its 404 status is passed on. The next case
  // differs: the request succeeds but its data is an array, so the client raises its own failure.
  EXPECT_EQ(failure(people().lookupFriend(QStringLiteral("nobody"))).statusCode(), 404);
  answerDataOnce(QStringLiteral("mavu/user_lookup"), QJsonArray{});
  EXPECT_OWN_FAILURE(failure(people().lookupFriend(QStringLiteral("ivan"))),
                     "Пользователь не найден");
}

TEST_F(PeopleOperations, ActivityStatusIsConfirmedByTheEcho) {
  const MavuActivityCatalog catalog = wait(people().activityCatalog());
  EXPECT_TRUE(catalog.enabled);
  EXPECT_TRUE(catalog.customEnabled);
  ASSERT_EQ(catalog.items.size(), 6);
  EXPECT_EQ(catalog.items.at(4).title(), QStringLiteral("Читаю"));

  // The result is built from the status that the server sends back, not merely from a successful
  // reply.
  const auto custom = wait(people().setActivityStatus(
      MavuActivityChoice{QStringLiteral("custom"), QStringLiteral("На даче")}));
  ASSERT_TRUE(custom.has_value());
  EXPECT_EQ(custom->text(), QStringLiteral("На даче"));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/profile/activity")).body,
            QJsonObject({{"kind", "custom"}, {"text", "На даче"}}));
  // A catalog kind needs no text of its own: its title comes from the kind.
  EXPECT_EQ(
      wait(people().setActivityStatus(MavuActivityChoice{QStringLiteral("walking"), QString()}))
          ->title(),
      QStringLiteral("Гуляю"));
  // Clearing is a request too. It sends both fields as empty strings, and the confirmed result is
  // an empty optional.
  EXPECT_FALSE(wait(people().setActivityStatus(std::nullopt)).has_value());
  EXPECT_EQ(lastCall(QStringLiteral("mavu/profile/activity")).body,
            QJsonObject({{"kind", ""}, {"text", ""}}));
  EXPECT_TRUE(model().account(1001)->activityStatus.isNull());

  // The kind matches but the text does not. Comparing kinds alone would accept a status that the
  // user never wrote.
  answerDataOnce(
      QStringLiteral("mavu/profile/activity"),
      QJsonObject{{"activity_status", QJsonObject{{"kind", "custom"}, {"text", "Другое"}}}});
  EXPECT_OWN_FAILURE(failure(people().setActivityStatus(
                         MavuActivityChoice{QStringLiteral("custom"), QStringLiteral("На даче")})),
                     "Сервер не подтвердил сохранение статуса");
  // A clear answered with a status that is still set counts as not saved.
  answerDataOnce(QStringLiteral("mavu/profile/activity"),
                 QJsonObject{{"activity_status", QJsonObject{{"kind", "walking"}}}});
  EXPECT_OWN_FAILURE(failure(people().setActivityStatus(std::nullopt)),
                     "Сервер не подтвердил сохранение статуса");
  // An answer without the "activity_status" key does not confirm a clear either, so a missing key
  // is not read as an empty status.
  answerDataOnce(QStringLiteral("mavu/profile/activity"), QJsonObject{});
  EXPECT_OWN_FAILURE(failure(people().setActivityStatus(std::nullopt)),
                     "Сервер не подтвердил сохранение статуса");
}

TEST_F(PeopleOperations, CatalogShapeIsStrictAndCustomKindsAreLeftOut) {
  // Of the four items only "work" survives. The custom kind, the capitalised "Bad" and the bare
  // number are dropped one by one, without failing the catalog.
  answerDataOnce(QStringLiteral("mavu/profile/activity"),
                 QJsonObject{{"enabled", true},
                             {"custom_enabled", false},
                             {"items", QJsonArray{QJsonObject{{"kind", "custom"}, {"text", "x"}},
                                                  QJsonObject{{"kind", "work"}},
                                                  QJsonObject{{"kind", "Bad"}}, 3}}});
  const MavuActivityCatalog catalog = wait(people().activityCatalog());
  EXPECT_FALSE(catalog.customEnabled);
  ASSERT_EQ(catalog.items.size(), 1);
  EXPECT_EQ(catalog.items.first().kind(), QStringLiteral("work"));
  // The outer fields are not forgiven like the items are. The number 1 is not accepted as true, an
  // object is not accepted as the list, and a missing flag is not taken as false.
  for (const QJsonObject& data :
       {QJsonObject{{"enabled", 1}, {"custom_enabled", true}, {"items", QJsonArray{}}},
        QJsonObject{{"enabled", true}, {"custom_enabled", true}, {"items", QJsonObject{}}},
        QJsonObject{{"enabled", true}, {"items", QJsonArray{}}}}) {
    // The answer is set anew in each pass, since it serves one request only.
    answerDataOnce(QStringLiteral("mavu/profile/activity"), data);
    EXPECT_OWN_FAILURE(failure(people().activityCatalog()), "Сервер не вернул каталог статусов.");
  }
}

TEST_F(PeopleOperations, NotificationsPollAndReadMarks) {
  const QJsonObject inbox = wait(people().notificationsInbox());
  EXPECT_EQ(inbox.value("unread_count").toInt(), 1);
  // The last id of the inbox is where polling starts, so the first poll finds nothing new.
  const qint64 last = inbox.value("last_id").toInteger();
  EXPECT_TRUE(wait(people().notificationsPoll(last)).value("items").toArray().isEmpty());
  EXPECT_EQ(lastCall(QStringLiteral("mavu/notifications/poll")).query,
            QJsonObject({{"after", last}}));

  // A friend's call arrives as a new notification.
  MavuApi& ivan = other(QStringLiteral("ivan"));
  // The call id returned to the caller is the same one that the notification carries as its
  // target, which links the two.
  const QString callId = wait(MavuPeopleOperations(ivan).startCall(
      QStringLiteral("1001"), QStringLiteral("video"), QStringLiteral("v=0 offer")));
  const QJsonArray fresh = wait(people().notificationsPoll(last)).value("items").toArray();
  ASSERT_EQ(fresh.size(), 1);
  EXPECT_EQ(fresh.first().toObject().value("target_id").toString(), callId);

  wait(people().markNotificationRead(fresh.first().toObject().value("id").toInteger()));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/notifications/read")).body,
            QJsonObject({{"id", fresh.first().toObject().value("id").toInteger()}}));
  // The call's notification is now read and the older one is still unread, so marking by id
  // touched just that one.
  EXPECT_EQ(wait(people().notificationsInbox()).value("unread_count").toInt(), 1);
  wait(people().markAllNotificationsRead());
  EXPECT_EQ(lastCall(QStringLiteral("mavu/notifications/read")).body, QJsonObject({{"all", true}}));
  EXPECT_EQ(wait(people().notificationsInbox()).value("unread_count").toInt(), 0);
  // The heartbeat's effect is checked in the gateway's model, where the account gets a last-seen
  // entry.
  wait(people().presenceHeartbeat());
  EXPECT_TRUE(model().lastSeen.contains(1001));
}

TEST_F(PeopleOperations, CallSignallingBetweenTwoClients) {
  // No call may be waiting at the start, or the busy check below would prove nothing.
  EXPECT_FALSE(wait(people().pendingCall()).has_value());
  EXPECT_FALSE(wait(people().iceConfiguration()).iceServers.isEmpty());

  MavuApi& ivan = other(QStringLiteral("ivan"));
  const QString callId = wait(MavuPeopleOperations(ivan).startCall(
      QStringLiteral("1001"), QStringLiteral("audio"), QStringLiteral("offer-sdp")));
  // An incoming call is accepted only with an id of this length, as the last test here shows.
  EXPECT_EQ(callId.size(), 32);
  EXPECT_EQ(lastCall(QStringLiteral("mavu/calls/start")).body,
            QJsonObject({{"recipient_id", "1001"}, {"kind", "audio"}, {"sdp", "offer-sdp"}}));
  // A second call to someone already ringing is busy.
  EXPECT_EQ(failure(MavuPeopleOperations(ivan).startCall(
                        QStringLiteral("1001"), QStringLiteral("audio"), QStringLiteral("x")))
                .statusCode(),
            409);

  // The refused second attempt must not replace the first call, so the pending id is still the
  // first one.
  const auto pending = wait(people().pendingCall());
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(pending->callId, callId);
  EXPECT_FALSE(pending->video);
  const auto details = wait(people().callDetails(callId));
  ASSERT_TRUE(details.has_value());
  EXPECT_EQ(details->callId, callId);
  EXPECT_TRUE(details->canAnswer);
  EXPECT_TRUE(details->incoming);
  EXPECT_EQ(details->status, QStringLiteral("ringing"));
  // This holds while the call is ringing and turns false once it is declined, as checked further
  // down.
  EXPECT_TRUE(wait(people().callCanBeAnswered(callId)));

  wait(MavuPeopleOperations(ivan).sendIce(
      callId, MavuIceCandidate(QJsonObject{
                  {"candidate", "candidate:1"}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}})));
  // Cursor 0 asks for the candidates from the beginning. The offer comes with the same answer, so
  // the called side needs no separate request for it.
  const MavuCallState seen = wait(people().callState(callId, 0));
  EXPECT_EQ(seen.status, QStringLiteral("ringing"));
  EXPECT_EQ(seen.offer, QStringLiteral("offer-sdp"));
  ASSERT_EQ(seen.candidates.size(), 1);
  EXPECT_EQ(seen.candidates.first().line(), QStringLiteral("candidate:1"));
  ASSERT_TRUE(seen.cursor.has_value());
  // Polling from the returned cursor gives no candidate a second time. A caller that kept sending
  // 0 would get the old ones again.
  EXPECT_TRUE(wait(people().callState(callId, *seen.cursor)).candidates.isEmpty());

  // The answer travels through the server: the called side sends it here, and the caller picks it
  // up by polling the state.
  wait(people().respondCall(callId, true, QStringLiteral("answer-sdp")));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/calls/respond")).body,
            QJsonObject({{"call_id", callId}, {"accept", true}, {"sdp", "answer-sdp"}}));
  const MavuCallState active = wait(MavuPeopleOperations(ivan).callState(callId, 0));
  EXPECT_EQ(active.status, QStringLiteral("active"));
  EXPECT_EQ(active.answer, QStringLiteral("answer-sdp"));
  // An answered call is no longer pending, so it would not be offered again.
  EXPECT_FALSE(wait(people().pendingCall()).has_value());

  wait(MavuPeopleOperations(ivan).endCall(callId));
  // The state can still be read after the end, which is how the other side learns that the call is
  // over.
  EXPECT_EQ(wait(people().callState(callId, 0)).status, QStringLiteral("ended"));
  // A declined call sends no answer.
  MavuApi& maria = other(QStringLiteral("maria"));
  // Signing Maria in has destroyed Ivan's client, so his reference is not used from here on. His
  // call has ended, so account 1001 can be called again without the busy answer.
  const QString second = wait(MavuPeopleOperations(maria).startCall(
      QStringLiteral("1001"), QStringLiteral("video"), QStringLiteral("o")));
  // Without an answer text the "sdp" key is left out of the body altogether, rather than sent
  // empty.
  wait(people().respondCall(second, false));
  EXPECT_FALSE(wait(people().callCanBeAnswered(second)));
  EXPECT_FALSE(lastCall(QStringLiteral("mavu/calls/respond")).body.contains("sdp"));
  // A declined call cannot be revived: accepting it later gets 410 from the server.
  EXPECT_EQ(failure(people().respondCall(second, true)).statusCode(), 410);

  // Data of the wrong shape reads as no call here and does not raise an error.
  answerDataOnce(QStringLiteral("mavu/calls/pending"), QJsonArray{});
  EXPECT_FALSE(wait(people().pendingCall()).has_value());
  // A pending call without a valid id is none.
  answerDataOnce(QStringLiteral("mavu/calls/pending"), QJsonObject{{"call_id", "short"}});
  EXPECT_FALSE(wait(people().pendingCall()).has_value());
  // Starting a call is stricter. Without an id there is nothing to poll or end, so null data
  // throws instead of giving an empty id.
  answerDataOnce(QStringLiteral("mavu/calls/start"), QJsonValue());
  EXPECT_THROW(wait(people().startCall(QStringLiteral("1003"), QStringLiteral("audio"),
                                       QStringLiteral("o"))),
               MavuTypeError);
}

TEST_F(PeopleOperations, ItemsListsNeedAnObjectData) {
  // The array does hold a person, but items are looked for only inside an object, so the list is
  // empty. The inbox below throws for the same shape.
  answerDataOnce(QStringLiteral("mavu/friends"), QJsonArray{QJsonObject{{"user_id", "1"}}});
  EXPECT_TRUE(wait(people().friends()).isEmpty());
  answerDataOnce(QStringLiteral("mavu/notifications"), QJsonArray{});
  EXPECT_THROW(wait(people().notificationsInbox()), MavuTypeError);
}

// What the check reads of a pending call.
TEST(IncomingCallRead, TakesOnlyValidIdsAndReadsKindAndExpiry) {
  // The accepted form is 32 lower-case characters; the rows below miss it by one character, by
  // case or by type.
  const QString valid(32, QLatin1Char('a'));
  struct Case {
    const char* name;
    QJsonObject pending;
    bool accepted;
    bool video;
    // For refused rows this value is never compared, so the 0 there is only a filler.
    qint64 expires;
  };
  // The fallback expiry is 90. It is used when the value is missing, is not a number or has a
  // fraction, so 4.5 gives 90 and not 4, while " 45 " is trimmed and read. Only the exact text
  // "video" makes a video call; any other kind, or none, is audio.
  const Case cases[] = {
      {"video, number",
       {{"call_id", valid}, {"kind", "video"}, {"expires_in", 45}},
       true,
       true,
       45},
      {"audio, text",
       {{"call_id", valid}, {"kind", "audio"}, {"expires_in", " 45 "}},
       true,
       false,
       45},
      {"other kind, no expiry", {{"call_id", valid}, {"kind", "VIDEO"}}, true, false, 90},
      {"expiry not an integer", {{"call_id", valid}, {"expires_in", "soon"}}, true, false, 90},
      {"fractional expiry", {{"call_id", valid}, {"expires_in", 4.5}}, true, false, 90},
      {"31 characters", {{"call_id", QString(31, QLatin1Char('a'))}}, false, false, 0},
      {"upper case", {{"call_id", QString(32, QLatin1Char('A'))}}, false, false, 0},
      {"number id", {{"call_id", 12345}}, false, false, 0},
      {"no id", {{"kind", "video"}}, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto call = MavuIncomingCall::read(c.pending, QStringLiteral("mavu.example"));
    // A mismatch stops the whole test at this row, and the trace above names it. A refused row
    // that matches has nothing more to read and is skipped next.
    ASSERT_EQ(call.has_value(), c.accepted);
    if (!call) continue;
    EXPECT_EQ(call->callId, valid);
    EXPECT_EQ(call->video, c.video);
    EXPECT_EQ(call->expiresIn, c.expires);
    // No row describes a caller, so none may be made up.
    EXPECT_FALSE(call->caller.has_value());
  }
}
