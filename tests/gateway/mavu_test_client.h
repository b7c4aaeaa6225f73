// Options of a client that trusts the local gateway, with time-outs short
// enough for suites.
#pragma once

#include <chrono>

#include "mavu_test_gateway.h"
#include "services/gateway/mavu_api.h"

// The product's limits divided by five: long enough for a loaded machine,
// short enough that a fault does not stall a suite.
struct MavuTestTimeouts {
  std::chrono::milliseconds open{3000};
  std::chrono::milliseconds connect{2400};
  std::chrono::milliseconds headers{5000};
  std::chrono::milliseconds body{5000};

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
