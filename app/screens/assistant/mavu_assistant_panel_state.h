// What the assistant panel does without widgets, on this computer's tour
// voice: opening the voice picker with the loaded list, and the guided tour.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <QCoro/QCoroTask>

#include <functional>

#include "screens/assistant/mavu_voice_picker_state.h"
#include "services/tour/mavu_tour_voice.h"

class MavuAssistantPanelState : public QObject {
  Q_OBJECT

 public:
  // `onTour` closes the panel and starts the tour (the home passes it).
  MavuAssistantPanelState(MavuTourVoice& voice, std::function<void()> onTour,
                          QObject* parent = nullptr);

  MavuTourVoice* voice() const { return _voice; }
  // The panel went: later answers change nothing.
  void stop() { _shown = false; }
  bool shown() const { return _shown; }

  // Loads the voices and the chosen one, then hands the picker's state over
  // (its parent is this state until the picker takes it).
  QCoro::Task<void> openVoicePicker();
  void startTour();

 Q_SIGNALS:
  void notice(const QString& text);
  void pickerReady(MavuVoicePickerState* picker);

 private:
  QPointer<MavuTourVoice> _voice;
  std::function<void()> _onTour;
  bool _shown = true;
  bool _loading = false;
};
