#include "engine/queued_binary_messenger.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>

namespace mavu::engine {

QueuedBinaryMessenger::QueuedBinaryMessenger()
    : _context(std::make_unique<QObject>()), _alive(std::make_shared<bool>(true)) {}

QueuedBinaryMessenger::~QueuedBinaryMessenger() = default;

void QueuedBinaryMessenger::send(const std::string& channel, std::vector<uint8_t> message,
                                 BinaryReply reply) {
  QMetaObject::invokeMethod(
      _context.get(),
      [this, channel, message = std::move(message), reply = std::move(reply)]() mutable {
        deliver(channel, std::move(message), std::move(reply));
      },
      Qt::QueuedConnection);
}

void QueuedBinaryMessenger::setMessageHandler(const std::string& channel,
                                              BinaryMessageHandler handler) {
  if (handler) {
    _handlers[channel] = std::move(handler);
  } else {
    _handlers.erase(channel);
  }
}

void QueuedBinaryMessenger::deliver(const std::string& channel, std::vector<uint8_t> message,
                                    BinaryReply reply) {
  BinaryReply guarded;
  if (reply) {
    guarded = [alive = std::weak_ptr<bool>(_alive),
               reply = std::move(reply)](std::vector<uint8_t> bytes) {
      if (alive.lock()) {
        reply(std::move(bytes));
      }
    };
  }
  auto it = _handlers.find(channel);
  if (it == _handlers.end()) {
    if (guarded) {
      guarded({});
    }
    return;
  }
  // A copy: the handler may replace itself while it runs.
  BinaryMessageHandler handler = it->second;
  handler(std::move(message), std::move(guarded));
}

}  // namespace mavu::engine
