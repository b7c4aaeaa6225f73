// The voice assistant's control sheet as this computer has it: the robot's
// header card, "Голос Mavu" with its voice picker, and "Обучение", which
// starts the guided tour.
#pragma once

#include <QtWidgets/QWidget>

#include <functional>

class QLabel;
class MavuAssistantPanelState;
class MavuAssistantRow;
class MavuBottomSheet;
class MavuButton;
class MavuTourVoice;

class MavuAssistantPanel : public QWidget {
  Q_OBJECT

 public:
  // Takes `state` as its child.
  explicit MavuAssistantPanel(MavuAssistantPanelState* state, QWidget* parent = nullptr);
  ~MavuAssistantPanel() override;

  MavuAssistantPanelState& state() const { return *_state; }

 Q_SIGNALS:
  // The voice picker's sheet opened above the panel.
  void pickerOpened(MavuBottomSheet* sheet);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MavuAssistantPanelState* _state;
  QLabel* _title;
  QLabel* _status;
  MavuAssistantRow* _voice;
  MavuButton* _tour;
};

// Opens the panel in a sheet over `anchor`'s window. "Обучение" closes the
// sheet, then runs `onTour`.
MavuBottomSheet* showMavuAssistantPanel(QWidget* anchor, MavuTourVoice& voice,
                                        std::function<void()> onTour);
