// The suites' time limits. A limit only ends a wait that would otherwise
// never end, so sanitizer builds, several times slower, stretch each by the
// factor their preset sets (MAVU_TEST_TIME_SCALE in the suite's environment).
#pragma once

#include <QtCore/QtGlobal>

namespace mavu::test {

inline int timeScale() {
  static const int scale = qMax(1, qEnvironmentVariableIntValue("MAVU_TEST_TIME_SCALE"));
  return scale;
}

// A limit of `ms` milliseconds in this build.
inline int limitMs(int ms) { return ms * timeScale(); }

}  // namespace mavu::test
