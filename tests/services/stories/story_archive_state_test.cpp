// The archive's and the viewers sheet's state against the local gateway:
// cursor pages without repeats, the reload generation, deletion, viewer pages
// with their offsets, totals and failures.
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include "operations_fixture.h"
#include "services/stories/mavu_story_archive_state.h"
#include "services/stories/mavu_story_operations.h"
#include "services/stories/mavu_story_records.h"
#include "services/stories/mavu_story_viewers_state.h"

using mavu::stories::StoryRecord;

// Drives the archive state and the viewers state through their loads, with the gateway answering
// from its own stories or with an answer scripted for one call. SetUp() creates five stories and
// then sets archive_page to 2, so a first load lists two and leaves more to fetch. load(true)
// starts over from the first page, while load() goes on from the cursor of the last one. Counting
// the calls to a path shows whether a load reached the gateway at all. The viewers sheet gets its
// pages and hands back its total through two callbacks, so its test needs no archive.
class StoryArchive : public OperationsFixture {
 protected:
  void SetUp() override {
    signInDemo();
    for (int i = 1; i <= 5; ++i) {
      MavuStoryDraft draft;
      draft.text = QStringLiteral("История %1").arg(i);
      mavuWait(operations<MavuStoryOperations>().createStory(draft));
    }
    gateway.state(QStringLiteral("stories")).insert("archive_page", 2);
  }
  QStringList ids(const QList<StoryRecord>& stories) {
    QStringList out;
    for (const StoryRecord& s : stories) out.append(s.id);
    return out;
  }
  MavuStoryOperations& stories() { return operations<MavuStoryOperations>(); }
};

TEST_F(StoryArchive, PagesWithoutRepeatsUntilTheEnd) {
  MavuStoryArchiveState archive(stories());
  mavuWait(archive.load(true));
  EXPECT_EQ(archive.stories().size(), 2);
  EXPECT_TRUE(archive.more());
  // A page repeating a listed story (its id as a number) adds it once.
  const StoryRecord first = archive.stories().first();
  // The scripted page holds a listed id as a number and a new id twice, as text and as a number.
  // Compared by value they add one story: 2 + 1 = 3. The numeric 1 counts as more, and 9001
  // becomes the next cursor.
  answerDataOnce(
      QStringLiteral("mavu/stories/archive"),
      QJsonObject{{"items", QJsonArray{QJsonObject{{"id", first.id.toLongLong()}},
                                       QJsonObject{{"id", "9001"}}, QJsonObject{{"id", 9001}}}},
                  {"more", 1},
                  {"before", "9001"}});
  mavuWait(archive.load());
  EXPECT_EQ(archive.stories().size(), 3);
  EXPECT_TRUE(archive.more());
  mavuWait(archive.load());  // from 9001: past the end of the own list
  EXPECT_FALSE(archive.more());
  // Once more() is false, load() returns without a request, so the count taken here must not move.
  const qsizetype calls = callCount(QStringLiteral("mavu/stories/archive"));
  mavuWait(archive.load());
  EXPECT_EQ(callCount(QStringLiteral("mavu/stories/archive")), calls);
}

TEST_F(StoryArchive, ARepeatedCursorStopsWithItsMessage) {
  MavuStoryArchiveState archive(stories());
  mavuWait(archive.load(true));
  // Switched on after the first page, so the repeated cursor meets the second load. The two
  // stories already listed stay beside the error.
  gateway.state(QStringLiteral("stories")).insert("repeat_cursor", true);
  mavuWait(archive.load());
  EXPECT_EQ(archive.error(), QStringLiteral("Не удалось загрузить следующую страницу архива"));
  EXPECT_EQ(archive.stories().size(), 2);
  // While the error shows, scrolling near the end loads nothing.
  const qsizetype calls = callCount(QStringLiteral("mavu/stories/archive"));
  archive.loadNearEnd(10);
  EXPECT_EQ(callCount(QStringLiteral("mavu/stories/archive")), calls);
}

TEST_F(StoryArchive, AReloadDropsTheNextPageStillInFlight) {
  MavuStoryArchiveState archive(stories());
  mavuWait(archive.load(true));
  auto gate = std::make_shared<MavuGatewayGate>();
  MavuGatewayFault held = MavuGatewayFault::held(gate);
  // With times at 1 the fault holds a single request. The reload sent after it passes at once and
  // can finish first.
  held.times = 1;
  gateway.setFault(QStringLiteral("mavu/stories/archive"), held);
  auto next = archive.load();
  // The first load was call 1, so a count of 2 means the next page has reached the gateway and
  // taken the fault. Reloading earlier could leave the reload held instead.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return callCount(QStringLiteral("mavu/stories/archive")) == 2; }, 20000));
  auto reload = archive.load(true);
  mavuWait(std::move(reload));
  const QStringList afterReload = ids(archive.stories());
  // The old page is let through after the reload has ended, so its answer comes last. Had it been
  // added, the list would hold more than the two stories of the reload.
  gate->release();
  mavuWait(std::move(next));
  EXPECT_EQ(ids(archive.stories()), afterReload);
  EXPECT_EQ(archive.stories().size(), 2);
}

TEST_F(StoryArchive, DeletingRemovesTheTileWithANotice) {
  MavuStoryArchiveState archive(stories());
  mavuWait(archive.load(true));
  QSignalSpy notices(&archive, &MavuStoryArchiveState::notice);
  const StoryRecord story = archive.stories().first();
  mavuWait(archive.deleteStory(story));
  EXPECT_FALSE(ids(archive.stories()).contains(story.id));
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices.first().first().toString(), QStringLiteral("История удалена из архива"));
  // A story without a usable id is reported by an exception to the caller. ADD_FAILURE marks the
  // path where deleteStory() returns normally.
  try {
    mavuWait(archive.deleteStory(StoryRecord::read(QJsonObject{{"id", "0"}})));
    ADD_FAILURE() << "an id of 0 was sent";
  } catch (const MavuApiException& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Не удалось определить историю"));
  }
}

TEST_F(StoryArchive, ViewersSheetPagesByCountAndWritesTheTotalBack) {
  const QJsonObject story = mavuWait(stories().stories()).first().map;
  QJsonObject shown = story;
  shown.insert("views_count", 5);
  // Declared before the sheet, whose callback writes to it by reference, so it outlives the sheet.
  std::optional<qint64> written;
  MavuStoryViewersState sheet(
      StoryRecord::read(shown),
      [this](StoryRecord s, int page) { return stories().storyViewers(s.id, page); },
      [&](qint64 total) { written = total; });
  EXPECT_EQ(sheet.viewsCount(), 5);

  const QJsonObject viewer{{"user_id", 1003}, {"name", "Иван"}, {"reaction", "🔥"}};
  // The bare 7 is no record and must not break the page. The total comes as the text "6", replaces
  // the 5 the sheet opened with and is passed on to the callback.
  answerDataOnce(QStringLiteral("mavu/stories/viewers"),
                 QJsonObject{{"items", QJsonArray{viewer, 7}}, {"views_count", "6"}, {"more", 1}});
  mavuWait(sheet.load());
  EXPECT_EQ(sheet.viewsCount(), 6);
  EXPECT_EQ(written, 6);
  EXPECT_TRUE(sheet.more());
  EXPECT_EQ(lastCall(QStringLiteral("mavu/stories/viewers")).query.value("offset").toInt(), 0);

  // The failed answer leaves page() at 1, so the load after it goes out with offset 1 and no page
  // is skipped.
  answerOnce(QStringLiteral("mavu/stories/viewers"),
             QJsonObject{{"status", "error"}, {"message", "Нет связи"}}, 502);
  mavuWait(sheet.load());
  EXPECT_EQ(sheet.error(), QStringLiteral("Нет связи"));
  EXPECT_EQ(sheet.page(), 1);

  // The repeated viewer (its id as text) and two id-less ones: one row each.
  answerDataOnce(
      QStringLiteral("mavu/stories/viewers"),
      QJsonObject{{"items", QJsonArray{QJsonObject{{"user_id", "1003"}}, QJsonObject{{"name", "А"}},
                                       QJsonObject{{"name", "Б"}}}},
                  {"more", "1"}});
  // Viewer 1003 is already listed, and the two records without an id share one row, which makes 1
  // + 1 = 2. This answer has no views_count, so the total stays 6.
  mavuWait(sheet.load());
  EXPECT_EQ(lastCall(QStringLiteral("mavu/stories/viewers")).query.value("offset").toInt(), 1);
  EXPECT_EQ(sheet.viewers().size(), 2);
  EXPECT_EQ(sheet.viewsCount(), 6);
  EXPECT_FALSE(sheet.more());
  EXPECT_FALSE(sheet.error());
}
