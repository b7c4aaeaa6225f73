/*
 * Builds the shared part of a comment record from its JSON: plain fields go through one text
 * conversion, while the picture and the delete right must pass stricter tests.
 */
#include "services/people/mavu_comment_fields.h"

#include <QtCore/QJsonObject>
#include <QtCore/QUrl>

#include "services/gateway/mavu_json.h"
#include "services/people/mavu_activity_person.h"

bool mavuCommentPictureUrl(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
         url.userInfo().isEmpty();
}

MavuCommentFields MavuCommentFields::read(const QJsonObject& comment) {
  const auto field = [&comment](const char* key) {
    return mavuValueText(comment.value(QLatin1String(key)));
  };
  MavuCommentFields out;
  out.authorName = field("author_name");
  const QString picture = field("author_picture");
  // A refused address leaves authorPicture empty, and the rest of the comment is still read.
  if (mavuCommentPictureUrl(picture)) out.authorPicture = picture;
  out.badges = mavuBadgeCategories(comment.value(QLatin1String("author_verified")),
                                   comment.value(QLatin1String("professional_badges")));
  out.text = field("text");
  out.time = field("time");
  // Comparing with a JSON true refuses the number 1 and the text "true".
  out.canDelete = comment.value(QLatin1String("can_delete")) == QJsonValue(true);
  return out;
}
