// A page of pending friend requests as the people operations read it.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

#include "services/people/mavu_activity_person.h"

// One request: its id (a user id's form) and the person who asks.
struct MavuFriendRequest {
  QString id;
  MavuActivityPerson person;

  // None unless `request_id` is a valid id and the record names a user.
  // `siteHost` is the host a status's broadcast cover must come from.
  static std::optional<MavuFriendRequest> read(const QJsonObject& record, const QString& siteHost);
};

struct MavuFriendRequestsPage {
  // In the server's order; unreadable items left out.
  QList<MavuFriendRequest> items;
  // The cursor of the next page; none when `cursor` is no user id form.
  std::optional<QString> cursor;

  static MavuFriendRequestsPage read(const QJsonObject& data, const QString& siteHost);
};
