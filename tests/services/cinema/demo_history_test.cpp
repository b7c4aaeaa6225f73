// The demo account's seeded watching history: what scripts/run writes before
// the program starts, read from the demo site's titles.
#include <gtest/gtest.h>

#include <map>

#include "mavu_demo_history.h"
#include "operations_fixture.h"
#include "services/cinema/mavu_cinema_history.h"
#include "services/cinema/mavu_cinema_library.h"
#include "services/cinema/mavu_cinema_operations.h"

namespace {

class DemoHistory : public OperationsFixture {
 protected:
  void SetUp() override { signInDemo(); }
};

}  // namespace

TEST_F(DemoHistory, AnEmptyHistoryGetsThreeTitlesPartWatchedAndAFullOneIsLeftAlone) {
  auto storage = std::make_shared<MavuMemoryCinemaStorage>();
  MavuCinemaLibrary library(api(), storage);
  std::shared_ptr<MavuCinemaHistory> history = library.history();
  ASSERT_NE(history, nullptr);
  MavuCinemaOperations& titles = operations<MavuCinemaOperations>();
  EXPECT_EQ(mavuWait(mavuSeedDemoHistory(titles, *history)), 3);

  // Newest first: the film, the series' episode, the other film.
  const QList<MavuCinemaProgress> items = history->items();
  ASSERT_EQ(items.size(), 3);
  const qint64 order[] = {501, 5072, 503};
  for (int i = 0; i < 3; ++i) {
    const MavuCinemaProgress& item = items.at(i);
    EXPECT_EQ(item.id, order[i]);
    EXPECT_TRUE(item.valid()) << item.id;
    const MavuMovieDetail detail = mavuWait(titles.movieDetail(item.id));
    EXPECT_EQ(item.title, detail.title);
    EXPECT_EQ(item.poster, detail.poster);
    EXPECT_GT(item.fraction(), 0.1);
    EXPECT_LT(item.fraction(), 0.9);
  }
  EXPECT_EQ(items.at(1).episode, QString::fromUtf8("Сезон 2 · Серия 2"));
  EXPECT_TRUE(items.at(0).episode.isEmpty());
  ASSERT_EQ(storage->texts.size(), 1u);

  // Seeding again, or over the user's own records, changes nothing.
  const std::map<QString, QString> stored = storage->texts;
  EXPECT_EQ(mavuWait(mavuSeedDemoHistory(titles, *history)), 0);
  EXPECT_EQ(storage->texts, stored);
  mavuWait(history->write(501, std::nullopt));
  mavuWait(history->write(503, std::nullopt));
  const std::map<QString, QString> own = storage->texts;
  EXPECT_EQ(mavuWait(mavuSeedDemoHistory(titles, *history)), 0);
  EXPECT_EQ(history->items().size(), 1);
  EXPECT_EQ(storage->texts, own);
}
