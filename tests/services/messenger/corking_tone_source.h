// A live test tone that the test can ask to pause and to go on, as a sound
// server asks its capture streams: the element posts the request-state
// message pulsesrc posts on a cork event. The private PulseAudio server of
// the suites cannot send one (its cork module corks playback streams only).
#pragma once

#include <QString>

namespace mavu::test {

class CorkingToneSource {
 public:
  // A capture description for a recorder; the element is registered on
  // first use.
  static QString description();
  // Posts the request on the bus of the element made last; false when none
  // is alive.
  static bool requestPause();
  static bool requestPlay();
  // Whether the element made last stands in PAUSED.
  static bool paused();
};

}  // namespace mavu::test
