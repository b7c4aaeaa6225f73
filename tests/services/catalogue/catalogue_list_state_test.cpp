/*
 * Exercises the state behind a catalogue list: paging, sorting, filtering, search, failures and
 * bookmarks. Requests go through a real client to the local gateway, and the tests wait on the
 * event loop until the state's flags settle. Several tests hold one answer back so that a newer
 * request overtakes it, then wait for the late one to end before checking that nothing changed.
 * Bookmarks go through the preferences store, which the fixture points at a file in a temporary
 * folder.
 */
#include <QFile>
#include <QSignalSpy>

#include "catalogue_fixture.h"
#include "services/catalogue/mavu_catalog_list_state.h"

namespace {

using namespace std::chrono_literals;

class CatalogueList : public CatalogueFixture {
 protected:
  // Only builds the state. Tests that must act before the first answer arrives use this and call
  // start themselves.
  std::unique_ptr<MavuCatalogListState> makeState(bool communities = false,
                                                  MavuCatalogTimings timings = {}) {
    return std::make_unique<MavuCatalogListState>(client(), communities, timings);
  }
  // Starts the state and waits for its first page and its bookmarks.
  std::unique_ptr<MavuCatalogListState> started(bool communities = false,
                                                MavuCatalogTimings timings = {}) {
    auto state = makeState(communities, timings);
    state->start();
    // Two loads run side by side, so both flags are awaited. It is EXPECT because ASSERT cannot be
    // used in a function that returns a value; after a timeout the test goes on with an unfinished
    // state.
    EXPECT_TRUE(waitFor([&] { return !state->loading() && state->savedLoaded(); }));
    return state;
  }
  QStringList ids(const QList<MavuCatalogEntry>& entries) {
    QStringList out;
    for (const MavuCatalogEntry& entry : entries) out.append(entry.id);
    return out;
  }
  // Needs at least one recorded call, since last() on an empty list is not allowed.
  QJsonObject lastQuery() { return gateway.callsTo(kMavuCatalogScript).last().query; }
};

TEST_F(CatalogueList, FirstPageAsksInTheDocumentedOrder) {
  seedEntries(QStringLiteral("groups"), 20);
  auto state = started(true);
  // A page holds 18 entries, so 20 seeded ones leave two for page 1.
  EXPECT_EQ(state->entries().size(), 18);
  EXPECT_TRUE(state->hasMore());
  EXPECT_EQ(state->nextPage(), 1);
  EXPECT_EQ(gateway.callsTo(kMavuCatalogScript).last().httpTarget,
            "/mavu_catalog_api.php?type=groups&page=0&limit=18&sort=newest&verified=0");
  EXPECT_EQ(state->savedKey(), QStringLiteral("mavu_catalog_saved_groups"));
}

TEST_F(CatalogueList, PagesNearTheEndOnly) {
  seedEntries(QStringLiteral("pages"), 40);
  auto state = started();
  // The argument is the distance left to the end of the list: 350 is still too far, 349 starts the
  // next page.
  state->onScroll(350);
  EXPECT_EQ(gateway.callsTo(kMavuCatalogScript).size(), 1);
  state->onScroll(349);
  EXPECT_TRUE(state->loadingMore());
  state->onScroll(-20);  // a second further page never starts while one runs
  ASSERT_TRUE(waitFor([&] { return !state->loadingMore(); }));
  EXPECT_EQ(gateway.callsTo(kMavuCatalogScript).size(), 2);
  EXPECT_EQ(lastQuery().value(QStringLiteral("page")).toString(), QStringLiteral("1"));
  // Forty entries come as 18, 18 and 4, so the third request ends paging.
  EXPECT_EQ(state->entries().size(), 36);
  state->onScroll(0);
  ASSERT_TRUE(waitFor([&] { return !state->loadingMore() && !state->hasMore(); }));
  EXPECT_EQ(state->entries().size(), 40);
  state->onScroll(0);
  EXPECT_EQ(gateway.callsTo(kMavuCatalogScript).size(), 3);
}

TEST_F(CatalogueList, RepeatedEntriesAreDropped) {
  answerDataOnce(kMavuCatalogScript,
                 QJsonObject{{QStringLiteral("items"),
                              QJsonArray{QJsonObject{{QStringLiteral("id"), 1}},
                                         QJsonObject{{QStringLiteral("id"), "1"}},
                                         QJsonObject{{QStringLiteral("id"), 2}}, QJsonValue(5),
                                         QJsonObject{}, QJsonObject{{QStringLiteral("x"), 1}}}},
                             {QStringLiteral("has_more"), true}});
  auto state = started();
  // The number 1 and the text "1" are the same id. The bare 5 is no object and is skipped. Both
  // objects without an id read as the empty id, so the first is kept and the second is dropped as
  // its repeat.
  EXPECT_EQ(ids(state->entries()), (QStringList{"1", "2", ""}));
  // A page that only repeats: nothing added, paging goes on to the next page.
  answerDataOnce(
      kMavuCatalogScript,
      QJsonObject{{QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("id"), 2}}}},
                  {QStringLiteral("has_more"), true}});
  mavuWait(state->fetch(false));
  EXPECT_EQ(state->entries().size(), 3);
  EXPECT_TRUE(state->hasMore());
  // The page number still moves from 1 to 2, or the same repeated page would be asked for again
  // and again.
  EXPECT_EQ(state->nextPage(), 2);
  // An empty page ends paging although the site says there is more.
  answerDataOnce(kMavuCatalogScript, QJsonObject{{QStringLiteral("items"), QJsonArray()},
                                                 {QStringLiteral("has_more"), true}});
  mavuWait(state->fetch(false));
  EXPECT_FALSE(state->hasMore());
}

TEST_F(CatalogueList, AFreshLoadSupersedesAPageInFlight) {
  // Read before the first request, because everyCallEnded compares the difference with all the
  // calls this test's gateway has seen, the first page included.
  const quint64 ended = MavuCatalogClient::endedRequests();
  seedEntries(QStringLiteral("pages"), 40);
  auto state = started();
  MavuGatewayFault slow = MavuGatewayFault::holdHeaders(1500ms);
  // Once only: the further page uses up the delay, so the sorted load after it is answered at
  // once.
  slow.times = 1;
  gateway.setFault(kMavuCatalogScript, slow);
  state->onScroll(0);  // the further page, held
  ASSERT_TRUE(state->loadingMore());
  state->selectSort(QStringLiteral("popular"));  // supersedes it
  // First page, held further page, sorted first page: three calls.
  ASSERT_TRUE(waitFor([&] { return gateway.callsTo(kMavuCatalogScript).size() == 3; }));
  ASSERT_TRUE(waitFor([&] { return !state->loading(); }));
  const QStringList fresh = ids(state->entries());
  // The held further page arrives later and is dropped.
  QSignalSpy changes(state.get(), &MavuCatalogListState::changed);
  ASSERT_TRUE(everyCallEnded(ended));
  EXPECT_EQ(changes.size(), 0);
  EXPECT_EQ(ids(state->entries()), fresh);
  // Had the late page been added, there would be 36 entries and the next page would be 2.
  EXPECT_EQ(state->entries().size(), 18);
  EXPECT_EQ(state->nextPage(), 1);
}

TEST_F(CatalogueList, AnOlderFirstPageIsDropped) {
  const quint64 ended = MavuCatalogClient::endedRequests();
  seedEntries(QStringLiteral("pages"), 5);
  // Not started(), which would wait until the very answer that has to be late had come in.
  auto state = makeState();
  MavuGatewayFault slow = MavuGatewayFault::holdHeaders(1200ms);
  slow.times = 1;
  gateway.setFault(kMavuCatalogScript, slow);
  state->start();
  // Replaces the first load while that is still under way. The seed marks every second entry as
  // verified, so this answer holds 1, 3 and 5 and the older one all five; the ids tell which of
  // them won.
  state->setVerifiedOnly(true);
  ASSERT_TRUE(waitFor([&] { return !state->loading(); }));
  EXPECT_EQ(ids(state->entries()), (QStringList{"1", "3", "5"}));
  ASSERT_TRUE(waitFor([&] { return gateway.callsTo(kMavuCatalogScript).size() == 2; }));
  // Without this wait the test could finish before the older answer arrived, and the check below
  // would prove nothing.
  ASSERT_TRUE(everyCallEnded(ended));
  EXPECT_EQ(ids(state->entries()), (QStringList{"1", "3", "5"}));
}

TEST_F(CatalogueList, TypingLoadsOnceAfterTheDelay) {
  seedEntries(QStringLiteral("pages"), 30);
  auto state = started(false, {.searchDelay = 450ms});
  // Drops the call for the first page so that the sizes below count searches only. After this
  // everyCallEnded no longer fits a reading taken earlier, since it counts the gateway's calls.
  gateway.clearCalls();
  state->setSearchText(QStringLiteral("З"));
  state->setSearchText(QStringLiteral("За"));
  // All three texts fall within the 450 ms delay, so only this last one is sent, with its outer
  // blanks removed.
  state->setSearchText(QStringLiteral("  Запись 2  "));
  EXPECT_TRUE(state->searchPending());
  EXPECT_TRUE(gateway.callsTo(kMavuCatalogScript).isEmpty());
  ASSERT_TRUE(waitFor([&] { return !gateway.callsTo(kMavuCatalogScript).isEmpty(); }));
  ASSERT_TRUE(waitFor([&] { return !state->loading(); }));
  EXPECT_EQ(gateway.callsTo(kMavuCatalogScript).size(), 1);
  EXPECT_EQ(lastQuery().value(QStringLiteral("q")).toString(), QStringLiteral("Запись 2"));
  // Submitting cancels the pending timer and asks at once; blanks send no q.
  state->setSearchText(QStringLiteral("   "));
  state->submitSearch();
  EXPECT_FALSE(state->searchPending());
  // Waiting on this flag works because submitSearch has already set it on return; otherwise the
  // wait would end at once on the old result.
  ASSERT_TRUE(waitFor([&] { return !state->loading(); }));
  // One call for the typed text and one for the submit; the cancelled timer adds none.
  EXPECT_EQ(gateway.callsTo(kMavuCatalogScript).size(), 2);
  EXPECT_FALSE(lastQuery().contains(QStringLiteral("q")));
}

TEST_F(CatalogueList, FailuresKeepWhatIsLoaded) {
  seedEntries(QStringLiteral("pages"), 40);
  // Queued before started() so that the first page meets it. The envelope reports success, but
  // items is an object and not a list, which counts as a failed load.
  answerRawOnce(kMavuCatalogScript, 200, R"({"status":"success","data":{"items":{}}})");
  auto state = started();
  EXPECT_EQ(state->loadError(), QStringLiteral("API не вернул список items."));
  // The queued answer is used up, so this load gets the seeded entries and clears the error.
  mavuWait(state->refresh());
  EXPECT_FALSE(state->loadError());
  ASSERT_EQ(state->entries().size(), 18);

  answerRawOnce(kMavuCatalogScript, 500, "<h1>down</h1>");
  mavuWait(state->fetch(false));
  EXPECT_EQ(state->loadMoreError(), QStringLiteral("Сервер вернул не JSON. Проверьте PHP API."));
  // A failed page does not end paging, so the same page can be asked for again.
  EXPECT_TRUE(state->hasMore());
  EXPECT_EQ(state->entries().size(), 18);
  state->onScroll(0);  // no retry by scrolling while the message shows
  EXPECT_FALSE(state->loadingMore());
  mavuWait(state->fetch(false));  // "Повторить загрузку": the same page again
  EXPECT_EQ(lastQuery().value(QStringLiteral("page")).toString(), QStringLiteral("1"));
  EXPECT_EQ(state->entries().size(), 36);
  EXPECT_FALSE(state->loadMoreError());
}

TEST_F(CatalogueList, ClosingWhileALoadRunsLeavesNothingBehind) {
  const quint64 ended = MavuCatalogClient::endedRequests();
  seedEntries(QStringLiteral("pages"), 3);
  MavuGatewayFault slow = MavuGatewayFault::holdHeaders(300ms);
  gateway.setFault(kMavuCatalogScript, slow);
  auto state = makeState();
  state->start();
  state.reset();
  // The request still reaches the gateway although its state is destroyed. Waiting for it first
  // keeps the next check from comparing zero with zero.
  ASSERT_TRUE(waitFor([&] { return gateway.callsTo(kMavuCatalogScript).size() == 1; }));
  // The held answer comes to a task whose state is gone.
  ASSERT_TRUE(everyCallEnded(ended));
}

TEST_F(CatalogueList, Columns) {
  // Each pair sits on a limit: two columns begin at 660 and three at 1040. A width of 0 still
  // gives one column.
  const std::pair<int, int> cases[] = {{659, 1}, {660, 2}, {1039, 2}, {1040, 3}, {0, 1}};
  for (const auto& [width, columns] : cases) {
    EXPECT_EQ(MavuCatalogListState::columnsForWidth(width), columns) << width;
  }
}

TEST_F(CatalogueList, BookmarksKeepSavingOrderAndSurviveARestart) {
  seedEntries(QStringLiteral("pages"), 4);
  auto state = started();
  // Saved against the order of the list, id 3 before id 1, so that the check below can tell the
  // two orders apart.
  state->toggleSaved(state->entries()[2]);
  state->toggleSaved(state->entries()[0]);
  state->toggleSaved(MavuCatalogEntry::read({{QStringLiteral("title"), QStringLiteral("без id")}}));
  state->setSavedOnly(true);
  EXPECT_EQ(ids(state->visibleItems()), (QStringList{"3", "1", ""}));
  // A second toggle takes the bookmark away again.
  state->toggleSaved(state->entries()[0]);
  EXPECT_FALSE(state->isSaved(QStringLiteral("1")));
  // The new state shares only the preferences file with the old one, so whatever it shows was read
  // from there.
  state.reset();
  auto again = started();
  // The entry without an id is stored but cannot be found again.
  EXPECT_EQ(ids(again->savedEntries()), (QStringList{"3"}));
  // The two are id 3 and the entry without an id; id 1 was removed before the restart.
  EXPECT_EQ(
      MavuPreferences::value(QStringLiteral("mavu_catalog_saved_pages")).toStringList().size(), 2);
}

TEST_F(CatalogueList, ABookmarkBeforeTheStoredOnesAreReadWaitsForThem) {
  MavuPreferences::setValue(QStringLiteral("mavu_catalog_saved_pages"),
                            QStringList{R"({"id":7,"title":"Старая"})", "not json"});
  seedEntries(QStringLiteral("pages"), 2);
  auto state = makeState();
  state->start();
  // Called straight after start, while the stored list is still unread. Writing at once would
  // replace it with this one entry and lose id 7.
  state->toggleSaved(MavuCatalogEntry::read({{QStringLiteral("id"), 9}}));
  EXPECT_FALSE(state->savedLoaded());
  ASSERT_TRUE(waitFor([&] { return state->savedLoaded(); }));
  // The stored entry comes first and the new one after it. The text that is not JSON gives no
  // entry.
  EXPECT_EQ(ids(state->savedEntries()), (QStringList{"7", "9"}));
  EXPECT_EQ(
      MavuPreferences::value(QStringLiteral("mavu_catalog_saved_pages")).toStringList().size(), 2);
}

TEST_F(CatalogueList, AFailedWriteShowsAndKeepsTheStoredState) {
  seedEntries(QStringLiteral("pages"), 2);
  // The bookmarks are loaded from the working store first; only then is the store exchanged for
  // one that cannot write.
  auto state = started();
  // A store whose folder cannot be made: its writes do not reach the file.
  const QString blocker = preferencesDir.filePath(QStringLiteral("blocker"));
  // Opening for writing creates a plain file, and no folder can be made under a file's path. The
  // store set here is shared by the process, and the next fixture's constructor points it at a
  // file of its own again.
  QFile file(blocker);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  MavuPreferences::useFileForTesting(blocker + QStringLiteral("/prefs.ini"));
  state->toggleSaved(state->entries()[0]);
  EXPECT_EQ(state->saveError(), QStringLiteral("Не удалось сохранить закладку."));
  // The bookmark is not kept in memory either, so the screen does not show something that would be
  // gone after a restart.
  EXPECT_FALSE(state->isSaved(QStringLiteral("1")));
  EXPECT_TRUE(
      MavuPreferences::value(QStringLiteral("mavu_catalog_saved_pages")).toStringList().isEmpty());
}

}  // namespace
