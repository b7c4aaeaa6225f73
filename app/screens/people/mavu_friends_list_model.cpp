#include "screens/people/mavu_friends_list_model.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QSet>

#include "services/gateway/mavu_answer_readers.h"
#include "services/people/mavu_activity_person.h"

QString MavuFriendsListModel::keyOf(const QJsonObject& record) {
  const QString id = mavu::operations::textForm(record.value(QLatin1String("user_id")));
  if (!id.isEmpty()) return QStringLiteral("id:") + id;
  return QStringLiteral("record:") +
         QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
}

int MavuFriendsListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant MavuFriendsListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= _rows.size()) return {};
  const QJsonObject& row = _rows.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return friendDisplayName(row);
    case RecordRole:
      return QVariant::fromValue(row);
    case IdRole:
      return mavuActivityId(row.value(QLatin1String("user_id"))).value_or(QString());
    default:
      return {};
  }
}

int MavuFriendsListModel::rowOf(const QString& key) const {
  return static_cast<int>(_keys.indexOf(key));
}

void MavuFriendsListModel::setFriends(const QList<QJsonObject>& friends) {
  QList<QString> wanted;
  QList<QJsonObject> rows;
  QSet<QString> seen;
  for (const QJsonObject& record : friends) {
    const QString key = keyOf(record);
    if (seen.contains(key)) continue;  // one row per user
    seen.insert(key);
    wanted.append(key);
    rows.append(record);
  }
  // Rows that went, from the bottom so the indexes stay right; one removal
  // per run of neighbours.
  for (int row = static_cast<int>(_keys.size()) - 1; row >= 0; --row) {
    if (seen.contains(_keys.at(row))) continue;
    int first = row;
    while (first > 0 && !seen.contains(_keys.at(first - 1))) --first;
    beginRemoveRows({}, first, row);
    _keys.remove(first, row - first + 1);
    _rows.remove(first, row - first + 1);
    endRemoveRows();
    row = first;
  }
  // Then each wanted row into its place: moved when it is further down,
  // inserted when new, repainted only when its record changed. Rows above
  // `target` are final, so a held key is found at or below it; most are
  // already in place.
  const QSet<QString> held(_keys.cbegin(), _keys.cend());
  for (int target = 0; target < wanted.size(); ++target) {
    const QString& key = wanted.at(target);
    if (!held.contains(key)) {
      beginInsertRows({}, target, target);
      _keys.insert(target, key);
      _rows.insert(target, rows.at(target));
      endInsertRows();
      continue;
    }
    if (_keys.at(target) != key) {
      const int at = static_cast<int>(_keys.indexOf(key, target + 1));
      beginMoveRows({}, at, at, {}, target);
      _keys.move(at, target);
      _rows.move(at, target);
      endMoveRows();
    }
    if (_rows.at(target) != rows.at(target)) {
      _rows[target] = rows.at(target);
      const QModelIndex changed = index(target);
      Q_EMIT dataChanged(changed, changed);
    }
  }
}
