// Awaitable method calls for coroutine code:
//   MethodResponse r = co_await invokeMethodTask(channel, "space", path);
#pragma once

#include <QtCore/QFuture>
#include <QtCore/QPromise>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <memory>

#include "engine/method_channel.h"

namespace mavu::engine {

// Turns the callback of invokeMethod into a future that the coroutine awaits; the channel itself
// is used only before the await.
inline QCoro::Task<MethodResponse> invokeMethodTask(MethodChannel& channel, std::string method,
                                                    EncodableValue arguments = EncodableValue()) {
  // Shared because std::function needs a copyable callback and QPromise can only be moved; the
  // callback's copy keeps it alive.
  auto promise = std::make_shared<QPromise<MethodResponse>>();
  QFuture<MethodResponse> future = promise->future();
  promise->start();
  channel.invokeMethod(method, arguments, [promise](const MethodResponse& response) {
    promise->addResult(response);
    promise->finish();
  });
  co_return co_await future;
}

}  // namespace mavu::engine
