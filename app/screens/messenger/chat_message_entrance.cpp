/*
 * Times row entrances with one clock per key, from which frame() computes offset and opacity on
 * demand. One shared 16 ms timer drives them all and stops once no entry is left.
 */
#include "screens/messenger/chat_message_entrance.h"

#include <QEasingCurve>

#include <algorithm>

#include "theme/mavu_reduced_motion.h"

ChatMessageEntrance::ChatMessageEntrance(QObject* parent) : QObject(parent) {
  _frames.setInterval(16);
  _frames.setTimerType(Qt::PreciseTimer);
  connect(&_frames, &QTimer::timeout, this, [this] {
    // Expired entries go before the tick, so the last repaint already finds the row at rest.
    _started.removeIf([](const QHash<QString, Entry>::iterator it) {
      return it->clock.elapsed() >= kDurationMs;
    });
    if (_started.isEmpty()) _frames.stop();
    Q_EMIT tick();
  });
}

void ChatMessageEntrance::start(const QString& key, bool own) {
  if (_played.contains(key)) return;
  // Marked even under reduced motion, so the key can't play later.
  _played.insert(key);
  if (mavuReducedMotion()) return;
  Entry entry;
  entry.clock.start();
  entry.own = own;
  _started.insert(key, entry);
  if (!_frames.isActive()) _frames.start();
}

ChatEntranceFrame ChatMessageEntrance::frame(const QString& key) const {
  const auto found = _started.constFind(key);
  if (found == _started.cend()) return {};
  return at(double(found->clock.elapsed()) / kDurationMs, found->own);
}

ChatEntranceFrame ChatMessageEntrance::at(double t, bool own) {
  const double eased =
      QEasingCurve(QEasingCurve::OutCubic).valueForProgress(std::clamp(t, 0.0, 1.0));
  // At t = 0.5 eased is 0.875, so an own row sits at dx 1, dy 0.5.
  const double rest = 1 - eased;
  return {8 * rest * (own ? 1 : -1), 4 * rest, 0.45 + 0.55 * eased};
}
