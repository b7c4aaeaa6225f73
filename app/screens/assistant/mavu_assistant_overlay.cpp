/*
 * Floats the assistant button over a host widget and lets the user drag it. The surface decides
 * whether it shows, which assistant it follows and whether it rests at the top or the bottom; each
 * notification runs rebuild to apply this. Positions pass through clamped, so the widget stays
 * within the host's margins. An event filter watches the host for resizing and the button for
 * mouse events, telling a drag from a click.
 */
#include "screens/assistant/mavu_assistant_overlay.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QStyleHints>
#include <QtWidgets/QApplication>

#include <algorithm>

#include "screens/assistant/mavu_assistant_button.h"
#include "screens/assistant/mavu_assistant_surface.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"

MavuAssistantOverlay::MavuAssistantOverlay(QWidget* host, MavuAssistantSurface& surface)
    : QWidget(host), _surface(surface), _button(new MavuAssistantButton(this)) {
  setObjectName(QStringLiteral("mavu-global-assistant"));
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(kSide, kSide);
  _button->move(kMargin, kMargin);
  _button->installEventFilter(this);
  connect(_button, &QAbstractButton::clicked, this, [this] {
    // The surface's panel opener may be unset, in which case a click does nothing.
    if (_surface.openPanel()) _surface.openPanel()();
  });
  host->installEventFilter(this);
  connect(&surface, &MavuAssistantSurface::notified, this, &MavuAssistantOverlay::rebuild);
  mavuOnThemeChange(this, [this] { update(); });
  rebuild();
}

QPoint MavuAssistantOverlay::clamped(QPoint wanted) const {
  // The desktop has no system insets or on-screen keyboard.
  const QWidget* host = parentWidget();
  // In a host smaller than the widget the upper limit would fall below the margin. Raising it to
  // the margin keeps the range valid for std::clamp, which requires low not above high.
  const int xMax = std::max(kMargin, host->width() - kSide);
  const int yMin = kMargin;
  const int yMax = std::max(yMin, host->height() - kSide);
  return QPoint(std::clamp(wanted.x(), kMargin, xMax), std::clamp(wanted.y(), yMin, yMax));
}

QPoint MavuAssistantOverlay::start() const {
  const QWidget* host = parentWidget();
  // On the trailing side: right, or left in right-to-left layouts, where
  // the lines of a page begin at the right.
  const int x = host->isRightToLeft() ? kMargin : std::max(kMargin, host->width() - kSide);
  const int yMax = std::max(kMargin, host->height() - kSide);
  if (_surface.observer().bottomAligned()) return QPoint(x, yMax);
  // Below the title bar.
  return QPoint(x, kMargin + kSide);
}

// The two alignments remember their dragged places separately, so moving the button on one kind of
// page leaves the other alone. An empty value means it was not dragged there yet, and start()
// applies.
std::optional<QPoint>& MavuAssistantOverlay::offset() {
  return _surface.observer().bottomAligned() ? _bottomOffset : _topOffset;
}

void MavuAssistantOverlay::dragBy(QPoint delta) {
  std::optional<QPoint>& stored = offset();
  // The stored place is clamped before the delta is added, so movement begins where the widget is
  // seen. Otherwise a place beyond a shrunken window would swallow part of the move.
  stored = clamped(clamped(stored.value_or(start())) + delta);
  place();
}

// The clamped result is not stored: a widget pushed inward by a narrow window returns to its
// chosen place when the window widens.
void MavuAssistantOverlay::place() { move(clamped(offset().value_or(start()))); }

void MavuAssistantOverlay::attachTo(MavuAssistant* assistant) {
  if (assistant == _followed) return;
  _followed = assistant;
  _button->follow(assistant);
}

void MavuAssistantOverlay::rebuild() {
  attachTo(_surface.assistant());
  const bool shown = _surface.floating();
  if (shown) {
    place();
    raise();
  }
  // isHidden() tells this widget's own state, while isVisible() would also be false whenever the
  // host is hidden. The call is made only when the state has to change.
  if (shown == isHidden()) setVisible(shown);
}

void MavuAssistantOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(kSide / 2.0, kSide / 2.0);
  const qreal radius = MavuAssistantButton::kSide / 2.0 + 4;
  // Elevation: a soft shadow a little below the disc.
  painter.setPen(Qt::NoPen);
  // Three faint discs of radius 31, 30 and 29 overlap, so the shadow darkens inward from about 7
  // to 14 to 20 percent black.
  for (int ring = 3; ring >= 1; --ring) {
    painter.setBrush(QColor(0, 0, 0, 18));
    painter.drawEllipse(centre + QPointF(0, 2), radius + ring, radius + ring);
  }
  painter.setBrush(MavuColors::card());
  painter.setPen(QPen(MavuColors::outline(), 1));
  painter.drawEllipse(centre, radius - 0.5, radius - 0.5);
}

bool MavuAssistantOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget()) {
    // A stored position is kept inside the window as it changes size.
    if (event->type() == QEvent::Resize && isVisible()) place();
    return false;
  }
  if (watched != _button) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) break;
      // Global coordinates are needed because the widget moves under the pointer, which shifts
      // local ones during the drag.
      _pressedAt = mouse->globalPosition().toPoint();
      _dragStart = pos();
      _dragging = false;
      break;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!_pressedAt || !(mouse->buttons() & Qt::LeftButton)) break;
      const QPoint delta = mouse->globalPosition().toPoint() - *_pressedAt;
      // With a start distance of 10, a move of (4, 5) counts 9 and is still a click. Once
      // dragging, the test no longer applies, so the widget can be brought back near its start.
      if (!_dragging && delta.manhattanLength() < QApplication::startDragDistance()) break;
      if (!_dragging) {
        _dragging = true;
        _button->setDown(false);
      }
      // The delta counts from the press, not from the last move, so after overshooting an edge the
      // widget stays put until the pointer comes back to it.
      offset() = clamped(_dragStart + delta);
      place();
      return true;
    }
    case QEvent::MouseButtonRelease: {
      _pressedAt.reset();
      // Without a drag the release goes on to the button, which makes the click.
      if (!std::exchange(_dragging, false)) break;
      // The end of a drag is no press.
      _button->setDown(false);
      return true;
    }
    default:
      break;
  }
  return false;
}
