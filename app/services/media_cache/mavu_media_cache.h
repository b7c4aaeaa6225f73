// The offline media cache of one running application, held by the services
// context. State lives on the UI thread; file work runs on a worker in chain
// order: one first-in, first-out write chain (a failure never blocks the
// next) and one index chain per account folder. A write action may await an
// index chain, never the reverse.
#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "services/gateway/mavu_serial_queue.h"
#include "services/media_cache/mavu_cache_category.h"
#include "services/media_cache/mavu_cache_fetch.h"
#include "services/media_cache/mavu_cache_store.h"

class MavuApi;

// A running transfer that later calls for the same file wait on.
class MavuCachePending : public QObject {
  Q_OBJECT

 public:
  bool done = false;
  QString path;
  std::exception_ptr failure;

  void settle(QString result, std::exception_ptr error) {
    done = true;
    path = std::move(result);
    failure = std::move(error);
    Q_EMIT settled();
  }

 Q_SIGNALS:
  void settled();
};

struct MavuDeviceSpace {
  qint64 free = 0;
  qint64 total = 0;
};

struct MavuCacheStorage {
  std::optional<MavuDeviceSpace> device;
  QMap<MavuCacheCategory, int> limitsGb;
  QMap<MavuCacheCategory, qint64> usedBytes;
};

// One running download as the downloads screen shows it; replaced, never
// changed in place.
struct MavuDownloadProgress {
  QString mediaId;
  QString kind;
  QString title;
  QString subtitle;
  // None until the first report, and throughout when no length was announced.
  std::optional<double> progress;

  MavuDownloadProgress withProgress(double fraction) const {
    MavuDownloadProgress copy = *this;
    copy.progress = fraction;
    return copy;
  }
};

// What a download call may add besides its required values.
struct MavuDownloadOptions {
  // The program fetches it on its own (eviction takes these first).
  bool automatic = false;
  std::function<void(double)> onProgress;
  std::optional<bool> studio;
  QString subtitle;
};

class MavuMediaCache : public QObject {
  Q_OBJECT

 public:
  // The signed-in account's storage name (MavuAccountStorage), none when signed out.
  using AccountName = std::function<QCoro::Task<std::optional<QString>>()>;
  // The `space` answer of mavu/device_storage for a folder, none when unknown.
  using DeviceSpace = std::function<QCoro::Task<std::optional<MavuDeviceSpace>>(QString)>;

  struct Options {
    QString supportFolder;  // the offline root goes in here
    QString cacheFolder;    // the legacy chat-video folder is in here
    AccountName accountName;
    DeviceSpace deviceSpace;
  };

  explicit MavuMediaCache(Options options, QObject* parent = nullptr);
  ~MavuMediaCache() override;

  // Phase limits of later downloads; suites shorten them.
  void setTimings(MavuCacheTimings timings) { _timings = timings; }

  QString root() const;
  QString legacyChatDirectory() const;

  // The account folder (made private on first use); none when signed out.
  QCoro::Task<std::optional<QString>> accountFolder();
  // The usable cached file; a hit refreshes its modification time.
  QCoro::Task<std::optional<QString>> cachedFile(QString mediaId, QString extension);
  // Index metadata for a file already in the cache, never automatic.
  QCoro::Task<void> registerCached(QString extension, QString kind, QString mediaId,
                                   QString subtitle, QString title,
                                   std::optional<bool> studio = std::nullopt);

  // Fetches the file into the account's folder, or reuses a usable copy, or
  // joins a running transfer of the same file; answers the cached file's path.
  // `maxBytes` is 1024 to 2^40. Fails with MavuCacheError (its message is what
  // the user sees), MavuDownloadCancelled, or std::invalid_argument. `api` is
  // read at the call only: the client may go while the download runs.
  QCoro::Task<QString> download(MavuApi& api, QString extension, QString kind, qint64 maxBytes,
                                QString mediaId, QString url, QString title,
                                MavuDownloadOptions options = {});
  // Running downloads in the order they started.
  QList<MavuDownloadProgress> activeDownloads() const;
  // True when a running download of the signed-in account was marked cancelled.
  QCoro::Task<bool> cancel(QString mediaId);

  QCoro::Task<QList<MavuCachedDownload>> listDownloads();
  QCoro::Task<void> remove(QString mediaId, QString extension);
  QCoro::Task<void> clear();

  static int readLimitGb(MavuCacheCategory category);
  static qint64 limitBytes(MavuCacheCategory category);
  // Stores the limit with a checked write, then deletes files until it fits.
  QCoro::Task<void> setLimit(MavuCacheCategory category, int gigabytes);
  QCoro::Task<MavuCacheStorage> storage();
  QCoro::Task<std::optional<MavuDeviceSpace>> deviceSpace(QString directory = QString());

  // Paths of running downloads: eviction spares them.
  QSet<QString> activePaths() const;

 Q_SIGNALS:
  // Anything the downloads and limits screens show has changed.
  void changed();
  // The set of offline music files may have changed.
  void musicLibraryChanged();

 private:
  // What the cache's running work keeps when the cache goes before it ends.
  struct Shared;

  template <typename T>
  static QCoro::Task<T> work(std::shared_ptr<Shared> shared, std::function<T()> job);
  template <typename T>
  QCoro::Task<T> onWorker(std::function<T()> job);
  QCoro::Task<void> saveMetadata(QString folder, QString extension, MavuCacheCategory kind,
                                 QString mediaId, std::optional<bool> studio, QString subtitle,
                                 QString title, bool automatic);
  using IndexMutation = std::function<bool(mavu::cache::IndexRead&)>;
  QCoro::Task<void> mutateIndex(QString folder, IndexMutation mutation);
  MavuSerialQueue& indexChain(const QString& folder);
  void dropIndexChain(const QString& folder);
  QCoro::Task<QString> transfer(MavuHttpClient::Options transport, QUrl site, QString target,
                                QString extension, MavuCacheCategory kind, qint64 maxBytes,
                                QString mediaId, QUrl url, QString title,
                                MavuDownloadOptions options);
  QCoro::Task<void> commit(QString part, QString target, QString extension, MavuCacheCategory kind,
                           qint64 received, QString mediaId, QString title,
                           MavuDownloadOptions options);
  QCoro::Task<void> saveInTurn(QString folder, QString extension, MavuCacheCategory kind,
                               QString mediaId, QString title, MavuDownloadOptions options);
  QCoro::Task<std::optional<qint64>> freeSpaceOf(QString folder);
  void report(const QString& path, double fraction, const std::function<void(double)>& onProgress);

  Options _options;
  MavuCacheTimings _timings;
  std::shared_ptr<Shared> _shared;
  MavuSerialQueue _writes;
  QHash<QString, MavuSerialQueue*> _indexWrites;
  // Keyed by the cached file's path; `_active` keeps the order of starting.
  QList<std::pair<QString, MavuDownloadProgress>> _active;
  QHash<QString, std::shared_ptr<MavuCachePending>> _downloads;
  QHash<QString, MavuCacheFetch*> _clients;
  QSet<QString> _cancelled;
  QSet<QString> _committing;
};
