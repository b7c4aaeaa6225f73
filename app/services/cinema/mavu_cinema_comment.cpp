/*
 * Turns the service's JSON into comments and pages of them. The page reader hands each record to
 * the comment reader and skips those that yield nothing, so an unreadable record costs itself and
 * not the page.
 */
#include "services/cinema/mavu_cinema_comment.h"

#include <QtCore/QJsonObject>

#include "services/gateway/mavu_json.h"

std::optional<MavuCinemaComment> MavuCinemaComment::read(const QJsonObject& comment) {
  const std::optional<qint64> id = mavuJsonInteger(comment.value(QLatin1String("id")));
  if (!id) return std::nullopt;
  MavuCinemaComment out;
  static_cast<MavuCommentFields&>(out) = MavuCommentFields::read(comment);
  out.id = *id;
  out.replyCount = mavuJsonWhole(comment.value(QLatin1String("replies_count"))).value_or(0);
  return out;
}

// `query` has to be lower-cased by the caller, since only the fields are lowered here: "Film"
// would match nothing. An empty query matches.
bool MavuCinemaComment::matches(const QString& query) const {
  return authorName.toLower().contains(query) || text.toLower().contains(query);
}

MavuCinemaCommentPage MavuCinemaCommentPage::read(const QJsonObject& data) {
  MavuCinemaCommentPage page;
  for (const QJsonObject& record : asRecords(data.value(QLatin1String("items")))) {
    if (std::optional<MavuCinemaComment> comment = MavuCinemaComment::read(record))
      page.items.append(std::move(*comment));
  }
  page.nextBefore = mavuJsonWhole(data.value(QLatin1String("next_before")));
  page.canComment = data.value(QLatin1String("can_comment")).toBool();
  return page;
}
