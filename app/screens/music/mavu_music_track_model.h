// The music tab's track rows: one model over the visible track entries,
// painted by MavuMusicTrackDelegate.
#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QSet>
#include <QtCore/QUrl>

#include <functional>

#include "screens/music/mavu_music_tab_state.h"

class MavuMusicTrackModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    artistRole = Qt::UserRole + 1,
    durationRole,    // "m:ss", empty without a length
    trackIndexRole,  // the entry's index in the player's track list
    currentRole,     // the player's current track
    markRole,        // the save or favourite button's icon
    markTipRole,     // its tooltip
    idRole,          // the track's id text (its cover's colours)
    coverRole,       // the cover's address the service may serve, else empty
    subtitleRole,    // the artist, and " · " and the album when the track has one
    offlineRole,     // the player has the track offline
  };

  using QAbstractListModel::QAbstractListModel;

  // `current` is the player's index (-1 for none).
  void setEntries(QList<MavuTrackEntry> entries, int current);
  const QList<MavuTrackEntry>& entries() const { return _entries; }
  // The library's marks the rows' save and favourite buttons show, and the
  // tracks the player has offline; set before the entries.
  void setMarks(QSet<QString> saved, QSet<QString> favorites, QSet<QString> offline = {});
  // Which cover address of a track may be loaded; none loads without it.
  void setCoverRule(std::function<QUrl(const MavuTrackRecord&)> rule) {
    _coverRule = std::move(rule);
  }
  QList<int> trackIndices() const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QList<MavuTrackEntry> _entries;
  int _current = -1;
  QSet<QString> _saved;
  QSet<QString> _favorites;
  QSet<QString> _offline;
  std::function<QUrl(const MavuTrackRecord&)> _coverRule;
};
