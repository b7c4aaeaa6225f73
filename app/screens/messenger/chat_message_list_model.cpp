#include "screens/messenger/chat_message_list_model.h"

#include <QSet>

QString ChatMessageListModel::keyOf(const MavuChatMessage& message,
                                    const QHash<QString, QString>& echoes) {
  return QStringLiteral("message-") + echoes.value(message->id, message->id);
}

ChatMessageListModel::Row ChatMessageListModel::makeRow(
    QString key, const MavuChatMessage& message, const std::optional<QString>& selfId) const {
  Row row;
  row.key = std::move(key);
  row.message = message;
  row.text = MavuChatMessages::body(message->map);
  if (const auto date = MavuChatMessagePresentation::date(message->map)) {
    row.time = date->toLocalTime().toString(QStringLiteral("HH:mm"));
  }
  row.mine = MavuChatMessages::mine(message->map, selfId);
  return row;
}

void ChatMessageListModel::update(const QList<MavuChatMessage>& messages,
                                  const QHash<QString, QString>& echoes,
                                  const std::optional<QString>& selfId) {
  // The target order, newest first; a key seen twice keeps its newest row.
  QList<QPair<QString, MavuChatMessage>> target;
  target.reserve(messages.size());
  QSet<QString> targetKeys;
  for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
    QString key = keyOf(*it, echoes);
    if (targetKeys.contains(key)) continue;
    targetKeys.insert(key);
    target.append({std::move(key), *it});
  }

  if (!_filled) {
    beginResetModel();
    _rows.clear();
    for (const auto& [key, message] : std::as_const(target))
      _rows.append(makeRow(key, message, selfId));
    _filled = true;
    endResetModel();
    return;
  }

  // Removes, in runs from the end so the indices ahead stay valid.
  for (int i = int(_rows.size()) - 1; i >= 0;) {
    if (targetKeys.contains(_rows.at(i).key)) {
      --i;
      continue;
    }
    int first = i;
    while (first > 0 && !targetKeys.contains(_rows.at(first - 1).key)) --first;
    beginRemoveRows({}, first, i);
    _rows.remove(first, i - first + 1);
    endRemoveRows();
    i = first - 1;
  }

  QSet<QString> present;
  for (const Row& row : std::as_const(_rows)) present.insert(row.key);

  for (int i = 0; i < target.size(); ++i) {
    const auto& [key, message] = target.at(i);
    if (i < _rows.size() && _rows.at(i).key == key) {
      Row& row = _rows[i];
      const bool mine = MavuChatMessages::mine(message->map, selfId);
      if (row.message != message || row.mine != mine) {
        const bool same = row.message && row.message->map == message->map && row.mine == mine;
        if (same) {
          row.message = message;
        } else {
          row = makeRow(key, message, selfId);
          Q_EMIT dataChanged(index(i), index(i));
        }
      }
      continue;
    }
    if (present.contains(key)) {
      // A row that changed place: move it here, then compare it on the next pass.
      int from = i + 1;
      while (_rows.at(from).key != key) ++from;
      beginMoveRows({}, from, from, {}, i);
      _rows.move(from, i);
      endMoveRows();
      --i;
      continue;
    }
    // A run of new rows goes in at once.
    int last = i;
    while (last + 1 < target.size() && !present.contains(target.at(last + 1).first)) ++last;
    beginInsertRows({}, i, last);
    for (int k = i; k <= last; ++k) {
      _rows.insert(k, makeRow(target.at(k).first, target.at(k).second, selfId));
      present.insert(target.at(k).first);
    }
    endInsertRows();
    i = last;
  }
}

int ChatMessageListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(_rows.size());
}

QVariant ChatMessageListModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
    return {};
  const Row& row = _rows.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return row.text;
    case KeyRole:
      return row.key;
    case MineRole:
      return row.mine;
    case TimeRole:
      return row.time;
    case IdRole:
      return row.message->id;
    default:
      return {};
  }
}

QHash<int, QByteArray> ChatMessageListModel::roleNames() const {
  return {{Qt::DisplayRole, "text"},
          {KeyRole, "key"},
          {MineRole, "mine"},
          {TimeRole, "time"},
          {IdRole, "messageId"}};
}
