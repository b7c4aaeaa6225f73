// mavu/device_storage: "space" answers {total, free} in bytes for the volume
// holding a folder, or null when that cannot be said.
#pragma once

#include <QtCore/QObject>

#include <memory>

#include "engine/encodable_value.h"
#include "engine/method_channel.h"

inline constexpr const char* kDeviceStorageChannel = "mavu/device_storage";

// The answer for one argument: {total, free} (int64) for an existing folder
// given as a non-empty valid UTF-8 text, null for everything else. `free` is
// what the calling user may still use (reserved blocks and quotas excluded).
mavu::engine::EncodableValue deviceStorageSpace(const mavu::engine::EncodableValue& argument);

class MavuDeviceStorageChannel {
 public:
  explicit MavuDeviceStorageChannel(mavu::engine::BinaryMessenger* messenger);
  ~MavuDeviceStorageChannel();

 private:
  // Disk queries run on a worker (a network mount may hang); their answers
  // are bound to this context and come back on the UI thread.
  std::unique_ptr<QObject> _context;
  mavu::engine::MethodChannel _channel;
};
