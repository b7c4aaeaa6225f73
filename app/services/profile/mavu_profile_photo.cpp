/*
 * Copies the link only after a case-sensitive check of its https prefix, so a missing link reads
 * as empty.
 */
#include "services/profile/mavu_profile_photo.h"

#include "services/gateway/mavu_answer_readers.h"

MavuProfilePhoto MavuProfilePhoto::read(const QJsonObject& data) {
  MavuProfilePhoto photo;
  const QString url = mavu::operations::textForm(data.value(QLatin1String("url")));
  if (url.startsWith(QLatin1String("https://"))) photo.url = url;
  return photo;
}
