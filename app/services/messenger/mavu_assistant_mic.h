// The shared microphone-block counter: capture that must not meet the voice
// assistant raises it while it records. Until an assistant exists, blocking
// completes at once.
#pragma once

#include <QCoro/QCoroTask>

QCoro::Task<void> blockMavuAssistantMic();
// Lowers the counter, never below 0.
void releaseMavuAssistantMic();
int mavuAssistantMicBlocks();
