// What the conversation's frame benchmarks report besides the wall time.
#pragma once

#include <algorithm>
#include <ctime>
#include <vector>

// This thread's processor time in milliseconds: on a loaded machine the wall
// time of a frame mostly measures waiting for a core.
inline double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

inline double percentile95(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
}
