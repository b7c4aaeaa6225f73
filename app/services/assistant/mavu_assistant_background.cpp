/*
 * Each coroutine completes without suspending; start and stop only set the flag that status reads
 * back, and neither calls onStopped.
 */
#include "services/assistant/mavu_assistant_background.h"

// The permission request is ignored, so a start succeeds although hasMicrophonePermission answers
// false.
QCoro::Task<bool> MavuAssistantBackground::start(bool) {
  _running = true;
  co_return true;
}

QCoro::Task<void> MavuAssistantBackground::stop() {
  _running = false;
  co_return;
}

QCoro::Task<MavuAssistantBackgroundStatus> MavuAssistantBackground::status() const {
  co_return MavuAssistantBackgroundStatus{_running, false};
}

QCoro::Task<void> MavuAssistantBackground::update(QString) { co_return; }

QCoro::Task<void> MavuAssistantBackground::heartbeat(int, QString) { co_return; }

QCoro::Task<bool> MavuAssistantBackground::hasMicrophonePermission() { co_return false; }
