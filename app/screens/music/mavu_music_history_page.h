// "История прослушивания": the search, "Слушать", shuffle and "Только
// скачанные", then the history's rows (their queue is the visible list,
// their options the track menu), at most 920 wide in the middle.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "screens/music/mavu_music_history_state.h"

class MavuChip;
class MavuIconButton;
class MavuMusicTrackList;
class MavuMusicTrackModel;
class MavuTextField;
class QLabel;
class QPushButton;

class MavuMusicHistoryPage : public QWidget {
  Q_OBJECT
 public:
  MavuMusicHistoryPage(MavuMusicPlayer& player, MavuMusicTabState& tab, QWidget* parent = nullptr);

  MavuMusicHistoryState& state() { return _state; }
  MavuMusicTrackModel* model() const { return _model; }
  QPushButton* playButton() const { return _play; }
  MavuIconButton* shuffleButton() const { return _shuffle; }
  MavuChip* downloadedChip() const { return _downloaded; }
  MavuTextField* searchField() const { return _search; }
  MavuMusicTrackList* list() const { return _list; }
  void playRow(int row);
  // The row's save or favourite button, as in the tab.
  void markRow(int row);

 Q_SIGNALS:
  void backRequested();

 private:
  void rebuild();

  QPointer<MavuMusicPlayer> _player;
  QPointer<MavuMusicTabState> _tab;
  MavuMusicHistoryState _state;
  MavuTextField* _search = nullptr;
  QPushButton* _play = nullptr;
  MavuIconButton* _shuffle = nullptr;
  MavuChip* _downloaded = nullptr;
  MavuMusicTrackModel* _model = nullptr;
  MavuMusicTrackList* _list = nullptr;
  QLabel* _empty = nullptr;
};

// Pushes the page onto `context`'s page stack (a sheet without one);
// completes once it has closed.
QCoro::Task<> mavuOpenMusicHistory(QWidget* context, MavuMusicPlayer& player,
                                   MavuMusicTabState& tab);
