// What the media cache reads and writes on disk, as plain synchronous steps
// that the cache runs on its worker in chain order: names, the index file,
// the listing and the removal of one account's downloads.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QUrl>

#include <optional>

#include "services/gateway/mavu_json.h"
#include "services/media_cache/mavu_cache_category.h"

inline constexpr const char* kMavuOfflineRootName = "mavu_offline_media_v1";
inline constexpr const char* kMavuIndexName = "mavu_downloads.json";
inline constexpr const char* kMavuIndexTempName = "mavu_downloads.json.tmp";

// One saved download as listed.
struct MavuCachedDownload {
  QString mediaId;
  QString kind;
  QString title;
  QString subtitle;
  QString extension;
  QString path;
  qint64 size = 0;
  // In UTC: comparing and sorting local times costs a time-zone look each.
  QDateTime savedAt;
  bool automatic = false;
  std::optional<bool> studio;

  bool isLegacy() const { return mediaId.startsWith(QLatin1String("legacy:")); }
};

namespace mavu::cache {

// Lower-case hexadecimal SHA-256 of the UTF-8 text.
QString sha256Hex(const QString& text);
// The account folder's name: 64 hex digits from the account's storage name
// (never from the session token).
QString accountFolderName(const QString& accountName);
// Lower-cased, one leading "." removed, [a-z0-9]{1,8}; none otherwise.
std::optional<QString> normalizeExtension(const QString& extension);
// The same, failing with std::invalid_argument("Invalid extension").
QString requireExtension(const QString& extension);
bool isPhotoExtension(const QString& extension);
// 1 byte for a photo, 1024 for any other file, by the path's last extension.
qint64 minimumBytes(const QString& path);
// The cached file of a media id in a folder.
QString targetIn(const QString& folder, const QString& mediaId, const QString& extension);
// https, the site's own port, the site host or a subdomain of it, no user
// information, no fragment.
bool isCacheableSource(const QUrl& site, const QUrl& url);
// Host immediately followed by path, hashed.
QString feedMediaId(const QUrl& url);
// "1023 Б", "2 КБ", "1.0 МБ", "5.0 ГБ".
QString storageSize(qint64 bytes);

// A file's status from one query of the file system; none when it cannot be
// read (a missing file is not an error: `exists` is false).
struct FileStatus {
  bool exists = false;
  bool regular = false;
  qint64 size = 0;
  qint64 modifiedMs = 0;
};
std::optional<FileStatus> fileStatus(const QString& path);

// What one cache last read or wrote of each folder's index: reading the file
// it wrote itself parses nothing, and writing encodes only the entries that
// changed. The file is known by its inode, size and modification time, taken
// from the open file, never from the path. Worker threads share it.
class IndexMemo {
 public:
  // The items when `stamp` is the file last seen for the folder.
  std::optional<QList<MavuOrderedObject>> items(const QString& folder,
                                                const QByteArray& stamp) const;
  // The index text, reusing the text of every entry this memo holds unchanged
  // (an unchanged entry shares its members with the memo's copy). `wires`
  // gets the text of each entry.
  QByteArray encode(const QString& folder, const QList<MavuOrderedObject>& items,
                    QHash<const void*, QByteArray>& wires) const;
  void keep(const QString& folder, const QByteArray& stamp, QList<MavuOrderedObject> items,
            QHash<const void*, QByteArray> wires);
  void forget(const QString& folder);

 private:
  struct Folder {
    QByteArray stamp;
    // Kept so that the keys of `wires` stay unique to these entries.
    QList<MavuOrderedObject> items;
    QHash<const void*, QByteArray> wires;
  };
  mutable QMutex _mutex;
  QHash<QString, Folder> _folders;
};

// The index as read. Only a missing or malformed file is empty; a file that
// exists but cannot be read is Unreadable, and a mutation must not rewrite it.
struct IndexRead {
  enum class Status { Ok, Missing, Malformed, Unreadable };
  Status status = Status::Missing;
  QList<MavuOrderedObject> items;
};
// The items of an index text in file order, each with its keys in file order;
// none when the text is not an object whose `items` is a list.
// `wires` (when given) gets the text of each entry that is already written as
// the index's encoding writes it, keyed as IndexMemo::encode looks it up.
std::optional<QList<MavuOrderedObject>> parseIndex(const QByteArray& text,
                                                   QHash<const void*, QByteArray>* wires = nullptr);
QByteArray encodeIndex(const QList<MavuOrderedObject>& items);
IndexRead readIndex(const QString& folder, IndexMemo* memo = nullptr);
// Writes the temporary file, syncs it, renames it over the index and syncs the
// folder. Empty on success, else what failed.
QString writeIndex(const QString& folder, const QList<MavuOrderedObject>& items,
                   IndexMemo* memo = nullptr);

// "2025-03-14T09:26:53.589" with microseconds only when they are not zero.
QString savedAtText(const QDateTime& time, int microseconds);

// Local wall-clock times as instants, with one look at the time zone per
// calendar day instead of one per time: the system's conversion costs a
// file check and a table search each time, and a listing reads thousands.
class LocalDays {
 public:
  // The instant of a valid local date and time, in UTC, as QDateTime's own
  // conversion of that local time gives it.
  QDateTime utc(QDate date, QTime time);

 private:
  // By Julian day: the day's one offset from UTC in seconds, or none when it
  // changes within the day.
  QHash<qint64, std::optional<int>> _offsets;
};

// The instant of a `saved_at` text, in UTC, as Qt's ISO reader with
// milliseconds reads it as a local time; invalid when it reads none. A
// listing passes one `days` for all its entries.
QDateTime savedAtTime(const QString& text, LocalDays* days = nullptr);
// An index entry in the documented key order; `studio` only when given.
MavuOrderedObject metadataEntry(const QString& mediaId, MavuCacheCategory kind,
                                const QString& title, const QString& subtitle,
                                const QString& extension, const QString& savedAt,
                                std::optional<bool> studio);
// Applies one save to the list; false when it changes nothing (an automatic
// save never replaces one the user asked for).
bool applySave(QList<MavuOrderedObject>& items, MavuOrderedObject entry, bool automatic);

// The account folder's downloads (newest first) and the entries to prune:
// those whose file is gone, too small, not a file, or whose fields are
// invalid. A file whose status cannot be read is hidden, never pruned.
struct Listing {
  QList<MavuCachedDownload> downloads;
  QList<MavuOrderedObject> dropped;
};
Listing listFolder(const QString& folder, const QList<MavuOrderedObject>& items);
// Removes entries equal to one of `dropped`; false when none was there.
bool pruneEntries(QList<MavuOrderedObject>& items, const QList<MavuOrderedObject>& dropped);

// The file a removal deletes: the cached file of the media id, or for a
// "legacy:" id the named file (64 hex digits, .mp3 or .mp4, in any case)
// whose extension must equal `extension`. Fails with the format error
// "Некорректный файл загрузки".
QString removalTarget(const QString& folder, const QString& mediaId, const QString& extension);

}  // namespace mavu::cache
