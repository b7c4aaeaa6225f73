// Where an activity event leads, and the person who caused it: the rules the
// notification centre, its lists and the home shell's router share.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

#include "services/people/mavu_activity_status.h"

// 32 lower-case hexadecimal characters.
bool mavuCallId(const QString& text);
// The value's text form when it is a positive id of at most 12 digits.
std::optional<QString> mavuActivityId(const QJsonValue& value);

// The user behind an event or a call.
class MavuActivityPerson {
 public:
  // None unless the value is a map whose `user_id` passes mavuActivityId.
  static std::optional<MavuActivityPerson> from(const QJsonValue& value,
                                                const QString& siteHost = {});

  QString userId;
  QString displayName;
  QString userName;
  std::optional<QString> picture;  // an https link with a host, no user information
  QStringList badges;              // "verified" first, then the professional badges
  std::optional<MavuActivityStatus> status;
};

enum class MavuActivityDestination {
  conversation,
  chat,
  requests,
  profile,
  call,
  post,
  watch,
  details
};

class MavuActivityTarget {
 public:
  static MavuActivityTarget from(const QJsonObject& event);
  static const MavuActivityTarget& detailsTarget();

  MavuActivityDestination destination = MavuActivityDestination::details;
  QString targetId;
  bool openComments = false;
  bool isPhoto = false;

  // The label of the target's action ("Открыть переписку", …).
  QString action() const;
  bool operator==(const MavuActivityTarget& other) const = default;
};
