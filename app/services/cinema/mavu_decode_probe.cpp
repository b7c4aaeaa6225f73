/*
 * Reads the end of a remote MP4 and looks for the AV1 marker in it. The HEAD answer supplies the
 * file's length, the length fixes the byte range of the GET, and the received bytes are searched.
 */
#include "services/cinema/mavu_decode_probe.h"

#include <algorithm>

#include "services/cinema/mavu_cinema_fetch.h"

namespace {

constexpr qint64 kTail = 524288;
// Leaves 1024 bytes above the largest range asked for, so a full tail stays under the cap.
constexpr qint64 kTailCap = 525312;

}  // namespace

// The client is used by reference across both waits, so it must outlive the task.
QCoro::Task<bool> mavuRequiresSoftwareDecode(MavuHttpClient& client, QUrl url,
                                             MavuDecodeProbeLimits limits) {
  if (!url.path().endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive)) co_return false;
  const MavuCinemaFetchLimits read{
      .connect = limits.connect,
      .response = limits.response,
      .betweenPieces = limits.betweenPieces,
      .cap = kTailCap,
      .overLimit = QStringLiteral("Range probe is larger than expected")};
  try {
    MavuHttpRequest head;
    head.url = url;
    head.method = "HEAD";
    auto asking =
        mavuCinemaFetch(client, head, read, [](const MavuCinemaFetched&) { return false; });
    const MavuCinemaFetched size = co_await std::move(asking);
    // Eight bytes are the smallest MP4 box header: four of size and four of type.
    if (size.status != 200 || size.declaredLength < 8) co_return false;
    const qint64 end = size.declaredLength - 1;
    // Range ends are inclusive: 1000000 bytes give 475712 to 999999, and a file shorter than the
    // tail starts at 0.
    const qint64 start = std::clamp<qint64>(size.declaredLength - kTail, 0, end);
    MavuHttpRequest range;
    range.url = url;
    range.headers = {
        {"range", "bytes=" + QByteArray::number(start) + '-' + QByteArray::number(end)}};
    auto reading = mavuCinemaFetch(client, range, read,
                                   [](const MavuCinemaFetched& got) { return got.status == 206; });
    const MavuCinemaFetched tail = co_await std::move(reading);
    co_return tail.status == 206 && tail.body.contains("av01");
  } catch (...) {
    co_return false;
  }
}
