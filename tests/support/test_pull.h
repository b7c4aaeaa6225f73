// Pull to refresh as the window delivers it: wheel turns and left-button
// drags sent to a scroll area's viewport.
#pragma once

#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>

namespace mavu::test {

// One turn of `delta` wheel units (up when positive) over `viewport`.
inline void wheelOver(QWidget* viewport, int delta) {
  const QPointF at(viewport->width() / 2.0, 40);
  QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewport, &wheel);
}

// The left button's press, move or release at height `y` of `target`; what
// `target` leaves unhandled goes to its parents.
inline void mouseOver(QWidget* target, QEvent::Type type, qreal y) {
  const QPointF at(target->width() / 2.0, y);
  QMouseEvent event(
      type, at, target->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

// A full pull by the wheel: two turns of 120 at the top.
inline void pullByWheel(QAbstractScrollArea* area) {
  wheelOver(area->viewport(), 120);
  wheelOver(area->viewport(), 120);
}

// A full pull by a drag of 120 px down from the top, let go.
inline void pullByDrag(QAbstractScrollArea* area) {
  QWidget* viewport = area->viewport();
  mouseOver(viewport, QEvent::MouseButtonPress, 5);
  mouseOver(viewport, QEvent::MouseMove, 5 + 120);
  mouseOver(viewport, QEvent::MouseButtonRelease, 5 + 120);
}

// Both gestures, for a table of cases.
struct PullGesture {
  const char* what;
  void (*pull)(QAbstractScrollArea* area);
};
inline constexpr PullGesture kPullGestures[] = {{"wheel", &pullByWheel}, {"drag", &pullByDrag}};

}  // namespace mavu::test
