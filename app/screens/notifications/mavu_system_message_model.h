// The centre's system events as the service dialog's bubbles, oldest first,
// so the newest stands at the bottom as in a chat. Taken anew from
// `systemItems` at every change of the centre.
#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QDateTime>

#include <functional>

#include "services/notifications/mavu_notification_event.h"

class MavuNotifications;

struct MavuSystemMessageRow {
  MavuNotificationEvent event;
  QString title;
  QString body;
  QString meta;
  QString action;
  bool isNew = false;
};
Q_DECLARE_METATYPE(const MavuSystemMessageRow*)

class MavuSystemMessageModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { RowRole = Qt::UserRole + 1 };

  MavuSystemMessageModel(MavuNotifications& centre,
                         std::function<QDateTime()> now = &QDateTime::currentDateTime,
                         QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  const MavuSystemMessageRow& row(int index) const { return _rows.at(index); }
  void reload();

 private:
  MavuNotifications& _centre;
  std::function<QDateTime()> _now;
  QList<MavuSystemMessageRow> _rows;
};
