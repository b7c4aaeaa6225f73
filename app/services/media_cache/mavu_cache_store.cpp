#include "services/media_cache/mavu_cache_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#ifndef Q_OS_WIN
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/mavu_private_files.h"
#include "services/media_cache/mavu_cache_errors.h"

namespace mavu::cache {

namespace {

// [a-z0-9]{1,8}, the whole text: a pattern's "$" also matches before a final
// line break.
bool isNormalExtension(QStringView extension) {
  if (extension.isEmpty() || extension.size() > 8) return false;
  return std::all_of(extension.begin(), extension.end(),
                     [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'); });
}

// The extension of a legacy file's lower-case name, 64 hex digits and ".mp3"
// or ".mp4" (the whole name); empty for any other name.
template <typename Char>
QLatin1StringView legacyExtension(const Char* name, qsizetype size) {
  if (size != 68 || name[64] != '.' || name[65] != 'm' || name[66] != 'p') return {};
  for (qsizetype i = 0; i < 64; ++i) {
    const char16_t c = static_cast<char16_t>(name[i]);
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return {};
  }
  if (name[67] == '3') return QLatin1StringView("mp3");
  if (name[67] == '4') return QLatin1StringView("mp4");
  return {};
}

// Skips one JSON value of a text already known to be valid JSON.
qsizetype skipValue(const QByteArray& text, qsizetype at) {
  if (text[at] == '"') {
    for (++at; at < text.size(); ++at) {
      if (text[at] == '\\') {
        ++at;
      } else if (text[at] == '"') {
        return at + 1;
      }
    }
    return at;
  }
  if (text[at] == '{' || text[at] == '[') {
    int depth = 0;
    for (; at < text.size(); ++at) {
      const char c = text[at];
      if (c == '"') {
        at = skipValue(text, at) - 1;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return at + 1;
      }
    }
    return at;
  }
  while (at < text.size() && !QByteArrayView(",}] \t\r\n").contains(text[at])) ++at;
  return at;
}

qsizetype skipSpace(const QByteArray& text, qsizetype at) {
  while (at < text.size() && QByteArrayView(" \t\r\n").contains(text[at])) ++at;
  return at;
}

QJsonValue decodeValue(const QByteArray& raw) {
  return QJsonDocument::fromJson("[" + raw + "]").array().at(0);
}

QString keyText(const QByteArray& text, qsizetype from, qsizetype to) {
  return mavuJsonStringText(QByteArrayView(text).sliced(from, to - from));
}

// Calls `member(key, valueStart, valueEnd)` for each member of an object text, in order.
template <typename F>
void forEachMember(const QByteArray& text, F member) {
  qsizetype at = skipSpace(text, 1);
  while (at < text.size() && text[at] == '"') {
    const qsizetype keyEnd = skipValue(text, at);
    const QString key = keyText(text, at, keyEnd);
    at = skipSpace(text, skipSpace(text, keyEnd) + 1);  // past ':'
    const qsizetype valueEnd = skipValue(text, at);
    member(key, at, valueEnd);
    at = skipSpace(text, valueEnd);
    if (at < text.size() && text[at] == ',') at = skipSpace(text, at + 1);
  }
}

MavuOrderedObject orderedMembers(const QByteArray& text) {
  MavuOrderedObject out;
  forEachMember(text, [&](const QString& key, qsizetype from, qsizetype to) {
    out.insert(key, decodeValue(text.mid(from, to - from)));
  });
  return out;
}

bool syncFile(int handle) {
#ifdef Q_OS_WIN
  return _commit(handle) == 0;
#else
  return ::fsync(handle) == 0;
#endif
}

void syncFolder(const QString& folder) {
#ifndef Q_OS_WIN
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
#else
  Q_UNUSED(folder);
#endif
}

QString text(const MavuOrderedObject& entry, const QString& key) {
  return mavuValueText(entry.value(key));
}

// The open file's identity; empty where it cannot be told, which turns the
// memo off.
QByteArray stampOf([[maybe_unused]] int handle) {
#ifdef Q_OS_WIN
  return {};
#else
  struct stat info {};
  if (::fstat(handle, &info) != 0) return {};
  return QByteArray::number(static_cast<qulonglong>(info.st_ino)) + ':' +
         QByteArray::number(static_cast<qlonglong>(info.st_size)) + ':' +
         QByteArray::number(static_cast<qlonglong>(info.st_mtim.tv_sec)) + '.' +
         QByteArray::number(static_cast<qlonglong>(info.st_mtim.tv_nsec));
#endif
}

// Fills in the text of each entry `which` names as MavuOrderedObject::toJson
// writes it, from one JSON encoding of them all instead of one per key and
// value (a program's first save into a large index writes every entry). The
// index's entries hold plain values (the cache inserts no reals or nested
// ordered objects); one with a member kept only as text goes to toJson.
void encodeEntries(const QList<MavuOrderedObject>& items, const QList<qsizetype>& which,
                   QList<QByteArray>& wires) {
  QJsonArray all;
  QList<qsizetype> batched;
  batched.reserve(which.size());
  for (const qsizetype i : which) {
    const auto& members = items[i].members();
    if (std::any_of(members.cbegin(), members.cend(),
                    [](const auto& member) { return member.second.isUndefined(); })) {
      wires[i] = items[i].toJson();
      continue;
    }
    // Keys and values in turn: [k1,v1,k2,v2,...].
    QJsonArray pairs;
    for (const auto& [key, value] : members) {
      pairs.append(key);
      pairs.append(value);
    }
    all.append(pairs);
    batched.append(i);
  }
  if (batched.isEmpty()) return;
  const QByteArray text = QJsonDocument(all).toJson(QJsonDocument::Compact);
  qsizetype at = 1;  // past the outer '['
  for (const qsizetype i : batched) {
    QByteArray wire("{");
    ++at;  // past the entry's '['
    bool key = true;
    while (text[at] != ']') {
      const qsizetype end = skipValue(text, at);
      wire.append(text.constData() + at, end - at);
      at = end;
      if (text[at] == ',') {
        wire.append(key ? ':' : ',');
        ++at;
      }
      key = !key;
    }
    wires[i] = wire.append('}');
    at += 2;  // past the entry's ']' and the ',' or ']' after it
  }
}

// The index text; `known(item)` gives an entry's text where one is at hand
// (else a null array), and `wires` gets every entry's.
template <typename Known>
QByteArray encodeWith(const QList<MavuOrderedObject>& items, Known known,
                      QList<QByteArray>& wires) {
  wires.resize(items.size());
  QList<qsizetype> missing;
  for (qsizetype i = 0; i < items.size(); ++i) {
    wires[i] = known(items[i]);
    if (wires[i].isNull()) missing.append(i);
  }
  encodeEntries(items, missing, wires);
  // Then one buffer of the whole size: growing it entry by entry copies a
  // large index over and over.
  qsizetype size = 12 + items.size();
  for (const QByteArray& wire : std::as_const(wires)) size += wire.size();
  QByteArray out;
  out.reserve(size);
  out += "{\"items\":[";
  for (qsizetype i = 0; i < wires.size(); ++i) {
    if (i > 0) out += ',';
    out += wires[i];
  }
  return out += "]}";
}

}  // namespace

QString sha256Hex(const QString& value) {
  return QString::fromLatin1(
      QCryptographicHash::hash(value.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString accountFolderName(const QString& accountName) { return sha256Hex(accountName); }

std::optional<QString> normalizeExtension(const QString& extension) {
  QString out = extension.toLower();
  if (out.startsWith(QLatin1Char('.'))) out.remove(0, 1);
  if (!isNormalExtension(out)) return std::nullopt;
  return out;
}

QString requireExtension(const QString& extension) {
  const std::optional<QString> out = normalizeExtension(extension);
  if (!out) throw std::invalid_argument("Invalid extension");
  return *out;
}

bool isPhotoExtension(const QString& extension) {
  static const QStringList photos = {QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                     QStringLiteral("png"), QStringLiteral("webp"),
                                     QStringLiteral("gif"), QStringLiteral("avif")};
  return photos.contains(extension);
}

qint64 minimumBytes(const QString& path) {
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  const QString extension = dot < 0 ? QString() : path.mid(dot + 1).toLower();
  return isPhotoExtension(extension) ? 1 : 1024;
}

QString targetIn(const QString& folder, const QString& mediaId, const QString& extension) {
  return QDir(folder).filePath(sha256Hex(mediaId) + QLatin1Char('.') + requireExtension(extension));
}

bool isCacheableSource(const QUrl& site, const QUrl& url) {
  if (!url.isValid() || url.scheme() != QLatin1String("https")) return false;
  // The site's own port: 443 for the real service, the local one in the demo.
  if (url.port(443) != site.port(443)) return false;
  if (!url.userInfo().isEmpty() || url.hasFragment()) return false;
  const QString host = url.host().toLower();
  const QString apiHost = site.host().toLower();
  if (apiHost.isEmpty()) return false;
  return host == apiHost || host.endsWith(QLatin1Char('.') + apiHost);
}

QString feedMediaId(const QUrl& url) {
  return sha256Hex(url.host() + url.path(QUrl::FullyEncoded));
}

QString storageSize(qint64 bytes) {
  const auto oneDecimal = [](double value) {
    return QString::number(std::round(value * 10) / 10, 'f', 1);
  };
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" Б");
  if (bytes < 1048576) {
    return QString::number(static_cast<qint64>(std::round(bytes / 1024.0))) + QStringLiteral(" КБ");
  }
  if (bytes >= 1073741824) return oneDecimal(bytes / 1073741824.0) + QStringLiteral(" ГБ");
  return oneDecimal(bytes / 1048576.0) + QStringLiteral(" МБ");
}

#ifndef Q_OS_WIN
namespace {

// One stat answer, or the call's failure (a missing file is no failure).
std::optional<FileStatus> statusFrom(int result, const struct stat& info) {
  FileStatus out;
  if (result != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return out;
    return std::nullopt;
  }
  out.exists = true;
  out.regular = S_ISREG(info.st_mode);
  out.size = static_cast<qint64>(info.st_size);
  out.modifiedMs = static_cast<qint64>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
  return out;
}

}  // namespace
#endif

namespace {

// The files of one folder, each looked up by its name from the open folder
// rather than by its whole path (a listing looks up thousands).
class FolderFiles {
 public:
  explicit FolderFiles(const QString& folder) {
#ifndef Q_OS_WIN
    _fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
  }
  ~FolderFiles() {
#ifndef Q_OS_WIN
    if (_fd >= 0) ::close(_fd);
#endif
  }
  FolderFiles(const FolderFiles&) = delete;
  FolderFiles& operator=(const FolderFiles&) = delete;

  // `name` is the path's last part as the file system spells it, ended by a
  // zero byte.
  std::optional<FileStatus> status(const char* name, const QString& path) const {
#ifndef Q_OS_WIN
    if (_fd >= 0) {
      struct stat info {};
      const int result = ::fstatat(_fd, name, &info, 0);
      return statusFrom(result, info);
    }
#else
    Q_UNUSED(name);
#endif
    return fileStatus(path);
  }
  int fd() const { return _fd; }

 private:
  int _fd = -1;
};

}  // namespace

std::optional<FileStatus> fileStatus(const QString& path) {
#ifndef Q_OS_WIN
  struct stat info {};
  const int result = ::stat(QFile::encodeName(path).constData(), &info);
  return statusFrom(result, info);
#else
  FileStatus out;
  std::error_code code;
  const std::filesystem::path file(path.toStdU16String());
  const auto status = std::filesystem::status(file, code);
  if (code) {
    if (code == std::errc::no_such_file_or_directory) return out;
    return std::nullopt;
  }
  out.exists = true;
  out.regular = std::filesystem::is_regular_file(status);
  if (out.regular) {
    out.size = static_cast<qint64>(std::filesystem::file_size(file, code));
    if (code) return std::nullopt;
  }
  out.modifiedMs = QFileInfo(path).lastModified().toMSecsSinceEpoch();
  return out;
#endif
}

namespace {

// The length of one UTF-8 character at `at` in its shortest form, not a
// surrogate and at most U+10FFFF; 0 for anything else.
qsizetype utf8Character(QByteArrayView text, qsizetype at) {
  const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  const qsizetype size = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
  if (size == 0 || lead > 0xf4 || at + size > text.size()) return 0;
  char32_t code = lead & (0x7f >> size);
  for (qsizetype i = 1; i < size; ++i) {
    if ((byte(at + i) & 0xc0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3f);
  }
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[size] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return size;
}

// The end of a string token at `at` written as Qt's JSON writer writes one:
// the short escapes, \u00xx in lower case for the other control characters,
// everything else as valid UTF-8; -1 for any other string.
qsizetype canonicalString(QByteArrayView text, qsizetype at) {
  if (at >= text.size() || text[at] != '"') return -1;
  for (++at; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == '"') return at + 1;
    if (c < 0x20) return -1;
    if (c == '\\') {
      if (at + 1 >= text.size()) return -1;
      const char next = text[at + 1];
      if (QByteArrayView("\"\\bfnrt").contains(next)) {
        at += 2;
        continue;
      }
      // \u00xx for a control character without a short escape.
      if (next != 'u' || at + 6 > text.size() || text[at + 2] != '0' || text[at + 3] != '0')
        return -1;
      const char high = text[at + 4];
      const char low = text[at + 5];
      const bool lowHex = (low >= '0' && low <= '9') || (low >= 'a' && low <= 'f');
      if ((high != '0' && high != '1') || !lowHex) return -1;
      const int code = (high - '0') * 16 + (low <= '9' ? low - '0' : low - 'a' + 10);
      if (code == 8 || code == 9 || code == 10 || code == 12 || code == 13) return -1;
      at += 6;
      continue;
    }
    if (c < 0x80) {
      ++at;
      continue;
    }
    const qsizetype size = utf8Character(text, at);
    if (size == 0) return -1;
    at += size;
  }
  return -1;
}

// Whether an entry's text is what the index's encoding writes for it: keys
// and plain values (texts, booleans, null) with nothing between them, each
// key once (`members` of them). Numbers, lists and objects are written anew.
bool isCanonicalEntry(QByteArrayView text, qsizetype members) {
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') return false;
  qsizetype at = 1;
  qsizetype keys = 0;
  while (at < text.size() - 1) {
    if (keys > 0) {
      if (text[at] != ',') return false;
      ++at;
    }
    at = canonicalString(text, at);
    if (at < 0 || at >= text.size() || text[at] != ':') return false;
    ++at;
    ++keys;
    if (text[at] == '"') {
      at = canonicalString(text, at);
      if (at < 0) return false;
    } else {
      const QByteArrayView rest = text.sliced(at);
      qsizetype word = 0;
      for (const char* literal : {"true", "false", "null"}) {
        if (rest.startsWith(literal)) word = qsizetype(std::strlen(literal));
      }
      if (word == 0) return false;
      at += word;
    }
  }
  return at == text.size() - 1 && keys == members;
}

}  // namespace

std::optional<QList<MavuOrderedObject>> parseIndex(const QByteArray& bytes,
                                                   QHash<const void*, QByteArray>* wires) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  if (!document.object().value(QLatin1String("items")).isArray()) return std::nullopt;
  // QJsonObject sorts keys; entries keep the order they were written in. The
  // values come from the one parse above, the order of their keys from the text.
  const QJsonArray parsed = document.object().value(QLatin1String("items")).toArray();
  const QByteArray text = bytes.trimmed();
  QList<MavuOrderedObject> items;
  // A list that does not line up with the parsed one (the text names
  // "items" twice) has each value parsed on its own.
  const auto readItems = [&](qsizetype from, qsizetype to, bool lined) {
    items.clear();
    if (wires) wires->clear();
    items.reserve(parsed.size());
    qsizetype item = skipSpace(text, from + 1);
    for (qsizetype index = 0; item < to - 1; ++index) {
      const qsizetype itemEnd = skipValue(text, item);
      if (text[item] == '{') {
        const QByteArray member = text.mid(item, itemEnd - item);
        if (!lined || !parsed.at(index).isObject()) return false;
        const QJsonObject values = parsed.at(index).toObject();
        MavuOrderedObject entry;
        forEachMember(member, [&](const QString& name, qsizetype, qsizetype) {
          entry.insert(name, values.value(name));
        });
        // The first save after a start then writes such an entry as it reads.
        if (wires && isCanonicalEntry(member, entry.members().size())) {
          wires->insert(entry.members().constData(), member);
        }
        items.append(std::move(entry));
      }
      item = skipSpace(text, itemEnd);
      if (item < text.size() && text[item] == ',') item = skipSpace(text, item + 1);
    }
    return true;
  };
  const auto readEach = [&](qsizetype from, qsizetype to) {
    items.clear();
    if (wires) wires->clear();
    qsizetype item = skipSpace(text, from + 1);
    while (item < to - 1) {
      const qsizetype itemEnd = skipValue(text, item);
      if (text[item] == '{') items.append(orderedMembers(text.mid(item, itemEnd - item)));
      item = skipSpace(text, itemEnd);
      if (item < text.size() && text[item] == ',') item = skipSpace(text, item + 1);
    }
  };
  int lists = 0;
  forEachMember(text, [&](const QString& key, qsizetype, qsizetype) {
    if (key == QLatin1String("items")) ++lists;
  });
  forEachMember(text, [&](const QString& key, qsizetype from, qsizetype to) {
    if (key != QLatin1String("items")) return;
    if (!readItems(from, to, lists == 1)) readEach(from, to);
  });
  return items;
}

QByteArray encodeIndex(const QList<MavuOrderedObject>& items) {
  QList<QByteArray> wires;
  return encodeWith(
      items, [](const MavuOrderedObject&) { return QByteArray(); }, wires);
}

std::optional<QList<MavuOrderedObject>> IndexMemo::items(const QString& folder,
                                                         const QByteArray& stamp) const {
  const QMutexLocker lock(&_mutex);
  const auto found = _folders.constFind(folder);
  if (found == _folders.cend() || found->stamp != stamp) return std::nullopt;
  return found->items;
}

QByteArray IndexMemo::encode(const QString& folder, const QList<MavuOrderedObject>& items,
                             QHash<const void*, QByteArray>& wires) const {
  const QMutexLocker lock(&_mutex);
  const auto found = _folders.constFind(folder);
  QList<QByteArray> texts;
  QByteArray out = encodeWith(
      items,
      [&](const MavuOrderedObject& item) {
        return found == _folders.cend() ? QByteArray()
                                        : found->wires.value(item.members().constData());
      },
      texts);
  wires.reserve(items.size());
  for (qsizetype i = 0; i < items.size(); ++i)
    wires.insert(items[i].members().constData(), texts[i]);
  return out;
}

void IndexMemo::keep(const QString& folder, const QByteArray& stamp, QList<MavuOrderedObject> items,
                     QHash<const void*, QByteArray> wires) {
  const QMutexLocker lock(&_mutex);
  _folders.insert(folder, Folder{stamp, std::move(items), std::move(wires)});
}

void IndexMemo::forget(const QString& folder) {
  const QMutexLocker lock(&_mutex);
  _folders.remove(folder);
}

IndexRead readIndex(const QString& folder, IndexMemo* memo) {
  IndexRead out;
  QFile file(QDir(folder).filePath(QString::fromLatin1(kMavuIndexName)));
  if (!file.exists()) return out;
  if (!file.open(QIODevice::ReadOnly)) {
    out.status = IndexRead::Status::Unreadable;
    return out;
  }
  // The stamp of the open file: a file renamed over the path meanwhile is not
  // the one read here.
  const QByteArray stamp = memo ? stampOf(file.handle()) : QByteArray();
  if (!stamp.isEmpty()) {
    if (std::optional<QList<MavuOrderedObject>> known = memo->items(folder, stamp)) {
      out.status = IndexRead::Status::Ok;
      out.items = std::move(*known);
      return out;
    }
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    out.status = IndexRead::Status::Unreadable;
    return out;
  }
  QHash<const void*, QByteArray> wires;
  std::optional<QList<MavuOrderedObject>> items =
      parseIndex(bytes, stamp.isEmpty() ? nullptr : &wires);
  out.status = items ? IndexRead::Status::Ok : IndexRead::Status::Malformed;
  if (items) {
    out.items = std::move(*items);
    if (!stamp.isEmpty()) memo->keep(folder, stamp, out.items, std::move(wires));
  }
  return out;
}

QString writeIndex(const QString& folder, const QList<MavuOrderedObject>& items, IndexMemo* memo) {
  const QDir dir(folder);
  const QString temp = dir.filePath(QString::fromLatin1(kMavuIndexTempName));
  const QString index = dir.filePath(QString::fromLatin1(kMavuIndexName));
  QHash<const void*, QByteArray> wires;
  QByteArray stamp;
  {
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return file.errorString();
    file.setPermissions(kMavuPrivateFile);
    const QByteArray bytes = memo ? memo->encode(folder, items, wires) : encodeIndex(items);
    if (file.write(bytes) != bytes.size() || !file.flush() || !syncFile(file.handle())) {
      const QString error = file.errorString();
      file.close();
      QFile::remove(temp);
      return error.isEmpty() ? QStringLiteral("the index could not be synced") : error;
    }
    // Neither the rename nor the close changes what identifies the file.
    if (memo) stamp = stampOf(file.handle());
  }
  std::error_code code;
  std::filesystem::rename(std::filesystem::path(temp.toStdU16String()),
                          std::filesystem::path(index.toStdU16String()), code);
  if (code) {
    QFile::remove(temp);
    return QString::fromStdString(code.message());
  }
  syncFolder(folder);
  if (!stamp.isEmpty()) memo->keep(folder, stamp, items, std::move(wires));
  return {};
}

namespace {

constexpr qint64 kDayMs = 86400000;

// A local time that exists (none that the clock skips), in UTC.
QDateTime inUtc(const QDateTime& time) { return time.isValid() ? time.toUTC() : QDateTime(); }

// The first instant of a date's day in UTC, in ms since the epoch.
qint64 utcDayStartMs(QDate date) {
  return (date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * kDayMs;
}

// The day's offset from UTC when its first and last instants and its noon
// share it; a zone changes its offset at most once a day, so the day then
// has it throughout and no local time of it is skipped or repeated.
std::optional<int> steadyOffset(QDate date) {
  const QDateTime noon(date, QTime(12, 0));
  if (!noon.isValid()) return std::nullopt;
  const int offset = noon.offsetFromUtc();
  const qint64 first = utcDayStartMs(date) - offset * qint64(1000);
  for (const qint64 at : {first, first + kDayMs - 1}) {
    if (QDateTime::fromMSecsSinceEpoch(at).offsetFromUtc() != offset) return std::nullopt;
  }
  return offset;
}

}  // namespace

QDateTime LocalDays::utc(QDate date, QTime time) {
  const qint64 day = date.toJulianDay();
  auto found = _offsets.constFind(day);
  if (found == _offsets.cend()) found = _offsets.insert(day, steadyOffset(date));
  if (!*found) return inUtc(QDateTime(date, time));
  return QDateTime::fromMSecsSinceEpoch(
      utcDayStartMs(date) + time.msecsSinceStartOfDay() - **found * qint64(1000), Qt::UTC);
}

QDateTime savedAtTime(const QString& text, LocalDays* days) {
  const qsizetype size = text.size();
  const auto digits = [&](qsizetype from, qsizetype count, int& out) {
    out = 0;
    for (qsizetype i = from; i < from + count; ++i) {
      const char16_t c = text.at(i).unicode();
      if (c < u'0' || c > u'9') return false;
      out = out * 10 + (c - u'0');
    }
    return true;
  };
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, fraction = 0;
  if ((size == 23 || size == 26) && text.at(4) == u'-' && text.at(7) == u'-' &&
      text.at(10) == u'T' && text.at(13) == u':' && text.at(16) == u':' && text.at(19) == u'.' &&
      digits(0, 4, year) && digits(5, 2, month) && digits(8, 2, day) && digits(11, 2, hour) &&
      digits(14, 2, minute) && digits(17, 2, second) && digits(20, size - 20, fraction)) {
    // Microseconds round to the millisecond, as Qt's reader rounds them; one
    // that rounds up into the next second is left to that reader.
    const int ms = size == 26 ? (fraction + 500) / 1000 : fraction;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, ms);
    if (ms < 1000 && date.isValid() && time.isValid()) {
      return days ? days->utc(date, time) : inUtc(QDateTime(date, time));
    }
  }
  return inUtc(QDateTime::fromString(text, Qt::ISODateWithMs));
}

QString savedAtText(const QDateTime& time, int microseconds) {
  QString out = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  if (microseconds % 1000 != 0)
    out += QStringLiteral("%1").arg(microseconds % 1000, 3, 10, QLatin1Char('0'));
  return out;
}

MavuOrderedObject metadataEntry(const QString& mediaId, MavuCacheCategory kind,
                                const QString& title, const QString& subtitle,
                                const QString& extension, const QString& savedAt,
                                std::optional<bool> studio) {
  const QString trimmed = title.trimmed();
  MavuOrderedObject entry{
      {QStringLiteral("media_id"), mediaId},
      {QStringLiteral("kind"), mavuCategoryName(kind)},
      {QStringLiteral("title"), trimmed.isEmpty() ? QStringLiteral("Без названия") : trimmed},
      {QStringLiteral("subtitle"), subtitle.trimmed()},
      {QStringLiteral("extension"), extension},
      {QStringLiteral("saved_at"), savedAt},
  };
  if (studio) entry.insert(QStringLiteral("studio"), *studio);
  return entry;
}

bool applySave(QList<MavuOrderedObject>& items, MavuOrderedObject entry, bool automatic) {
  const QString mediaId = text(entry, QStringLiteral("media_id"));
  if (automatic) {
    for (const MavuOrderedObject& item : std::as_const(items)) {
      if (text(item, QStringLiteral("media_id")) == mediaId &&
          item.value(QStringLiteral("automatic")) != QJsonValue(true)) {
        return false;
      }
    }
    entry.insert(QStringLiteral("automatic"), true);
  }
  items.removeIf([&](const MavuOrderedObject& item) {
    return text(item, QStringLiteral("media_id")) == mediaId;
  });
  items.append(std::move(entry));
  return true;
}

namespace {

// What a listing reads of an entry, found in one pass over its members.
struct EntryFields {
  QJsonValue mediaId{QJsonValue::Undefined};
  QJsonValue kind{QJsonValue::Undefined};
  QJsonValue title{QJsonValue::Undefined};
  QJsonValue subtitle{QJsonValue::Undefined};
  QJsonValue extension{QJsonValue::Undefined};
  QJsonValue savedAt{QJsonValue::Undefined};
  QJsonValue automatic{QJsonValue::Undefined};
  QJsonValue studio{QJsonValue::Undefined};

  explicit EntryFields(const MavuOrderedObject& item) {
    static constexpr std::pair<QLatin1StringView, QJsonValue EntryFields::*> kFields[] = {
        {QLatin1StringView("media_id"), &EntryFields::mediaId},
        {QLatin1StringView("kind"), &EntryFields::kind},
        {QLatin1StringView("title"), &EntryFields::title},
        {QLatin1StringView("subtitle"), &EntryFields::subtitle},
        {QLatin1StringView("extension"), &EntryFields::extension},
        {QLatin1StringView("saved_at"), &EntryFields::savedAt},
        {QLatin1StringView("automatic"), &EntryFields::automatic},
        {QLatin1StringView("studio"), &EntryFields::studio}};
    for (const auto& [key, value] : item.members()) {
      for (const auto& [name, field] : kFields) {
        if (key != name) continue;
        // A member kept only as text is parsed by value().
        this->*field = value.isUndefined() ? item.value(key) : value;
        break;
      }
    }
  }
};

// Cached-file names of media ids, made without the temporary texts of
// sha256Hex: one hash object and one byte buffer serve the whole listing.
class FileNames {
 public:
  // The file name "<64 hex digits>.<extension>" of a normal extension, as
  // bytes in `out` (its size is the name's).
  void name(const QString& mediaId, QStringView extension, QByteArray& out) {
    const qsizetype size = mediaId.size();
    _bytes.resize(size);
    bool ascii = true;
    for (qsizetype i = 0; i < size && ascii; ++i) {
      const char16_t c = mediaId.at(i).unicode();
      ascii = c < 0x80;
      _bytes[i] = static_cast<char>(c);
    }
    _hash.reset();
    if (ascii) {
      _hash.addData(_bytes);
    } else {
      _hash.addData(mediaId.toUtf8());
    }
    const QByteArrayView digest = _hash.resultView();
    out.resize(64 + 1 + extension.size());
    char* at = out.data();
    for (const char byte : digest) {
      *at++ = "0123456789abcdef"[(byte >> 4) & 0xf];
      *at++ = "0123456789abcdef"[byte & 0xf];
    }
    *at++ = '.';
    for (const QChar c : extension) *at++ = static_cast<char>(c.unicode());
  }

 private:
  QCryptographicHash _hash{QCryptographicHash::Sha256};
  QByteArray _bytes;
};

// The folder's path with its separator and an ASCII name after it, in one
// allocation.
QString pathIn(const QString& prefix, QByteArrayView name) {
  QString out(prefix.size() + name.size(), Qt::Uninitialized);
  QChar* at = std::copy(prefix.cbegin(), prefix.cend(), out.data());
  for (const char c : name) *at++ = QLatin1Char(c);
  return out;
}

using LegacyName = std::array<char, 68>;

// Calls `found(name, path)` (the name as on disk, ended by a zero byte) for each file of the folder
// whose lower-case name is a legacy one and not among `kept` (sorted), until the listing fails.
template <typename F>
void forEachLegacyName(const QString& folder, const QString& prefix, int folderFd,
                       const std::vector<LegacyName>& kept, F found) {
  const auto unknown = [&](const LegacyName& lower) {
    return !legacyExtension(lower.data(), qsizetype(lower.size())).isEmpty() &&
           !std::binary_search(kept.begin(), kept.end(), lower);
  };
#ifndef Q_OS_WIN
  // Names and types straight from the folder, without a QFileInfo each.
  const int fd = folderFd < 0 ? -1 : ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!dir) {
    if (fd >= 0) ::close(fd);
    return;
  }
  while (const dirent* child = ::readdir(dir)) {
    if (child->d_type != DT_REG && child->d_type != DT_LNK && child->d_type != DT_UNKNOWN) {
      continue;
    }
    const std::size_t size = std::strlen(child->d_name);
    if (size != std::tuple_size_v<LegacyName>) continue;
    LegacyName lower;
    std::transform(child->d_name, child->d_name + size, lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    if (!unknown(lower)) continue;
    found(child->d_name, pathIn(prefix, QByteArrayView(child->d_name, qsizetype(size))));
  }
  ::closedir(dir);
#else
  Q_UNUSED(folderFd);
  QDirIterator children(folder, QDir::Files | QDir::NoDotAndDotDot);
  while (children.hasNext()) {
    children.next();
    const QByteArray name = children.fileName().toLatin1();
    if (name.size() != qsizetype(std::tuple_size_v<LegacyName>)) continue;
    LegacyName lower;
    const QByteArray lowered = name.toLower();
    std::copy(lowered.cbegin(), lowered.cend(), lower.begin());
    if (unknown(lower)) found(name.constData(), children.filePath());
  }
#endif
  Q_UNUSED(folder);
}

}  // namespace

Listing listFolder(const QString& folder, const QList<MavuOrderedObject>& items) {
  Listing out;
  // Names of kept entries that could pass for legacy ones (mp3 and mp4).
  std::vector<LegacyName> kept;
  kept.reserve(items.size());
  out.downloads.reserve(items.size());
  // targetIn's folder part, made once: the extensions below are already normal.
  const QString prefix = QDir(folder).filePath(QStringLiteral("x")).chopped(1);
  const FolderFiles files(folder);
  FileNames names;
  LocalDays days;
  QByteArray name;
  for (const MavuOrderedObject& item : items) {
    const EntryFields fields(item);
    QString mediaId = mavuValueText(fields.mediaId);
    const std::optional<MavuCacheCategory> category =
        mavuCategoryFromName(mavuValueText(fields.kind));
    QString extension = mavuValueText(fields.extension);
    if (mediaId.isEmpty() || !category || !isNormalExtension(extension)) {
      out.dropped.append(item);
      continue;
    }
    names.name(mediaId, extension, name);
    QString path = pathIn(prefix, name);
    const std::optional<FileStatus> status = files.status(name.constData(), path);
    if (!status) continue;  // hidden, kept
    // The path's last extension is the entry's own.
    if (!status->regular || status->size < (isPhotoExtension(extension) ? 1 : 1024)) {
      out.dropped.append(item);
      continue;
    }
    MavuCachedDownload download;
    download.mediaId = std::move(mediaId);
    download.kind = mavuCategoryName(*category);
    download.title = fields.title.isUndefined() || fields.title.isNull()
                         ? QStringLiteral("Без названия")
                         : mavuValueText(fields.title);
    download.subtitle = mavuValueText(fields.subtitle);
    download.path = std::move(path);
    download.size = status->size;
    download.savedAt = savedAtTime(mavuValueText(fields.savedAt), &days);
    if (!download.savedAt.isValid()) {
      download.savedAt = QDateTime::fromMSecsSinceEpoch(status->modifiedMs, Qt::UTC);
    }
    download.automatic = fields.automatic == QJsonValue(true);
    if (fields.studio.isBool()) download.studio = fields.studio.toBool();
    if (!legacyExtension(name.constData(), name.size()).isEmpty()) {
      kept.emplace_back();
      std::copy(name.cbegin(), name.cend(), kept.back().begin());
    }
    download.extension = std::move(extension);
    out.downloads.append(std::move(download));
  }
  std::sort(kept.begin(), kept.end());
  // Only legacy names need their file's status.
  forEachLegacyName(folder, prefix, files.fd(), kept, [&](const char* onDisk, QString path) {
    const std::optional<FileStatus> status = files.status(onDisk, path);
    if (!status || !status->regular || status->size < 1024) return;
    const QString fileName = QFile::decodeName(onDisk);
    const bool music = fileName.endsWith(QLatin1Char('3'));
    MavuCachedDownload legacy;
    legacy.mediaId = QStringLiteral("legacy:") + fileName;
    legacy.kind = music ? QStringLiteral("music") : QStringLiteral("movie");
    legacy.title =
        music ? QStringLiteral("Сохранённая музыка") : QStringLiteral("Сохранённое видео");
    legacy.subtitle = QStringLiteral("Старая загрузка · можно удалить");
    legacy.extension = music ? QStringLiteral("mp3") : QStringLiteral("mp4");
    legacy.path = std::move(path);
    legacy.size = status->size;
    legacy.savedAt = QDateTime::fromMSecsSinceEpoch(status->modifiedMs, Qt::UTC);
    out.downloads.append(std::move(legacy));
  });
  // Newest first; each time converted once, not in every comparison.
  QList<std::pair<qint64, qsizetype>> order;
  order.reserve(out.downloads.size());
  for (qsizetype i = 0; i < out.downloads.size(); ++i) {
    order.append({out.downloads[i].savedAt.toMSecsSinceEpoch(), i});
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  QList<MavuCachedDownload> sorted;
  sorted.reserve(order.size());
  for (const auto& [time, i] : order) sorted.append(std::move(out.downloads[i]));
  out.downloads = std::move(sorted);
  return out;
}

bool pruneEntries(QList<MavuOrderedObject>& items, const QList<MavuOrderedObject>& dropped) {
  const auto same = [](const MavuOrderedObject& a, const MavuOrderedObject& b) {
    return a.toObject() == b.toObject();
  };
  return items.removeIf([&](const MavuOrderedObject& item) {
    return std::any_of(dropped.begin(), dropped.end(),
                       [&](const MavuOrderedObject& gone) { return same(item, gone); });
  }) > 0;
}

QString removalTarget(const QString& folder, const QString& mediaId, const QString& extension) {
  const QString normalized = requireExtension(extension);
  if (!mediaId.startsWith(QLatin1String("legacy:"))) return targetIn(folder, mediaId, normalized);
  const QString name = mediaId.mid(7);
  // The listing shows such names in any case, so removal accepts them so too.
  const QString lower = name.toLower();
  if (legacyExtension(reinterpret_cast<const char16_t*>(lower.utf16()), lower.size()) !=
      normalized) {
    throw MavuCacheError(MavuCacheError::Kind::Format,
                         QStringLiteral("Некорректный файл загрузки"));
  }
  return QDir(folder).filePath(name);
}

}  // namespace mavu::cache
