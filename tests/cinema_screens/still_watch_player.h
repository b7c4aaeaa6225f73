// A player for a watch party that stands still at the start of a minute of
// film: for what needs a room, not a picture.
#pragma once

#include "services/cinema/mavu_watch_party.h"

class StillWatchPlayer : public MavuWatchPlayer {
 public:
  bool playing() const override { return false; }
  qint64 positionMs() const override { return 0; }
  qint64 durationMs() const override { return 60000; }
  double rate() const override { return 1.0; }
  bool buffering() const override { return false; }
  QCoro::Task<> play() override { co_return; }
  QCoro::Task<> pause() override { co_return; }
  QCoro::Task<> seekTo(qint64) override { co_return; }
  QCoro::Task<> setRate(double) override { co_return; }
};
