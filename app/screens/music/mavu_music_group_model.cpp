#include "screens/music/mavu_music_group_model.h"

#include "screens/music/mavu_music_player_rules.h"

void MavuMusicGroupModel::setGroups(QList<MavuTrackGroup> groups) {
  beginResetModel();
  _groups = std::move(groups);
  endResetModel();
}

int MavuMusicGroupModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(_groups.size());
}

QVariant MavuMusicGroupModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= _groups.size()) return {};
  const MavuTrackGroup& group = _groups.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return group.key.section(QLatin1Char('\n'), 0, 0) + QLatin1Char('\n') +
             mavuMusicTrackCount(group.count);
    case Qt::AccessibleTextRole:
      return group.key.section(QLatin1Char('\n'), 0, 0) + QStringLiteral(", ") +
             mavuMusicTrackCount(group.count);
    case keyRole:
      return group.key;
    case countRole:
      return group.count;
    default:
      return {};
  }
}
