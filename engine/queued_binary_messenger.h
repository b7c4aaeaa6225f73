// The program's messenger: every message is delivered to its channel's
// handler from the event loop, never from inside send(), and every answer
// reaches its caller on the messenger's thread, whichever thread gave it.
// Calls still open when the messenger goes are answered there and then with
// the error kMessengerGoneCode, so no caller is left waiting.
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
  QueuedBinaryMessenger(const QueuedBinaryMessenger&) = delete;
  QueuedBinaryMessenger& operator=(const QueuedBinaryMessenger&) = delete;

  void send(const std::string& channel, std::vector<uint8_t> message, BinaryReply reply) override;
  void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) override;

  bool hasHandler(const std::string& channel) const { return _handlers.count(channel) > 0; }

 private:
  struct Calls;

  void deliver(const std::string& channel, std::vector<uint8_t> message, BinaryReply reply);

  // Deliveries and answers are posted to it and dropped with it.
  std::unique_ptr<QObject> _context;
  // Shared with the answers handed to handlers, which may outlive us.
  std::shared_ptr<Calls> _calls;
  std::map<std::string, BinaryMessageHandler> _handlers;
};

}  // namespace mavu::engine
