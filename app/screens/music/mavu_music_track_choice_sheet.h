// The "Добавить треки" sheet over a playlist's page: the ticked count, the
// search, every matching track with its box, and "Сохранить изменения".
#pragma once

#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include "screens/music/mavu_music_track_choice_state.h"

class MavuTextField;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

class MavuMusicTrackChoiceSheet : public QWidget {
  Q_OBJECT
 public:
  MavuMusicTrackChoiceSheet(MavuMusicPlayer& player, QString playlist, QWidget* parent = nullptr);

  MavuMusicTrackChoiceState& state() { return _state; }
  QListWidget* list() const { return _list; }
  QPushButton* saveButton() const { return _save; }
  MavuTextField* searchField() const { return _search; }

 Q_SIGNALS:
  void saved();

 private:
  void rebuild();

  MavuMusicTrackChoiceState _state;
  QLabel* _count = nullptr;
  MavuTextField* _search = nullptr;
  QListWidget* _list = nullptr;
  QLabel* _empty = nullptr;
  QPushButton* _save = nullptr;
  bool _filling = false;
};

// Opens the sheet over `context`; completes when it has closed ("Состав
// плейлиста обновлён" after a save).
QCoro::Task<> mavuEditPlaylistTracks(QWidget* context, MavuMusicPlayer& player, QString playlist);
