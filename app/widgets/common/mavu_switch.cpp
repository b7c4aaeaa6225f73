/*
 * Draws an on/off button whose look follows one number, the slide position from 0 to 1.
 * QAbstractButton owns the checked state; its toggled signal either sets the position at once or
 * animates it, and painting derives the track colour, thumb size and thumb place from it. During a
 * slide the picture therefore trails the checked state.
 */
#include "widgets/common/mavu_switch.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>

#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_kit.h"
#include "widgets/common/mavu_row_mirror.h"

MavuSwitch::MavuSwitch(QString accessibleName, QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setAccessibleName(accessibleName);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  _slide.setDuration(150);
  connect(&_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _position = value.toReal();
    update();
  });
  connect(this, &QAbstractButton::toggled, this, [this](bool on) {
    // Stopping first and starting from the present position lets a toggle in mid-slide turn back
    // from where the thumb is, without a jump.
    _slide.stop();
    // A hidden switch takes its final look at once, so a state set before showing does not
    // animate.
    if (mavuReducedMotion() || !isVisible()) {
      _position = on ? 1 : 0;
      update();
      return;
    }
    _slide.setStartValue(_position);
    _slide.setEndValue(on ? 1.0 : 0.0);
    _slide.start();
  });
  mavuRepaintOnThemeChange(this);
}

QSize MavuSwitch::sizeHint() const { return {52, 32}; }

void MavuSwitch::keyPressEvent(QKeyEvent* event) {
  if (mavuClickOnEnter(this, event)) return;
  QAbstractButton::keyPressEvent(event);
}

void MavuSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(0, 0, 52, 32).translated((width() - 52) / 2.0, (height() - 32) / 2.0);
  const QColor on = MavuColors::action();
  const QColor off = MavuColors::card2();
  // Each channel is mixed linearly, so the track changes colour in step with the thumb.
  QColor fill = QColor::fromRgbF(off.redF() + (on.redF() - off.redF()) * _position,
                                 off.greenF() + (on.greenF() - off.greenF()) * _position,
                                 off.blueF() + (on.blueF() - off.blueF()) * _position);
  if (!isEnabled()) fill = mavuWithOpacity(fill, 0.38);
  painter.setPen(QPen(_position < 0.5 ? MavuColors::outline() : on, 2));
  painter.setBrush(fill);
  // The inset of 1 keeps the 2-wide outline inside the track, and 15 is half the remaining height
  // of 30, which rounds the ends fully.
  painter.drawRoundedRect(track.adjusted(1, 1, -1, -1), 15, 15);
  // The thumb grows from 16 to 24 across while its centre moves from 16 to 36 along the 52-wide
  // track; halfway it is 20 across at 26.
  const qreal thumb = 16 + 8 * _position;
  const qreal x = track.left() + 16 + (track.width() - 32) * _position;
  // On is towards the row's end: the thumb travels right to left in a
  // right-to-left row.
  const QPointF centre(MavuRowMirror(*this).x(x), track.center().y());
  painter.setPen(Qt::NoPen);
  painter.setBrush(_position < 0.5 ? MavuColors::muted() : QColor(Qt::white));
  painter.drawEllipse(centre, thumb / 2, thumb / 2);
  if (hasFocus()) {
    painter.setPen(QPen(MavuColors::primary(), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(track.adjusted(-2, -2, 2, 2), 18, 18);
  }
}
