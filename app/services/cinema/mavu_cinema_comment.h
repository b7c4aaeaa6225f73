// One comment on a title and one page of them, read once from the service's
// answer. Comments without a whole-number id are never kept.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

class QJsonObject;

struct MavuCinemaComment {
  qint64 id = 0;
  qint64 replyCount = 0;
  // As written; empty when the service gave none.
  QString authorName;
  // https with a host and no user info, else empty.
  QString authorPicture;
  // The author's badge kinds, in the order they are shown.
  QStringList badges;
  QString text;
  // The service's time text, as the friendly time reads it.
  QString time;
  bool canDelete = false;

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
