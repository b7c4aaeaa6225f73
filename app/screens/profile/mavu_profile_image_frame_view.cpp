/*
 * Shows a picture in its frame and turns mouse, wheel and key input into pans and zooms of the
 * placement object. That object holds the scale and offset and applies the limits; the widget
 * keeps only the drag point and the translation between widget and frame coordinates. Each handled
 * change repaints and then emits the placement signal, even when the limits left the placement as
 * it was.
 */
#include "screens/profile/mavu_profile_image_frame_view.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWheelEvent>

#include <cmath>

#include "theme/mavu_colors.h"

// The huge width makes the frame start at its cap, 360 or 300 wide, until a real window width is
// set.
MavuProfileImageFrameView::MavuProfileImageFrameView(QImage picture, bool cover, double ratio,
                                                     QWidget* parent)
    : QWidget(parent),
      _picture(std::move(picture)),
      _cover(cover),
      _ratio(ratio),
      _frame(MavuProfileImageFrame::frameSize(1e9, cover), ratio) {
  setObjectName(QStringLiteral("imageFrame"));
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(cover ? QStringLiteral("Положение обложки") : QStringLiteral("Положение фото"));
  setCursor(Qt::OpenHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFixedSize(sizeHint());
}

QColor MavuProfileImageFrameView::background() { return MavuColors::card2(); }

QSize MavuProfileImageFrameView::sizeHint() const {
  // Room for the focus ring around the frame.
  return (_frame.frame() + QSizeF(8, 8)).toSize();
}

void MavuProfileImageFrameView::setWindowWidth(double width) {
  const QSizeF size = MavuProfileImageFrame::frameSize(width, _cover);
  // Returning here keeps the user's placement while the window resizes beyond the cap: a cover
  // stays 360 wide from a window width of 396 up.
  if (size == _frame.frame()) return;
  _frame = MavuProfileImageFrame(size, _ratio);
  setFixedSize(sizeHint());
  update();
  Q_EMIT placementChanged();
}

void MavuProfileImageFrameView::resetPlacement() {
  _frame.reset();
  update();
  Q_EMIT placementChanged();
}

// The 4 pixel margin on each side matches the 8 added in the size hint; change both together.
QPointF MavuProfileImageFrameView::frameOrigin() const { return {4, 4}; }

void MavuProfileImageFrameView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF area(frameOrigin(), _frame.frame());
  // Half the width as radius turns the square avatar frame into a circle.
  const double radius = _cover ? 14 : area.width() / 2;
  QPainterPath clip;
  clip.addRoundedRect(area, radius, radius);
  painter.save();
  painter.setClipPath(clip);
  painter.fillRect(area, background());
  painter.drawImage(_frame.pictureRect().translated(frameOrigin()), _picture);
  // Drops the clip, which would otherwise cut off the focus ring: that lies outside the frame and
  // reaches 3 pixels out, within the margin.
  painter.restore();
  if (hasFocus()) {
    painter.setPen(QPen(MavuColors::primary(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(area.adjusted(-2, -2, 2, 2), radius + 2, radius + 2);
  }
}

void MavuProfileImageFrameView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
  _drag = event->position();
  setCursor(Qt::ClosedHandCursor);
}

void MavuProfileImageFrameView::mouseMoveEvent(QMouseEvent* event) {
  if (!_drag) return QWidget::mouseMoveEvent(event);
  _frame.pan(event->position() - *_drag);
  // The next delta counts from here, so a drag pushed past the limit moves the picture back as
  // soon as the pointer turns round.
  _drag = event->position();
  update();
  Q_EMIT placementChanged();
}

void MavuProfileImageFrameView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  _drag.reset();
  setCursor(Qt::OpenHandCursor);
}

void MavuProfileImageFrameView::wheelEvent(QWheelEvent* event) {
  // A usual wheel notch is 120 units; finer devices send less, and 60 gives half a step, a factor
  // of about 1.05.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps == 0) return;
  _frame.zoom(std::pow(kKeyZoom, steps), event->position() - frameOrigin());
  update();
  Q_EMIT placementChanged();
  event->accept();
}

void MavuProfileImageFrameView::keyPressEvent(QKeyEvent* event) {
  const QPointF centre(_frame.frame().width() / 2, _frame.frame().height() / 2);
  switch (event->key()) {
    // The arrows move the picture, as a drag would.
    case Qt::Key_Left:
      _frame.pan({-kKeyStep, 0});
      break;
    case Qt::Key_Right:
      _frame.pan({kKeyStep, 0});
      break;
    case Qt::Key_Up:
      _frame.pan({0, -kKeyStep});
      break;
    case Qt::Key_Down:
      _frame.pan({0, kKeyStep});
      break;
    case Qt::Key_Plus:
    // Many layouts have plus on the shifted equals key, so the unshifted key zooms in too.
    case Qt::Key_Equal:
      _frame.zoom(kKeyZoom, centre);
      break;
    case Qt::Key_Minus:
      // The reciprocal makes one minus undo one plus, except where the scale limits cut in.
      _frame.zoom(1 / kKeyZoom, centre);
      break;
    default:
      QWidget::keyPressEvent(event);
      // Leaves before the repaint and the signal, since an unhandled key changes nothing.
      return;
  }
  update();
  Q_EMIT placementChanged();
}
