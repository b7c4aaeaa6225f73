// Test sources of a room call: a live tone of its own pitch and the moving
// ball, nothing heard aloud, ICE on loopback only.
#pragma once

#include "services/realtime/mavu_rtc_media.h"

inline MavuRtcMediaSources watchTestSources(int frequency) {
  MavuRtcMediaSources sources;
  sources.audioSource =
      QStringLiteral("audiotestsrc is-live=true wave=sine freq=%1 volume=0.5").arg(frequency);
  sources.videoSource = QStringLiteral("videotestsrc is-live=true pattern=ball");
  sources.audioSink = QStringLiteral("fakesink sync=false");
  sources.localAddress = QStringLiteral("127.0.0.1");
  return sources;
}
