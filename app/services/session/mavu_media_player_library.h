// The one-time set-up of the media player library (libmpv) before any player
// is made: C number formatting, which libmpv requires of the process, and a
// check that the library can be loaded at all.
#pragma once

class MavuMediaPlayerLibrary {
 public:
  // Safe to call more than once. False when libmpv cannot be loaded; players
  // then report their own failure when they start.
  static bool initialize();
};
