// One comment on a title and one page of them, read once from the service's
// answer. Comments without a whole-number id are never kept.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

#include "services/people/mavu_comment_fields.h"

class QJsonObject;

// The shared fields, the author's name as written.
struct MavuCinemaComment : MavuCommentFields {
  qint64 id = 0;
  qint64 replyCount = 0;

  static std::optional<MavuCinemaComment> read(const QJsonObject& comment);
  // `query` is lower-cased: the author or the text holds it.
  bool matches(const QString& query) const;
  bool operator==(const MavuCinemaComment&) const = default;
};

struct MavuCinemaCommentPage {
  QList<MavuCinemaComment> items;
  std::optional<qint64> nextBefore;
  bool canComment = false;

  static MavuCinemaCommentPage read(const QJsonObject& data);
};
