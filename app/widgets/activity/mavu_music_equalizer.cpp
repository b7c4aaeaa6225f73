/*
 * Draws four bars whose heights follow shifted sine waves, as a widget or through a static paint()
 * for other painters. A looping animation moves _phase from 0 to 1 and asks for a repaint.
 * follow() starts or stops that loop, and runs on show, hide and a change of the reduced-motion
 * setting.
 */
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
  // A loop count of -1 runs until stopped; follow() does that when the widget is hidden.
  _animation.setLoopCount(-1);
  mavuOnReducedMotionChange(this, [this] { follow(); });
  connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _phase = value.toReal();
    update();
  });
}

QSize MavuMusicEqualizer::sizeHint() const { return {qCeil(_size), qCeil(_size)}; }

// Compares the wanted state with the running one, so it can be called at any time without
// restarting the loop. Stopping returns the phase to 0, the rest position.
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

qreal MavuMusicEqualizer::barHeight(int bar, qreal phase) {
  const qreal s = std::sin(2 * M_PI * phase + 1.7 * bar);
  return (0.5 * s + 0.5) * 0.67 + 0.28;
}

void MavuMusicEqualizer::paint(QPainter& painter, const QRectF& square, const QColor& color,
                               qreal phase) {
  // Four bars a seventh of the width wide, a bar's width apart, centred.
  const qreal w = square.width() / 7;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  for (int i = 0; i < kBars; ++i) {
    const qreal h = barHeight(i, phase) * square.height();
    // The corner radius is the width, clipped by Qt to half the shorter side.
    painter.drawRoundedRect(
        QRectF(square.left() + 2 * i * w, square.top() + (square.height() - h) / 2, w, h), w, w);
  }
  painter.restore();
}

void MavuMusicEqualizer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Keeps the bars centred at their own size if the widget is made larger.
  const QRectF square((width() - _size) / 2, (height() - _size) / 2, _size, _size);
  paint(painter, square, _color, _phase);
}
