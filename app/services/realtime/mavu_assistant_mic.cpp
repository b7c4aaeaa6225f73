/*
 * Raises a counter on each block and lowers it on each release, stopping at zero so a spare
 * release cannot cancel a later block.
 */
#include "services/realtime/mavu_assistant_mic.h"

namespace {
int gBlocks = 0;
}

QCoro::Task<void> blockMavuAssistantMic() {
  ++gBlocks;
  co_return;
}

void releaseMavuAssistantMic() {
  if (gBlocks > 0) --gBlocks;
}

int mavuAssistantMicBlocks() { return gBlocks; }

#include "services/realtime/mavu_call_timings.h"

MavuCallTimings& mavuCallTimings() {
  static MavuCallTimings timings;
  return timings;
}
