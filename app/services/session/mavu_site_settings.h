// The site settings answer (`settings`), read once: the site's rules and the
// signed-in user, as the session screens need them.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QString>

struct MavuSiteSettings {
  // `data.system`: the site's registration rules (empty when absent).
  QJsonObject system;
  // `data.user` when `data` is an object holding it (empty otherwise).
  QJsonObject user;
  // True when `data` is an object whose `user` is present.
  bool signedIn = false;
  // `user.user_name` in text form; empty when missing.
  QString userName;
  // The name to show for the user (empty when there is no user).
  QString displayName;
};

MavuSiteSettings mavuParseSiteSettings(const QJsonObject& answer);
