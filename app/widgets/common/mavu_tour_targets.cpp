/*
 * Points the guided tour at one wrapped control: it highlights the control, scrolls to it and
 * reports its use. A marker sits on a host widget and keeps the current control and pulse number;
 * update() emits changed(), and each wrapper attached to that marker refreshes its frame. A
 * highlighted, visible wrapper registers itself with hold() and withdraws with release(), and
 * locate() scrolls to whichever wrapper is registered. Wrappers look for their marker when shown
 * or given a new parent, so the marker must be on an ancestor by then.
 */
#include "widgets/common/mavu_tour_targets.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QEvent>
#include <QtCore/QParallelAnimationGroup>
#include <QtCore/QPropertyAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "theme/mavu_reduced_motion.h"

namespace {

const QColor kFrameStart(0xFFC29EFF);
const QColor kFrameEnd(0xFF8860ED);

// Linear per channel: t = 0 gives `from`, t = 1 gives `to`.
QColor mix(const QColor& from, const QColor& to, qreal t) {
  return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                          from.greenF() + (to.greenF() - from.greenF()) * t,
                          from.blueF() + (to.blueF() - from.blueF()) * t);
}

// The frame over the control: drawn only, never in the way of the pointer.
class TourFrame : public QWidget {
 public:
  explicit TourFrame(MavuTourTarget* owner) : QWidget(owner), _owner(owner) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!_owner->highlighted()) return;
    const qreal t = _owner->pulsePhase();
    // The stroke thins from 4.5 at a pulse's start (t = 1) to 2.5 at rest (t = 0), while the
    // colour goes from kFrameStart to kFrameEnd.
    const qreal width = 2 * t + 2.5;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(mix(kFrameEnd, kFrameStart, t), width);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A stroke is centred on its path, so moving in by half its width keeps the whole line inside
    // the widget.
    const qreal inset = width / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 12, 12);
  }

 private:
  MavuTourTarget* _owner;
};

}  // namespace

MavuTourTargets::MavuTourTargets(QWidget* host) : QObject(host) {
  setObjectName(QStringLiteral("mavuTourTargets"));
}

void MavuTourTargets::update(std::optional<MavuTourControl> control, int pulse) {
  // The same control with a new pulse still passes, which is how a highlight is replayed.
  if (control == _control && pulse == _pulse) return;
  _control = control;
  _pulse = pulse;
  Q_EMIT changed();
}

MavuTourTargets* MavuTourTargets::of(const QWidget* widget) {
  for (const QWidget* at = widget; at; at = at->parentWidget()) {
    // Direct children only: a deeper search would find markers on side branches that are not above
    // the widget.
    if (auto* marker = at->findChild<MavuTourTargets*>(QString(), Qt::FindDirectChildrenOnly))
      return marker;
  }
  return nullptr;
}

bool MavuTourTargets::showSection(MavuTourControl control) const {
  auto* host = qobject_cast<QWidget*>(parent());
  if (!host) return false;
  for (MavuTourSection* section : host->findChildren<MavuTourSection*>()) {
    auto* tab = qobject_cast<QWidget*>(section->parent());
    // Only the tab on show; another marker's tabs are not this one's.
    if (section->control() != control || !tab || !tab->isVisibleTo(host) || of(tab) != this)
      continue;
    // The first matching section decides the answer; false here means that it had nothing to
    // change.
    return section->show();
  }
  return false;
}

MavuTourSection::MavuTourSection(MavuTourControl control, std::function<bool()> show, QWidget* tab)
    : QObject(tab), _control(control), _show(std::move(show)) {}

void MavuTourTargets::record(const QWidget* context, MavuTourControl control) {
  MavuTourTargets* marker = of(context);
  // With no control highlighted the optional is empty and differs from every control, so nothing
  // is reported.
  if (!marker || marker->_control != control || !marker->_practice) return;
  marker->_practice(control);
}

void MavuTourTargets::hold(MavuTourTarget* target) { _target = target; }

void MavuTourTargets::release(MavuTourTarget* target) {
  // A wrapper that hides after another took over must not clear the newer one.
  if (_target == target) _target = nullptr;
}

bool MavuTourTargets::locate() {
  MavuTourTarget* target = _target;
  if (!target || !target->isVisible()) return false;
  // Innermost first: each outer area sees the inner ones already in place.
  struct Move {
    QPointer<QScrollBar> bar;
    int from;
    int to;
  };
  QList<Move> moves;
  for (QWidget* at = target->parentWidget(); at; at = at->parentWidget()) {
    auto* area = qobject_cast<QAbstractScrollArea*>(at);
    if (!area) continue;
    QWidget* viewport = area->viewport();
    if (!viewport->isAncestorOf(target)) continue;
    const QPoint place = target->mapTo(viewport, QPoint(0, 0));
    // Moves one bar so that the target lands at kScrollPlace of the viewport. With the bar at 100,
    // the target 620 below the viewport's top and a height of 510, the new value is 100 + 620 -
    // 122 = 598, then held within the bar's range.
    const auto settle = [&moves](QScrollBar* bar, int offset, int extent) {
      if (!bar || bar->maximum() <= bar->minimum()) return;
      const int from = bar->value();
      const int to = std::clamp(from + offset - static_cast<int>(extent * kScrollPlace),
                                bar->minimum(), bar->maximum());
      bar->setValue(to);
      moves << Move{bar, from, to};
    };
    settle(area->verticalScrollBar(), place.y(), viewport->height());
    settle(area->horizontalScrollBar(), place.x(), viewport->width());
  }
  if (!mavuReducedMotion()) {
    auto* group = new QParallelAnimationGroup(this);
    for (const Move& move : moves) {
      if (move.from == move.to) continue;
      // The jump to the end value only served to measure the outer areas; put the bar back so that
      // the animation starts where the user was.
      move.bar->setValue(move.from);
      auto* animation = new QPropertyAnimation(move.bar, "value", group);
      animation->setStartValue(move.from);
      animation->setEndValue(move.to);
      animation->setDuration(kScrollMs);
      animation->setEasingCurve(QEasingCurve::OutCubic);
      group->addAnimation(animation);
    }
    group->start(QAbstractAnimation::DeleteWhenStopped);
  }
  return true;
}

MavuTourTarget::MavuTourTarget(std::optional<MavuTourControl> control, QWidget* child,
                               QWidget* parent)
    : QWidget(parent), _control(control), _child(child) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Hidden by its owner, not merely not shown yet.
  const bool childHidden =
      child->testAttribute(Qt::WA_WState_ExplicitShowHide) && child->isHidden();
  layout->addWidget(child);
  // The wrapper follows a child that was hidden beforehand, because the filter below sees only
  // later changes.
  if (childHidden) hide();
  child->installEventFilter(this);
  // No focus proxy: Qt's Tab walk would stop at the wrapper wherever a
  // reordered chain left it and hand the focus to the child out of turn.
  _frame = new TourFrame(this);
  _frame->hide();
  _animation.setStartValue(1.0);
  _animation.setEndValue(0.0);
  _animation.setDuration(kPulseMs);
  _animation.setEasingCurve(QEasingCurve::OutCubic);
  connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _phase = value.toReal();
    _frame->update();
  });
}

bool MavuTourTarget::event(QEvent* event) {
  switch (event->type()) {
    // ParentChange reaches only the widget that was itself moved; looking again on each show also
    // catches moves of its ancestors.
    case QEvent::Show:
    case QEvent::ParentChange:
      attach();
      break;
    case QEvent::Hide:
      if (_marker) _marker->release(this);
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

bool MavuTourTarget::eventFilter(QObject* watched, QEvent* event) {
  // Only the child's own show and hide, not those its ancestors cause.
  if (watched == _child && event->type() == QEvent::HideToParent) hide();
  // (Shown without a parent, the wrapper would become a window of its own.)
  if (watched == _child && event->type() == QEvent::ShowToParent && parentWidget()) show();
  return QWidget::eventFilter(watched, event);
}

void MavuTourTarget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The frame is outside the layout, so its size has to be set by hand.
  _frame->setGeometry(rect());
}

void MavuTourTarget::attach() {
  MavuTourTargets* marker = MavuTourTargets::of(parentWidget());
  if (marker != _marker) {
    // Leave the old marker completely, hold and signal both, before following the new one.
    if (_marker) _marker->release(this);
    disconnect(_markerLink);
    _marker = marker;
    if (marker)
      _markerLink = connect(marker, &MavuTourTargets::changed, this, [this] { refresh(); });
  }
  refresh();
}

void MavuTourTarget::refresh() {
  // The check of _control matters: two empty optionals compare equal, so a wrapper without a
  // control would light up whenever no step is active.
  const bool highlighted = _control && _marker && _marker->control() == _control;
  if (!highlighted) {
    _highlighted = false;
    // Forgetting the pulse lets the same pulse number animate again on the next highlight.
    _shownPulse.reset();
    _animation.stop();
    if (_marker) _marker->release(this);
    _frame->hide();
    return;
  }
  _highlighted = true;
  // A hidden wrapper may be highlighted but does not hold the target; its next show comes back
  // here through attach().
  if (isVisible()) _marker->hold(this);
  _frame->setGeometry(rect());
  _frame->show();
  _frame->raise();
  // Every new pulse runs the frame again from its start.
  if (_shownPulse != _marker->pulse()) {
    _shownPulse = _marker->pulse();
    _animation.stop();
    if (mavuReducedMotion()) {
      // Phase 0 is the resting frame, drawn without movement.
      _phase = 0;
    } else {
      _phase = 1;
      _animation.start();
    }
  }
  _frame->update();
}
