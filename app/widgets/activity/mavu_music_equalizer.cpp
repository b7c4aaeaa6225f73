#include "widgets/activity/mavu_music_equalizer.h"

#include <QtGui/QPainter>

#include <cmath>

#include "theme/mavu_reduced_motion.h"

MavuMusicEqualizer::MavuMusicEqualizer(qreal size, QColor color, bool animate, QWidget* parent)
    : QWidget(parent), _size(size), _color(color), _animate(animate) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  _animation.setDuration(kLoopMs);
  _animation.setStartValue(0.0);
  _animation.setEndValue(1.0);
  _animation.setLoopCount(-1);
  connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _phase = value.toReal();
    update();
  });
}

QSize MavuMusicEqualizer::sizeHint() const { return {qCeil(_size), qCeil(_size)}; }

void MavuMusicEqualizer::follow() {
  const bool move = _animate && isVisible() && !mavuReducedMotion();
  if (move && !moving()) {
    _animation.start();
  } else if (!move && moving()) {
    _animation.stop();
    _phase = 0;
    update();
  }
}

void MavuMusicEqualizer::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  follow();
}

void MavuMusicEqualizer::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  follow();
}

void MavuMusicEqualizer::paint(QPainter& painter, const QRectF& square, const QColor& color,
                               qreal phase) {
  // Still heights, and how far each bar swings over the loop.
  constexpr qreal kRest[] = {0.55, 0.9, 0.7};
  constexpr qreal kOffset[] = {0.0, 0.33, 0.66};
  const qreal gap = square.width() * 0.12;
  const qreal bar = (square.width() - 2 * gap) / 3;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  for (int i = 0; i < 3; ++i) {
    const qreal swing = phase == 0 ? 0 : 0.3 * std::sin(2 * M_PI * (phase + kOffset[i]));
    const qreal height = square.height() * qBound<qreal>(0.2, kRest[i] + swing, 1);
    painter.drawRoundedRect(
        QRectF(square.left() + i * (bar + gap), square.bottom() - height, bar, height), bar / 3,
        bar / 3);
  }
  painter.restore();
}

void MavuMusicEqualizer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF square((width() - _size) / 2, (height() - _size) / 2, _size, _size);
  paint(painter, square, _color, _phase);
}
