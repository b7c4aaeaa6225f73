// A playlist's page without widgets: the playlist's ids read from the
// library on every look, the entries of the player's list that they name
// (in playlist order), the page's search over them, and the lines the page
// shows. Follows the player and the library; `changed` on every change.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "screens/music/mavu_music_tab_state.h"

class MavuMusicPlayer;

class MavuMusicPlaylistState : public QObject {
  Q_OBJECT
 public:
  MavuMusicPlaylistState(MavuMusicPlayer& player, QString name, QObject* parent = nullptr);

  const QString& name() const { return _name; }
  // "Моя музыка" in any letter case: no manage menu.
  bool builtIn() const;
  // The library's ids; empty when the playlist no longer exists.
  QStringList ids() const;
  // The ids' entries in the player's list; a later track with the same id wins.
  QList<MavuTrackEntry> available() const;
  // `available` filtered by the search, in playlist order.
  QList<MavuTrackEntry> visible() const;
  const QString& search() const { return _search; }
  void setSearch(const QString& text);

  // "3 трека" when every id is available, else "Доступно 1 из 3".
  QString countLine() const;
  // The text where no row shows; empty while rows show.
  QString emptyText() const;
  // "Убрать из плейлиста": at once, without asking.
  void remove(const QString& id);

 Q_SIGNALS:
  void changed();

 private:
  QPointer<MavuMusicPlayer> _player;
  QString _name;
  QString _search;
};
