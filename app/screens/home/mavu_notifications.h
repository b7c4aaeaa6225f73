// The notification centre as the home shell needs it before the full centre is
// part of the build: the inbox read, its unread count and the unread count of
// the service items. Notifies when a read changes them.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QObject>

#include <QCoro/QCoroTask>

class MavuApi;

class MavuNotifications : public QObject {
  Q_OBJECT

 public:
  explicit MavuNotifications(MavuApi& api, QObject* parent = nullptr);

  int unreadCount() const { return _unreadCount; }
  // Unread items whose kind is one of the service kinds.
  int systemUnread() const { return _systemUnread; }
  // Reads the inbox once; a failure keeps the last counts.
  QCoro::Task<void> refresh();
  // Applies an inbox answer's data (also what `refresh` does with it).
  void apply(const QJsonObject& inbox);

 Q_SIGNALS:
  void changed();

 private:
  MavuApi& _api;
  int _unreadCount = 0;
  int _systemUnread = 0;
};

// "99+" from 100 on, else the count.
QString mavuBadgeText(int count);
