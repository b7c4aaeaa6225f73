// Players of a suite have no audio or video device.
#pragma once

#include <QByteArray>

#include "services/media_player/mavu_media_player.h"

namespace mavu::test {

// Before the first player; `extraCaPem` (when given) is trusted for https sources.
inline void useNullMediaOutputs(const QByteArray& extraCaPem = {}) {
  MavuMediaPlayerSettings settings = MavuMediaPlayer::settings();
  settings.nullOutputs = true;
  if (!extraCaPem.isEmpty()) settings.extraCaPem = extraCaPem;
  MavuMediaPlayer::configure(settings);
}

}  // namespace mavu::test
