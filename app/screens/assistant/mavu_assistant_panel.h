// The voice assistant's control sheet: the header card with its state and
// status, the AI chat and knowledge rows, the AI, wake-word and background
// switches, the voice picker, push-to-talk, the tour, the command field,
// the quick replies and the example commands. It reads everything from the
// assistant and rebuilds on its changes; without an assistant only the voice
// and tour parts are there.
#pragma once

#include <QtWidgets/QWidget>

#include <functional>

#include "screens/assistant/mavu_assistant_targets.h"

class QLabel;
class QProgressBar;
class MavuAssistant;
class MavuAssistantPanelState;
class MavuAssistantRow;
class MavuBottomSheet;
class MavuButton;
class MavuFlowLayout;
class MavuIconButton;
class MavuMusicPlayer;
class MavuSwitch;
class MavuTextField;
class MavuTourMascot;
class MavuTourVoice;

class MavuAssistantPanel : public QWidget {
  Q_OBJECT

 public:
  // Takes `state` as its child. `examples`: "Команды Маву" starts open.
  explicit MavuAssistantPanel(MavuAssistantPanelState* state, QWidget* parent = nullptr,
                              bool examples = true, MavuAssistantTargets targets = {});
  ~MavuAssistantPanel() override;

  MavuAssistantPanelState& state() const { return *_state; }
  MavuTextField* commandField() const { return _command; }
  QWidget* chipsRow() const { return _chips; }
  QWidget* examplesList() const { return _examplesList; }
  // The header's robot and the line under it; none without an assistant.
  MavuTourMascot* mascot() const { return _mascot; }
  QLabel* mascotLine() const { return _mascotLine; }
  // The header's text column, read out by screen readers as it changes.
  QWidget* headerText() const { return _words; }

 Q_SIGNALS:
  // The voice picker's sheet opened above the panel.
  void pickerOpened(MavuBottomSheet* sheet);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();
  void rebuildChips();
  void announceHeader();
  void submitField();
  void fillCommand(const QString& text);

  MavuAssistantPanelState* _state;
  MavuAssistantTargets _targets;
  MavuTourMascot* _mascot = nullptr;
  QWidget* _words;
  QLabel* _title;
  QLabel* _pill = nullptr;
  QLabel* _status;
  QLabel* _transcript = nullptr;
  QLabel* _mascotLine = nullptr;
  QLabel* _replyTitle = nullptr;
  MavuButton* _chat = nullptr;
  MavuAssistantRow* _knowledge = nullptr;
  MavuSwitch* _ai = nullptr;
  MavuAssistantRow* _voice;
  QProgressBar* _progress = nullptr;
  MavuButton* _cancel = nullptr;
  MavuSwitch* _wake = nullptr;
  QLabel* _wakeSubtitle = nullptr;
  MavuSwitch* _background = nullptr;
  QLabel* _backgroundSubtitle = nullptr;
  MavuButton* _talk = nullptr;
  MavuButton* _tour;
  MavuTextField* _command = nullptr;
  MavuIconButton* _send = nullptr;
  QWidget* _chips = nullptr;
  MavuFlowLayout* _chipsLayout = nullptr;
  QStringList _shownChips;
  QString _shownHeard;
  MavuButton* _examples = nullptr;
  QWidget* _examplesList = nullptr;
};

// Opens the voice-only panel in a sheet over `anchor`'s window. "Обучение"
// closes the sheet, then runs `onTour`.
MavuBottomSheet* showMavuAssistantPanel(QWidget* anchor, MavuTourVoice& voice,
                                        std::function<void()> onTour);
// Opens the assistant's panel, at most 580 px wide; the player goes on to the
// AI chat.
MavuBottomSheet* showMavuAssistantPanel(QWidget* anchor, MavuAssistant& assistant,
                                        MavuMusicPlayer* player, bool examples,
                                        std::function<void()> onTour,
                                        MavuAssistantTargets targets = {});
