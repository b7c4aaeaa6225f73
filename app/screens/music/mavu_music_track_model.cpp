/*
 * Answers a view's questions about a flat list of tracks, working out each role's value on demand
 * from the stored entry, the library marks and the cover rule. The data is replaced as a whole:
 * the marks go in first, then the entries, whose model reset makes the view read both again. A row
 * is a position in the visible list, while an entry's own index belongs to the player's list, and
 * the two need not agree.
 */
#include "screens/music/mavu_music_track_model.h"

#include <algorithm>
#include <cmath>

#include "services/music/mavu_track_record.h"

void MavuMusicTrackModel::setEntries(QList<MavuTrackEntry> entries, int current) {
  beginResetModel();
  _entries = std::move(entries);
  _current = current;
  endResetModel();
}

// Emits no signal: the reset in setEntries is what makes a view read the new marks.
void MavuMusicTrackModel::setMarks(QSet<QString> saved, QSet<QString> favorites,
                                   QSet<QString> offline) {
  _saved = std::move(saved);
  _favorites = std::move(favorites);
  _offline = std::move(offline);
}

QList<int> MavuMusicTrackModel::trackIndices() const {
  QList<int> out;
  out.reserve(_entries.size());
  for (const MavuTrackEntry& entry : _entries) out.append(entry.index);
  return out;
}

int MavuMusicTrackModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(_entries.size());
}

QVariant MavuMusicTrackModel::data(const QModelIndex& index, int role) const {
  // The upper check turns away an index kept from before the list became shorter.
  if (!index.isValid() || index.row() >= _entries.size()) return {};
  const MavuTrackEntry& entry = _entries.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return MavuMusicTabState::song(entry.track);
    case Qt::AccessibleTextRole:
      return MavuMusicTabState::song(entry.track) + QStringLiteral(", ") +
             MavuMusicTabState::artist(entry.track);
    case artistRole:
      return MavuMusicTabState::artist(entry.track);
    case durationRole: {
      const std::optional<double> seconds = entry.track.durationSeconds();
      // A missing, infinite, NaN, zero or negative length gives an empty text instead of a
      // misleading time.
      if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) return QString();
      // A server length beyond a million hours is not converted (no overflow).
      const double ms = std::min(*seconds, 3.6e9) * 1000;
      return mavuMusicTime(std::chrono::milliseconds(qint64(ms)));
    }
    case trackIndexRole:
      return entry.index;
    case idRole:
      return entry.track.id();
    case coverRole:
      return _coverRule ? _coverRule(entry.track) : QUrl();
    case subtitleRole: {
      // An album field, even an empty one, adds its display name.
      QString line = MavuMusicTabState::artist(entry.track);
      if (entry.track.hasAlbum()) {
        line += QStringLiteral(" · ") + MavuMusicTabState::album(entry.track);
      }
      return line;
    }
    case currentRole:
      // Compares the player's index, not the row: with entries 4, 7 and 9 and current 7, row 1 is
      // the current one.
      return entry.index == _current;
    case offlineRole:
      return _offline.contains(entry.track.id());
    case markRole:
    case markTipRole: {
      // One's own track has the heart; any other the plus or the check.
      const QString id = entry.track.id();
      if (entry.track.isOwner()) {
        if (role == markTipRole) return QStringLiteral("В любимое");
        return _favorites.contains(id) ? QStringLiteral("favorite")
                                       : QStringLiteral("favorite_border");
      }
      const bool saved = _saved.contains(id);
      if (role == markTipRole) {
        return saved ? QStringLiteral("Убрать из моей музыки") : QStringLiteral("Добавить к себе");
      }
      return saved ? QStringLiteral("check") : QStringLiteral("add");
    }
    default:
      return {};
  }
}
