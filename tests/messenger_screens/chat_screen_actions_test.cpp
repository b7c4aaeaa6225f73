// The conversation's actions against the local gateway: deletion in chunks,
// pins changed under the dialog, forwarding, the call lookup and the
// reading-comfort writes.
#include <QFile>

#include "chat_screen_fixture.h"

namespace {

// Both ends are included: own(1, 70) gives 70 messages with the texts m1 to m70. The last argument
// marks them as the user's own, which deletion for everyone depends on.
QList<QJsonObject> own(int from, int to) {
  QList<QJsonObject> out;
  for (int i = from; i <= to; ++i) {
    out.append(Script::message(i, QStringLiteral("m%1").arg(i), true));
  }
  return out;
}

// Stands in for a user who picks deletion for everyone. It ignores its arguments, so the seam that
// calls it has to note the offer itself.
QCoro::Task<std::optional<MavuMessageDeletionScope>> everyone(int, bool) {
  co_return MavuMessageDeletionScope::everyone;
}

// The value is taken by copy and kept in the coroutine, so a test may change its own variable
// afterwards without altering an answer already given.
template <typename T>
QCoro::Task<T> answer(T value) {
  co_return value;
}

}  // namespace

using ChatScreenActionsTest = ChatScreenFixture;

// Seventy messages make chunks of 32, 32 and 6. The second call fails, so 32 are gone and 38 stay
// selected; the retry then sends those 38 as 32 and 6.
TEST_F(ChatScreenActionsTest, DeletionGoesInChunksOf32AndRetriesWhatFailed) {
  script.pages = {pageOf(own(1, 70))};
  QList<int> chunks;
  // Compared with the number of calls so far, the current one included. Setting it to -1 later
  // matches no call, so the retry succeeds.
  int failing = 2;  // the second call fails
  gateway.route("mavu/chat/messages/delete", [&](const MavuGatewayCall& call) {
    const QJsonArray ids = call.body.value("message_ids").toArray();
    chunks.append(int(ids.size()));
    if (chunks.size() == failing) return MavuGatewayReply::error(503, "Сервис недоступен");
    QJsonArray removed;
    // Ids arrive as JSON numbers and are reported back as strings. toInteger gives 0 for a string,
    // so a request sending textual ids would not have its messages confirmed.
    for (const QJsonValue& id : ids) removed.append(QString::number(id.toInteger()));
    return MavuGatewayReply::success(QJsonObject{
        {"conversation_id", "500"}, {"scope", "everyone"}, {"removed_message_ids", removed}});
  });
  bool offeredEveryone = false;
  seams.deletionScope = [&](int, bool forEveryone) {
    offeredEveryone = forEveryone;
    return everyone(0, forEveryone);
  };
  ChatScreenState& state = open();
  ASSERT_TRUE(loaded(state));
  state.selectAllVisibleMessages();
  ASSERT_EQ(state.selectedIds().size(), 70);
  mavuWait(state.deleteSelectedMessages());
  EXPECT_TRUE(offeredEveryone);
  // The last six are never sent: a failed chunk ends the run instead of letting later chunks go
  // ahead.
  EXPECT_EQ(chunks, QList<int>({32, 32}));
  ASSERT_TRUE(state.lastNotice());
  EXPECT_EQ(state.lastNotice()->text, "Удалено 32 из 70 сообщений");
  EXPECT_EQ(state.lastNotice()->action, "Повторить");
  EXPECT_EQ(state.lastNotice()->durationMs, 0) << "stays until dismissed";
  EXPECT_FALSE(state.deleting());
  EXPECT_TRUE(state.hiddenIds().isEmpty()) << "what was not deleted reappears";
  EXPECT_EQ(state.selectedIds().size(), 38);
  EXPECT_TRUE(state.selecting());

  failing = -1;
  state.runNoticeAction();
  // The notice action hands back no task to wait on, so the test polls. The count of 4 includes
  // the two earlier calls, and the flag must drop as well, because a call is counted before its
  // answer has been handled.
  ASSERT_TRUE(until([&] { return chunks.size() == 4 && !state.deleting(); }));
  EXPECT_EQ(chunks.mid(2), QList<int>({32, 6}));
  EXPECT_EQ(state.lastNotice()->text, "Удалено 38 сообщений");
  EXPECT_FALSE(state.selecting()) << "selection ends with its last message";
}

TEST_F(ChatScreenActionsTest, ThePollHoldsWhileADeletionRuns) {
  script.pages = {pageOf(own(1, 3))};
  // Answers are kept here instead of being sent, which leaves the deletion running for as long as
  // the test needs.
  QList<MavuAnswer> held;
  gateway.routeHeld("mavu/chat/messages/delete",
                    [&](const MavuGatewayCall&, MavuAnswer answer) { held << std::move(answer); });
  pollEvery = std::chrono::milliseconds(20);
  int ticks = 0;
  bool tickedWhileDeleting = false;
  ChatScreenState* watched = nullptr;
  // This hook serves as the poll's heartbeat: the test counts its calls as ticks. The pointer is
  // null until open() has returned, hence the check before it is used.
  seams.offerRoomInvite = [&] {
    ++ticks;
    if (watched && watched->deleting()) tickedWhileDeleting = true;
  };
  ChatScreenState& state = open();
  watched = &state;
  ASSERT_TRUE(loaded(state));
  ASSERT_TRUE(until([&] { return ticks > 0; })) << "the poll runs before the deletion";
  // The task is stored, not waited for: its answer is still held, so waiting here could not end
  // with success.
  auto deleting = state.performMessageDeletion("500", {"1"}, MavuMessageDeletionScope::me);
  ASSERT_TRUE(until([&] { return held.size() == 1; }));
  ASSERT_TRUE(state.deleting());
  // Several poll periods pass with the deletion's answer held.
  QTimer periods;
  // This timer has the poll's own period, so five timeouts span about 100 ms, time enough for a
  // poll that had not been paused to tick.
  periods.start(pollEvery);
  QSignalSpy passed(&periods, &QTimer::timeout);
  ASSERT_TRUE(until([&] { return passed.size() >= 5; }));
  EXPECT_FALSE(tickedWhileDeleting);
  // The answer has to be released before the wait below, which depends on it.
  held.takeFirst()(MavuGatewayReply::success(QJsonObject{
      {"conversation_id", "500"}, {"scope", "me"}, {"removed_message_ids", QJsonArray{"1"}}}));
  mavuWait(std::move(deleting));
  EXPECT_FALSE(state.deleting());
  // Counted once the deletion is over, so that a higher number can only come from a new tick.
  const int after = ticks;
  EXPECT_TRUE(until([&] { return ticks > after; })) << "the poll resumes after it";
}

TEST_F(ChatScreenActionsTest, DeletionOffersEveryoneOnlyForOwnNonPageMessagesAndKeepsUnreported) {
  // The user's own message, but with a page id, which alone is enough to rule out deletion for
  // everyone.
  QJsonObject page = Script::message(3, "пост", true);
  page.insert("page_id", "12");
  script.pages = {pageOf({Script::message(1, "a", true), Script::message(2, "b", false), page,
                          Script::message(4, "c", true)})};
  gateway.route("mavu/chat/messages/delete", [&](const MavuGatewayCall& call) {
    // Reports only the first id of the chunk.
    const QString first =
        QString::number(call.body.value("message_ids").toArray().first().toInteger());
    return MavuGatewayReply::success(QJsonObject{
        {"conversation_id", "500"}, {"scope", "me"}, {"removed_message_ids", QJsonArray{first}}});
  });
  QList<bool> offers;
  seams.deletionScope =
      [&](int, bool forEveryone) -> QCoro::Task<std::optional<MavuMessageDeletionScope>> {
    offers.append(forEveryone);
    co_return MavuMessageDeletionScope::me;
  };
  ChatScreenState& state = open();
  ASSERT_TRUE(loaded(state));
  // Message 4 is the user's own and gets the offer; 2 is someone else's. In the last row the page
  // message 3 withdraws the offer for 4 as well, so one unsuitable message decides for the whole
  // selection.
  const QList<std::pair<QSet<QString>, bool>> table = {
      {{"4"}, true}, {{"2"}, false}, {{"3", "4"}, false}};
  for (const auto& [ids, expected] : table) {
    offers.clear();
    // The failure also keeps the four messages in place, so the next row asks about the same
    // conversation.
    gateway.setFault("mavu/chat/messages/delete",
                     MavuGatewayFault::httpStatus(503));  // only the question matters here
    mavuWait(state.confirmMessageDeletion(ids));
    ASSERT_EQ(offers.size(), 1);
    EXPECT_EQ(offers.first(), expected);
    EXPECT_EQ(state.lastNotice()->text, "Не удалось удалить сообщения");
  }
  gateway.setFault("mavu/chat/messages/delete", {});
  // Two messages are sent and one is confirmed, so 4 must stay in the list although the call
  // succeeded. The set has no order of its own; the expected result needs 1 to come first in the
  // request.
  mavuWait(state.confirmMessageDeletion({"1", "4"}));
  EXPECT_EQ(state.lastNotice()->text, "Удалено 1 из 2 сообщений");
  EXPECT_EQ(idsOf(state.messages()), QStringList({"2", "3", "4"}));
}

TEST_F(ChatScreenActionsTest, APinChangedUnderTheDialogSendsNothing) {
  const auto pinned = [](int id) {
    QJsonObject message = Script::message(id, QStringLiteral("m%1").arg(id), false);
    message.insert("conversation_id", "500");
    return message;
  };
  QJsonObject first = pageOf(incoming(1, 3));
  first.insert("pinned_message", pinned(1));
  QJsonObject second = pageOf(incoming(1, 3));
  second.insert("pinned_message", pinned(2));
  // The first page, with pin 1, answers the opening; the second, with pin 2, answers the refresh
  // made while the dialog is up.
  script.pages = {first, second};
  // The dialog's seam needs the state, which does not exist until open() returns, so it reaches it
  // through this pointer.
  ChatScreenState* shown = nullptr;
  seams.confirmPin = [&](ChatPinQuestion question) -> QCoro::Task<bool> {
    EXPECT_EQ(question, ChatPinQuestion::replace);
    auto polling = shown->refresh();
    // Awaited inside the dialog, so the new pin is already in place when the user says yes. That
    // yes was given for replacing pin 1, and the action must notice that it no longer applies.
    co_await std::move(polling);
    co_return true;
  };
  ChatScreenState& state = open();
  shown = &state;
  ASSERT_TRUE(loaded(state));
  ASSERT_TRUE(state.pinnedMessage());
  mavuWait(state.changePin(state.messages().at(2)));
  EXPECT_EQ(state.pinnedMessage()->id, "2");
  EXPECT_EQ(callCount("chat/actions/pin"), 0);
  EXPECT_EQ(state.lastNotice()->text, "Закреп уже изменился. Откройте действие ещё раз.");
  EXPECT_FALSE(state.changingPin());
}

TEST_F(ChatScreenActionsTest, ForwardOffersOtherConversationsWithSystemIds) {
  script.pages = {pageOf(incoming(1, 1))};
  gateway.route("chat/conversations", [](const MavuGatewayCall&) {
    // One of the four may be offered. 500 is the conversation being forwarded from, twelve digits
    // are one too many, and "0123" has a leading zero; eleven digits pass.
    return MavuGatewayReply::success(
        QJsonArray{QJsonObject{{"conversation_id", "500"}, {"name", "Этот"}},
                   QJsonObject{{"conversation_id", "12345678901"}, {"name", "Одиннадцать"}},
                   QJsonObject{{"conversation_id", "123456789012"}, {"name", "Двенадцать"}},
                   QJsonObject{{"conversationId", "0123"}, {"name", "Ноль"}}});
  });
  QStringList offered;
  seams.forwardTarget =
      [&](QList<MavuChatConversation> targets) -> QCoro::Task<std::optional<MavuChatConversation>> {
    for (const MavuChatConversation& target : targets) offered.append(target.name);
    co_return targets.first();
  };
  ChatScreenArguments arguments = conversation500();
  // The title appears in the header line of the forwarded text.
  arguments.title = "Анна";
  ChatScreenState& state = open(arguments);
  ASSERT_TRUE(loaded(state));
  // Outer spaces are trimmed, while the message's own quote line is kept below the header.
  mavuWait(state.forwardMessage("  ↪ q\nтекст "));
  EXPECT_EQ(offered, QStringList({"Одиннадцать"}));
  const MavuGatewayCall sent = lastCall("chat/message");
  EXPECT_EQ(mavuText(sent.body.value("conversation_id")), "12345678901");
  EXPECT_EQ(sent.body.value("message").toString(), "↪ Переслано из «Анна»:\n↪ q\nтекст");
  EXPECT_EQ(state.lastNotice()->text, "Переслано: Одиннадцать");
  EXPECT_FALSE(state.forwarding());
}

TEST_F(ChatScreenActionsTest, TheCallLookupRemembersAPeerAndRefusesGroupsAndLongIds) {
  script.pages = {pageOf(incoming(1, 1))};
  // The route reads this variable by reference, so assigning a row's map changes the server's next
  // answer.
  QJsonObject conversation{{"conversation_id", "500"}};
  gateway.route("chat/conversations", [&](const MavuGatewayCall&) {
    return MavuGatewayReply::success(QJsonArray{conversation});
  });
  QStringList rang;
  seams.openCall = [&](QString recipient, bool) -> QCoro::Task<void> {
    rang.append(recipient);
    co_return;
  };
  ChatScreenState& state = open();
  ASSERT_TRUE(loaded(state));
  // The participants row can be solved only by leaving out the user's own id, so that id has to be
  // settled before the lookups start.
  ASSERT_TRUE(until([&] { return state.selfResolved(); }));
  const QString self = state.selfId().value_or("1");
  struct Case {
    const char* name;
    QJsonObject map;
    std::optional<QString> recipient;
  };
  // The row that finds someone must stay last: its id is remembered, and a row after it would ring
  // that person without asking the server. A group is refused even though it carries a user id.
  // Twelve digits pass here, unlike the conversation ids for forwarding, and thirteen do not.
  const QList<Case> cases = {
      {"group",
       {{"conversation_id", "500"}, {"multiple_recipients", true}, {"user_id", "77"}},
       std::nullopt},
      {"thirteen digits",
       {{"conversation_id", "500"}, {"other_user_id", "1234567890123"}},
       std::nullopt},
      {"participants",
       {{"conversation_id", "500"},
        {"participants",
         QJsonArray{QJsonObject{{"user_id", self}}, QJsonObject{{"user_id", "123456789012"}}}}},
       "123456789012"},
  };
  for (const Case& c : cases) {
    conversation = c.map;
    rang.clear();
    mavuWait(state.call(false));
    // No ring is turned into an empty optional, so refused and successful rows share one
    // comparison.
    EXPECT_EQ(rang.isEmpty() ? std::nullopt : std::optional(rang.first()), c.recipient) << c.name;
    if (!c.recipient) {
      EXPECT_EQ(state.lastNotice()->text,
                "Не удалось определить собеседника. Обновите список переписок и попробуйте снова.");
    }
  }
  // Taken after the successful row; the next call must ring the same person without raising it.
  const qsizetype lookups = callCount("chat/conversations");
  mavuWait(state.call(true));
  EXPECT_EQ(callCount("chat/conversations"), lookups) << "the found id is remembered";
  EXPECT_EQ(rang.last(), "123456789012");
}

TEST_F(ChatScreenActionsTest, ThePeersPageOpensForTheOnePersonOfAChat) {
  script.pages = {pageOf(incoming(1, 1))};
  QJsonObject conversation{
      {"conversation_id", "500"}, {"multiple_recipients", true}, {"user_id", "77"}};
  gateway.route("chat/conversations", [&](const MavuGatewayCall&) {
    return MavuGatewayReply::success(QJsonArray{conversation});
  });
  QStringList opened;
  seams.openProfile = [&](QString userId) { opened.append(userId); };
  ChatScreenState& state = open();
  ASSERT_TRUE(loaded(state));
  // The page is offered even for this group; it is the lookup on opening that finds no single
  // person.
  ASSERT_TRUE(state.offersPeerProfile());
  const QString unknown = QStringLiteral(
      "Не удалось определить собеседника. Обновите список переписок и попробуйте снова.");
  // A group names no one; nor does a failed lookup.
  int notices = 0;
  // Both failures show the same text, so the last notice alone could not prove that the second one
  // was reported. Counting the signals does.
  QObject::connect(&state, &ChatScreenState::notice, &state, [&notices] { ++notices; });
  mavuWait(state.openPeerProfile());
  EXPECT_TRUE(opened.isEmpty());
  ASSERT_EQ(notices, 1);
  EXPECT_EQ(state.lastNotice()->text, unknown);
  gateway.setFault("chat/conversations", MavuGatewayFault::httpStatus(503));
  mavuWait(state.openPeerProfile());
  EXPECT_TRUE(opened.isEmpty());
  ASSERT_EQ(notices, 2);
  EXPECT_EQ(state.lastNotice()->text, unknown);
  // The fault has to go first, or the lookup below would fail again despite the new conversation.
  gateway.clearFaults();
  // The one other person of a chat: his page, found once.
  conversation = {{"conversation_id", "500"}, {"other_user_id", "77"}};
  mavuWait(state.openPeerProfile());
  EXPECT_EQ(opened, QStringList{"77"});
  // The second opening must leave this count unchanged, since the person found is remembered.
  const qsizetype lookups = callCount("chat/conversations");
  mavuWait(state.openPeerProfile());
  EXPECT_EQ(opened, QStringList({"77", "77"}));
  EXPECT_EQ(callCount("chat/conversations"), lookups);
}

TEST_F(ChatScreenActionsTest, TheCallLookupEndsAtItsListLimit) {
  script.pages = {pageOf(incoming(1, 1))};
  // The server stays silent for 5 s while the lookup's own limit is 300 ms. The 4 s bound checked
  // below leaves room for a slow machine, yet is too short for the server's answer to have ended
  // the wait.
  gateway.setFault("chat/conversations", MavuGatewayFault::holdHeaders(std::chrono::seconds(5)));
  ChatScreenTimings timings;
  timings.conversationsLimit = std::chrono::milliseconds(300);
  ChatScreenState& state = open();
  ASSERT_TRUE(loaded(state));
  // The limit comes from the context; a fresh state with the short one.
  ChatScreenContext context{operations<MavuChatOperations>(), cache(), drafts,
                            ChatScreenClock::system(),        timings, seams};
  ChatScreenState quick(context, conversation500());
  quick.start();
  // The own id is settled before the clock starts, so the measured time covers the lookup alone.
  ASSERT_TRUE(until([&] { return quick.selfResolved(); }));
  const auto started = std::chrono::steady_clock::now();
  // The lookup itself throws; turning a failure into a notice is left to actions such as opening
  // the peer's page.
  EXPECT_THROW(mavuWait(quick.recipientForCall()), MavuApiException);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  // This state was built by hand, not through open(), so the test closes it before it goes out of
  // scope.
  mavuWait(quick.close());
}

TEST_F(ChatScreenActionsTest, ComfortIsClampedOnReadAndAFailedWriteSaysSo) {
  struct Case {
    QVariant font;
    QVariant wallpaper;
    double size;
    int index;
  };
  // Font sizes are held to 14 to 19 and wallpapers to 0 to 3: 25 becomes 19, and -2 becomes 0.
  // Unreadable values fall back to 15.5 and 0, so a bad font entry gives the default, not the
  // lower limit.
  const QList<Case> cases = {{25, 7, 19, 3}, {10, -2, 14, 0}, {"x", "y", 15.5, 0}};
  for (const Case& c : cases) {
    // Stored before open(), because the checks follow it at once. The font key is common to all
    // chats, while the wallpaper key ends in the conversation's id.
    MavuPreferences::setValue("mavu_bubble_font_v111", c.font);
    MavuPreferences::setValue("mavu_chat_wallpaper_v139_500", c.wallpaper);
    script.pages = {pageOf(incoming(1, 1))};
    ChatScreenState& state = open();
    EXPECT_EQ(state.textSize(), c.size);
    EXPECT_EQ(state.wallpaperIndex(), c.index);
  }
  ChatScreenArguments person;
  person.recipientId = "77";
  // Without a conversation id the key ends in the recipient's id, and without either in "new".
  EXPECT_EQ(open(person).wallpaperKey(), "mavu_chat_wallpaper_v139_77");
  EXPECT_EQ(open(ChatScreenArguments{}).wallpaperKey(), "mavu_chat_wallpaper_v139_new");

  // A settings file that cannot be written: its folder is a file.
  QFile blocker(folder.filePath("blocked"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  MavuPreferences::useFileForTesting(folder.filePath("blocked/prefs.ini"));
  ChatScreenState& state = open();
  state.setWallpaper(2);
  EXPECT_EQ(state.wallpaperIndex(), 2) << "the choice stays in effect";
  EXPECT_EQ(state.lastNotice()->text, "Не удалось сохранить фон переписки");
  state.setCompactBubbles(true);
  EXPECT_TRUE(state.compactBubbles());
  EXPECT_EQ(state.lastNotice()->text, "Не удалось сохранить оформление чата");
}

TEST_F(ChatScreenActionsTest, AutomationReadsTheServersFormsAndKeepsItsAnswer) {
  script.pages = {pageOf(own(1, 2))};
  // The seconds are a string here and must still read as a number. The route holds this by
  // reference, so a later assignment changes what the next load returns.
  QJsonObject stored{{"auto_delete_seconds", "86400"}};  // no "auto_transcribe": off
  bool failSaves = false;
  QList<QJsonObject> saves;
  gateway.route("mavu/chat/automation", [&](const MavuGatewayCall& call) {
    if (call.method != "POST") return MavuGatewayReply::success(stored);
    // Recorded before the failure is decided, so refused saves count too.
    saves.append(call.body);
    if (failSaves) return MavuGatewayReply::error(503, "Сервис недоступен");
    // The answer leaves out auto_transcribe. On loading, a missing value means off; after a save,
    // the value just sent stays in effect, so it reads true below.
    return MavuGatewayReply::success(QJsonObject{{"auto_delete_seconds", 7200}});
  });
  std::optional<ChatAutomation> offered;
  std::optional<ChatAutomation> choice = ChatAutomation{3600, true};
  seams.automationSheet = [&](ChatAutomation current) {
    offered = current;
    return answer(choice);
  };
  ChatScreenState& state = open();
  ASSERT_TRUE(loaded(state));
  // The settings are awaited separately from the messages, since loaded history does not show that
  // they have arrived.
  ASSERT_TRUE(until([&] { return state.autoDeleteSeconds() == 86400; }));
  EXPECT_FALSE(state.autoTranscribe());

  // Saving 3600 when the server answers 7200 keeps 7200.
  mavuWait(state.showChatAutomationSettings());
  EXPECT_EQ(offered, std::optional(ChatAutomation{86400, false}));
  ASSERT_EQ(saves.size(), 1);
  EXPECT_EQ(saves.last().value("auto_delete_seconds").toInteger(), 3600);
  EXPECT_EQ(saves.last().value("auto_transcribe").toBool(), true);
  EXPECT_EQ(state.autoDeleteSeconds(), 7200);
  EXPECT_TRUE(state.autoTranscribe());
  EXPECT_FALSE(state.automationBusy());
  ASSERT_TRUE(state.lastNotice());
  EXPECT_EQ(state.lastNotice()->text, "Настройки переписки сохранены");

  // A failed save keeps the values and says why; a closed sheet sends nothing.
  failSaves = true;
  choice = ChatAutomation{0, false};
  mavuWait(state.showChatAutomationSettings());
  EXPECT_EQ(state.autoDeleteSeconds(), 7200);
  EXPECT_TRUE(state.autoTranscribe());
  EXPECT_FALSE(state.automationBusy());
  // Just the beginning is fixed; the reason follows it.
  EXPECT_TRUE(state.lastNotice()->text.startsWith("Не удалось сохранить: "))
      << state.lastNotice()->text.toStdString();
  // An empty choice is a sheet closed without saving. The total stays at two: one accepted save
  // and one refused.
  choice.reset();
  mavuWait(state.showChatAutomationSettings());
  EXPECT_EQ(saves.size(), 2);

  // "1" reads as on.
  stored = QJsonObject{{"auto_delete_seconds", "x"}, {"auto_transcribe", "1"}};
  // Loading replaces what was kept: the earlier 7200 gives way to 0 and does not survive an
  // unreadable value.
  mavuWait(state.loadChatAutomation());
  EXPECT_EQ(state.autoDeleteSeconds(), 0) << "unreadable seconds give 0";
  EXPECT_TRUE(state.autoTranscribe());
}

TEST_F(ChatScreenActionsTest, FeaturesOpenTheirPagesWithThePeerOnlyWhenSomethingWasChosen) {
  script.pages = {pageOf(own(1, 2))};
  // These three are the user's answers at the successive dialogs. The seams read them when called,
  // so each row sets them before the run.
  std::optional<MavuChatFeature> feature;
  std::optional<qint64> movie;
  std::optional<ChatGroupCreated> group;
  QStringList opened;
  seams.chooseFeature = [&] { return answer(feature); };
  seams.openListening = [&](std::optional<QString> peer) {
    // A dash would mean that no peer was passed on. The arguments name 77, so the expected entries
    // carry that id.
    opened.append("listen " + peer.value_or("-"));
  };
  seams.pickMovie = [&] {
    opened.append("picker");
    return answer(movie);
  };
  seams.openWatchTogether = [&](qint64 title, std::optional<QString> peer) {
    opened.append(QStringLiteral("watch %1 ").arg(title) + peer.value_or("-"));
  };
  seams.composeGroup = [&](std::optional<QString> peer) {
    opened.append("compose " + peer.value_or("-"));
    return answer(group);
  };
  seams.openConversation = [&](QString title, QString id) {
    opened.append("chat " + title + " " + id);
  };
  ChatScreenArguments arguments = conversation500();
  arguments.recipientId = QStringLiteral("77");
  ChatScreenState& state = open(arguments);
  ASSERT_TRUE(loaded(state));
  struct Case {
    const char* name;
    std::optional<MavuChatFeature> feature;
    std::optional<qint64> movie;
    std::optional<ChatGroupCreated> group;
    QStringList opened;
  };
  // Closing a dialog ends the path there: a closed picker leaves "picker" and no watch page. In
  // the group row the composer returns id 900 and the title, and the new chat opens with both,
  // recorded title first.
  const QList<Case> cases = {
      {"sheet closed", std::nullopt, {}, {}, {}},
      {"listen", MavuChatFeature::listen, {}, {}, {"listen 77"}},
      {"watch", MavuChatFeature::watch, 42, {}, {"picker", "watch 42 77"}},
      {"picker closed", MavuChatFeature::watch, std::nullopt, {}, {"picker"}},
      {"group",
       MavuChatFeature::group,
       {},
       ChatGroupCreated{"900", "Друзья"},
       {"compose 77", "chat Друзья 900"}},
      {"composer closed", MavuChatFeature::group, {}, std::nullopt, {"compose 77"}},
  };
  for (const Case& c : cases) {
    feature = c.feature;
    movie = c.movie;
    group = c.group;
    // Cleared for each row, because the whole list is compared, order included, and entries left
    // from the row before would fail it.
    opened.clear();
    mavuWait(state.showMessengerFeatures());
    EXPECT_EQ(opened, c.opened) << c.name;
  }
  EXPECT_EQ(idsOf(state.messages()), QStringList({"1", "2"})) << "the conversation stays";
}
