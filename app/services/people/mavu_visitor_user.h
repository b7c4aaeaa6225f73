// Another user as the visitor's page shows them: the kept user record read
// once, by the rules every people feature shares (the name, the badges), the
// texts as the service sent them.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

#include "services/profile/mavu_activity_status.h"

class MavuPublicProfile;

struct MavuVisitorUser {
  QString displayName;  // friendDisplayName
  QString userName;     // `user_name` in text form, as sent
  QString picture;      // `user_picture` in text form
  QString cover;        // `user_cover` in text form
  QString biography;    // as stored: the page shows it when it is not blank
  QStringList badges;   // "verified", "critic", "singer"
  QStringList roles;    // the professional ones among them
  std::optional<MavuActivityStatus> activity;

  bool isSinger() const { return roles.contains(QLatin1String("singer")); }
  bool hasBiography() const { return !biography.trimmed().isEmpty(); }

  static MavuVisitorUser read(const MavuPublicProfile& profile);
};
