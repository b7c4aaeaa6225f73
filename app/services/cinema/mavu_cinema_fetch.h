// One capped read of an address outside the service (the player's master
// playlist or the tail of a film, the music catalogue's replies, tracks and
// covers): a connection of its own, only the
// headers given (never the session token), no redirects, a limit between
// pieces of the body and a cap on what is kept.
#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

#include "services/gateway/mavu_http_client.h"

struct MavuCinemaFetchLimits {
  // The TCP connection attempt.
  std::chrono::milliseconds connect{5000};
  // Connecting (with TLS) and, after it, receiving the response headers: each.
  std::chrono::milliseconds response{8000};
  // Between two pieces of the body.
  std::chrono::milliseconds betweenPieces{8000};
  // More bytes than this fail the read with `overLimit`.
  qint64 cap = 0;
  QString overLimit;
  // Connecting (with TLS) when it has a limit apart from the headers'.
  std::optional<std::chrono::milliseconds> open = std::nullopt;
};

struct MavuCinemaFetched {
  int status = 0;
  // Content-Length, -1 when not declared.
  qint64 declaredLength = -1;
  // The Location header (the last one) and how many came.
  QByteArray location;
  int locations = 0;
  QByteArray body;
};

// Reads `request` (its limits are replaced by `limits`). After the response
// headers `readBody` says whether the body is wanted; when not, the exchange
// ends there with an empty body. Fails with std::runtime_error on a time-out,
// a transport failure or more than `limits.cap` bytes.
QCoro::Task<MavuCinemaFetched> mavuCinemaFetch(
    MavuHttpClient& client, MavuHttpRequest request, MavuCinemaFetchLimits limits,
    std::function<bool(const MavuCinemaFetched&)> readBody);
