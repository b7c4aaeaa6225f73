#include "screens/cinema/cinema_pull_refresh.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <algorithm>

#include "theme/cinema_colors.h"
#include "widgets/common/mavu_circular_progress.h"

CinemaPullRefresh::CinemaPullRefresh(QScrollArea* area)
    : QObject(area), _area(area), _mark(new MavuCircularProgress(28, area)) {
  _mark->setObjectName(QStringLiteral("cinemaPullMark"));
  _mark->setAttribute(Qt::WA_TransparentForMouseEvents);
  _mark->hide();
  watch(area->viewport());
}

void CinemaPullRefresh::watch(QWidget* widget) { widget->installEventFilter(this); }

void CinemaPullRefresh::show(int pull) {
  _pull = pull;
  if (pull < kSlop) {
    _mark->hide();
    return;
  }
  _mark->setColour(CinemaColors::accent());
  _mark->setValue(std::min(1.0, double(pull) / kThreshold));
  const QSize size = _mark->sizeHint();
  _mark->resize(size);
  // The ring comes down with the pull, up to its own height below the top.
  const int travel = std::min(pull, kThreshold) * (size.height() + 12) / kThreshold;
  _mark->move((_area->width() - size.width()) / 2, travel - size.height());
  _mark->raise();
  _mark->show();
}

bool CinemaPullRefresh::eventFilter(QObject*, QEvent* event) {
  // The viewport still sends events while the area deletes its children, when
  // the area is no longer a QScrollArea: test for it without the cast.
  if (_area.isNull()) return false;
  const QEvent::Type type = event->type();
  if (type == QEvent::MouseButtonPress) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QScrollBar* bar = _area->verticalScrollBar();
    if (mouse->button() == Qt::LeftButton && bar->value() == bar->minimum()) {
      _start = mouse->globalPosition().y();
    }
    return false;
  }
  if (!_start) return false;
  if (type == QEvent::MouseMove) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (!(mouse->buttons() & Qt::LeftButton)) {
      _start.reset();
      show(0);
      return false;
    }
    const bool started = _pull < kSlop;
    show(std::max(0, qRound(mouse->globalPosition().y() - *_start)));
    if (started && _pull >= kSlop) Q_EMIT dragStarted();
    // A pull is not a drag of what it started on.
    return _pull >= kSlop;
  }
  if (type == QEvent::MouseButtonRelease) {
    const int pulled = _pull;
    _start.reset();
    show(0);
    if (pulled >= kThreshold) Q_EMIT refresh();
    return pulled >= kSlop;
  }
  if (type == QEvent::Hide) {
    _start.reset();
    show(0);
  }
  return false;
}
