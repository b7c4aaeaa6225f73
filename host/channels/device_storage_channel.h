// mavu/device_storage: "space" answers {total, free} in bytes for the volume
// holding a folder, or null when that cannot be said.
#pragma once

#include <chrono>

#include "engine/encodable_value.h"
#include "engine/method_channel.h"
#include "host/channels/disk_space_queries.h"

inline constexpr const char* kDeviceStorageChannel = "mavu/device_storage";

// The answer for one argument: {total, free} (int64) for an existing folder
// given as a non-empty valid UTF-8 text, null for everything else. `free` is
// what the calling user may still use (reserved blocks and quotas excluded).
// Blocks while the file system answers.
mavu::engine::EncodableValue deviceStorageSpace(const mavu::engine::EncodableValue& argument);

class MavuDeviceStorageChannel {
 public:
  // `query` and `limit` are for the suites.
  explicit MavuDeviceStorageChannel(
      mavu::engine::BinaryMessenger* messenger,
      MavuDiskSpaceQueries::Query query = deviceStorageSpace,
      std::chrono::milliseconds limit = MavuDiskSpaceQueries::kTimeLimit);
  ~MavuDeviceStorageChannel();

 private:
  // Declared first: the channel goes first, so no call arrives at queries
  // that are being destroyed.
  MavuDiskSpaceQueries _queries;
  mavu::engine::MethodChannel _channel;
};
