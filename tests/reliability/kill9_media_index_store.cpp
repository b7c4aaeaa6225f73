/*
 * Checks the media cache's index against a fixed set of files that prepare() puts on disk. Each
 * write() registers one generation under one of those files in rotation, so the index should hold
 * the latest kFiles generations, or fewer at the start. read() recovers the generations from the
 * entries' titles and requires an unbroken run of them. prepare() must finish before the first
 * write() or read(), since read() expects every file to be listed even before an index exists.
 */
#include "kill9_media_index_store.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <stdexcept>

#include "kill9_environment.h"
#include "kill9_generation.h"
#include "services/media_cache/mavu_cache_store.h"
#include "services/preferences/mavu_preferences.h"
#include "services/session/mavu_account_storage.h"

namespace {

QString mediaId(int file) { return QStringLiteral("music:kill9-%1").arg(file); }

QString titleOf(int generation) { return QStringLiteral("поколение %1").arg(generation); }

// Runs while `_cache` is being initialised, so the preferences are redirected before the cache
// exists.
MavuMediaCache::Options cacheOptions(Kill9Environment& environment) {
  // The limits the cache reads stay in the campaign's folder.
  MavuPreferences::useFileForTesting(environment.preferencesFile());
  MavuApi* api = &environment.api();
  MavuMediaCache::Options options;
  options.supportFolder = QDir(environment.folder()).filePath(QStringLiteral("support"));
  options.cacheFolder = QDir(environment.folder()).filePath(QStringLiteral("cache"));
  // Captures the client's plain pointer, so the environment must outlive the store.
  options.accountName = [api]() { return MavuAccountStorage::accountName(*api); };
  options.deviceSpace = [](QString) -> QCoro::Task<std::optional<MavuDeviceSpace>> {
    co_return std::nullopt;
  };
  return options;
}

}  // namespace

Kill9MediaIndexStore::Kill9MediaIndexStore(Kill9Environment& environment)
    : _cache(cacheOptions(environment)) {}

QCoro::Task<void> Kill9MediaIndexStore::prepare() {
  auto naming = _cache.accountFolder();
  const std::optional<QString> folder = co_await std::move(naming);
  if (!folder) throw std::runtime_error("the media cache found no account folder");
  for (int file = 0; file < kFiles; ++file) {
    // The path comes from the cache's own targetIn(), so that the listing can match the file with
    // the media id that write() registers.
    QFile media(mavu::cache::targetIn(*folder, mediaId(file), QStringLiteral("mp3")));
    if (!media.open(QIODevice::WriteOnly) || media.write(QByteArray(2048, 'm')) != 2048) {
      throw std::runtime_error("a saved file could not be made");
    }
  }
}

QCoro::Task<void> Kill9MediaIndexStore::write(int generation) {
  // Generation g takes over the entry of generation g - kFiles, because both map to the same media
  // id. Only that one entry is meant to change.
  auto saving = _cache.registerCached(QStringLiteral("mp3"), QStringLiteral("music"),
                                      mediaId(generation % kFiles), QStringLiteral("Kill9"),
                                      titleOf(generation));
  co_await std::move(saving);
}

QCoro::Task<Kill9Reading> Kill9MediaIndexStore::read() {
  Kill9Check check;
  auto naming = _cache.accountFolder();
  const std::optional<QString> folder = co_await std::move(naming);
  if (!check.expect(folder.has_value(), QStringLiteral("no account folder"))) {
    co_return check.reading(std::nullopt);
  }
  // Noted before the listing, so the answer describes the folder as it was found, whatever the
  // listing does.
  const bool exists = QFile::exists(QDir(*folder).filePath(QString::fromLatin1(kMavuIndexName)));
  auto listing = _cache.listDownloads();
  const QList<MavuCachedDownload> listed = co_await std::move(listing);
  // A saved file the index does not name is listed as a legacy download.
  QList<MavuCachedDownload> downloads;
  for (const MavuCachedDownload& download : listed) {
    if (!download.isLegacy()) downloads.append(download);
  }
  // Counts indexed and legacy files together: a lost index entry turns its file into a legacy one
  // and leaves this total unchanged.
  check.expect(listed.size() == kFiles,
               QStringLiteral("%1 downloads listed of %2 files").arg(listed.size()).arg(kFiles));
  // With only legacy files left, no generation has landed, which is acceptable only while there is
  // no index file.
  if (downloads.isEmpty()) {
    check.expect(!exists, QStringLiteral("the index is there but lists nothing"));
    co_return check.reading(std::nullopt);
  }
  QSet<int> generations;
  int newest = 0;
  for (const MavuCachedDownload& download : downloads) {
    bool number = false;
    // Takes all that follows the first space, so "поколение 12" gives 12. Rebuilding the title
    // below also rejects forms that merely parse, such as "012".
    const int generation = download.title.section(QLatin1Char(' '), 1).toInt(&number);
    if (!check.expect(number && download.title == titleOf(generation) &&
                          download.mediaId == mediaId(generation % kFiles),
                      QStringLiteral("entry %1 titled %2").arg(download.mediaId, download.title))) {
      co_return check.reading(std::nullopt);
    }
    generations.insert(generation);
    newest = std::max(newest, generation);
  }
  // Were kFiles 8, a newest of 3 would expect 1 to 3, and a newest of 10 would expect 3 to 10. An
  // entry titled with generation 0 leaves `newest` at 0 and this set empty, so it counts as
  // damage.
  QSet<int> expected;
  for (int generation = newest; generation > 0 && generation > newest - kFiles; --generation) {
    expected.insert(generation);
  }
  // The set hides duplicates, so the sizes are compared as well to catch two entries of one
  // generation.
  check.expect(generations == expected && downloads.size() == expected.size(),
               QStringLiteral("%1 entries for generation %2").arg(downloads.size()).arg(newest));
  co_return check.reading(newest);
}
