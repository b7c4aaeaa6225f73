/*
 * Builds a comment from its base part outward: the shared fields come first, because the name
 * fallback tests the authorName they bring.
 */
#include "services/feed/mavu_feed_comment.h"

#include <QtCore/QJsonObject>

#include "services/feed/mavu_comment_rules.h"

MavuFeedComment MavuFeedComment::read(const QJsonObject& comment) {
  MavuFeedComment out;
  static_cast<MavuCommentFields&>(out) = MavuCommentFields::read(comment);
  out.id = mavu::feed::commentId(comment);
  if (out.authorName.isEmpty()) out.authorName = QStringLiteral("Пользователь");
  return out;
}
