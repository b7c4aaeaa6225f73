// The activity status editor's content: "Мой статус" with its close button,
// the catalogue as chips, the custom text, the search and "Убрать статус" /
// "Сохранить". Esc is the back action and is refused while saving.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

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
  QList<QPair<QString, QString>> _chipKeys;  // kind and label of each chip shown
  QLabel* _noMatches;
  QLabel* _saveError;
  QPushButton* _clear;
  MavuBusyButton* _save;
};

// What the sheet gave back after a save: the saved status, none after
// clearing.
struct MavuActivityEditorResult {
  std::optional<MavuActivityStatus> status;
};

// Opens the editor over `state` (taken over) in a sheet over `anchor`'s
// window (at most 540 wide; only its own controls close it) and completes
// when it closes: none when closed without saving.
QCoro::Task<std::optional<MavuActivityEditorResult>> showMavuActivityEditor(
    QWidget* anchor, MavuActivityEditorState* state);
