// The music tab (home tab 4): the search field, the section chips, the
// filter row with the sort menu, the heading with its play and shuffle
// buttons, and the track list of the current section (or its artist and
// album groups), or its empty state. It follows the session's player:
// without one the list is empty.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

#include "screens/music/mavu_music_tab_state.h"

class MavuChip;
class MavuIconButton;
class MavuMusicGroupModel;
class MavuMusicPlayer;
class MavuMusicSession;
class MavuMusicTrackModel;
class MavuTextField;
class QLabel;
class QListView;
class QMenu;
class QProgressBar;
class QPushButton;

class MavuMusicTab : public QWidget {
  Q_OBJECT
 public:
  explicit MavuMusicTab(MavuMusicSession& session, QWidget* parent = nullptr);
  ~MavuMusicTab() override;

  // None while the session has no player.
  MavuMusicTabState* state() const { return _state.get(); }
  MavuMusicTrackModel* model() const { return _model; }
  QListView* list() const { return _list; }
  MavuTextField* searchField() const { return _search; }
  QListView* groupList() const { return _groupList; }
  MavuMusicGroupModel* groupModel() const { return _groupModel; }
  QWidget* filterRow() const { return _filterRow; }
  QList<MavuChip*> filterChips() const { return _filters; }
  // The sort menu the filter row's and the heading's sort buttons open.
  QMenu* sortMenu() const { return _sortMenu; }

  // Plays the list from this row, as a tap, Enter or a double click does.
  void playRow(int row);
  // Opens the track menu of this row.
  void manageRow(int row);
  // The row's save button (another's track) or favourite button (one's own).
  void markRow(int row);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void bindPlayer();
  void rebuild();
  void rebuildFilters();
  void rebuildStatus();
  void rebuildHeading();
  void openSortMenu(QWidget* button);
  void openGroupRow(int row);
  QString headingText() const;

  MavuMusicSession& _session;
  QPointer<MavuMusicPlayer> _player;
  std::unique_ptr<MavuMusicTabState> _state;
  MavuTextField* _search = nullptr;
  QList<MavuChip*> _chips;
  QProgressBar* _loadingBar = nullptr;
  QLabel* _syncStatus = nullptr;
  QWidget* _errorRow = nullptr;
  QLabel* _errorText = nullptr;
  QWidget* _filterRow = nullptr;
  MavuIconButton* _filterSort = nullptr;
  QList<MavuChip*> _filters;
  QMenu* _sortMenu = nullptr;
  QPushButton* _back = nullptr;
  QLabel* _heading = nullptr;
  MavuIconButton* _searchSort = nullptr;
  MavuIconButton* _playAll = nullptr;
  MavuIconButton* _shuffleAll = nullptr;
  QPushButton* _allLink = nullptr;
  QLabel* _subtitle = nullptr;
  // The heading's whole list, also where the overview shows only its start.
  QList<MavuTrackEntry> _headingEntries;
  QListView* _list = nullptr;
  MavuMusicTrackModel* _model = nullptr;
  QListView* _groupList = nullptr;
  MavuMusicGroupModel* _groupModel = nullptr;
  // Where the last press on the list landed: a double click on the options
  // button does not play.
  QPoint _pointer;
  QWidget* _empty = nullptr;
  QLabel* _emptyTitle = nullptr;
  QLabel* _emptyText = nullptr;
};
