// What a comment says of its author and itself, read by one set of rules for
// a post's comments and a film's: the records built on it add their own id
// and reply readings (and the feed's card its fallback name).
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

class QJsonObject;

struct MavuCommentFields {
  // As written; empty when the service gave none.
  QString authorName;
  // https with a host and no user info, else empty.
  QString authorPicture;
  // The author's badge kinds, in the order they are shown.
  QStringList badges;
  QString text;
  // The service's time text, as the friendly time reads it.
  QString time;
  // Only the boolean true.
  bool canDelete = false;

  static MavuCommentFields read(const QJsonObject& comment);
  bool operator==(const MavuCommentFields&) const = default;
};

// An author's picture address a card may fetch: https, a host and no user
// information (a name and password in it would go out with every fetch).
bool mavuCommentPictureUrl(const QString& text);
