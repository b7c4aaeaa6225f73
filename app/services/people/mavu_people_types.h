#pragma once

#include <QList>
#include <QString>

#include "services/people/mavu_activity_person.h"
#include "services/people/mavu_friend_record.h"
#include "services/profile/mavu_activity_status.h"

// The activity statuses the server offers the user.
struct MavuActivityCatalog {
  bool enabled = false;
  bool customEnabled = false;
  // In server order, never of kind "custom".
  QList<MavuActivityStatus> items;
};

// A status to set: a catalogue kind with an empty text, or "custom" with its
// text.
struct MavuActivityChoice {
  QString kind;
  QString text;
};

// The friends list with each record's fingerprint (`mavuFriendFingerprint`),
// made as the answer is read.
struct MavuFriendsAnswer {
  QList<MavuFriendRecord> friends;
  QList<size_t> fingerprints;
};
