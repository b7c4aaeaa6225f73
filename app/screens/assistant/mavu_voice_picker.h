// The voice picker sheet over the assistant panel: "Голоса Mavu", one row
// per device voice with a play button, and "Обновить список".
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QLabel;
class QProgressBar;
class QVBoxLayout;
class MavuBottomSheet;
class MavuButton;
class MavuVoicePickerState;

class MavuVoicePicker : public QWidget {
  Q_OBJECT

 public:
  // Rebuilds from `state` on every change; the state outlives nothing here.
  explicit MavuVoicePicker(MavuVoicePickerState* state, QWidget* parent = nullptr);

  MavuVoicePickerState& state() const { return *_state; }
  // Rows in order, each followed by its play button, then "Обновить список".
  void chainTabs();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();

  MavuVoicePickerState* _state;
  QLabel* _title;
  QLabel* _intro;
  QProgressBar* _progress;
  QLabel* _empty;
  QWidget* _rows;
  QVBoxLayout* _rowLayout;
  MavuButton* _refresh;
};

// Opens the picker in a sheet of 78 % of the window's height above `anchor`'s
// window; the sheet takes `state` and closes once a voice was chosen.
MavuBottomSheet* showMavuVoicePicker(QWidget* anchor, MavuVoicePickerState* state);
