// What the assistant panel does without widgets: what it reads from the voice
// assistant (state label, status line, quick replies), handing it typed
// commands and chips, opening the voice picker with the loaded list, and the
// guided tour. It keeps no assistant state of its own.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QColor>

#include <QCoro/QCoroTask>

#include <functional>

#include "screens/assistant/mavu_voice_picker_state.h"
#include "screens/tour/mavu_tour_mascot.h"
#include "services/tour/mavu_tour_voice.h"

class MavuAssistant;

struct MavuAssistantStateLabel {
  QString text;
  QColor color;
};

class MavuAssistantPanelState : public QObject {
  Q_OBJECT

 public:
  // The typed command's limit.
  static constexpr int kCommandLimit = 1500;

  // `onTour` closes the panel and starts the tour (the home passes it).
  MavuAssistantPanelState(MavuTourVoice* voice, std::function<void()> onTour,
                          QObject* parent = nullptr);
  // The panel of a voice assistant; its tour voice is the assistant's.
  MavuAssistantPanelState(MavuAssistant& assistant, std::function<void()> onTour,
                          QObject* parent = nullptr);

  MavuTourVoice* voice() const { return _voice; }
  MavuAssistant* assistant() const { return _assistant; }
  // The panel went: later answers change nothing.
  void stop() { _shown = false; }
  bool shown() const { return _shown; }

  bool idle() const;
  bool attentive() const;
  bool speaking() const;
  QStringList chips() const;
  MavuAssistantStateLabel stateLabel() const;
  QString statusLine() const;
  // The heard or live text to show between « and », empty for none.
  QString transcript() const;
  // The header robot: listening, speaking and thinking as the assistant is.
  MavuMascotLook mascotLook() const;
  // The line under the robot: its last reaction's caption, else the invitation.
  QString mascotLine() const;
  std::optional<MavuMascotReaction> reaction() const { return _reaction; }
  // What the robot reported last (none once its reaction is over).
  void setReaction(std::optional<MavuMascotReaction> reaction);

  // Whether a typed command would go now: not blank, the assistant there,
  // available and not busy.
  bool accepts(const QString& text) const;
  // Hands a typed command over; whether it went (then the field is cleared).
  bool submit(const QString& text);
  // A tapped quick reply: sends it (true) or leaves it to be put into the
  // command field (false).
  bool useSuggestion(const QString& text);

  // The AI switch turned: the brain saves it, a failure has its notice; the
  // switch then shows what the brain holds.
  QCoro::Task<void> setAiEnabled(bool value);

  // Loads the voices and the chosen one, then hands the picker's state over
  // (its parent is this state until the picker takes it).
  QCoro::Task<void> openVoicePicker();
  void startTour();

 Q_SIGNALS:
  void notice(const QString& text);
  void pickerReady(MavuVoicePickerState* picker);
  // The assistant changed: the panel rebuilds.
  void changed();

 private:
  QPointer<MavuTourVoice> _voice;
  QPointer<MavuAssistant> _assistant;
  std::function<void()> _onTour;
  bool _shown = true;
  bool _loading = false;
  std::optional<MavuMascotReaction> _reaction;
};
