/*
 * Keeps one timeline per tile key for the entrance and one for the press, and works out the look
 * from the clock when asked, so no per-frame values are stored. enter and setPressed record a
 * start time and start the shared timer; each tick asks the surface to repaint, and the painting
 * code reads the result back by key through look. Ticking ends once moving finds no unfinished
 * timeline. retain drops the keys that left the view.
 */
#include "screens/cinema/cinema_tile_motion.h"

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QWidget>

#include <algorithm>

#include "theme/cinema_colors.h"

namespace {

// Fast at first and slow at the end: t = 0.5 already gives 1 - 0.125 = 0.875.
double easeOutCubic(double t) {
  const double rest = 1 - t;
  return 1 - rest * rest * rest;
}

// How far an animation of `durationMs` (zero under reduced motion) has come.
double progress(qint64 now, qint64 start, qint64 durationMs) {
  // Testing the duration first keeps the division below away from zero. A start still ahead gives
  // 0, which holds a staggered tile invisible until its turn.
  if (durationMs <= 0 || now >= start + durationMs) return 1;
  if (now <= start) return 0;
  return double(now - start) / double(durationMs);
}

qint64 ms(int milliseconds) { return cinemaDuration(milliseconds).count(); }

}  // namespace

CinemaTileMotion::CinemaTileMotion(QWidget* surface, Clock clock, QObject* parent)
    : QObject(parent), _surface(surface), _clock(std::move(clock)) {
  if (!_clock) {
    auto steady = std::make_shared<QElapsedTimer>();
    steady->start();
    _clock = [steady] { return steady->elapsed(); };
  }
  _tick.setInterval(16);
  connect(&_tick, &QTimer::timeout, this, &CinemaTileMotion::onTick);
}

void CinemaTileMotion::enter(const QString& key, int index, bool animate) {
  if (_entrances.contains(key)) return;
  const bool moves = animate && ms(kEntranceMs) > 0;
  const qint64 delay = CinemaEntrance::delayFor(index);
  // A tile that does not move is stored too, so a later enter for the same key cannot animate it.
  _entrances.insert(key, {_clock() + (moves ? delay : 0), moves});
  if (moves && !_tick.isActive()) _tick.start();
}

void CinemaTileMotion::setPressed(const QString& key, bool pressed) {
  const qint64 now = _clock();
  const double target = pressed && ms(kPressMs) > 0 ? kPressedScale : 1.0;
  const auto press = _presses.constFind(key);
  // A key without an entry counts as resting at 1.0, and repeating the current target must not
  // restart the animation.
  if (press == _presses.cend() ? target == 1.0 : press->to == target) return;
  // A reversal starts from the scale reached so far, so releasing a tile in mid-press causes no
  // jump.
  const double current = press == _presses.cend() ? 1.0 : pressScale(*press, now);
  _presses.insert(key, {current, target, now});
  if (!_tick.isActive()) _tick.start();
  if (_surface) _surface->update();
}

void CinemaTileMotion::retain(const QSet<QString>& keys) {
  for (auto it = _entrances.begin(); it != _entrances.end();) {
    it = keys.contains(it.key()) ? std::next(it) : _entrances.erase(it);
  }
  for (auto it = _presses.begin(); it != _presses.end();) {
    it = keys.contains(it.key()) ? std::next(it) : _presses.erase(it);
  }
  if (!moving(_clock())) _tick.stop();
}

CinemaTileMotion::Look CinemaTileMotion::look(const QString& key) const {
  const qint64 now = _clock();
  Look look;
  const auto entrance = _entrances.constFind(key);
  if (entrance != _entrances.cend() && entrance->animate) {
    const double eased = easeOutCubic(progress(now, entrance->start, ms(kEntranceMs)));
    look.opacity = eased;
    look.rise = kRise * (1 - eased);
  }
  const auto press = _presses.constFind(key);
  if (press != _presses.cend()) look.scale = pressScale(*press, now);
  return look;
}

std::optional<qint64> CinemaTileMotion::entranceStart(const QString& key) const {
  const auto entrance = _entrances.constFind(key);
  if (entrance == _entrances.cend() || !entrance->animate) return std::nullopt;
  return entrance->start;
}

double CinemaTileMotion::pressScale(const Press& press, qint64 now) const {
  const double eased = easeOutCubic(progress(now, press.start, ms(kPressMs)));
  return press.from + (press.to - press.from) * eased;
}

bool CinemaTileMotion::moving(qint64 now) const {
  const qint64 entranceMs = ms(kEntranceMs);
  for (const Entrance& entrance : _entrances) {
    if (entrance.animate && now < entrance.start + entranceMs) return true;
  }
  const qint64 pressMs = ms(kPressMs);
  for (const Press& press : _presses) {
    if (now < press.start + pressMs) return true;
  }
  return false;
}

void CinemaTileMotion::onTick() {
  // Repaint before the check, so the tick that finds everything finished still paints the final
  // state.
  if (_surface) _surface->update();
  if (!moving(_clock())) _tick.stop();
}
