// The listening history page without widgets: the tab's recent entries
// (newest first), narrowed to the downloaded ones on request and to the
// search words, and the page's empty text. Follows the player and library.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include "screens/music/mavu_music_tab_state.h"

class MavuMusicHistoryState : public QObject {
  Q_OBJECT
 public:
  MavuMusicHistoryState(MavuMusicPlayer& player, MavuMusicTabState& tab, QObject* parent = nullptr);

  QList<MavuTrackEntry> visible() const;
  bool onlyDownloaded() const { return _onlyDownloaded; }
  void setOnlyDownloaded(bool only);
  const QString& search() const { return _search; }
  void setSearch(const QString& text);
  // Empty while rows show.
  QString emptyText() const;

 Q_SIGNALS:
  void changed();

 private:
  QPointer<MavuMusicPlayer> _player;
  QPointer<MavuMusicTabState> _tab;
  bool _onlyDownloaded = false;
  QString _search;
};
