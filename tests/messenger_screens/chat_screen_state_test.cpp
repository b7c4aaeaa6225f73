// The conversation's state against the local gateway with scripted pages and
// sends, a real encrypted store and a real preferences file.
#include "chat_screen_fixture.h"
#include "flaky_secure_store.h"
#include "gated_secure_store.h"

using ChatScreenStateTest = ChatScreenFixture;

TEST_F(ChatScreenStateTest, OpensMergesAndAnUnchangedPageChangesNothing) {
  // This one page answers both the opening fetch and the first refresh below.
  script.pages = {pageOf(incoming(1, 3), QStringLiteral("c1"))};
  ChatScreenState& state = open();
  ASSERT_TRUE(loaded(state));
  EXPECT_EQ(idsOf(state.messages()), QStringList({"1", "2", "3"}));
  EXPECT_EQ(state.olderCursor(), "c1");
  EXPECT_FALSE(state.loading());
  const auto first = lastCall("chat/messages").query;
  EXPECT_EQ(first.value("include_pin"), 1);
  EXPECT_FALSE(first.contains("known_message_ids"));

  // The demo's two stickers, both on https.
  ASSERT_TRUE(until([&] { return state.stickerImages().size() == 2; }));
  // The spy starts after the stickers are in, or their late arrival could be counted as a change
  // made by the refresh.
  QSignalSpy changes(&state, &ChatScreenState::changed);
  const MavuChatMessage shared = state.messages().first();
  mavuWait(state.refresh());
  EXPECT_EQ(changes.count(), 0) << "an unchanged page signals nothing";
  EXPECT_EQ(state.messages().first(), shared);
  // The refresh names the messages already shown; the opening request had none to name and left
  // the parameter out.
  EXPECT_EQ(lastCall("chat/messages").query.value("known_message_ids"), "1,2,3");

  // A gap keeps the older shown messages under the page and takes its cursor.
  script.pages = {pageOf(incoming(10, 11), QStringLiteral("c10"))};
  // Page 10 to 11 shares no id with 1 to 3, so messages may be missing between them. Taking c10 in
  // place of c1 lets earlier loading go on from the new page, down through the gap.
  mavuWait(state.refresh());
  EXPECT_EQ(idsOf(state.messages()), QStringList({"1", "2", "3", "10", "11"}));
  EXPECT_EQ(state.olderCursor(), "c10");
  // Cleared through 10: everything at or below leaves and never comes back.
  QJsonObject cleared = pageOf(incoming(10, 12), QStringLiteral("c10"));
  // The boundary is inclusive: of 10, 11 and 12 in this page, 11 and 12 stay.
  cleared.insert("cleared_through_message_id", "10");
  // The second page brings 9 and 10 again without naming a clearing, so the screen has to remember
  // the boundary from the page before.
  script.pages = {cleared, pageOf(incoming(9, 12), QStringLiteral("c9"))};
  mavuWait(state.refresh());
  EXPECT_EQ(idsOf(state.messages()), QStringList({"11", "12"}));
  mavuWait(state.refresh());
  EXPECT_EQ(idsOf(state.messages()), QStringList({"11", "12"}));
}

TEST_F(ChatScreenStateTest, TheCachedHistoryShowsFirstAndTheNetworkPageReplacesIt) {
  // Saved under the id that open() uses by default, before there is a screen to read it.
  wait(cache().saveHistory("500", incoming(1, 2), QStringLiteral("old")));
  script.pages = {pageOf(incoming(5, 6))};
  // The held answer leaves a window in which the cached rows can be seen alone; an immediate page
  // could replace them before the check runs.
  gateway.setFault("chat/messages", MavuGatewayFault::holdHeaders(std::chrono::milliseconds(600)));
  ChatScreenState& state = open();
  // Cached rows are shown without counting as loaded history; that flag waits for the network
  // page.
  ASSERT_TRUE(until([&] { return state.messages().size() == 2 && !state.historyLoaded(); }));
  EXPECT_EQ(state.olderCursor(), "old");
  ASSERT_TRUE(loaded(state));
  // Unlike the gap between two network pages, cached rows with no overlap are not kept under the
  // new page: 1 and 2 go, 5 and 6 stay.
  EXPECT_EQ(idsOf(state.messages()), QStringList({"5", "6"}));
}

TEST_F(ChatScreenStateTest, SentTextsAreConfirmedAndLeaveWithTheirEcho) {
  // The reply to a send may identify the stored message in either of two ways or not at all; the
  // text has to leave the queue in each case.
  const Script::ReplyShape shapes[] = {Script::ReplyShape::lastMessageId,
                                       Script::ReplyShape::lastMessage,
                                       Script::ReplyShape::neither};
  for (const auto shape : shapes) {
    script.replyShape = shape;
    // History is now answered from what the script stored, so the sent text comes back as its own
    // echo.
    script.pagesFromStore = true;
    script.stored.clear();
    // Each shape in a chat of its own, so no queue is restored.
    ChatScreenArguments arguments;
    arguments.conversationId = QString::number(600 + int(shape));
    ChatScreenState& state = open(arguments);
    ASSERT_TRUE(loaded(state));
    state.setComposerText(QStringLiteral("  привет  "));
    state.send();
    ASSERT_EQ(state.outgoing().size(), 1);
    // Taken while the entry is still queued, since the echo removes it and the identity check
    // below needs the id.
    const QString localId = state.outgoing().first()->id;
    EXPECT_TRUE(localId.startsWith("local-"));
    EXPECT_TRUE(state.composerText().isEmpty());
    ASSERT_TRUE(until([&] { return state.outgoing().isEmpty() && !state.refreshing(); }))
        << int(shape);
    EXPECT_EQ(lastCall("chat/message").body.value("message"), "привет");
    // The echo map leads from the server's id to the local one, so a row can stay the same row
    // when its message is replaced.
    EXPECT_EQ(state.textEchoes().value(script.stored.last().value("message_id").toString()),
              localId)
        << "the echo keeps the local row identity";
    EXPECT_FALSE(
        state.heldIncoming().contains(script.stored.last().value("message_id").toString()));
  }
}

// The first run leaves one refused text, one stored without a good answer and one still being
// sent. The second run restores all three from the file and has to tell which of them may be sent
// again.
TEST_F(ChatScreenStateTest, FailuresAreClassifiedAndARestartNeverResends) {
  script.pages = {pageOf({})};
  {
    ChatScreenState& state = open();
    ASSERT_TRUE(loaded(state));
    // A refusal without storing is a known outcome, so the text is rejected and can be offered for
    // another send.
    script.sendFault = Script::SendFault::refuseUnstored;
    state.sendText(QStringLiteral("one"));
    ASSERT_TRUE(
        until([&] { return state.outgoing().first()->status == MavuOutgoingStatus::rejected; }));
    // Here the server has the text although the send failed. The sender cannot know that, so the
    // entry is unconfirmed; sending it again could make a second copy.
    script.sendFault = Script::SendFault::failAfterStoring;
    state.sendText(QStringLiteral("two"));
    ASSERT_TRUE(until([&] {
      return state.outgoing().size() == 2 &&
             state.outgoing().last()->status == MavuOutgoingStatus::unconfirmed;
    }));
    // One queued entry left behind by a close in the middle of nothing.
    gateway.setFault("chat/message", MavuGatewayFault::holdHeaders(std::chrono::seconds(3)));
    state.sendText(QStringLiteral("three"));
    ASSERT_TRUE(
        until([&] { return state.outgoing().last()->status == MavuOutgoingStatus::sending; }));
    // Closes within the three seconds of the held answer, so the third entry is stored while its
    // send is unfinished.
    mavuWait(state.close());
  }
  gateway.clearFaults();
  script.sendFault = Script::SendFault::none;
  // Counted after the first run has closed, so any later increase comes from the reopened screen.
  const qsizetype sends = callCount("chat/message");
  // The screens go before the store they were given.
  states.clear();
  _cache.reset();  // a new run reads the files again

  ChatScreenState& again = open();
  ASSERT_TRUE(until([&] { return again.outgoingRestored() && again.outgoing().size() == 3; }));
  EXPECT_EQ(again.outgoing().at(0)->status, MavuOutgoingStatus::rejected);
  EXPECT_EQ(again.outgoing().at(1)->status, MavuOutgoingStatus::unconfirmed);
  EXPECT_EQ(again.outgoing().at(2)->status, MavuOutgoingStatus::unconfirmed)
      << "sending comes back unconfirmed";
  ASSERT_TRUE(loaded(again));
  EXPECT_EQ(callCount("chat/message"), sends) << "nothing is sent again by itself";

  // The stored copy of "two" is recognised by its time; "two" leaves the queue.
  script.pagesFromStore = true;
  // The history now includes the copy stored for "two", which lets the queue match and drop it.
  mavuWait(again.refresh());
  QStringList left;
  for (const auto& entry : again.outgoing()) left.append(entry->text);
  EXPECT_FALSE(left.contains("two")) << left.join(",").toStdString();
  // "one" was never stored, so no history page can confirm it and it stays at the head of the
  // queue.
  ASSERT_EQ(left.first(), "one");
  // The rejected text can be sent again.
  again.retryOutgoingText(again.outgoing().at(0)->id);
  ASSERT_TRUE(until([&] { return callCount("chat/message") == sends + 1; }));
  EXPECT_EQ(lastCall("chat/message").body.value("message"), "one");
}

TEST_F(ChatScreenStateTest, ReceiptsGoOutInBatchesOfFifty) {
  // The last argument sets receipt_ack in the page, which is what turns receipts on for this
  // conversation.
  script.pages = {pageOf(incoming(1, 120), std::nullopt, true)};
  ChatScreenState& state = open();
  ASSERT_TRUE(loaded(state));
  EXPECT_TRUE(state.receiptsEnabled());
  // Waiting for an empty queue too makes sure that no further batch is about to go out when the
  // sizes are read.
  ASSERT_TRUE(
      until([&] { return callCount("mavu/chat/receipt") == 3 && !state.receipts().hasPending(); }));
  QList<qsizetype> sizes;
  for (const auto& call : gateway.callsTo("mavu/chat/receipt")) {
    sizes.append(call.body.value("message_ids").toArray().size());
    // No bubble has been reported visible yet, so these batches name messages without marking any
    // of them read.
    EXPECT_TRUE(call.body.value("read_ids").toArray().isEmpty());
  }
  EXPECT_EQ(sizes, QList<qsizetype>({50, 50, 20}));

  // A visible bubble is read; a sliver of it is not.
  state.reportBubbleVisibility(7, 0.1, 10, 200);
  // Values 0.1 and 10 leave message 7 unread, while 0.5 and 60 make message 8 read. The limits lie
  // somewhere between and are not pinned here.
  state.reportBubbleVisibility(8, 0.5, 60, 200);
  ASSERT_TRUE(until([&] { return callCount("mavu/chat/receipt") == 4; }));
  // Ids go out as JSON numbers, although the screen keeps them as strings.
  EXPECT_EQ(lastCall("mavu/chat/receipt").body.value("read_ids").toArray(), QJsonArray({8}));
}

TEST_F(ChatScreenStateTest, DraftsAreKeptPerAccountAndConversation) {
  script.pages = {pageOf({})};
  ChatScreenState& state = open();
  ASSERT_TRUE(loaded(state));
  // The key may come later than the history, and the test needs it to find the draft in the store.
  ASSERT_TRUE(until([&] { return state.draftKey().has_value(); }));
  EXPECT_TRUE(state.draftKey()->startsWith(MavuChatDrafts::kKeyPrefix));
  // The key ends with the account and then the conversation, so two accounts on one device do not
  // see each other's drafts.
  EXPECT_TRUE(state.draftKey()->endsWith("_1001_c500")) << state.draftKey()->toStdString();
  QSignalSpy revisions(&drafts, &MavuChatDrafts::revisionChanged);
  state.setComposerText(QStringLiteral(" abc "));
  const std::optional<QString> key = state.draftKey();
  // The close has to save the pending text itself; waiting for the timer would lose what was typed
  // last.
  mavuWait(state.close());  // within the debounce
  // A draft keeps its outer spaces, unlike a sent text, which is trimmed.
  EXPECT_EQ(drafts.read(key), " abc ");
  EXPECT_EQ(revisions.count(), 1);
  drafts.save(key, QStringLiteral(" abc "));
  EXPECT_EQ(revisions.count(), 1) << "the same text raises nothing";

  // Reopened, the draft comes back exactly.
  ChatScreenState& reopened = open();
  // The draft is put back some time after the screen starts, so the text is awaited and not read
  // at once.
  ASSERT_TRUE(until([&] { return reopened.composerText() == " abc "; }));
}

TEST_F(ChatScreenStateTest, EarlierPagesAreSingleFlightAndEndWhenTheCursorRepeats) {
  // The second page overlaps the first at message 10 and gives back the very cursor it was asked
  // with.
  script.pages = {pageOf(incoming(10, 12), QStringLiteral("c10")),
                  pageOf(incoming(5, 10), QStringLiteral("c10"))};
  ChatScreenState& state = open();
  ASSERT_TRUE(loaded(state));
  const qsizetype before = callCount("chat/messages");
  // Both calls are made before either is awaited. The second finds the first still running and
  // returns false without a request, which the call count confirms.
  auto first = state.loadEarlier();
  auto second = state.loadEarlier();
  EXPECT_FALSE(mavuWait(std::move(second)));
  EXPECT_TRUE(mavuWait(std::move(first)));
  EXPECT_EQ(callCount("chat/messages"), before + 1);
  EXPECT_EQ(lastCall("chat/messages").query.value("cursor"), "c10");
  // Pinned messages are asked for with the newest page and not again with earlier ones.
  EXPECT_FALSE(lastCall("chat/messages").query.contains("include_pin"));
  // Message 10 came in both pages and is shown once.
  EXPECT_EQ(idsOf(state.messages()), QStringList({"5", "6", "7", "8", "9", "10", "11", "12"}));
  // Following a repeated cursor would fetch the same page without end.
  EXPECT_FALSE(state.olderCursor().has_value()) << "the same cursor ends the paging";
}

TEST_F(ChatScreenStateTest, AFailedEarlierPagePausesTheListsOwnRequests) {
  bool failing = true;
  // The route tells earlier pages by their cursor and reads the flag at each call, so flipping it
  // later changes the answers without a new route.
  gateway.route("chat/messages", [&failing](const MavuGatewayCall& call) {
    if (call.query.contains("cursor") && failing)
      return MavuGatewayReply::error(503, "Сервис недоступен");
    if (call.query.contains("cursor")) return MavuGatewayReply::success(pageOf(incoming(1, 2)));
    return MavuGatewayReply::success(pageOf(incoming(5, 6), QStringLiteral("c5")));
  });
  auto now = std::chrono::steady_clock::now();
  ChatScreenClock clock = ChatScreenClock::system();
  // The pauses are measured on this hand-moved clock, which makes their ends exact and the test
  // quick.
  clock.steadyNow = [&now] { return now; };
  ChatScreenState& state = open(conversation500(), clock);
  ASSERT_TRUE(loaded(state));
  EXPECT_TRUE(state.earlierDue());

  // Each failure doubles the pause: 2 s, then 4 s.
  using std::chrono::milliseconds;
  for (const milliseconds pause : {milliseconds(2000), milliseconds(4000)}) {
    // False stands for the list asking by itself, true for the button.
    EXPECT_FALSE(mavuWait(state.loadEarlier(false)));
    EXPECT_FALSE(state.earlierDue());
    // The end of the pause is inclusive: after the first failure, 1999 ms is still too early and
    // 2000 ms is due.
    now += pause - milliseconds(1);
    EXPECT_FALSE(state.earlierDue());
    now += milliseconds(1);
    EXPECT_TRUE(state.earlierDue());
  }
  // The button asks during a pause; a page that arrives ends the pausing.
  EXPECT_FALSE(mavuWait(state.loadEarlier(true)));
  // A failed request from the button starts a pause for the list as well.
  EXPECT_FALSE(state.earlierDue());
  const qsizetype asked = callCount("chat/messages");
  failing = false;
  EXPECT_TRUE(mavuWait(state.loadEarlier(true)));
  // One more call shows that the button's request really went out during the pause.
  EXPECT_EQ(callCount("chat/messages"), asked + 1);
  // This page had no cursor, so nothing older is left, yet the answer is true: earlierDue speaks
  // of the pause, not of whether there is more to load.
  EXPECT_TRUE(state.earlierDue());
  EXPECT_EQ(idsOf(state.messages()), QStringList({"1", "2", "5", "6"}));
}

// A stored queue the conversation cannot read (a locked keyring, a missing
// key, a damaged file) is never written over: the conversation says so, and
// texts of this run stay in memory until a read succeeds.
TEST_F(ChatScreenStateTest, AQueueThatCannotBeReadIsNeverWrittenOver) {
  const QString unreadableText =
      QStringLiteral("Не удалось прочитать сохранённые неотправленные сообщения");
  // Searches the whole queue by text, since a restored entry can stand before the one just sent.
  const auto rejectedText = [](ChatScreenState& state, const QString& text) {
    return until([&] {
      for (const MavuOutgoingEntry& entry : state.outgoing()) {
        if (entry->text == text && entry->status == MavuOutgoingStatus::rejected) return true;
      }
      return false;
    });
  };
  // A file that cannot be opened also gives empty bytes, so the good copy is checked for being
  // non-empty before anything is compared with it.
  const auto fileBytes = [](const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  script.pages = {pageOf({})};
  // Refused texts settle as rejected and stay queued, which gives the queue something to store.
  script.sendFault = Script::SendFault::refuseUnstored;
  {
    // No file yet: the queue starts empty and the first change writes it.
    ChatScreenState& state = open();
    // A missing file counts as a successful read of an empty queue, not as an unreadable one.
    ASSERT_TRUE(until([&] { return state.outgoingRestored(); }));
    EXPECT_FALSE(state.outgoingUnreadable());
    ASSERT_TRUE(loaded(state));
    state.sendText(QStringLiteral("one"));
    ASSERT_TRUE(rejectedText(state, QStringLiteral("one")));
    mavuWait(state.close());
  }
  states.clear();
  // The bytes are taken after the last write has landed, as they are the reference for every case
  // below.
  mavuWait(cache().whenWritesDone());
  const auto scope = mavuWait(cache().scope());
  ASSERT_TRUE(scope.has_value());
  const QString path = cache().fileFor(*scope, QStringLiteral("outgoing-text:chat:500"));
  const QByteArray good = fileBytes(path);
  ASSERT_FALSE(good.isEmpty());
  QString keyName;
  // The store's key name is found by its prefix; the missing-key case removes that entry and puts
  // it back.
  for (auto it = store.values().constBegin(); it != store.values().constEnd(); ++it) {
    if (it.key().startsWith("mavu_chat_local_aes_")) keyName = it.key();
  }
  const QString key = store.values().value(keyName);
  ASSERT_FALSE(key.isEmpty());

  // The failing store wraps the fixture's own, so it hands out the same key once its reads work
  // again.
  FlakyStore flaky(store);
  const std::unique_ptr<MavuApi> client = clientOver(flaky);
  enum class Fault { lockedKeyring, missingKey, damagedFile };
  const struct Case {
    const char* name;
    Fault fault;
  } cases[] = {{"a locked keyring", Fault::lockedKeyring},
               {"a missing key", Fault::missingKey},
               {"a damaged file", Fault::damagedFile}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In the two key cases the file is whole, so the failed read comes from the key alone.
    const QByteArray file = c.fault == Fault::damagedFile ? good.left(good.size() / 2) : good;
    {
      QFile out(path);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
      out.write(file);
    }
    if (c.fault == Fault::missingKey) store.remove(keyName);
    flaky.failReads = c.fault == Fault::lockedKeyring;
    // A new store is built after the fault is in place, so it has to fetch the key and read the
    // file under that fault.
    _cache = std::make_unique<MavuLocalChatCache>(*client, folder.filePath("chat"));
    ChatScreenState& state = open();
    ASSERT_TRUE(until([&] { return state.outgoingUnreadable(); }));
    ASSERT_TRUE(loaded(state));
    EXPECT_FALSE(state.outgoingRestored());
    ASSERT_TRUE(state.lastNotice());
    EXPECT_EQ(state.lastNotice()->text, unreadableText);
    EXPECT_EQ(state.lastNotice()->action, "Повторить");
    EXPECT_EQ(state.lastNotice()->durationMs, 0) << "stays until dismissed";
    // A change of this run reads again, fails again and writes nothing.
    state.sendText(QStringLiteral("two"));
    ASSERT_TRUE(rejectedText(state, QStringLiteral("two")));
    ASSERT_TRUE(until([&] { return state.outgoingUnreadable(); }));
    mavuWait(state.close());
    // The bytes are compared after the close and all writes are over, so a late write would show
    // up too.
    mavuWait(cache().whenWritesDone());
    EXPECT_TRUE(fileBytes(path) == file) << "the stored queue was written over";
    states.clear();
    // Both repairs are made after every case, whichever fault it used, so the next one starts with
    // a working keyring and the key in place.
    flaky.failReads = false;
    store.write(keyName, key);
  }

  // Once the keyring opens, the notice's action reads the queue, merges it
  // with this run's texts and writes both.
  {
    // The last case left half a file behind, so the good bytes go back before the recovery.
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(good);
  }
  flaky.failReads = true;
  _cache = std::make_unique<MavuLocalChatCache>(*client, folder.filePath("chat"));
  ChatScreenState& state = open();
  ASSERT_TRUE(until([&] { return state.outgoingUnreadable(); }));
  ASSERT_TRUE(loaded(state));
  state.sendText(QStringLiteral("three"));
  ASSERT_TRUE(rejectedText(state, QStringLiteral("three")));
  flaky.failReads = false;
  state.runNoticeAction();
  // Two entries: "one" from the file and "three" from this run. The "two" of each earlier round is
  // absent because it lived in memory and went with its screen.
  ASSERT_TRUE(until([&] { return state.outgoingRestored() && state.outgoing().size() == 2; }));
  EXPECT_FALSE(state.outgoingUnreadable());
  // Stored entries come before those of this run, which keeps the order of sending.
  EXPECT_EQ(state.outgoing().first()->text, "one");
  mavuWait(state.close());
  mavuWait(cache().whenWritesDone());
  // Read straight from the file, as the screen's own list would look the same even if the merged
  // queue had not been written.
  const MavuStoredOutgoing written =
      mavuWait(cache().readOutgoing(QStringLiteral("outgoing-text:chat:500")));
  ASSERT_EQ(written.state, MavuStoredRead::read);
  QStringList texts;
  for (const MavuOutgoingEntry& entry : written.entries) texts.append(entry->text);
  EXPECT_EQ(texts, QStringList({"one", "three"}));
  // The store uses the client declared in this test, so both screens and store have to go before
  // the locals do, not in TearDown.
  states.clear();
  _cache.reset();
}

// Sign-out takes the chat store while a close waits for the queue's write on
// a slow keyring: the write lands, nothing writes through the gone store,
// and the close ends.
TEST_F(ChatScreenStateTest, TheQueueWriteOutlivesTheStore) {
  // Reads of keys with this prefix are held until the gate opens, which stops a queue write at the
  // point where it needs its key.
  GatedStore gated(store, QStringLiteral("mavu_chat_local_aes_"));
  const std::unique_ptr<MavuApi> client = clientOver(gated);
  _cache = std::make_unique<MavuLocalChatCache>(*client, folder.filePath("chat"));
  script.pages = {pageOf({})};
  script.sendFault = Script::SendFault::refuseUnstored;
  ChatScreenState& state = open();
  ASSERT_TRUE(loaded(state));
  state.sendText(QStringLiteral("one"));
  // Without this wait the store could be dropped before the write had begun, and the test would
  // prove nothing.
  ASSERT_TRUE(waitForHeldRead(gated, 1));
  // The queue changes again while its first write waits for the key.
  ASSERT_TRUE(until([&] {
    return !state.outgoing().isEmpty() &&
           state.outgoing().first()->status == MavuOutgoingStatus::rejected;
  }));
  // The order is the point: the close is started but not awaited, the store goes while the close
  // is pending, and the gate opens after that.
  auto closing = state.close();
  _cache.reset();
  gated.open();
  mavuWait(std::move(closing));
  // This call creates a new store over the fixture's own client, so the entry can come from
  // nowhere but the file.
  const MavuStoredOutgoing written =
      mavuWait(cache().readOutgoing(QStringLiteral("outgoing-text:chat:500")));
  ASSERT_EQ(written.state, MavuStoredRead::read);
  ASSERT_EQ(written.entries.size(), 1);
  EXPECT_EQ(written.entries.first()->text, "one");
  // The closed screen was given a store that is gone; dropping it here leaves TearDown no screen
  // to close again.
  states.clear();
}

TEST_F(ChatScreenStateTest, AChatOpenedByIdTakesThePeersNameAndBadgesAndAGroupKeepsItsTitle) {
  script.pages = {pageOf(incoming(1, 1))};
  const QJsonObject ivan{{"user_id", "42"},
                         {"user_fullname", "Иван Петров"},
                         {"user_verified", true},
                         {"user_picture", "https://cdn.example/ivan.png"}};
  QJsonObject record{
      {"conversation_id", "500"}, {"peer", ivan}, {"user_id", "42"}, {"name", "Иван Петров"}};
  // The route reads the record at each call, so assigning a new one below changes what later
  // screens are told.
  gateway.route("chat/conversation",
                [&](const MavuGatewayCall&) { return MavuGatewayReply::success(record); });
  ChatScreenState& opened = open();
  // The general title stands until the lookup brings the peer.
  EXPECT_EQ(opened.chatTitle(), "Переписка");
  ASSERT_TRUE(until([&] { return opened.peer().has_value(); }));
  EXPECT_EQ(opened.chatTitle(), "Иван Петров");
  EXPECT_EQ(opened.peer()->badges, QStringList({"verified"}));
  // The screen was opened by conversation id alone; the recipient comes from the record.
  EXPECT_EQ(opened.recipientId(), std::optional<QString>("42"));

  // A group opened with its own name keeps it; one opened as "Переписка"
  // takes the conversation's name.
  record = {{"conversation_id", "500"}, {"multiple_recipients", true}, {"name", "Дача"}};
  ChatScreenArguments named = conversation500();
  named.title = "Семья";
  ChatScreenState& group = open(named);
  // Waiting for the identity to settle matters here, or the kept title could merely mean that the
  // answer had not come yet.
  ASSERT_TRUE(until([&] { return group.historyLoaded() && !group.loadingIdentity(); }));
  ChatScreenState& plain = open();
  // The same record renames this untitled chat, which shows that the titled group was offered
  // "Дача" too and kept its own name.
  ASSERT_TRUE(until([&] { return plain.chatTitle() == "Дача"; }));
  EXPECT_EQ(group.chatTitle(), "Семья");
  EXPECT_FALSE(group.peer());

  // A chat for a person without a conversation reads his profile.
  int asked = 0;
  seams.peerProfile = [&](QString id) -> QCoro::Task<std::optional<MavuActivityPerson>> {
    ++asked;
    if (id != "42") co_return std::nullopt;
    co_return MavuActivityPerson::from(ivan, QString());
  };
  // An empty answer means there is no conversation, so the name can come from the profile alone.
  gateway.route("chat/conversation",
                [](const MavuGatewayCall&) { return MavuGatewayReply::success(QJsonObject{}); });
  ChatScreenArguments person;
  person.recipientId = "42";
  ChatScreenState& byPerson = open(person);
  ASSERT_TRUE(until([&] { return byPerson.peer().has_value(); }));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(byPerson.chatTitle(), "Иван Петров");

  // A peer the opener knew is not looked up again.
  ChatScreenArguments known = conversation500();
  known.peer = MavuActivityPerson::from(ivan, QString());
  // Counted just before opening, because the screens above have already made lookups of their own.
  const qsizetype lookups = gateway.callsTo("chat/conversation").size();
  ChatScreenState& given = open(known);
  ASSERT_TRUE(loaded(given));
  EXPECT_EQ(gateway.callsTo("chat/conversation").size(), lookups);
  EXPECT_EQ(given.chatTitle(), "Иван Петров");
}
