/*
 * Derives a whole music library state from a generation number, writes it through MavuMusicLibrary
 * and derives the same state again to judge what a later load reads. Both stores take the library
 * from library(), which loads it on the first call and returns the same object afterwards. The
 * library store adds one played track per generation, so its first write must find the preceding
 * generation already loaded. The catalogue store replaces the whole list and needs no predecessor.
 * Both readers take the generation from the first entry and check the rest against it.
 */
#include "kill9_music_stores.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

#include "base/mavu_signal_wait.h"
#include "kill9_environment.h"
#include "kill9_generation.h"

namespace {

// Generations 1, 2, 3 and 4 give 22, 39, 56 and 13 tracks. 17 shares no factor with 60, so a
// length comes back only after 60 generations and neighbours differ in size, growing or shrinking.
int catalogueTracks(int generation) { return 5 + (generation * 17) % 60; }

// Rows stay below 64, so dividing by 1000 gives the generation back and the remainder gives the
// row: generation 3, row 7 is 3007. The widening comes before the multiplication to keep large
// generations from overflowing an int.
qint64 catalogueTrack(int generation, int row) { return qint64(generation) * 1000 + row; }

}  // namespace

// Only the reference is kept, so the environment must outlive the store.
Kill9MusicStore::Kill9MusicStore(Kill9Environment& environment) : _environment(environment) {}

QCoro::Task<MavuMusicLibrary*> Kill9MusicStore::library() {
  // The load happens once per store object; seeing what another process wrote since takes a new
  // store.
  if (!_library) {
    _library = std::make_unique<MavuMusicLibrary>(
        _environment.api(),
        MavuMusicLibraryOptions{
            .folder = QDir(_environment.folder()).filePath(QStringLiteral("mavu_music")),
            .productionHost = {}});
    auto loading = _library->load();
    co_await std::move(loading);
    // With no path, the exists checks of the readers would look in the wrong place and take a lost
    // file for a store never written.
    if (_library->libraryFile().isEmpty()) {
      throw std::runtime_error("the music library found no account to name its file by");
    }
  }
  co_return _library.get();
}

// ---- The library and its queue ----

QCoro::Task<void> Kill9MusicLibraryStore::write(int generation) {
  auto opening = library();
  MavuMusicLibrary* library = co_await std::move(opening);
  // Each generation changes the one before: a writer goes on from the
  // generation its own start read.
  if (!_continued) {
    // Generation 1 needs an empty store, which value_or(0) turns into 0; a writer started at 8
    // needs 7 on disk. Going on from anything else would mix two histories in the recent list and
    // the queue.
    const Kill9Reading start = inspect(*library);
    if (!start.damage.isEmpty() || start.generation.value_or(0) != generation - 1) {
      throw std::runtime_error(QStringLiteral("the writer's start read generation %1 (%2), not %3")
                                   .arg(start.generation.value_or(0))
                                   .arg(start.damage)
                                   .arg(generation - 1)
                                   .toStdString());
    }
    // Later writes skip the check, since this same object made the generation before them.
    _continued = true;
  }
  // The one save of the change tells whether it landed; the wait resumes
  // through the event loop, after this connection has run.
  bool ok = false;
  // Connected before markPlayed(), so the result of its save cannot be missed.
  const QMetaObject::Connection told =
      QObject::connect(library, &MavuMusicLibrary::saveWritten, library,
                       [&ok](quint64, bool landed) { ok = landed; });
  auto landing =
      mavuSignalWithin(library, &MavuMusicLibrary::saveWritten, std::chrono::milliseconds(-1));
  library->markPlayed(kill9TrackId(generation));
  const bool came = co_await std::move(landing);
  // The lambda writes to a local of this coroutine, so the connection must end before the frame
  // does.
  QObject::disconnect(told);
  if (!came || !ok) throw std::runtime_error("the library file was not written");
}

QCoro::Task<Kill9Reading> Kill9MusicLibraryStore::read() {
  auto opening = library();
  MavuMusicLibrary* library = co_await std::move(opening);
  co_return inspect(*library);
}

Kill9Reading Kill9MusicLibraryStore::inspect(const MavuMusicLibrary& library) {
  Kill9Check check;
  const bool exists = QFile::exists(library.libraryFile());
  const QStringList& recent = library.recent();
  // An empty recent list counts as "nothing stored" only when the file is absent and the queue is
  // empty too; otherwise it is damage.
  if (recent.isEmpty()) {
    check.expect(!exists && library.pending().isEmpty(),
                 QStringLiteral("the library file is there but reads as nothing"));
    return check.reading(std::nullopt);
  }
  bool number = false;
  const int generation = int(recent.first().toLongLong(&number, 16));
  if (!check.expect(number && generation > 0, QStringLiteral("last played ") + recent.first())) {
    return check.reading(std::nullopt);
  }
  // Newest first and cut at the limit: generation 3 expects tracks 3, 2, 1. Comparing whole lists
  // also catches a wrong order or a repeated track.
  QStringList expected;
  for (int played = generation; played > 0 && expected.size() < MavuMusicLibrary::kRecentLimit;
       --played) {
    expected.append(kill9TrackId(played));
  }
  check.expect(recent == expected,
               QStringLiteral("the recent list of generation %1 holds %2 tracks")
                   .arg(generation)
                   .arg(recent.size()));
  const QList<MavuOrderedObject>& pending = library.pending();
  check.expect(pending.size() == std::min(generation, MavuMusicLibrary::kPendingLimit),
               QStringLiteral("the queue of generation %1 holds %2 actions")
                   .arg(generation)
                   .arg(pending.size()));
  // The queue runs oldest first, so index 0 is track 1. Past the limit the first tracks are still
  // the ones expected. The loop stops at the first fault because only that one is kept.
  for (qsizetype at = 0; at < pending.size() && !check.failed(); ++at) {
    check.expect(
        pending.at(at).value(QStringLiteral("action")).toString() == QLatin1String("played") &&
            pending.at(at).value(QStringLiteral("id")).toString() == kill9TrackId(at + 1),
        QStringLiteral("queued action %1 of generation %2 is %3")
            .arg(at)
            .arg(generation)
            .arg(QString::fromUtf8(pending.at(at).toJson())));
  }
  return check.reading(generation);
}

// ---- The catalogue ----

QCoro::Task<void> Kill9MusicCatalogueStore::write(int generation) {
  auto opening = library();
  MavuMusicLibrary* library = co_await std::move(opening);
  QList<QJsonObject> tracks;
  for (int row = 0; row < catalogueTracks(generation); ++row) {
    tracks.append(QJsonObject{{QStringLiteral("id"), kill9TrackId(catalogueTrack(generation, row))},
                              {QStringLiteral("title"), kill9RowText(generation, row)}});
  }
  library->cacheCatalog(std::move(tracks));
  // The catalogue's writer tells nobody; its worker is waited for here, in
  // the writer program only.
  if (!library->waitForWrites(-1)) throw std::runtime_error("the catalogue write never ended");
}

QCoro::Task<Kill9Reading> Kill9MusicCatalogueStore::read() {
  auto opening = library();
  MavuMusicLibrary* library = co_await std::move(opening);
  Kill9Check check;
  const bool exists = QFile::exists(library->libraryFile() + QStringLiteral(".catalog.json"));
  const QList<QJsonObject>& tracks = *library->tracks();
  if (!library->hasCatalog() || tracks.isEmpty()) {
    check.expect(!exists, QStringLiteral("the catalogue file is there but reads as nothing"));
    co_return check.reading(std::nullopt);
  }
  bool number = false;
  // Row 0 of generation 12 has the id 12000, so a remainder other than 0 means the list does not
  // begin with its first row.
  const qint64 first = tracks.first().value(QLatin1String("id")).toString().toLongLong(&number, 16);
  const int generation = int(first / 1000);
  if (!check.expect(
          number && generation > 0 && first % 1000 == 0,
          QStringLiteral("first track ") + tracks.first().value(QLatin1String("id")).toString())) {
    co_return check.reading(std::nullopt);
  }
  // A list cut short may still hold well-formed rows; only the count gives it away.
  check.expect(tracks.size() == catalogueTracks(generation),
               QStringLiteral("%1 tracks of generation %2").arg(tracks.size()).arg(generation));
  for (qsizetype row = 0; row < tracks.size() && !check.failed(); ++row) {
    const QJsonObject& track = tracks.at(row);
    check.expect(
        track.value(QLatin1String("id")).toString() ==
                kill9TrackId(catalogueTrack(generation, int(row))) &&
            track.value(QLatin1String("title")).toString() == kill9RowText(generation, int(row)),
        QStringLiteral("track %1 of generation %2").arg(row).arg(generation));
  }
  co_return check.reading(generation);
}
