/*
 * Downloads a file of known size through a private temporary file and returns its bytes. The
 * exchange yields the status, `receive` stores the body, the file is closed, and then it is read
 * back. A failure on the way is held until the fetch has been closed and shut down, and is
 * rethrown after that.
 */
#include "services/share/mavu_share_download.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <memory>
#include <variant>

#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_json.h"
#include "services/media_cache/mavu_cache_errors.h"
#include "services/media_cache/mavu_cache_fetch.h"
#include "services/share/mavu_share_timings.h"

namespace {

using Fetch = MavuCacheFetch;

MavuCacheError timedOut() {
  return MavuCacheError(MavuCacheError::Kind::Timeout, QStringLiteral("Сервер не ответил вовремя"));
}

// Turns a transfer's end into an exception: a time-out keeps its own kind, and other outcomes
// become network errors carrying the transfer's text.
[[noreturn]] void failTransfer(const Fetch::End& end) {
  if (end.outcome == MavuHttpTransfer::Outcome::Timeout) throw timedOut();
  throw MavuCacheError(MavuCacheError::Kind::Network,
                       QStringLiteral("Соединение прервалось: ") + end.errorText);
}

[[noreturn]] void failWrite() {
  throw MavuCacheError(MavuCacheError::Kind::File,
                       QStringLiteral("Не удалось записать файл загрузки"));
}

}  // namespace

QCoro::Task<QByteArray> mavuShareDownload(const MavuApi& api, QUrl uri, qint64 expectedSize,
                                          std::function<void(double)> onProgress) {
  // Refused before a folder or connection exists; both 1 and 26214400 are accepted.
  if (expectedSize < 1 || expectedSize > kMavuShareMaxBytes) throw MavuFormatException("");
  // The body passes through a private file: the transfer's writer stores
  // pieces as they come, each one checked against the cap before it is kept.
  QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/mavu-share-XXXXXX"));
  if (!folder.isValid()) failWrite();
  const QString part = folder.filePath(QStringLiteral("download.part"));

  const MavuShareTimings& limits = mavuShareTimings();
  MavuCacheTimings timings;
  timings.connect = limits.downloadConnect;
  // Opening gets the same limit as connecting.
  timings.open = limits.downloadConnect;
  timings.head = limits.downloadHead;
  timings.chunk = limits.downloadIdle;
  auto writer = std::make_shared<QThreadPool>();
  // With a single thread, jobs given to this pool run one after another in the order they were
  // queued.
  writer->setMaxThreadCount(1);
  Fetch::Hooks hooks;
  hooks.progress = std::move(onProgress);
  auto fetch = std::make_unique<Fetch>(mavuTransferTransport(api), QUrl(), timings, writer,
                                       std::move(hooks));
  // C++ forbids co_await inside a catch handler, so the exception is kept here and the awaited
  // clean-up follows the handler.
  std::exception_ptr failure;
  QByteArray bytes;
  try {
    // Identity only: the length counted is the length of the bytes kept.
    auto opening = fetch->exchange(uri, {{"accept-encoding", "identity"}});
    const std::variant<Fetch::Head, Fetch::End> opened = co_await std::move(opening);
    if (const Fetch::End* end = std::get_if<Fetch::End>(&opened)) failTransfer(*end);
    const Fetch::Head& head = std::get<Fetch::Head>(opened);
    // Tested before the body is received, so an error page is not stored as the file; a redirect
    // such as 302 fails here too.
    if (head.status != 200) throw MavuApiException(QStringLiteral("Файл недоступен"), head.status);
    auto receiving = fetch->receive(part, expectedSize, expectedSize);
    const Fetch::End end = co_await std::move(receiving);
    // Reasons for stopping the transfer are looked at first; the outcome below counts only when
    // there was none.
    switch (end.stop) {
      case Fetch::End::Stop::OverLimit:
        throw MavuFormatException("File too large");
      case Fetch::End::Stop::WriteFailed:
        failWrite();
      case Fetch::End::Stop::Expired:
        throw timedOut();
      case Fetch::End::Stop::None:
        break;
    }
    if (end.outcome != MavuHttpTransfer::Outcome::Response) failTransfer(end);
    auto closing = fetch->close(false);
    if (co_await std::move(closing) != 0) failWrite();
    // Catches a body that ended normally but short: 999 bytes where 1000 were expected fail.
    if (end.received != expectedSize) throw MavuFormatException("Неполная загрузка");
    // Read on the pool to keep file access off the calling thread. A failed open gives no bytes,
    // which the size check below catches since at least 1 is expected.
    auto reading = QtConcurrent::run(writer.get(), [part] {
      QFile file(part);
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    });
    bytes = co_await std::move(reading);
    if (bytes.size() != expectedSize) failWrite();
  } catch (...) {
    failure = std::current_exception();
  }
  // Also covers failures after the first close, so `close` can run twice on one fetch.
  if (failure) {
    // No write lands after the folder goes.
    auto closing = fetch->close(false);
    co_await std::move(closing);
  }
  // The client and its connection end on the transfer's thread.
  auto shutting = fetch->shutDown();
  co_await std::move(shutting);
  fetch.reset();
  // The folder was declared before the fetch and the pool, so it is destroyed after them, together
  // with the part file.
  if (failure) std::rethrow_exception(failure);
  co_return bytes;
}
