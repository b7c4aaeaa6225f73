/*
 * Keeps downloaded media in a folder per account: finds files, downloads missing ones, records
 * them in the folder's index, evicts and removes them, and reports usage and limits. download
 * answers from disk, joins a transfer running for the same target, or starts one, which fetches
 * into a .part file and has commit put it in place. Disk work runs on worker threads, while the
 * coroutines keep the shared bookkeeping of running transfers. Where a task needs both turns, it
 * takes _writes before the folder's index chain; the reverse order could leave two tasks waiting
 * for each other.
 */
#include "services/media_cache/mavu_media_cache.h"

#include "base/mavu_private_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QSettings>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include "base/mavu_signal_wait.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

#include "services/gateway/mavu_api.h"
#include "services/media_cache/mavu_cache_errors.h"
#include "services/media_cache/mavu_cache_usage.h"
#include "services/preferences/mavu_preferences.h"

namespace cache = mavu::cache;

namespace {

// Holds a chain's turn until the scope ends, however it ends; a chain gone
// with its cache has nobody left to hand the turn to.
class Turn {
 public:
  // Built only after acquire() has answered, since the destructor gives back exactly this ticket.
  // The QPointer turns null when the queue is deleted, which is how the destructor notices that.
  Turn(MavuSerialQueue& queue, quint64 ticket) : _queue(&queue), _ticket(ticket) {}
  ~Turn() {
    if (_queue) _queue->release(_ticket);
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

 private:
  QPointer<MavuSerialQueue> _queue;
  quint64 _ticket;
};

QString limitKey(MavuCacheCategory category) {
  return QStringLiteral("mavu_cache_limit_gb_") + mavuCategoryName(category);
}

// Worker results cross back with their failure, whatever its type.
template <typename T>
struct Outcome {
  // One of the two is set when the job ends: the value on return, the failure on a throw.
  std::optional<T> value;
  std::exception_ptr failure;
};

}  // namespace

// A task of the cache may still wait for a worker, the transport or the
// account when the cache goes. Each keeps this, and after every wait looks at
// `alive` before it touches the cache; work that outlives it ends as cancelled.
struct MavuMediaCache::Shared {
  bool alive = true;
  // Ends a task whose cache went while it waited.
  void check() const;
  QThreadPool pool;
  // Body pieces of running downloads, apart from the index and eviction work.
  QThreadPool writer;
  // What the worker last read or wrote of each index.
  cache::IndexMemo memo;
};

namespace {

template <typename T>
QCoro::Task<T> runOn(QThreadPool& pool, std::function<T()> job) {
  // The job catches its own exceptions and returns them inside the Outcome, so the future itself
  // finishes normally and the waiting coroutine rethrows the original exception.
  QFuture<Outcome<T>> future = QtConcurrent::run(&pool, [job = std::move(job)] {
    Outcome<T> out;
    try {
      out.value.emplace(job());
    } catch (...) {
      out.failure = std::current_exception();
    }
    return out;
  });
  Outcome<T> out = co_await future;
  if (out.failure) std::rethrow_exception(out.failure);
  co_return std::move(*out.value);
}

// The free-space hook has to hand back a task even when the cache is gone; this one touches no
// member.
QCoro::Task<std::optional<qint64>> noSpaceAnswer() { co_return std::nullopt; }

}  // namespace

void MavuMediaCache::Shared::check() const {
  if (!alive) throw MavuDownloadCancelled();
}

MavuMediaCache::MavuMediaCache(Options options, QObject* parent)
    : QObject(parent), _options(std::move(options)), _shared(std::make_shared<Shared>()) {
  // Two threads mean that two jobs can run at the same time, so the pool gives no ordering.
  // Whatever must not overlap is kept apart by the _writes queue and the index chains.
  _shared->pool.setMaxThreadCount(2);
  _shared->writer.setMaxThreadCount(2);
}

MavuMediaCache::~MavuMediaCache() {
  // Cleared before the aborts, so that a transfer woken by them already sees the cache as gone and
  // does not touch its members.
  _shared->alive = false;
  // Each transfer owns its fetch; stopped here, it ends as cancelled.
  for (MavuCacheFetch* fetch : std::as_const(_clients)) fetch->abort();
  // Jobs already handed to the pools run to their end here, so a rename or an index write is not
  // cut off halfway.
  _shared->pool.waitForDone();
  _shared->writer.waitForDone();
  qDeleteAll(_indexWrites);
}

// Works on its arguments alone, which lets transfer and commit use it for cleaning up after the
// cache is gone. onWorker reads a member and therefore needs a live cache.
template <typename T>
QCoro::Task<T> MavuMediaCache::work(std::shared_ptr<Shared> shared, std::function<T()> job) {
  // Holding `shared` keeps the pool while the job runs, cache or no cache.
  auto running = runOn<T>(shared->pool, std::move(job));
  co_return co_await std::move(running);
}

template <typename T>
QCoro::Task<T> MavuMediaCache::onWorker(std::function<T()> job) {
  return work<T>(_shared, std::move(job));
}

QString MavuMediaCache::root() const {
  return QDir(_options.supportFolder).filePath(QString::fromLatin1(kMavuOfflineRootName));
}

QString MavuMediaCache::legacyChatDirectory() const {
  return QDir(_options.cacheFolder).filePath(QStringLiteral("mavu_media_v1"));
}

// Answers none when nobody is signed in, that is for a missing or empty account name, and also
// when the folder cannot be made. The caller must check `shared` again before touching members,
// because the last wait here is not followed by a check.
QCoro::Task<std::optional<QString>> MavuMediaCache::accountFolder() {
  // The local copy keeps the flag readable after a wait, when `this` may no longer exist. The
  // other coroutines here take theirs for the same reason.
  const std::shared_ptr<Shared> shared = _shared;
  auto nameTask = _options.accountName();
  const std::optional<QString> name = co_await std::move(nameTask);
  shared->check();
  if (!name || name->isEmpty()) co_return std::nullopt;
  const QString rootPath = root();
  const QString folder = QDir(rootPath).filePath(cache::accountFolderName(*name));
  auto made = onWorker<bool>([rootPath, folder] {
    if (!mavuMakePrivateFolder(rootPath) || !mavuMakePrivateFolder(folder)) return false;
    mavuTightenPrivateTreeOnce(rootPath);
    return true;
  });
  if (!co_await std::move(made)) co_return std::nullopt;
  co_return folder;
}

// Finds a usable file for the media id and extension, and marks it as recently used. A blank id is
// a miss, while a bad extension is refused before any wait.
QCoro::Task<std::optional<QString>> MavuMediaCache::cachedFile(QString mediaId, QString extension) {
  const std::shared_ptr<Shared> shared = _shared;
  if (mediaId.trimmed().isEmpty()) co_return std::nullopt;
  const QString normalized = cache::requireExtension(extension);
  auto folderTask = accountFolder();
  const std::optional<QString> folder = co_await std::move(folderTask);
  if (!folder) co_return std::nullopt;
  shared->check();
  const QString target = cache::targetIn(*folder, mediaId, normalized);
  auto usable = onWorker<std::optional<QString>>([target]() -> std::optional<QString> {
    QFile file(target);
    if (!file.exists()) return std::nullopt;
    // A file shorter than the minimum for its type is deleted and reported as a miss, so that
    // download fetches it again instead of answering with it.
    if (file.size() < cache::minimumBytes(target)) {
      file.remove();
      return std::nullopt;
    }
    // Eviction takes the oldest modification first: a hit moves to the back.
    if (!file.open(QIODevice::ReadWrite) ||
        !file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime)) {
      return std::nullopt;
    }
    return target;
  });
  std::optional<QString> found = co_await std::move(usable);
  shared->check();
  co_return found;
}

// Makes the folder's queue on first use. The map owns it until dropIndexChain or the destructor
// deletes it, so callers hold only a reference.
MavuSerialQueue& MavuMediaCache::indexChain(const QString& folder) {
  MavuSerialQueue*& chain = _indexWrites[folder];
  if (!chain) chain = new MavuSerialQueue;
  return *chain;
}

void MavuMediaCache::dropIndexChain(const QString& folder) {
  const auto it = _indexWrites.find(folder);
  // A queue that still has work must stay, or a later change to the same index would get a second
  // queue and run beside the first.
  if (it != _indexWrites.end() && (*it)->idle()) {
    (*it)->deleteLater();
    // Erased at once, so the next change to this folder starts a new queue while the old one waits
    // for the event loop to delete it.
    _indexWrites.erase(it);
  }
}

// Builds the index entry and passes it to mutateIndex. It does not take the _writes turn itself:
// registerCached, saveInTurn and commit already hold it when they call.
QCoro::Task<void> MavuMediaCache::saveMetadata(QString folder, QString extension,
                                               MavuCacheCategory kind, QString mediaId,
                                               std::optional<bool> studio, QString subtitle,
                                               QString title, bool automatic) {
  const QDateTime now = QDateTime::currentDateTime();
  // The second argument is the millisecond part scaled by 1000, so 123 ms is passed as 123000.
  const QString savedAt = cache::savedAtText(now, now.time().msec() * 1000);
  MavuOrderedObject entry =
      cache::metadataEntry(mediaId, kind, title, subtitle, extension, savedAt, studio);
  auto save = mutateIndex(folder, [entry, automatic](cache::IndexRead& index) {
    if (index.status == cache::IndexRead::Status::Unreadable) {
      // Rewriting it would drop every title it holds.
      throw MavuCacheError(MavuCacheError::Kind::File,
                           QStringLiteral("Не удалось прочитать список загрузок"));
    }
    // The answer goes back to mutateIndex, which skips the write when nothing changed.
    return cache::applySave(index.items, entry, automatic);
  });
  co_await std::move(save);
}

// Reads, changes and writes one folder's index in that folder's turn; the
// mutation answers whether anything changed.
QCoro::Task<void> MavuMediaCache::mutateIndex(QString folder, IndexMutation mutation) {
  // Reading and writing inside one turn is what keeps two changes to the same index from
  // overwriting each other. The chain is per folder, so different accounts do not wait for one
  // another.
  const std::shared_ptr<Shared> shared = _shared;
  MavuSerialQueue& chain = indexChain(folder);
  auto ticketTask = chain.acquire();
  const quint64 ticket = co_await std::move(ticketTask);
  {
    // The inner scope ends the turn before dropIndexChain below, so idle() is asked only after
    // this task has given its ticket back.
    Turn turn(chain, ticket);
    auto write = onWorker<bool>([folder, mutation, memo = &shared->memo] {
      cache::IndexRead index = cache::readIndex(folder, memo);
      if (!mutation(index)) return false;
      // An empty text means success; anything else is the message that the caller gets to see as a
      // file error.
      const QString error = cache::writeIndex(folder, index.items, memo);
      if (!error.isEmpty()) throw MavuCacheError(MavuCacheError::Kind::File, error);
      return true;
    });
    co_await std::move(write);
  }
  // Written is written: only the chain's bookkeeping goes with the cache.
  if (shared->alive) dropIndexChain(folder);
}

// Adds an index entry for a file that is already on disk. The _writes turn spans both the lookup
// and the save, so remove or clear cannot delete the file between them.
QCoro::Task<void> MavuMediaCache::registerCached(QString extension, QString kind, QString mediaId,
                                                 QString subtitle, QString title,
                                                 std::optional<bool> studio) {
  const std::shared_ptr<Shared> shared = _shared;
  auto ticketTask = _writes.acquire();
  const quint64 ticket = co_await std::move(ticketTask);
  Turn turn(_writes, ticket);
  const std::optional<MavuCacheCategory> category = mavuCategoryFromName(kind);
  if (!category) throw std::invalid_argument(kind.toStdString());
  auto lookup = cachedFile(mediaId, extension);
  const std::optional<QString> file = co_await std::move(lookup);
  // Without a file there is nothing to describe: no entry is written and no signal goes out.
  if (!file) co_return;
  shared->check();
  auto save = saveMetadata(QFileInfo(*file).path(), cache::requireExtension(extension), *category,
                           mediaId, studio, subtitle, title, false);
  co_await std::move(save);
  shared->check();
  if (*category == MavuCacheCategory::music) Q_EMIT musicLibraryChanged();
}

// Reads the index and the folder without taking a turn, then removes the entries that the listing
// dropped in a separate turn. The returned list is that of the first read, so a download saved
// meanwhile shows up on the next call.
QCoro::Task<QList<MavuCachedDownload>> MavuMediaCache::listDownloads() {
  const std::shared_ptr<Shared> shared = _shared;
  auto folderTask = accountFolder();
  const std::optional<QString> folder = co_await std::move(folderTask);
  if (!folder) co_return {};
  shared->check();
  const QString path = *folder;
  auto read = onWorker<cache::Listing>([path, memo = &shared->memo] {
    const cache::IndexRead index = cache::readIndex(path, memo);
    if (index.status == cache::IndexRead::Status::Unreadable) {
      throw MavuCacheError(MavuCacheError::Kind::File,
                           QStringLiteral("Не удалось прочитать список загрузок"));
    }
    return cache::listFolder(path, index.items);
  });
  cache::Listing listing = co_await std::move(read);
  shared->check();
  if (!listing.dropped.isEmpty()) {
    // By content: an entry saved since the read above survives.
    auto prune = mutateIndex(path, [dropped = listing.dropped](cache::IndexRead& index) {
      // The index is read anew in its turn, so its status is checked again: unless it reads well,
      // nothing is pruned or written.
      return index.status == cache::IndexRead::Status::Ok &&
             cache::pruneEntries(index.items, dropped);
    });
    co_await std::move(prune);
  }
  co_return listing.downloads;
}

// Deletes the file first and its index entry afterwards. If the file cannot be deleted, the
// exception leaves the entry in place, so the download stays listed and can be removed later.
QCoro::Task<void> MavuMediaCache::remove(QString mediaId, QString extension) {
  const std::shared_ptr<Shared> shared = _shared;
  auto ticketTask = _writes.acquire();
  const quint64 ticket = co_await std::move(ticketTask);
  Turn turn(_writes, ticket);
  auto folderTask = accountFolder();
  const std::optional<QString> folder = co_await std::move(folderTask);
  if (!folder) co_return;
  shared->check();
  const QString normalized = cache::requireExtension(extension);
  const QString target = cache::removalTarget(*folder, mediaId, normalized);
  // Checked after the waits, because a transfer may have started during them. Deleting now would
  // take the .part file away from the running fetch.
  if (_downloads.contains(target)) {
    throw MavuCacheError(MavuCacheError::Kind::State,
                         QStringLiteral("Дождитесь окончания загрузки"));
  }
  auto erase = onWorker<bool>([target] {
    // Files that do not exist are skipped, so an entry whose file is already gone can still be
    // removed.
    for (const QString& path : {target, target + QStringLiteral(".part")}) {
      QFile file(path);
      if (file.exists() && !file.remove()) {
        throw MavuCacheError(MavuCacheError::Kind::File, file.errorString());
      }
    }
    return true;
  });
  co_await std::move(erase);
  shared->check();
  // An id with this prefix is removed by file alone; the index is left as it is.
  if (!mediaId.startsWith(QLatin1String("legacy:"))) {
    auto drop = mutateIndex(*folder, [mediaId](cache::IndexRead& index) {
      return index.status == cache::IndexRead::Status::Ok &&
             index.items.removeIf([&](const MavuOrderedObject& item) {
               return mavuValueText(item.value(QStringLiteral("media_id"))) == mediaId;
             }) > 0;
    });
    co_await std::move(drop);
  }
  shared->check();
  Q_EMIT changed();
  if (normalized == QLatin1String("mp3")) Q_EMIT musicLibraryChanged();
}

// Empties the signed-in account's folder, index included. It is refused while a transfer there is
// still running, since that transfer needs the folder for its .part file.
QCoro::Task<void> MavuMediaCache::clear() {
  const std::shared_ptr<Shared> shared = _shared;
  auto ticketTask = _writes.acquire();
  const quint64 ticket = co_await std::move(ticketTask);
  Turn turn(_writes, ticket);
  auto folderTask = accountFolder();
  const std::optional<QString> folder = co_await std::move(folderTask);
  if (!folder) co_return;
  shared->check();
  const QString prefix = *folder + QDir::separator();
  for (const auto& [path, record] : std::as_const(_active)) {
    if (path.startsWith(prefix)) {
      throw MavuCacheError(MavuCacheError::Kind::State,
                           QStringLiteral("Дождитесь окончания загрузок"));
    }
  }
  const QString path = *folder;
  auto erase = onWorker<bool>([path, memo = &shared->memo] {
    // Forgotten before the deletion, so that even one that fails halfway leaves no remembered
    // index standing for a file that may be gone.
    memo->forget(path);
    if (!QDir(path).removeRecursively()) {
      throw MavuCacheError(MavuCacheError::Kind::File,
                           QStringLiteral("Не удалось удалить папку загрузок"));
    }
    return true;
  });
  co_await std::move(erase);
  shared->check();
  Q_EMIT changed();
  Q_EMIT musicLibraryChanged();
}

// A missing or non-numeric setting gives the category's default. The result is then held within 0
// to 1024: a stored 5000 reads as 1024 and a stored -3 as 0.
int MavuMediaCache::readLimitGb(MavuCacheCategory category) {
  bool ok = false;
  const qint64 stored = MavuPreferences::value(limitKey(category)).toLongLong(&ok);
  const qint64 value = ok ? stored : mavuCategoryDefaultLimitGb(category);
  return static_cast<int>(std::clamp<qint64>(value, 0, 1024));
}

qint64 MavuMediaCache::limitBytes(MavuCacheCategory category) {
  // Widened before the shift, because 2 << 30 no longer fits a 32-bit int. A limit of 2 becomes
  // 2147483648 bytes.
  return static_cast<qint64>(readLimitGb(category)) << 30;
}

// Saves the limit and then evicts down to it. If the eviction fails, the new limit stays saved and
// the caller still gets the failure.
QCoro::Task<void> MavuMediaCache::setLimit(MavuCacheCategory category, int gigabytes) {
  if (gigabytes < 0 || gigabytes > 1024) throw std::out_of_range(std::to_string(gigabytes));
  const std::shared_ptr<Shared> shared = _shared;
  auto ticketTask = _writes.acquire();
  const quint64 ticket = co_await std::move(ticketTask);
  // Held back until the turn is over and the signals are out: files may have been deleted before
  // the failure, and listeners have to hear of that.
  std::exception_ptr failure;
  {
    Turn turn(_writes, ticket);
    try {
      // MavuPreferences drops failed writes, so this one is checked: written
      // to the file now, no store error, and the value reads back.
      QSettings& store = MavuPreferences::store();
      store.setValue(limitKey(category), gigabytes);
      store.sync();
      if (store.status() != QSettings::NoError ||
          store.value(limitKey(category)).toInt() != gigabytes) {
        throw MavuCacheError(MavuCacheError::Kind::State,
                             QStringLiteral("Не удалось сохранить лимит кэша"));
      }
      const QString rootPath = root();
      const QString legacy = legacyChatDirectory();
      const QSet<QString> active = activePaths();
      const qint64 limit = static_cast<qint64>(gigabytes) << 30;
      auto evict =
          onWorker<bool>([rootPath, legacy, category, limit, active, memo = &shared->memo] {
            // With nothing incoming, only the surplus goes: 5 GB stored under a new limit of 3 GB
            // frees at least 2 GB. Passing false for automatic lets files go that are not
            // automatic as well.
            cache::makeRoom(rootPath, legacy, category, limit, 0, false, active, memo);
            return true;
          });
      co_await std::move(evict);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  shared->check();
  Q_EMIT changed();
  if (category == MavuCacheCategory::music) Q_EMIT musicLibraryChanged();
  if (failure) std::rethrow_exception(failure);
}

// An exception from the query, like an impossible answer, becomes none, so callers have to handle
// only a missing value.
QCoro::Task<std::optional<MavuDeviceSpace>> MavuMediaCache::deviceSpace(QString directory) {
  if (!_options.deviceSpace) co_return std::nullopt;
  if (directory.isEmpty()) directory = _options.supportFolder;
  std::optional<MavuDeviceSpace> answer;
  try {
    auto query = _options.deviceSpace(directory);
    answer = co_await std::move(query);
  } catch (...) {
    co_return std::nullopt;
  }
  if (!answer || answer->total <= 0 || answer->free < 0) co_return std::nullopt;
  // Free space above the total is cut back to the total rather than rejected.
  answer->free = std::min(answer->free, answer->total);
  co_return answer;
}

QCoro::Task<MavuCacheStorage> MavuMediaCache::storage() {
  const std::shared_ptr<Shared> shared = _shared;
  const QString rootPath = root();
  const QString legacy = legacyChatDirectory();
  auto scan = onWorker<QList<MavuCacheEntry>>([rootPath, legacy, memo = &shared->memo] {
    // No category is given, so the sums cover all account folders and the legacy chat folder, not
    // just the signed-in account.
    return cache::cacheEntries(rootPath, legacy, std::nullopt, memo);
  });
  // Started before the scan is awaited, so both run side by side and the members are read while
  // the cache is certain to exist.
  auto space = deviceSpace();
  MavuCacheStorage out;
  // Categories without files thus show as 0 instead of being absent.
  for (MavuCacheCategory category : kMavuCacheCategories) out.usedBytes[category] = 0;
  const QList<MavuCacheEntry> entries = co_await std::move(scan);
  for (const MavuCacheEntry& entry : entries) out.usedBytes[entry.category] += entry.size;
  out.device = co_await std::move(space);
  shared->check();
  for (MavuCacheCategory category : kMavuCacheCategories) {
    out.limitsGb[category] = readLimitGb(category);
  }
  co_return out;
}

// The target paths of running transfers, which makeRoom must not delete.
QSet<QString> MavuMediaCache::activePaths() const {
  QSet<QString> paths;
  for (const auto& [path, record] : _active) paths.insert(path);
  return paths;
}

QList<MavuDownloadProgress> MavuMediaCache::activeDownloads() const {
  QList<MavuDownloadProgress> out;
  out.reserve(_active.size());
  for (const auto& [path, record] : _active) out.append(record);
  return out;
}

// Saves metadata for a file that download did not have to fetch itself. The caller must not
// already hold the _writes turn, or it would wait for itself.
QCoro::Task<void> MavuMediaCache::saveInTurn(QString folder, QString extension,
                                             MavuCacheCategory kind, QString mediaId, QString title,
                                             MavuDownloadOptions options) {
  const std::shared_ptr<Shared> shared = _shared;
  auto ticketTask = _writes.acquire();
  const quint64 ticket = co_await std::move(ticketTask);
  Turn turn(_writes, ticket);
  shared->check();
  auto save = saveMetadata(folder, extension, kind, mediaId, options.studio, options.subtitle,
                           title, options.automatic);
  co_await std::move(save);
}

QCoro::Task<std::optional<qint64>> MavuMediaCache::freeSpaceOf(QString folder) {
  auto query = deviceSpace(folder);
  const std::optional<MavuDeviceSpace> space = co_await std::move(query);
  if (!space) co_return std::nullopt;
  co_return space->free;
}

// Stores the fraction in the transfer's record before emitting the signal, so a listener that asks
// activeDownloads sees the new value.
void MavuMediaCache::report(const QString& path, double fraction,
                            const std::function<void(double)>& onProgress) {
  for (auto& [activePath, record] : _active) {
    if (activePath == path) record = record.withProgress(fraction);
  }
  Q_EMIT changed();
  if (!onProgress) return;
  try {
    onProgress(fraction);
  } catch (...) {
    // The caller's own failure is no failure of the download.
  }
}

// Checks its arguments, then answers in one of three ways: from disk, from a transfer already
// running for the same target, or from a new one. The first two still save the metadata, so the
// latest title and options reach the index.
QCoro::Task<QString> MavuMediaCache::download(MavuApi& api, QString extension, QString kind,
                                              qint64 maxBytes, QString mediaId, QString url,
                                              QString title, MavuDownloadOptions options) {
  const std::shared_ptr<Shared> shared = _shared;
  const QUrl source(url, QUrl::StrictMode);
  if (!source.isValid() || !cache::isCacheableSource(api.siteUrl(), source)) {
    throw MavuCacheError(MavuCacheError::Kind::Format,
                         QStringLiteral("Скачивание разрешено только с сервера MAVU"));
  }
  const std::optional<MavuCacheCategory> category = mavuCategoryFromName(kind);
  if (!category) throw std::invalid_argument(kind.toStdString());
  // Accepts 1024 bytes up to 1 << 40, which equals the largest category limit of 1024 GB.
  if (maxBytes < 1024 || maxBytes > (qint64(1) << 40)) {
    throw std::invalid_argument("maxBytes: " + std::to_string(maxBytes));
  }
  const QString normalized = cache::requireExtension(extension);
  // All the transfer needs of the client, taken before the first wait.
  MavuHttpClient::Options transport = mavuTransferTransport(api);
  const QUrl site = api.siteUrl();
  std::optional<QString> folder;
  // A blank id skips the account lookup and ends in the same state error as a missing account.
  if (!mediaId.trimmed().isEmpty()) {
    auto folderTask = accountFolder();
    folder = co_await std::move(folderTask);
  }
  if (!folder) {
    throw MavuCacheError(MavuCacheError::Kind::State,
                         QStringLiteral("Войдите в MAVU, чтобы сохранить файл в кэш"));
  }
  shared->check();
  const QString target = cache::targetIn(*folder, mediaId, normalized);
  auto lookup = cachedFile(mediaId, normalized);
  const std::optional<QString> hit = co_await std::move(lookup);
  shared->check();
  if (hit) {
    auto save = saveInTurn(*folder, normalized, *category, mediaId, title, options);
    co_await std::move(save);
    co_return *hit;
  }
  // A joining caller shares the running transfer's result and failure. Its own address, size limit
  // and progress callback are not used, since the fetch was set up with those of the first caller.
  if (const std::shared_ptr<MavuCachePending> running = _downloads.value(target)) {
    if (!running->done) {
      auto settled = mavuSignalOrGone(running.get(), &MavuCachePending::settled);
      co_await settled;
    }
    shared->check();
    if (running->failure) std::rethrow_exception(running->failure);
    auto save = saveInTurn(*folder, normalized, *category, mediaId, title, options);
    co_await std::move(save);
    co_return running->path;
  }
  // No wait lies between the lookup above and the registration at the start of transfer, so two
  // callers cannot both start fetching the same target.
  auto fetching = transfer(std::move(transport), site, target, normalized, *category, maxBytes,
                           mediaId, source, title, options);
  co_return co_await std::move(fetching);
}

// Owns one download from registration to cleanup. Success, failure and cancelling all pass through
// the same ending, which clears the bookkeeping, settles the waiting callers and only then returns
// or throws.
QCoro::Task<QString> MavuMediaCache::transfer(MavuHttpClient::Options transport, QUrl site,
                                              QString target, QString extension,
                                              MavuCacheCategory kind, qint64 maxBytes,
                                              QString mediaId, QUrl url, QString title,
                                              MavuDownloadOptions options) {
  const std::shared_ptr<Shared> shared = _shared;
  _active.append({target, MavuDownloadProgress{mediaId, mavuCategoryName(kind), title,
                                               options.subtitle, std::nullopt}});
  Q_EMIT changed();
  auto pending = std::make_shared<MavuCachePending>();
  _downloads.insert(target, pending);
  const QString folder = QFileInfo(target).path();
  // The hooks run inside the fetch, which this task owns and which may
  // resume after the cache went.
  MavuCacheFetch::Hooks hooks;
  hooks.cancelled = [shared, this, target] {
    // The flag is tested first: once the cache is gone, `this` must not be used, and the short
    // circuit prevents it.
    return !shared->alive || _cancelled.contains(target);
  };
  hooks.progress = [shared, this, target, onProgress = options.onProgress](double fraction) {
    if (shared->alive) report(target, fraction, onProgress);
  };
  hooks.freeSpace = [shared, this, folder]() -> QCoro::Task<std::optional<qint64>> {
    if (!shared->alive) return noSpaceAnswer();
    return freeSpaceOf(folder);
  };
  // This shared pointer points at the writer pool but shares ownership of the whole Shared, so the
  // pool lasts as long as the fetch holds it.
  auto* fetch =
      new MavuCacheFetch(std::move(transport), site, _timings,
                         std::shared_ptr<QThreadPool>(shared, &shared->writer), std::move(hooks));
  _clients.insert(target, fetch);
  const QString part = target + QStringLiteral(".part");
  std::exception_ptr failure;
  try {
    // The smaller bound counts: with maxBytes at 5 GB and a category limit of 2 GB, the fetch gets
    // 2 GB. A category limit of 0 switches caching off.
    const qint64 limit = std::min(maxBytes, limitBytes(kind));
    if (limit == 0) {
      throw MavuCacheError(MavuCacheError::Kind::State,
                           QStringLiteral("Кэш для этой категории отключён"));
    }
    auto run = fetch->run(url, limit, part);
    const qint64 received = co_await std::move(run);
    shared->check();
    auto committing = commit(part, target, extension, kind, received, mediaId, title, options);
    co_await std::move(committing);
    shared->check();
    report(target, 1.0, options.onProgress);
  } catch (...) {
    // Kept for later, because a coroutine cannot wait inside a catch block and the cleanup below
    // has to wait for a worker.
    failure = std::current_exception();
  }
  // Cancelling wins over whatever the transfer failed with meanwhile; so
  // does the cache going.
  if (failure && (!shared->alive || _cancelled.contains(target))) {
    failure = std::make_exception_ptr(MavuDownloadCancelled());
  }
  // After a successful commit the .part file has been renamed and there is nothing to delete;
  // after a failure this removes what was fetched.
  auto cleanup = work<bool>(shared, [part] {
    QFile::remove(part);
    return true;
  });
  co_await std::move(cleanup);
  fetch->deleteLater();
  // The cache may also have gone during the cleanup. Its members are then out of reach, but
  // callers who joined still have to be released.
  if (!shared->alive) {
    failure = std::make_exception_ptr(MavuDownloadCancelled());
    pending->settle(target, failure);
    std::rethrow_exception(failure);
  }
  // Cleared before settle, so that a caller woken by it finds no trace of this transfer and can
  // start a new one.
  if (_downloads.value(target) == pending) _downloads.remove(target);
  _active.removeIf([&](const auto& entry) { return entry.first == target; });
  _clients.remove(target);
  _cancelled.remove(target);
  _committing.remove(target);
  pending->settle(target, failure);
  Q_EMIT changed();
  if (kind == MavuCacheCategory::music) Q_EMIT musicLibraryChanged();
  if (failure) std::rethrow_exception(failure);
  co_return target;
}

// Makes room, moves the finished file into place and records it, all in one _writes turn, so that
// no other commit can claim the space just freed.
QCoro::Task<void> MavuMediaCache::commit(QString part, QString target, QString extension,
                                         MavuCacheCategory kind, qint64 received, QString mediaId,
                                         QString title, MavuDownloadOptions options) {
  const std::shared_ptr<Shared> shared = _shared;
  auto ticketTask = _writes.acquire();
  const quint64 ticket = co_await std::move(ticketTask);
  Turn turn(_writes, ticket);
  shared->check();
  // A cancel may have arrived while this task was waiting for its turn.
  if (_cancelled.contains(target)) throw MavuDownloadCancelled();
  // From here on the download can no longer be cancelled.
  _committing.insert(target);
  const QString rootPath = root();
  const QString legacy = legacyChatDirectory();
  // Read again here, since setLimit may have changed it during the transfer.
  const qint64 limit = limitBytes(kind);
  QSet<QString> active = activePaths();
  active.remove(target);
  const bool automatic = options.automatic;
  auto place = onWorker<bool>([rootPath, legacy, kind, limit, received, automatic, active, part,
                               target, memo = &shared->memo] {
    // Room comes before the rename: if eviction fails, the file is still a .part and transfer
    // deletes it.
    cache::makeRoom(rootPath, legacy, kind, limit, received, automatic, active, memo);
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) !=
        0) {
      throw MavuCacheError(MavuCacheError::Kind::File,
                           QStringLiteral("Не удалось сохранить файл загрузки"));
    }
    return true;
  });
  co_await std::move(place);
  std::exception_ptr failure;
  try {
    // With the cache gone its index chain is gone too: no file stays
    // without its entry.
    shared->check();
    auto save = saveMetadata(QFileInfo(target).path(), extension, kind, mediaId, options.studio,
                             options.subtitle, title, automatic);
    co_await std::move(save);
  } catch (...) {
    failure = std::current_exception();
  }
  // A file that could not be recorded is deleted again before the failure is passed on. This goes
  // through work because the cache may be the thing that is gone.
  if (failure) {
    auto drop = work<bool>(shared, [target] { return QFile::remove(target); });
    co_await std::move(drop);
    std::rethrow_exception(failure);
  }
}

// Answers true when the download was marked for cancelling, without waiting for it to end;
// transfer clears the records itself. It answers false when no account or matching download is
// found, or when the file is already being committed.
QCoro::Task<bool> MavuMediaCache::cancel(QString mediaId) {
  const std::shared_ptr<Shared> shared = _shared;
  auto folderTask = accountFolder();
  const std::optional<QString> folder = co_await std::move(folderTask);
  if (!folder) co_return false;
  shared->check();
  const QString prefix = *folder + QDir::separator();
  for (const auto& [path, record] : std::as_const(_active)) {
    if (record.mediaId != mediaId || !path.startsWith(prefix)) continue;
    if (_committing.contains(path)) co_return false;
    // Marked before the abort, so that transfer reports the resulting error as a cancellation.
    _cancelled.insert(path);
    if (MavuCacheFetch* fetch = _clients.value(path)) fetch->abort();
    Q_EMIT changed();
    // Returning right after the signal matters: a listener may change _active, and the loop must
    // not go on over it.
    co_return true;
  }
  co_return false;
}
