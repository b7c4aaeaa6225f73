/*
 * Mirrors the centre's items as list rows, in the same order. Each change of the centre rebuilds
 * the rows with bare events, and `row` fills in the texts when a view or a caller first asks for
 * one. Both `data` and outside callers go through `row`, so neither sees an unfilled row.
 * References and pointers to rows last only until the next `reload`.
 */
#include "screens/notifications/mavu_notification_list_model.h"

#include "services/feed/mavu_friendly_time.h"
#include "services/notifications/mavu_activity_target.h"
#include "services/notifications/mavu_event_text.h"
#include "services/notifications/mavu_notifications.h"

MavuNotificationListModel::MavuNotificationListModel(MavuNotifications& centre, QString siteHost,
                                                     std::function<QDateTime()> now,
                                                     QObject* parent)
    : QAbstractListModel(parent),
      _centre(centre),
      _siteHost(std::move(siteHost)),
      _now(std::move(now)) {
  connect(&_centre, &MavuNotifications::changed, this, &MavuNotificationListModel::reload);
  reload();
}

// Only the events are taken here; a row's texts are worked out when it is
// first shown, so a long inbox costs what is on screen.
void MavuNotificationListModel::reload() {
  beginResetModel();
  _rows.clear();
  // One instant is kept for the whole set. Rows are filled at different moments, and reading the
  // clock each time could make their relative times disagree.
  _reloadedAt = _now();
  _rows.reserve(_centre.items().size());
  for (const MavuNotificationEvent& event : _centre.items()) {
    MavuNotificationRow row;
    row.event = event;
    _rows << std::move(row);
  }
  endResetModel();
}

const MavuNotificationRow& MavuNotificationListModel::row(int index) const {
  // `_rows` is mutable so that this const method can fill a row in place. The index is not checked
  // here; callers have to do it.
  MavuNotificationRow& row = _rows[index];
  if (row.filled) return row;
  const MavuNotificationEvent& event = row.event;
  row.who = mavuEventWho(event, _siteHost);
  if (const auto person = event.actor(_siteHost)) {
    row.hasPerson = true;
    row.personName = person->name;
    row.picture = person->picture.value_or(QString());
    row.badges = person->badges;
  }
  row.headline = mavuEventHeadline(event);
  // Uses `headline` and `who`, so both must be set before this.
  row.detail = mavuEventDetail(row.headline, row.who, event);
  row.icon = mavuEventIcon(event);
  row.action = event.target().action();
  const QString created = event.createdAt();
  row.time = created.isEmpty() ? QString() : feedFriendlyTime(created, _reloadedAt);
  row.unread = mavuEventUnread(event);
  row.filled = true;
  return row;
}

int MavuNotificationListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: items have no children.
  return parent.isValid() ? 0 : int(_rows.size());
}

QVariant MavuNotificationListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= _rows.size()) return {};
  const MavuNotificationRow& row = this->row(index.row());
  switch (role) {
    case RowRole:
      // Hands out the address of the stored row, not a copy, so receivers must not keep it past a
      // reload.
      return QVariant::fromValue(&row);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      // A row with who "Anna" and detail "New post" reads "Anna, New post"; without a detail the
      // comma is left out too.
      return row.detail.isEmpty() ? row.who : row.who + QStringLiteral(", ") + row.detail;
    default:
      return {};
  }
}
