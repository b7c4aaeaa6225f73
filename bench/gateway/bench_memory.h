// The memory figures of this process that benchmarks report, from /proc.
#pragma once

#include <fstream>
#include <string>

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when missing.
inline long long benchStatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size()));
  }
  return -1;
}

// Makes the kernel's peak resident size start again from the current size.
inline void benchResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }
