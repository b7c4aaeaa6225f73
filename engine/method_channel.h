// A named channel of method calls over a BinaryMessenger, with the standard
// method codec. The calling side uses invokeMethod; the answering side sets
// a handler. Use from the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"
#include "engine/method_types.h"

namespace mavu::engine {

// The answer a handler gives, exactly once, from any thread. A result dropped
// unanswered answers the error kNoAnswerCode so the caller is never left
// waiting.
class MethodResult {
 public:
  explicit MethodResult(BinaryReply reply);
  ~MethodResult();
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;

  void success(const EncodableValue& value = EncodableValue());
  void error(const std::string& code, const std::string& message = {},
             const EncodableValue& details = EncodableValue());
  void notImplemented();

  bool answered() const { return _answered; }

 private:
  void answer(std::vector<uint8_t> bytes);

  BinaryReply _reply;
  bool _answered = false;
};

using MethodCallHandler =
    std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;
using MethodResponseCallback = std::function<void(const MethodResponse& response)>;

class MethodChannel {
 public:
  // The messenger must outlive the channel.
  MethodChannel(BinaryMessenger* messenger, std::string name);
  ~MethodChannel();
  MethodChannel(const MethodChannel&) = delete;
  MethodChannel& operator=(const MethodChannel&) = delete;

  const std::string& name() const { return _name; }

  // Sends the call; `callback` receives the answer later on the UI thread,
  // whichever thread the handler answered on. An answer that cannot be
  // decoded arrives as the error kMalformedMessageCode; a call still open
  // when the messenger is destroyed gets kMessengerGoneCode from its
  // destructor.
  void invokeMethod(const std::string& method, const EncodableValue& arguments = EncodableValue(),
                    MethodResponseCallback callback = {});

  // A call that cannot be decoded is answered with the error
  // kMalformedMessageCode without reaching the handler. An empty handler
  // removes it.
  void setMethodCallHandler(MethodCallHandler handler);

 private:
  BinaryMessenger* _messenger;
  std::string _name;
  bool _hasHandler = false;
};

}  // namespace mavu::engine
