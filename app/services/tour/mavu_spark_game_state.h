// The spark mini-game of "Мой Mavu" without widgets: one spark at a time
// lights on a 3 by 3 grid and the user has 18 s to catch eight. Its
// stopwatch is monotonic; the clock and the random source are injectable.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <chrono>
#include <functional>
#include <optional>

class MavuSparkGameState : public QObject {
  Q_OBJECT

 public:
  static constexpr int kCells = 9;
  static constexpr int kGoal = 8;
  static constexpr int kSeconds = 18;
  static constexpr int kTickMs = 200;

  // A monotonic time and a uniform integer in [0, bound).
  using Clock = std::function<std::chrono::milliseconds()>;
  using Random = std::function<int(int bound)>;

  explicit MavuSparkGameState(Clock clock = {}, Random random = {}, QObject* parent = nullptr);
  ~MavuSparkGameState() override;

  std::optional<int> lit() const { return _lit; }
  int caught() const { return _caught; }
  int secondsLeft() const { return _secondsLeft; }
  bool finished() const { return _finished; }
  bool playing() const { return _lit.has_value(); }
  QTimer& ticker() { return _ticker; }

  void start();
  void catchSpark(int cell);
  void finish();
  // One tick of the 200 ms timer.
  void tick();

 Q_SIGNALS:
  void changed();

 private:
  int elapsedSeconds() const;

  Clock _clock;
  Random _random;
  std::optional<std::chrono::milliseconds> _startedAt;
  QTimer _ticker;
  int _secondsLeft = kSeconds;
  int _caught = 0;
  std::optional<int> _lit;
  bool _finished = false;
};
