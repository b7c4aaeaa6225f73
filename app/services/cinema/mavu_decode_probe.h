// Whether a remote MP4 film needs software decoding: an AV1 track (its
// "av01" sample entry) in the file's last 512 KiB. Hardware decoders of AV1
// are too rare to trust.
#pragma once

#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>

class MavuHttpClient;

struct MavuDecodeProbeLimits {
  std::chrono::milliseconds connect{5000};
  // Connecting and receiving each response.
  std::chrono::milliseconds response{7000};
  std::chrono::milliseconds betweenPieces{8000};
};

// One HEAD and one ranged GET; false for anything but an MP4 address and on
// every failure.
QCoro::Task<bool> mavuRequiresSoftwareDecode(MavuHttpClient& client, QUrl url,
                                             MavuDecodeProbeLimits limits = {});
