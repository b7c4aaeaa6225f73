// A friend the watch room's pickers offer, read once from the people answer.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

struct MavuWatchFriend {
  // `user_id` as text (a text, or a number's whole part); empty otherwise.
  QString userId;
  // The full name, else the login, else "Друг".
  QString name;
  bool operator==(const MavuWatchFriend&) const = default;

  static MavuWatchFriend read(const QJsonObject& person);
};

// The friends list being loaded, read as the pickers offer it.
QCoro::Task<QList<MavuWatchFriend>> mavuWatchFriends(QCoro::Task<QList<QJsonObject>> loading);
