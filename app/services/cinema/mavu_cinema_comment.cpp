#include "services/cinema/mavu_cinema_comment.h"

#include <QtCore/QJsonObject>
#include <QtCore/QUrl>

#include "services/gateway/mavu_json.h"
#include "services/people/mavu_activity_person.h"

namespace {

bool safePicture(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
         url.userInfo().isEmpty();
}

}  // namespace

std::optional<MavuCinemaComment> MavuCinemaComment::read(const QJsonObject& comment) {
  const auto field = [&comment](const char* key) {
    return mavuValueText(comment.value(QLatin1String(key)));
  };
  const std::optional<qint64> id = mavuJsonInteger(comment.value(QLatin1String("id")));
  if (!id) return std::nullopt;
  MavuCinemaComment out;
  out.id = *id;
  out.replyCount = mavuJsonWhole(comment.value(QLatin1String("replies_count"))).value_or(0);
  out.authorName = field("author_name");
  const QString picture = field("author_picture");
  if (safePicture(picture)) out.authorPicture = picture;
  out.badges = mavuBadgeCategories(comment.value(QLatin1String("author_verified")),
                                   comment.value(QLatin1String("professional_badges")));
  out.text = field("text");
  out.time = field("time");
  out.canDelete = comment.value(QLatin1String("can_delete")) == QJsonValue(true);
  return out;
}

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
