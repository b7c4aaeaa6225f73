/*
 * Measures the visible part of a widget and calls back when it may have changed. The watch filters
 * events of the widget and its ancestors, queues one check and leaves the measuring to the
 * callback.
 */
#include "widgets/composer/mavu_visibility_watch.h"

#include <QEvent>
#include <QMetaObject>

double mavuVisibleShare(const QWidget* widget) {
  if (!widget || !widget->isVisible() || widget->window()->isMinimized()) return 0;
  const QRect own = widget->rect();
  if (own.isEmpty()) return 0;
  QRect shown = own;
  // Each ancestor's rectangle is mapped into the widget's own coordinates and intersected. A 100
  // by 200 widget with 50 rows left gives 5000 / 20000 = 0.25.
  for (const QWidget* above = widget->parentWidget(); above && !shown.isEmpty();
       above = above->parentWidget()) {
    const QRect clip(widget->mapFrom(above, QPoint(0, 0)), above->size());
    shown &= clip;
  }
  if (shown.isEmpty()) return 0;
  return double(shown.width()) * shown.height() / (double(own.width()) * own.height());
}

MavuVisibilityWatch::MavuVisibilityWatch(QWidget* widget, std::function<void()> check)
    : QObject(widget), _widget(widget), _check(std::move(check)) {
  watchAncestors();
  recheck();
}

void MavuVisibilityWatch::watchAncestors() {
  // Qt keeps a filter once per object, so repeating this after a move adds no duplicates.
  for (QWidget* at = _widget; at; at = at->parentWidget()) at->installEventFilter(this);
}

void MavuVisibilityWatch::recheck() {
  if (_queued) return;
  _queued = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the callback, so a recheck() made inside it queues another turn.
        _queued = false;
        if (_widget) _check();
      },
      Qt::QueuedConnection);
}

bool MavuVisibilityWatch::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::ParentChange:
      // Moved into another container: the new ancestors are watched too.
      watchAncestors();
      recheck();
      break;
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
      recheck();
      break;
    default:
      break;
  }
  return false;
}
