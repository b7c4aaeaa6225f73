// The byte-level link between the application library and the program.
//
// The program owns the only implementation; the application library gets a
// pointer to it at its entry point. Both sides link their own copy of this
// engine layer, so only this abstract interface (virtual calls) and plain
// standard types cross the boundary, never a global or a QObject.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mavu::engine {

// Called once with the encoded answer; an empty answer means nobody handles
// the channel. A handler may call its reply from any thread; the caller's
// reply still runs on the messenger's thread.
using BinaryReply = std::function<void(std::vector<uint8_t> reply)>;
using BinaryMessageHandler = std::function<void(std::vector<uint8_t> message, BinaryReply reply)>;

class BinaryMessenger {
 public:
  virtual ~BinaryMessenger() = default;

  // Delivers the message to the channel's handler later on the UI thread,
  // never from inside this call. `reply` may be empty when no answer is
  // wanted; otherwise it runs exactly once, on the UI thread, at the latest
  // when the messenger is destroyed.
  virtual void send(const std::string& channel, std::vector<uint8_t> message,
                    BinaryReply reply) = 0;

  // Installs the handler of a channel, replacing any earlier one; an empty
  // handler removes it.
  virtual void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;
};

}  // namespace mavu::engine
