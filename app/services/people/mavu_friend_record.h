// A user record as the people operations send it: a friend of the friends
// list, or the user a lookup found. The map is kept whole: the list model
// tells a changed friend by comparing records, an unchanged one by identity,
// and the search keys hold the record they were made of. The getters read
// what the rows, their actions and the confirmation show.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QString>

#include <optional>

#include "services/profile/mavu_activity_status.h"

class MavuFriendRecord {
 public:
  MavuFriendRecord() = default;
  explicit MavuFriendRecord(QJsonObject map) : _map(std::move(map)) {}

  const QJsonObject& map() const { return _map; }

  // `user_id` as a user id; none when it is not one.
  std::optional<QString> id() const;
  // The text form of `user_id`, whatever it holds.
  QString idText() const;
  // Full name, else first and last name, else user name, else "Пользователь".
  QString name() const;
  // `user_firstname` and `user_lastname` joined, trimmed; empty when blank.
  QString firstAndLastName() const;
  // The text forms of `user_name` and `user_picture`.
  QString handle() const;
  QString picture() const;
  bool online() const;
  // `siteHost` is the host a status's broadcast cover must come from.
  std::optional<MavuActivityStatus> activityStatus(const QString& siteHost) const;
  // A lookup's `is_self` and `is_friend`, each exactly true.
  bool isSelf() const;
  bool isFriend() const;

  bool operator==(const MavuFriendRecord& other) const { return _map == other._map; }

 private:
  QJsonObject _map;
};
Q_DECLARE_TYPEINFO(MavuFriendRecord, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(MavuFriendRecord)

QList<MavuFriendRecord> mavuFriendRecords(const QList<QJsonObject>& maps);
