/*
 * Raises a picture's opacity from 0 to 1 in two ways: an instance animates and repaints its
 * target, while the static functions compute the same curve from elapsed time. Both ask
 * cinemaDuration() afresh, and a zero duration means full opacity at once.
 */
#include "screens/cinema/cinema_image_fade.h"

#include <QtCore/QEasingCurve>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <utility>

#include "theme/cinema_colors.h"

CinemaImageFade::CinemaImageFade(QWidget* target) : QObject(target), _target(target) {
  _animation.setEasingCurve(QEasingCurve::OutQuad);
  _animation.setStartValue(0.0);
  _animation.setEndValue(1.0);
  connect(&_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _opacity = value.toReal();
    _target->update();
  });
}

void CinemaImageFade::reset() {
  _animation.stop();
  _opacity = 0;
}

void CinemaImageFade::arrived(bool immediate) {
  _animation.stop();
  const int ms = int(cinemaDuration(kDurationMs).count());
  if (immediate || ms == 0) {
    _opacity = 1;
    _target->update();
    return;
  }
  _opacity = 0;
  _animation.setDuration(ms);
  _animation.start();
}

qreal CinemaImageFade::opacityAfter(qint64 elapsedMs) {
  const int ms = int(cinemaDuration(kDurationMs).count());
  if (ms == 0) return 1;
  // Halfway through, progress 0.5 gives opacity 0.75; the clamp holds times before the start at 0
  // and after the end at 1.
  return QEasingCurve(QEasingCurve::OutQuad)
      .valueForProgress(std::clamp(qreal(elapsedMs) / ms, 0.0, 1.0));
}

namespace {

std::function<qint64()>& testClock() {
  static std::function<qint64()> clock;
  return clock;
}

}  // namespace

qint64 CinemaImageFade::now() {
  if (testClock()) return testClock()();
  // Counts from the first call, so only differences between two readings mean anything.
  static QElapsedTimer clock = [] {
    QElapsedTimer started;
    started.start();
    return started;
  }();
  return clock.elapsed();
}

void CinemaImageFade::setClockForTesting(std::function<qint64()> clock) {
  testClock() = std::move(clock);
}
