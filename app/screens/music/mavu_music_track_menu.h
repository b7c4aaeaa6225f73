// The music tab's track menu: the track's title with its info button, "play
// next", the queue, the favourite mark, a box per playlist, editing the
// metadata of one's own track and a new playlist. Entries read the player
// and the library each time either changes; actions that wait for the player
// close the menu and report only while it is still open.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "screens/music/mavu_music_tab_state.h"

class MavuMusicPlayer;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

class MavuMusicTrackMenu : public QWidget {
  Q_OBJECT
 public:
  MavuMusicTrackMenu(MavuMusicPlayer& player, MavuTrackEntry entry, QWidget* parent = nullptr);

  // Entries by object name: "trackMenuNext", "trackMenuQueue",
  // "trackMenuFavorite", "trackMenuEdit", "trackMenuNewPlaylist", "trackMenuInfo".
  QAbstractButton* entry(const QString& objectName) const;
  QList<QCheckBox*> playlistBoxes() const { return _boxes; }

 Q_SIGNALS:
  // The menu asks to close, then runs what follows on the tab.
  void closeRequested();
  void editRequested();
  void newPlaylistRequested();
  // A short message for the tab.
  void message(const QString& text);

 private:
  void rebuild();
  void rebuildPlaylists();
  void runQueueAction(bool next);

  QPointer<MavuMusicPlayer> _player;
  MavuTrackEntry _entry;
  QString _id;
  QPushButton* _next = nullptr;
  QPushButton* _queue = nullptr;
  QPushButton* _favorite = nullptr;
  QLabel* _playlistsCaption = nullptr;
  QVBoxLayout* _playlists = nullptr;
  QList<QCheckBox*> _boxes;
};

// Opens the track menu over `context`'s window; completes when it has
// closed and what it asked for (the editor, a new playlist) has ended.
// Messages go to `context` while it exists.
QCoro::Task<> mavuManageTrack(QWidget* context, MavuMusicPlayer& player, MavuTrackEntry entry);
// "Новый плейлист": asks for a name and creates it; "Введите другое название
// плейлиста" when the library refuses.
QCoro::Task<> mavuCreatePlaylist(QWidget* context, MavuMusicPlayer& player);
// "Информация о треке": title, artist and album, saved through the library.
QCoro::Task<> mavuEditTrackMetadata(QWidget* context, MavuMusicPlayer& player, QJsonObject track);
