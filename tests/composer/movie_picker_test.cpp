// The film picker's state against the local gateway: paging, the search
// pause, superseded answers and the rows' readings.
#include <QJsonArray>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <chrono>

#include "operations_fixture.h"
#include "widgets/composer/mavu_chat_movie_picker_state.h"

using namespace std::chrono_literals;

namespace {

// One path serves the catalogue, its later pages and the search, so call counts on it cover all
// three; the query tells them apart.
const QString kMovies = QStringLiteral("mavu/movies");

// Runs the event loop until the condition holds, for five seconds at most. The function returns
// void because ASSERT_TRUE needs that, and a timeout leaves just this function: the test is marked
// as failed, but its next lines still run.
template <typename Predicate>
void waitUntil(Predicate predicate) {
  ASSERT_TRUE(QTest::qWaitFor(predicate, 5000));
}

// A default QJsonValue as the second argument is written as null, which the picker reads as the
// end of the catalogue.
QJsonObject page(QJsonArray items, QJsonValue next) {
  return {{"items", items}, {"next_page", next}};
}

}  // namespace

class MoviePicker : public OperationsFixture {
 protected:
  void SetUp() override { signInDemo(); }
};

TEST_F(MoviePicker, PagesTheCatalogueAndListsATitleOnceAtItsFirstPlace) {
  MavuChatMoviePickerState picker(operations<MavuCinemaOperations>());
  picker.start();
  waitUntil([&] { return !picker.loading(); });
  ASSERT_FALSE(picker.failed());
  const int first = int(picker.items().size());
  EXPECT_EQ(first, 20);
  // Pages count from 0: the first request asked for page 0, and 1 is the one to ask for next.
  ASSERT_EQ(picker.nextPage(), 1) << "the demo holds more than 20 films";
  EXPECT_EQ(lastCall(kMovies).query.value("page"), 0);

  // The next page repeats the first title: it keeps its place.
  const MavuMovieRecord repeated = picker.items().first();
  answerDataOnce(kMovies, page(QJsonArray{QJsonObject{{"id", 9001}, {"title", "Новый"}},
                                          QJsonObject{{"id", repeated.id},
                                                      {"title", repeated.title},
                                                      {"poster", repeated.poster}}},
                               QJsonValue()));
  picker.loadMore();
  waitUntil([&] { return !picker.loading(); });
  // Two rows arrived and one was known, so the list grows from 20 to 21. The known film also does
  // not move behind the new one.
  EXPECT_EQ(picker.items().size(), first + 1);
  EXPECT_EQ(picker.items().first().id, repeated.id);
  EXPECT_EQ(picker.items().last().title, "Новый");
  EXPECT_FALSE(picker.nextPage());
}

TEST_F(MoviePicker, NextPageEndsUnlessItIsAboveThePageAsked) {
  struct Case {
    QJsonValue next;
    std::optional<int> expected;
  };
  // Each case answers a request for page 0, so a next page must be a whole number above 0, as a
  // number or as digits. 0 would ask for the same page again, and 1.5 is not rounded.
  const QList<Case> cases = {
      {QJsonValue(), std::nullopt},
      {QJsonValue(QJsonValue::Undefined), std::nullopt},
      {"x", std::nullopt},
      {0, std::nullopt},
      {-1, std::nullopt},
      {1, 1},
      {"3", 3},
      {1.5, std::nullopt},
  };
  for (const Case& c : cases) {
    QJsonObject answer{{"items", QJsonArray{QJsonObject{{"id", 1}}}}};
    // An undefined value stands for a missing key, which is a different answer from a key holding
    // null.
    if (!c.next.isUndefined()) answer.insert("next_page", c.next);
    answerDataOnce(kMovies, answer);
    MavuChatMoviePickerState picker(operations<MavuCinemaOperations>());
    picker.start();
    waitUntil([&] { return !picker.loading(); });
    EXPECT_EQ(picker.nextPage(), c.expected) << c.next.toVariant().toString().toStdString();
  }
}

TEST_F(MoviePicker, ItemsWithoutAUsableIdAreLeftOut) {
  // The id may be under "id" or "movie_id" and may be written as digits. Rows with no id, zero, a
  // negative number or a word are skipped, and so is a plain string among the records; the other
  // rows still load.
  answerDataOnce(kMovies, page(QJsonArray{QJsonObject{{"id", 5}, {"title", "a"}},
                                          QJsonObject{{"movie_id", "6"}, {"title", "b"}},
                                          QJsonObject{{"title", "no id"}}, QJsonObject{{"id", 0}},
                                          QJsonObject{{"id", -3}}, QJsonObject{{"id", "seven"}},
                                          "not a record"},
                               QJsonValue()));
  MavuChatMoviePickerState picker(operations<MavuCinemaOperations>());
  picker.start();
  waitUntil([&] { return !picker.loading(); });
  QList<qint64> ids;
  for (const MavuMovieRecord& item : picker.items()) ids.append(item.id);
  EXPECT_EQ(ids, QList<qint64>({5, 6}));
}

TEST_F(MoviePicker, TypingSendsOneSearchAfterThePauseAndSubmittingAtOnce) {
  // A pause of 100 ms keeps the test short and is still long enough to look at the state before it
  // ends.
  MavuChatMoviePickerState picker(operations<MavuCinemaOperations>(), {.debounce = 100ms});
  picker.start();
  waitUntil([&] { return !picker.loading(); });
  const qsizetype calls = callCount(kMovies);
  // The event loop does not run between the three changes, so the pause cannot end early and each
  // change starts it anew.
  for (const QString& text : {QStringLiteral("С"), QStringLiteral("Се"), QStringLiteral("Сев")}) {
    picker.searchChanged(text, false);
  }
  // The old results go at the first letter, and the picker already counts as loading during the
  // pause, before anything is sent.
  EXPECT_TRUE(picker.items().isEmpty());
  EXPECT_TRUE(picker.loading());
  EXPECT_EQ(callCount(kMovies), calls) << "nothing before the pause";
  waitUntil([&] { return callCount(kMovies) == calls + 1 && !picker.loading(); });
  EXPECT_EQ(lastCall(kMovies).query.value("query"), "Сев");
  EXPECT_FALSE(picker.searchPending()) << "the one search went; nothing else waits";
  EXPECT_EQ(callCount(kMovies), calls + 1);

  picker.searchChanged("Север", false);
  EXPECT_TRUE(picker.searchPending());
  // Submitting cancels the waiting search for "Север" and sends the trimmed text. The total of
  // calls + 2 below shows that the cancelled one did not go out later.
  picker.searchChanged("  Ветер ", true);
  EXPECT_FALSE(picker.searchPending()) << "at once, the pause cancelled";
  waitUntil([&] { return !picker.loading(); });
  EXPECT_EQ(lastCall(kMovies).query.value("query"), "Ветер");
  EXPECT_EQ(callCount(kMovies), calls + 2);
}

TEST_F(MoviePicker, AStaleSearchPageIsDropped) {
  MavuChatMoviePickerState picker(operations<MavuCinemaOperations>());
  picker.start();
  waitUntil([&] { return !picker.loading(); });
  // Prepares the answer to the next request and keeps it back until the returned gate is released.
  // It applies to one call, so each of the two searches gets a gate and a film of its own.
  const auto hold = [&](qint64 id) {
    auto gate = std::make_shared<MavuGatewayGate>();
    MavuGatewayFault fault = MavuGatewayFault::held(
        gate, 200,
        QJsonObject{{"status", "success"},
                    {"data", page(QJsonArray{QJsonObject{{"id", id}}}, QJsonValue())}});
    fault.times = 1;
    gateway.setFault(kMovies, fault);
    return gate;
  };
  const qsizetype calls = callCount(kMovies);
  auto old = hold(55);
  picker.searchChanged("old", true);
  const int oldGeneration = picker.generation();
  // The first request must have reached the gateway before the next fault is set, or the new fault
  // could take the place of the one meant for it.
  waitUntil([&] { return callCount(kMovies) == calls + 1; });
  auto fresh = hold(77);
  picker.searchChanged("new", true);
  waitUntil([&] { return callCount(kMovies) == calls + 2; });
  // The older answer arrives first and changes nothing.
  QSignalSpy settled(&picker, &MavuChatMoviePickerState::settled);
  old->release();
  waitUntil([&] { return !settled.isEmpty(); });
  EXPECT_EQ(settled.first().first().toInt(), oldGeneration);
  EXPECT_TRUE(picker.items().isEmpty());
  // The newer search is still open, so the late end of the old one must not switch the loading
  // state off.
  EXPECT_TRUE(picker.loading());
  fresh->release();
  waitUntil([&] { return !picker.loading(); });
  ASSERT_EQ(picker.items().size(), 1);
  EXPECT_EQ(picker.items().first().id, 77);
}

TEST_F(MoviePicker, AFailedLaterPageKeepsTheItems) {
  MavuChatMoviePickerState picker(operations<MavuCinemaOperations>());
  picker.start();
  waitUntil([&] { return !picker.loading(); });
  // Fails one call; the next one gets the gateway's normal page.
  answerOnce(kMovies, {{"status", "error"}, {"message", "Сбой"}}, 500);
  picker.loadMore();
  waitUntil([&] { return !picker.loading(); });
  EXPECT_TRUE(picker.failed());
  EXPECT_EQ(picker.items().size(), 20);
  // The page to ask for stays at 1, so calling loadMore() again repeats the failed page and skips
  // nothing.
  EXPECT_EQ(picker.nextPage(), 1);
  picker.loadMore();
  waitUntil([&] { return !picker.loading(); });
  EXPECT_FALSE(picker.failed());
  EXPECT_EQ(lastCall(kMovies).query.value("page"), 1);
}

TEST_F(MoviePicker, RowReadings) {
  using S = MavuChatMoviePickerState;
  // A listed title: the reading the picker's page gives its rows.
  const auto read = [](QJsonObject item) {
    // Every row needs an id to be read as a record, and the result is dereferenced without a
    // check.
    item.insert("id", 1);
    return *mavuPickedMovieRecord(item);
  };
  struct Case {
    QJsonObject item;
    QString subtitle;
  };
  // Without a content type the row reads as a film. The release year is tried first and "year" is
  // used when it is no good, as with 0 and 1999. A year that is not a positive number is left out
  // together with its dot.
  const QList<Case> subtitles = {
      {{{"content_type", "series"}, {"release_year", 2019}}, "Сериал · 2019"},
      {{{"content_type", "movie"}, {"release_year", "2001"}}, "Фильм · 2001"},
      {{{"release_year", 0}, {"year", 1999}}, "Фильм · 1999"},
      {{{"year", "x"}}, "Фильм"},
      {{{"release_year", -5}}, "Фильм"},
  };
  for (const Case& c : subtitles) EXPECT_EQ(S::subtitle(read(c.item)), c.subtitle);
  EXPECT_EQ(S::title(read({})), "Без названия");
  EXPECT_EQ(S::title(read({{"title", "Север"}})), "Север");

  struct Poster {
    const char* url;
    bool shown;
  };
  // A poster needs https, a host and no user name or password in the address. Anything else gives
  // no address at all, and the row has no poster to load.
  const QList<Poster> posters = {
      {"https://localhost/p.jpg", true},
      {"http://localhost/p.jpg", false},
      {"https:///p.jpg", false},
      {"https://u:p@localhost/p.jpg", false},
      {"https://u@localhost/p.jpg", false},
      {"", false},
      {"not a url", false},
  };
  for (const Poster& p : posters) {
    EXPECT_EQ(S::posterUrl(read({{"poster", p.url}})).has_value(), p.shown) << p.url;
  }
}
