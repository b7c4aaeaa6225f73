// The guided tour on the home screen without widgets: which step is shown,
// what the user has tried, whether steps are read aloud, and every move of
// the tour (continue, back, skip, the list, tab selections, spoken commands).
// The home gives it its tab switch, its "on top" test and the highlight; the
// tour keeps its progress in the preferences store.
#pragma once

#include <QtCore/QObject>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "services/tour/mavu_tour_step.h"
#include "services/tour/mavu_tour_voice.h"

// What the tour needs of the home and its screens.
struct MavuTourHooks {
  // The home's tab selection; it reports back through tabSelected().
  std::function<void(int)> selectTab;
  // Whether the home's own page is the current page (nothing pushed over it).
  std::function<bool()> homeOnTop;
  // Takes the keyboard focus away.
  std::function<void()> clearFocus;
  // Brings forward the tab section that holds the control; true when the
  // section changed (its controls are built on the next turn).
  std::function<bool(MavuTourControl)> showSection;
  // Finds the highlighted control and brings it into view; false when it is
  // not on screen.
  std::function<bool()> locate;
  // A short notice (4 s).
  std::function<void(const QString&)> notice;
  // The list of all steps: the chosen step, none when closed without one.
  std::function<QCoro::Task<std::optional<MavuTourStep>>(MavuTourStep, int practice)> chooseStep;
  // Writes an integer preference; failures are ignored.
  std::function<void(const QString&, int)> save;
};

class MavuTourState : public QObject {
  Q_OBJECT

 public:
  static const QString kProgressKey;
  static const QString kPracticeKey;
  static const QString kVoiceKey;
  static const QString kSeenKey;

  MavuTourState(MavuTourVoice& voice, MavuTourHooks hooks, QObject* parent = nullptr);

  std::optional<MavuTourStep> step() const { return _step; }
  bool started() const { return _started; }
  int practice() const { return _practice; }
  bool voiceEnabled() const { return _voiceEnabled; }
  int pulse() const { return _pulse; }
  MavuTourVoice& voice() const { return _voice; }
  // The control the highlight marks now (none while no step with one shows).
  std::optional<MavuTourControl> highlighted() const;

  // The start-up offer: reads the stored keys once and shows the step to
  // resume (nothing once a step was shown in this run, or when dismissed).
  void offer();
  void start() { showStep(MavuTourStep::welcome); }
  void showStep(MavuTourStep step);
  void move(MavuTourStep step, int delta);
  void dismiss();
  QCoro::Task<void> chooseStep();
  void toggleVoice();
  void readStep(MavuTourStep step);
  void repeatStep(MavuTourStep step);
  void recordPractice(MavuTourControl control);
  bool practised(MavuTourStep step) const;
  // "Показать кнопку" and the spoken `locate`.
  void showTarget();
  // The card's microphone button.
  QCoro::Task<void> listenForCommand();
  // Every tab selection of the home (rail, bar, shortcut or the tour's own).
  void tabSelected(int tab);

  // The spoken form of a step: title, ". " and hint, the product said in Russian.
  static QString spokenText(MavuTourStep step);

 Q_SIGNALS:
  void changed();

 private:
  void locateTarget();
  void save(const QString& key, int value);
  void reply(const QString& text);
  void stopVoice();
  void setStep(MavuTourStep step);

  MavuTourVoice& _voice;
  MavuTourHooks _hooks;
  std::optional<MavuTourStep> _step;
  bool _started = false;
  bool _showing = false;
  int _practice = 0;
  bool _voiceEnabled = true;
  int _pulse = 0;
};
