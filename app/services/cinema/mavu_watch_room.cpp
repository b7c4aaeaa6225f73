/*
 * Reads a room's JSON map into typed fields once, at construction, and keeps the map itself in
 * _state. The small readers are lenient: a wrong type gives an empty text, an absent value or a
 * fallback, not an error. Merging lays a reply over the map and constructs a new room from the
 * result, so typed fields and map stay in step.
 */
#include "services/cinema/mavu_watch_room.h"

#include <QJsonArray>

#include <cmath>

#include "services/gateway/mavu_json.h"

namespace {

QList<MavuWatchMember> people(const QJsonValue& value) {
  QList<MavuWatchMember> read;
  for (const QJsonObject& person : asRecords(value)) {
    read.append({mavuWatchId(person.value(QLatin1String("user_id"))),
                 person.value(QLatin1String("name")).toString(),
                 person.value(QLatin1String("picture")).toString(),
                 person.value(QLatin1String("media")).toString()});
  }
  return read;
}

std::optional<QString> stringIfPresent(const QJsonObject& record, QLatin1String key) {
  const QJsonValue value = record.value(key);
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

MavuListeningTrack listeningTrackOf(const QJsonObject& record) {
  return {mavuValueText(record.value(QLatin1String("track_id"))),
          stringIfPresent(record, QLatin1String("title")),
          stringIfPresent(record, QLatin1String("artist")),
          stringIfPresent(record, QLatin1String("poster"))};
}

}  // namespace

QString mavuWatchId(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isDouble()) return QString::number(value.toInteger());
  if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  return {};
}

qint64 mavuWatchInteger(const QJsonValue& value, qint64 fallback) {
  if (value.isDouble()) {
    const double number = value.toDouble();
    if (!std::isfinite(number)) return fallback;
    return static_cast<qint64>(std::trunc(number));
  }
  bool ok = false;
  // Only whole numbers parse here: the text " 12 " gives 12, while "2.5", true and null end in the
  // fallback. The number 2.5 took the branch above and gave 2.
  const qint64 parsed = mavuWatchId(value).trimmed().toLongLong(&ok);
  return ok ? parsed : fallback;
}

MavuWatchRoom::MavuWatchRoom(QJsonObject state) : _state(std::move(state)) {
  _roomId = mavuWatchId(_state.value(QLatin1String("room_id")));
  _selfId = mavuWatchId(_state.value(QLatin1String("self_id")));
  // Kept apart from the id, since a missing host and a missing self both read as empty texts and
  // would compare equal.
  _hasHost = _state.contains(QLatin1String("host_id"));
  _hostId = mavuWatchId(_state.value(QLatin1String("host_id")));
  _members = people(_state.value(QLatin1String("members")));
  _invites = people(_state.value(QLatin1String("invites")));
  _trackRevision = mavuWatchInteger(_state.value(QLatin1String("track_revision")), 0);
  _queueRevision = mavuWatchInteger(_state.value(QLatin1String("queue_revision")), 0);
  _queueLimit = mavuWatchInteger(_state.value(QLatin1String("queue_limit")), 20);
  _track = listeningTrackOf(_state);
  const QJsonValue queue = _state.value(QLatin1String("queue"));
  _hasQueue = queue.isArray();
  for (const QJsonObject& entry : asRecords(queue)) _queue.append(listeningTrackOf(entry));
  if (_state.contains(QLatin1String("queue_start_revision"))) {
    // An unreadable value falls to -1 and so stays unset, like a negative one; 0 is a valid start.
    const qint64 start = mavuWatchInteger(_state.value(QLatin1String("queue_start_revision")), -1);
    if (start >= 0) _queueStartRevision = start;
  }
}

MavuWatchRoom MavuWatchRoom::merged(const QJsonObject& reply) const {
  QJsonObject state = _state;
  // A key is replaced whole: a reply with members brings the full list, not additions to the old
  // one.
  for (auto it = reply.constBegin(); it != reply.constEnd(); ++it) state.insert(it.key(), *it);
  return MavuWatchRoom(std::move(state));
}
