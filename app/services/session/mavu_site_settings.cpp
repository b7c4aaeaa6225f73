/*
 * Reads the site settings answer into a plain struct, leaving empty defaults instead of failing
 * when a part is absent or not an object.
 */
#include "services/session/mavu_site_settings.h"

#include <QtCore/QJsonValue>

#include "services/gateway/mavu_json.h"
#include "services/session/mavu_registration_rules.h"

MavuSiteSettings mavuParseSiteSettings(const QJsonObject& answer) {
  MavuSiteSettings settings;
  const QJsonValue data = answer.value(QLatin1String("data"));
  if (!data.isObject()) return settings;
  const QJsonObject object = data.toObject();
  settings.system = object.value(QLatin1String("system")).toObject();
  const QJsonValue user = object.value(QLatin1String("user"));
  // An empty `user` object also counts as signed in, yet leaves both names empty.
  settings.signedIn = !user.isUndefined() && !user.isNull();
  settings.user = user.toObject();
  settings.userName = mavuSiteText(settings.user.value(QLatin1String("user_name")));
  if (!settings.user.isEmpty()) settings.displayName = displayName(settings.user);
  return settings;
}
