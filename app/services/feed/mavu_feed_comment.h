// One comment as a card shows it, read once from the service's record: a
// post's comment or a film's, the same shape for both.
#pragma once

#include <QtCore/QString>

#include "services/people/mavu_comment_fields.h"

class QJsonObject;

// The shared fields, the author's name "Пользователь" when the service gave
// none.
struct MavuFeedComment : MavuCommentFields {
  QString id;

  static MavuFeedComment read(const QJsonObject& comment);
  bool operator==(const MavuFeedComment&) const = default;
};
