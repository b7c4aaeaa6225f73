// The music tab's artist and album groups while none is open: one row per
// group, its name (the key's first line) over the number of its tracks (an
// album's artist first).
#pragma once

#include <QtCore/QAbstractListModel>

#include "screens/music/mavu_music_tab_state.h"

class MavuMusicGroupModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    keyRole = Qt::UserRole + 1,  // the group key, what opening it takes
    countRole,
    titleRole,     // the key's first line
    subtitleRole,  // "<album artist> · N треков" for albums, the count for artists
    coverRole,     // the representative track's id, what its cover is drawn from
  };

  using QAbstractListModel::QAbstractListModel;

  // `albums`: the groups are albums (cards with their artist).
  void setGroups(QList<MavuTrackGroup> groups, bool albums = false);
  bool albums() const { return _albums; }
  const QList<MavuTrackGroup>& groups() const { return _groups; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QList<MavuTrackGroup> _groups;
  bool _albums = false;
};
