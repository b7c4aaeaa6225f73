// The catalogue tiles' entrance and press, painted by the poster delegate: a
// title the catalogue shows for the first time fades in and rises from 3.5 %
// of its height over 320 ms, the n-th one after min(n, 8) × 32 ms; a pressed
// tile shrinks to 0.975 over 130 ms. Under reduced motion everything stands
// in place at once. Repaints tick only while something moves.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QTimer>

#include <functional>
#include <optional>

#include "screens/cinema/cinema_motion.h"

class QWidget;

class CinemaTileMotion : public QObject {
  Q_OBJECT

 public:
  // The entrance of every cinema card.
  static constexpr int kEntranceMs = CinemaEntrance::kDurationMs;
  static constexpr int kStaggerMs = CinemaEntrance::kStaggerMs;
  static constexpr int kMaxStaggerSteps = CinemaEntrance::kMaxStaggerSteps;
  static constexpr double kRise = CinemaEntrance::kRise;
  static constexpr int kPressMs = 130;
  static constexpr double kPressedScale = 0.975;

  // Monotonic milliseconds; the default is the process's steady clock.
  using Clock = std::function<qint64()>;

  // `surface` is repainted on every tick.
  explicit CinemaTileMotion(QWidget* surface, Clock clock = {}, QObject* parent = nullptr);

  struct Look {
    double opacity = 1;
    double rise = 0;  // a fraction of the tile's height
    double scale = 1;
  };

  // The first sight of a tile: it animates only with `animate`, starting
  // min(index, 8) × 32 ms from now. Later calls for the same key do nothing.
  void enter(const QString& key, int index, bool animate);
  bool known(const QString& key) const { return _entrances.contains(key); }
  void setPressed(const QString& key, bool pressed);
  // Tiles no longer in the view lose their motion (and their ticks).
  void retain(const QSet<QString>& keys);
  Look look(const QString& key) const;
  // Whether repaints are still ticking.
  bool ticking() const { return _tick.isActive(); }
  // When the entrance of `key` starts, on the clock; none when it does not animate.
  std::optional<qint64> entranceStart(const QString& key) const;

 private:
  struct Entrance {
    qint64 start = 0;
    bool animate = false;
  };
  struct Press {
    double from = 1;
    double to = 1;
    qint64 start = 0;
  };
  double pressScale(const Press& press, qint64 now) const;
  bool moving(qint64 now) const;
  void onTick();

  QWidget* _surface;
  Clock _clock;
  QTimer _tick;
  QHash<QString, Entrance> _entrances;
  QHash<QString, Press> _presses;
};
