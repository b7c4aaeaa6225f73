// The music tab's artist and album groups while none is open: one row per
// group, its name (the key's first line) over the number of its tracks.
#pragma once

#include <QtCore/QAbstractListModel>

#include "screens/music/mavu_music_tab_state.h"

class MavuMusicGroupModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    keyRole = Qt::UserRole + 1,  // the group key, what opening it takes
    countRole,
  };

  using QAbstractListModel::QAbstractListModel;

  void setGroups(QList<MavuTrackGroup> groups);
  const QList<MavuTrackGroup>& groups() const { return _groups; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QList<MavuTrackGroup> _groups;
};
