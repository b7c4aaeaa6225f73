/*
 * Turns an inbox answer into two counters, all unread items and the unread ones of service kinds.
 * Refresh fetches the answer and hands it to apply, which signals a change after both counters are
 * stored.
 */
#include "screens/home/mavu_notifications.h"

#include <QtCore/QJsonArray>
#include <QtCore/QPointer>

#include "services/gateway/mavu_answer_readers.h"
#include "services/people/mavu_people_operations.h"

MavuNotifications::MavuNotifications(MavuApi& api, QObject* parent) : QObject(parent), _api(api) {}

QCoro::Task<void> MavuNotifications::refresh() {
  // The object may be destroyed while the read is suspended, so the code after the wait reaches it
  // through this guard.
  QPointer<MavuNotifications> self(this);
  MavuPeopleOperations people(_api);
  auto reading = people.notificationsInbox();
  QJsonObject inbox;
  try {
    inbox = co_await std::move(reading);
  } catch (...) {
    co_return;
  }
  if (self) apply(inbox);
}

void MavuNotifications::apply(const QJsonObject& inbox) {
  static const QStringList kSystemKinds = {
      QStringLiteral("system"),        QStringLiteral("friend"),   QStringLiteral("friend_request"),
      QStringLiteral("friend_accept"), QStringLiteral("reaction"), QStringLiteral("comment"),
      QStringLiteral("reply")};
  int system = 0;
  int unread = 0;
  for (const QJsonValue& value : inbox.value(QLatin1String("items")).toArray()) {
    const QJsonObject item = value.toObject();
    // Only an explicit false is unread.
    const QJsonValue read = item.value(QLatin1String("read"));
    if (!read.isBool() || read.toBool()) continue;
    ++unread;
    if (kSystemKinds.contains(item.value(QLatin1String("kind")).toString())) ++system;
  }
  // The server's total, raised to zero if negative, replaces the tally. Two unread items, one a
  // "friend", with unread_count 12 give 12 unread and 1 system.
  const auto count = mavu::operations::integerValue(inbox.value(QLatin1String("unread_count")));
  if (count) unread = static_cast<int>(qMax<qint64>(0, *count));
  if (unread == _unreadCount && system == _systemUnread) return;
  _unreadCount = unread;
  _systemUnread = system;
  Q_EMIT changed();
}

QString mavuBadgeText(int count) {
  return count > 99 ? QStringLiteral("99+") : QString::number(count);
}
