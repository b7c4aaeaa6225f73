/*
 * Paints an icon that swells and shrinks in pulses. The animation supplies linear progress,
 * mavuActivityPulseScale() turns it into a scale, and paintEvent draws the icon at that scale. A
 * single-shot timer, restarted by each pulse, brings the next one when repeating. Show, hide and
 * timer events all go through updateEnabled(), which starts or stops the motion when the
 * permission changes.
 */
#include "widgets/activity/mavu_activity_pulse.h"

#include <QtGui/QPainter>

#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_icons.h"

namespace {

QEasingCurve easeInOut() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
  return curve;
}

}  // namespace

// Both halves meet at the peak: an eased value of 0.25 or 0.75 gives 1.085, and 0.5 gives 1.17.
qreal mavuActivityPulseScale(qreal progress) {
  static const QEasingCurve curve = easeInOut();
  const qreal t = curve.valueForProgress(qBound<qreal>(0, progress, 1));
  constexpr qreal kPeak = 0.17;
  return t < 0.5 ? 1 + kPeak * (t * 2) : 1 + kPeak * (2 - t * 2);
}

MavuActivityPulse::MavuActivityPulse(QString icon, qreal size, QColor color, bool repeat,
                                     QWidget* parent)
    : QWidget(parent), _icon(std::move(icon)), _size(size), _color(color), _repeat(repeat) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  _animation.setDuration(kDurationMs);
  _animation.setStartValue(0.0);
  _animation.setEndValue(1.0);
  // The animation keeps its default linear curve, because the scale function does the easing; a
  // curve set here would ease twice.
  connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _scale = mavuActivityPulseScale(value.toReal());
    update();
  });
  // Single-shot, because pulse() starts it again each time. At 6000 ms from the start of a 900 ms
  // pulse, the icon rests for about 5100 ms.
  _repeatTimer.setSingleShot(true);
  _repeatTimer.setInterval(kRepeatMs);
  connect(&_repeatTimer, &QTimer::timeout, this, [this] {
    // The desktop setting may have changed since the last pulse.
    updateEnabled();
    if (_enabled) pulse();
  });
}

QSize MavuActivityPulse::sizeHint() const {
  // Room for the peak scale, so the icon is not cut and the layout stays still: size 24 gives
  // 28.08, rounded up to 29.
  const int side = qCeil(_size * 1.17);
  return {side, side};
}

bool MavuActivityPulse::motionAllowed() const { return isVisible() && !mavuReducedMotion(); }

void MavuActivityPulse::updateEnabled() {
  const bool enabled = motionAllowed();
  // Acts on changes only, so a repeated call does not restart a running pulse.
  if (enabled == _enabled) return;
  _enabled = enabled;
  if (enabled) {
    pulse();
  } else {
    _repeatTimer.stop();
    _animation.stop();
    // Stopping leaves the last animated scale in place, so it is reset, or the icon would freeze
    // part-grown.
    _scale = 1;
    update();
  }
}

void MavuActivityPulse::pulse() {
  _repeatTimer.stop();
  // start() does nothing on a running animation, so it is stopped first to begin again from 0.
  _animation.stop();
  _animation.start();
  if (_repeat) _repeatTimer.start();
}

void MavuActivityPulse::setIcon(const QString& icon) {
  if (icon == _icon) return;
  _icon = icon;
  update();
  if (_enabled) pulse();
}

void MavuActivityPulse::setRepeat(bool repeat) {
  if (repeat == _repeat) return;
  _repeat = repeat;
  if (_enabled) pulse();
}

void MavuActivityPulse::setColor(const QColor& color) {
  _color = color;
  update();
}

void MavuActivityPulse::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  updateEnabled();
}

void MavuActivityPulse::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  updateEnabled();
}

void MavuActivityPulse::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal side = _size * _scale;
  const QPointF centre = QRectF(rect()).center();
  mavuPaintIcon(painter, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), _icon,
                _color);
}
