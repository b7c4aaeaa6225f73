// The friends tab's state objects against the local gateway: the directory's
// poll and generations, the requests page, adding friends by link.
#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest/QTest>

#include "operations_fixture.h"
#include "screens/people/mavu_add_friends_state.h"
#include "screens/people/mavu_friend_requests_state.h"
#include "screens/people/mavu_friends_directory.h"
#include "screens/people/mavu_friends_list_model.h"
#include "support/test_wait_until.h"

using namespace std::chrono_literals;

namespace {

// Drives the directory, the requests page and adding by link through MavuPeopleOperations, with a
// local gateway and its model answering the calls. A test changes the model or sets a fault on one
// of the method names below, awaits a coroutine with mavuWait or spins until a condition holds,
// then checks getters, signals and the calls the gateway recorded. A fault or one-time answer has
// to be in place before the call it is meant for. The list model's test at the end needs no
// gateway.
const QString kFriends = QStringLiteral("mavu/friends");
const QString kRequests = QStringLiteral("mavu/friends/requests");
const QString kConnect = QStringLiteral("user/connect");
const QString kLookup = QStringLiteral("mavu/user_lookup");

using mavu::test::waitUntil;

QStringList handles(const QList<MavuFriendRecord>& users) {
  QStringList out;
  for (const MavuFriendRecord& user : users) out.append(user.handle());
  return out;
}

}  // namespace

// Signs the demo user in before each test. That account is 1001, the id that requests are
// addressed to and friendships are changed for below.
class PeopleState : public OperationsFixture {
 protected:
  void SetUp() override { signInDemo(); }
};

// --- directory -------------------------------------------------------------

TEST_F(PeopleState, DirectoryLoadsAndMarksOnlineFriendsInEveryForm) {
  // 1003 and 1004 are online; their ids send the mark as true and as 1.
  model().lastSeen.insert(1005, MavuServiceModel::now());  // sends "1"
  // An hour between polls leaves only the load made by start(). The second argument, when true,
  // limits the directory to online friends.
  MavuFriendsDirectory all(MavuPeopleOperations(api()), false, {.poll = 1h});
  all.start(true);
  waitUntil([&] { return !all.waiting(); });
  EXPECT_FALSE(all.error());
  EXPECT_EQ(all.friends().size(), 5);
  EXPECT_EQ(all.onlineCount(), 3);
  const QStringList order = handles(all.visible());
  // The three online friends come first, in name order among themselves; mid(0, 3) leaves the two
  // offline ones out of the check.
  EXPECT_EQ(order.mid(0, 3), QStringList({"alexey", "ivan", "maria"}));

  MavuFriendsDirectory online(MavuPeopleOperations(api()), true, {.poll = 1h});
  online.start(true);
  waitUntil([&] { return !online.waiting(); });
  // The query is trimmed and compared without case, and it matches the Cyrillic name although the
  // handle is Latin.
  online.setQuery(QStringLiteral("  ИВАН "));
  EXPECT_EQ(handles(online.visible()), QStringList({"ivan"}));
  online.setQuery(QStringLiteral("nobody"));
  EXPECT_TRUE(online.visible().isEmpty());
  EXPECT_TRUE(online.searching());
}

// Without a list, a failed load becomes error(). Once a list is loaded, a failed poll keeps it,
// leaves error() empty and withdraws only the online marks.
TEST_F(PeopleState, FailedPollBlanksOnlyTheMarks) {
  MavuFriendsDirectory all(MavuPeopleOperations(api()), false, {.poll = 100ms});
  MavuFriendsDirectory online(MavuPeopleOperations(api()), true, {.poll = 100ms});
  gateway.setFault(kFriends, MavuGatewayFault::httpStatus(503));
  // The first load fails: an error to show, no list.
  all.start(true);
  waitUntil([&] { return all.error().has_value(); });
  EXPECT_TRUE(all.friends().isEmpty());
  gateway.clearFaults();
  // The next poll recovers the list and the marks.
  QSignalSpy polled(&all, &MavuFriendsDirectory::polled);
  ASSERT_TRUE(polled.wait(20000));
  EXPECT_FALSE(all.error());
  EXPECT_TRUE(all.marksCurrent());
  EXPECT_EQ(all.friends().size(), 5);

  online.start(true);
  waitUntil([&] { return !online.waiting(); });
  QSignalSpy onlinePolled(&online, &MavuFriendsDirectory::polled);
  gateway.setFault(kFriends, MavuGatewayFault::httpStatus(500));
  polled.clear();
  ASSERT_TRUE(polled.wait(20000));
  // The wait above spins the event loop for both directories, so the second may have polled
  // already. wait() accepts only a new signal, hence the count is checked first.
  ASSERT_TRUE(onlinePolled.count() > 0 || onlinePolled.wait(20000));
  gateway.clearFaults();
  EXPECT_FALSE(all.marksCurrent());
  EXPECT_FALSE(all.error());
  EXPECT_EQ(all.friends().size(), 5);
  ASSERT_EQ(all.visible().size(), 5);
  // A missing key reads as undefined, for which isNull() is false, so the mark must be present as
  // an explicit null and not merely removed.
  for (const MavuFriendRecord& user : all.visible())
    EXPECT_TRUE(user.map().value("user_is_online").isNull());
  // By name alone once the marks are gone: Алексей before the online Иван.
  const QStringList order = handles(all.visible());
  EXPECT_LT(order.indexOf("alexey"), order.indexOf("ivan"));
  EXPECT_TRUE(online.visible().isEmpty());
}

TEST_F(PeopleState, HeldAnswersOfOlderLoadsAreDropped) {
  // A poll held on the server, then a refresh that answers first: the poll's
  // older list never replaces the refresh's.
  MavuFriendsDirectory all(MavuPeopleOperations(api()), false, {.poll = 100ms});
  all.start(true);
  waitUntil([&] { return !all.waiting(); });
  MavuGatewayFault held = MavuGatewayFault::holdHeaders(1500ms);
  held.times = 1;
  gateway.setFault(kFriends, held);
  const qsizetype before = callCount(kFriends);
  // pollInFlight() alone says that the client has started. The higher call count shows that the
  // gateway has the request too, so the fault falls on the poll and not on the refresh below.
  waitUntil([&] { return all.pollInFlight() && callCount(kFriends) > before; });
  model().unfriend(1001, 1006);
  mavuWait(all.refresh());
  EXPECT_EQ(all.friends().size(), 4);
  QSignalSpy polled(&all, &MavuFriendsDirectory::polled);
  waitUntil([&] { return !all.pollInFlight(); });
  EXPECT_EQ(all.friends().size(), 4);
  EXPECT_TRUE(all.marksCurrent());

  // Minimised while a load runs: its answer is dropped and the marks go;
  // focus is not involved. Coming back reloads at once.
  MavuFriendsDirectory late(MavuPeopleOperations(api()), false, {.poll = 1h});
  gateway.setFault(kFriends, held);
  late.start(true);
  // Called before the event loop runs again, so the first load cannot have been taken in yet.
  late.setResumed(false);
  EXPECT_FALSE(late.marksCurrent());
  auto reload = late.refresh();  // a pull-to-refresh while away
  mavuWait(std::move(reload));
  EXPECT_EQ(late.friends().size(), 4);
  late.setResumed(false);
  model().makeFriends(1001, 1006);
  const qsizetype calls = callCount(kFriends);
  late.setResumed(true);
  EXPECT_EQ(callCount(kFriends), calls);  // the reload is on its way, not answered yet
  // Five friends prove that the answer was made after makeFriends, and current marks that it was
  // accepted as the latest load.
  waitUntil([&] { return late.friends().size() == 5 && late.marksCurrent(); });
}

// start(false) still makes the first load but sets no poll going. To prove that nothing happens,
// the test lets another directory poll and accounts for the calls the gateway saw.
TEST_F(PeopleState, HiddenOrMinimisedDirectoryNeverPolls) {
  MavuFriendsDirectory all(MavuPeopleOperations(api()), false, {.poll = 50ms});
  all.start(false);
  waitUntil([&] { return !all.waiting(); });
  const qsizetype calls = callCount(kFriends);
  // Another directory that does poll shows time passing.
  MavuFriendsDirectory clock(MavuPeopleOperations(api()), true, {.poll = 50ms});
  clock.start(true);
  QSignalSpy ticks(&clock, &MavuFriendsDirectory::polled);
  waitUntil([&] { return ticks.count() >= 3; });
  // One call is the clock's own first load and each tick is one more: with three ticks the total
  // is calls + 4. A single poll from the hidden directory would break the sum.
  EXPECT_EQ(callCount(kFriends), calls + 1 + ticks.count());
}

// id() gives text whether the server sent a number or a string, and nothing for a leading zero, a
// sign, zero itself, thirteen digits or null.
TEST_F(PeopleState, FriendIdsAreUserIds) {
  const struct {
    QJsonValue id;
    std::optional<QString> expected;
  } cases[] = {{QStringLiteral("12"), QStringLiteral("12")},
               {12, QStringLiteral("12")},
               {QStringLiteral("0012"), std::nullopt},
               {QStringLiteral("+12"), std::nullopt},
               {0, std::nullopt},
               {QStringLiteral("1234567890123"), std::nullopt},
               {QJsonValue(), std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(MavuFriendRecord(QJsonObject{{"user_id", c.id}}).id(), c.expected);
  }
  // Such a friend stays listed.
  answerDataOnce(
      kFriends,
      QJsonObject{{"items", QJsonArray{QJsonObject{{"user_id", "0012"}, {"user_name", "odd"}}}}});
  MavuFriendsDirectory all(MavuPeopleOperations(api()), false, {.poll = 1h});
  all.start(true);
  waitUntil([&] { return !all.waiting(); });
  EXPECT_EQ(handles(all.visible()), QStringList({"odd"}));
}

// --- requests --------------------------------------------------------------

namespace {

QJsonObject requestItem(const QJsonValue& requestId, const QJsonValue& userId) {
  return QJsonObject{{"request_id", requestId},
                     {"user_id", userId},
                     {"user_fullname", QStringLiteral("Заявитель")},
                     {"user_name", "asker"}};
}

QStringList requestIds(const MavuFriendRequestsState& state) {
  QStringList ids;
  for (const auto& request : state.requests()) ids.append(request.id);
  return ids;
}

}  // namespace

TEST_F(PeopleState, RequestIdsAndRequestersAreChecked) {
  // Of eight items three get through. The ids 0, "0123" and the thirteen-digit one are refused,
  // "7" and "8" fall out for a requester of "0" and null, and the twelve-digit id comes twice, so
  // two requests remain.
  answerDataOnce(
      kRequests,
      QJsonObject{{"items",
                   QJsonArray{requestItem(0, 1007), requestItem("0123", 1007),
                              requestItem("1234567890123", 1007), requestItem("999999999999", 1007),
                              requestItem(1, 1005), requestItem("7", "0"),
                              requestItem("8", QJsonValue()), requestItem("999999999999", 1006)}},
                  {"cursor", "0"}});
  MavuFriendRequestsState state(MavuPeopleOperations(api()), std::nullopt);
  mavuWait(state.load());
  // A repeated id keeps its place and takes the newer requester.
  EXPECT_EQ(requestIds(state), QStringList({"999999999999", "1"}));
  EXPECT_EQ(state.requests().first().person.id, QStringLiteral("1006"));
  EXPECT_FALSE(state.cursor());  // "0" is no cursor
}

// The second argument of answer() accepts when true and declines when false. After a success the
// id stays hidden, so a list that is behind cannot bring the request back; after a failure the
// request stays and can be answered again.
TEST_F(PeopleState, AcceptingSendsTheRequesterAndHidesTheRequest) {
  MavuFriendRequestsState state(MavuPeopleOperations(api()), std::nullopt);
  QSignalSpy notices(&state, &MavuFriendRequestsState::notice);
  mavuWait(state.load());
  ASSERT_EQ(state.requests().size(), 1);
  const QString id = state.requests().first().id;
  // The task is kept instead of awaited, since answering(id) is true only while the call is under
  // way. QCoro starts a task at once, so the flag is already set on the next line.
  auto answering = state.answer(id, true);
  EXPECT_TRUE(state.answering(id));
  mavuWait(std::move(answering));
  // The id sent is the requester's user id, 1007, not the request id that answer() was given.
  EXPECT_EQ(lastCall(kConnect).body,
            QJsonObject({{"do", "friend-accept"}, {"id", "1007"}, {"uid", "0"}}));
  EXPECT_TRUE(state.requests().isEmpty());
  EXPECT_FALSE(state.answering(id));
  ASSERT_EQ(notices.count(), 1);
  EXPECT_EQ(notices.first().first().toString(), QStringLiteral("Заявка принята"));
  EXPECT_EQ(state.lastAnswer(), MavuFriendRequestsState::Answer::none);

  // A reload that still lists it keeps it hidden.
  answerDataOnce(kRequests, QJsonObject{{"items", QJsonArray{requestItem(id, 1007)}}});
  mavuWait(state.load());
  EXPECT_TRUE(state.requests().isEmpty());

  // A failed answer keeps the request.
  model().friendRequests.append({model().nextId(), 1005, 1001, MavuServiceModel::now()});
  mavuWait(state.load());
  ASSERT_EQ(state.requests().size(), 1);
  gateway.setFault(kConnect, MavuGatewayFault::httpStatus(500));
  mavuWait(state.answer(state.requests().first().id, false));
  gateway.clearFaults();
  EXPECT_EQ(state.requests().size(), 1);
  EXPECT_EQ(notices.last().first().toString(),
            QStringLiteral("Не удалось обработать заявку. Попробуйте снова."));
  EXPECT_EQ(notices.last().at(1).toInt(), 4000);
}

// Given a user id, the state asks for that requester, filters the answer itself and offers no
// cursor. The outcome goes to lastAnswer(), which the mode for all requesters leaves at none, and
// no notice is sent.
TEST_F(PeopleState, OneRequesterModeShowsWhatBecameOfTheRequest) {
  model().friendRequests.append({model().nextId(), 1005, 1001, MavuServiceModel::now()});
  // The server may also list others; only the requester's request counts.
  answerDataOnce(kRequests,
                 QJsonObject{{"items", QJsonArray{requestItem(41, 1005), requestItem(42, 1007)}},
                             {"cursor", "40"}});
  MavuFriendRequestsState state(MavuPeopleOperations(api()), QStringLiteral("1007"));
  QSignalSpy notices(&state, &MavuFriendRequestsState::notice);
  mavuWait(state.load());
  EXPECT_EQ(lastCall(kRequests).query, QJsonObject({{"user_id", "1007"}}));
  EXPECT_EQ(requestIds(state), QStringList({"42"}));
  EXPECT_FALSE(state.cursor());
  // The one-time answer is used up, so this load gets the gateway's own list, whose request exists
  // in the model and can really be declined.
  mavuWait(state.load());
  ASSERT_EQ(state.requests().size(), 1);
  mavuWait(state.answer(state.requests().first().id, false));
  EXPECT_EQ(lastCall(kConnect).body.value("do"), QStringLiteral("friend-decline"));
  EXPECT_EQ(state.lastAnswer(), MavuFriendRequestsState::Answer::declined);
  EXPECT_TRUE(notices.isEmpty());
}

// Plain load() replaces the list with the first page of ten; load(true) appends the page after the
// cursor.
TEST_F(PeopleState, RequestsPageByCursorAndRefreshDropsOldPages) {
  // Twelve new askers join the one request the demo account already has, so thirteen requests make
  // a page of ten and a page of three.
  for (qint64 id = 2001; id <= 2012; ++id) {
    MavuServiceModel::Account account;
    account.id = id;
    account.username = QStringLiteral("asker%1").arg(id);
    model().addAccount(account);
    model().friendRequests.append({model().nextId(), id, 1001, MavuServiceModel::now()});
  }
  MavuFriendRequestsState state(MavuPeopleOperations(api()), std::nullopt);
  mavuWait(state.load(true));  // no cursor yet: nothing
  EXPECT_EQ(callCount(kRequests), 0);
  mavuWait(state.load());
  EXPECT_EQ(state.requests().size(), 10);
  ASSERT_TRUE(state.cursor());
  const QString cursor = *state.cursor();
  mavuWait(state.load(true));
  EXPECT_EQ(lastCall(kRequests).query, QJsonObject({{"before", cursor}}));
  EXPECT_EQ(state.requests().size(), 13);
  EXPECT_FALSE(state.cursor());
  mavuWait(state.load());
  // The three older rows go and the cursor returns, so older pages have to be asked for again.
  EXPECT_EQ(state.requests().size(), 10);
  EXPECT_TRUE(state.cursor());

  gateway.setFault(kRequests, MavuGatewayFault::httpStatus(500));
  mavuWait(state.load());
  // A failed reload sets the error beside the ten rows already shown and does not clear them.
  EXPECT_TRUE(state.loadError());
  EXPECT_EQ(state.requests().size(), 10);
}

// --- adding friends --------------------------------------------------------

namespace {

// Confirms with a fixed answer and keeps what it was shown.
struct Confirmer {
  bool answer = true;
  QList<QJsonObject> shown;
  // The returned function holds a pointer to this object, so the Confirmer must stay in place and
  // outlive any call of it.
  MavuAddFriendsState::Confirm hook() {
    return [this](MavuFriendRecord user) -> QCoro::Task<bool> {
      shown.append(user.map());
      co_return answer;
    };
  }
};

}  // namespace

TEST_F(PeopleState, OwnLinkHasTheSiteHostWithoutPort) {
  MavuAddFriendsState state{MavuPeopleOperations(api())};
  mavuWait(state.loadSettings());
  EXPECT_EQ(state.handle(), QStringLiteral("demo"));
  EXPECT_EQ(state.link(), QStringLiteral("https://127.0.0.1/demo"));
  EXPECT_EQ(parseMavuFriendQr(*state.link(), state.webHost()), QStringLiteral("demo"));

  // A name that cannot stand in a link, here one Cyrillic letter, leaves link() empty. The
  // settings did load, so this is not reported as an error.
  answerDataOnce(QStringLiteral("app/settings"),
                 QJsonObject{{"user", QJsonObject{{"user_name", "я"}}}});
  mavuWait(state.loadSettings());
  EXPECT_FALSE(state.link());
  EXPECT_FALSE(state.settingsError());
}

// Text is reduced to a bare name before the lookup, and text that is no profile link of this site
// is refused without asking the server.
TEST_F(PeopleState, EveryFormOfANameLooksUpTheSameUser) {
  MavuAddFriendsState state{MavuPeopleOperations(api())};
  Confirmer confirmer;
  confirmer.answer = false;
  state.setConfirm(confirmer.hook());
  QSignalSpy feedback(&state, &MavuAddFriendsState::feedback);
  const QString port = QString::number(gateway.port());
  // Surrounding spaces and a leading @ are dropped, and port 443 equals no port because it is the
  // default for https.
  for (const QString& text : {QStringLiteral("dmitry"), QStringLiteral(" @dmitry "),
                              QStringLiteral("https://127.0.0.1/dmitry"),
                              QStringLiteral("https://127.0.0.1:443/dmitry")}) {
    mavuWait(state.resolveFriend(text));
    EXPECT_EQ(lastCall(kLookup).query, QJsonObject({{"username", "dmitry"}})) << text.toStdString();
  }
  EXPECT_EQ(confirmer.shown.size(), 4);
  EXPECT_EQ(callCount(kConnect), 0);
  EXPECT_TRUE(feedback.isEmpty());

  gateway.clearCalls();
  // Refused in turn: a port other than the default, even the gateway's own; a link with a question
  // mark after the name; another host; a name of one letter.
  for (const QString& text :
       {QStringLiteral("https://127.0.0.1:") + port + QStringLiteral("/dmitry"),
        QStringLiteral("https://127.0.0.1/dmitry?"), QStringLiteral("https://evil.example/dmitry"),
        QStringLiteral("@d")}) {
    mavuWait(state.resolveFriend(text));
    EXPECT_EQ(feedback.last().first().toString(),
              QStringLiteral("QR не содержит ссылку на профиль MAVU."));
  }
  EXPECT_EQ(callCount(kLookup), 0);

  mavuWait(state.resolveFriend(QStringLiteral("demo")));
  EXPECT_EQ(feedback.last().first().toString(), QStringLiteral("Это ваш QR-код."));
  mavuWait(state.resolveFriend(QStringLiteral("ivan")));
  EXPECT_TRUE(confirmer.shown.last().value("is_friend").toBool());
  state.openScanner();
  EXPECT_EQ(feedback.last().first().toString(),
            QStringLiteral("Вставьте ссылку или @username в поле ниже."));
}

TEST_F(PeopleState, ConfirmedRequestIsSentAndFailuresSayWhy) {
  MavuAddFriendsState state{MavuPeopleOperations(api())};
  Confirmer confirmer;
  state.setConfirm(confirmer.hook());
  QSignalSpy feedback(&state, &MavuAddFriendsState::feedback);
  QSignalSpy sent(&state, &MavuAddFriendsState::sent);
  mavuWait(state.resolveFriend(QStringLiteral("dmitry")));
  EXPECT_EQ(lastCall(kConnect).body,
            QJsonObject({{"do", "friend-add"}, {"id", "1007"}, {"uid", "0"}}));
  EXPECT_EQ(feedback.last().first().toString(),
            QStringLiteral("Заявка в друзья отправлена пользователю @dmitry."));
  EXPECT_EQ(sent.count(), 1);
  EXPECT_FALSE(state.busy());

  mavuWait(state.resolveFriend(QStringLiteral("nobody_here")));
  EXPECT_EQ(feedback.last().first().toString(),
            QStringLiteral("Не удалось добавить друга: Пользователь не найден"));
  // A successful answer without user_id gives no one to send a request to, and is reported in the
  // same words as an unknown user.
  answerDataOnce(kLookup, QJsonObject{{"user_name", "ghost"}});
  mavuWait(state.resolveFriend(QStringLiteral("ghost")));
  EXPECT_EQ(feedback.last().first().toString(),
            QStringLiteral("Не удалось добавить друга: Пользователь не найден"));
  EXPECT_EQ(sent.count(), 1);
}

// The state object can go away while a lookup is under way. The coroutine then resumes without it
// and must end without asking for confirmation or sending a request.
TEST_F(PeopleState, LeavingMidLookupHasNoEffect) {
  auto* state = new MavuAddFriendsState(MavuPeopleOperations(api()));
  Confirmer confirmer;
  state->setConfirm(confirmer.hook());
  QSignalSpy feedback(state, &MavuAddFriendsState::feedback);
  MavuGatewayFault held = MavuGatewayFault::holdHeaders(300ms);
  held.times = 1;
  gateway.setFault(kLookup, held);
  auto resolving = state->resolveFriend(QStringLiteral("dmitry"));
  EXPECT_TRUE(state->busy());
  // A second submit while busy is ignored.
  mavuWait(state->resolveFriend(QStringLiteral("olga")));
  // Makes sure the lookup has reached the gateway before the delete; otherwise the test could pass
  // with no call in progress.
  waitUntil([&] { return callCount(kLookup) == 1; });
  delete state;
  mavuWait(std::move(resolving));
  EXPECT_TRUE(confirmer.shown.isEmpty());
  EXPECT_TRUE(feedback.isEmpty());
  EXPECT_EQ(callCount(kConnect), 0);
  EXPECT_EQ(callCount(kLookup), 1);
}

// --- the list model ----------------------------------------------------------

// A new list is applied as a diff: whatever the new list did, the rows end
// as it says (one per user), a row that stays keeps its index, and only rows
// whose record changed are reported as changed.
TEST(FriendsListModel, AppliesEveryKindOfChangeAsADiff) {
  const auto user = [](int id, const char* name, const char* status = "coffee") {
    return QJsonObject{{"user_id", id},
                       {"user_name", QString::fromLatin1(name)},
                       {"activity_status", QJsonObject{{"kind", QString::fromLatin1(status)}}}};
  };
  // Without an id the row is known by other data: the renamed case below counts as a new row, not
  // a changed one.
  const QJsonObject anonymous{{"user_name", "nobody"}};
  const QList<QJsonObject> before = {user(1, "anna"), user(2, "boris"), anonymous, user(3, "vera"),
                                     user(4, "gleb")};
  // Rows 1 and 4 change and are not neighbours, so reporting them as one range would count four
  // rows instead of two.
  QList<QJsonObject> statuses = before;
  statuses[1] = user(2, "boris", "work");
  statuses[4] = user(4, "gleb", "work");
  QList<QJsonObject> swapped = before;
  swapped.swapItemsAt(0, 3);
  QList<QJsonObject> replaced = before;
  replaced[3] = user(5, "dasha");
  QList<QJsonObject> twice = before;
  // Boris gives way to a second Anna. The repeated id is dropped, so five records end as four
  // rows.
  twice[1] = user(1, "anna");
  QList<QJsonObject> renamedAnonymous = before;
  renamedAnonymous[2] = QJsonObject{{"user_name", "somebody"}};
  QList<QJsonObject> fewer = before;
  fewer.removeAt(1);
  const struct {
    const char* what;
    QList<QJsonObject> after;
    QStringList names;  // the rows afterwards
    int changed;        // rows reported as changed
  } cases[] = {
      {"same", before, {"anna", "boris", "nobody", "vera", "gleb"}, 0},
      {"two statuses", statuses, {"anna", "boris", "nobody", "vera", "gleb"}, 2},
      {"swapped", swapped, {"vera", "boris", "nobody", "anna", "gleb"}, 0},
      {"one replaced", replaced, {"anna", "boris", "nobody", "dasha", "gleb"}, 0},
      {"one user twice", twice, {"anna", "nobody", "vera", "gleb"}, 0},
      {"a row without id changed",
       renamedAnonymous,
       {"anna", "boris", "somebody", "vera", "gleb"},
       0},
      {"fewer", fewer, {"anna", "nobody", "vera", "gleb"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MavuFriendsListModel model;
    model.setFriends(mavuFriendRecords(before));
    // A persistent index follows its row through inserts, removals and moves, but a model reset
    // makes it invalid. It starts at row 3, where vera is in the first list.
    const QPersistentModelIndex vera = model.index(3);
    int changed = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                       // The range includes both ends: a signal for row 1 alone adds 1 - 1 + 1 =
                       // 1.
                       changed += to.row() - from.row() + 1;
                     });
    model.setFriends(mavuFriendRecords(c.after));
    EXPECT_EQ(handles([&] {
                QList<MavuFriendRecord> rows;
                for (int row = 0; row < model.rowCount(); ++row) rows.append(model.record(row));
                return rows;
              }()),
              c.names);
    EXPECT_EQ(changed, c.changed);
    // Vera's row follows her wherever she went.
    if (c.names.contains("vera")) {
      ASSERT_TRUE(vera.isValid());
      EXPECT_EQ(model.record(vera.row()).handle(), "vera");
    }
    for (int row = 0; row < model.rowCount(); ++row) {
      // The lookup by key must agree with the rows after the diff, also for the row without an id.
      EXPECT_EQ(model.rowOf(MavuFriendsListModel::keyOf(model.record(row))), row);
    }
  }
}
