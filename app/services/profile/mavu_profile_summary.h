// The signed-in user's profile summary as the own profile shows it, read once
// from the summary answer: the values of the header and the cards, the
// counters as shown and the badge categories.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

#include "services/profile/mavu_activity_status.h"

struct MavuProfileSummary {
  QString userName;  // without leading "@"
  QString displayName;
  QStringList badges;  // "verified", "critic", "singer"
  QString uploadsBase;
  QString pictureLink;
  QString coverLink;
  QString biography;
  std::optional<MavuActivityStatus> activity;
  QString userId;
  QString postsCount;
  QString friendsCount;

  bool isSinger() const { return badges.contains(QLatin1String("singer")); }
  bool isProfessional() const { return isSinger() || badges.contains(QLatin1String("critic")); }

  // `answer` is the whole summary answer; `siteHost` the host a broadcast
  // cover must be served from. Anything missing reads as an empty profile.
  static MavuProfileSummary read(const QJsonObject& answer, const QString& siteHost);
};

// A counter as shown: a number of at least 0 as its whole part, a text of
// digits unchanged, anything else "—".
QString mavuProfileCounter(const QJsonValue& value);

// The badge categories of a user record, in the order verified, critic, singer.
QStringList mavuProfileBadges(const QJsonObject& user);
