#include "services/media_cache/mavu_device_storage.h"

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QPromise>

#include <QCoro/QCoroFuture>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

namespace {

using mavu::engine::EncodableMap;
using mavu::engine::EncodableValue;
using mavu::engine::MethodResponse;

constexpr const char* kChannel = "mavu/device_storage";

std::optional<MavuDeviceSpace> spaceOf(const MethodResponse& response) {
  if (!response.isSuccess()) return std::nullopt;
  const auto* map = response.value().getIf<EncodableMap>();
  if (!map) return std::nullopt;
  const auto total = map->find(EncodableValue("total"));
  const auto free = map->find(EncodableValue("free"));
  MavuDeviceSpace space;
  int64_t totalBytes = 0;
  int64_t freeBytes = 0;
  if (total == map->end() || free == map->end() || !total->second.toInt64(&totalBytes) ||
      !free->second.toInt64(&freeBytes)) {
    return std::nullopt;
  }
  if (totalBytes <= 0 || freeBytes < 0 || freeBytes > totalBytes) return std::nullopt;
  space.total = totalBytes;
  space.free = freeBytes;
  return space;
}

// Settles the awaited answer exactly once: with the response, or with none
// when the callback is dropped unanswered (the messenger went first).
class PendingAnswer {
 public:
  PendingAnswer() { _promise.start(); }
  ~PendingAnswer() { settle(std::nullopt); }
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;

  QFuture<std::optional<MavuDeviceSpace>> future() { return _promise.future(); }
  void settle(std::optional<MavuDeviceSpace> space) {
    if (_settled) return;
    _settled = true;
    _promise.addResult(space);
    _promise.finish();
  }

 private:
  QPromise<std::optional<MavuDeviceSpace>> _promise;
  bool _settled = false;
};

std::weak_ptr<MavuDeviceStorage>& installed() {
  static std::weak_ptr<MavuDeviceStorage> storage;
  return storage;
}

}  // namespace

MavuDeviceStorage::MavuDeviceStorage(mavu::engine::BinaryMessenger* messenger)
    : _channel(std::make_shared<mavu::engine::MethodChannel>(messenger, kChannel)) {}

QCoro::Task<std::optional<MavuDeviceSpace>> MavuDeviceStorage::space(QString folder) {
  if (folder.isEmpty()) co_return std::nullopt;
  QFuture<std::optional<MavuDeviceSpace>> future;
  {
    auto pending = std::make_shared<PendingAnswer>();
    future = pending->future();
    _channel->invokeMethod(
        "space", EncodableValue(folder.toStdString()),
        [pending](const MethodResponse& response) { pending->settle(spaceOf(response)); });
  }
  // Only locals after this: the storage may go while the program answers.
  co_return co_await future;
}

void MavuDeviceStorage::install(mavu::engine::BinaryMessenger* messenger, QObject* owner) {
  if (!messenger || !owner) return;
  auto storage = std::make_shared<MavuDeviceStorage>(messenger);
  installed() = storage;
  // The owner keeps the channel; it goes with the owner, before the messenger.
  auto* keeper = new QObject(owner);
  QObject::connect(keeper, &QObject::destroyed, [storage]() mutable { storage.reset(); });
}

MavuMediaCache::DeviceSpace MavuDeviceStorage::query() {
  return [](QString folder) -> QCoro::Task<std::optional<MavuDeviceSpace>> {
    std::optional<QCoro::Task<std::optional<MavuDeviceSpace>>> answer;
    {
      // Held only while the call goes out: the channel must not outlive the
      // program's messenger, which goes with the root.
      const std::shared_ptr<MavuDeviceStorage> storage = installed().lock();
      if (!storage) co_return std::nullopt;
      answer.emplace(storage->space(std::move(folder)));
    }
    auto task = std::move(*answer);
    co_return co_await std::move(task);
  };
}
