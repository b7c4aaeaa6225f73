// The friends list as rows keyed by user id. A new list is applied as a
// diff (removals, moves, insertions, changed rows), so the view's scroll,
// current row and selection survive a poll.
#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QList>
#include <QtCore/QSet>

#include "services/people/mavu_friend_record.h"

class MavuFriendsListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { RecordRole = Qt::UserRole + 1, IdRole };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  void setFriends(const QList<MavuFriendRecord>& friends);
  const MavuFriendRecord& record(int row) const { return _rows.at(row); }
  // The row of a user id, -1 when absent.
  int rowOf(const QString& key) const;

  // A row's key: the user id's text, else the record itself, so rows without
  // an id still keep their place.
  static QString keyOf(const MavuFriendRecord& record);

 private:
  // The new list when every row keeps its place; false (nothing changed)
  // otherwise.
  bool applyInPlace(const QList<MavuFriendRecord>& friends);
  // The new list when the rows both lists hold keep their order; false when
  // some moved (then nothing was changed).
  bool applyInOrder(const QList<QString>& wanted, const QList<MavuFriendRecord>& rows,
                    const QSet<QString>& seen);
  void applyAnyOrder(const QList<QString>& wanted, const QList<MavuFriendRecord>& rows,
                     const QSet<QString>& seen);

  QList<MavuFriendRecord> _rows;
  QList<QString> _keys;
};
