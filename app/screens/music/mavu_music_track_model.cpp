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
      const std::optional<double> seconds = MavuTrackRecord(entry.track).durationSeconds();
      if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) return QString();
      // A server length beyond a million hours is not converted (no overflow).
      const double ms = std::min(*seconds, 3.6e9) * 1000;
      return mavuMusicTime(std::chrono::milliseconds(qint64(ms)));
    }
    case trackIndexRole:
      return entry.index;
    case currentRole:
      return entry.index == _current;
    default:
      return {};
  }
}
