// Feed and comment operations against the local gateway.
#include <QJsonArray>

#include <algorithm>

#include "operations_fixture.h"
#include "services/feed/mavu_feed_operations.h"

// The fixture signs in the demo account before each test. A typical check calls an operation, then
// reads lastCall for the request the gateway received on that path; answerDataOnce swaps the data
// of one answer to try shapes the gateway's own model would not give.
class FeedOperations : public OperationsFixture {
 protected:
  MavuFeedOperations& feed() { return operations<MavuFeedOperations>(); }
  void SetUp() override { signInDemo(); }
  // A friend's post, not the account's own.
  QString friendsPost() {
    // toBool() reads a missing or non-boolean "mine" as false, so such an item counts as someone
    // else's post.
    const QJsonObject page = wait(feed().verifiedFeed(0, QStringLiteral("friends")));
    for (const QJsonValue& item : page.value("items").toArray()) {
      if (!item.toObject().value("mine").toBool())
        return item.toObject().value("post_id").toString();
    }
    // ADD_FAILURE marks the test as failed but does not leave the function, which an ASSERT could
    // not do here because a value is returned. The caller goes on with an empty id.
    ADD_FAILURE() << "no friend's post";
    return {};
  }
};

// Fourteen posts join the one official post the demo already has, which makes the 15 ids expected
// below.
TEST_F(FeedOperations, TheFeedIsPagedNewestFirstWhateverTheStoredOrder) {
  // Stored oldest first, as the demo's showcase is.
  for (int i = 0; i < 14; ++i) {
    // The order check reads a higher id as a newer post, so it relies on ids rising as the posts
    // are stored.
    model().posts.append(QJsonObject{{"post_id", QString::number(model().nextId())},
                                     {"author_id", "1"},
                                     {"text", QStringLiteral("Пост %1").arg(i)},
                                     {"official", true}});
  }
  QList<qint64> ids;
  // Both offsets are fixed, not taken from next_offset. Of 15 posts an offset of 10 leaves five,
  // so the first page has to bring ten.
  for (const qint64 offset : {0, 10}) {
    const QJsonObject page = wait(feed().verifiedFeed(offset));
    // Ids are compared as numbers, since as text "9" would sort after "10".
    for (const QJsonValue& item : page.value("items").toArray())
      ids.append(item.toObject().value("post_id").toString().toLongLong());
  }
  ASSERT_EQ(ids.size(), 15);
  // Read from the back the ids may not fall, which from the front means newest first, also across
  // the border between the two pages.
  EXPECT_TRUE(std::is_sorted(ids.rbegin(), ids.rend())) << "a later page brought newer posts";
}

// One post is liked, unliked, reposted and saved in turn against a model that keeps its state
// between calls, so the expected values depend on this order.
TEST_F(FeedOperations, FeedsPostsAndReactions) {
  EXPECT_EQ(wait(feed().verifiedFeed()).value("items").toArray().size(), 1);
  // The whole query is compared, so this fixes the defaults of a call without arguments and fails
  // on an extra key too.
  EXPECT_EQ(lastCall(QStringLiteral("mavu/feed")).query,
            QJsonObject({{"offset", 0}, {"mode", "official"}}));
  const QString post = friendsPost();
  EXPECT_EQ(wait(feed().reactToFeedPost(post, true)).value("reactions_count").toInt(), 1);
  // No profile was given, and the body must then have no profile_user_id key at all; the next call
  // passes one and finds it sent as text.
  EXPECT_EQ(lastCall(QStringLiteral("mavu/feed/react")).body,
            QJsonObject({{"post_id", post}, {"action", "like"}}));
  EXPECT_FALSE(
      wait(feed().reactToFeedPost(post, false, QStringLiteral("1003"))).value("liked").toBool());
  EXPECT_EQ(lastCall(QStringLiteral("mavu/feed/react")).body.value("profile_user_id").toString(),
            QStringLiteral("1003"));
  EXPECT_TRUE(wait(feed().repostFeedPost(post)).value("reposted").toBool());
  EXPECT_TRUE(wait(feed().manageFeedPost(post, QStringLiteral("save"))).value("saved").toBool());
  // The post belongs to a friend, so delete is refused with 403 although save was accepted just
  // above.
  EXPECT_EQ(failure(feed().manageFeedPost(post, QStringLiteral("delete"))).statusCode(), 403);

  wait(feed().profilePosts());
  // Without an argument the user goes out as the text "0" and the page as the number 0.
  EXPECT_EQ(lastCall(QStringLiteral("mavu/profile_posts")).query,
            QJsonObject({{"user_id", "0"}, {"page", 0}}));
  EXPECT_EQ(wait(feed().profilePosts(QStringLiteral("1003"))).size(), 1);
  // An item without a post_id is dropped, so the list comes back empty instead of holding a post
  // that cannot be addressed.
  answerDataOnce(QStringLiteral("mavu/profile_posts"), QJsonArray{QJsonObject{}});
  EXPECT_TRUE(wait(feed().profilePosts()).isEmpty());
}

TEST_F(FeedOperations, ViewsCountAndPostAddresses) {
  const QString post = friendsPost();
  const auto views = wait(feed().recordFeedPostView(post));
  ASSERT_TRUE(views.has_value());
  // A second report by the same account counts again. The operation does not hold back repeats;
  // MavuFeedScreenState::recordView does that for the page.
  EXPECT_EQ(wait(feed().recordFeedPostView(post)), *views + 1);
  // A count written as text is read: "17" gives 17. Null data and the word "many" below give no
  // value, neither 0 nor an exception.
  answerDataOnce(QStringLiteral("mavu/feed/view"), QJsonObject{{"views_count", "17"}});
  EXPECT_EQ(wait(feed().recordFeedPostView(post)), 17);
  answerDataOnce(QStringLiteral("mavu/feed/view"), QJsonValue());
  EXPECT_FALSE(wait(feed().recordFeedPostView(post)).has_value());
  answerDataOnce(QStringLiteral("mavu/feed/view"), QJsonObject{{"views_count", "many"}});
  EXPECT_FALSE(wait(feed().recordFeedPostView(post)).has_value());

  EXPECT_EQ(feed().postUrl(QStringLiteral("123")).toString(),
            gateway.baseUrl() + QStringLiteral("/posts/123"));
  // An id may hold digits only. A sign, a letter, an empty id and a leading space each throw
  // before an address is built.
  for (const char* bad : {"-1", "12a", "", " 1"}) {
    EXPECT_THROW(feed().postUrl(QString::fromLatin1(bad)), std::invalid_argument) << bad;
  }
}

TEST_F(FeedOperations, PublishingChecksTextAndAttachments) {
  // The text is 5004 characters long with its spaces but 5000 once trimmed, so it passes only if
  // trimming comes before the length check.
  const QString limit =
      QStringLiteral("  ") + QString(5000, QLatin1Char('x')) + QStringLiteral("  ");
  EXPECT_EQ(wait(feed().createFeedNews(limit, {}, QString(), {})).text.size(), 5000);
  EXPECT_OWN_FAILURE(
      failure(feed().createFeedNews(QString(5001, QLatin1Char('x')), {}, QString(), {})),
      "Добавьте текст или вложение; текст не должен превышать 5000 символов");
  // A playlist title without tracks does not count as an attachment, and three spaces trim to
  // nothing, so there is nothing to publish.
  EXPECT_OWN_FAILURE(
      failure(feed().createFeedNews(QStringLiteral("   "), {}, QStringLiteral("Плейлист"), {})),
      "Добавьте текст или вложение; текст не должен превышать 5000 символов");
  // The last body on this path has no music_title, so the title refused just above did not reach
  // the gateway.
  EXPECT_FALSE(lastCall(QStringLiteral("mavu/feed/create")).body.contains("music_title"));

  // The file is uploaded first because the attachment refers to it by the id the upload returns.
  const QJsonObject upload = wait(api().uploadPrivateFile(
      QByteArray("jpeg"), QStringLiteral("image/jpeg"), QStringLiteral("a.jpg")));
  const QJsonArray attachments{
      QJsonObject{{"upload_id", upload.value("id")}, {"mime", "image/jpeg"}, {"name", "a.jpg"}}};
  wait(feed().createFeedNews(QStringLiteral(" \n "), attachments, QStringLiteral("Плейлист"), {}));
  // With an attachment a blank text is allowed and is sent as "". The title is left out again, as
  // no tracks came with it.
  EXPECT_EQ(lastCall(QStringLiteral("mavu/feed/create")).body,
            QJsonObject({{"message", ""}, {"attachments", attachments}}));
  // One track is enough to publish without text or attachments, and now the title is sent along.
  wait(feed().createFeedNews(QString(), {}, QStringLiteral("Плейлист"), {QStringLiteral("t1")}));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/feed/create")).body.value("music_tracks"),
            QJsonValue(QJsonArray{"t1"}));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/feed/create")).body.value("music_title").toString(),
            QStringLiteral("Плейлист"));
  // An array where the news object should be is reported as a failure, so the caller does not
  // receive an empty news item.
  answerDataOnce(QStringLiteral("mavu/feed/create"), QJsonArray{});
  EXPECT_OWN_FAILURE(failure(feed().createFeedNews(QStringLiteral("x"), {}, QString(), {})),
                     "Сервер не вернул опубликованную новость");
}

TEST_F(FeedOperations, CommentsAddDeleteAndCount) {
  const QString post = friendsPost();
  const QJsonObject comment = wait(feed().addFeedComment(post, QStringLiteral("Красота!")));
  const QString id = comment.value("comment").toObject().value("comment_id").toString();
  // The fourth argument names the profile and the third the parent comment, which makes this a
  // reply; both must show up in the body.
  wait(feed().addFeedComment(post, QStringLiteral("Да"), id, QStringLiteral("1003")));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/feed/comment")).body,
            QJsonObject({{"post_id", post},
                         {"message", "Да"},
                         {"parent_comment_id", id},
                         {"profile_user_id", "1003"}}));
  // Two comments are stored, but the reply is not listed at the top level. Passing the parent's
  // id, as the second call does, lists that reply instead.
  EXPECT_EQ(wait(feed()._feedComments(post, 0)).value("items").toArray().size(), 1);
  EXPECT_EQ(lastCall(QStringLiteral("mavu/feed/comments")).query,
            QJsonObject({{"post_id", post}, {"page", 0}}));
  EXPECT_EQ(wait(feed()._feedComments(post, 0, id)).value("items").toArray().size(), 1);
  wait(feed().activityComments(post, 1));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/feed/comments")).query,
            QJsonObject({{"post_id", post}, {"page", 1}, {"activity", 1}}));
  // The reply goes with its comment.
  EXPECT_EQ(wait(feed().deleteFeedComment(post, id)), 0);
  // Deleting uses the same path as adding; the "action" key tells the two apart.
  EXPECT_EQ(lastCall(QStringLiteral("mavu/feed/comment")).body,
            QJsonObject({{"action", "delete"}, {"post_id", post}, {"comment_id", id}}));
  // Here the count must be a JSON number: 3.0 gives 3, while the text "3" and a missing count
  // throw MavuTypeError. This is stricter than recordFeedPostView, which accepts "17".
  answerDataOnce(QStringLiteral("mavu/feed/comment"), QJsonObject{{"comments_count", 3.0}});
  EXPECT_EQ(wait(feed().deleteFeedComment(post, id)), 3);
  answerDataOnce(QStringLiteral("mavu/feed/comment"), QJsonObject{{"comments_count", "3"}});
  EXPECT_THROW(wait(feed().deleteFeedComment(post, id)), MavuTypeError);
  answerDataOnce(QStringLiteral("mavu/feed/comment"), QJsonObject{});
  EXPECT_THROW(wait(feed().deleteFeedComment(post, id)), MavuTypeError);
}

TEST_F(FeedOperations, ActivityStatisticsAndActivityPost) {
  EXPECT_TRUE(wait(feed().aiActivityStatistics()).value("audience").toObject().contains("current"));
  EXPECT_TRUE(wait(feed().activityPost(friendsPost(), true)).value("photo").toBool());
  // The true flag travels in the query as the number 1, not as a boolean.
  EXPECT_EQ(lastCall(QStringLiteral("mavu/activity/post")).query.value("photo"), QJsonValue(1));
}

// The answers the feed's states take, read once in the operations.
TEST_F(FeedOperations, TypedAnswersReadTheFeedPagesManagementAndComments) {
  // The text entry "junk" is skipped, so two of three items remain; a numeric id 6 becomes "6" and
  // the offset "10" becomes 10.
  answerDataOnce(QStringLiteral("mavu/feed"),
                 QJsonObject{{"items", QJsonArray{QJsonObject{{"post_id", "5"}}, "junk",
                                                  QJsonObject{{"post_id", 6}}}},
                             {"next_offset", "10"}});
  const MavuFeedPage page = wait(feed().feedPage(0, QStringLiteral("friends")));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/feed")).query,
            QJsonObject({{"offset", 0}, {"mode", "friends"}}));
  ASSERT_EQ(page.items.size(), 2);
  EXPECT_EQ(page.items.at(1)->id(), QStringLiteral("6"));
  EXPECT_EQ(page.nextOffset, std::optional<qint64>(10));
  // An offset of 1.5 is no whole number and is read as no next page rather than rounded.
  answerDataOnce(QStringLiteral("mavu/feed"), QJsonObject{{"next_offset", 1.5}});
  EXPECT_FALSE(wait(feed().feedPage(10, QStringLiteral("official"))).nextOffset.has_value());

  const struct {
    const char* what;
    QJsonObject data;
    // The last member is optional: nullopt means the answer carried no text, while "" means the
    // text was emptied. Flags are set by a boolean true alone, so "true" and 1 stay false.
    MavuPostManagement read;
  } managed[] = {
      {"nothing", {}, {}},
      {"flags only as the boolean true",
       {{"deleted", "true"}, {"pinned", true}, {"comments_disabled", 1}, {"saved", true}},
       {false, true, false, true, std::nullopt}},
      {"the edited text, also a number as text",
       {{"text", 42}},
       {false, false, false, false, "42"}},
      {"an empty text stays a text", {{"text", ""}}, {false, false, false, false, ""}},
  };
  for (const auto& row : managed) {
    SCOPED_TRACE(row.what);
    // The replaced answer serves a single request, so it has to be set again for each row.
    answerDataOnce(QStringLiteral("mavu/feed/manage"), row.data);
    EXPECT_EQ(
        wait(feed().managePost(QStringLiteral("5"), QStringLiteral("edit"), QStringLiteral("x"))),
        row.read);
  }

  // Replies are cleaned like items: the two records with id 2 become one and "junk" goes. The
  // reply count still reads 3, because it comes from replies_count and not from the list.
  answerDataOnce(
      QStringLiteral("mavu/feed/comments"),
      QJsonObject{
          {"items",
           QJsonArray{QJsonObject{{"comment_id", 1},
                                  {"replies_count", "3"},
                                  {"replies", QJsonArray{QJsonObject{{"comment_id", 2}},
                                                         QJsonObject{{"comment_id", 2}}, "junk"}}},
                      QJsonObject{{"comment_id", 4}, {"author_name", "Анна"}}}},
          {"has_more", true},
          {"can_comment", false}});
  const MavuPostCommentPage comments =
      wait(feed().commentPage(QStringLiteral("5"), 0, std::nullopt, false, QStringLiteral("7")));
  // A parent of nullopt and a false activity flag leave no keys behind.
  EXPECT_EQ(lastCall(QStringLiteral("mavu/feed/comments")).query,
            QJsonObject({{"post_id", "5"}, {"page", 0}, {"profile_user_id", "7"}}));
  ASSERT_EQ(comments.items.size(), 2);
  EXPECT_EQ(comments.items.at(0).comment.replyCount, 3);
  ASSERT_EQ(comments.items.at(0).replies.size(), 1);
  EXPECT_EQ(comments.items.at(0).replies.at(0).id(), QStringLiteral("2"));
  // The card falls back to "Пользователь"; the search looks at the name as written.
  EXPECT_EQ(comments.items.at(0).comment.card.authorName, QStringLiteral("Пользователь"));
  EXPECT_TRUE(comments.items.at(0).comment.searchName.isEmpty());
  EXPECT_EQ(comments.items.at(1).comment.searchName, QStringLiteral("Анна"));
  EXPECT_TRUE(comments.hasMore);
  EXPECT_EQ(comments.canComment, std::optional<bool>(false));
  // "1" is not taken for a boolean here and throws. The error comes from reading the answer, so
  // the request was already sent and its query can be checked below.
  answerDataOnce(QStringLiteral("mavu/feed/comments"), QJsonObject{{"can_comment", "1"}});
  EXPECT_THROW(wait(feed().commentPage(QStringLiteral("5"), 0, std::nullopt, true, std::nullopt)),
               MavuTypeError);
  EXPECT_EQ(lastCall(QStringLiteral("mavu/feed/comments")).query,
            QJsonObject({{"post_id", "5"}, {"page", 0}, {"activity", 1}}));

  // addComment accepts a count written as text, unlike deleteFeedComment.
  answerDataOnce(QStringLiteral("mavu/feed/comment"),
                 QJsonObject{{"comments_count", "4"}, {"comment", QJsonObject{{"comment_id", 9}}}});
  const MavuAddedComment added = wait(
      feed().addComment(QStringLiteral("5"), QStringLiteral("Да"), std::nullopt, std::nullopt));
  EXPECT_EQ(added.commentsCount, std::optional<qint64>(4));
  ASSERT_TRUE(added.comment.has_value());
  EXPECT_EQ(added.comment->id(), QStringLiteral("9"));
  // A missing count and a "comment" that is no object give two empty optionals and no exception,
  // so callers have to test each before use.
  answerDataOnce(QStringLiteral("mavu/feed/comment"), QJsonObject{{"comment", "x"}});
  const MavuAddedComment bare = wait(
      feed().addComment(QStringLiteral("5"), QStringLiteral("Да"), std::nullopt, std::nullopt));
  EXPECT_FALSE(bare.commentsCount.has_value());
  EXPECT_FALSE(bare.comment.has_value());
}

TEST_F(FeedOperations, AnActivityPostIsOnlyTheOneAskedFor) {
  const QString post = friendsPost();
  const MavuFeedPostRef found = wait(feed().activityFeedPost(post, false));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id(), post);
  // The gateway answers with post 999, not the one requested, and the result is a null reference
  // instead of the wrong post.
  answerDataOnce(QStringLiteral("mavu/activity/post"), QJsonObject{{"post_id", "999"}});
  EXPECT_FALSE(wait(feed().activityFeedPost(post, false)));
  EXPECT_TRUE(wait(feed().aiActivity()).hasAudience);
}
