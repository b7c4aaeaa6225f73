// The group chat composer's state against the local gateway: the friend list
// it offers, the selection limits, and the creation nonce that makes a retry
// one group on the server.
#include <QJsonArray>
#include <QObject>
#include <QRegularExpression>
#include <QtTest/QTest>

#include "l10n/mavu_localizations.h"
#include "operations_fixture.h"
#include "widgets/composer/mavu_chat_group_composer_state.h"

namespace {

// The endpoint paths, as the gateway sees them. An answer scripted under a path is given to the
// composer's next call to it, and kCreate also serves to read the sent body back.
const QString kFriends = QStringLiteral("mavu/friends");
const QString kCreate = QStringLiteral("mavu/chat/groups/create");

// Keeps the order of the records, so a comparison with a list of names checks the sorting as well
// as the membership.
QStringList names(const QList<MavuFriendRecord>& records) {
  QStringList out;
  for (const MavuFriendRecord& record : records) out.append(record.handle());
  return out;
}

}  // namespace

class GroupComposer : public OperationsFixture {
 protected:
  void SetUp() override { signInDemo(); }
  // Waits for the load to end, so the lines after it read a finished friend list.
  void load(MavuChatGroupComposerState& state) {
    auto loading = state.loadFriends();
    mavuWait(std::move(loading));
  }
  // Runs one creation from start to end. A test that has to look at the state in between calls
  // state.create() itself and waits later.
  void create(MavuChatGroupComposerState& state) {
    auto creating = state.create();
    mavuWait(std::move(creating));
  }
};

// Eight rows come in and three stay. The second 1003 is dropped and the first one's name kept; a
// missing, textual, zero or negative id drops its row, while the digits "1004" in a string count
// as an id.
TEST_F(GroupComposer, OffersEveryValidFriendOnceWithThePeerFirst) {
  answerDataOnce(kFriends,
                 QJsonObject{{"items", QJsonArray{
                                           QJsonObject{{"user_id", 1003}, {"user_name", "ivan"}},
                                           QJsonObject{{"user_id", "1004"},
                                                       {"user_name", "maria"},
                                                       {"user_firstname", "Мария"},
                                                       {"user_lastname", "Козлова"}},
                                           QJsonObject{{"user_id", 1003}, {"user_name", "twice"}},
                                           QJsonObject{{"user_name", "no-id"}},
                                           QJsonObject{{"user_id", "abc"}, {"user_name", "text"}},
                                           QJsonObject{{"user_id", 0}, {"user_name", "zero"}},
                                           QJsonObject{{"user_id", -4}, {"user_name", "minus"}},
                                           QJsonObject{{"user_id", 1005}, {"user_name", "alexey"}},
                                       }}});
  MavuChatGroupComposerState state(operations<MavuPeopleOperations>(),
                                   operations<MavuChatOperations>(), QStringLiteral("1005"));
  load(state);
  EXPECT_EQ(names(state.friends()), QStringList({"ivan", "maria", "alexey"}));
  // friends() keeps the order of the answer. visible() moves the peer, 1005, to the front and
  // leaves the others in their order.
  EXPECT_EQ(names(state.visible()), QStringList({"alexey", "ivan", "maria"}));
  EXPECT_TRUE(state.isPeer(state.visible().first()));
  // With a first and a last name present the two are joined; the user name "maria" is not used.
  EXPECT_EQ(MavuChatGroupComposerState::friendName(state.friends().at(1)), "Мария Козлова");

  // Ticked before the search, so the last check can tell whether hiding a row also unticks it.
  state.toggle(1004);
  // The blanks are trimmed and the case ignored: "КОЗЛ" finds "Козлова", which is in the last name
  // and not in the user name.
  state.setSearch("  КОЗЛ ");
  EXPECT_EQ(names(state.visible()), QStringList({"maria"}));
  state.setSearch("nobody");
  EXPECT_TRUE(state.visible().isEmpty());
  state.setSearch(QString());
  EXPECT_EQ(names(state.visible()), QStringList({"alexey", "ivan", "maria"}));
  EXPECT_EQ(state.selected(), QList<qint64>({1004})) << "the selection survives the search";
}

TEST_F(GroupComposer, TheButtonNeedsANameAndTwoToTwentyFriends) {
  QJsonArray many;
  // Ids 2001 to 2025, five more than a group may take. The rows carry no name at all, and an id is
  // enough to choose them.
  for (int i = 1; i <= 25; ++i) many.append(QJsonObject{{"user_id", 2000 + i}});
  answerDataOnce(kFriends, QJsonObject{{"items", many}});
  MavuChatGroupComposerState state(operations<MavuPeopleOperations>(),
                                   operations<MavuChatOperations>(), std::nullopt);
  load(state);
  state.setName("   ");
  state.toggle(2001);
  state.toggle(2002);
  EXPECT_FALSE(state.canCreate()) << "a name of blanks";
  state.setName("  Киноклуб ");
  EXPECT_TRUE(state.canCreate());
  EXPECT_EQ(state.buttonLabel(), "Создать чат · 2");
  state.toggle(2002);
  EXPECT_FALSE(state.canCreate()) << "one friend";
  // 2001 is still chosen after 2002 was unticked, so adding 2002 to 2020 makes 1 + 19 = 20,
  // exactly the limit.
  for (int i = 2; i <= 20; ++i) state.toggle(2000 + i);
  EXPECT_EQ(state.selected().size(), 20);
  EXPECT_FALSE(state.canToggle(2021));
  // A toggle past the limit does nothing: it neither adds 2021 nor pushes out an earlier choice.
  state.toggle(2021);
  EXPECT_EQ(state.selected().size(), 20);
  EXPECT_TRUE(state.canToggle(2020)) << "a chosen one can be unticked";
  // Unticking frees one place, which opens 2021 again and brings the count in the label down to
  // 19.
  state.toggle(2020);
  EXPECT_TRUE(state.canToggle(2021));
  EXPECT_EQ(state.buttonLabel(), "Создать чат · 19");

  // The locale controller is one instance for the whole process. The destructor puts Russian back
  // however the test ends, since other tests compare Russian labels.
  struct Restore {
    ~Restore() { MavuLocaleController::instance().applyCode("ru"); }
  } restore;
  MavuLocaleController::instance().applyCode("en");
  EXPECT_EQ(state.buttonLabel(), "Create chat · 19") << "the label speaks the interface language";
}

// The nonce belongs to the pair of name and members. The steps are a failed call, its retry, a
// rename and a return to the first name, with the nonce and the number of groups compared after
// them.
TEST_F(GroupComposer, ARetryKeepsItsNonceARenameChangesItAndTheServerHoldsOneGroup) {
  MavuChatGroupComposerState state(operations<MavuPeopleOperations>(),
                                   operations<MavuChatOperations>(), QStringLiteral("1003"));
  load(state);
  QList<QPair<QString, QString>> created;
  QObject::connect(&state, &MavuChatGroupComposerState::created,
                   [&](const QString& id, const QString& name) {
                     created.append({id, name});
                   });
  state.setName("  Кино по пятницам ");
  // Ticked as 1005, then 1003, while the body below lists 1003 first: the order of ticking does
  // not reach the request.
  state.toggle(1005);
  state.toggle(1003);

  // Fails one call; the later ones get the gateway's normal answer. The server's own message
  // becomes the error shown, and the state is free for another try.
  answerOnce(kCreate, {{"status", "error"}, {"message", "Сервис недоступен"}}, 503);
  create(state);
  EXPECT_EQ(state.error(), "Сервис недоступен");
  EXPECT_FALSE(state.busy());
  // The body of the failed call is kept as the reference for the nonces that follow.
  const QJsonObject first = lastCall(kCreate).body;
  EXPECT_EQ(first.value("name"), "Кино по пятницам");
  EXPECT_EQ(first.value("member_ids"), QJsonArray({1003, 1005}));
  EXPECT_TRUE(
      QRegularExpression("^[0-9a-f]{32}$").match(first.value("nonce").toString()).hasMatch());

  // The same request again: the same nonce, and again: still one group.
  create(state);
  EXPECT_EQ(lastCall(kCreate).body.value("nonce"), first.value("nonce"));
  // One signal after two calls: the failed one emitted nothing. The test stops here if the list is
  // empty, because the next line reads its first entry.
  ASSERT_EQ(created.size(), 1);
  EXPECT_EQ(created.at(0).second, "Кино по пятницам");
  // Counted when the first group already exists, so "+ 1" below stands for the renamed group
  // alone.
  const qsizetype conversations = model().conversationsOf(1001).size();

  // A renamed group is another request.
  state.setName("Кино по субботам");
  create(state);
  const QString renamed = lastCall(kCreate).body.value("nonce").toString();
  EXPECT_NE(renamed, first.value("nonce").toString());
  EXPECT_EQ(model().conversationsOf(1001).size(), conversations + 1);
  // Back to the first name: that pair keeps its own nonce.
  state.setName("Кино по пятницам");
  create(state);
  EXPECT_EQ(lastCall(kCreate).body.value("nonce"), first.value("nonce"));
  // The retry, the rename and the return each succeeded and each announced a group, even though
  // the last one made no new group on the server.
  ASSERT_EQ(created.size(), 3);
  EXPECT_EQ(created.at(2).first, created.at(0).first) << "the server answers with the same group";
  EXPECT_EQ(model().conversationsOf(1001).size(), conversations + 1);
}

TEST_F(GroupComposer, BackIsRefusedWhileCreating) {
  MavuChatGroupComposerState state(operations<MavuPeopleOperations>(),
                                   operations<MavuChatOperations>(), std::nullopt);
  load(state);
  state.setName("Группа");
  state.toggle(1003);
  state.toggle(1004);
  // Started but not waited for. The checks below see the state as it is once create() has returned
  // with its answer still due, so the busy flag must be set before the first suspension.
  auto creating = state.create();
  EXPECT_TRUE(state.busy());
  EXPECT_FALSE(state.canLeave());
  EXPECT_EQ(state.buttonLabel(), "Создаём чат…");
  // 1005 is not chosen and the limit is far off; the running creation is what refuses the tick.
  EXPECT_FALSE(state.canToggle(1005));
  mavuWait(std::move(creating));
  EXPECT_TRUE(state.canLeave());
}
