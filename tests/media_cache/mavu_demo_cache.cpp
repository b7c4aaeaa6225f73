/*
 * Downloads the demo items one after another and collects their paths, then adds a renamed copy of
 * the automatic item's file to the account folder. A repeated run relies on the cache to answer
 * downloads it already has, and skips the copy if it exists.
 */
#include "mavu_demo_cache.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <stdexcept>

#include "mavu_cache_demo.h"
#include "services/media_cache/mavu_media_cache.h"

QCoro::Task<QStringList> mavuFillDemoCache(MavuApi& api, MavuMediaCache& cache, QString site) {
  QStringList saved;
  QString chatVideo;
  for (const MavuDemoCacheItem& item : mavuDemoCacheItems()) {
    MavuDownloadOptions options;
    options.automatic = item.automatic;
    options.subtitle = item.subtitle;
    auto downloading = cache.download(api, item.extension, item.kind, qint64(1) << 30, item.mediaId,
                                      site + item.path, item.title, std::move(options));
    const QString path = co_await std::move(downloading);
    saved.append(path);
    // If several items were automatic, the last one's path would be the one copied.
    if (item.automatic) chatVideo = path;
  }
  if (chatVideo.isEmpty()) co_return saved;
  auto finding = cache.accountFolder();
  const std::optional<QString> folder = co_await std::move(finding);
  if (!folder) throw std::runtime_error("no account folder");
  const QDir legacy(*folder);
  const QString name =
      QString::fromLatin1(
          QCryptographicHash::hash("mavu-demo-legacy-video", QCryptographicHash::Sha256).toHex())
          .toUpper() +
      QStringLiteral(".MP4");
  const QString copy = legacy.filePath(name);
  // `QFile::copy` refuses to overwrite an existing target, so the check comes first and a second
  // run does not fail here.
  if (!QFile::exists(copy) && !QFile::copy(chatVideo, copy)) {
    throw std::runtime_error("cannot write " + copy.toStdString());
  }
  saved.append(copy);
  co_return saved;
}
