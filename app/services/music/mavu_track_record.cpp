/*
 * Reads a track's fields from its JSON map on demand, under several rules that are not
 * interchangeable. Some getters turn the value into text, some trim it and refuse containers, some
 * give none unless a string was stored, and the flags need a literal true. Choose a getter by how
 * it treats missing and mistyped values, not just by its key. titleOf() and isStudioTrack() work
 * on a bare map, so they need no record, and the last function formats playback time.
 */
#include "services/music/mavu_track_record.h"

#include <QRegularExpression>

#include "services/gateway/mavu_json.h"
#include "services/gateway/mavu_patterns.h"

namespace {

QString valueTextOf(const QJsonObject& map, QLatin1String key) {
  return mavuValueText(map.value(key));
}

QString trimmedScalar(const QJsonObject& map, QLatin1String key) {
  const QJsonValue value = map.value(key);
  // A list or map has no sensible one-line text, so it reads as empty.
  if (value.isArray() || value.isObject()) return {};
  return mavuValueText(value).trimmed();
}

// None means missing or not a string; an empty string is returned as it is, so an editor can tell
// the two apart.
std::optional<QString> storedText(const QJsonObject& map, QLatin1String key) {
  const QJsonValue value = map.value(key);
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

// Null counts as absent here, but an empty string counts as held.
bool holdsValue(const QJsonObject& map, QLatin1String key) {
  const QJsonValue value = map.value(key);
  return !value.isUndefined() && !value.isNull();
}

}  // namespace

QString MavuTrackRecord::id() const { return valueTextOf(_map, QLatin1String("id")); }
bool MavuTrackRecord::hasTextId() const { return _map.value(QLatin1String("id")).isString(); }
QString MavuTrackRecord::artist() const { return valueTextOf(_map, QLatin1String("artist")); }
QString MavuTrackRecord::album() const { return valueTextOf(_map, QLatin1String("album")); }
QString MavuTrackRecord::cover() const { return valueTextOf(_map, QLatin1String("cover")); }
QString MavuTrackRecord::mime() const { return valueTextOf(_map, QLatin1String("mime")); }
// Checks for the key alone, whatever its value, so "not published" can be told from "not stated";
// isPublished() gives false for both.
bool MavuTrackRecord::hasPublishedKey() const { return _map.contains(QLatin1String("published")); }
bool MavuTrackRecord::isPublished() const {
  return _map.value(QLatin1String("published")) == QJsonValue(true);
}
bool MavuTrackRecord::isOwner() const {
  return _map.value(QLatin1String("is_owner")) == QJsonValue(true);
}
bool MavuTrackRecord::isOfflineOnly() const {
  return _map.value(QLatin1String("offline_only")) == QJsonValue(true);
}

std::optional<double> MavuTrackRecord::size() const {
  const QJsonValue value = _map.value(QLatin1String("size"));
  // Accepts numbers only, whereas durationSeconds() also parses text.
  if (!value.isDouble()) return std::nullopt;
  return value.toDouble();
}

std::optional<double> MavuTrackRecord::durationSeconds() const {
  const QJsonValue value = _map.value(QLatin1String("duration"));
  if (value.isDouble()) return value.toDouble();
  if (!value.isString()) return std::nullopt;
  bool ok = false;
  // A text such as " 184.5 " gives 184.5, while "3:04" is not a number and gives none.
  const double parsed = value.toString().trimmed().toDouble(&ok);
  if (!ok) return std::nullopt;
  return parsed;
}

QString MavuTrackRecord::trimmedTitle() const {
  return trimmedScalar(_map, QLatin1String("title"));
}
QString MavuTrackRecord::trimmedArtist() const {
  return trimmedScalar(_map, QLatin1String("artist"));
}
QString MavuTrackRecord::trimmedAlbum() const {
  return trimmedScalar(_map, QLatin1String("album"));
}
QString MavuTrackRecord::trimmedAlbumArtist() const {
  return trimmedScalar(_map, QLatin1String("album_artist"));
}

std::optional<QString> MavuTrackRecord::nameText() const {
  return storedText(_map, QLatin1String("name"));
}

std::optional<QString> MavuTrackRecord::titleText() const {
  return storedText(_map, QLatin1String("title"));
}
std::optional<QString> MavuTrackRecord::artistText() const {
  return storedText(_map, QLatin1String("artist"));
}
std::optional<QString> MavuTrackRecord::albumText() const {
  return storedText(_map, QLatin1String("album"));
}
std::optional<QString> MavuTrackRecord::yearText() const {
  return storedText(_map, QLatin1String("year"));
}
std::optional<QString> MavuTrackRecord::genreText() const {
  return storedText(_map, QLatin1String("genre"));
}
std::optional<QString> MavuTrackRecord::descriptionText() const {
  return storedText(_map, QLatin1String("description"));
}

// A null title still counts here because only the key is checked; the album and cover below need a
// value other than null.
bool MavuTrackRecord::hasTitle() const { return _map.contains(QLatin1String("title")); }
bool MavuTrackRecord::hasAlbum() const { return holdsValue(_map, QLatin1String("album")); }
bool MavuTrackRecord::hasCover() const { return holdsValue(_map, QLatin1String("cover")); }

std::optional<bool> MavuTrackRecord::ownerFlag() const {
  const QJsonValue value = _map.value(QLatin1String("is_owner"));
  // Gives three answers: true, false, or none when ownership was not sent as a boolean. isOwner()
  // folds the last two into false.
  if (!value.isBool()) return std::nullopt;
  return value.toBool();
}

bool MavuTrackRecord::isMusicBrainzChecked() const {
  return _map.value(QLatin1String("metadata_source")) == QJsonValue(QStringLiteral("musicbrainz"));
}
bool MavuTrackRecord::isFingerprintVerified() const {
  return _map.value(QLatin1String("fingerprint_verified")) == QJsonValue(true);
}

bool MavuTrackRecord::isPlayerTrack() const {
  // toString() gives an empty string for a missing or non-text mime, which fails the comparison.
  return hasTextId() && _map.value(QLatin1String("mime")).toString() == QLatin1String("audio/mpeg");
}

bool MavuTrackRecord::isServiceId(const QString& id) {
  // Static, so the expression is built on the first call and reused afterwards.
  static const QRegularExpression pattern = mavuWholePattern(QStringLiteral("[a-f0-9]{32}"));
  return pattern.match(id).hasMatch();
}

QString MavuTrackRecord::titleOf(const QJsonObject* record) {
  // A null record is allowed and gives an empty title.
  if (!record) return {};
  const QString title = valueTextOf(*record, QLatin1String("title")).trimmed();
  if (!title.isEmpty()) return title;
  // The placeholder is used only when the `name` key is missing; a name that is present is cleaned
  // up below, even if that leaves nothing.
  QString name = record->contains(QLatin1String("name"))
                     ? valueTextOf(*record, QLatin1String("name"))
                     : QStringLiteral("Без названия");
  // "My_Song.MP3" becomes "My Song". Trimming comes last, so a name with spaces after the
  // extension keeps the extension.
  if (name.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive)) name.chop(4);
  name.replace(QLatin1Char('_'), QLatin1Char(' '));
  return name.trimmed();
}

std::optional<QString> MavuTrackRecord::sentTitle() const {
  // Unlike titleOf(), this neither trims nor falls back to the name.
  const QJsonValue value = _map.value(QLatin1String("title"));
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  return mavuValueText(value);
}

bool MavuTrackRecord::isStudioTrack(const QJsonObject& record) {
  const QJsonValue studio = record.value(QLatin1String("studio"));
  // An explicit boolean settles the matter, so false overrules the signs checked below.
  if (studio.isBool()) return studio.toBool();
  if (record.value(QLatin1String("metadata_source")).toString() == QLatin1String("mavu-ai")) {
    return true;
  }
  // The artist alone is not enough: the studio's album or a literal true in `offline_only` must
  // confirm it.
  if (record.value(QLatin1String("artist")).toString() != QLatin1String("MAVU AI")) return false;
  if (record.value(QLatin1String("album")).toString() == QStringLiteral("ИИ-студия")) return true;
  return record.value(QLatin1String("offline_only")) == QJsonValue(true);
}

QString mavuMusicTime(std::chrono::milliseconds duration) {
  // Whole seconds are cut, not rounded, and a negative length shows as 0:00.
  const qint64 seconds = std::max<qint64>(0, duration.count() / 1000);
  // 185900 ms gives 185 seconds and reads "3:05". Hours are not split off, so one hour reads
  // "60:00".
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
