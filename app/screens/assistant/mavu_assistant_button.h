// The assistant's round 48-by-48 button: the robot with a signal behind it
// that shows whether the assistant listens, thinks, speaks or waits for its
// name. The home's header shows it with a tooltip; the overlay floats it over
// pushed pages.
#pragma once

#include <QtCore/QVariantAnimation>
#include <QtWidgets/QAbstractButton>

#include "services/tour/mavu_companion_expression.h"

class MavuAssistant;
class MavuTourMascot;

struct MavuAssistantButtonLook {
  bool showTooltip = false;
  // The wake listener is running.
  bool waitingForWake = false;
  bool listening = false;
  bool speaking = false;
  bool thinking = false;
  MavuCompanionExpression expression = MavuCompanionExpression::neutral;

  bool operator==(const MavuAssistantButtonLook&) const = default;
};

// What the button shows of `assistant`: listening includes hearing the wake
// word; speaking includes the tour voice speaking.
MavuAssistantButtonLook mavuAssistantButtonLook(const MavuAssistant& assistant,
                                                bool showTooltip = false);

class MavuAssistantButton : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kSide = 48;
  static constexpr int kMotionMs = 1500;
  // The signal's place in a frame drawn without animation.
  static constexpr qreal kStillProgress = 0.35;

  explicit MavuAssistantButton(QWidget* parent = nullptr);
  ~MavuAssistantButton() override;

  void setLook(const MavuAssistantButtonLook& look);
  const MavuAssistantButtonLook& look() const { return _look; }
  // Shows `assistant` from now on, following its changes and its tour
  // voice's; none shows the idle robot.
  void follow(MavuAssistant* assistant);

  // The screen reader's value: what the assistant is doing.
  QString status() const;
  bool reacting() const { return _look.listening || _look.speaking || _look.thinking; }
  // Animations may run: shown, and motion not reduced.
  bool animate() const;
  QVariantAnimation& motion() { return _motion; }
  // The signal's progress in the frame drawn now.
  qreal progress() const;
  MavuTourMascot* mascot() const { return _mascot; }
  // Draws the frame for the motion's current value (also for benchmarks).
  void applyFrame();

  QSize sizeHint() const override { return QSize(kSide, kSide); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void syncMotion();
  void describe();
  void refreshMascot();

  class Signal;
  class Marks;
  class Motion;

  MavuAssistantButtonLook _look;
  MavuAssistant* _assistant = nullptr;
  QList<QMetaObject::Connection> _following;
  QVariantAnimation _motion;
  Signal* _signal;
  MavuTourMascot* _mascot;
  Motion* _mascotMotion;
  Marks* _marks;
  bool _tickerEnabled = false;
};
