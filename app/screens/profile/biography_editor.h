// The page that edits the user's biography and saves it itself: the field
// with its counter in code points, the limit's error, the failure line and
// "Сохранить". While saving, the field is disabled and the page cannot be
// left. `finished(true)` tells the opener the server took the text.
#pragma once

#include "screens/profile/mavu_profile_page.h"

class MavuBiographyEditorState;
class MavuBusyButton;
class QLabel;
class QPlainTextEdit;

class BiographyEditor : public MavuProfilePage {
  Q_OBJECT

 public:
  // Takes `state` (the biography to edit and its save) as its child.
  explicit BiographyEditor(MavuBiographyEditorState* state, QWidget* parent = nullptr);

  MavuBiographyEditorState& state() { return *_state; }
  void save();

 Q_SIGNALS:
  // Emitted once, after a successful save, just before the page closes.
  void saved();

 private:
  void update();

  MavuBiographyEditorState* _state;
  QPlainTextEdit* _field;
  QLabel* _counter;
  QLabel* _limit;
  QLabel* _failure;
  MavuBusyButton* _save;
};
