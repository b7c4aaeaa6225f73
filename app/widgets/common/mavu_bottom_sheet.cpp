/*
 * Covers the anchor's window with a dimmed layer and slides a panel holding the content up from
 * its bottom edge. One value, _shown, runs from 0 to 1 and drives both the panel's position and
 * the dimming; place() turns it, the height settings and the drag offset into geometry. open()
 * raises the value and close() lowers it, after which finishClosing() announces the end and the
 * widget is deleted. An event filter on the window and the panel handles resizing and dragging.
 */
#include "widgets/common/mavu_bottom_sheet.h"

#include <QtCore/QTimer>

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme.h"

namespace {

// The sheet's surface: card colour, rounded top, the drag handle.
class SheetPanel : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MavuTheme::BottomSheet look = mavuTheme().bottomSheet;
    const qreal r = look.topRadius;
    const QRectF area(rect());
    QPainterPath path;
    path.moveTo(area.left(), area.bottom());
    path.lineTo(area.left(), area.top() + r);
    path.arcTo(QRectF(area.left(), area.top(), 2 * r, 2 * r), 180, -90);
    path.lineTo(area.right() - r, area.top());
    path.arcTo(QRectF(area.right() - 2 * r, area.top(), 2 * r, 2 * r), 90, -90);
    path.lineTo(area.right(), area.bottom());
    path.closeSubpath();
    painter.fillPath(path, look.background);
    if (look.dragHandle) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(look.handle);
      painter.drawRoundedRect(QRectF(area.center().x() - 16, 12, 32, 4), 2, 2);
    }
  }
};

}  // namespace

MavuBottomSheet::MavuBottomSheet(QWidget* content, QWidget* anchor)
    : QWidget(anchor->window()), _panel(new SheetPanel(this)), _content(content) {
  // The sheet deletes itself when finishClosing() reaches QWidget::close(), so a closed sheet
  // cannot be opened again.
  setAttribute(Qt::WA_DeleteOnClose);
  setFocusPolicy(Qt::StrongFocus);
  hide();
  auto* column = new QVBoxLayout(_panel);
  // The top margin of 28 keeps the content below the drag handle, which is painted from 12 to 16.
  column->setContentsMargins(16, 28, 16, 16);
  content->setParent(_panel);
  column->addWidget(content);
  _panel->setAccessibleName(content->accessibleName());
  // A child by name, so that those who wait for the sheet to settle can see
  // its movement end (members go before the widget, which then finds it gone).
  _rise.setParent(this);
  _rise.setObjectName(QStringLiteral("mavuBottomSheetRise"));
  connect(&_rise, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _shown = value.toReal();
    place();
  });
  connect(&_rise, &QVariantAnimation::finished, this, [this] {
    // The animation also finishes at the end of opening; _open tells the two apart.
    if (!_open) finishClosing();
  });
  parentWidget()->installEventFilter(this);
  _panel->installEventFilter(this);
}

void MavuBottomSheet::setMaximumPanelWidth(int width) {
  _maximumWidth = qMax(1, width);
  place();
}

void MavuBottomSheet::setHeightFraction(qreal fraction) {
  // A share of 0 makes the panel as high as its content, up to the height of the window.
  _fraction = qBound(0.0, fraction, 1.0);
  place();
}

// Setting a range also lets a drag change the height of a sheet that has a share. The upper bound
// is held to at least the lower one, and a share already set is moved inside: with 0.4 to 0.9, a
// share of 0.3 becomes 0.4. A share of 0 stays 0, so the sheet keeps following its content.
void MavuBottomSheet::setHeightRange(qreal minimum, qreal maximum) {
  const qreal low = qBound(0.0, minimum, 1.0);
  _minimumFraction = low;
  _maximumFraction = qBound(low, maximum, 1.0);
  if (_fraction > 0) setHeightFraction(qBound(low, _fraction, _maximumFraction));
}

void MavuBottomSheet::setDurations(std::chrono::milliseconds opening,
                                   std::chrono::milliseconds closing) {
  _opening = std::max(opening, std::chrono::milliseconds(0));
  _closing = std::max(closing, std::chrono::milliseconds(0));
}

void MavuBottomSheet::open() {
  _open = true;
  setAttribute(Qt::WA_TransparentForMouseEvents, false);
  setGeometry(parentWidget()->rect());
  QWidget::show();
  raise();
  if (mavuReducedMotion() || _opening.count() == 0) {
    _rise.stop();
    // Without an animation no value change will call place(), so the end state is set and placed
    // by hand.
    _shown = 1;
    place();
  } else {
    _rise.setDuration(int(_opening.count()));
    _rise.setEasingCurve(QEasingCurve::OutCubic);
    _rise.setStartValue(0.0);
    _rise.setEndValue(1.0);
    _rise.start();
  }
  // Focus moves into the sheet: the first control of the content, or the sheet.
  QWidget* first = _content->nextInFocusChain();
  if (first && _content->isAncestorOf(first) && (first->focusPolicy() & Qt::TabFocus)) {
    first->setFocus(Qt::PopupFocusReason);
  } else {
    // With focus on the sheet itself, keyPressEvent() still receives Escape when the content
    // offers no control to focus.
    setFocus(Qt::PopupFocusReason);
  }
}

void MavuBottomSheet::close() {
  // _open falls at once while the movement may still run, so a second call returns here and
  // closed() is not emitted twice.
  if (!_open) return;
  _open = false;
  _rise.stop();
  _dragFrom.reset();
  if (_closing.count() > 0 && !mavuReducedMotion() && isVisible() && _shown > 0) {
    // Going down, the sheet no longer takes the pointer from the page.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _rise.setDuration(int(_closing.count()));
    _rise.setEasingCurve(QEasingCurve::InCubic);
    // Starting from the current value avoids a jump: a sheet closed when it is 0.4 up goes down
    // from 0.4.
    _rise.setStartValue(_shown);
    _rise.setEndValue(0.0);
    _rise.start();
    return;
  }
  finishClosing();
}

void MavuBottomSheet::finishClosing() {
  parentWidget()->removeEventFilter(this);
  // The signal goes out before QWidget::close(), so its receivers still find the sheet and its
  // content alive.
  Q_EMIT closed();
  QWidget::close();
}

void MavuBottomSheet::place() {
  if (!parentWidget()) return;
  setGeometry(parentWidget()->rect());
  const int width = qMin(_maximumWidth, this->width());
  const int wanted =
      _fraction > 0 ? qRound(height() * _fraction) : qMin(height(), _panel->sizeHint().height());
  // In a window 800 high with a share of 0.5, the panel is 400 high; at _shown 0.25 its top is at
  // 700, and a drag of 30 puts it at 730. The panel keeps its full height and hangs below the
  // window's edge while it moves.
  const int y = height() - qRound(wanted * _shown) + qRound(_dragged);
  _panel->setGeometry((this->width() - width) / 2, y, width, wanted);
  update();
}

bool MavuBottomSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  // A sheet as high as its content follows the content's new size.
  if (watched == _panel && event->type() == QEvent::LayoutRequest && _fraction <= 0 && _open) {
    // The filter sees the request before the panel's layout has dealt with it, so measuring waits
    // for the next turn of the event loop.
    QTimer::singleShot(0, this, [this] { place(); });
  }
  // Presses its controls do not take reach the panel: a drag down follows
  // the pointer and closes past the distance, or springs back.
  const QEvent::Type type = event->type();
  const bool mouseEvent = type == QEvent::MouseButtonPress || type == QEvent::MouseMove ||
                          type == QEvent::MouseButtonRelease;
  if (watched == _panel && mouseEvent && !_closedOnlyByContent) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    switch (type) {
      case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::LeftButton && _open) {
          // Global coordinates are used because the panel moves under the pointer, which would
          // shift positions measured inside it.
          _dragFrom = mouse->globalPosition().y();
          _dragFromFraction = _fraction;
        }
        break;
      case QEvent::MouseMove:
        if (_dragFrom) {
          const qreal moved = mouse->globalPosition().y() - *_dragFrom;
          if (_minimumFraction && _dragFromFraction > 0 && height() > 0) {
            // Up to the upper share and down to the lower one the sheet
            // changes height; past the lower one it moves down.
            const qreal wanted = _dragFromFraction - moved / height();
            _fraction = qBound(*_minimumFraction, wanted, _maximumFraction);
            _dragged = qMax(0.0, (*_minimumFraction - wanted) * height());
          } else {
            _dragged = qMax(0.0, moved);
          }
          place();
        }
        break;
      case QEvent::MouseButtonRelease:
        if (_dragFrom) {
          // The distance is judged before the offset is cleared. A share changed by the drag is
          // kept, so a released sheet stays at its new height and only the downward offset springs
          // back.
          const bool away = _dragged > kDragCloseDistance;
          _dragFrom.reset();
          _dragged = 0;
          if (away) {
            close();
            return true;
          }
          place();
        }
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MavuBottomSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Black at 32 percent when fully up, an alpha of 82 of 255, fading in step with the panel.
  painter.fillRect(rect(), QColor(0, 0, 0, qRound(0.32 * 255 * _shown)));
}

void MavuBottomSheet::mousePressEvent(QMouseEvent* event) {
  // Presses that the panel leaves unhandled are passed on to this parent widget too, so the
  // position has to be tested to close only for those outside the panel.
  if (!_closedOnlyByContent && !_panel->geometry().contains(event->position().toPoint())) close();
}

void MavuBottomSheet::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && !_closedOnlyByContent) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}
