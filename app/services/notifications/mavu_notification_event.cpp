/*
 * Reads the map afresh on each getter call, so read marks and merged keys show at once. Kind,
 * title, body and time must be texts, while the id is also read from other forms.
 */
#include "services/notifications/mavu_notification_event.h"

#include "services/gateway/mavu_json.h"
#include "services/notifications/mavu_notifications.h"

namespace {

QString textOf(const QJsonObject& map, QLatin1String key) {
  const QJsonValue value = map.value(key);
  return value.isString() ? value.toString() : QString();
}

}  // namespace

qint64 MavuNotificationEvent::id() const {
  // Both 42 and "42" give 42. The notification centre treats ids below 1 as no id.
  return mavuNotificationInt(_map.value(QLatin1String("id"))).value_or(0);
}

std::optional<QString> MavuNotificationEvent::idText() const {
  const QJsonValue id = _map.value(QLatin1String("id"));
  if (id.isUndefined() || id.isNull()) return std::nullopt;
  return mavuValueText(id);
}

QString MavuNotificationEvent::kind() const { return textOf(_map, QLatin1String("kind")); }

QString MavuNotificationEvent::title() const {
  const QJsonValue title = _map.value(QLatin1String("title"));
  return title.isString() ? title.toString() : QStringLiteral("Mavu");
}

QString MavuNotificationEvent::body() const { return textOf(_map, QLatin1String("body")); }

QString MavuNotificationEvent::createdAt() const {
  return textOf(_map, QLatin1String("created_at"));
}

bool MavuNotificationEvent::isRead() const {
  return _map.value(QLatin1String("read")) == QJsonValue(true);
}

bool MavuNotificationEvent::isMarkedUnread() const {
  // Compared with false itself: negating `isRead` would also count a missing key as unread.
  return _map.value(QLatin1String("read")) == QJsonValue(false);
}

std::optional<MavuActivityPerson> MavuNotificationEvent::actor(const QString& siteHost) const {
  return MavuActivityPerson::from(_map.value(QLatin1String("actor")), siteHost);
}

void MavuNotificationEvent::markRead() { _map.insert(QStringLiteral("read"), true); }

void MavuNotificationEvent::takeKeysOf(const MavuNotificationEvent& held) {
  // Keys that `held` lacks stay as they are; a held `read` of true replaces this event's value.
  for (auto it = held._map.begin(); it != held._map.end(); ++it) _map.insert(it.key(), it.value());
}
