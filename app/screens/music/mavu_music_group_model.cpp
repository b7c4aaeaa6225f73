/*
 * Serves a flat list of track groups to the view, deriving title and subtitle from the group on
 * each request.
 */
#include "screens/music/mavu_music_group_model.h"

#include "screens/music/mavu_music_player_rules.h"

void MavuMusicGroupModel::setGroups(QList<MavuTrackGroup> groups, bool albums) {
  // Both fields change inside the reset, because the delegate picks its cell size from albums()
  // while the view lays out the new rows.
  beginResetModel();
  _groups = std::move(groups);
  _albums = albums;
  endResetModel();
}

int MavuMusicGroupModel::rowCount(const QModelIndex& parent) const {
  // List rows have no children, so a valid parent gets zero.
  return parent.isValid() ? 0 : int(_groups.size());
}

QVariant MavuMusicGroupModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= _groups.size()) return {};
  const MavuTrackGroup& group = _groups.at(index.row());
  // A key "A\nB" shows as "A"; keyRole still returns it whole, as titles alone may repeat.
  const QString title = group.key.section(QLatin1Char('\n'), 0, 0);
  const QString count = mavuMusicTrackCount(group.count);
  const QString subtitle =
      _albums ? MavuMusicTabState::albumArtist(group.representative) + QStringLiteral(" · ") + count
              : count;
  switch (role) {
    case Qt::DisplayRole:
      return title + QLatin1Char('\n') + subtitle;
    case Qt::AccessibleTextRole:
      return title + QStringLiteral(", ") + subtitle;
    case titleRole:
      return title;
    case subtitleRole:
      return subtitle;
    case coverRole:
      return group.representative.id();
    case keyRole:
      return group.key;
    case countRole:
      return group.count;
    default:
      return {};
  }
}
