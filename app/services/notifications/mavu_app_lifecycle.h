// The application's lifecycle as the signed-in shell reports it: resumed
// while its window is shown and not minimised, hidden while minimised,
// paused while the window is not shown, detached when it goes. Observers
// read the state and follow `changed`.
#pragma once

#include <QtCore/QObject>

#include <optional>

enum class MavuLifecycleState { resumed, inactive, hidden, paused, detached };

class MavuAppLifecycle : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // None until the shell first reports a state.
  std::optional<MavuLifecycleState> state() const { return _state; }
  // Emits `changed` only when the state differs.
  void report(MavuLifecycleState state);

 Q_SIGNALS:
  void changed(MavuLifecycleState state);

 private:
  std::optional<MavuLifecycleState> _state;
};
