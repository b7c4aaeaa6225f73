/*
 * Adds pull-to-refresh to a scroll area by filtering the events of its viewport. Wheel turns and
 * left-button drags at the top both build up _pull, and place() turns that and _refreshing into
 * the indicator's position. A full pull calls refresh(), which runs the given task and ignores
 * further pulls until it has finished.
 */
#include "widgets/common/mavu_pull_to_refresh.h"

#include <QtCore/QPointer>

#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QScrollBar>

#include "base/mavu_launch.h"
#include "widgets/common/mavu_circular_progress.h"

MavuPullToRefresh::MavuPullToRefresh(QAbstractScrollArea* area, Refresh refresh)
    : QObject(area),
      _area(area),
      _viewport(area->viewport()),
      _refresh(std::move(refresh)),
      _indicator(new MavuCircularProgress(26, area)) {
  setObjectName(QStringLiteral("pullToRefresh"));
  _indicator->setObjectName(QStringLiteral("pullIndicator"));
  _indicator->setStrokeWidth(2.5);
  _indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
  _indicator->hide();
  _letGo.setSingleShot(true);
  _letGo.setInterval(kLetGoMs);
  // A wheel has no release event, so a pause in turning stands for letting go.
  connect(&_letGo, &QTimer::timeout, this, [this] {
    _pull = 0;
    place();
  });
  area->viewport()->installEventFilter(this);
}

void MavuPullToRefresh::refresh() {
  if (_refreshing || !_refresh) return;
  // Set before _refresh() is called below, so a task that finishes at once still has its flag
  // cleared afterwards, and a second call made meanwhile returns early.
  _refreshing = true;
  _pull = 0;
  _dragFrom.reset();
  place();
  // The lambda captures nothing: its parameters live in the coroutine's frame, while captures
  // would be gone with the temporary lambda. The QPointer covers this object being deleted while
  // the task runs.
  auto running = [](QPointer<MavuPullToRefresh> self, QCoro::Task<void> task) -> QCoro::Task<void> {
    co_await std::move(task);
    if (!self) co_return;
    self->_refreshing = false;
    self->place();
    Q_EMIT self->refreshed();
  }(QPointer<MavuPullToRefresh>(this), _refresh());
  mavuLaunch(this, std::move(running), "Pull to refresh");
}

bool MavuPullToRefresh::atTop() const {
  const QScrollBar* bar = _area->verticalScrollBar();
  return bar->value() <= bar->minimum();
}

// Turning up at the top pulls; a full pull refreshes. Anything else lets go.
bool MavuPullToRefresh::pullByWheel(QWheelEvent* wheel) {
  const int delta =
      wheel->pixelDelta().isNull() ? wheel->angleDelta().y() : wheel->pixelDelta().y();
  // Returning false leaves the event to the scroll area, so ordinary scrolling goes on.
  if (_refreshing || !atTop() || delta <= 0) {
    if (_pull > 0) {
      _pull = 0;
      place();
    }
    return false;
  }
  _pull += delta;
  _letGo.start();
  if (_pull >= kPullDistance) {
    refresh();
  } else {
    place();
  }
  return true;
}

// Letting go after a full drag refreshes, before it only lets go.
bool MavuPullToRefresh::pullByDrag(QEvent* event) {
  auto* mouse = static_cast<QMouseEvent*>(event);
  const auto letGo = [this] {
    _dragFrom.reset();
    if (_pull > 0 && !_refreshing) {
      _pull = 0;
      place();
    }
  };
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (mouse->button() != Qt::LeftButton || _refreshing || !atTop()) return false;
      // Otherwise the timer of an earlier wheel pull could run out during the drag and set its
      // pull to zero.
      _letGo.stop();
      _pull = 0;
      _dragFrom = mouse->globalPosition().y();
      return false;
    case QEvent::MouseMove: {
      if (!_dragFrom) return false;
      if (!(mouse->buttons() & Qt::LeftButton) || _refreshing) {
        letGo();
        return false;
      }
      const qreal down = mouse->globalPosition().y() - *_dragFrom;
      // Scales the drag so that kPullDragDistance pixels down make exactly kPullDistance, the
      // threshold the wheel uses too. Half the way gives half the pull, and moving above the start
      // gives 0.
      _pull = down > 0 ? qRound(down * kPullDistance / kPullDragDistance) : 0;
      place();
      return _pull > 0;
    }
    case QEvent::MouseButtonRelease: {
      if (!_dragFrom || mouse->button() != Qt::LeftButton) return false;
      // Read before letGo(), which sets _pull to zero.
      const bool full = _pull >= kPullDistance && !_refreshing;
      letGo();
      if (full) refresh();
      return full;
    }
    default:
      return false;
  }
}

void MavuPullToRefresh::place() {
  const bool pulling = _pull > 0 && !_refreshing;
  if (!_refreshing && !pulling) {
    _indicator->hide();
    return;
  }
  const qreal reach = pulling ? qMin(1.0, qreal(_pull) / kPullDistance) : 1.0;
  _indicator->setValue(pulling ? std::optional<qreal>(reach) : std::nullopt);
  const QSize size = _indicator->sizeHint();
  const int left = (_area->width() - size.width()) / 2;
  // At reach 0 the indicator sits just above the top edge, and at 1 its top is 16 px below it: -h
  // + (h + 16) = 16. A running refresh keeps it there.
  _indicator->setGeometry(left, qRound(-size.height() + reach * (size.height() + 16)), size.width(),
                          size.height());
  _indicator->raise();
  _indicator->show();
}

bool MavuPullToRefresh::eventFilter(QObject* watched, QEvent* event) {
  if (watched != _viewport) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Wheel:
      return pullByWheel(static_cast<QWheelEvent*>(event));
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
      return pullByDrag(event);
    case QEvent::Resize:
      if (_indicator->isVisible()) place();
      return false;
    default:
      return QObject::eventFilter(watched, event);
  }
}
