// Where an activity event leads, and the person who caused it: the rules the
// notification centre, its lists and the home shell's router share.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

#include "services/people/mavu_activity_person.h"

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
