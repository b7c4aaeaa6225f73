// A bounded, exact-size download of one shared file over HTTPS.
#pragma once

#include <QByteArray>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>

class MavuApi;

// The largest file sharing carries: the service's upload limit.
inline constexpr qint64 kMavuShareMaxBytes = 26214400;

// Fetches exactly `expectedSize` bytes (1 to 25 MiB) from `uri` on a client
// and connection of its own, trusting what `api` trusts. Nothing is followed,
// no token or compression is sent; the caller checks the host and the digest.
// `onProgress` gets the fraction received. Fails with MavuFormatException
// (an empty message for a size out of range, "File too large",
// "Неполная загрузка"), MavuApiException "Файл недоступен" for any status
// but 200, and MavuCacheError for time-outs and broken connections.
QCoro::Task<QByteArray> mavuShareDownload(const MavuApi& api, QUrl uri, qint64 expectedSize,
                                          std::function<void(double)> onProgress = {});
