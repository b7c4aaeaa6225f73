/*
 * Turns the people records of an answer into ids and display names, filling each name from the
 * first source that is not empty.
 */
#include "services/cinema/mavu_watch_friend.h"

MavuWatchFriend MavuWatchFriend::read(const QJsonObject& person) {
  MavuWatchFriend read;
  const QJsonValue id = person.value(QLatin1String("user_id"));
  if (id.isString()) read.userId = id.toString();
  // Goes through a 64-bit integer, so 5000000000 becomes "5000000000" and not an exponent form.
  if (id.isDouble()) read.userId = QString::number(id.toInteger());
  // Trimming removes the joining space when one of the names is missing.
  read.name = (person.value(QLatin1String("user_firstname")).toString() + QLatin1Char(' ') +
               person.value(QLatin1String("user_lastname")).toString())
                  .trimmed();
  if (read.name.isEmpty()) read.name = person.value(QLatin1String("user_name")).toString();
  if (read.name.isEmpty()) read.name = QString::fromUtf8("Друг");
  return read;
}

// A failure of the load passes on to whoever awaits this task.
QCoro::Task<QList<MavuWatchFriend>> mavuWatchFriends(QCoro::Task<QList<QJsonObject>> loading) {
  const QList<QJsonObject> people = co_await std::move(loading);
  QList<MavuWatchFriend> read;
  read.reserve(people.size());
  for (const QJsonObject& person : people) read.append(MavuWatchFriend::read(person));
  co_return read;
}
