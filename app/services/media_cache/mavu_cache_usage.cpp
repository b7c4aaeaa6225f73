/*
 * Finds the cached files on disk, sorts them into categories and deletes enough of them when a
 * category has to fit its limit. readEntries judges one folder, cacheEntries runs it over the
 * account folders and the legacy folder, and makeRoom turns that list into an eviction plan and
 * carries it out. No list of files is kept between calls, so an eviction rests on a fresh
 * directory listing.
 */
#include "services/media_cache/mavu_cache_usage.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>

#include "services/gateway/mavu_json.h"
#include "services/media_cache/mavu_cache_errors.h"
#include "services/media_cache/mavu_cache_store.h"

namespace mavu::cache {

namespace {

struct Known {
  MavuCacheCategory category;
  bool automatic;
};

MavuCacheError stateError(const char* text) {
  return MavuCacheError(MavuCacheError::Kind::State, QString::fromUtf8(text));
}

}  // namespace

void readEntries(const QString& folder, QList<MavuCacheEntry>& out,
                 std::optional<MavuCacheCategory> category, bool legacyChat, IndexMemo* memo) {
  // The whole name has to match, so a partial download, a hash followed by .mp4.part, is neither
  // counted nor evicted: its second dot does not fit.
  static const QRegularExpression cached(QStringLiteral("^[a-f0-9]{64}\\.([a-z0-9]{1,8})$"));
  static const QRegularExpression extension(QStringLiteral("^[a-z0-9]{1,8}$"));
  const QDir dir(folder);
  if (!dir.exists()) return;
  QHash<QString, Known> known;
  if (!legacyChat) {
    for (const MavuOrderedObject& item : readIndex(folder, memo).items) {
      const QString mediaId = mavuValueText(item.value(QStringLiteral("media_id")));
      const QString ext = mavuValueText(item.value(QStringLiteral("extension")));
      const auto kind = mavuCategoryFromName(mavuValueText(item.value(QStringLiteral("kind"))));
      if (mediaId.isEmpty() || !extension.match(ext).hasMatch() || !kind) continue;
      // Keyed by file name, so the listing below can look its record up directly. Of two items
      // giving the same name, the later wins.
      known.insert(sha256Hex(mediaId) + QLatin1Char('.') + ext,
                   {*kind, item.value(QStringLiteral("automatic")) == QJsonValue(true)});
    }
  }
  // Names and types come with the folder's listing; a file's own status is
  // read once, and only for the files counted.
  QDirIterator children(folder, QDir::Files | QDir::NoDotAndDotDot);
  while (children.hasNext()) {
    children.next();
    const QString name = children.fileName().toLower();
    const QRegularExpressionMatch match = cached.match(name);
    if (!match.hasMatch()) continue;
    const QString ext = match.captured(1);
    if (legacyChat && ext != QLatin1String("mp4")) continue;
    const auto found = known.constFind(name);
    MavuCacheEntry entry;
    if (found != known.constEnd()) {
      entry.category = found->category;
      entry.automatic = found->automatic;
    } else {
      // Without an index record the extension decides: photos count as media, mp3 as music, the
      // rest as movie. Legacy files count as media and automatic, which puts them first in line
      // for eviction.
      entry.category = legacyChat || isPhotoExtension(ext) ? MavuCacheCategory::media
                       : ext == QLatin1String("mp3")       ? MavuCacheCategory::music
                                                           : MavuCacheCategory::movie;
      entry.automatic = legacyChat;
    }
    if (category && entry.category != *category) continue;
    const std::optional<FileStatus> status = fileStatus(children.filePath());
    if (!status || !status->regular) continue;
    entry.path = children.filePath();
    entry.modified = QDateTime::fromMSecsSinceEpoch(status->modifiedMs, Qt::UTC);
    entry.size = status->size;
    out.append(entry);
  }
}

QList<MavuCacheEntry> cacheEntries(const QString& root, const QString& legacyChatFolder,
                                   std::optional<MavuCacheCategory> category, IndexMemo* memo) {
  static const QRegularExpression account(QStringLiteral("^[a-f0-9]{64}$"));
  QList<MavuCacheEntry> out;
  for (const QFileInfo& child : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (account.match(child.fileName()).hasMatch()) {
      readEntries(child.filePath(), out, category, false, memo);
    }
  }
  if (!category || *category == MavuCacheCategory::media) {
    readEntries(legacyChatFolder, out, category, true, memo);
  }
  return out;
}

void makeRoom(const QString& root, const QString& legacyChatFolder, MavuCacheCategory category,
              qint64 limit, qint64 incoming, bool automatic, const QSet<QString>& active,
              IndexMemo* memo) {
  if (incoming > limit) throw stateError("Файл превышает лимит кэша категории");
  const QList<MavuCacheEntry> entries = cacheEntries(root, legacyChatFolder, category, memo);
  // The bytes to free are incoming minus limit plus what is stored: with a limit of 100, 30
  // incoming and 90 stored, 30 - 100 + 90 = 20 must go. Zero or less already fits.
  qint64 excess = incoming - limit;
  for (const MavuCacheEntry& entry : entries) excess += entry.size;
  if (excess < 1) return;
  QList<MavuCacheEntry> candidates;
  qint64 deletable = 0;
  for (const MavuCacheEntry& entry : entries) {
    if (active.contains(entry.path)) continue;
    // An automatic request for music or movie finds no candidates and fails once the category is
    // full; for media it cannot push out files that are not automatic.
    if (automatic && (category != MavuCacheCategory::media || !entry.automatic)) continue;
    candidates.append(entry);
    deletable += entry.size;
  }
  // Settled before the first deletion, so a request that cannot succeed costs no files.
  if (deletable < excess) throw stateError("Недостаточно места в кэше категории");
  // Automatic files go first whatever their age; within each group the oldest modification leads.
  std::sort(candidates.begin(), candidates.end(),
            [](const MavuCacheEntry& a, const MavuCacheEntry& b) {
              if (a.automatic != b.automatic) return a.automatic;
              return a.modified < b.modified;
            });
  for (const MavuCacheEntry& entry : candidates) {
    QFile::remove(entry.path);
    if (QFileInfo::exists(entry.path)) continue;  // could not be deleted: frees nothing
    excess -= entry.size;
    if (excess < 1) return;
  }
  // Reached when failed deletions left the plan short; files already deleted on the way stay
  // deleted.
  throw stateError("Не удалось освободить место в кэше категории");
}

}  // namespace mavu::cache
