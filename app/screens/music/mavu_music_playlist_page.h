// A playlist's page, a sheet 88 % of the window high: cover, name and count
// line, the manage menu (rename, delete; none on "Моя музыка"), "Слушать
// плейлист" and shuffle, the search, and the available tracks as rows whose
// last button takes the track out of the playlist at once.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "screens/music/mavu_music_playlist_state.h"

class MavuIconButton;
class MavuMusicPlayer;
class MavuMusicTabState;
class MavuMusicTrackList;
class MavuMusicTrackModel;
class MavuTextField;
class QLabel;
class QMenu;
class QPushButton;

class MavuMusicPlaylistPage : public QWidget {
  Q_OBJECT
 public:
  MavuMusicPlaylistPage(MavuMusicPlayer& player, MavuMusicTabState& tab, QString name,
                        QWidget* parent = nullptr);

  MavuMusicPlaylistState& state() { return _state; }
  MavuMusicTrackModel* model() const { return _model; }
  MavuMusicTrackList* list() const { return _list; }
  MavuIconButton* manageButton() const { return _manage; }
  QMenu* manageMenu() const { return _menu; }
  QPushButton* playButton() const { return _play; }
  MavuIconButton* shuffleButton() const { return _shuffle; }
  QPushButton* chooseButton() const { return _choose; }
  MavuTextField* searchField() const { return _search; }
  // Plays the available entries from this row; the page stays open.
  void playRow(int row);
  void removeRow(int row);
  // The row's save or favourite button, as in the tab.
  void markRow(int row);

 Q_SIGNALS:
  // Play and shuffle close the page first.
  void closeRequested();
  void renameRequested();
  void deleteRequested();

 private:
  void rebuild();

  QPointer<MavuMusicPlayer> _player;
  QPointer<MavuMusicTabState> _tab;
  MavuMusicPlaylistState _state;
  QWidget* _cover = nullptr;
  QLabel* _name = nullptr;
  QLabel* _count = nullptr;
  MavuIconButton* _manage = nullptr;
  QMenu* _menu = nullptr;
  QPushButton* _play = nullptr;
  MavuIconButton* _shuffle = nullptr;
  QPushButton* _choose = nullptr;
  MavuTextField* _search = nullptr;
  MavuMusicTrackModel* _model = nullptr;
  MavuMusicTrackList* _list = nullptr;
  QLabel* _empty = nullptr;
};

// Opens the page over `context`'s window; completes when it has closed and
// what it asked for (rename and the page again, delete) has ended.
QCoro::Task<> mavuOpenMusicPlaylist(QWidget* context, MavuMusicPlayer& player,
                                    MavuMusicTabState& tab, QString name);
