#include "services/media_cache/mavu_cache_fetch.h"

#include <QFile>
#include <QMutex>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>

#include <fcntl.h>
#include <unistd.h>

#include "services/gateway/mavu_http_client.h"
#include "services/media_cache/mavu_cache_errors.h"
#include "services/media_cache/mavu_cache_store.h"

namespace {

using namespace std::chrono_literals;

// The transport's own body limit covers the whole body; a film may take
// hours, so only the gap between two pieces is limited here.
constexpr std::chrono::milliseconds kWholeBody = std::chrono::hours(24 * 365);

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isPage(const QByteArray& contentType) {
  const QByteArray type = contentType.split(';').value(0).trimmed().toLower();
  return type.startsWith("text/") || type == "application/json" || type == "application/xhtml+xml";
}

MavuCacheError deviceFull() {
  return MavuCacheError(MavuCacheError::Kind::State,
                        QStringLiteral("Недостаточно свободной памяти устройства"));
}

}  // namespace

// The partial file as the writer sees it. Pieces wait in `pieces` and one
// job at a time drains them in order (no chained continuations: Qt's can run
// twice when one is attached as the last one ends). The first failed write
// keeps its error number; later pieces are dropped.
struct MavuCacheFetch::Part {
  QString path;
  int fd = -1;
  bool opened = false;
  std::atomic<int> error{0};
  // Handed to the writer, not yet written.
  std::atomic<qint64> queued{0};
  QMutex mutex;
  QList<QByteArray> pieces;
  bool draining = false;
  ~Part() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

// Runs on the writer until no piece waits: the first job opens the file.
void drainPart(std::shared_ptr<MavuCacheFetch::Part> part) {
  if (!part->opened) {
    part->opened = true;
    part->fd = ::open(QFile::encodeName(part->path).constData(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (part->fd < 0) part->error.store(errno);
  }
  for (;;) {
    QList<QByteArray> pieces;
    {
      QMutexLocker lock(&part->mutex);
      if (part->pieces.isEmpty()) {
        part->draining = false;
        return;
      }
      pieces.swap(part->pieces);
    }
    for (const QByteArray& piece : std::as_const(pieces)) {
      const char* data = piece.constData();
      qsizetype left = part->fd >= 0 && part->error.load() == 0 ? piece.size() : 0;
      while (left > 0) {
        const ssize_t written = ::write(part->fd, data, static_cast<size_t>(left));
        if (written < 0) {
          if (errno == EINTR) continue;
          part->error.store(errno);
          break;
        }
        data += written;
        left -= written;
      }
      part->queued -= piece.size();
    }
  }
}

// After the last drain: the partial file reaches the disk before it is
// renamed into place.
void closePartFile(std::shared_ptr<MavuCacheFetch::Part> part, bool sync) {
  if (part->fd < 0) return;
  if (sync && part->error.load() == 0 && ::fsync(part->fd) != 0) part->error.store(errno);
  if (::close(part->fd) != 0 && sync && part->error.load() == 0) part->error.store(errno);
  part->fd = -1;
}

}  // namespace

MavuCacheFetch::MavuCacheFetch(MavuHttpClient& client, QUrl site, MavuCacheTimings timings,
                               std::shared_ptr<QThreadPool> writer, Hooks hooks, QObject* parent)
    : QObject(parent),
      _client(client),
      _site(std::move(site)),
      _timings(timings),
      _writer(std::move(writer)),
      _hooks(std::move(hooks)) {
  _limit.setSingleShot(true);
  connect(&_limit, &QTimer::timeout, this, [this] {
    _expired = true;
    poke();
  });
}

MavuCacheFetch::~MavuCacheFetch() = default;

void MavuCacheFetch::poke() {
  if (!_waiter || _wakeQueued) return;
  _wakeQueued = true;
  // Queued: the transport is still inside its own emission here.
  QMetaObject::invokeMethod(
      this,
      [this] {
        _wakeQueued = false;
        if (std::coroutine_handle<> waiter = std::exchange(_waiter, {})) waiter.resume();
      },
      Qt::QueuedConnection);
}

void MavuCacheFetch::arm(std::chrono::milliseconds limit) {
  _expired = false;
  _limit.start(limit);
}

void MavuCacheFetch::checkCancelled() const {
  if (_aborted || (_hooks.cancelled && _hooks.cancelled())) throw MavuDownloadCancelled();
}

void MavuCacheFetch::abort() {
  _aborted = true;
  _transfer.reset();
  _limit.stop();
  poke();
}

void MavuCacheFetch::start(const QUrl& url) {
  MavuHttpRequest request;
  request.url = url;
  // No headers of our own: no token and no compression, so the bytes stored
  // are the bytes the Content-Length counts.
  request.limits.connect = _timings.connect;
  request.limits.open = _timings.open;
  request.limits.headers = _timings.head;
  request.limits.body = kWholeBody;
  // A connection of its own, so cancelling can close it without touching others.
  request.ownConnection = true;
  _head = false;
  _ended = false;
  _pieces.clear();
  _transfer = _client.start(std::move(request));
  MavuHttpTransfer* transfer = _transfer.get();
  connect(transfer, &MavuHttpTransfer::headersReceived, this, [this] {
    _head = true;
    arm(_timings.chunk);
    poke();
  });
  connect(transfer, &MavuHttpTransfer::received, this, [this](const QByteArray& piece) {
    _pieces.append(piece);
    arm(_timings.chunk);
    poke();
  });
  connect(transfer, &MavuHttpTransfer::finished, this, [this] {
    _ended = true;
    poke();
  });
}

void MavuCacheFetch::failTransfer() const {
  if (!_transfer) throw MavuDownloadCancelled();
  switch (_transfer->outcome()) {
    case MavuHttpTransfer::Outcome::Timeout:
      throw MavuCacheError(MavuCacheError::Kind::Timeout,
                           QStringLiteral("Сервер MAVU не ответил вовремя"));
    case MavuHttpTransfer::Outcome::Tls:
      throw MavuCacheError(MavuCacheError::Kind::Network,
                           QStringLiteral("Ошибка защищённого соединения с MAVU"));
    default:
      throw MavuCacheError(MavuCacheError::Kind::Network,
                           QStringLiteral("Соединение с сервером MAVU прервалось"));
  }
}

void MavuCacheFetch::append(QByteArray piece) {
  _part->queued += piece.size();
  QMutexLocker lock(&_part->mutex);
  _part->pieces.append(std::move(piece));
  if (_part->draining) return;
  // Pieces reach the file in the order they came: one drain at a time.
  _part->draining = true;
  _writes = QtConcurrent::run(_writer.get(), drainPart, _part);
}

QCoro::Task<void> MavuCacheFetch::closePart(bool sync) {
  if (!_part) co_return;
  // No piece comes any more: once the last drain ended the file is complete.
  QFuture<void> drained = _writes;
  co_await std::move(drained);
  QFuture<void> closing = QtConcurrent::run(_writer.get(), closePartFile, _part, sync);
  _writes = closing;
  co_await std::move(closing);
}

QCoro::Task<qint64> MavuCacheFetch::run(QUrl url, qint64 limit, QString partPath) {
  std::exception_ptr failure;
  qint64 received = 0;
  try {
    checkCancelled();
    int redirects = 0;
    for (;;) {
      start(url);
      while (!_head && !_ended && !_aborted) {
        Wait wait{this};
        co_await wait;
      }
      checkCancelled();
      if (!_head) failTransfer();
      const int status = _transfer->status();
      if (!isRedirect(status)) break;
      const QByteArray location = _transfer->header("location").trimmed();
      // Two Location headers leave no way to tell which one the server meant.
      const bool ambiguous = _transfer->headerCount("location") > 1;
      // The body of a redirect is not wanted: closing the connection discards it.
      _transfer.reset();
      _limit.stop();
      if (redirects >= 5 || location.isEmpty() || ambiguous) {
        throw MavuCacheError(MavuCacheError::Kind::Http,
                             QStringLiteral("Слишком много перенаправлений"), url, status);
      }
      const QUrl next = url.resolved(QUrl::fromEncoded(location));
      if (!mavu::cache::isCacheableSource(_site, next)) {
        throw MavuCacheError(MavuCacheError::Kind::Format,
                             QStringLiteral("Ссылка для скачивания перенаправлена за пределы MAVU"),
                             next);
      }
      ++redirects;
      url = next;
    }
    const int status = _transfer->status();
    if (status != 200) {
      throw MavuCacheError(MavuCacheError::Kind::Http,
                           QStringLiteral("Сервер вернул HTTP %1").arg(status), url, status);
    }
    bool known = false;
    qint64 length = _transfer->header("content-length").trimmed().toLongLong(&known);
    if (!known || length < 0) length = -1;
    if (length > limit) {
      throw MavuCacheError(MavuCacheError::Kind::Format,
                           QStringLiteral("Файл превышает лимит кэша категории"));
    }
    const QByteArray type = _transfer->header("content-type");
    if (!type.isEmpty() && isPage(type)) {
      throw MavuCacheError(MavuCacheError::Kind::Format,
                           QStringLiteral("Сервер вернул страницу вместо медиафайла"));
    }
    if (_hooks.freeSpace) {
      auto spaceTask = _hooks.freeSpace();
      const std::optional<qint64> free = co_await std::move(spaceTask);
      if (free && (*free == 0 || length > *free)) throw deviceFull();
    }
    checkCancelled();
    _part = std::make_shared<Part>();
    _part->path = partPath;
    _part->draining = true;
    _writes = QtConcurrent::run(_writer.get(), drainPart, _part);

    QElapsedTimer sinceReport;
    bool reported = false;
    const qint64 minimum = mavu::cache::minimumBytes(partPath.chopped(5));
    for (;;) {
      while (_pieces.isEmpty() && !_ended && !_aborted && !_expired) {
        Wait wait{this};
        co_await wait;
      }
      checkCancelled();
      if (!_pieces.isEmpty()) {
        const QList<QByteArray> pieces = std::exchange(_pieces, {});
        for (const QByteArray& piece : pieces) {
          checkCancelled();
          received += piece.size();
          if (received > limit) {
            throw MavuCacheError(MavuCacheError::Kind::Format,
                                 QStringLiteral("Файл превышает лимит кэша категории"));
          }
          if (const int error = _part->error.load(); error != 0) {
            if (error == ENOSPC || error == EDQUOT) throw deviceFull();
            throw MavuCacheError(MavuCacheError::Kind::File,
                                 QStringLiteral("Не удалось записать файл загрузки"));
          }
          append(piece);
          if (length >= 1 && _hooks.progress &&
              (!reported || received == length ||
               sinceReport.elapsed() >= _timings.progressEvery.count())) {
            reported = true;
            sinceReport.start();
            _hooks.progress(std::clamp(static_cast<double>(received) / length, 0.0, 1.0));
          }
          if (_part->queued.load() > _timings.writerBacklog && _transfer) {
            // The disk is behind the network: read nothing more until it caught up.
            _transfer->setReceiving(false);
            _limit.stop();
            QFuture<void> caughtUp = _writes;
            co_await std::move(caughtUp);
            checkCancelled();
            if (_transfer) _transfer->setReceiving(true);
            arm(_timings.chunk);
          }
        }
        continue;
      }
      if (_expired) {
        throw MavuCacheError(MavuCacheError::Kind::Timeout,
                             QStringLiteral("Сервер MAVU не ответил вовремя"), url);
      }
      if (_transfer->outcome() != MavuHttpTransfer::Outcome::Response) failTransfer();
      break;
    }
    _limit.stop();
    _transfer.reset();
    auto closing = closePart(true);
    co_await std::move(closing);
    if (const int error = _part->error.load(); error != 0) {
      if (error == ENOSPC || error == EDQUOT) throw deviceFull();
      throw MavuCacheError(MavuCacheError::Kind::File,
                           QStringLiteral("Не удалось записать файл загрузки"));
    }
    checkCancelled();
    if (received < minimum) {
      throw MavuCacheError(MavuCacheError::Kind::Format,
                           QStringLiteral("Сервер прислал пустой или неполный файл"));
    }
    if (length > 0 && received != length) {
      throw MavuCacheError(MavuCacheError::Kind::Format,
                           QStringLiteral("Загрузка файла завершилась не полностью"));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    _limit.stop();
    _transfer.reset();
    // No write may land after the caller deletes the partial file.
    auto closing = closePart(false);
    co_await std::move(closing);
    std::rethrow_exception(failure);
  }
  co_return received;
}
