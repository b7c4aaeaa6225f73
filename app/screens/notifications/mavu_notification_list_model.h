// The centre's inbox as list rows, newest first: each event with the texts
// its tile shows, worked out once per change of the inbox.
#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QDateTime>
#include <QtCore/QStringList>

#include <functional>

#include "services/notifications/mavu_notification_event.h"

class MavuNotifications;

struct MavuNotificationRow {
  MavuNotificationEvent event;
  QString who;
  QString headline;
  QString detail;
  QString icon;
  QString action;
  QString time;
  bool unread = false;
  // The actor, when the event names one: his avatar leads the tile.
  bool hasPerson = false;
  QString personName;
  QString picture;  // an https link or empty
  QStringList badges;
  // The texts above are worked out.
  bool filled = false;
};
Q_DECLARE_METATYPE(const MavuNotificationRow*)

class MavuNotificationListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { RowRole = Qt::UserRole + 1 };

  // `now` gives the clock the relative times are read against.
  MavuNotificationListModel(MavuNotifications& centre, QString siteHost,
                            std::function<QDateTime()> now = &QDateTime::currentDateTime,
                            QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // The row with its texts (worked out on first use).
  const MavuNotificationRow& row(int index) const;
  void reload();

 private:
  MavuNotifications& _centre;
  QString _siteHost;
  std::function<QDateTime()> _now;
  QDateTime _reloadedAt;
  mutable QList<MavuNotificationRow> _rows;
};
