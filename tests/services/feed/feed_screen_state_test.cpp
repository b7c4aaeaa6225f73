// The feed page's state against the local gateway, and the feed's reading
// rules as tables.
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

#include "feed/feed_test_services.h"
#include "operations_fixture.h"
#include "services/feed/mavu_feed_rules.h"
#include "services/feed/mavu_feed_screen_state.h"
#include "services/feed/mavu_post_tile_state.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/stories/mavu_story_operations.h"

namespace {

// This is an upper limit in milliseconds. qWaitFor returns as soon as its condition holds, so only
// a failing wait lasts the full five seconds.
constexpr int kFeedScreenStateWait = 5000;
const QString kFeed = QStringLiteral("mavu/feed");

// The id is inserted last and therefore replaces a post_id that extra may already hold.
QJsonObject post(const QString& id, QJsonObject extra = {}) {
  extra.insert(QStringLiteral("post_id"), id);
  return extra;
}

// Without a second argument next_offset is present but null, as opposed to a missing key.
QJsonObject page(const QJsonArray& items, const QJsonValue& next = QJsonValue()) {
  return QJsonObject{{QStringLiteral("items"), items}, {QStringLiteral("next_offset"), next}};
}

QStringList ids(const QList<MavuFeedPostRef>& posts) {
  QStringList out;
  for (const MavuFeedPostRef& p : posts) out.append(p->id());
  return out;
}

}  // namespace

class FeedScreenState : public OperationsFixture {
 protected:
  void SetUp() override { signInDemo(); }
  // The state is a member, so it is built before SetUp signs in. It needs api() from the base
  // class, which C++ constructs first.
  MavuFeedScreenState state{mavuTestFeedPageServices(api())};
  // Tests use this key to place bookmarks in the store and to read back what the state wrote for
  // account 1001.
  QString bookmarksKey() { return MavuFeedBookmarks::keyFor(QStringLiteral("1001")); }
};

TEST_F(FeedScreenState, OnlyTheNewestLoadAppliesItsAnswer) {
  auto gate = std::make_shared<MavuGatewayGate>();
  MavuGatewayFault fault = MavuGatewayFault::held(
      gate, 200,
      QJsonObject{{"status", "success"},
                  {"data", page(QJsonArray{post(QStringLiteral("999001"))}, 90)}});
  // The fault covers one request. Otherwise the reset below would wait at the same gate and the
  // test could not get a newer answer ahead of the older one.
  fault.times = 1;
  gateway.setFault(kFeed, fault);
  auto stale = state.load(true);
  // The flag is already up when load() returns, before an answer has come.
  ASSERT_TRUE(state.isLoading());
  // The first request has to reach the gateway before the second starts, or the wrong one of them
  // could take the held fault.
  ASSERT_TRUE(QTest::qWaitFor([&] { return callCount(kFeed) == 1; }, kFeedScreenStateWait));
  // A reset always proceeds; a next page does not while a load runs.
  mavuWait(state.load(false));
  mavuWait(state.load(true));
  // Of the two further calls just the reset sent a request: one held plus one fresh makes two.
  EXPECT_EQ(callCount(kFeed), 2);
  EXPECT_FALSE(state.isLoading());
  const QStringList fresh = ids(state.posts());
  ASSERT_FALSE(fresh.isEmpty());
  EXPECT_FALSE(fresh.contains(QStringLiteral("999001")));

  // The old answer now arrives after the newer one. Its post 999001, its offset 90 and its end of
  // loading must all leave the state as it is.
  gate->release();
  mavuWait(std::move(stale));
  EXPECT_EQ(ids(state.posts()), fresh);
  EXPECT_FALSE(state.isLoading());
  EXPECT_NE(state.nextOffset(), std::optional<qint64>(90));
}

TEST_F(FeedScreenState, ClosedPageIgnoresAHeldAnswer) {
  auto gate = std::make_shared<MavuGatewayGate>();
  MavuGatewayFault fault = MavuGatewayFault::held(gate);
  fault.times = 1;
  gateway.setFault(kFeed, fault);
  auto held = state.load(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return callCount(kFeed) == 1; }, kFeedScreenStateWait));
  // Closing comes before the release, so the answer arrives at a page that no longer takes it.
  state.close();
  gate->release();
  mavuWait(std::move(held));
  EXPECT_TRUE(state.posts().isEmpty());
  EXPECT_TRUE(state.isLoading());  // nothing applies once closed
  // A closed page does not start a reset either, although a reset otherwise goes ahead even during
  // a load; the count stays at 1.
  mavuWait(state.load(true));
  EXPECT_EQ(callCount(kFeed), 1);
}

TEST_F(FeedScreenState, PagesByOffsetAndKeepsTheFirstRecordOfAnId) {
  answerDataOnce(kFeed, page(QJsonArray{post("3", {{"text", "first"}}), post("2")}, 7));
  mavuWait(state.load(true));
  EXPECT_EQ(state.nextOffset(), std::optional<qint64>(7));
  // The second page repeats id 3 with another text. The record already loaded is kept and only id
  // 1 is added, so the list reads 3, 2, 1.
  answerDataOnce(kFeed, page(QJsonArray{post("3", {{"text", "again"}}), post("1")}, "12"));
  mavuWait(state.load(false));
  // The offset sent is the 7 the server gave, not the number of posts loaded, which is 2.
  EXPECT_EQ(lastCall(kFeed).query.value("offset").toInteger(), 7);
  EXPECT_EQ(ids(state.posts()), QStringList({"3", "2", "1"}));
  EXPECT_EQ(state.posts().first()->text(), QStringLiteral("first"));
  // The offset written as text still pages.
  EXPECT_EQ(state.nextOffset(), std::optional<qint64>(12));

  // "soon" is no number, so no next offset remains, and the following load(false) returns without
  // a request.
  answerDataOnce(kFeed, page(QJsonArray{post("0")}, "soon"));
  mavuWait(state.load(false));
  EXPECT_EQ(lastCall(kFeed).query.value("offset").toInteger(), 12);
  EXPECT_FALSE(state.nextOffset().has_value());
  const auto before = callCount(kFeed);
  mavuWait(state.load(false));
  EXPECT_EQ(callCount(kFeed), before);

  // A reset starts from 0 and replaces the list.
  answerDataOnce(kFeed, page(QJsonArray{post("8")}));
  // The reset goes out although there is no next offset, as it does not depend on one.
  mavuWait(state.load(true));
  EXPECT_EQ(lastCall(kFeed).query.value("offset").toInteger(), 0);
  EXPECT_EQ(ids(state.posts()), QStringList({"8"}));
}

TEST_F(FeedScreenState, FailureKeepsThePostsAndSaysWhy) {
  mavuWait(state.load(true));
  const QStringList loaded = ids(state.posts());
  // The failing load is a reset, which would replace the whole list if it succeeded. The old posts
  // must survive it, and the error shown is the server's own message.
  answerOnce(kFeed, QJsonObject{{"status", "error"}, {"message", "Лента недоступна"}}, 500);
  mavuWait(state.load(true));
  EXPECT_EQ(ids(state.posts()), loaded);
  ASSERT_TRUE(state.error().has_value());
  EXPECT_EQ(*state.error(), QStringLiteral("Лента недоступна"));
  EXPECT_FALSE(state.isLoading());
}

TEST_F(FeedScreenState, ReportsAViewOncePerPostEvenWhenItFails) {
  // changeSource starts the load itself and returns nothing to wait on, so the test polls until
  // posts are there and loading has ended.
  state.changeSource(MavuFeedSource::friends);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !state.isLoading() && !state.posts().isEmpty(); },
                              kFeedScreenStateWait));
  const MavuFeedPostRef first = state.posts().first();
  const auto views = mavuWait(state.recordView(first->id()));
  ASSERT_TRUE(views.has_value());
  // The reference was taken before the call and shows the new count, so the record is updated in
  // place rather than swapped for another object.
  EXPECT_EQ(first->record().value("views_count").toInteger(), *views);
  // A repeated id gives no value and sends nothing, which keeps the count of requests at 1.
  EXPECT_FALSE(mavuWait(state.recordView(first->id())).has_value());
  EXPECT_EQ(callCount(QStringLiteral("mavu/feed/view")), 1);

  answerOnce(QStringLiteral("mavu/feed/view"), QJsonObject{{"status", "error"}, {"message", "x"}},
             500);
  // An id counts as viewed even if its report fails, so the second call sends no retry. The total
  // of 2 is one request for the loaded post and one for 424242.
  EXPECT_FALSE(mavuWait(state.recordView(QStringLiteral("424242"))).has_value());
  EXPECT_FALSE(mavuWait(state.recordView(QStringLiteral("424242"))).has_value());
  EXPECT_EQ(callCount(QStringLiteral("mavu/feed/view")), 2);
  EXPECT_TRUE(state.viewedIds().contains(QStringLiteral("424242")));
}

TEST_F(FeedScreenState, RestoreAddsOnlyUntouchedUnloadedIdsAndWritesCapped) {
  QJsonArray stored;
  // The stored ids run from 999 down to 400, which is more than the 500 a restore takes.
  for (int i = 1; i <= 600; ++i) stored.append(QString::number(1000 - i));
  stored.prepend(QStringLiteral("007"));  // no valid id
  mavuWait(store.write(bookmarksKey(),
                       QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact))));
  // The server says 998 is not saved, and the user removed 997 meanwhile.
  answerDataOnce(kFeed, page(QJsonArray{post("998", {{"saved", false}})}));
  mavuWait(state.load(true));
  // The id is not in the saved set yet, but the removal is remembered as the user's choice, so the
  // restore does not bring 997 back.
  mavuWait(state.toggleBookmark(QStringLiteral("997"), false));
  mavuWait(state.restoreBookmarks());
  const QStringList saved = state.savedIds().values();
  // The 500 ids taken are 999 to 500. "007" does not use up one of these places, or the result
  // would be 497.
  EXPECT_EQ(saved.size(), 498);  // the first 500 stored, less 998 and 997
  EXPECT_EQ(saved.first(), QStringLiteral("999"));
  // The set keeps the stored order, and with 998 and 997 left out 996 follows 999.
  EXPECT_EQ(saved.at(1), QStringLiteral("996"));
  EXPECT_FALSE(state.isSaved(QStringLiteral("998")));
  EXPECT_FALSE(state.isSaved(QStringLiteral("997")));

  // The restore's own write and the toggles run in order; the last one stands.
  mavuWait(state.toggleBookmark(QStringLiteral("5"), true));
  const auto written = mavuWait(store.read(bookmarksKey()));
  ASSERT_TRUE(written.has_value());
  const QJsonArray kept = QJsonDocument::fromJson(written->toUtf8()).array();
  // The 498 restored ids and the new "5" make 499.
  EXPECT_EQ(kept.size(), 499);
  QStringList texts;
  for (const QJsonValue& v : kept) texts.append(v.toString());
  QStringList sorted = texts;
  sorted.sort();
  // Ids are written sorted as text, not by value, so "10" would stand before "5".
  EXPECT_EQ(texts, sorted);
  EXPECT_TRUE(texts.contains(QStringLiteral("5")));
}

TEST_F(FeedScreenState, AFailedReadNeverLetsAWriteDropTheStoredBookmarks) {
  mavuWait(store.write(bookmarksKey(), QStringLiteral("[\"10\",\"9\"]")));
  // The keyring is locked at start: no key, nothing written over the store.
  store.setFailure(QStringLiteral("Связка ключей заблокирована"));
  mavuWait(state.restoreBookmarks());
  EXPECT_FALSE(state.savedIds().contains(QStringLiteral("10")));
  // The write is skipped, not failed: the notice says the post is saved.
  QSignalSpy notices(&state, &MavuFeedScreenState::notice);
  mavuWait(state.toggleBookmark(QStringLiteral("5"), true));
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices.at(0).at(0).toString(), QStringLiteral("Публикация сохранена"));
  // The second argument of the notice differs by outcome: 2000 when the post is reported as saved,
  // 4000 when the write failed.
  EXPECT_EQ(notices.at(0).at(1).toInt(), 2000);
  EXPECT_TRUE(state.isSaved(QStringLiteral("5")));
  // The failure is lifted before reading, since the test looks into the same store. The two old
  // ids must still be there, without the "5".
  store.setFailure(std::nullopt);
  EXPECT_EQ(mavuWait(store.read(bookmarksKey())),
            std::optional<QString>(QStringLiteral("[\"10\",\"9\"]")));

  // Unlocked: the next write reads first and keeps both.
  mavuWait(state.toggleBookmark(QStringLiteral("6"), true));
  // The write merges three sources: "10" and "9" from the store, "5" kept in memory since its
  // skipped write, and the new "6". Sorted as text this gives 10, 5, 6, 9.
  EXPECT_EQ(mavuWait(store.read(bookmarksKey())),
            std::optional<QString>(QStringLiteral("[\"10\",\"5\",\"6\",\"9\"]")));
  EXPECT_TRUE(state.isSaved(QStringLiteral("9")));

  // A write into a store that was read and then fails is a failure to say.
  notices.clear();
  store.setFailure(QStringLiteral("Связка ключей заблокирована"));
  // The store has been read by now, so this time the write is attempted and its failure is
  // reported. The post still stays saved in memory.
  mavuWait(state.toggleBookmark(QStringLiteral("8"), true));
  store.setFailure(std::nullopt);
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices.at(0).at(0).toString(),
            QStringLiteral("Не получилось сохранить закладку на устройстве"));
  EXPECT_EQ(notices.at(0).at(1).toInt(), 4000);
  EXPECT_TRUE(state.isSaved(QStringLiteral("8")));

  // A stored value that is no JSON may be replaced.
  MavuFeedScreenState other(mavuTestFeedPageServices(api()));
  // A value that was read but cannot be parsed counts as an empty list, unlike a read that failed,
  // so the write goes ahead and leaves just "7". A second state is used because the first already
  // holds bookmarks of its own.
  mavuWait(store.write(bookmarksKey(), QStringLiteral("{oops")));
  mavuWait(other.restoreBookmarks());
  mavuWait(other.toggleBookmark(QStringLiteral("7"), true));
  EXPECT_EQ(mavuWait(store.read(bookmarksKey())),
            std::optional<QString>(QStringLiteral("[\"7\"]")));
}

TEST_F(FeedScreenState, ARestoreOutlivingItsPageTouchesNothingOfIt) {
  // The page goes while the account read is held; the read's answer must not
  // land in the destroyed page (the sanitizer run sees it if it does).
  auto gate = std::make_shared<MavuGatewayGate>();
  MavuGatewayFault fault = MavuGatewayFault::held(gate);
  fault.times = 1;
  // The restore asks for the account through app/settings, so holding this path stops it halfway.
  gateway.setFault(QStringLiteral("app/settings"), fault);
  // The page is held by a unique_ptr so that the test can destroy it while its restore is still
  // running.
  auto page = std::make_unique<MavuFeedScreenState>(mavuTestFeedPageServices(api()));
  auto restoring = page->restoreBookmarks();
  ASSERT_TRUE(QTest::qWaitFor([&] { return callCount(QStringLiteral("app/settings")) == 1; },
                              kFeedScreenStateWait));
  // The order matters: the page is destroyed first and the answer released after, so the restore
  // resumes without its page. It must still finish, and write nothing to the store.
  page.reset();
  gate->release();
  mavuWait(std::move(restoring));
  EXPECT_FALSE(mavuWait(store.read(bookmarksKey())).has_value());
}

TEST_F(FeedScreenState, ServerSavedFlagWinsUnlessTouched) {
  // Both toggles are made before the load, so 41 and 42 are touched when the answer lands and 40
  // is not. A touch protects a saved post from a server false, but it does not outweigh a server
  // true.
  mavuWait(state.toggleBookmark(QStringLiteral("41"), false));
  answerDataOnce(kFeed,
                 page(QJsonArray{post("40", {{"saved", true}}), post("41", {{"saved", true}}),
                                 post("42", {{"saved", false}})}));
  mavuWait(state.toggleBookmark(QStringLiteral("42"), true));
  mavuWait(state.load(true));
  EXPECT_TRUE(state.isSaved(QStringLiteral("40")));
  EXPECT_TRUE(state.isSaved(QStringLiteral("41")));  // server true wins
  EXPECT_TRUE(state.isSaved(QStringLiteral("42")));  // touched wins over server false
}

TEST_F(FeedScreenState, NextPageOnlyOverAllPostsWithoutAQuery) {
  // The answer offers a next page at 10, so a missing offset cannot be what stops the calls below.
  answerDataOnce(kFeed, page(QJsonArray{post("3")}, 10));
  mavuWait(state.load(true));
  const auto before = callCount(kFeed);
  state.setQuery(QStringLiteral(" "));
  // Each of the four calls up to the count breaks one condition: a query is set, the filter is not
  // "all", the first argument is false, or the distance equals kNextPageExtent. The setters
  // between them clear the previous obstacle.
  state.maybeLoadNextPage(true, 10);
  state.setQuery(QString());
  state.setFilter(mavu::feed::kFilterPhotos);
  state.maybeLoadNextPage(true, 10);
  state.setFilter(mavu::feed::kFilterAll);
  state.maybeLoadNextPage(false, 10);
  state.maybeLoadNextPage(true, MavuFeedScreenState::kNextPageExtent);
  EXPECT_EQ(callCount(kFeed), before);
  // The limit is exclusive: a distance of exactly kNextPageExtent does not load, one less does.
  state.maybeLoadNextPage(true, MavuFeedScreenState::kNextPageExtent - 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return callCount(kFeed) == before + 1 && !state.isLoading(); },
                              kFeedScreenStateWait));
  EXPECT_EQ(lastCall(kFeed).query.value("offset").toInteger(), 10);
}

TEST_F(FeedScreenState, StoryStripMarksAWatchedStorySeenAndDeletesOnlyOwnStories) {
  mavuWait(state.loadStories());
  ASSERT_FALSE(state.storiesFailed());
  ASSERT_FALSE(state.stories().isEmpty());
  // This is a copy, so it keeps the unseen state while the strip's own record changes.
  const mavu::stories::StoryRecord friends = state.stories().first();
  ASSERT_FALSE(friends.mine);
  ASSERT_TRUE(mavu::feed::storyUnseen(friends.map));

  // Viewing reports the id and then marks the strip's record as seen without moving it: the same
  // story is still first.
  mavuWait(state.storyViewed(friends));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/stories/view")).body, QJsonObject({{"id", friends.id}}));
  EXPECT_FALSE(mavu::feed::storyUnseen(state.stories().first().map));
  EXPECT_EQ(state.stories().first().id, friends.id);
  // Seen already: no second report.
  mavuWait(state.storyViewed(state.stories().first()));
  EXPECT_EQ(callCount(QStringLiteral("mavu/stories/view")), 1);

  // The call throws for a story that is not the account's own, and the count of 0 shows that no
  // delete request was sent.
  EXPECT_THROW(mavuWait(state.deleteStory(friends)), MavuApiException);
  EXPECT_EQ(callCount(QStringLiteral("mavu/stories/delete")), 0);

  MavuStoryDraft draft;
  draft.text = QStringLiteral("Своя");
  // The story is created past the state, which learns of it only through the loadStories() that
  // follows.
  mavuWait(MavuStoryOperations(api()).createStory(draft));
  mavuWait(state.loadStories());
  const auto own = std::find_if(state.stories().cbegin(), state.stories().cend(),
                                [](const mavu::stories::StoryRecord& story) { return story.mine; });
  ASSERT_NE(own, state.stories().cend());
  // The record is copied out because the deletion changes the list the iterator points into.
  const mavu::stories::StoryRecord mine = *own;
  const qsizetype before = state.stories().size();
  mavuWait(state.deleteStory(mine));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/stories/delete")).body, QJsonObject({{"id", mine.id}}));
  EXPECT_EQ(state.stories().size(), before - 1);
  for (const mavu::stories::StoryRecord& story : state.stories()) EXPECT_NE(story.id, mine.id);
}

TEST(FeedRules, VisiblePostsFilterSearchAndOrder) {
  // The given order 2, 10, 3, 4 matches neither expected order, so the sorting is really tested.
  // Ids compare as numbers; as text "10" would come before "2".
  const QList<MavuFeedPostRef> posts = {
      std::make_shared<MavuFeedPost>(post("2", {{"text", "Море"}, {"photos", QJsonArray{"a"}}})),
      std::make_shared<MavuFeedPost>(post("10", {{"text", "горы"}, {"post_type", "video"}})),
      std::make_shared<MavuFeedPost>(post("3", {{"text", "МОРЕ и горы"}, {"post_type", "reel"}})),
      std::make_shared<MavuFeedPost>(post("4", {{"post_type", "combo"}, {"photos", QJsonArray{}}})),
  };
  const QSet<QString> saved{QStringLiteral("3")};
  struct Case {
    QString filter;
    QString query;
    bool newestFirst;
    QStringList expected;
  };
  using namespace mavu::feed;
  // Post 4 appears under "all" alone: its photo list is empty and "combo" is not a video. "reel"
  // and "video" both count as videos. The search trims the query and ignores case, so "  море "
  // finds "Море" and "МОРЕ", and a blank query finds everything.
  const QList<Case> cases = {
      {kFilterAll, "", true, {"10", "4", "3", "2"}},
      {kFilterAll, "", false, {"2", "3", "4", "10"}},
      {kFilterPhotos, "", true, {"2"}},
      {kFilterVideos, "", true, {"10", "3"}},
      {kFilterSaved, "", true, {"3"}},
      {kFilterAll, "  море ", true, {"3", "2"}},
      {kFilterVideos, "море", true, {"3"}},
      {kFilterAll, "   ", true, {"10", "4", "3", "2"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(visiblePosts(posts, c.filter, c.query, saved, c.newestFirst)), c.expected)
        << c.filter.toStdString() << " / " << c.query.toStdString();
  }
}

TEST(FeedRules, PostAuthorBadgesAreReadOnce) {
  struct Case {
    QJsonValue verified;
    QJsonValue badges;
    QStringList expected;
  };
  // The verified flag is taken from true, 1 or "1", but not from "true", and comes first.
  // Duplicates collapse, the unknown "admin" is dropped, badges that are no array give none, and
  // singer, critic comes back as critic, singer.
  const QList<Case> cases = {
      {true, QJsonArray{"singer", "critic"}, {"verified", "critic", "singer"}},
      {"1", QJsonValue(), {"verified"}},
      {1, QJsonArray{"critic", "critic"}, {"verified", "critic"}},
      {false, QJsonArray{"singer"}, {"singer"}},
      {"true", "critic", {}},
      {QJsonValue(), QJsonArray{"admin"}, {}},
  };
  for (const Case& c : cases) {
    QJsonObject record = post(QStringLiteral("7"));
    // A null in the table stands for a key the record lacks, so it is not inserted.
    if (!c.verified.isNull()) record.insert("author_verified", c.verified);
    if (!c.badges.isNull()) record.insert("professional_badges", c.badges);
    EXPECT_EQ(MavuFeedPost(record).authorBadges(), c.expected)
        << QJsonDocument(record).toJson().constData();
  }
}

TEST(FeedRules, VideoSourcesTakeHttpsLinksWithKnownLabels) {
  // Five of the seven entries are refused: 360p for plain http, 480p for a user name, 1080p for
  // its fragment, 4k for its label and 240p for a missing host.
  const QJsonObject sources{{"720p", "https://cdn.example/v720.mp4"},
                            {"360p", "http://cdn.example/v360.mp4"},
                            {"480p", "https://user@cdn.example/v480.mp4"},
                            {"1080p", "https://cdn.example/v1080.mp4#t"},
                            {"4k", "https://cdn.example/v4k.mp4"},
                            {"Оригинал", "https://other.example/o.mp4"},
                            {"240p", "https:///nohost.mp4"}};
  const MavuVideoSources read = mavu::feed::videoSources(post("1", {{"video_sources", sources}}));
  QStringList labels;
  for (const auto& source : read) labels.append(source.first);
  // The labels are sorted because the test fixes which ones are kept, not their order.
  labels.sort();
  EXPECT_EQ(labels, QStringList({"720p", "Оригинал"}));
  // The starting quality is 720p although the original is on offer too. With no sources at all, as
  // checked below, there is no starting quality.
  EXPECT_EQ(mavu::feed::initialVideoQuality(read), std::optional<QString>("720p"));
  EXPECT_TRUE(mavu::feed::videoSources(post("1", {{"video_sources", "x"}})).isEmpty());
  EXPECT_FALSE(mavu::feed::initialVideoQuality({}).has_value());
}

TEST(FeedRules, StoryGroupsKeepFirstOrderAndCountUpToNinePlus) {
  QList<QJsonObject> stories;
  // Author 7 gets twelve stories of which ids 1 to 3 are seen, so the first unseen one is at index
  // 3.
  for (int i = 1; i <= 12; ++i) {
    stories.append({{"id", i},
                    {"author_id", "7"},
                    {"seen", i < 4},
                    {"name", QStringLiteral(" Аня %1 ").arg(i)},
                    {"picture", QStringLiteral("https://img.test/%1.jpg").arg(i)}});
  }
  // Author 8 is placed between two stories of author 7. The groups still come out whole, in the
  // order in which each author first appears.
  stories.insert(1, {{"id", 50}, {"author_id", "8"}, {"seen", true}});
  // Author "0" does not form a shared group; the story gets one of its own, with a key made from
  // its id. Its "seen" flag is missing, which counts as unseen.
  stories.append({{"id", 60}, {"author_id", "0"}});
  // The account's own stories lack the "seen" flag as well, yet their group is not marked as
  // unseen.
  stories.append({{"id", 61}, {"author_id", "9"}, {"mine", true}});
  stories.append({{"id", 62}, {"author_id", "9"}, {"mine", true}});
  const auto groups = mavu::feed::storyGroups(mavu::stories::readStoryRecords(stories));
  ASSERT_EQ(groups.size(), 4);
  struct Expected {
    QString key;
    QString badge;
    bool unseen;
    int start;
  };
  // The badge is the number of stories: twelve show as "9+", two as "2" and a single one as
  // nothing. The start index is that of the first unseen story in the group, or 0 where none is
  // unseen.
  const QList<Expected> expected = {
      {"7", "9+", true, 3}, {"8", "", false, 0}, {"story-60", "", true, 0}, {"9", "2", false, 0}};
  for (qsizetype i = 0; i < groups.size(); ++i) {
    EXPECT_EQ(groups[i].key, expected[i].key) << i;
    EXPECT_EQ(groups[i].badge(), expected[i].badge) << i;
    EXPECT_EQ(groups[i].unseen, expected[i].unseen) << i;
    EXPECT_EQ(groups[i].startIndex, expected[i].start) << i;
  }
  // The tile shows the first story's author.
  EXPECT_EQ(groups[0].name, QStringLiteral("Аня 1"));
  // The picture comes from story 1 although the group opens at index 3, so the tile's look does
  // not depend on what was seen.
  EXPECT_EQ(groups[0].picture, QStringLiteral("https://img.test/1.jpg"));
  EXPECT_TRUE(groups[1].name.isEmpty());
  // Nine is the largest count written out, which the groups above do not reach.
  mavu::feed::StoryGroup nine{"k", {}, {}, QList<mavu::stories::StoryRecord>(9), false, 0};
  EXPECT_EQ(nine.badge(), QStringLiteral("9"));
}

// The class builds on the page's fixture so that a tile can be given a post the page state really
// loaded.
class PostTileState : public FeedScreenState {
 protected:
  MavuFeedPostRef friendsPost() {
    state.changeSource(MavuFeedSource::friends);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !state.isLoading() && !state.posts().isEmpty(); },
                                kFeedScreenStateWait));
    // A failed wait does not stop the test, so an empty post is returned instead of calling
    // first() on an empty list.
    return state.posts().isEmpty() ? std::make_shared<MavuFeedPost>(QJsonObject{})
                                   : state.posts().first();
  }
};

TEST_F(PostTileState, LikeChangesNothingBeforeItsAnswerAndRunsOnce) {
  MavuPostTileState tile(mavuTestPostServices(api()), friendsPost(), {});
  ASSERT_FALSE(tile.liked());
  const qint64 likes = tile.likes();
  auto gate = std::make_shared<MavuGatewayGate>();
  MavuGatewayFault fault = MavuGatewayFault::held(gate);
  fault.times = 1;
  gateway.setFault(QStringLiteral("mavu/feed/react"), fault);
  auto held = tile.toggleLike();
  // The request has to be at the gate before the checks below, which describe the time between
  // sending and answer.
  ASSERT_TRUE(QTest::qWaitFor([&] { return callCount(QStringLiteral("mavu/feed/react")) == 1; },
                              kFeedScreenStateWait));
  EXPECT_TRUE(tile.isLiking());
  EXPECT_FALSE(tile.liked());
  EXPECT_EQ(tile.likes(), likes);
  // The second tap returns at once and sends nothing. If it were queued, or taken as an unlike,
  // the count below would be 2 or the final state wrong.
  mavuWait(tile.toggleLike());  // single flight
  EXPECT_EQ(callCount(QStringLiteral("mavu/feed/react")), 1);
  gate->release();
  mavuWait(std::move(held));
  EXPECT_TRUE(tile.liked());
  // The count rises by one, and only once the answer is in.
  EXPECT_EQ(tile.likes(), likes + 1);
  EXPECT_FALSE(tile.isLiking());
}

TEST_F(PostTileState, RefusedLikeSaysWhyAndKeepsTheCount) {
  MavuPostTileState tile(mavuTestPostServices(api()), friendsPost(), {});
  QStringList messages;
  QObject::connect(&tile, &MavuPostTileState::message,
                   [&](const QString& text) { messages.append(text); });
  // A 403 gets a message of its own and other failures a general one. Neither shows the server's
  // text, whereas the feed page's error does.
  answerOnce(QStringLiteral("mavu/feed/react"),
             QJsonObject{{"status", "error"}, {"message", "Нет доступа"}}, 403);
  mavuWait(tile.toggleLike());
  answerOnce(QStringLiteral("mavu/feed/react"),
             QJsonObject{{"status", "error"}, {"message", "Сбой"}}, 500);
  // This second attempt is sent, so a refused like must also end the running state that blocks
  // repeated taps.
  mavuWait(tile.toggleLike());
  EXPECT_EQ(messages, QStringList({"Публикация сейчас недоступна для реакции.",
                                   "Не удалось изменить реакцию. Попробуйте ещё раз."}));
  EXPECT_FALSE(tile.liked());

  // An empty id sends nothing.
  MavuPostTileState empty(mavuTestPostServices(api()),
                          std::make_shared<MavuFeedPost>(QJsonObject{}), {});
  // The count below stays at the two refused likes, as a post without an id cannot be named in a
  // request.
  mavuWait(empty.toggleLike());
  EXPECT_EQ(callCount(QStringLiteral("mavu/feed/react")), 2);
}

TEST_F(PostTileState, TheCommentsSheetTranslatesThroughTheTilesTranslation) {
  auto translation = std::make_shared<MavuTranslation>(api());
  MavuPostTileState tile(mavuTestPostServices(api(), translation), friendsPost(), {});
  EXPECT_EQ(tile.translation(), translation);
  PostCommentsSheetState::Inputs inputs;
  inputs.postId = tile.post()->id();
  const auto sheet = tile.makeCommentsState(inputs);
  // The raw pointers are compared, so the sheet must use the very same translation object as the
  // tile and not an equal one.
  EXPECT_EQ(sheet->translationSource(), translation.get());

  // Without a translation there would be nothing to translate with.
  const auto post = std::make_shared<MavuFeedPost>(QJsonObject{});
  // Tile and sheet both refuse a null translation in their constructors, so the mistake shows
  // there and not at the first attempt to translate.
  EXPECT_THROW(MavuPostTileState({MavuFeedOperations(api()), nullptr}, post, {}),
               std::invalid_argument);
  EXPECT_THROW(PostCommentsSheetState({MavuFeedOperations(api()), nullptr}, inputs),
               std::invalid_argument);
}

TEST_F(PostTileState, TheSameRecordChangesNothingANewObjectReadsItsCounts) {
  const auto first = std::make_shared<MavuFeedPost>(
      QJsonObject{{"post_id", "71"}, {"reactions_count", 3}, {"comments_count", 1}});
  MavuPostTileState tile(mavuTestPostServices(api()), first, {});
  // The spy is connected after construction and counts just what setPost emits.
  QSignalSpy changed(&tile, &MavuPostTileState::changed);
  // The page hands every record over again on each of its changes.
  tile.setPost(first);
  tile.setPost(first);
  EXPECT_EQ(changed.count(), 0);
  // The id is the same, but this is another object, and that decides: one signal goes out and the
  // counts are read again, 5 likes and 2 comments in place of 3 and 1.
  tile.setPost(std::make_shared<MavuFeedPost>(
      QJsonObject{{"post_id", "71"}, {"reactions_count", 5}, {"comments_count", 2}}));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(tile.likes(), 5);
  EXPECT_EQ(tile.comments(), 2);
}
