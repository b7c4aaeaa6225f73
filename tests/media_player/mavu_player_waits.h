// Waits on a player's reports that several suites share.
#pragma once

#include <QtTest/QTest>

#include <algorithm>

#include "services/media_player/mavu_media_player.h"

namespace mavu::test {

// A looping file of about three seconds comes round again: the position
// passes two seconds, then falls back near the start.
inline bool cameRoundAgain(const MavuMediaPlayer& player, int wait) {
  double highest = 0;
  return QTest::qWaitFor(
      [&] {
        highest = std::max(highest, player.position());
        return highest > 2.0 && player.position() < 0.8;
      },
      wait);
}

}  // namespace mavu::test
