// The catalogue's state against the local gateway: paging, the first-page
// cache on an injected clock, answers held back while the key changes,
// failures, the search timer and the section rules.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "operations_fixture.h"
#include "services/cinema/mavu_cinema_catalogue.h"
#include "services/cinema/mavu_cinema_library.h"

using namespace std::chrono_literals;

namespace {

// Keeps nothing: a read finds no value and a write reports success while dropping its text. The
// library these tests build therefore starts empty and never depends on what an earlier test
// stored.
class MemoryStorage : public MavuCinemaStorage {
 public:
  std::optional<QString> read(const QString&) override { return std::nullopt; }
  bool write(const QString&, const QString&) override { return true; }
};

// Order and repeats are kept, so one list comparison checks which titles are held, their order and
// that repeats were removed.
QList<qint64> ids(const QList<MavuMovieRecord>& records) {
  QList<qint64> out;
  for (const MavuMovieRecord& record : records) out.append(record.id);
  return out;
}

class CinemaCatalogueTest : public OperationsFixture {
 protected:
  void SetUp() override { signInDemo(); }

  // Built on first use, which puts it after the sign-in of SetUp. The clock lambda reads `now` at
  // each call, so a test ages the cached pages simply by adding to that field.
  MavuCinemaLibrary& library() {
    if (!_library) {
      _library = std::make_unique<MavuCinemaLibrary>(api(), std::make_shared<MemoryStorage>(),
                                                     [this]() { return now; });
    }
    return *_library;
  }

  // Each screen made here gets the cache held by pages(), so a second screen can show the first
  // page that an earlier one loaded.
  std::unique_ptr<MavuCinemaCatalogue> catalogue(
      std::optional<MavuCinemaSection> section = MavuCinemaSection::home,
      QString query = QString()) {
    return std::make_unique<MavuCinemaCatalogue>(MavuCinemaOperations(api()), pages(), query,
                                                 section, MavuCinemaTimings{40ms});
  }
  // Asked of the library once and then held, so the cache outlives the screens and can still be
  // checked after one is destroyed.
  std::shared_ptr<MavuCinemaPages> pages() {
    if (!_pages) _pages = library().pages();
    return _pages;
  }

  // The next answer of mavu/movies is this data text, written as it stands.
  void moviesOnce(const QByteArray& data) {
    // The data is spliced in as text and not built from JSON values, because the spelling matters:
    // `1.0` and `1e0` must reach the client exactly like that and not rewritten as `1`.
    MavuGatewayFault fault = MavuGatewayFault::raw(
        200, "{\"status\":\"success\",\"data\":" + data + "}", "application/json; charset=utf-8");
    // One answer only; the request after it gets the gateway's normal reply again.
    fault.times = 1;
    gateway.setFault(QStringLiteral("mavu/movies"), fault);
  }
  // The held answer leaves the request open long enough for a test to change the filter or destroy
  // the screen before the reply arrives.
  void holdMoviesOnce(std::chrono::milliseconds hold = 400ms) {
    MavuGatewayFault fault = MavuGatewayFault::holdHeaders(hold);
    fault.times = 1;
    gateway.setFault(QStringLiteral("mavu/movies"), fault);
  }
  qsizetype movieCalls() const { return callCount(QStringLiteral("mavu/movies")); }

  // Moves only when a test adds to it, so page ages are exact to the second however slowly the
  // test runs.
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point(1000h);
  std::unique_ptr<MavuCinemaLibrary> _library;
  std::shared_ptr<MavuCinemaPages> _pages;
};

}  // namespace

struct NextPageForm {
  const char* name;
  // A raw JSON token, quotes included where the value is text.
  const char* json;
  // What nextPage() must report after the first page, which is page 0; no value means there is
  // nothing more to load.
  std::optional<qint64> next;
};

class CinemaNextPage : public CinemaCatalogueTest,
                       public ::testing::WithParamInterface<NextPageForm> {};

// The rule looks at spelling as well as value: `1` and the digit text `"3"` are accepted, while
// `1.0` and `1e0` are refused although both equal 1. A refused value ends the paging and is not an
// error.
TEST_P(CinemaNextPage, AcceptedOnlyAsAWholeNumberAboveTheRequestedPage) {
  auto screen = catalogue();
  moviesOnce(QByteArray("{\"items\":[{\"id\":1}],\"next_page\":") + GetParam().json + "}");
  wait(screen->load(true));
  EXPECT_EQ(screen->nextPage(), GetParam().next);
}

// The value 3 after page 0 shows that a page number may skip ahead; it only has to be above the
// requested one, so 0 and -1 end the list.
INSTANTIATE_TEST_SUITE_P(Forms, CinemaNextPage,
                         ::testing::Values(NextPageForm{"Integer", "1", 1},
                                           NextPageForm{"DigitText", "\"3\"", 3},
                                           NextPageForm{"SamePage", "0", std::nullopt},
                                           NextPageForm{"Below", "-1", std::nullopt},
                                           NextPageForm{"Null", "null", std::nullopt},
                                           NextPageForm{"Text", "\"дальше\"", std::nullopt},
                                           NextPageForm{"Real", "1.0", std::nullopt},
                                           NextPageForm{"Exponent", "1e0", std::nullopt},
                                           NextPageForm{"Fraction", "1.5", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CinemaCatalogueTest, RepliesDropBadAndRepeatedIdsAndReadTheShowcase) {
  auto screen = catalogue();
  // Ids follow the same spelling rule as page numbers: the text "4" counts, 5.0 does not. The bare
  // 7 is not an object and is skipped without spoiling its neighbours.
  moviesOnce(R"({"items":[{"id":3},{"id":"4"},{"id":3},{"id":0},{"id":-2},{"id":"x"},
                {"id":5.0},7,{"id":6}],"next_page":1,
                "showcase":[{"id":0},{"id":9},{"id":"8"},{"id":2e0},{"id":1},{"id":2},{"id":3},
                {"id":4},{"id":5}]})");
  wait(screen->load(true));
  // Of nine entries three stay: the second 3 is a repeat, and 0, -2, "x", 5.0 and the bare 7 are
  // not usable.
  EXPECT_EQ(ids(screen->items()), (QList<qint64>{3, 4, 6}));
  ASSERT_TRUE(screen->showcase().has_value());
  // The showcase is capped at six after the bad ids are removed: 0 and 2e0 drop out, 9, 8, 1, 2, 3
  // and 4 fill the places, and 5 is cut as the seventh.
  EXPECT_EQ(ids(*screen->showcase()), (QList<qint64>{9, 8, 1, 2, 3, 4}));

  // Repeats are checked against the titles already held as well as within the page: 4 came with
  // the first page and 10 appears twice, so a single 10 is added.
  moviesOnce(R"({"items":[{"id":4},{"id":10},{"id":10}],"next_page":"2"})");
  wait(screen->load(false));
  EXPECT_EQ(ids(screen->items()), (QList<qint64>{3, 4, 6, 10}));
  EXPECT_EQ(screen->nextPage(), 2);
  // The subtitle counts the titles held after repeats are removed, not the entries received.
  EXPECT_EQ(screen->subtitle(), QStringLiteral("Загружено 4"));

  moviesOnce(R"({"items":[{"id":4}],"next_page":3})");
  wait(screen->load(false));
  EXPECT_EQ(ids(screen->items()).size(), 4) << "only repeats: nothing added";
  // If the number stayed at 2, the next load would request the same page again and paging would
  // stop making progress.
  EXPECT_EQ(screen->nextPage(), 3) << "but the page still advances";

  // Two states have to stay apart here: a showcase of the wrong type gives an empty list, a
  // missing one gives no value at all.
  moviesOnce(R"({"items":[{"id":1}],"showcase":"none"})");
  wait(screen->load(true));
  ASSERT_TRUE(screen->showcase().has_value());
  EXPECT_TRUE(screen->showcase()->isEmpty()) << "not a list: no showcase";
  moviesOnce(R"({"items":[{"id":1}]})");
  // The clock has not moved since the previous load, yet the new answer arrives: load(true) goes
  // to the gateway even when a fresh page is cached. Only the second argument of load() lets the
  // cache answer.
  wait(screen->load(true));
  EXPECT_FALSE(screen->showcase().has_value()) << "absent: the first titles stand in";
}

// Expected behaviour for one age of the cached page: `shown` means its titles appear before any
// answer arrives, `asks` that a request goes out.
struct CacheAge {
  std::chrono::seconds age;
  bool shown;
  bool asks;
};

class CinemaCacheAge : public CinemaCatalogueTest,
                       public ::testing::WithParamInterface<CacheAge> {};

TEST_P(CinemaCacheAge, FreshShownWithoutRequestStaleShownAndReloadedOldDropped) {
  // This load fills the shared cache. Destroying the screen afterwards leaves the page there, so
  // the titles of the second screen can only come from the cache or from a new request.
  auto first = catalogue();
  wait(first->load(true, true));
  ASSERT_FALSE(first->items().isEmpty());
  first.reset();
  now += GetParam().age;
  // Forgets the request of the first screen, so that the count below belongs to the second one
  // alone.
  gateway.clearCalls();

  auto second = catalogue();
  // The load runs up to its first wait inside this call, so the checks before wait() see exactly
  // what a viewer sees while the answer is still on its way.
  auto loading = second->load(true, true);
  EXPECT_EQ(!second->items().isEmpty(), GetParam().shown);
  EXPECT_EQ(second->loading(), GetParam().asks);
  // Cached titles with a request behind them are a refresh in place. With no cached titles, as at
  // 301s, the screen is loading but not refreshing.
  EXPECT_EQ(second->loading() && second->refreshingInPlace(), GetParam().shown && GetParam().asks)
      << "the thin bar over cached titles";
  wait(std::move(loading));
  EXPECT_EQ(movieCalls(), GetParam().asks ? 1 : 0);
  EXPECT_FALSE(second->items().isEmpty());
}

// The ages sit on both edges. At 29s a page is still fresh, at 30s it is shown but reloaded, at
// 300s it can still be shown, and at 301s it is dropped and the screen waits for the answer.
INSTANTIATE_TEST_SUITE_P(Ages, CinemaCacheAge,
                         ::testing::Values(CacheAge{10s, true, false}, CacheAge{29s, true, false},
                                           CacheAge{30s, true, true}, CacheAge{200s, true, true},
                                           CacheAge{300s, true, true}, CacheAge{301s, false, true}),
                         [](const auto& info) {
                           return "Age" + std::to_string(info.param.age.count());
                         });

// Saving 1 to 8 fills the cache. Reading 1 moves it ahead of the others, which leaves 2 as the
// least recently used, so saving 9 evicts 2 and not 1.
TEST_F(CinemaCatalogueTest, CacheKeepsTheEightMostRecentlyUsedKeys) {
  MavuCinemaPages cache(QStringLiteral("1001"), [this]() { return now; });
  // The keys differ in a single field, which is enough to make them separate entries.
  const auto key = [](int i) { return MavuCinemaKey{"", "", i, "", "all"}; };
  for (int i = 1; i <= 8; ++i) cache.save(key(i), {});
  // Without this read, key 1 would be the oldest entry and the one evicted.
  ASSERT_TRUE(cache.read(key(1)).has_value());  // now the most recent
  cache.save(key(9), {});
  EXPECT_EQ(cache.size(), 8);
  EXPECT_TRUE(cache.contains(key(1)));
  EXPECT_FALSE(cache.contains(key(2)));
  // One second past the 300s for which a page may still be shown.
  now += 301s;
  EXPECT_FALSE(cache.read(key(1)).has_value());
  EXPECT_FALSE(cache.contains(key(1))) << "a stale entry stays removed";
}

TEST_F(CinemaCatalogueTest, CacheFollowsTheClockNotTheWallTime) {
  // savedAt is monotonic: nothing but the injected steady clock ages a page.
  MavuCinemaPages cache(QStringLiteral("1001"), [this]() { return now; });
  const MavuCinemaKey key{"", "", 0, "", "all"};
  cache.save(key, {});
  now += 29s;
  EXPECT_TRUE(cache.fresh(*cache.read(key)));
  now += 1s;
  // At 30s the page is still returned, which the dereference relies on; only its freshness has
  // ended.
  EXPECT_FALSE(cache.fresh(*cache.read(key)));
}

TEST_F(CinemaCatalogueTest, AFilterChangedDuringANextPageDropsThatPage) {
  // Forty extra titles make sure that there is a second page. Their ratings run from 7.0 to 9.0 in
  // steps of 0.5: id 5 gets 7.0, id 7 gets 8.0 and id 9 gets 9.0, so some fall on each side of the
  // 8 checked below.
  for (int id = 1; id <= 40; ++id) {
    model().movies.append(QJsonObject{{"id", id},
                                      {"title", QStringLiteral("Фильм %1").arg(id)},
                                      {"type", "movie"},
                                      {"rating", 7.0 + (id % 5) / 2.0}});
  }
  auto screen = catalogue();
  wait(screen->load(true));
  ASSERT_EQ(screen->nextPage(), 1);
  // Set only after the first page has loaded, so that the held answer is the one for the next
  // page.
  holdMoviesOnce();
  auto more = screen->load(false);
  ASSERT_TRUE(screen->loading());
  // The key changes while the next page is still open. Its titles belong to the old key and must
  // not be appended to the new list.
  screen->selectFilter(QStringLiteral("trending"));
  // It does not matter that a signal may have been sent before the spy exists: the loop below
  // tests loading() before each wait.
  QSignalSpy changes(screen.get(), &MavuCinemaCatalogue::changed);
  wait(std::move(more));
  while (screen->loading()) ASSERT_TRUE(changes.wait(3000));
  EXPECT_EQ(screen->loadedKey()->filter, QStringLiteral("trending"));
  EXPECT_LE(screen->items().size(), 20) << "the dropped next page added nothing";
  QHash<qint64, double> ratings;
  for (const QJsonValue& movie : model().movies) {
    // The rating is looked up by id in the gateway's own data. An id missing there reads as 0 and
    // fails the check too.
    ratings.insert(movie.toObject().value("id").toInteger(),
                   movie.toObject().value("rating").toDouble());
  }
  for (const MavuMovieRecord& item : screen->items())
    EXPECT_GE(ratings.value(item.id), 8) << "only titles of the new key";
}

// The held answer is overtaken by three filter changes. Whatever order the answers arrive in, the
// screen has to end on the last key chosen.
TEST_F(CinemaCatalogueTest, ASupersededLoadCachesNothingAndTheNewestKeyWins) {
  auto screen = catalogue();
  holdMoviesOnce();
  auto older = screen->load(true, true);  // key with no filter, held back
  screen->selectFilter(QStringLiteral("trending"));
  // Back to the key of the held load, and then to a filter already picked once. Comparing keys
  // alone could not tell the earlier load from the later one with the same key.
  screen->selectFilter(QString());
  screen->selectFilter(QStringLiteral("trending"));
  wait(std::move(older));
  QSignalSpy changes(screen.get(), &MavuCinemaCatalogue::changed);
  while (screen->loading()) ASSERT_TRUE(changes.wait(3000));
  EXPECT_EQ(screen->loadedKey()->filter, QStringLiteral("trending"));
  // The winning load is cached under the current key, so a screen opened next can show it at once.
  EXPECT_TRUE(pages()->contains(screen->key()));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/movies")).query.value("filter").toString(), "trending");
}

TEST_F(CinemaCatalogueTest, ClosingMidLoadChangesNothing) {
  auto screen = catalogue();
  holdMoviesOnce();
  auto loading = screen->load(true, true);
  // The screen goes while its load is suspended. The task is still owned by the test and has to
  // finish without an exception and without using the destroyed screen.
  screen.reset();
  EXPECT_NO_THROW(wait(std::move(loading)));
  // The cache outlives the screen, so a late answer could still have been saved into it; an empty
  // cache shows that it was not.
  EXPECT_EQ(pages()->size(), 0);
}

// `purges` says whether the status takes away what was already loaded. With 401 and 403 the viewer
// has lost access, so the titles go; 503 is a passing failure and leaves them.
struct FailureCase {
  int status;
  bool purges;
};

class CinemaFailure : public CinemaCatalogueTest,
                      public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CinemaFailure, OnANextPage) {
  auto screen = catalogue();
  // The first page has to name a next one, or load(false) would have nothing to request and the
  // failure would never happen.
  moviesOnce(R"({"items":[{"id":1}],"next_page":1})");
  wait(screen->load(true));
  answerOnce(QStringLiteral("mavu/movies"),
             QJsonObject{{"status", "error"}, {"message", "Нет доступа к каталогу"}},
             GetParam().status);
  wait(screen->load(false));
  ASSERT_TRUE(screen->error().has_value());
  EXPECT_TRUE(screen->errorOnMore());
  EXPECT_FALSE(screen->loading());
  // Titles, cached page and loaded key go together. If the cached page survived a 401 or 403, the
  // next screen could show titles the viewer may no longer see.
  EXPECT_EQ(screen->items().isEmpty(), GetParam().purges);
  EXPECT_EQ(pages()->contains(screen->key()), !GetParam().purges);
  EXPECT_EQ(screen->loadedKey().has_value(), !GetParam().purges);
  const qsizetype calls = movieCalls();
  screen->loadNearBottom(0);
  EXPECT_EQ(movieCalls(), calls) << "no loading near the bottom while an error shows";
  // A purge also removes the next page number, so load(false) sends no request. Only load(true)
  // leads out of this state; the failing answer was used up, so it gets a normal page.
  if (GetParam().purges) {
    wait(screen->load(false));
    EXPECT_EQ(movieCalls(), calls) << "no next page left";
    wait(screen->load(true));
    EXPECT_FALSE(screen->items().isEmpty()) << "a refresh reloads the first page";
  }
}

INSTANTIATE_TEST_SUITE_P(Statuses, CinemaFailure,
                         ::testing::Values(FailureCase{401, true}, FailureCase{403, true},
                                           FailureCase{503, false}),
                         [](const auto& info) { return std::to_string(info.param.status); });

TEST_F(CinemaCatalogueTest, ADroppedConnectionShowsItsTextAboveTheCatalogue) {
  auto screen = catalogue();
  MavuGatewayFault drop = MavuGatewayFault::dropAfterRequest();
  drop.times = 1;
  gateway.setFault(QStringLiteral("mavu/movies"), drop);
  wait(screen->load(true));
  ASSERT_TRUE(screen->error().has_value());
  // Only the fixed beginning is compared; the rest of the text is printed if the check fails.
  EXPECT_TRUE(screen->error()->startsWith(QStringLiteral("Ошибка сети:")))
      << screen->error()->toStdString();
  // This was a first page, so the error belongs above the catalogue and not at the end of the
  // list.
  EXPECT_FALSE(screen->errorOnMore());
}

TEST_F(CinemaCatalogueTest, SearchTimerAppliesTheTrimmedTextOnce) {
  auto screen = catalogue();
  wait(screen->load(true));
  QSignalSpy requests(screen.get(), &MavuCinemaCatalogue::requested);

  // Typing makes a search pending only while the trimmed text differs from the applied query. "x"
  // differs from the empty query; a single space trims to empty and cancels the wait.
  screen->searchChanged(QStringLiteral("x"));
  EXPECT_TRUE(screen->searchPending());
  screen->searchChanged(QStringLiteral(" "));
  EXPECT_FALSE(screen->searchPending()) << "back to the applied query";

  screen->searchChanged(QStringLiteral("  Орбита "));
  ASSERT_TRUE(requests.wait(3000));
  EXPECT_EQ(screen->query(), QStringLiteral("Орбита"));
  // One request in all, so the cancelled "x" never reached the gateway.
  EXPECT_EQ(requests.count(), 1);

  screen->searchChanged(QStringLiteral("Соседи"));
  // Choosing a filter takes the waiting text with it and stops the timer. Otherwise two loads
  // would follow, the first of them with the old text.
  screen->selectFilter(QStringLiteral("trending"));
  EXPECT_FALSE(screen->searchPending());
  EXPECT_EQ(requests.count(), 2) << "one load with the text and the filter";
  EXPECT_EQ(screen->query(), QStringLiteral("Соседи"));

  screen->applySearch();
  EXPECT_EQ(requests.count(), 2) << "submitting the applied text loads nothing";
}

TEST_F(CinemaCatalogueTest, SectionChangesKeepTheLibraryPagesApart) {
  auto screen = catalogue(MavuCinemaSection::movies);
  // The loop after this also waits for a loaded key, because not loading alone would be true of a
  // screen that has loaded nothing yet.
  screen->start();
  QSignalSpy changes(screen.get(), &MavuCinemaCatalogue::changed);
  while (screen->loading() || !screen->loadedKey()) ASSERT_TRUE(changes.wait(3000));
  const qsizetype calls = movieCalls();

  // The saved section keeps the type of the section left behind. The key is therefore unchanged on
  // the way back to films, and the loaded titles can be used as they are.
  screen->setSection(MavuCinemaSection::saved);
  EXPECT_EQ(screen->type(), QStringLiteral("movie"));
  screen->setSection(MavuCinemaSection::movies);
  EXPECT_EQ(movieCalls(), calls) << "back to films with the same text: no reload";
  EXPECT_FALSE(screen->loading());

  // Home asks for all types, which is a different key, so this change does need a request.
  screen->setSection(MavuCinemaSection::home);
  EXPECT_EQ(screen->type(), QStringLiteral("all"));
  while (screen->loading()) ASSERT_TRUE(changes.wait(3000));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/movies")).query.value("type").toString(), "all");
}

// Russian counts pick the noun form by the last digits: 21 goes with 1, 22 with 2 to 4, and 25
// with the plural. The numbers ending in 11 to 14 are the exception, hence 111 and 112 take the
// plural despite their last digit.
TEST(CinemaCount, Words) {
  const std::tuple<qint64, bool, const char*> rows[] = {
      {21, false, "21 фильм"},     {22, false, "22 фильма"},    {25, false, "25 фильмов"},
      {111, false, "111 фильмов"}, {112, true, "112 сериалов"}, {1, true, "1 сериал"},
      {3, true, "3 сериала"},      {0, false, "0 фильмов"}};
  for (const auto& [count, series, text] : rows)
    EXPECT_EQ(mavuCinemaCount(count, series), QString::fromUtf8(text)) << count;
}

TEST(CinemaRecord, CardTextsAreReadOnceFromTheAnswer) {
  // Each row holds the answer, the title, the short line and the detailed line. Blank titles fall
  // back to the word for the kind. A year may be digit text, but 2019.5 and -5 are left out, as
  // are genres that are not a list or have a blank name. Of several genres the first is used.
  const std::tuple<const char*, const char*, const char*, const char*> rows[] = {
      {R"({"id":1,"title":"  Дюна ","year":2021,"genres":[{"name":" Фантастика "},{"name":"Драма"}]})",
       "Дюна", "2021 · Фантастика", "Фильм · 2021 · Фантастика"},
      {R"({"id":2,"content_type":"series","title":" ","year":"2019"})", "Сериал", "2019",
       "Сериал · 2019"},
      {R"({"id":3,"year":2019.5,"genres":"Драма"})", "Фильм", "", "Фильм"},
      {R"({"id":4,"year":-5,"genres":[{"name":"  "}]})", "Фильм", "", "Фильм"}};
  for (const auto& [json, title, metadata, detail] : rows) {
    const auto record = mavuMovieRecord(decodeMavuJsonNow(QString::fromUtf8(json)).toObject());
    ASSERT_TRUE(record.has_value()) << json;
    EXPECT_EQ(mavuCinemaTitle(*record), QString::fromUtf8(title)) << json;
    EXPECT_EQ(mavuCinemaMetadata(*record), QString::fromUtf8(metadata)) << json;
    // The flag puts the kind in front; when year and genre are both missing, the kind stands alone
    // without a separator.
    EXPECT_EQ(mavuCinemaMetadata(*record, true), QString::fromUtf8(detail)) << json;
  }
}

TEST(CinemaSortChoices, TheEmptySortIsNamedByTheSituation) {
  struct Row {
    const char* filter;
    bool searched;
    const char* sort;
    const char* emptyLabel;
    // Whether "recent" is offered as a fifth choice. It is left out where the empty sort already
    // means the same, unless it is the sort now chosen.
    bool recentOffered;
  };
  // The filter decides before the search does: "trending" gives the same label with and without a
  // query. In the last row "recent" stays on offer beside an equal label, because the current
  // choice needs an entry of its own.
  const Row rows[] = {
      {"", false, "", "Сначала добавленные недавно", false},
      {"", true, "", "По совпадению", true},
      {"trending", false, "", "По умолчанию для популярных", true},
      {"trending", true, "", "По умолчанию для популярных", true},
      {"", false, "recent", "Сначала добавленные недавно", true},
  };
  for (const Row& row : rows) {
    const auto choices = mavuCinemaSortChoices(QString::fromUtf8(row.filter), row.searched,
                                               QString::fromUtf8(row.sort));
    // Stops here if the list is short, since the checks below read positions 1 to 3 directly.
    ASSERT_GE(choices.size(), 4);
    EXPECT_EQ(choices.first(), std::make_pair(QString(), QString::fromUtf8(row.emptyLabel)))
        << row.filter << row.searched << row.sort;
    EXPECT_EQ(choices.at(1).second, QStringLiteral("По просмотрам"));
    EXPECT_EQ(choices.at(2).second, QStringLiteral("По году выпуска"));
    EXPECT_EQ(choices.at(3).second, QStringLiteral("По названию"));
    EXPECT_EQ(choices.size() == 5 && choices.last().first == QLatin1String("recent"),
              row.recentOffered)
        << row.filter << row.searched << row.sort;
  }
  // The empty filter has two names, one for the label and a shorter one for the chip. The values
  // "premium" and "rating" get the general word for access and for sorting.
  EXPECT_EQ(mavuCinemaFilterLabel(QString()), QStringLiteral("Любой доступ"));
  EXPECT_EQ(mavuCinemaFilterChipLabel(QString()), QStringLiteral("Все"));
  EXPECT_EQ(mavuCinemaFilterLabel(QStringLiteral("premium")), QStringLiteral("Доступ"));
  EXPECT_EQ(mavuCinemaSortLabel(QStringLiteral("rating")), QStringLiteral("Сортировка"));
}

TEST_F(CinemaCatalogueTest, ActiveFiltersAreNamedInOrderAndEachRemovesItsPart) {
  model().genres = QJsonArray{
      QJsonObject{{"id", 7}, {"name", "Драма"}}, QJsonObject{{"id", 0}, {"name", "Все"}},
      QJsonObject{{"id", "x"}, {"name", "Буквы"}}, QJsonObject{{"id", 9}, {"name", "  "}},
      QJsonObject{{"id", "12"}, {"name", " Комедия "}}};
  auto screen = catalogue();
  QSignalSpy changes(screen.get(), &MavuCinemaCatalogue::changed);
  // Titles and genres need not arrive together, so the loop waits until both are there.
  screen->start();
  while (screen->genres().isEmpty() || screen->loading()) ASSERT_TRUE(changes.wait(10000));
  // Id 0 cannot be listed because 0 means that no genre is chosen. The digit text "12" is accepted
  // as a number, and its name is trimmed.
  EXPECT_EQ(screen->genres(),
            (QList<MavuCinemaGenre>{{7, QStringLiteral("Драма")}, {12, QStringLiteral("Комедия")}}))
      << "no id 0, no text id, no blank name";
  EXPECT_TRUE(screen->activeFilters().isEmpty());

  using Kind = MavuCinemaActiveFilter::Kind;
  // The arguments come as filter, sort, genre, but the active filters are always listed as filter,
  // genre, sort.
  screen->applySheet(QStringLiteral("trending"), QStringLiteral("recent"), 7);
  EXPECT_EQ(
      screen->activeFilters(),
      (QList<MavuCinemaActiveFilter>{{Kind::filter, QStringLiteral("Популярное")},
                                     {Kind::genre, QStringLiteral("Драма")},
                                     {Kind::sort, QStringLiteral("Сначала добавленные недавно")}}));
  // A genre id that is not in the list still filters, so it needs a visible entry to be removed
  // by; it gets the general word in the same position.
  screen->pickGenre(99);
  EXPECT_EQ(screen->activeFilters().at(1).label, QStringLiteral("Жанр")) << "not in the list";

  screen->removeActive(Kind::genre);
  EXPECT_EQ(screen->genreId(), 0);
  screen->removeActive(Kind::sort);
  EXPECT_TRUE(screen->sort().isEmpty());
  EXPECT_EQ(screen->filter(), QStringLiteral("trending"));
  screen->removeActive(Kind::filter);
  EXPECT_TRUE(screen->activeFilters().isEmpty());
  while (screen->loading()) ASSERT_TRUE(changes.wait(10000));
  // The removals start loads faster than they finish, so all but the last are superseded. Equal
  // keys prove that the titles shown belong to the final state.
  EXPECT_EQ(screen->loadedKey(), screen->key()) << "the last change is what loaded";
}
