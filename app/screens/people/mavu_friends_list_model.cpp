#include "screens/people/mavu_friends_list_model.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QSet>

QString MavuFriendsListModel::keyOf(const MavuFriendRecord& record) {
  const QString id = record.idText();
  if (!id.isEmpty()) return QStringLiteral("id:") + id;
  return QStringLiteral("record:") +
         QString::fromUtf8(QJsonDocument(record.map()).toJson(QJsonDocument::Compact));
}

int MavuFriendsListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant MavuFriendsListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= _rows.size()) return {};
  const MavuFriendRecord& row = _rows.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return row.name();
    case RecordRole:
      return QVariant::fromValue(row);
    case IdRole:
      return row.id().value_or(QString());
    default:
      return {};
  }
}

int MavuFriendsListModel::rowOf(const QString& key) const {
  return static_cast<int>(_keys.indexOf(key));
}

bool MavuFriendsListModel::applyInPlace(const QList<MavuFriendRecord>& friends) {
  // A poll where nobody came, went or moved: every row keeps its key at its
  // place, and only the changed records are replaced. An unchanged record
  // needs no key of its own.
  if (friends.size() != _rows.size()) return false;
  QList<qsizetype> changed;
  for (qsizetype row = 0; row < friends.size(); ++row) {
    if (friends.at(row) == _rows.at(row)) continue;
    if (keyOf(friends.at(row)) != _keys.at(row)) return false;
    changed.append(row);
  }
  for (const qsizetype row : changed) {
    _rows[row] = friends.at(row);
    const QModelIndex at = index(static_cast<int>(row));
    Q_EMIT dataChanged(at, at);
  }
  return true;
}

void MavuFriendsListModel::setFriends(const QList<MavuFriendRecord>& friends) {
  if (applyInPlace(friends)) return;
  QList<QString> wanted;
  QList<MavuFriendRecord> rows;
  QSet<QString> seen;
  wanted.reserve(friends.size());
  rows.reserve(friends.size());
  seen.reserve(friends.size());
  for (const MavuFriendRecord& record : friends) {
    QString key = keyOf(record);
    if (seen.contains(key)) continue;  // one row per user
    seen.insert(key);
    wanted.append(std::move(key));
    rows.append(record);
  }
  if (!applyInOrder(wanted, rows, seen)) applyAnyOrder(wanted, rows, seen);
}

bool MavuFriendsListModel::applyInOrder(const QList<QString>& wanted,
                                        const QList<MavuFriendRecord>& rows,
                                        const QSet<QString>& seen) {
  // A search typed or erased, or a poll that moved nobody, keeps the order of
  // the rows both lists hold: then one walk over both does it, without a
  // look-up per row. A row of ours missing from `wanted` goes, a wanted row
  // that does not come next here is new. Which of our rows stay is looked
  // up once.
  QList<bool> stays(_keys.size());
  qsizetype common = 0;
  for (qsizetype i = 0; i < _keys.size(); ++i) {
    stays[i] = seen.contains(_keys.at(i));
    common += stays.at(i) ? 1 : 0;
  }
  qsizetype ours = 0;
  qsizetype kept = 0;
  for (const QString& key : wanted) {
    while (ours < _keys.size() && !stays.at(ours)) ++ours;
    if (ours < _keys.size() && _keys.at(ours) == key) {
      ++ours;
      ++kept;
    }
  }
  // Every row both hold must have been met in step: else some row moved.
  if (common != kept) return false;

  int row = 0;
  qsizetype next = 0;  // the next wanted row
  while (row < _keys.size() || next < wanted.size()) {
    if (row < _keys.size() && !stays.at(row)) {
      int last = row;
      while (last + 1 < _keys.size() && !stays.at(last + 1)) ++last;
      beginRemoveRows({}, row, last);
      _keys.remove(row, last - row + 1);
      _rows.remove(row, last - row + 1);
      stays.remove(row, last - row + 1);
      endRemoveRows();
      continue;
    }
    if (row < _keys.size() && next < wanted.size() && _keys.at(row) == wanted.at(next)) {
      if (_rows.at(row) != rows.at(next)) {
        _rows[row] = rows.at(next);
        const QModelIndex changed = index(row);
        Q_EMIT dataChanged(changed, changed);
      }
      ++row;
      ++next;
      continue;
    }
    // New rows up to the next one we hold, in one insertion.
    qsizetype end = next;
    const QString* held = row < _keys.size() ? &_keys.at(row) : nullptr;
    while (end < wanted.size() && (!held || wanted.at(end) != *held)) ++end;
    const int count = static_cast<int>(end - next);
    beginInsertRows({}, row, row + count - 1);
    _keys.insert(row, count, QString());
    _rows.insert(row, count, MavuFriendRecord());
    stays.insert(row, count, true);
    for (int i = 0; i < count; ++i) {
      _keys[row + i] = wanted.at(next + i);
      _rows[row + i] = rows.at(next + i);
    }
    endInsertRows();
    row += count;
    next = end;
  }
  return true;
}

void MavuFriendsListModel::applyAnyOrder(const QList<QString>& wanted,
                                         const QList<MavuFriendRecord>& rows,
                                         const QSet<QString>& seen) {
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
