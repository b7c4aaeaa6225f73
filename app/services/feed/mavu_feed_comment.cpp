#include "services/feed/mavu_feed_comment.h"

#include <QtCore/QJsonObject>

#include "services/feed/mavu_comment_rules.h"
#include "services/feed/mavu_feed_rules.h"
#include "services/people/mavu_activity_person.h"

MavuFeedComment MavuFeedComment::read(const QJsonObject& comment) {
  using namespace mavu::feed;
  const auto field = [&comment](const char* key) {
    return mavu::feed::text(comment.value(QLatin1String(key)));
  };
  MavuFeedComment out;
  out.id = commentId(comment);
  out.authorName = commentAuthorName(comment);
  const QString picture = field("author_picture");
  if (validMediaUrl(picture)) out.authorPicture = picture;
  out.badges = mavuBadgeCategories(comment.value(QLatin1String("author_verified")),
                                   comment.value(QLatin1String("professional_badges")));
  out.text = field("text");
  out.time = field("time");
  out.canDelete = comment.value(QLatin1String("can_delete")) == QJsonValue(true);
  return out;
}
