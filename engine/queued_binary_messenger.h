// The program's messenger: every message is delivered to its channel's
// handler from the event loop, never from inside send(), so callers always
// get their answer asynchronously on the UI thread.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/binary_messenger.h"

class QObject;

namespace mavu::engine {

class QueuedBinaryMessenger final : public BinaryMessenger {
 public:
  QueuedBinaryMessenger();
  ~QueuedBinaryMessenger() override;

  void send(const std::string& channel, std::vector<uint8_t> message, BinaryReply reply) override;
  void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) override;

  bool hasHandler(const std::string& channel) const { return _handlers.count(channel) > 0; }

 private:
  void deliver(const std::string& channel, std::vector<uint8_t> message, BinaryReply reply);

  // Pending deliveries are bound to it and dropped with it.
  std::unique_ptr<QObject> _context;
  // Answers given after the messenger is gone reach nobody.
  std::shared_ptr<bool> _alive;
  std::map<std::string, BinaryMessageHandler> _handlers;
};

}  // namespace mavu::engine
