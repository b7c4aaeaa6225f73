// The presence heartbeat of the signed-in shell: one request at once when the
// application comes to the foreground, then one every 20 s while it stays
// there; nothing in the background, before the shell starts or after it ends.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

#include "services/notifications/mavu_app_lifecycle.h"

class MavuApi;

// One per shell; follows the lifecycle from `start` until `dispose`.
class MavuLifecycleObserver : public QObject {
  Q_OBJECT

 public:
  MavuLifecycleObserver(MavuApi& api, MavuAppLifecycle& lifecycle,
                        std::chrono::milliseconds interval, QObject* parent = nullptr);

  void start();
  void dispose();
  bool sending() const { return _sending; }
  bool ticking() const { return _timer.isActive(); }

 Q_SIGNALS:
  // The interval passed in front; a beat goes out unless one is still out.
  void ticked();

 private:
  void onChange(MavuLifecycleState state);
  void resume();
  QCoro::Task<void> heartbeat();

  MavuApi& _api;
  MavuAppLifecycle& _lifecycle;
  QTimer _timer;
  bool _sending = false;
  bool _disposed = false;
};

// What the shell mixes into its start and end.
class MavuHeartbeatMixin {
 public:
  static constexpr std::chrono::milliseconds kInterval{20000};

  // Creates the observer and starts it.
  void startHeartbeat(MavuApi& api, MavuAppLifecycle& lifecycle,
                      std::chrono::milliseconds interval = kInterval);
  // Stops the observer and drops it; a request in flight ends on its own.
  void disposeHeartbeat();
  MavuLifecycleObserver* heartbeatObserver() const { return _observer.get(); }

 private:
  std::unique_ptr<MavuLifecycleObserver> _observer;
};
