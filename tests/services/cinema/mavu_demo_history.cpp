#include "mavu_demo_history.h"

#include <QtCore/QJsonObject>

#include <chrono>

#include "services/cinema/mavu_cinema_history.h"
#include "services/cinema/mavu_cinema_operations.h"

namespace {

struct DemoRecord {
  qint64 id;
  const char* episode;
  double watched;  // share of the title's length
};

// Oldest first: each write goes to the top of the history.
constexpr DemoRecord kRecords[] = {
    {503, "", 0.18},
    {5072, "Сезон 2 · Серия 2", 0.63},
    {501, "", 0.42},
};

constexpr std::chrono::milliseconds kFilmLength = std::chrono::seconds(60);

}  // namespace

QCoro::Task<int> mavuSeedDemoHistory(MavuCinemaOperations& operations, MavuCinemaHistory& history) {
  if (!history.items().isEmpty()) co_return 0;
  int written = 0;
  for (const DemoRecord& record : kRecords) {
    auto reading = operations.movieDetail(record.id);
    const MavuMovieDetail detail = co_await std::move(reading);
    MavuCinemaProgress progress;
    progress.id = record.id;
    progress.title = detail.title;
    progress.poster = detail.poster;
    progress.episode = QString::fromUtf8(record.episode);
    // What the player records: the length of the file it plays (the demo
    // site's films all run a minute), not the catalogue's running time.
    progress.duration = kFilmLength;
    progress.position = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double, std::milli>(double(kFilmLength.count()) * record.watched));
    auto writing = history.write(record.id, progress);
    co_await std::move(writing);
    ++written;
  }
  co_return written;
}
