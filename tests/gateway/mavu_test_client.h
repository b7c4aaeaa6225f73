// Options of a client that trusts the local gateway, with time-outs short
// enough for suites.
#pragma once

#include <chrono>

#include "mavu_test_gateway.h"
#include "services/gateway/mavu_api.h"

struct MavuTestTimeouts {
  std::chrono::milliseconds open{2000};
  std::chrono::milliseconds connect{1500};
  std::chrono::milliseconds headers{1500};
  std::chrono::milliseconds body{1500};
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
