#include "services/tour/mavu_spark_game_state.h"

#include <QtCore/QRandomGenerator>

namespace {

std::chrono::milliseconds steadyNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

int uniform(int bound) { return QRandomGenerator::global()->bounded(bound); }

}  // namespace

MavuSparkGameState::MavuSparkGameState(Clock clock, Random random, QObject* parent)
    : QObject(parent),
      _clock(clock ? std::move(clock) : Clock(steadyNow)),
      _random(random ? std::move(random) : Random(uniform)) {
  _ticker.setInterval(kTickMs);
  connect(&_ticker, &QTimer::timeout, this, &MavuSparkGameState::tick);
}

MavuSparkGameState::~MavuSparkGameState() { _ticker.stop(); }

int MavuSparkGameState::elapsedSeconds() const {
  if (!_startedAt) return 0;
  return static_cast<int>((_clock() - *_startedAt).count() / 1000);
}

void MavuSparkGameState::start() {
  if (_lit || _finished) return;
  _lit = _random(kCells);
  _startedAt = _clock();
  _ticker.start();
  Q_EMIT changed();
}

void MavuSparkGameState::tick() {
  if (!_lit) return;
  const int seconds = elapsedSeconds();
  if (seconds >= kSeconds) {
    finish();
    return;
  }
  if (kSeconds - seconds != _secondsLeft) {
    _secondsLeft = kSeconds - seconds;
    Q_EMIT changed();
  }
}

void MavuSparkGameState::catchSpark(int cell) {
  if (!_lit || cell != *_lit) return;
  if (elapsedSeconds() >= kSeconds) {
    finish();
    return;
  }
  ++_caught;
  // Never the same cell twice in a row.
  _lit = (cell + 1 + _random(kCells - 1)) % kCells;
  if (_caught >= kGoal) {
    finish();
    return;
  }
  Q_EMIT changed();
}

void MavuSparkGameState::finish() {
  _ticker.stop();
  _startedAt.reset();
  _finished = true;
  _lit.reset();
  Q_EMIT changed();
}
