/*
 * Stores a differing state before emitting it, so slots that read `state` see the new one.
 */
#include "services/notifications/mavu_app_lifecycle.h"

void MavuAppLifecycle::report(MavuLifecycleState state) {
  if (_state == state) return;
  _state = state;
  Q_EMIT changed(state);
}
