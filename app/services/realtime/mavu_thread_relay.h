// Hands work from GStreamer's streaming threads to an object on the UI
// thread. Once closed (the receiver going away), nothing more is posted, so a
// closed peer's late signals and promises are dropped.
#pragma once

#include <QtCore/QMetaObject>
#include <QtCore/QObject>

#include <memory>
#include <mutex>
#include <utility>

class MavuThreadRelay {
 public:
  explicit MavuThreadRelay(QObject* receiver) : _receiver(receiver) {}

  template <typename Function>
  void post(Function function) {
    std::lock_guard lock(_mutex);
    if (_receiver) QMetaObject::invokeMethod(_receiver, std::move(function), Qt::QueuedConnection);
  }

  void close() {
    std::lock_guard lock(_mutex);
    _receiver = nullptr;
  }

 private:
  std::mutex _mutex;
  QObject* _receiver;
};

// What a streaming thread's callback is given to reach its object: the
// object is touched only in work the relay delivers on the UI thread.
template <typename Receiver>
struct MavuRelayReach {
  std::shared_ptr<MavuThreadRelay> relay;
  Receiver* receiver;
};
