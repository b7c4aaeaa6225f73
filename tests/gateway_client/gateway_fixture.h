// A local gateway on loopback and a client that trusts it, with short time-outs.
#pragma once

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "mavu_test_client.h"
#include "mavu_test_failure.h"
#include "mavu_test_gateway.h"
#include "mavu_test_wait.h"
#include "routes.h"
#include "services/gateway/mavu_api.h"
#include "support/test_time.h"

class GatewayFixture : public ::testing::Test {
 protected:
  GatewayFixture() {
    registerCoreRoutes(gateway);
    registerStorageRoutes(gateway);
  }

  MavuApiOptions options() const { return mavuTestClientOptions(gateway); }

  // The product's time-outs divided by `divisor`, for tests about the time-outs.
  // The product's limits divided by `divisor`, stretched by the build's time
  // scale: a sanitizer build on a loaded machine needs more than 600 ms for a
  // handshake. Suites that hold an answer past a limit scale the hold alike.
  MavuApiOptions scaledOptions(int divisor) const {
    MavuTestTimeouts t = MavuTestTimeouts::productDividedBy(divisor);
    const int scale = mavu::test::timeScale();
    t.open *= scale;
    t.connect *= scale;
    t.headers *= scale;
    t.body *= scale;
    return mavuTestClientOptions(gateway, t);
  }

  MavuApi& api() {
    if (!_api) _api = std::make_unique<MavuApi>(options());
    return *_api;
  }

  template <typename T>
  static T wait(QCoro::Task<T>&& task) {
    return mavuWait(std::move(task));
  }

  // Runs the task and returns the MavuApiException it fails with.
  template <typename T>
  static MavuApiException failure(QCoro::Task<T>&& task) {
    return mavuApiFailure(std::move(task));
  }

  MavuTestGateway gateway;
  std::unique_ptr<MavuApi> _api;
};
