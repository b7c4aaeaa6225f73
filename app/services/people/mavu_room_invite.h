// An invitation into a watch-together or listening room, read once from an
// entry of the service's pending list.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

struct MavuRoomInvite {
  QString roomId;
  std::optional<qint64> movieId;   // a film
  std::optional<QString> trackId;  // a listening room
  QString title;
  QString inviter;
  QString poster;
  QString artist;

  // None when the entry is not a valid invitation.
  static std::optional<MavuRoomInvite> read(const QJsonObject& entry);
  // The valid invitations of a list, in its order.
  static QList<MavuRoomInvite> readAll(const QList<QJsonObject>& entries);
};
