// An event of the notification centre as the service sends it. The map is
// kept whole: an opened toast's payload is merged with the event the centre
// holds, and read marks are written into it, so keys this client does not
// read travel on unchanged. The getters read the keys the lists, the router
// and the pages show.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <optional>

#include "services/notifications/mavu_activity_target.h"
#include "services/people/mavu_activity_person.h"

class MavuNotificationEvent {
 public:
  MavuNotificationEvent() = default;
  explicit MavuNotificationEvent(QJsonObject map) : _map(std::move(map)) {}

  const QJsonObject& map() const { return _map; }

  // `id` as an integer; 0 when it reads as none.
  qint64 id() const;
  // The text form of `id`; none when it is missing or null.
  std::optional<QString> idText() const;
  // `kind` when it is a text, else empty.
  QString kind() const;
  // `title` when it is a text, else "Mavu".
  QString title() const;
  // `body` and `created_at` when they are texts, else empty.
  QString body() const;
  QString createdAt() const;
  // `read` is exactly true; exactly false.
  bool isRead() const;
  bool isMarkedUnread() const;
  // The person record of `actor`; picture addresses are read against
  // `siteHost`.
  std::optional<MavuActivityPerson> actor(const QString& siteHost) const;
  MavuActivityTarget target() const { return MavuActivityTarget::from(_map); }

  void markRead();
  // Every key of `held` written over this event's.
  void takeKeysOf(const MavuNotificationEvent& held);

  bool operator==(const MavuNotificationEvent& other) const { return _map == other._map; }

 private:
  QJsonObject _map;
};
