/*
 * Keeps chat photos as files named by upload id in a folder per account. The public coroutines
 * follow one path: check the id where there is one, find the account's folder, then run the
 * matching synchronous function on the picture workers and wait for it. Without a folder they end
 * quietly, as if there were no photo. Saving ends with prune, which keeps the folder within its
 * age, count and size limits; reading drops an expired photo by itself.
 */
#include "services/ai_chat/mavu_assistant_photo_cache.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>

#include <QCoro/QCoroFuture>

#include <algorithm>

#include "base/mavu_private_files.h"
#include "services/ai_chat/mavu_assistant_job_rules.h"
#include "services/appearance/mavu_image_loader.h"
#include "services/gateway/mavu_api.h"
#include "services/session/mavu_account_storage.h"

namespace {

// Empty means that the platform's application data folder is used.
QString& testBaseFolder() {
  static QString folder;
  return folder;
}

QString baseFolder() {
  const QString root = testBaseFolder().isEmpty()
                           ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                           : testBaseFolder();
  return QDir(root).filePath(QStringLiteral("mavu_assistant_photos_v1"));
}

// The id becomes a file name, so callers must first check that it is 32 hexadecimal digits; that
// leaves no room for a separator or a parent folder.
QString photoPath(const QString& folder, const QString& id) {
  return QDir(folder).filePath(id + QStringLiteral(".jpg"));
}

template <typename Work>
auto onWorkers(Work work) {
  return QtConcurrent::run(&mavuPictureWorkers(), std::move(work));
}

}  // namespace

void MavuAssistantPhotoCache::useBaseFolderForTesting(const QString& folder) {
  testBaseFolder() = folder;
}

QCoro::Task<std::optional<QString>> MavuAssistantPhotoCache::accountFolder(MavuApi& api) {
  const QString host = api.siteName();
  std::optional<QString> account;
  try {
    account = co_await MavuAccountStorage::accountName(api);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  if (!account || account->isEmpty()) co_return std::nullopt;
  // The hash gives a folder name of 64 plain characters, whatever the account name contains. The
  // host is part of it, so equal names on two sites get separate folders.
  const QString digest = QString::fromLatin1(
      QCryptographicHash::hash((host + u':' + *account).toUtf8(), QCryptographicHash::Sha256)
          .toHex());
  co_return QDir(baseFolder()).filePath(digest);
}

void MavuAssistantPhotoCache::saveIn(const QString& folder, const QString& id,
                                     const QByteArray& bytes) {
  // Checked here as well as in save, because this function can be called directly.
  if (!mavuAssistantIsLongHex(id) || bytes.isEmpty() || bytes.size() > kMaxBytes) return;
  // The folder must exist before QSaveFile opens, since its temporary file lies in it.
  if (!mavuMakePrivateFolder(folder)) return;
  // Written whole beside the photo and renamed over it: a crash leaves the
  // old photo or the new one, never a part.
  QSaveFile file(photoPath(folder, id));
  if (!file.open(QIODevice::WriteOnly)) return;
  // Set while the file is still empty, so the photo's bytes are not written under wider
  // permissions.
  file.setPermissions(kMavuPrivateFile);
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return;
  }
  if (!file.commit()) return;
  // Runs after the commit, so the new photo counts towards the limits.
  prune(folder, QDateTime::currentDateTimeUtc());
}

void MavuAssistantPhotoCache::removeIn(const QString& folder, const QString& id) {
  if (!mavuAssistantIsLongHex(id)) return;
  QFile::remove(photoPath(folder, id));
}

std::optional<QByteArray> MavuAssistantPhotoCache::readIn(const QString& folder, const QString& id,
                                                          const QDateTime& now) {
  if (!mavuAssistantIsLongHex(id)) return std::nullopt;
  const QString path = photoPath(folder, id);
  const QFileInfo info(path);
  if (!info.isFile()) return std::nullopt;
  const qint64 age = info.lastModified().secsTo(now);
  // An age of exactly 1,209,600 seconds still passes. A time stamp in the future gives a negative
  // age and passes too. A file that is too old, too short or too large is deleted, so later reads
  // find nothing.
  if (age > kMaxAgeSeconds || info.size() < 8 || info.size() > kMaxBytes) {
    QFile::remove(path);
    return std::nullopt;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // The read has its own bound, because the file may have changed since its size was taken.
  QByteArray bytes = file.read(kMaxBytes + 1);
  if (bytes.size() < 8 || bytes.size() > kMaxBytes) return std::nullopt;
  return bytes;
}

void MavuAssistantPhotoCache::clearIn(const QString& folder) {
  const QDir dir(folder);
  // Takes every file, not just photos, so leftovers of interrupted writes go as well; the folder
  // itself stays.
  for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
    QFile::remove(entry.filePath());
}

void MavuAssistantPhotoCache::prune(const QString& folder, const QDateTime& now) {
  QList<QFileInfo> candidates;
  for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
    // Other names are neither counted nor removed.
    if (!entry.fileName().toLower().endsWith(QStringLiteral(".jpg"))) continue;
    if (entry.lastModified().secsTo(now) > kMaxAgeSeconds) {
      QFile::remove(entry.filePath());
    } else {
      candidates.append(entry);
    }
  }
  // Newest first, so the limits below fall on the oldest photos.
  std::sort(candidates.begin(), candidates.end(), [](const QFileInfo& a, const QFileInfo& b) {
    return a.lastModified() > b.lastModified();
  });
  qint64 total = 0;
  bool full = false;
  for (qsizetype at = 0; at < candidates.size(); ++at) {
    // Removed photos stay in the total, so after the first one that doesn't fit, all older ones
    // go, however small. With photos of the full 12,582,912 bytes, five make 62,914,560 and stay;
    // the sixth passes 67,108,864 and is removed. Small photos stop at the count: index 8, the
    // ninth, goes.
    total += candidates[at].size();
    if (full || at >= kFolderPhotos || total > kFolderBytes) {
      full = full || total > kFolderBytes;
      QFile::remove(candidates[at].filePath());
    }
  }
}

QCoro::Task<void> MavuAssistantPhotoCache::save(MavuApi& api, QString id, QByteArray bytes) {
  // Refuses before the account lookup, which would be wasted on a photo that can't be stored.
  if (!mavuAssistantIsLongHex(id) || bytes.isEmpty() || bytes.size() > kMaxBytes) co_return;
  const std::optional<QString> folder = co_await accountFolder(api);
  if (!folder) co_return;
  // The closure is made outside the awaited expression: this compiler
  // destroys closures of an awaited expression twice.
  auto saving = onWorkers([folder = *folder, id, bytes] { saveIn(folder, id, bytes); });
  co_await saving;
}

QCoro::Task<void> MavuAssistantPhotoCache::remove(MavuApi& api, QString id) {
  // The parameters of these coroutines are values because the body goes on after the caller's own
  // variables may be gone; api is a reference and must outlive the lookup.
  if (!mavuAssistantIsLongHex(id)) co_return;
  const std::optional<QString> folder = co_await accountFolder(api);
  if (!folder) co_return;
  auto removing = onWorkers([folder = *folder, id] { removeIn(folder, id); });
  co_await removing;
}

QCoro::Task<std::optional<QByteArray>> MavuAssistantPhotoCache::read(MavuApi& api, QString id) {
  if (!mavuAssistantIsLongHex(id)) co_return std::nullopt;
  const std::optional<QString> folder = co_await accountFolder(api);
  if (!folder) co_return std::nullopt;
  auto reading = onWorkers(
      [folder = *folder, id] { return readIn(folder, id, QDateTime::currentDateTimeUtc()); });
  co_return co_await reading;
}

QCoro::Task<void> MavuAssistantPhotoCache::clear(MavuApi& api) {
  // The folder follows from the current account name, so this has to run while that name can still
  // be found; otherwise nothing is removed.
  const std::optional<QString> folder = co_await accountFolder(api);
  if (!folder) co_return;
  auto clearing = onWorkers([folder = *folder] { clearIn(folder); });
  co_await clearing;
}
