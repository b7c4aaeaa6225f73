#include "engine/queued_binary_messenger.h"

#include <QtCore/QMetaObject>
#include <QtCore/QObject>

#include <mutex>
#include <optional>

#include "engine/method_types.h"
#include "engine/standard_codec.h"

namespace mavu::engine {

// Every call that wants an answer, from send() until its answer ran on the
// messenger's thread. Answers may come from any thread, so under a mutex.
struct QueuedBinaryMessenger::Calls {
  struct Call {
    BinaryReply reply;
    // Given but not yet run on the messenger's thread.
    std::optional<std::vector<uint8_t>> answer;
  };

  std::mutex mutex;
  QObject* context = nullptr;  // null once the messenger is going
  uint64_t lastId = 0;
  std::map<uint64_t, Call> open;

  uint64_t add(BinaryReply reply) {
    std::lock_guard lock(mutex);
    open.emplace(++lastId, Call{std::move(reply), std::nullopt});
    return lastId;
  }

  // Any thread; the first answer counts, later ones and those after the
  // messenger went reach nobody.
  static void answer(const std::weak_ptr<Calls>& weak, uint64_t id, std::vector<uint8_t> bytes) {
    std::shared_ptr<Calls> calls = weak.lock();
    if (!calls) {
      return;
    }
    std::lock_guard lock(calls->mutex);
    auto it = calls->open.find(id);
    if (!calls->context || it == calls->open.end() || it->second.answer) {
      return;
    }
    it->second.answer = std::move(bytes);
    // Posted under the lock, so the context cannot go meanwhile.
    QMetaObject::invokeMethod(
        calls->context, [weak, id] { run(weak, id); }, Qt::QueuedConnection);
  }

  // On the messenger's thread.
  static void run(const std::weak_ptr<Calls>& weak, uint64_t id) {
    std::shared_ptr<Calls> calls = weak.lock();
    if (!calls) {
      return;
    }
    Call call;
    {
      std::lock_guard lock(calls->mutex);
      auto it = calls->open.find(id);
      if (it == calls->open.end()) {
        return;
      }
      call = std::move(it->second);
      calls->open.erase(it);
    }
    call.reply(std::move(*call.answer));
  }
};

QueuedBinaryMessenger::QueuedBinaryMessenger()
    : _context(std::make_unique<QObject>()), _calls(std::make_shared<Calls>()) {
  _calls->context = _context.get();
}

QueuedBinaryMessenger::~QueuedBinaryMessenger() {
  std::map<uint64_t, Calls::Call> open;
  {
    std::lock_guard lock(_calls->mutex);
    _calls->context = nullptr;
    open.swap(_calls->open);
    // Drops the deliveries and answers still queued.
    _context.reset();
  }
  const std::vector<uint8_t> gone = StandardMethodCodec::encodeErrorEnvelope(
      MethodError{kMessengerGoneCode, "the messenger was closed", {}});
  for (auto& [id, call] : open) {
    call.reply(call.answer ? std::move(*call.answer) : gone);
  }
}

void QueuedBinaryMessenger::send(const std::string& channel, std::vector<uint8_t> message,
                                 BinaryReply reply) {
  std::optional<uint64_t> id;
  if (reply) {
    id = _calls->add(std::move(reply));
  }
  QMetaObject::invokeMethod(
      _context.get(),
      [this, channel, message = std::move(message), id]() mutable {
        BinaryReply answer;
        if (id) {
          answer = [weak = std::weak_ptr<Calls>(_calls), id = *id](std::vector<uint8_t> bytes) {
            Calls::answer(weak, id, std::move(bytes));
          };
        }
        deliver(channel, std::move(message), std::move(answer));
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
  auto it = _handlers.find(channel);
  if (it == _handlers.end()) {
    if (reply) {
      reply({});
    }
    return;
  }
  // A copy: the handler may replace itself while it runs.
  BinaryMessageHandler handler = it->second;
  handler(std::move(message), std::move(reply));
}

}  // namespace mavu::engine
