/*
 * Reads entries of the pending list into invitations to a film or a listening room. Ids are
 * checked strictly and reject the entry, while missing texts get a fallback. An accepted
 * invitation has exactly one of `movieId` and `trackId` set.
 */
#include "services/people/mavu_room_invite.h"

#include <QtCore/QJsonValue>
#include <QtCore/QRegularExpression>

namespace {

bool token(const QJsonValue& value) {
  static const QRegularExpression pattern(QStringLiteral("^[a-f0-9]{32}$"));
  return value.isString() && pattern.match(value.toString()).hasMatch();
}

// Takes a number or its text: 5 and " 5 " both give 5, while 0, 2.5 and "5x" give none. The cast
// there and back is what catches fractions.
std::optional<qint64> positive(const QJsonValue& value) {
  if (value.isDouble()) {
    const double number = value.toDouble();
    if (number >= 1 && number == static_cast<double>(static_cast<qint64>(number)))
      return static_cast<qint64>(number);
    return std::nullopt;
  }
  bool ok = false;
  const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
  return value.isString() && ok && parsed > 0 ? std::optional(parsed) : std::nullopt;
}

QString textOr(const QJsonObject& entry, const char* key, const QString& fallback) {
  const QJsonValue value = entry.value(QLatin1String(key));
  // Only a missing or null value takes the fallback; an empty string stays empty.
  if (value.isUndefined() || value.isNull()) return fallback;
  return value.isString() ? value.toString() : value.toVariant().toString();
}

}  // namespace

std::optional<MavuRoomInvite> MavuRoomInvite::read(const QJsonObject& entry) {
  if (!token(entry.value(QLatin1String("room_id")))) return std::nullopt;
  MavuRoomInvite invite;
  invite.roomId = entry.value(QLatin1String("room_id")).toString();
  const QJsonValue track = entry.value(QLatin1String("track_id"));
  // The mere presence of `track_id` makes it a listening room. A null or malformed one rejects the
  // entry, even if `movie_id` is valid.
  if (!track.isUndefined()) {
    if (!token(track)) return std::nullopt;
    invite.trackId = track.toString();
  } else {
    invite.movieId = positive(entry.value(QLatin1String("movie_id")));
    if (!invite.movieId) return std::nullopt;
  }
  invite.title =
      textOr(entry, "title", invite.trackId ? QStringLiteral("Музыка") : QStringLiteral("Кино"));
  invite.inviter = textOr(entry, "inviter_name", QStringLiteral("Ваш друг"));
  invite.poster = textOr(entry, "poster", QString());
  invite.artist = textOr(entry, "artist", QString());
  return invite;
}

QList<MavuRoomInvite> MavuRoomInvite::readAll(const QList<QJsonObject>& entries) {
  QList<MavuRoomInvite> invites;
  for (const QJsonObject& entry : entries) {
    if (auto invite = read(entry)) invites.append(std::move(*invite));
  }
  return invites;
}
