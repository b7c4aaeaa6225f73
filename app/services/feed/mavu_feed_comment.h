// One comment as a card shows it, read once from the service's record: a
// post's comment or a film's, the same shape for both.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

class QJsonObject;

struct MavuFeedComment {
  QString id;
  QString authorName;
  // https with a host and no user info, else empty.
  QString authorPicture;
  // The author's badge kinds, in the order they are shown.
  QStringList badges;
  QString text;
  // The service's time text, as the friendly time reads it.
  QString time;
  // `can_delete` is true.
  bool canDelete = false;

  static MavuFeedComment read(const QJsonObject& comment);
  bool operator==(const MavuFeedComment&) const = default;
};
