// Options of a client that trusts the local gateway, with time-outs short
// enough for suites.
#pragma once

#include <chrono>

#include "mavu_test_gateway.h"
#include "services/gateway/mavu_api.h"
#include "support/test_time.h"

// The product's limits divided by five, stretched by the build's time scale
// as every suite limit is (a TLS handshake under AddressSanitizer on a
// loaded machine outlasts 2.4 s): long enough for a loaded machine, short
// enough that a fault does not stall a suite.
struct MavuTestTimeouts {
  std::chrono::milliseconds open{mavu::test::limitMs(3000)};
  std::chrono::milliseconds connect{mavu::test::limitMs(2400)};
  std::chrono::milliseconds headers{mavu::test::limitMs(5000)};
  std::chrono::milliseconds body{mavu::test::limitMs(5000)};

  // The product's limits divided by `divisor`, for suites about the limits.
  static MavuTestTimeouts productDividedBy(int divisor) {
    return {std::chrono::milliseconds(15000 / divisor), std::chrono::milliseconds(12000 / divisor),
            std::chrono::milliseconds(25000 / divisor), std::chrono::milliseconds(25000 / divisor)};
  }
};

inline MavuApiOptions mavuTestClientOptions(const MavuTestGateway& gateway,
                                            MavuTestTimeouts timeouts = {},
                                            MavuSecureStore* store = nullptr) {
  MavuApiOptions o;
  o.baseUrl = gateway.baseUrl();
  o.extraCaCertificates = {gateway.caCertificate()};
  o.openTimeout = timeouts.open;
  o.connectTimeout = timeouts.connect;
  o.headersTimeout = timeouts.headers;
  o.bodyTimeout = timeouts.body;
  o.secureStore = store;
  return o;
}
