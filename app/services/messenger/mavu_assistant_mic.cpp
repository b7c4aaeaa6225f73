/*
 * Keeps one process-wide count, on which a surplus release has no effect.
 */
#include "services/messenger/mavu_assistant_mic.h"

namespace {
int blocks = 0;  // UI thread only
}  // namespace

QCoro::Task<void> blockMavuAssistantMic() {
  // QCoro tasks start eagerly, so the count rises even before the task is awaited.
  ++blocks;
  co_return;
}

void releaseMavuAssistantMic() {
  if (blocks > 0) --blocks;
}

int mavuAssistantMicBlocks() { return blocks; }
