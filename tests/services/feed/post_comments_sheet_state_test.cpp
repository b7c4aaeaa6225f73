// The comments sheet's state against the local gateway (answers in the
// service's shapes, canned ones for the odd cases), the comment card's
// translation state, and the comment rules as tables.
#include <QFuture>
#include <QJsonArray>
#include <QPromise>
#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroFuture>

#include <memory>

#include "feed/feed_test_services.h"
#include "operations_fixture.h"
#include "services/feed/mavu_comment_card_state.h"
#include "services/feed/mavu_comment_rules.h"
#include "services/feed/mavu_feed_rules.h"
#include "services/feed/post_comments_sheet_state.h"

namespace {

// Queues answers at the gateway or seeds its stored comments, drives PostCommentsSheetState
// through loading, replying, sending and deleting, and checks both the resulting lists and the
// requests that went out. A queued answer serves one request, so it must be in place before the
// call that uses it up. Totals meant for the post's tile are collected in the fixture. The comment
// card is tested apart from the gateway, with a translator and language pickers made here, and
// tables cover searching, letters, graphemes and the reading of records.
constexpr int kPostCommentsSheetStateWait = 5000;
const QString kList = QStringLiteral("mavu/feed/comments");
// New comments, replies and deletions all go to this path; a deletion is marked by its "action"
// field.
const QString kWrite = QStringLiteral("mavu/feed/comment");

// The id given here wins over one in `extra`, while a text in `extra` is kept. Without one the
// text is derived from the id, "Текст 1" for "1".
QJsonObject comment(const QString& id, QJsonObject extra = {}) {
  extra.insert(QStringLiteral("comment_id"), id);
  if (!extra.contains(QLatin1String("text")))
    extra.insert(QStringLiteral("text"), QStringLiteral("Текст ") + id);
  return extra;
}

// `more` is a JSON value and not a bool, so a test can also send has_more in a wrong type, such as
// the text "true".
QJsonObject commentsPage(const QJsonArray& items, const QJsonValue& more = false) {
  return QJsonObject{{QStringLiteral("items"), items}, {QStringLiteral("has_more"), more}};
}

QStringList commentIds(const QList<MavuPostComment>& comments) {
  QStringList out;
  for (const MavuPostComment& c : comments) out.append(c.id());
  return out;
}

QStringList commentIds(const QList<MavuPostCommentThread>& threads) {
  QStringList out;
  for (const MavuPostCommentThread& t : threads) out.append(t.id());
  return out;
}

}  // namespace

// Signs in before each test and builds sheets over the fixture's client. Stored comments can be
// seeded for tests that use the gateway's own answers instead of queued ones.
class CommentsSheetState : public OperationsFixture {
 protected:
  void SetUp() override { signInDemo(); }

  // A sheet over `postId` whose reported totals land in `counts`.
  std::unique_ptr<PostCommentsSheetState> sheet(const QString& postId = QStringLiteral("77"),
                                                bool activity = false,
                                                std::optional<QString> profile = std::nullopt) {
    PostCommentsSheetState::Inputs inputs;
    inputs.postId = postId;
    inputs.activity = activity;
    inputs.profileUserId = std::move(profile);
    // The callback captures the fixture, which outlives the sheets its tests create.
    inputs.onCommentsCount = [this](std::optional<qint64> count) { counts.append(count); };
    return std::make_unique<PostCommentsSheetState>(mavuTestPostServices(api()), inputs);
  }

  // The demo's first post, its comments as the stand-in keeps them.
  QString demoPost() {
    return model().posts.first().toObject().value(QLatin1String("post_id")).toString();
  }
  // Replaces whatever the post had with a root "500" and replies from "501" up, so the total is
  // `replies` + 1. Root and replies lie in one flat list, tied by parent_comment_id. The replies
  // belong to another user than the root, which the deletion test relies on.
  void seedThread(const QString& postId, int replies) {
    QJsonArray& stored = model().postComments[postId];
    stored = QJsonArray();
    stored.append(QJsonObject{{"comment_id", "500"},
                              {"user_id", "1001"},
                              {"author_name", "Демо"},
                              {"text", "Корень"},
                              {"time", 1700000000},
                              {"parent_comment_id", QJsonValue()}});
    for (int i = 0; i < replies; ++i) {
      stored.append(QJsonObject{{"comment_id", QString::number(501 + i)},
                                {"user_id", "1004"},
                                {"author_name", "Друг"},
                                {"text", QStringLiteral("Ответ %1").arg(i)},
                                {"time", 1700000000 + i},
                                {"parent_comment_id", "500"}});
    }
  }

  // An empty entry means that a change was reported without a known total.
  QList<std::optional<qint64>> counts;
};

TEST_F(CommentsSheetState, RepliesPageOnFromWhatCameWithTheirComment) {
  auto state = sheet();
  // Odd values are tolerated here: the "junk" entry is skipped, "none" in place of a list counts
  // as no replies, and the first comment keeps its one valid reply.
  answerDataOnce(
      kList, commentsPage(QJsonArray{comment("1", {{"replies", QJsonArray{comment("11"), "junk"}},
                                                   {"replies_count", 5}}),
                                     comment("2", {{"replies", "none"}, {"replies_count", "2"}})},
                          true));
  mavuWait(state->load());
  ASSERT_EQ(commentIds(state->comments()), QStringList({"1", "2"}));
  EXPECT_EQ(commentIds(state->comments().at(0).replies), QStringList({"11"}));
  EXPECT_TRUE(state->comments().at(1).replies.isEmpty());
  EXPECT_TRUE(state->hasMore());
  // Page 0 has been read, so the next top-level load asks for page 1.
  EXPECT_EQ(state->nextPage(), 1);

  // Replies that came with the comment: page 1 next; an empty list: page 0.
  answerDataOnce(kList,
                 commentsPage(QJsonArray{comment("11"), comment("12"), comment("12")}, true));
  mavuWait(state->load(QStringLiteral("1")));
  EXPECT_EQ(lastCall(kList).query,
            QJsonObject({{"post_id", "77"}, {"page", 1}, {"parent_comment_id", "1"}}));
  // Replies are merged by id: 11 was there already and 12 comes twice in the answer, yet each is
  // listed once.
  EXPECT_EQ(commentIds(state->comments().at(0).replies), QStringList({"11", "12"}));
  EXPECT_EQ(state->replyPage(QStringLiteral("1")), std::optional<qint64>(2));

  // has_more arrives as text here.
  answerDataOnce(kList, commentsPage(QJsonArray{comment("21")}, "true"));
  mavuWait(state->load(QStringLiteral("2")));
  EXPECT_EQ(lastCall(kList).query.value("page").toInteger(), 0);
  // Only an exact true pages on: the thread is done though it counts two.
  EXPECT_EQ(state->replyPage(QStringLiteral("2")), std::optional<qint64>(-1));
  // Threads start closed. Both are opened so that their replies and the button for more can be
  // compared: the first still has page 2 to fetch, the second is marked done with -1.
  state->toggleThread(QStringLiteral("2"));
  state->toggleThread(QStringLiteral("1"));
  const auto threads = state->threads();
  ASSERT_EQ(threads.size(), 2);
  EXPECT_TRUE(threads.at(0).moreReplies);
  EXPECT_FALSE(threads.at(1).moreReplies);
  EXPECT_EQ(threads.at(1).replies.size(), 1);

  // The next top-level page brings only what is new; an empty page ends it.
  answerDataOnce(kList, commentsPage(QJsonArray{comment("2"), comment("3")}, true));
  mavuWait(state->load());
  EXPECT_EQ(lastCall(kList).query.value("page").toInteger(), 1);
  // Comment 2 came again with page 1, and only 3 is added.
  EXPECT_EQ(commentIds(state->comments()), QStringList({"1", "2", "3"}));
  // has_more still says true, but an empty page wins; otherwise the sheet could go on asking for
  // pages that bring nothing.
  answerDataOnce(kList, commentsPage(QJsonArray{}, true));
  mavuWait(state->load());
  EXPECT_FALSE(state->hasMore());
}

// threads() is the filtered view for display and comments() the full list underneath; a search
// changes only the former.
TEST_F(CommentsSheetState, ThreadTogglesCountAndSearchOnlyHides) {
  auto state = sheet();
  answerDataOnce(kList,
                 commentsPage(QJsonArray{
                     comment("1", {{"author_name", "Анна"},
                                   {"replies", QJsonArray{comment("11", {{"text", "Про Кота"}})}},
                                   {"replies_count", 0}}),
                     comment("2", {{"text", "Просто так"}, {"replies_count", 4}}),
                     comment("3", {{"text", "Без автора"}})}));
  mavuWait(state->load());
  auto threads = state->threads();
  ASSERT_EQ(threads.size(), 3);
  // A count below one shows the loaded replies instead.
  EXPECT_TRUE(threads.at(0).showToggle);
  // The first comment claims 0 replies but has one loaded, so 1 is shown. The second claims 4 with
  // none loaded and shows 4. The third has neither and gets no toggle.
  EXPECT_EQ(threads.at(0).toggleCount, 1);
  EXPECT_EQ(threads.at(1).toggleCount, 4);
  EXPECT_FALSE(threads.at(2).showToggle);
  // A closed thread hands out no replies, even loaded ones.
  EXPECT_TRUE(threads.at(0).replies.isEmpty());

  state->toggleSearch();
  state->setQuery(QStringLiteral("кота"));
  threads = state->threads();
  ASSERT_EQ(threads.size(), 1);
  // Only the reply says "Кота", yet its parent is listed too, so the match keeps its context.
  // While searching the thread is open by itself and offers neither a toggle nor more replies.
  EXPECT_EQ(threads.at(0).id, QStringLiteral("1"));
  EXPECT_TRUE(threads.at(0).open);
  EXPECT_FALSE(threads.at(0).showToggle);
  EXPECT_FALSE(threads.at(0).moreReplies);
  EXPECT_EQ(commentIds(threads.at(0).replies), QStringList({"11"}));
  // The missing name is searched as empty text, not as "Пользователь".
  state->setQuery(QStringLiteral("пользователь"));
  EXPECT_TRUE(state->threads().isEmpty());
  EXPECT_TRUE(state->showsNoMatches());
  EXPECT_EQ(state->comments().size(), 3);
  // Closing the search also clears the query, which brings all three threads back.
  state->toggleSearch();
  EXPECT_TRUE(state->query().isEmpty());
  EXPECT_EQ(state->threads().size(), 3);
}

// The ids stay the same across the reload, so any search text remembered by id has to be renewed
// with the comment.
TEST_F(CommentsSheetState, SearchFollowsWhatAReloadedCommentSays) {
  auto state = sheet();
  answerDataOnce(
      kList, commentsPage(QJsonArray{comment("1", {{"author_name", "Анна"}, {"text", "Старый"}}),
                                     comment("2", {{"text", "Другой"}})}));
  mavuWait(state->load());
  state->toggleSearch();
  state->setQuery(QStringLiteral("старый"));
  ASSERT_EQ(state->threads().size(), 1);

  // The same ids with a new text and a new name: the search looks at those.
  answerDataOnce(kList,
                 commentsPage(QJsonArray{comment("1", {{"author_name", "Ёлка"}, {"text", "Новый"}}),
                                         comment("2", {{"text", "Другой"}})}));
  // No parent means the top-level list, and true starts it afresh from what the server now sends.
  mavuWait(state->load(std::nullopt, true));
  EXPECT_TRUE(state->threads().isEmpty());
  EXPECT_TRUE(state->showsNoMatches());
  state->setQuery(QStringLiteral("новый"));
  ASSERT_EQ(state->threads().size(), 1);
  EXPECT_EQ(state->threads().at(0).id, QStringLiteral("1"));
  // The old author name must no longer match either.
  state->setQuery(QStringLiteral("анна"));
  EXPECT_TRUE(state->threads().isEmpty());
  state->setQuery(QStringLiteral("ёлка"));
  EXPECT_EQ(state->threads().size(), 1);
}

TEST_F(CommentsSheetState, ResetKeepsTheReplyTargetOnlyWhileItIsListed) {
  auto state = sheet();
  answerDataOnce(kList, commentsPage(QJsonArray{comment("1"), comment("2")}));
  mavuWait(state->load());
  QSignalSpy focus(state.get(), &PostCommentsSheetState::focusInput);
  // Replying opens the thread and asks the view once to focus the input.
  state->reply(QStringLiteral("2"));
  EXPECT_EQ(focus.size(), 1);
  EXPECT_TRUE(state->isExpanded(QStringLiteral("2")));

  answerDataOnce(kList, commentsPage(QJsonArray{comment("2", {{"text", "новый"}}), comment("3")}));
  mavuWait(state->load(std::nullopt, true));
  ASSERT_TRUE(state->replyTo().has_value());
  // The target is renewed from the reloaded list and does not keep the old text.
  EXPECT_EQ(state->replyTo()->card.text, QStringLiteral("новый"));
  answerDataOnce(kList, commentsPage(QJsonArray{comment("3")}));
  mavuWait(state->load(std::nullopt, true));
  EXPECT_FALSE(state->replyTo().has_value());
  // That a thread was opened is remembered even while its comment is not listed.
  EXPECT_TRUE(state->isExpanded(QStringLiteral("2")));
}

TEST_F(CommentsSheetState, FailedLoadsSayWhyAndRetryExactlyThatLoad) {
  auto state = sheet();
  // One reply comes along, so the next reply page is 1; the retry below must ask for just that
  // page.
  answerDataOnce(
      kList, commentsPage(QJsonArray{comment(
                              "1", {{"replies", QJsonArray{comment("11")}}, {"replies_count", 9}})},
                          true));
  mavuWait(state->load());
  struct Case {
    const char* what;
    QJsonObject answer;
    int status;
  };
  // Only the first case is an HTTP error. The others arrive as successes but break the expected
  // shape: can_comment must be a real boolean, and data must be an object and not a list.
  const Case cases[] = {
      {"server error", QJsonObject{{"status", "error"}, {"message", "Сбой"}}, 500},
      {"can_comment as text",
       QJsonObject{{"status", "success"},
                   {"data", QJsonObject{{"items", QJsonArray{}}, {"can_comment", "1"}}}},
       200},
      {"no map", QJsonObject{{"status", "success"}, {"data", QJsonArray{}}}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answerOnce(kList, c.answer, c.status);
    mavuWait(state->load(QStringLiteral("1")));
    // The text is the same for all three; the server's own "Сбой" is not shown.
    EXPECT_EQ(state->error(),
              std::optional<QString>(QStringLiteral("Не удалось загрузить комментарии")));
    EXPECT_TRUE(state->canRetry());
    // What was loaded before stays on screen after a failure.
    EXPECT_EQ(commentIds(state->comments()), QStringList({"1"}));
    EXPECT_FALSE(state->isLoading());
  }
  answerDataOnce(kList, commentsPage(QJsonArray{comment("12")}, true));
  mavuWait(state->retry());
  // The retry repeats the reply load for comment 1, not the top-level one. The page is still 1, as
  // the failed tries did not advance it.
  EXPECT_EQ(lastCall(kList).query.value("parent_comment_id").toString(), QStringLiteral("1"));
  EXPECT_EQ(lastCall(kList).query.value("page").toInteger(), 1);
  EXPECT_FALSE(state->error().has_value());
  EXPECT_FALSE(state->canRetry());
  EXPECT_EQ(commentIds(state->comments().at(0).replies), QStringList({"11", "12"}));
}

TEST_F(CommentsSheetState, ServerClosesCommentingAndReplyingStops) {
  auto state = sheet();
  // Before any answer the value given with the sheet's inputs applies.
  EXPECT_TRUE(state->canComment());
  answerDataOnce(kList, QJsonObject{{"items", QJsonArray{comment("1")}}, {"can_comment", false}});
  mavuWait(state->load());
  EXPECT_FALSE(state->canComment());
  state->reply(QStringLiteral("1"));
  EXPECT_FALSE(state->replyTo().has_value());
  state->setInput(QStringLiteral("всё равно"));
  // send() checks the permission itself, so even typed text leads to no request.
  mavuWait(state->send());
  EXPECT_EQ(callCount(kWrite), 0);
  // Absent again: the tile's value holds.
  answerDataOnce(kList, commentsPage(QJsonArray{comment("1")}));
  mavuWait(state->load(std::nullopt, true));
  EXPECT_TRUE(state->canComment());
}

TEST_F(CommentsSheetState, WritesCommentsAndRepliesThroughTheGateway) {
  const QString post = demoPost();
  // Root and four replies make five stored comments, the base for the totals below.
  seedThread(post, 4);
  auto state = sheet(post, false, QStringLiteral("1001"));
  mavuWait(state->load());
  ASSERT_EQ(commentIds(state->comments()), QStringList({"500"}));
  // The gateway sends only the first three of the four replies along with the comment.
  EXPECT_EQ(commentIds(state->comments().at(0).replies), QStringList({"501", "502", "503"}));
  EXPECT_EQ(lastCall(kList).query.value("profile_user_id").toString(), QStringLiteral("1001"));

  // Only whitespace sends nothing.
  state->setInput(QStringLiteral("  \n "));
  mavuWait(state->send());
  EXPECT_EQ(callCount(kWrite), 0);

  // Both spies are attached before the send, so that exactly one clearing and one scroll can be
  // counted.
  QSignalSpy cleared(state.get(), &PostCommentsSheetState::inputCleared);
  QSignalSpy top(state.get(), &PostCommentsSheetState::scrollToTop);
  state->setInput(QStringLiteral("  Привет  "));
  mavuWait(state->send());
  // The text is trimmed, and a comment that is no reply carries no parent_comment_id.
  EXPECT_EQ(lastCall(kWrite).body,
            QJsonObject({{"post_id", post}, {"message", "Привет"}, {"profile_user_id", "1001"}}));
  ASSERT_EQ(state->comments().size(), 2);
  EXPECT_EQ(state->comments().first().comment.card.text, QStringLiteral("Привет"));
  EXPECT_TRUE(state->comments().first().replies.isEmpty());
  EXPECT_TRUE(state->input().isEmpty());
  EXPECT_EQ(cleared.size(), 1);
  EXPECT_EQ(top.size(), 1);
  ASSERT_EQ(counts.size(), 1);
  // Five stored comments and the new one make 6.
  EXPECT_EQ(counts.last(), std::optional<qint64>(6));

  state->reply(QStringLiteral("500"));
  state->setInput(QStringLiteral("Ответ"));
  mavuWait(state->send());
  EXPECT_EQ(lastCall(kWrite).body.value("parent_comment_id").toString(), QStringLiteral("500"));
  // The new comment stands first, so the root has moved to index 1.
  const MavuPostCommentThread root = state->comments().at(1);
  // The server's count goes from 4 to 5, the loaded replies from 3 to 4: the fourth seeded reply
  // is still unloaded.
  EXPECT_EQ(root.comment.replyCount, 5);
  EXPECT_EQ(root.replies.size(), 4);
  EXPECT_FALSE(state->replyTo().has_value());
  EXPECT_TRUE(state->isExpanded(QStringLiteral("500")));
  EXPECT_EQ(top.size(), 1);  // a reply scrolls nowhere
  EXPECT_EQ(counts.last(), std::optional<qint64>(7));

  // A failure keeps the text and the target.
  state->reply(QStringLiteral("500"));
  state->setInput(QStringLiteral("Ещё"));
  answerOnce(kWrite, QJsonObject{{"status", "error"}, {"message", "Слишком часто"}}, 429);
  mavuWait(state->send());
  // Unlike a failed load, a failed send shows the server's message after the prefix.
  EXPECT_EQ(state->error(),
            std::optional<QString>(QStringLiteral("Не удалось отправить: Слишком часто")));
  EXPECT_EQ(state->input(), QStringLiteral("Ещё"));
  EXPECT_TRUE(state->replyTo().has_value());
  EXPECT_FALSE(state->isSending());
  // The failed send reports no total, so the two earlier reports remain the only ones.
  EXPECT_EQ(counts.size(), 2);
}

TEST_F(CommentsSheetState, AnAnswerWithoutTheCommentReloadsAndCountsAsTheServerSays) {
  struct Case {
    const char* what;
    QJsonObject data;
    std::optional<qint64> reported;
  };
  // A count may be a number or whole-number text: "12" is read as 12, while "12.5" gives no count.
  // In none of the cases is there a usable comment, so the sheet has to reload to show the new
  // one.
  const Case cases[] = {
      {"no count", QJsonObject{}, std::nullopt},
      {"count as text", QJsonObject{{"comments_count", "12"}}, 12},
      {"count with a fraction", QJsonObject{{"comments_count", "12.5"}}, std::nullopt},
      {"comment no map", QJsonObject{{"comment", "x"}, {"comments_count", 3}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture's list is shared by the cases and must start empty for each.
    counts.clear();
    auto state = sheet();
    answerDataOnce(kList, commentsPage(QJsonArray{comment("1")}));
    mavuWait(state->load());
    // Calls add up over the cases, so the reload is measured against this number.
    const auto loads = callCount(kList);
    state->setInput(QStringLiteral("текст"));
    answerDataOnce(kWrite, c.data);
    answerDataOnce(kList, commentsPage(QJsonArray{comment("2"), comment("1")}));
    mavuWait(state->send());
    // Exactly one reload follows, from page 0, and it takes the place of the old list.
    EXPECT_EQ(callCount(kList), loads + 1);
    EXPECT_EQ(lastCall(kList).query.value("page").toInteger(), 0);
    EXPECT_EQ(commentIds(state->comments()), QStringList({"2", "1"}));
    EXPECT_TRUE(state->input().isEmpty());
    // One report is made even when the total is unknown; it is then empty.
    ASSERT_EQ(counts.size(), 1);
    EXPECT_EQ(counts.first(), c.reported);
  }
}

TEST_F(CommentsSheetState, DeletesAfterAskingAndReloads) {
  const QString post = demoPost();
  seedThread(post, 2);
  auto state = sheet(post);
  QList<bool> asked;
  bool answer = false;
  // Plays the confirmation dialog: it records whether replies would go too and gives the answer
  // set by the test at that moment.
  state->setConfirmDelete([&asked, &answer](bool withReplies) -> QCoro::Task<bool> {
    asked.append(withReplies);
    co_return answer;
  });
  mavuWait(state->load());
  // Makes the root the reply target, so that its deletion has something to clear.
  state->reply(QStringLiteral("500"));

  // A reply of somebody else: the server refuses, the comment stays.
  answer = true;
  // The second argument names the thread the reply is in. Deleting a reply asks without mentioning
  // replies, hence the false below.
  mavuWait(state->deleteComment(QStringLiteral("501"), QStringLiteral("500")));
  EXPECT_EQ(asked, QList<bool>({false}));
  EXPECT_EQ(state->error(),
            std::optional<QString>(QStringLiteral(
                "Не удалось удалить комментарий: Можно удалить только свой комментарий")));
  EXPECT_EQ(state->comments().first().replies.size(), 2);
  // A refused deletion reports no total to the tile.
  EXPECT_TRUE(counts.isEmpty());

  answer = false;
  const auto writes = callCount(kWrite);
  mavuWait(state->deleteComment(QStringLiteral("500")));
  EXPECT_EQ(asked, QList<bool>({false, true}));
  // Declining ends it before any request is made.
  EXPECT_EQ(callCount(kWrite), writes);

  answer = true;
  mavuWait(state->deleteComment(QStringLiteral("500")));
  EXPECT_EQ(lastCall(kWrite).body,
            QJsonObject({{"action", "delete"}, {"post_id", post}, {"comment_id", "500"}}));
  // The root takes its two replies with it, so the total drops from 3 to 0.
  EXPECT_EQ(counts, QList<std::optional<qint64>>({0}));
  EXPECT_TRUE(state->comments().isEmpty());
  EXPECT_FALSE(state->replyTo().has_value());
  // A deleted comment is also forgotten as opened, whereas one that merely drops out of a reload
  // is not.
  EXPECT_FALSE(state->isExpanded(QStringLiteral("500")));
  EXPECT_FALSE(state->isDeleting());
  EXPECT_FALSE(state->error().has_value());
  EXPECT_TRUE(state->showsEmpty());
}

TEST_F(CommentsSheetState, AnswersAfterTheSheetClosedOnlyReportTheCount) {
  auto state = sheet();
  answerDataOnce(kList, commentsPage(QJsonArray{comment("1")}));
  mavuWait(state->load());

  // The gate holds the answer back until it is released, which lets the test close the sheet while
  // the request is under way.
  auto gate = std::make_shared<MavuGatewayGate>();
  MavuGatewayFault held = MavuGatewayFault::held(
      gate, 200,
      QJsonObject{{"status", "success"},
                  {"data", QJsonObject{{"comment", comment("9")}, {"comments_count", 4}}}});
  // Only the first write is held.
  held.times = 1;
  gateway.setFault(kWrite, held);
  state->setInput(QStringLiteral("поздно"));
  auto sending = state->send();
  // The request must have reached the gateway before the sheet closes; otherwise the test would
  // not cover an answer that comes late.
  ASSERT_TRUE(QTest::qWaitFor([&] { return callCount(kWrite) == 1; }, kPostCommentsSheetStateWait));
  EXPECT_TRUE(state->isSending());
  state->close();
  gate->release();
  mavuWait(std::move(sending));
  // The tile still learns the new total; the closed sheet changes nothing.
  EXPECT_EQ(counts, QList<std::optional<qint64>>({4}));
  EXPECT_EQ(commentIds(state->comments()), QStringList({"1"}));
  EXPECT_EQ(state->input(), QStringLiteral("поздно"));

  // A load held past the close applies nothing either; a destroyed state is safe.
  auto other = sheet();
  auto loadGate = std::make_shared<MavuGatewayGate>();
  MavuGatewayFault heldLoad = MavuGatewayFault::held(loadGate);
  heldLoad.times = 1;
  gateway.setFault(kList, heldLoad);
  const auto before = callCount(kList);
  auto loading = other->load();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return callCount(kList) == before + 1; }, kPostCommentsSheetStateWait));
  // The sheet is destroyed while its load is still waiting. Once released, the load has to run to
  // its end without touching the state.
  other.reset();
  loadGate->release();
  mavuWait(std::move(loading));
}

TEST_F(CommentsSheetState, ActivityPhotosReadWithoutTheProfileButWriteWithIt) {
  auto state = sheet(QStringLiteral("77"), true, QStringLiteral("1003"));
  answerDataOnce(kList, commentsPage(QJsonArray{comment("1")}));
  mavuWait(state->load());
  // The whole query is compared, so a profile_user_id in it would fail the test although the sheet
  // was given one.
  EXPECT_EQ(lastCall(kList).query, QJsonObject({{"post_id", "77"}, {"page", 0}, {"activity", 1}}));
  state->setInput(QStringLiteral("фото"));
  answerDataOnce(kWrite, QJsonObject{{"comment", comment("2")}});
  mavuWait(state->send());
  EXPECT_EQ(lastCall(kWrite).body.value("profile_user_id").toString(), QStringLiteral("1003"));
}

// The card's translations with a translator and a picker of the test's own.
class CommentCardState : public ::testing::Test {
 protected:
  // Notes the language and the `current` check of each request, then throws or answers with the
  // language put before the text, such as "Arabic: Привет". `fail` is read at each call, so a test
  // can switch it between two translations.
  MavuCommentCardState::Translate translator() {
    return [this](QString text, QString language,
                  std::function<bool()> current) -> QCoro::Task<QString> {
      requests.append(language);
      currents.append(std::move(current));
      if (fail) throw std::runtime_error("нет сети");
      co_return language + QStringLiteral(": ") + text;
    };
  }
  // An empty key plays a picker closed without a choice.
  static MavuCommentCardState::PickLanguage picks(std::optional<QString> key) {
    return [key]() -> QCoro::Task<std::optional<QString>> { co_return key; };
  }
  QStringList requests;
  // Kept so that a test can ask later whether an earlier request still counts as current.
  QList<std::function<bool()>> currents;
  bool fail = false;
  // Only its address matters: the card compares it to tell one client from another.
  int client = 0;
};

TEST_F(CommentCardState, TranslatesOnceAndShowsAStoredTranslationAtOnce) {
  MavuCommentCardState card(MavuFeedComment::read(comment("1", {{"text", "Привет"}})), &client,
                            translator());
  mavuWait(card.translate(picks(QStringLiteral("Arabic"))));
  EXPECT_EQ(card.shownTranslation(), std::optional<QString>(QStringLiteral("Arabic: Привет")));
  EXPECT_TRUE(card.shownRightToLeft());
  card.hideTranslation();
  EXPECT_FALSE(card.shownTranslation().has_value());
  // Closing the picker after hiding the translation chooses nothing and sends no request.
  mavuWait(card.translate(picks(std::nullopt)));
  EXPECT_FALSE(card.language().has_value());
  mavuWait(card.translate(picks(QStringLiteral("Arabic"))));
  // Arabic was chosen twice but requested once; the second time the stored translation is shown.
  EXPECT_EQ(requests, QStringList({"Arabic"}));
  EXPECT_FALSE(card.translating());
  ASSERT_TRUE(card.shownTranslation().has_value());

  fail = true;
  mavuWait(card.translate(picks(QStringLiteral("English"))));
  EXPECT_TRUE(card.translationFailed());
  EXPECT_FALSE(card.translating());
  // After the failure nothing is shown, not even the Arabic text from before.
  EXPECT_FALSE(card.shownTranslation().has_value());

  // The same text and client keep everything; another text starts afresh.
  card.setComment(MavuFeedComment::read(comment("1", {{"text", "Привет"}, {"time", "x"}})), &client,
                  translator());
  // Only the time differs in the new record, so the failure is still shown.
  EXPECT_TRUE(card.translationFailed());
  card.setComment(MavuFeedComment::read(comment("1", {{"text", "Пока"}})), &client, translator());
  EXPECT_FALSE(card.translationFailed());
  EXPECT_FALSE(card.language().has_value());
  // The first request's check turns false with the new text, by which a late answer can be
  // recognized as outdated.
  EXPECT_FALSE(currents.first()());
}

TEST_F(CommentCardState, AnotherCommentWhileThePickerIsOpenDropsItsAnswer) {
  MavuCommentCardState card(MavuFeedComment::read(comment("1", {{"text", "Привет"}})), &client,
                            translator());
  // Lets the test decide when the picker answers: the coroutine below waits on this promise's
  // future.
  QPromise<void> answer;
  QFuture<void> answered = answer.future();
  bool picked = false;
  // `answered` and `picked` are captured by reference and must outlive the pending pick.
  const MavuCommentCardState::PickLanguage slowPick =
      [&answered, &picked]() -> QCoro::Task<std::optional<QString>> {
    co_await answered;
    picked = true;
    co_return QStringLiteral("English");
  };
  auto translating = card.translate(slowPick);
  EXPECT_TRUE(card.choosingLanguage());
  // A second picker cannot open meanwhile.
  mavuWait(card.translate(picks(QStringLiteral("German"))));
  int other = 0;
  // The comment is unchanged; another client address alone is enough to drop the open choice.
  card.setComment(MavuFeedComment::read(comment("1", {{"text", "Привет"}})), &other, translator());
  EXPECT_FALSE(card.choosingLanguage());
  answer.start();
  answer.finish();
  mavuWait(std::move(translating));
  // Shows that the picker did go on and return English, so the empty request list means its answer
  // was dropped and not that it never came.
  EXPECT_TRUE(picked);
  EXPECT_TRUE(requests.isEmpty());
  EXPECT_FALSE(card.language().has_value());
}

TEST(CommentRules, MatchLettersAndGraphemes) {
  using namespace mavu::feed;
  const QJsonObject anna{{"author_name", "Анна Ким"}, {"text", "Отличный КОТ"}};
  struct Match {
    QJsonObject comment;
    const char* query;
    bool matches;
  };
  // An empty query matches everything and a numeric text is searched as its digits. A comment
  // without an author does not match the placeholder name, though that is the name displayed for
  // it.
  const Match matches[] = {
      {anna, "", true},
      {anna, "анна", true},
      {anna, "кот", true},
      {anna, "пёс", false},
      {QJsonObject{{"text", 42}}, "42", true},
      {QJsonObject{}, "пользователь", false},
  };
  for (const Match& m : matches) {
    EXPECT_EQ(matchesComment(m.comment, QString::fromUtf8(m.query)), m.matches) << m.query;
  }
  EXPECT_EQ(commentAuthorName(QJsonObject{}), QStringLiteral("Пользователь"));

  struct Letters {
    const char* text;
    bool letter;
  };
  // Digits, punctuation and emoji are no letters in any script; one letter anywhere is enough, as
  // in the Arabic sample that begins with digits.
  const Letters letters[] = {{"123 !?", false}, {"😀👍", false},  {"", false},       {"ok", true},
                             {"ё", true},       {"中文", true}, {"١٢ مرحبا", true}};
  for (const Letters& l : letters) {
    EXPECT_EQ(hasLetter(QString::fromUtf8(l.text)), l.letter) << l.text;
  }

  // A skin-toned emoji, a flag and a letter with a combining mark count once each.
  const QString mixed = QStringLiteral("👍🏽🇷🇺е\u0301x");
  // The string has 11 UTF-16 units, so its size() would be far from the 4 characters a reader
  // sees.
  EXPECT_EQ(graphemeCount(mixed), 4);
  // The cut falls between graphemes and keeps the skin tone and both halves of the flag.
  EXPECT_EQ(firstGraphemes(mixed, 2), QStringLiteral("👍🏽🇷🇺"));
  // Asking for more than there are gives the whole text.
  EXPECT_EQ(firstGraphemes(mixed, 9), mixed);
  EXPECT_EQ(graphemeCount(QString()), 0);

  // A URL needs https and a host, and must not carry user info.
  EXPECT_TRUE(validMediaUrl(QStringLiteral("https://cdn.example/a.jpg")));
  EXPECT_FALSE(validMediaUrl(QStringLiteral("http://cdn.example/a.jpg")));
  EXPECT_FALSE(validMediaUrl(QStringLiteral("https://user:pw@cdn.example/a.jpg")));
  EXPECT_FALSE(validMediaUrl(QStringLiteral("https:///a.jpg")));
}

// What a card shows of a comment, read once: both lists' shapes.
TEST(FeedComment, ReadsTheCardsFieldsByTheCommentRules) {
  struct Case {
    const char* what;
    QJsonObject record;
    MavuFeedComment read;
  };
  // A numeric id is read as text, 12 as "12". An unacceptable picture becomes empty, an absent
  // author gets the placeholder name, and the text "true" does not allow deletion.
  const Case cases[] = {
      {"full",
       QJsonObject{{"comment_id", 12},
                   {"author_name", "Анна"},
                   {"author_picture", "https://img.example.org/a.jpg"},
                   {"text", "Привет"},
                   {"time", "2026-05-01T10:00:00Z"},
                   {"can_delete", true}},
       {{"Анна", "https://img.example.org/a.jpg", {}, "Привет", "2026-05-01T10:00:00Z", true},
        "12"}},
      {"picture without https or with user info, delete not the value true",
       QJsonObject{{"comment_id", "7"},
                   {"author_picture", "http://img.example.org/a.jpg"},
                   {"can_delete", "true"}},
       {{"Пользователь", "", {}, "", "", false}, "7"}},
      {"user info in the picture",
       QJsonObject{{"comment_id", "8"}, {"author_picture", "https://u:p@img.example.org/a.jpg"}},
       {{"Пользователь", "", {}, "", "", false}, "8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MavuFeedComment read = MavuFeedComment::read(c.record);
    EXPECT_EQ(read.id, c.read.id);
    EXPECT_EQ(read.authorName, c.read.authorName);
    EXPECT_EQ(read.authorPicture, c.read.authorPicture);
    EXPECT_EQ(read.text, c.read.text);
    EXPECT_EQ(read.time, c.read.time);
    EXPECT_EQ(read.canDelete, c.read.canDelete);
  }
  // The loop above leaves the badges out; here the verified flag alone must produce at least one.
  const MavuFeedComment verified = MavuFeedComment::read(QJsonObject{{"author_verified", true}});
  EXPECT_FALSE(verified.badges.isEmpty());
}
