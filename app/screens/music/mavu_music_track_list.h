// A list of music track rows as the tab, the listening history and a
// playlist's page show them: one model, the row painter, and what a row's
// parts do. A click on the row and Enter ask to play it (a double click asks
// once); its last button, a right click,
// Shift+F10 and the menu key ask for its options; the save or favourite
// button asks for its mark; Delete asks to remove it.
#pragma once

#include <QtCore/QList>
#include <QtWidgets/QListView>

#include "screens/music/mavu_music_tab_state.h"

class MavuMusicPlayer;
class MavuMusicTrackDelegate;
class MavuMusicTrackModel;

class MavuMusicTrackList : public QListView {
  Q_OBJECT
 public:
  explicit MavuMusicTrackList(QWidget* parent = nullptr);

  MavuMusicTrackModel* trackModel() const { return _model; }
  MavuMusicTrackDelegate* trackDelegate() const { return _delegate; }
  const QList<MavuTrackEntry>& entries() const;
  // The rows of these entries with the player's current track, marks and
  // covers; the focused row stays on its track.
  void setRows(MavuMusicPlayer* player, QList<MavuTrackEntry> entries);

 Q_SIGNALS:
  void playRequested(int row);
  void optionsRequested(int row);
  void markRequested(int row);
  void removeRequested(int row);

 protected:
  bool viewportEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  MavuMusicTrackModel* _model;
  MavuMusicTrackDelegate* _delegate;
  // The release ending a double click: its first click already asked.
  bool _doubleClicked = false;
};
