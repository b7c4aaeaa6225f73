/*
 * Copies the user record kept in a public profile into plain fields, so that the page needs no
 * JSON. Nothing is rejected: only the activity can be none.
 */
#include "services/people/mavu_visitor_user.h"

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>

#include "services/gateway/mavu_answer_readers.h"
#include "services/people/mavu_activity_person.h"
#include "services/profile/mavu_public_profile.h"

using mavu::operations::textForm;

MavuVisitorUser MavuVisitorUser::read(const MavuPublicProfile& profile) {
  const QJsonObject& user = profile.user();
  MavuVisitorUser out;
  out.displayName = friendDisplayName(user);
  out.userName = textForm(user.value(QLatin1String("user_name")));
  out.picture = textForm(user.value(QLatin1String("user_picture")));
  out.cover = textForm(user.value(QLatin1String("user_cover")));
  out.biography = textForm(user.value(QLatin1String("user_biography")));
  const QJsonValue badges = user.value(QLatin1String("professional_badges"));
  out.badges = mavuBadgeCategories(user.value(QLatin1String("user_verified")), badges);
  // The second pass puts false in place of the verified flag, so `roles` rests on the professional
  // badges alone, and isSinger() with it.
  out.roles = mavuBadgeCategories(QJsonValue(false), badges);
  out.activity =
      MavuActivityStatus::from(user.value(QLatin1String("activity_status")), profile.siteHost());
  return out;
}
