// The marks of the controls the guided tour points at. The home puts one
// MavuTourTargets on the widget that holds the current tab; a tab wraps the
// control a step talks about in a MavuTourTarget, which finds the nearest
// marker above it and, while that marker highlights its control, carries the
// marker's target and draws a pulsing frame over the control. Pages pushed
// over the home are not below the marker, so they never show a highlight.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QVariantAnimation>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

#include "services/tour/mavu_tour_control.h"

class MavuTourTarget;

class MavuTourTargets : public QObject {
  Q_OBJECT

 public:
  static constexpr int kScrollMs = 280;
  static constexpr qreal kScrollPlace = 0.24;

  // Placed on `host` (and owned by it): every widget below finds it.
  explicit MavuTourTargets(QWidget* host);

  std::optional<MavuTourControl> control() const { return _control; }
  int pulse() const { return _pulse; }
  // Notifies only when the control or the pulse differs from before.
  void update(std::optional<MavuTourControl> control, int pulse);
  void setPractice(std::function<void(MavuTourControl)> practice) {
    _practice = std::move(practice);
  }

  // The wrapper that carries the target now (highlighted and shown); none
  // when the control is not on screen.
  MavuTourTarget* target() const { return _target; }
  // Scrolls every scroll area around the target so that it stands at 0.24 of
  // each viewport from its start (animated unless motion is reduced); false
  // when no wrapper carries the target.
  bool locate();

  // Asks the tab section that holds `control` to come forward (see
  // MavuTourSection); true when a section changed, so that its controls are
  // built only after the next turn of the event loop.
  bool showSection(MavuTourControl control) const;

  // The nearest marker above `widget` (itself included), or none.
  static MavuTourTargets* of(const QWidget* widget);
  // The handler of a wrapped control calls this before its own work: when the
  // nearest marker highlights `control`, its practice callback hears of it.
  static void record(const QWidget* context, MavuTourControl control);

 Q_SIGNALS:
  void changed();

 private:
  friend class MavuTourTarget;
  void hold(MavuTourTarget* target);
  void release(MavuTourTarget* target);

  std::optional<MavuTourControl> _control;
  int _pulse = 0;
  std::function<void(MavuTourControl)> _practice;
  QPointer<MavuTourTarget> _target;
};

// A tab whose tour control lives in one of its own sections (the music
// tab's "Для вас", the cinema tab's home) puts one of these on itself; the
// marker above the tab asks it to bring that section forward before the
// control is located. Owned by the tab.
class MavuTourSection : public QObject {
  Q_OBJECT

 public:
  // `show` brings the section forward and answers whether it changed it.
  MavuTourSection(MavuTourControl control, std::function<bool()> show, QWidget* tab);

  MavuTourControl control() const { return _control; }
  bool show() const { return _show && _show(); }

 private:
  MavuTourControl _control;
  std::function<bool()> _show;
};

// Wraps one control of a tab; takes the child's size, and is hidden while
// the child is, so a tab can keep one wrapper per form of a control (one
// design's header button, another's compact button) and hide the form not in
// use as before.
class MavuTourTarget : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPulseMs = 850;

  MavuTourTarget(std::optional<MavuTourControl> control, QWidget* child, QWidget* parent = nullptr);

  QWidget* child() const { return _child; }
  std::optional<MavuTourControl> control() const { return _control; }
  // Whether the frame is drawn (its marker highlights this control).
  bool highlighted() const { return _highlighted; }
  // The frame's animation value: 1 at a pulse's start, 0 at its end.
  qreal pulsePhase() const { return _phase; }
  QWidget* frame() const { return _frame; }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void attach();
  void refresh();

  std::optional<MavuTourControl> _control;
  QWidget* _child;
  QWidget* _frame;
  QPointer<MavuTourTargets> _marker;
  QMetaObject::Connection _markerLink;
  bool _highlighted = false;
  std::optional<int> _shownPulse;
  qreal _phase = 0;
  QVariantAnimation _animation;
};
