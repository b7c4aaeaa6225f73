/*
 * Paints a rounded block with a band of light crossing it. An endless animation, started on show
 * and stopped on hide, stores the phase and asks for a repaint, and painting derives the band's
 * place from that phase.
 */
#include "widgets/common/mavu_shimmer.h"

#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_common_texts.h"
#include "widgets/common/mavu_kit.h"

MavuShimmer::MavuShimmer(QSize size, qreal radius, QWidget* parent)
    : QWidget(parent), _size(size), _radius(radius) {
  setAccessibleName(mavuCommonText(QStringLiteral("Загрузка")));
  _sweep.setStartValue(0.0);
  _sweep.setEndValue(1.0);
  _sweep.setDuration(1300);
  _sweep.setLoopCount(-1);
  connect(&_sweep, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _phase = value.toReal();
    update();
  });
  mavuOnThemeChange(this, [this] {
    setAccessibleName(mavuCommonText(QStringLiteral("Загрузка")));
    update();
  });
}

void MavuShimmer::showEvent(QShowEvent*) {
  // Reduced motion is read here and again in paintEvent, which leaves the band out even while the
  // animation is running.
  if (!mavuReducedMotion()) _sweep.start();
}

void MavuShimmer::hideEvent(QHideEvent*) { _sweep.stop(); }

void MavuShimmer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), _radius, _radius);
  const QColor base = MavuColors::card2();
  painter.fillPath(path, base);
  if (mavuReducedMotion()) return;
  const qreal band = qMax<qreal>(80, width() * 0.5);
  // At 160 wide the band is 80 and its centre runs from -80 to 240, so it is wholly outside at
  // both ends and the loop restarts unseen.
  const qreal x = -band + (width() + 2 * band) * _phase;
  QLinearGradient light(QPointF(x - band / 2, 0), QPointF(x + band / 2, 0));
  const QColor glow = mavuWithOpacity(
      MavuColors::isLight() ? QColor(Qt::white) : MavuColors::outline().lighter(160), 0.55);
  // A gradient extends its end colours beyond its stops, so transparent ends keep the rest of the
  // block at the base colour.
  light.setColorAt(0, mavuWithOpacity(glow, 0));
  light.setColorAt(0.5, glow);
  light.setColorAt(1, mavuWithOpacity(glow, 0));
  painter.fillPath(path, light);
}
