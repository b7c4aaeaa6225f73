// The application's side of the program's mavu/device_storage channel: total
// and free bytes of the volume holding a folder. The program hands its
// messenger to the application at start; the channel over it is installed
// for as long as the root widget lives, and the media cache asks through it.
#pragma once

#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

#include "services/media_cache/mavu_media_cache.h"

class QObject;
namespace mavu::engine {
class BinaryMessenger;
class MethodChannel;
}  // namespace mavu::engine

class MavuDeviceStorage {
 public:
  // The messenger must outlive this object.
  explicit MavuDeviceStorage(mavu::engine::BinaryMessenger* messenger);

  // The volume of `folder`, none when the program cannot say (no answer, an
  // error, a malformed or impossible answer, the channel gone meanwhile).
  QCoro::Task<std::optional<MavuDeviceSpace>> space(QString folder);

  // Makes the channel over `messenger` the process's until `owner` goes.
  static void install(mavu::engine::BinaryMessenger* messenger, QObject* owner);
  // The media cache's query over the installed channel, asked at call time:
  // none while nothing is installed (the suites, a program without channels).
  static MavuMediaCache::DeviceSpace query();

 private:
  std::shared_ptr<mavu::engine::MethodChannel> _channel;
};
