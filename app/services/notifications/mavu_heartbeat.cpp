/*
 * Sends a presence request on coming to the front and on timer ticks, and stops the timer in the
 * other states. `start` subscribes and begins at once; `dispose` ends both. `_sending` holds it to
 * one request at a time, so a tick during a slow request sends nothing.
 */
#include "services/notifications/mavu_heartbeat.h"

#include <QtCore/QPointer>

#include "base/mavu_launch.h"
#include "services/people/mavu_people_operations.h"

MavuLifecycleObserver::MavuLifecycleObserver(MavuApi& api, MavuAppLifecycle& lifecycle,
                                             std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), _api(api), _lifecycle(lifecycle) {
  _timer.setInterval(interval);
  connect(&_timer, &QTimer::timeout, this, [this] {
    mavuLaunch(this, heartbeat(), "Presence heartbeat");
    Q_EMIT ticked();
  });
}

void MavuLifecycleObserver::start() {
  connect(&_lifecycle, &MavuAppLifecycle::changed, this, &MavuLifecycleObserver::onChange);
  const auto state = _lifecycle.state();
  // A shell that has not reported yet is taken to be in front.
  if (!state || *state == MavuLifecycleState::resumed) resume();
}

void MavuLifecycleObserver::dispose() {
  _disposed = true;
  _timer.stop();
  disconnect(&_lifecycle, nullptr, this, nullptr);
}

void MavuLifecycleObserver::onChange(MavuLifecycleState state) {
  if (_disposed) return;
  if (state == MavuLifecycleState::resumed) {
    resume();
  } else {
    _timer.stop();
  }
}

void MavuLifecycleObserver::resume() {
  // Restarting the timer puts the next tick a full interval after this beat.
  _timer.stop();
  mavuLaunch(this, heartbeat(), "Presence heartbeat");
  _timer.start();
}

QCoro::Task<void> MavuLifecycleObserver::heartbeat() {
  if (_sending || _disposed) co_return;
  _sending = true;
  QPointer<MavuLifecycleObserver> self(this);
  MavuPeopleOperations people(_api);
  auto sending = people.presenceHeartbeat();
  // Failures are swallowed so that `_sending` is cleared below; left set, it would block later
  // beats.
  try {
    co_await std::move(sending);
  } catch (...) {
    // The next tick tries again.
  }
  if (self) _sending = false;
}

void MavuHeartbeatMixin::startHeartbeat(MavuApi& api, MavuAppLifecycle& lifecycle,
                                        std::chrono::milliseconds interval) {
  // Starting again replaces an earlier observer, whose destruction also ends its timer and
  // connection.
  _observer = std::make_unique<MavuLifecycleObserver>(api, lifecycle, interval);
  _observer->start();
}

void MavuHeartbeatMixin::disposeHeartbeat() {
  if (!_observer) return;
  _observer->dispose();
  // A request still in flight resumes its frame later; the frame checks its
  // guard, so the observer may go now.
  _observer.reset();
}
