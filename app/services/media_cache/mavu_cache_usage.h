// What the cache uses on this device and what eviction deletes: scans of every
// account folder and the legacy chat-video folder, and the choice of files to
// delete when a category must fit its limit. Synchronous; the cache runs them
// on its worker.
#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

#include "services/media_cache/mavu_cache_category.h"

struct MavuCacheEntry {
  bool automatic = false;
  MavuCacheCategory category = MavuCacheCategory::media;
  QString path;
  QDateTime modified;
  qint64 size = 0;
};

namespace mavu::cache {

class IndexMemo;

// One folder's cached files (no recursion); a legacy folder holds automatic
// chat videos only. `memo` spares parsing an index read before.
void readEntries(const QString& folder, QList<MavuCacheEntry>& out,
                 std::optional<MavuCacheCategory> category, bool legacyChat,
                 IndexMemo* memo = nullptr);
// Every account folder under the offline root, then (for no category or
// media) the legacy chat-video folder.
QList<MavuCacheEntry> cacheEntries(const QString& root, const QString& legacyChatFolder,
                                   std::optional<MavuCacheCategory> category,
                                   IndexMemo* memo = nullptr);
// Deletes files until the category fits `limit` with `incoming` more bytes,
// sparing the `active` paths; an automatic request deletes only automatic
// media. Fails with the documented state errors.
void makeRoom(const QString& root, const QString& legacyChatFolder, MavuCacheCategory category,
              qint64 limit, qint64 incoming, bool automatic, const QSet<QString>& active,
              IndexMemo* memo = nullptr);

}  // namespace mavu::cache
