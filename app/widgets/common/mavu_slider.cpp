/*
 * Turns mouse positions into slider values and paints the result. The mouse handlers pass through
 * valueAt(), which inverts the mapping paintEvent uses, and both measure along trackRect(), so the
 * thumb lands under the pointer. The range, the position and the signals stay with
 * QAbstractSlider.
 */
#include "widgets/common/mavu_slider.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_kit.h"

MavuSlider::MavuSlider(QString accessibleName, QWidget* parent) : QAbstractSlider(parent) {
  setOrientation(Qt::Horizontal);
  setAccessibleName(accessibleName);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  mavuRepaintOnThemeChange(this);
}

QSize MavuSlider::sizeHint() const { return {200, 40}; }

// The inset of 12 at each end leaves room for the thumb's radius of 9 at the minimum and maximum.
QRectF MavuSlider::trackRect() const { return QRectF(12, height() / 2.0 - 2, width() - 24, 4); }

int MavuSlider::valueAt(qreal x) const {
  const QRectF track = trackRect();
  qreal fraction = track.width() > 0 ? (x - track.left()) / track.width() : 0;
  // With a range of 0 to 100 and a width of 224 the track runs from 12 to 212, so x = 62 gives
  // 0.25 and the value 25, or 75 right to left.
  if (layoutDirection() == Qt::RightToLeft) fraction = 1 - fraction;
  fraction = qBound(0.0, fraction, 1.0);
  return minimum() + qRound(fraction * (maximum() - minimum()));
}

void MavuSlider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The slider must be down before it moves, since QAbstractSlider emits sliderMoved only while it
  // is.
  setSliderDown(true);
  setSliderPosition(valueAt(event->position().x()));
  event->accept();
}

void MavuSlider::mouseMoveEvent(QMouseEvent* event) {
  if (isSliderDown()) setSliderPosition(valueAt(event->position().x()));
}

void MavuSlider::mouseReleaseEvent(QMouseEvent* event) {
  if (isSliderDown()) {
    // The last position is set before letting go, because with tracking off the release is what
    // commits it to the value.
    setSliderPosition(valueAt(event->position().x()));
    setSliderDown(false);
  }
}

void MavuSlider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track = trackRect();
  const qreal span = maximum() - minimum();
  // An empty range draws the thumb at the start instead of dividing by zero.
  qreal fraction = span > 0 ? (sliderPosition() - minimum()) / span : 0;
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const qreal x =
      rtl ? track.right() - fraction * track.width() : track.left() + fraction * track.width();
  const QColor active = isEnabled() ? MavuColors::primary() : MavuColors::muted();
  painter.setPen(Qt::NoPen);
  painter.setBrush(MavuColors::outline());
  painter.drawRoundedRect(track, 2, 2);
  painter.setBrush(active);
  painter.drawRoundedRect(rtl ? QRectF(x, track.top(), track.right() - x, track.height())
                              : QRectF(track.left(), track.top(), x - track.left(), track.height()),
                          2, 2);
  if (hasFocus() || isSliderDown()) {
    painter.setBrush(mavuWithOpacity(MavuColors::primary(), 0.2));
    painter.drawEllipse(QPointF(x, track.center().y()), 16, 16);
  }
  painter.setBrush(active);
  painter.drawEllipse(QPointF(x, track.center().y()), 9, 9);
}
