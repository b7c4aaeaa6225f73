/*
 * Answers "space" by handing the blocking stat and statvfs calls to MavuDiskSpaceQueries and
 * passing its answer, or null, to the caller.
 */
#include "host/channels/device_storage_channel.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <string>

#include "engine/utf8.h"

using mavu::engine::EncodableMap;
using mavu::engine::EncodableValue;

EncodableValue deviceStorageSpace(const EncodableValue& argument) {
  const std::string* path = argument.getIf<std::string>();
  // c_str() ends at the first NUL, so a path with one inside would be measured as a shorter,
  // different path.
  if (!path || path->empty() || path->find('\0') != std::string::npos ||
      !mavu::engine::isValidUtf8(*path)) {
    return {};
  }
  struct stat info {};
  if (::stat(path->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return {};
  }
  struct statvfs volume {};
  if (::statvfs(path->c_str(), &volume) != 0) {
    return {};
  }
  // f_blocks and f_bavail count in f_frsize units; f_bsize stands in when that is 0. With
  // 4096-byte units, 1000 blocks give 4096000.
  const auto unit = static_cast<int64_t>(volume.f_frsize ? volume.f_frsize : volume.f_bsize);
  return EncodableMap{
      {EncodableValue("total"), EncodableValue(static_cast<int64_t>(volume.f_blocks) * unit)},
      {EncodableValue("free"), EncodableValue(static_cast<int64_t>(volume.f_bavail) * unit)},
  };
}

MavuDeviceStorageChannel::MavuDeviceStorageChannel(mavu::engine::BinaryMessenger* messenger,
                                                   MavuDiskSpaceQueries::Query query,
                                                   std::chrono::milliseconds limit)
    : _queries(std::move(query), limit), _channel(messenger, kDeviceStorageChannel) {
  _channel.setMethodCallHandler([this](const mavu::engine::MethodCall& call,
                                       std::unique_ptr<mavu::engine::MethodResult> result) {
    if (call.method != "space") {
      result->notImplemented();
      return;
    }
    // The answer callback is a std::function, which must be copyable, and a unique_ptr capture is
    // not.
    std::shared_ptr<mavu::engine::MethodResult> pending(std::move(result));
    _queries.ask(call.arguments, [pending](EncodableValue answer) { pending->success(answer); });
  });
}

// The handler captures this, so it is removed before any member goes.
MavuDeviceStorageChannel::~MavuDeviceStorageChannel() { _channel.setMethodCallHandler({}); }
