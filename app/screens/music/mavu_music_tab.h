// The music tab (home tab 4): the search field, the section chips, the
// filter row with the sort menu, the heading with its play and shuffle
// buttons, and the track list of the current section (or its artist and
// album groups), or its empty state. It follows the session's player:
// without one the list is empty.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

#include "screens/music/mavu_music_tab_state.h"

class MavuChip;
class MavuIconButton;
class MavuMusicGroupModel;
class MavuMusicOverview;
class MavuMusicUpload;
class MavuMusicPlayer;
class MavuMusicSession;
class MavuMusicTrackList;
class MavuMusicTrackModel;
class MavuTextField;
class QLabel;
class QListView;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;

class MavuMusicTab : public QWidget {
  Q_OBJECT
 public:
  explicit MavuMusicTab(MavuMusicSession& session, QWidget* parent = nullptr);
  ~MavuMusicTab() override;

  // None while the session has no player.
  MavuMusicTabState* state() const { return _state.get(); }
  MavuMusicTrackModel* model() const { return _model; }
  MavuMusicTrackList* list() const { return _list; }
  MavuTextField* searchField() const { return _search; }
  QListView* groupList() const { return _groupList; }
  MavuMusicGroupModel* groupModel() const { return _groupModel; }
  QWidget* filterRow() const { return _filterRow; }
  QList<MavuChip*> filterChips() const { return _filters; }
  // The sort menu the filter row's and the heading's sort buttons open.
  QMenu* sortMenu() const { return _sortMenu; }
  MavuMusicOverview* overview() const { return _overview; }
  MavuIconButton* uploadButton() const { return _uploadButton; }
  QMenu* toolsMenu() const { return _toolsMenu; }
  QProgressBar* uploadBar() const { return _uploadBar; }
  QLabel* uploadText() const { return _uploadText; }

  // The home's narrow layout with the music bottom bar in place of its own:
  // fewer chips, no offline filter or tile, the offline header.
  void setCompactNavigation(bool compact);
  bool compactNavigation() const { return _compactNavigation; }
  QWidget* offlineHeader() const { return _offlineHeader; }
  QList<MavuChip*> sectionChips() const { return _chips; }
  MavuMusicSection section() const;
  // The bottom bar's choice: the focus leaves the page, the section is shown.
  void selectSection(MavuMusicSection section);

  // The hero's picture: the shell flips it each time the user leaves the tab.
  void setSeatedHero(bool seated);
  bool seatedHero() const { return _seatedHero; }
  // Chooses the MP3 files to upload; the system's file dialog unless set.
  void setFilePicker(std::function<QCoro::Task<QStringList>()> picker) {
    _pickFiles = std::move(picker);
  }
  // Asks for the new playlist's name of a several-file upload.
  void setPlaylistNameDialog(std::function<QCoro::Task<std::optional<QString>>(QString)> dialog) {
    _askPlaylistName = std::move(dialog);
  }
  // "Добавить музыку": pick the files, send them, show the message.
  QCoro::Task<> upload();
  // "Ещё в музыке" opens its pages through this (0 the downloads, 1 the
  // outside catalogue); the menu shows only once it is set.
  void setToolOpener(std::function<void(int tool)> open);

  // Plays the list from this row, as a tap, Enter or a double click does.
  void playRow(int row);
  // Opens the track menu of this row.
  void manageRow(int row);
  // The row's save button (another's track) or favourite button (one's own).
  void markRow(int row);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 Q_SIGNALS:
  // The shown section changed, by the page's own controls or the bottom bar.
  void sectionChanged(MavuMusicSection section);

 private:
  void bindPlayer();
  void restyle();
  void rebuild();
  void rebuildFilters();
  void rebuildStatus();
  void rebuildHeading();
  void rebuildUpload();
  void openSortMenu(QWidget* button);
  void openGroupRow(int row);
  QString headingText() const;

  MavuMusicSession& _session;
  QPointer<MavuMusicPlayer> _player;
  std::unique_ptr<MavuMusicTabState> _state;
  MavuTextField* _search = nullptr;
  MavuIconButton* _uploadButton = nullptr;
  MavuIconButton* _toolsButton = nullptr;
  QMenu* _toolsMenu = nullptr;
  QScrollArea* _scroll = nullptr;
  MavuMusicOverview* _overview = nullptr;
  QProgressBar* _uploadBar = nullptr;
  QLabel* _uploadText = nullptr;
  bool _seatedHero = false;
  bool _compactNavigation = false;
  MavuMusicSection _shownSection = MavuMusicSection::forYou;
  QWidget* _offlineHeader = nullptr;
  QLabel* _offlineCount = nullptr;
  MavuIconButton* _offlineSort = nullptr;
  MavuIconButton* _offlineDownloads = nullptr;
  std::function<QCoro::Task<QStringList>()> _pickFiles;
  std::function<void(int)> _openTool;
  std::function<QCoro::Task<std::optional<QString>>(QString)> _askPlaylistName;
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
  MavuMusicTrackList* _list = nullptr;
  MavuMusicTrackModel* _model = nullptr;
  QListView* _groupList = nullptr;
  MavuMusicGroupModel* _groupModel = nullptr;
  QWidget* _empty = nullptr;
  QLabel* _emptyTitle = nullptr;
  QLabel* _emptyText = nullptr;
};
