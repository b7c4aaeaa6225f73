// The activity status editor's content: "Мой статус" with its close button,
// the catalogue as chips, the custom text, the search and "Убрать статус" /
// "Сохранить". Esc is the back action and is refused while saving.
#pragma once

#include <QtWidgets/QWidget>

#include <optional>

#include "services/people/mavu_people_types.h"

class MavuActivityEditorState;
class MavuBusyButton;
class MavuCircularProgress;
class MavuFlowLayout;
class MavuIconButton;
class MavuTextField;
class QLabel;
class QPushButton;
class QWidget;

class MavuActivityEditor : public QWidget {
  Q_OBJECT

 public:
  explicit MavuActivityEditor(MavuActivityEditorState& state, QWidget* parent = nullptr);

  MavuActivityEditorState& state() const { return _state; }

 Q_SIGNALS:
  // Closed without saving: nothing changed on the server.
  void dismissed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void refresh();
  void rebuildChips();
  void dismiss();

  MavuActivityEditorState& _state;
  MavuIconButton* _close;
  MavuCircularProgress* _spinner;
  QWidget* _failed;
  QLabel* _disabled;
  QLabel* _hint;
  MavuTextField* _search;
  MavuTextField* _custom;
  QLabel* _counter;
  QWidget* _chips;
  MavuFlowLayout* _chipFlow;
  QLabel* _noMatches;
  QLabel* _saveError;
  QPushButton* _clear;
  MavuBusyButton* _save;
};
