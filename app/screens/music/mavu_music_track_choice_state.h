// "Добавить треки" without widgets: the ids a playlist held when the sheet
// opened, the ids ticked now (in the order they were ticked), the search over
// the player's whole list, and the save that applies only the differences.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include "screens/music/mavu_music_tab_state.h"

class MavuMusicTrackChoiceState : public QObject {
  Q_OBJECT
 public:
  MavuMusicTrackChoiceState(MavuMusicPlayer& player, QString playlist, QObject* parent = nullptr);

  // Entries of the player's list whose song, artist or album holds the
  // search, both in the tab's search form; all with an empty search.
  QList<MavuTrackEntry> matching() const;
  bool isSelected(const QString& id) const { return _selection.contains(id); }
  qsizetype selectedCount() const { return _selection.size(); }
  void toggle(const QString& id);
  const QString& search() const { return _search; }
  void setSearch(const QString& text);
  // Each id whose membership changed goes to the library, the opening ids
  // first, then the newly ticked ones in ticking order (appended).
  void save();

 Q_SIGNALS:
  void changed();

 private:
  QPointer<MavuMusicPlayer> _player;
  QString _playlist;
  QStringList _initial;
  QStringList _selection;
  QString _search;
};
