// The voice assistant gives up the microphone while a call holds it. A
// process-wide count of holders: the assistant listens only at zero. Without
// an assistant the block is done at once.
#pragma once

#include <QCoro/QCoroTask>

QCoro::Task<void> blockMavuAssistantMic();
void releaseMavuAssistantMic();
int mavuAssistantMicBlocks();
