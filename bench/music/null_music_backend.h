// A music backend that plays nothing, at once: the benchmarks time the
// player and the screens, not playback.
#pragma once

#include <chrono>

#include "services/music/mavu_music_backend.h"

class NullMusicBackend : public MavuMusicBackend {
 public:
  QCoro::Task<void> open(QString, std::chrono::milliseconds) override { co_return; }
  QCoro::Task<void> play() override { co_return; }
  QCoro::Task<void> pause() override { co_return; }
  QCoro::Task<void> stop() override { co_return; }
  QCoro::Task<void> seek(std::chrono::milliseconds) override { co_return; }
  QCoro::Task<void> setVolume(double) override { co_return; }
  bool playing() const override { return false; }
  bool completed() const override { return false; }
  std::chrono::milliseconds position() const override { return std::chrono::milliseconds(0); }
  std::chrono::milliseconds duration() const override { return std::chrono::milliseconds(0); }
  double volume() const override { return 100; }
};
