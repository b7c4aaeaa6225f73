// The music tab (home tab 4): the search field, the section chips, the
// heading and the track list of the current section, or its empty state.
// It follows the session's player: without one the list is empty.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>

#include "screens/music/mavu_music_tab_state.h"

class MavuChip;
class MavuMusicPlayer;
class MavuMusicSession;
class MavuMusicTrackModel;
class MavuTextField;
class QLabel;
class QListView;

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

  // Plays the list from this row, as a tap, Enter or a double click does.
  void playRow(int row);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void bindPlayer();
  void rebuild();
  QString headingText() const;

  MavuMusicSession& _session;
  QPointer<MavuMusicPlayer> _player;
  std::unique_ptr<MavuMusicTabState> _state;
  MavuTextField* _search = nullptr;
  QList<MavuChip*> _chips;
  QLabel* _heading = nullptr;
  QListView* _list = nullptr;
  MavuMusicTrackModel* _model = nullptr;
  QWidget* _empty = nullptr;
  QLabel* _emptyTitle = nullptr;
  QLabel* _emptyText = nullptr;
};
