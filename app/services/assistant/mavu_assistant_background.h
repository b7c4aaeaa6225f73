// Background listening on the desktop: while it runs, the assistant stays
// available when its window loses the foreground, so the wake word keeps
// working in other windows. There is no service behind it; it is a running
// flag with the operations the assistant calls, and it never reports a stop
// by the user nor has a microphone permission of its own.
#pragma once

#include <QCoro/QCoroTask>

#include <functional>

struct MavuAssistantBackgroundStatus {
  bool running = false;
  bool stoppedByUser = false;
};

class MavuAssistantBackground {
 public:
  // Told when the service stopped; the flag says whether the user stopped it.
  std::function<void(bool)> onStopped;

  bool running() const { return _running; }
  QCoro::Task<bool> start(bool requestPermission);
  QCoro::Task<void> stop();
  QCoro::Task<MavuAssistantBackgroundStatus> status() const;
  QCoro::Task<void> update(QString status);
  QCoro::Task<void> heartbeat(int count, QString diagnostics);
  void dispose() { onStopped = nullptr; }

  static QCoro::Task<bool> hasMicrophonePermission();

 private:
  bool _running = false;
};
