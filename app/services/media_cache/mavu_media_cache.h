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
#include <QThreadPool>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "services/gateway/mavu_serial_queue.h"
#include "services/media_cache/mavu_cache_category.h"
#include "services/media_cache/mavu_cache_store.h"

struct MavuDeviceSpace {
  qint64 free = 0;
  qint64 total = 0;
};

struct MavuCacheStorage {
  std::optional<MavuDeviceSpace> device;
  QMap<MavuCacheCategory, int> limitsGb;
  QMap<MavuCacheCategory, qint64> usedBytes;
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
  const QSet<QString>& activePaths() const { return _active; }

 Q_SIGNALS:
  // Anything the downloads and limits screens show has changed.
  void changed();
  // The set of offline music files may have changed.
  void musicLibraryChanged();

 private:
  template <typename T>
  QCoro::Task<T> onWorker(std::function<T()> job);
  QCoro::Task<void> saveMetadata(QString folder, QString extension, MavuCacheCategory kind,
                                 QString mediaId, std::optional<bool> studio, QString subtitle,
                                 QString title, bool automatic);
  using IndexMutation = std::function<bool(mavu::cache::IndexRead&)>;
  QCoro::Task<void> mutateIndex(QString folder, IndexMutation mutation);
  MavuSerialQueue& indexChain(const QString& folder);
  void dropIndexChain(const QString& folder);

  Options _options;
  QThreadPool _pool;
  MavuSerialQueue _writes;
  QHash<QString, MavuSerialQueue*> _indexWrites;
  QSet<QString> _active;
  QSet<QString> _downloads;
};
