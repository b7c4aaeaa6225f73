// Record ids of the suites' fixtures.
#pragma once

#include <QtCore/QString>

namespace mavu::test {

// A 32-digit id of one repeated character: the form of the service's track,
// post and file ids.
inline QString hexId(char c) { return QString(32, QLatin1Char(c)); }

}  // namespace mavu::test
