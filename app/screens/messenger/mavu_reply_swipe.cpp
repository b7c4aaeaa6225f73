/*
 * Turns sideways drag steps into a progress from 0 to 1 and animates it back to 0 after the
 * release. The calls go begin, drag, then end or cancel. The key stays set until the progress is
 * back at 0, so the row keeps its offset during the return.
 */
#include "screens/messenger/mavu_reply_swipe.h"

#include <algorithm>

#include "theme/mavu_reduced_motion.h"

MavuReplySwipe::MavuReplySwipe(QObject* parent) : QObject(parent) {
  _back.setDuration(kResetMs);
  _back.setEasingCurve(QEasingCurve::OutCubic);
  _back.setEndValue(0.0);
  connect(&_back, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    _progress = value.toDouble();
    Q_EMIT changed();
  });
  connect(&_back, &QVariantAnimation::finished, this, [this] {
    _progress = 0;
    _key.clear();
    Q_EMIT changed();
  });
}

void MavuReplySwipe::begin(const QString& key, bool own) {
  _back.stop();
  if (key != _key || own != _own) {
    _progress = 0;
    _armed = false;
  }
  _key = key;
  _own = own;
}

void MavuReplySwipe::drag(double dx) {
  if (!active()) return;
  const double direction = _own ? -1 : 1;
  // For an own message, -39 px gives 39 / 78 = 0.5, not armed; -57 px gives about 0.73, armed.
  _progress = std::clamp(_progress + dx * direction / kTravel, 0.0, 1.0);
  const bool armed = _progress >= kArmAt;
  const bool crossed = armed && !_armed;
  _armed = armed;
  Q_EMIT changed();
  if (crossed) Q_EMIT armedNow();
}

bool MavuReplySwipe::end() {
  // Read before reset() clears it.
  const bool armed = active() && _armed;
  reset();
  return armed;
}

void MavuReplySwipe::cancel() { reset(); }

void MavuReplySwipe::reset() {
  _armed = false;
  _back.stop();
  if (mavuReducedMotion() || _progress <= 0) {
    _progress = 0;
    _key.clear();
    Q_EMIT changed();
    return;
  }
  _back.setStartValue(_progress);
  _back.start();
}
