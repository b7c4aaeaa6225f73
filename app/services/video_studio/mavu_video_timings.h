// Every time limit and poll interval of the video studios in one table, so
// suites shorten them instead of waiting. The product uses the defaults.
#pragma once

#include <chrono>

struct MavuVideoTimings {
  // One local generation at most.
  std::chrono::milliseconds generationLimit{std::chrono::seconds(1500)};
  // A worker script asked to stop through its cancel file gets this long
  // before its process group is killed.
  std::chrono::milliseconds cancelGrace{std::chrono::seconds(10)};
  // The PC host's polls: with a job current, and without one.
  std::chrono::milliseconds pollWithJob{std::chrono::seconds(3)};
  std::chrono::milliseconds pollIdle{std::chrono::seconds(5)};
  // A stopping worker waits this long for its poll, then for `offline`.
  std::chrono::milliseconds stopPoll{std::chrono::seconds(4)};
  std::chrono::milliseconds stopOffline{std::chrono::seconds(4)};
};

// The process's table; suites change it before they start what reads it.
MavuVideoTimings& mavuVideoTimings();
