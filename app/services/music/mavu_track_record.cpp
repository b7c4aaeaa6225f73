#include "services/music/mavu_track_record.h"

#include <QRegularExpression>

#include "services/gateway/mavu_json.h"
#include "services/gateway/mavu_patterns.h"

namespace {

QString textOf(const QJsonObject& map, QLatin1String key) { return mavuValueText(map.value(key)); }

}  // namespace

QString MavuTrackRecord::id() const { return textOf(_map, QLatin1String("id")); }
bool MavuTrackRecord::hasTextId() const { return _map.value(QLatin1String("id")).isString(); }
QString MavuTrackRecord::artist() const { return textOf(_map, QLatin1String("artist")); }
QString MavuTrackRecord::album() const { return textOf(_map, QLatin1String("album")); }
QString MavuTrackRecord::cover() const { return textOf(_map, QLatin1String("cover")); }
QString MavuTrackRecord::mime() const { return textOf(_map, QLatin1String("mime")); }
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
  if (!value.isDouble()) return std::nullopt;
  return value.toDouble();
}

std::optional<double> MavuTrackRecord::durationSeconds() const {
  const QJsonValue value = _map.value(QLatin1String("duration"));
  if (value.isDouble()) return value.toDouble();
  if (!value.isString()) return std::nullopt;
  bool ok = false;
  const double parsed = value.toString().trimmed().toDouble(&ok);
  if (!ok) return std::nullopt;
  return parsed;
}

bool MavuTrackRecord::isPlayerTrack() const {
  return hasTextId() && _map.value(QLatin1String("mime")).toString() == QLatin1String("audio/mpeg");
}

bool MavuTrackRecord::isServiceId(const QString& id) {
  static const QRegularExpression pattern = mavuWholePattern(QStringLiteral("[a-f0-9]{32}"));
  return pattern.match(id).hasMatch();
}

QString MavuTrackRecord::titleOf(const QJsonObject* record) {
  if (!record) return {};
  const QString title = textOf(*record, QLatin1String("title")).trimmed();
  if (!title.isEmpty()) return title;
  QString name = record->contains(QLatin1String("name")) ? textOf(*record, QLatin1String("name"))
                                                         : QStringLiteral("Без названия");
  if (name.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive)) name.chop(4);
  name.replace(QLatin1Char('_'), QLatin1Char(' '));
  return name.trimmed();
}

std::optional<QString> MavuTrackRecord::sentTitle() const {
  const QJsonValue value = _map.value(QLatin1String("title"));
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  return mavuValueText(value);
}

bool MavuTrackRecord::isStudioTrack(const QJsonObject& record) {
  const QJsonValue studio = record.value(QLatin1String("studio"));
  if (studio.isBool()) return studio.toBool();
  if (record.value(QLatin1String("metadata_source")).toString() == QLatin1String("mavu-ai")) {
    return true;
  }
  if (record.value(QLatin1String("artist")).toString() != QLatin1String("MAVU AI")) return false;
  if (record.value(QLatin1String("album")).toString() == QStringLiteral("ИИ-студия")) return true;
  return record.value(QLatin1String("offline_only")) == QJsonValue(true);
}

QString mavuMusicTime(std::chrono::milliseconds duration) {
  const qint64 seconds = std::max<qint64>(0, duration.count() / 1000);
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}
