/*
 * Reads single fields out of a user record's stored map each time they are asked for, so nothing
 * is cached beside the map and the record's equality depends on the map alone. The name, online
 * and id rules are those of the shared people functions, which keeps rows and search in agreement.
 */
#include "services/people/mavu_friend_record.h"

#include "services/gateway/mavu_answer_readers.h"
#include "services/people/mavu_activity_person.h"

std::optional<QString> MavuFriendRecord::id() const {
  return mavuActivityId(_map.value(QLatin1String("user_id")));
}

QString MavuFriendRecord::idText() const {
  // Unlike id(), this keeps a value that fails the id rule, such as "007".
  return mavu::operations::textForm(_map.value(QLatin1String("user_id")));
}

QString MavuFriendRecord::name() const { return friendDisplayName(_map); }

QString MavuFriendRecord::firstAndLastName() const {
  return (mavu::operations::textForm(_map.value(QLatin1String("user_firstname"))) +
          QLatin1Char(' ') + mavu::operations::textForm(_map.value(QLatin1String("user_lastname"))))
      .trimmed();
}

QString MavuFriendRecord::handle() const {
  return mavu::operations::textForm(_map.value(QLatin1String("user_name")));
}

QString MavuFriendRecord::picture() const {
  return mavu::operations::textForm(_map.value(QLatin1String("user_picture")));
}

bool MavuFriendRecord::online() const { return friendOnline(_map); }

std::optional<MavuActivityStatus> MavuFriendRecord::activityStatus(const QString& siteHost) const {
  return MavuActivityStatus::from(_map.value(QLatin1String("activity_status")), siteHost);
}

// toBool accepts only a JSON true, so the number 1 reads as false here although online() takes it.
bool MavuFriendRecord::isSelf() const { return _map.value(QLatin1String("is_self")).toBool(); }

bool MavuFriendRecord::isFriend() const { return _map.value(QLatin1String("is_friend")).toBool(); }

QList<MavuFriendRecord> mavuFriendRecords(const QList<QJsonObject>& maps) {
  QList<MavuFriendRecord> records;
  records.reserve(maps.size());
  for (const QJsonObject& map : maps) records.append(MavuFriendRecord(map));
  return records;
}
