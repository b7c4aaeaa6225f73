// The tour card above the current tab: heading with the voice switch, the
// voice command, the list of steps and skip; a progress strip of the six tab
// steps; the mascot beside the step's title, hint, practice line and the
// voice's message; "Показать кнопку" for steps with a control; back and
// continue. It only shows what it is given and forwards presses.
#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

#include "services/tour/mavu_tour_step.h"
#include "services/tour/mavu_tour_voice.h"

class MavuButton;
class MavuIconButton;
class MavuTourMascot;
class QLabel;
class QScrollArea;

struct MavuTourPanelModel {
  MavuTourStep step = MavuTourStep::welcome;
  bool voiceOn = true;
  MavuTourVoiceActivity activity = MavuTourVoiceActivity::idle;
  std::optional<QString> message;
  int practice = 0;
};

struct MavuTourPanelActions {
  std::function<void()> next;
  std::function<void()> back;
  std::function<void()> skip;
  std::function<void()> locate;
  std::function<void()> allSteps;
  std::function<void()> toggleVoice;
  std::function<void()> voiceCommand;
  std::function<void()> repeat;
};

class MavuTourPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaximumWidth = 760;
  static constexpr qreal kHeightShare = 0.54;
  static constexpr unsigned kPractisedColor = 0xFF31A883;

  explicit MavuTourPanel(MavuTourPanelActions actions, QWidget* parent = nullptr);

  void setModel(const MavuTourPanelModel& model);
  const MavuTourPanelModel& model() const { return _model; }

  // The parts, for the home's tests and the focus order.
  QLabel* heading() const { return _heading; }
  QLabel* hint() const { return _hint; }
  QLabel* practised() const { return _practised; }
  QLabel* voiceMessage() const { return _message; }
  // The text column, a live region: its accessible name is what it shows.
  QWidget* textColumn() const { return _text; }
  MavuIconButton* voiceSwitch() const { return _voice; }
  MavuIconButton* voiceCommand() const { return _command; }
  MavuButton* locateButton() const { return _locate; }
  MavuButton* continueButton() const { return _continue; }
  MavuIconButton* backButton() const { return _back; }
  MavuTourMascot* mascot() const { return _mascot; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void restyle();

  MavuTourPanelActions _actions;
  MavuTourPanelModel _model;
  std::optional<MavuTourStep> _mascotStep;
  QLabel* _heading;
  MavuIconButton* _voice;
  MavuIconButton* _command;
  MavuIconButton* _steps;
  MavuIconButton* _skip;
  QWidget* _strip;
  QWidget* _tile;
  MavuTourMascot* _mascot = nullptr;
  QWidget* _text;
  QLabel* _stepIcon;
  QLabel* _title;
  QLabel* _hint;
  QLabel* _practised;
  QLabel* _message;
  MavuButton* _locate;
  MavuIconButton* _back;
  MavuButton* _continue;
};

// The list of all steps in a sheet from the bottom: the chosen step, none
// when it was closed without a choice.
QCoro::Task<std::optional<MavuTourStep>> showMavuTourSteps(
    QWidget* anchor, MavuTourStep current, std::function<bool(MavuTourStep)> practised);
