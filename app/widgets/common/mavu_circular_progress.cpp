/*
 * Draws a ring for a known amount, or a turning arc while there is none. An endless animation
 * moves _phase from 0 to 1, and each change repaints. updateSpin alone starts it, when there is no
 * value, the widget is visible and motion is not reduced; setValue and showEvent call it.
 * hideEvent stops it, so nothing ticks for a hidden circle.
 */
#include "widgets/common/mavu_circular_progress.h"

#include <QtGui/QPainter>

#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_common_texts.h"
#include "widgets/common/mavu_kit.h"

MavuCircularProgress::MavuCircularProgress(qreal diameter, QWidget* parent)
    : QWidget(parent), _diameter(diameter) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(mavuCommonText(QStringLiteral("Загрузка")));
  _spin.setStartValue(0.0);
  _spin.setEndValue(1.0);
  _spin.setDuration(1400);
  _spin.setLoopCount(-1);
  connect(&_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _phase = value.toReal();
    update();
  });
  mavuOnThemeChange(this, [this] {
    setAccessibleName(mavuCommonText(QStringLiteral("Загрузка")));
    update();
  });
}

void MavuCircularProgress::setColour(std::optional<QColor> colour) {
  _colour = colour;
  update();
}

QColor MavuCircularProgress::colour() const { return _colour.value_or(mavuTheme().progress.color); }

void MavuCircularProgress::setValue(std::optional<qreal> value) {
  // Amounts outside the range are clamped, so 1.3 is kept as 1. None is not the same as 0: 0 draws
  // the track, none spins.
  _value = value ? std::optional<qreal>(qBound(0.0, *value, 1.0)) : std::nullopt;
  updateSpin();
  update();
}

QSize MavuCircularProgress::sizeHint() const { return {qCeil(_diameter), qCeil(_diameter)}; }

void MavuCircularProgress::showEvent(QShowEvent*) { updateSpin(); }
void MavuCircularProgress::hideEvent(QHideEvent*) { _spin.stop(); }

void MavuCircularProgress::updateSpin() {
  const bool spin = !_value && isVisible() && !mavuReducedMotion();
  if (spin && _spin.state() != QAbstractAnimation::Running) _spin.start();
  if (!spin) _spin.stop();
}

void MavuCircularProgress::setStrokeWidth(std::optional<qreal> width) {
  _stroke = width;
  update();
}

qreal MavuCircularProgress::strokeWidth() const {
  // A diameter of 36 gives 3.6; one of 18 would give 1.8 and is raised to 2.5.
  return _stroke.value_or(qMax<qreal>(2.5, _diameter / 10));
}

void MavuCircularProgress::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const MavuTheme::Progress progress = mavuTheme().progress;
  const QColor colour = _colour.value_or(progress.color);
  const qreal stroke = strokeWidth();
  // Half the pen lies outside the circle it follows, so one whole stroke is taken off: 36 with a
  // stroke of 3.6 leaves 32.4, and the ring ends at the widget's edge.
  const qreal side = qMin<qreal>(qMin(width(), height()), _diameter) - stroke;
  const QRectF circle((width() - side) / 2, (height() - side) / 2, side, side);
  QPen pen(colour, stroke, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(pen);
  if (_value) {
    painter.setPen(QPen(mavuWithOpacity(progress.track, 0.8), stroke));
    painter.drawEllipse(circle);
    painter.setPen(pen);
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. 90 * 16 is
    // therefore the top, and a negative span runs clockwise: 0.25 gives -1440, a quarter turn.
    painter.drawArc(circle, 90 * 16, -qRound(*_value * 360 * 16));
    return;
  }
  // The arc grows and shrinks while it turns.
  const qreal sweep = 40 + 230 * (0.5 - 0.5 * std::cos(_phase * 2 * M_PI));
  // A cycle makes two whole turns while the sweep goes from 40 to 270 degrees and back, so phase 1
  // looks like phase 0 and the loop does not jump.
  const qreal start = 90 - _phase * 720;
  painter.drawArc(circle, qRound(start * 16), -qRound(sweep * 16));
}
