// Story operations against the local gateway: the documented key orders,
// uploads and music resolved by the service, 1-based votes, viewers and the
// archive by page, views and deletion.
#include <QJsonArray>

#include "operations_fixture.h"
#include "services/stories/mavu_story_operations.h"
#include "services/stories/mavu_story_records.h"

// Runs story operations as the signed-in demo account and checks both sides of each call: the
// request the gateway recorded and the records the client reads back from its answer. The tests
// steer the server through state they share with it: model() holds the data, switches() sets page
// sizes, and answerDataOnce() replaces a single answer. A new story is listed first, so the
// helpers and tests take first() as the latest one. lastCall() has to be read after the wait() of
// the call it inspects and before another call to the same path.
class StoryOperations : public OperationsFixture {
 protected:
  MavuStoryOperations& stories() { return operations<MavuStoryOperations>(); }
  void SetUp() override { signInDemo(); }

  // Takes whatever story heads the list, so it must run before publish(), which would put the demo
  // account's own story there. An empty list fails the test but returns an empty id, because
  // first() may not be called on an empty list.
  QString friendsStory() {
    const auto strip = wait(stories().stories());
    EXPECT_FALSE(strip.isEmpty());
    return strip.isEmpty() ? QString() : strip.first().id;
  }
  // A published caption story of the demo account; its id.
  QString publish(const QString& text) {
    // Only the text is set, so the rest of the request comes from the draft's defaults. The id is
    // read from a fresh list and not from the answer to createStory(), which relies on the newest
    // story being first.
    MavuStoryDraft draft;
    draft.text = text;
    wait(stories().createStory(draft));
    return wait(stories().stories()).first().id;
  }
  // Returns a reference, so an insert() writes straight into the gateway's state and holds for the
  // calls that follow.
  QJsonObject& switches() { return gateway.state(QStringLiteral("stories")); }
};

TEST_F(StoryOperations, CreateWritesTheDocumentedOrderNestedToo) {
  // Left empty until the callback runs, so a missing progress report is told apart from a report
  // of 0. The last value wins, so progress has to end at 1.0.
  std::optional<double> uploaded;
  const std::optional<QString> upload = wait(stories().uploadStoryFile(
      QByteArray("\xFF\xD8\xFF\xE0 story picture"), QStringLiteral("image/jpeg"),
      QStringLiteral("a.jpg"), [&uploaded](double p) { uploaded = p; }, [] { return true; }));
  ASSERT_TRUE(upload);
  EXPECT_EQ(uploaded, 1.0);
  MavuStoryDraft draft;
  draft.text = QStringLiteral("Вечер");
  draft.hours = 48;
  draft.privacy = QStringLiteral("friends");
  draft.filter = QStringLiteral("mono");
  // The layers are ordered objects because QJsonObject does not keep the order in which keys are
  // inserted, and this test is about that order.
  draft.layers = {MavuOrderedObject{
                      {"type", "text"}, {"text", "Привет"}, {"x", 0.5}, {"y", 0.36}, {"scale", 1}},
                  MavuOrderedObject{
                      {"type", "music"}, {"style", "pill"}, {"x", 0.5}, {"y", 0.78}, {"scale", 1}}};
  draft.uploadId = upload;
  const QString track = model().tracks.first().toObject().value("id").toString();
  draft.music = MavuOrderedObject{{"provider", "mavu"}, {"id", track}};
  wait(stories().createStory(draft));

  // The raw bytes are needed here: once parsed into a QJsonObject, the key order would be lost.
  const QByteArray raw = lastCall(QStringLiteral("mavu/stories")).rawBody;
  qsizetype previous = -1;
  // Each search starts at the beginning of the body, so some needles carry more than the key.
  // "text" and "music" also occur inside the layers, and the caption's value and the opening brace
  // single out the outer ones. The background is expected although the draft never sets it.
  for (const char* key : {"\"text\":\"Вечер\"", "\"hours\":48", "\"privacy\"", "\"background\"",
                          "\"filter\"", "\"layers\"", "\"upload_id\"", "\"music\":{"}) {
    const qsizetype at = raw.indexOf(key);
    // A missing key gives -1, which is never greater than the previous position, so absence fails
    // as well as wrong order.
    EXPECT_GT(at, previous) << key;
    previous = at;
  }
  EXPECT_TRUE(raw.contains(R"({"type":"text","text":"Привет","x":0.5,"y":0.36,"scale":1})"));
  EXPECT_TRUE(raw.contains(R"({"type":"music","style":"pill","x":0.5,"y":0.78,"scale":1})"));
  EXPECT_TRUE(raw.contains(QByteArray(R"("music":{"provider":"mavu","id":")") + track.toUtf8()));
  EXPECT_FALSE(raw.contains("drawing_upload_id"));

  const QJsonObject mine = wait(stories().stories()).first().map;
  EXPECT_TRUE(mavu::stories::storyMine(mine));
  EXPECT_EQ(mine.value("type").toString(), QStringLiteral("photo"));
  EXPECT_TRUE(mavu::stories::validStoryUrl(mine.value("source").toString()));
  // The draft sent only a provider and an id, so a title here shows that the service looked the
  // track up.
  EXPECT_EQ(mavu::stories::storyMusic(mine)->title,
            model().tracks.first().toObject().value("title").toString());
  EXPECT_EQ(mine.value("layers").toArray().size(), 2);
  EXPECT_TRUE(mine.value("time").toString().contains(QLatin1Char('T')));
}

TEST_F(StoryOperations, VotesCountFromOneAndViewsAreMarked) {
  const QString ivans = friendsStory();
  const mavu::stories::StoryPoll poll = wait(stories().voteStory(ivans, 2));
  // The list is indexed from zero while options count from one: a vote for option 2 raises
  // votes[1], giving {0, 1} with voted 2.
  EXPECT_EQ(poll.votes, QList<qint64>({0, 1}));
  EXPECT_EQ(poll.voted, 2);
  EXPECT_EQ(poll.map, QJsonObject({{"votes", QJsonArray{0, 1}}, {"voted", 2}}));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/stories/vote")).body,
            QJsonObject({{"story_id", ivans}, {"option", 2}}));
  // Option 3 lies past the poll's two options. The list read next shows that the refused vote left
  // the earlier choice in place.
  EXPECT_EQ(failure(stories().voteStory(ivans, 3)).statusCode(), 400);
  EXPECT_EQ(wait(stories().stories()).first().poll.voted, 2);

  wait(stories().markViewed(ivans));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/stories/view")).body, QJsonObject({{"id", ivans}}));
  EXPECT_TRUE(mavu::stories::storySeen(wait(stories().stories()).first().map));
  EXPECT_EQ(failure(stories().deleteStory(ivans)).statusCode(), 403);
  EXPECT_EQ(failure(stories().storyViewers(ivans, 0)).statusCode(), 403);

  EXPECT_TRUE(wait(stories().storyMusic(QStringLiteral("library"))).isEmpty());
  EXPECT_EQ(lastCall(QStringLiteral("mavu/stories/music")).query,
            QJsonObject({{"tab", "library"}, {"query", ""}}));
  const QList<mavu::stories::StoryMusicTrack> trending =
      wait(stories().storyMusic(QStringLiteral("trending")));
  ASSERT_EQ(trending.size(), model().tracks.size());
  const QJsonObject first = model().tracks.first().toObject();
  EXPECT_EQ(trending.first().title, first.value("title").toString());
  EXPECT_EQ(trending.first().map.value("id"), first.value("id"));
}

TEST_F(StoryOperations, ViewersComeByPageWithTheirReactions) {
  const QString mine = publish(QStringLiteral("Моя"));
  QJsonObject story = model().stories.first().toObject();
  story.insert("viewers", QJsonArray{QJsonObject{{"user_id", "1003"}, {"reaction", "🔥"}},
                                     QJsonObject{{"user_id", "1004"}, {"reaction", ""}},
                                     QJsonObject{{"user_id", "1002"}, {"reaction", "😍"}}});
  // toObject() gave a copy, so the edited story has to be put back before the gateway can see its
  // viewers.
  model().stories.replace(0, story);
  switches().insert("viewers_page", 2);

  const MavuStoryViewersPage first = wait(stories().storyViewers(mine, 0));
  ASSERT_EQ(first.viewers.size(), 2);
  EXPECT_EQ(first.viewsCount, 3);
  EXPECT_TRUE(first.more);
  EXPECT_EQ(first.viewers.first().userId, QStringLiteral("1003"));
  EXPECT_EQ(first.viewers.first().reaction, QStringLiteral("🔥"));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/stories/viewers")).query,
            QJsonObject({{"story_id", mine}, {"offset", 0}}));
  // The offset counts pages, not rows. With three viewers and two to a page, page 1 holds one; as
  // a row offset, 1 would have returned two.
  const MavuStoryViewersPage second = wait(stories().storyViewers(mine, 1));
  EXPECT_EQ(second.viewers.size(), 1);
  EXPECT_FALSE(second.more);
  EXPECT_EQ(wait(stories().stories()).first().viewsCount, 3);

  answerDataOnce(QStringLiteral("mavu/stories/viewers"), QJsonArray{});
  EXPECT_OWN_FAILURE(failure(stories().storyViewers(mine, 0)), "Не удалось загрузить просмотры");
  wait(stories().deleteStory(mine));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/stories/delete")).body, QJsonObject({{"id", mine}}));
}

TEST_F(StoryOperations, ArchivePagesByCursor) {
  for (int i = 1; i <= 3; ++i) publish(QStringLiteral("История %1").arg(i));
  switches().insert("archive_page", 2);

  const MavuStoryArchivePage first = wait(stories().archivePage());
  EXPECT_FALSE(lastCall(QStringLiteral("mavu/stories/archive")).query.contains("before"));
  ASSERT_EQ(first.items.size(), 2);
  EXPECT_TRUE(first.more);
  ASSERT_TRUE(first.before);
  const MavuStoryArchivePage second = wait(stories().archivePage(first.before));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/stories/archive")).query,
            QJsonObject({{"before", *first.before}}));
  EXPECT_EQ(second.items.size(), 1);
  EXPECT_FALSE(second.more);

  const struct {
    const char* what;
    QJsonValue data;
    const char* message;
  } breakers[] = {
      {"data a list", QJsonArray{}, "Неожиданный ответ сервера"},
      {"items a map", QJsonObject{{"items", QJsonObject{}}}, "Неожиданный ответ сервера"},
      {"more without cursor", QJsonObject{{"items", QJsonArray{}}, {"more", true}},
       "Не удалось загрузить следующую страницу архива"},
      {"more with an empty cursor",
       QJsonObject{{"items", QJsonArray{}}, {"more", 1}, {"before", ""}},
       "Не удалось загрузить следующую страницу архива"},
      {"the cursor sent back",
       QJsonObject{{"items", QJsonArray{}}, {"more", true}, {"before", "77"}},
       "Не удалось загрузить следующую страницу архива"},
  };
  // Each answer is good for one call, so it is set again on every round. The cursor sent is "77",
  // which makes the last row a page that points at itself and would be fetched forever. The
  // numeric 1 in "more" counts as true here.
  for (const auto& b : breakers) {
    answerDataOnce(QStringLiteral("mavu/stories/archive"), b.data);
    const MavuApiException error = failure(stories().archivePage(QStringLiteral("77")));
    EXPECT_EQ(error.message(), QString::fromUtf8(b.message)) << b.what;
    EXPECT_FALSE(error.statusCode().has_value()) << b.what;
  }
  // A numeric cursor is used as its text; "1" as text announces no page.
  answerDataOnce(
      QStringLiteral("mavu/stories/archive"),
      QJsonObject{{"items", QJsonArray{1, QJsonObject{}}}, {"more", "1"}, {"before", 9}});
  const MavuStoryArchivePage odd = wait(stories().archivePage());
  EXPECT_EQ(odd.items.size(), 1);
  EXPECT_EQ(odd.before, QStringLiteral("9"));
  EXPECT_FALSE(odd.more);
}
