// The page that picks a published track for a listening room: a search field
// over the list. In the open mode a tap starts a room with the track; in the
// change and enqueue modes the page hands the track's id back.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

#include <functional>

#include "screens/music/mavu_listening_picker_state.h"

class ErrorView;
class MavuIconButton;
class MavuTextField;
class QLabel;
class QListWidget;
class QStackedWidget;

class MavuListeningPicker : public QWidget {
  Q_OBJECT

 public:
  // The page takes the state; `site` is where covers may come from.
  MavuListeningPicker(MavuListeningPickerState* state, const QUrl& site, QWidget* parent = nullptr);

  MavuListeningPickerState& state() const { return *_state; }
  MavuTextField* search() const { return _search; }
  MavuIconButton* clearButton() const { return _clear; }
  QListWidget* list() const { return _list; }
  QLabel* emptyLabel() const { return _empty; }
  ErrorView* errorView() const { return _error; }
  // The ids listed, in order.
  QStringList listedIds() const;
  // As a tap on the row at `row`.
  void choose(int row);

 Q_SIGNALS:
  // A track was tapped (every mode).
  void chosen(const MavuTrackRecord& track);

 private:
  void rebuild();

  MavuListeningPickerState* _state;
  QUrl _site;
  MavuTextField* _search;
  MavuIconButton* _clear;
  QStackedWidget* _pages;
  ErrorView* _error;
  QListWidget* _list;
  QLabel* _empty;
  QList<MavuTrackRecord> _shown;
  bool _choosing = false;
};
