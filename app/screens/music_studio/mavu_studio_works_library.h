// The works library: the heading with the sort menu, the search, the filter
// chips, then the job tiles (one per id, kept across snapshots) or the list
// of created tracks with its "Слушать подборку" card.
#pragma once

#include <QtCore/QHash>
#include <QtWidgets/QWidget>

#include "services/music/mavu_song_job.h"

class MavuMusicStudioScreenState;
class MavuMusicStudioPlayback;
class MavuStudioJobTile;
class MavuChip;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

class MavuStudioWorksLibrary : public QWidget {
  Q_OBJECT

 public:
  MavuStudioWorksLibrary(MavuMusicStudioScreenState& state, MavuMusicStudioPlayback& playback,
                         bool mobile, QWidget* parent = nullptr);
  void sync();

  QLineEdit* searchField() const { return _search; }
  MavuStudioJobTile* tile(const QString& id) const { return _tiles.value(id); }
  QList<MavuStudioJobTile*> visibleTiles() const;
  QLabel* heading() const { return _heading; }

 Q_SIGNALS:
  void detailsRequested(const MavuSongJob& job);

 private:
  void syncJobs();
  void syncTracks();

  MavuMusicStudioScreenState& _state;
  MavuMusicStudioPlayback& _playback;
  bool _mobile;
  QLabel* _heading;
  QToolButton* _sort;
  QLineEdit* _search;
  QWidget* _chips;
  QList<MavuChip*> _filterChips;
  QWidget* _jobsBox;
  QVBoxLayout* _jobsColumn;
  QHash<QString, MavuStudioJobTile*> _tiles;
  QWidget* _empty;
  QLabel* _emptyTitle;
  QLabel* _emptyText;
  QWidget* _tracksBox;
  QVBoxLayout* _tracksColumn;
  QString _tracksShown;
};
