/*
 * Keeps a ready-made list of bubble texts, rebuilt whole from the centre's system events at
 * construction and at each `changed`. Views read it through `data`, either as a pointer to the row
 * or as one joined line. The times are worded during `reload`, so they stand as of the last
 * change.
 */
#include "screens/notifications/mavu_system_message_model.h"

#include "services/feed/mavu_friendly_time.h"
#include "services/notifications/mavu_activity_target.h"
#include "services/notifications/mavu_event_text.h"
#include "services/notifications/mavu_notifications.h"

MavuSystemMessageModel::MavuSystemMessageModel(MavuNotifications& centre,
                                               std::function<QDateTime()> now, QObject* parent)
    : QAbstractListModel(parent), _centre(centre), _now(std::move(now)) {
  connect(&_centre, &MavuNotifications::changed, this, &MavuSystemMessageModel::reload);
  reload();
}

void MavuSystemMessageModel::reload() {
  beginResetModel();
  _rows.clear();
  // Read once, so that all rows are dated against the same moment.
  const QDateTime now = _now();
  const QList<MavuNotificationEvent> items = _centre.systemItems();
  // Walked backwards: events 0, 1, 2 become rows 2, 1, 0.
  for (auto at = items.crbegin(); at != items.crend(); ++at) {
    const MavuNotificationEvent& event = *at;
    const MavuSystemMessageText text = mavuSystemMessageText(event);
    MavuSystemMessageRow row;
    row.event = event;
    row.title = text.title;
    row.body = text.body;
    row.isNew = text.isNew;
    const QString created = event.createdAt();
    const QString time = created.isEmpty() ? QString() : feedFriendlyTime(created, now);
    row.meta = mavuSystemMessageMeta(text.isNew, time);
    row.action = event.target().action();
    _rows << std::move(row);
  }
  endResetModel();
}

int MavuSystemMessageModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(_rows.size());
}

QVariant MavuSystemMessageModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= _rows.size()) return {};
  const MavuSystemMessageRow& row = _rows.at(index.row());
  switch (role) {
    case RowRole:
      // Points into `_rows`, so it holds only until the next `reload`; use it at once and don't
      // store it.
      return QVariant::fromValue(&row);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
      // Empty parts are skipped to avoid stray commas: without body and meta it reads "title,
      // action".
      QStringList parts{row.title};
      if (!row.body.isEmpty()) parts << row.body;
      if (!row.meta.isEmpty()) parts << row.meta;
      parts << row.action;
      return parts.join(QStringLiteral(", "));
    }
    default:
      return {};
  }
}
