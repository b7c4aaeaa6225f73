#include "services/media_cache/mavu_cache_fetch.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QList>
#include <QMutex>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>

#include <fcntl.h>
#include <unistd.h>

#include "services/gateway/mavu_api.h"
#include "services/media_cache/mavu_cache_errors.h"
#include "services/media_cache/mavu_cache_store.h"

namespace {

using namespace std::chrono_literals;

// The transport's own body limit covers the whole body; a film may take
// hours, so only the gap between two pieces is limited here.
constexpr std::chrono::milliseconds kWholeBody = std::chrono::hours(24 * 365);

// Written bytes after which the writer asks the system to start putting them
// on the disk, so that the sync before the rename finds little left to do.
constexpr qint64 kWriteBackEvery = qint64(8) << 20;

// Body bytes are gathered into blocks of this size, which the writer hands
// back once written: a long download allocates its memory once rather than
// for every piece the network brings.
constexpr qsizetype kBlock = 64 * 1024;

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

[[noreturn]] void failWrite(int error) {
  if (error == ENOSPC || error == EDQUOT) throw deviceFull();
  throw MavuCacheError(MavuCacheError::Kind::File,
                       QStringLiteral("Не удалось записать файл загрузки"));
}

MavuCacheError overLimit() {
  return MavuCacheError(MavuCacheError::Kind::Format,
                        QStringLiteral("Файл превышает лимит кэша категории"));
}

}  // namespace

MavuHttpClient::Options mavuTransferTransport(const MavuApi& api) {
  MavuHttpClient::Options options;
  options.idleTimeout = std::chrono::seconds(30);
  for (const QSslCertificate& certificate : api.options().extraCaCertificates) {
    options.extraCaPem += certificate.toPem();
  }
  return options;
}

// The partial file as the writer sees it. Pieces wait in `pieces` and one
// job at a time drains them in order (no chained continuations: Qt's can run
// twice when one is attached as the last one ends). The first failed write
// keeps its error number; later pieces are dropped. Once `closed`, pieces
// are refused: nothing lands after the caller closed the file.
struct MavuCacheFetch::Part {
  QString path;
  int fd = -1;
  bool opened = false;
  qint64 written = 0;
  qint64 writtenBack = 0;  // bytes whose write-back was started
  qint64 syncedFrom = 0;   // `written` when the last sync beside the writing began
  qint64 syncEvery = 0;
  QThreadPool* pool = nullptr;
  std::atomic<int> error{0};
  // Handed to the writer, not yet written.
  std::atomic<qint64> queued{0};
  QMutex mutex;
  QList<QByteArray> pieces;
  bool draining = false;
  bool closed = false;
  // The drain running now, or the last one.
  QFuture<void> drain;
  // The sync running beside the drains now, or the last one; started by a
  // drain only, so none starts once the last drain ended.
  QFuture<void> sync;
  // Written blocks, empty and ready to be filled again: as many as the
  // writer's backlog holds, so that a disk catching up after a stall does
  // not give memory back that the network fills again at once.
  QList<QByteArray> spare;
  qsizetype spareBlocks = 32;
  ~Part() {
    if (fd >= 0) ::close(fd);
  }

  QFuture<void> lastSync() {
    QMutexLocker lock(&mutex);
    return sync;
  }

  QFuture<void> lastDrain() {
    QMutexLocker lock(&mutex);
    return drain;
  }
};

namespace {

// Starts putting what was written on the disk without waiting for it.
void startWriteBack(MavuCacheFetch::Part& part) {
#ifdef Q_OS_LINUX
  if (part.written - part.writtenBack < kWriteBackEvery) return;
  ::sync_file_range(part.fd, part.writtenBack, part.written - part.writtenBack,
                    SYNC_FILE_RANGE_WRITE);
  part.writtenBack = part.written;
#else
  Q_UNUSED(part);
#endif
}

// A sync on another writer thread while the drains go on writing: the one
// at the end then finds little left. One at a time.
void startSync(const std::shared_ptr<MavuCacheFetch::Part>& part) {
  if (part->written - part->syncedFrom < part->syncEvery) return;
  QMutexLocker lock(&part->mutex);
  if (part->sync.isValid() && !part->sync.isFinished()) return;
  part->syncedFrom = part->written;
  part->sync = QtConcurrent::run(part->pool, [part] {
    if (::fdatasync(part->fd) != 0) {
      int none = 0;
      part->error.compare_exchange_strong(none, errno);
    }
  });
}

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
        part->written += written;
      }
      part->queued -= piece.size();
    }
    if (part->error.load() == 0) {
      startWriteBack(*part);
      startSync(part);
    }
    QMutexLocker lock(&part->mutex);
    for (QByteArray& piece : pieces) {
      // The writer held the only reference: the block keeps its memory.
      if (piece.capacity() < kBlock || part->spare.size() >= part->spareBlocks) continue;
      piece.resize(0);
      part->spare.append(std::move(piece));
    }
  }
}

// An empty block, a written one when there is one.
QByteArray takeBlock(MavuCacheFetch::Part* part) {
  if (part) {
    QMutexLocker lock(&part->mutex);
    if (!part->spare.isEmpty()) return part->spare.takeLast();
  }
  QByteArray block;
  block.reserve(kBlock);
  return block;
}

// Hands a piece to the writer; false once the file was closed.
bool appendPiece(const std::shared_ptr<MavuCacheFetch::Part>& part, QThreadPool* writer,
                 QByteArray piece) {
  QMutexLocker lock(&part->mutex);
  if (part->closed) return false;
  part->queued += piece.size();
  part->pieces.append(std::move(piece));
  if (part->draining) return true;
  // Pieces reach the file in the order they came: one drain at a time.
  part->draining = true;
  part->drain = QtConcurrent::run(writer, drainPart, part);
  return true;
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

// ---------------------------------------------------------------------------
// The transfer's thread: its client, the exchange, the body's checks and the
// hand-over to the writer. Everything here runs on that thread; what the UI
// thread learns is posted to the fetch, tagged with the exchange it is about.

class MavuCacheFetch::Receiver : public QObject {
 public:
  Receiver(MavuCacheFetch* fetch, MavuHttpClient::Options transport, MavuCacheTimings timings,
           std::shared_ptr<QThreadPool> writer)
      : _fetch(fetch),
        _transport(std::move(transport)),
        _timings(timings),
        _writer(std::move(writer)),
        _limit(new QTimer(this)),
        _caughtUp(new QFutureWatcher<void>(this)) {
    _limit->setSingleShot(true);
    connect(_limit, &QTimer::timeout, this, [this] { limitPassed(); });
    connect(_caughtUp, &QFutureWatcherBase::finished, this, [this] { resume(); });
  }

  void open(quint64 generation, const QUrl& url, const Headers& headers) {
    stop();
    _generation = generation;
    _stopped = false;
    _stopping = false;
    _headed = false;
    _body = false;
    _paused = false;
    _held.clear();
    _heldBytes = 0;
    _block = QByteArray();
    _received = 0;
    _reported = false;
    _done.reset();
    _errorText.clear();
    _part.reset();
    MavuHttpRequest request;
    request.url = url;
    // Only the caller's headers (the cache sends none): no token and no
    // compression, so the bytes stored are the bytes the Content-Length counts.
    request.headers = headers;
    request.limits.connect = _timings.connect;
    request.limits.open = _timings.open;
    request.limits.headers = _timings.head;
    request.limits.body = kWholeBody;
    // Closed when the exchange ends, so a redirect's body is never read.
    request.ownConnection = true;
    request.bodySink = [this](QByteArrayView bytes) { return sink(bytes); };
    try {
      // Made here, so that its sockets and timers belong to this thread.
      if (!_client) _client = std::make_unique<MavuHttpClient>(_transport);
      _transfer = _client->start(std::move(request));
    } catch (const std::exception& error) {
      // No CA bundle or no libcurl handle: nothing was sent.
      _errorText = QString::fromUtf8(error.what());
      return complete(MavuHttpTransfer::Outcome::Network);
    }
    MavuHttpTransfer* transfer = _transfer.get();
    connect(transfer, &MavuHttpTransfer::headersReceived, this, [this, transfer] {
      _headed = true;
      arm();
      post([generation = _generation,
            head = Head{transfer->status(), transfer->header("location").trimmed(),
                        transfer->headerCount("location"),
                        transfer->header("content-length").trimmed(),
                        transfer->header("content-type"), transfer->header("content-range")}](
               MavuCacheFetch* fetch) { fetch->headed(generation, head); });
    });
    connect(transfer, &MavuHttpTransfer::finished, this, [this, transfer] {
      const MavuHttpTransfer::Outcome outcome = transfer->outcome();
      _errorText = transfer->errorText();
      _limit->stop();
      _transfer.reset();
      if (_body || !_headed) {
        complete(outcome);
      } else {
        // The whole body is held: it goes to the writer once the head passed its checks.
        _done = outcome;
      }
    });
  }

  // The head passed the checks: the body goes to `part`.
  void accept(std::shared_ptr<Part> part, qint64 limit, qint64 length) {
    if (_stopped) return;  // its end is on the way already
    _body = true;
    _part = std::move(part);
    _limitBytes = limit;
    _length = length;
    // What came while the checks ran, as if it came now.
    _received = _heldBytes;
    if (_received > 0 && !check()) return;
    for (QByteArray& block : _held) appendPiece(_part, _writer.get(), std::move(block));
    _held.clear();
    _heldBytes = 0;
    if (_received > 0) reportProgress();
    if (_done) return complete(*_done);
    resume();
  }

  // Drops the exchange; nothing more is reported of it.
  void stop() {
    _stopped = true;
    _limit->stop();
    _transfer.reset();
    _held.clear();
    _heldBytes = 0;
  }

 private:
  template <typename F>
  void post(F report) {
    MavuCacheFetch* fetch = _fetch;
    // The fetch waits for this thread to end before it goes.
    QMetaObject::invokeMethod(
        fetch, [fetch, report = std::move(report)] { report(fetch); }, Qt::QueuedConnection);
  }

  // The limit between two pieces: one timer, set again only when it fires
  // early (a piece every few microseconds must not restart it each time).
  void arm() {
    _sincePiece.start();
    if (!_paused && !_limit->isActive()) _limit->start(_timings.chunk);
  }

  void limitPassed() {
    if (_stopped || _paused) return;
    const qint64 left = _timings.chunk.count() - _sincePiece.elapsed();
    if (left > 0) return _limit->start(static_cast<int>(left));
    finish(End::Stop::Expired);
  }

  // From inside libcurl: nothing here may touch the transfer. False pauses
  // reading; the same bytes come again when it resumes.
  bool sink(QByteArrayView bytes) {
    if (_stopped || _stopping) return true;  // dropped
    if (!_body) {
      // Before the checks passed: kept in memory while at most the writer's
      // backlog waits.
      if (_heldBytes > _timings.writerBacklog) return holdOff();
      _heldBytes += bytes.size();
      fill(bytes, _held);
      arm();
      return true;
    }
    if (_part->queued.load() > _timings.writerBacklog) {
      // The disk is behind the network: read nothing more until it caught up.
      _caughtUp->setFuture(_part->lastDrain());
      return holdOff();
    }
    arm();
    _received += bytes.size();
    if (!check()) return true;
    QList<QByteArray> full;
    fill(bytes, full);
    for (QByteArray& block : full) appendPiece(_part, _writer.get(), std::move(block));
    reportProgress();
    return true;
  }

  bool holdOff() {
    _paused = true;
    _limit->stop();
    return false;
  }

  // Appends to the current block; blocks that fill up go to `full`.
  void fill(QByteArrayView bytes, QList<QByteArray>& full) {
    while (!bytes.isEmpty()) {
      if (_block.capacity() < kBlock) _block = takeBlock(_part.get());
      const qsizetype room = kBlock - _block.size();
      const qsizetype taken = std::min(room, bytes.size());
      _block.append(bytes.first(taken));
      bytes = bytes.sliced(taken);
      if (_block.size() == kBlock) full.append(std::exchange(_block, QByteArray()));
    }
  }

  void flush() {
    if (_block.isEmpty()) return;
    appendPiece(_part, _writer.get(), std::exchange(_block, QByteArray()));
  }

  // The count against the limit and the writer's first failure; the stop
  // is made after libcurl returned.
  bool check() {
    End::Stop stop = End::Stop::None;
    int error = 0;
    if (_received > _limitBytes) {
      stop = End::Stop::OverLimit;
    } else if ((error = _part->error.load()) != 0) {
      stop = End::Stop::WriteFailed;
    }
    if (stop == End::Stop::None) return true;
    _stopping = true;
    QMetaObject::invokeMethod(
        this, [this, stop, error] { finish(stop, error); }, Qt::QueuedConnection);
    return false;
  }

  void reportProgress() {
    if (_length < 1) return;
    if (_reported && _received != _length &&
        _sinceReport.elapsed() < _timings.progressEvery.count()) {
      return;
    }
    _reported = true;
    _sinceReport.start();
    post([generation = _generation,
          fraction = std::clamp(static_cast<double>(_received) / _length, 0.0, 1.0)](
             MavuCacheFetch* fetch) { fetch->progressed(generation, fraction); });
  }

  void resume() {
    if (!_paused || _stopped || !_body || !_transfer) return;
    _paused = false;
    _sincePiece.start();
    _limit->start(_timings.chunk);
    // libcurl may hand the held bytes over again right here.
    _transfer->setReceiving(true);
  }

  void complete(MavuHttpTransfer::Outcome outcome) {
    // A stop found inside libcurl is reported by its own call.
    if (_stopped || _stopping) return;
    if (_body && outcome == MavuHttpTransfer::Outcome::Response) flush();
    _stopped = true;
    post([generation = _generation, end = End{outcome, End::Stop::None, 0, _received, _errorText}](
             MavuCacheFetch* fetch) { fetch->ended(generation, end); });
  }

  void finish(End::Stop stop, int error = 0) {
    _stopping = false;
    if (_stopped) return;
    const qint64 received = _received;
    this->stop();
    post([generation = _generation,
          end = End{MavuHttpTransfer::Outcome::Running, stop, error, received, {}}](
             MavuCacheFetch* fetch) { fetch->ended(generation, end); });
  }

  MavuCacheFetch* _fetch;
  MavuHttpClient::Options _transport;
  MavuCacheTimings _timings;
  std::shared_ptr<QThreadPool> _writer;
  QTimer* _limit;
  QElapsedTimer _sincePiece;
  QFutureWatcher<void>* _caughtUp;
  // Declared before the transfer, which goes first.
  std::unique_ptr<MavuHttpClient> _client;
  std::unique_ptr<MavuHttpTransfer> _transfer;
  quint64 _generation = 0;
  bool _stopped = true;
  bool _stopping = false;
  bool _headed = false;
  bool _body = false;
  bool _paused = false;
  std::optional<MavuHttpTransfer::Outcome> _done;
  QString _errorText;
  QList<QByteArray> _held;
  qint64 _heldBytes = 0;
  QByteArray _block;
  std::shared_ptr<Part> _part;
  qint64 _limitBytes = 0;
  qint64 _length = -1;
  qint64 _received = 0;
  bool _reported = false;
  QElapsedTimer _sinceReport;
};

// ---------------------------------------------------------------------------
// The UI thread's side.

MavuCacheFetch::MavuCacheFetch(MavuHttpClient::Options transport, QUrl site,
                               MavuCacheTimings timings, std::shared_ptr<QThreadPool> writer,
                               Hooks hooks, QObject* parent)
    : QObject(parent),
      _site(std::move(site)),
      _timings(timings),
      _writer(std::move(writer)),
      _hooks(std::move(hooks)) {
  _receiver = new Receiver(this, std::move(transport), _timings, _writer);
  _thread.setObjectName(QStringLiteral("mavu-cache-fetch"));
  _receiver->moveToThread(&_thread);
  _thread.start();
}

MavuCacheFetch::~MavuCacheFetch() {
  endThread();
  _thread.wait();
}

void MavuCacheFetch::endThread() {
  if (!_receiver) return;
  QMetaObject::invokeMethod(
      _receiver,
      [receiver = _receiver, fetch = this] {
        delete receiver;
        QThread::currentThread()->quit();
        // Dropped when the fetch went first.
        QMetaObject::invokeMethod(
            fetch,
            [fetch] {
              fetch->_receiverGone = true;
              fetch->poke();
            },
            Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
  _receiver = nullptr;
}

QCoro::Task<void> MavuCacheFetch::shutDown() {
  endThread();
  while (!_receiverGone) {
    Wait wait{this};
    co_await wait;
  }
}

void MavuCacheFetch::poke() {
  if (!_waiter || _wakeQueued) return;
  _wakeQueued = true;
  // Queued: the caller may be inside an emission of its own.
  QMetaObject::invokeMethod(
      this,
      [this] {
        _wakeQueued = false;
        if (std::coroutine_handle<> waiter = std::exchange(_waiter, {})) waiter.resume();
      },
      Qt::QueuedConnection);
}

void MavuCacheFetch::checkCancelled() const {
  if (_aborted || (_hooks.cancelled && _hooks.cancelled())) throw MavuDownloadCancelled();
}

void MavuCacheFetch::abort() {
  _aborted = true;
  stopReceiving();
  poke();
}

void MavuCacheFetch::open(const QUrl& url, Headers headers) {
  _head.reset();
  _end.reset();
  const quint64 generation = ++_generation;
  QMetaObject::invokeMethod(
      _receiver,
      [receiver = _receiver, generation, url, headers = std::move(headers)] {
        receiver->open(generation, url, headers);
      },
      Qt::QueuedConnection);
}

void MavuCacheFetch::stopReceiving() {
  // Whatever the receiver still reports of this exchange is dropped.
  ++_generation;
  if (!_receiver) return;
  QMetaObject::invokeMethod(
      _receiver, [receiver = _receiver] { receiver->stop(); }, Qt::QueuedConnection);
}

void MavuCacheFetch::headed(quint64 generation, Head head) {
  if (generation != _generation) return;
  _head = std::move(head);
  poke();
}

void MavuCacheFetch::progressed(quint64 generation, double fraction) {
  if (generation != _generation || _aborted) return;
  if (_hooks.cancelled && _hooks.cancelled()) return;
  if (_hooks.progress) _hooks.progress(fraction);
}

void MavuCacheFetch::ended(quint64 generation, End end) {
  if (generation != _generation) return;
  _end = end;
  poke();
}

void MavuCacheFetch::failTransfer(MavuHttpTransfer::Outcome outcome) const {
  switch (outcome) {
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

QCoro::Task<std::variant<MavuCacheFetch::Head, MavuCacheFetch::End>> MavuCacheFetch::exchange(
    QUrl url, Headers headers) {
  checkCancelled();
  open(url, std::move(headers));
  while (!_head && !_end && !_aborted) {
    Wait wait{this};
    co_await wait;
  }
  checkCancelled();
  if (_head) co_return *_head;
  co_return *_end;
}

QCoro::Task<MavuCacheFetch::End> MavuCacheFetch::receive(QString partPath, qint64 limit,
                                                         qint64 length) {
  checkCancelled();
  _part = std::make_shared<Part>();
  _part->path = partPath;
  _part->pool = _writer.get();
  _part->spareBlocks = _timings.writerBacklog / kBlock + 2;
  _part->syncEvery = std::max<qint64>(1, _timings.syncEvery);
  _part->draining = true;
  _part->drain = QtConcurrent::run(_writer.get(), drainPart, _part);
  QMetaObject::invokeMethod(
      _receiver,
      [receiver = _receiver, part = _part, limit, length] {
        receiver->accept(part, limit, length);
      },
      Qt::QueuedConnection);
  while (!_end && !_aborted) {
    Wait wait{this};
    co_await wait;
  }
  checkCancelled();
  co_return *_end;
}

QCoro::Task<int> MavuCacheFetch::close(bool sync) {
  stopReceiving();
  if (!_part) co_return 0;
  // No piece is taken any more: once the last drain ended the file is complete.
  QFuture<void> drained;
  {
    QMutexLocker lock(&_part->mutex);
    _part->closed = true;
    drained = _part->drain;
  }
  co_await std::move(drained);
  // Then no sync may still be using the file.
  QFuture<void> synced = _part->lastSync();
  if (synced.isValid()) co_await std::move(synced);
  QFuture<void> closing = QtConcurrent::run(_writer.get(), closePartFile, _part, sync);
  co_await std::move(closing);
  co_return _part->error.load();
}

QCoro::Task<qint64> MavuCacheFetch::run(QUrl url, qint64 limit, QString partPath) {
  std::exception_ptr failure;
  qint64 received = 0;
  try {
    int redirects = 0;
    Head head;
    for (;;) {
      auto opening = exchange(url);
      const std::variant<Head, End> opened = co_await std::move(opening);
      if (const End* end = std::get_if<End>(&opened)) failTransfer(end->outcome);
      head = std::get<Head>(opened);
      if (!isRedirect(head.status)) break;
      // The body of a redirect is not wanted: closing the connection discards it.
      stopReceiving();
      // Two Location headers leave no way to tell which one the server meant.
      if (redirects >= 5 || head.location.isEmpty() || head.locations > 1) {
        throw MavuCacheError(MavuCacheError::Kind::Http,
                             QStringLiteral("Слишком много перенаправлений"), url, head.status);
      }
      const QUrl next = url.resolved(QUrl::fromEncoded(head.location));
      if (!mavu::cache::isCacheableSource(_site, next)) {
        throw MavuCacheError(MavuCacheError::Kind::Format,
                             QStringLiteral("Ссылка для скачивания перенаправлена за пределы MAVU"),
                             next);
      }
      ++redirects;
      url = next;
    }
    if (head.status != 200) {
      throw MavuCacheError(MavuCacheError::Kind::Http,
                           QStringLiteral("Сервер вернул HTTP %1").arg(head.status), url,
                           head.status);
    }
    bool known = false;
    qint64 length = head.length.toLongLong(&known);
    if (!known || length < 0) length = -1;
    if (length > limit) throw overLimit();
    if (!head.type.isEmpty() && isPage(head.type)) {
      throw MavuCacheError(MavuCacheError::Kind::Format,
                           QStringLiteral("Сервер вернул страницу вместо медиафайла"));
    }
    if (_hooks.freeSpace) {
      auto spaceTask = _hooks.freeSpace();
      const std::optional<qint64> free = co_await std::move(spaceTask);
      if (free && (*free == 0 || length > *free)) throw deviceFull();
    }
    auto receiving = receive(partPath, limit, length);
    const End end = co_await std::move(receiving);
    switch (end.stop) {
      case End::Stop::OverLimit:
        throw overLimit();
      case End::Stop::WriteFailed:
        failWrite(end.error);
      case End::Stop::Expired:
        throw MavuCacheError(MavuCacheError::Kind::Timeout,
                             QStringLiteral("Сервер MAVU не ответил вовремя"), url);
      case End::Stop::None:
        break;
    }
    if (end.outcome != MavuHttpTransfer::Outcome::Response) failTransfer(end.outcome);
    received = end.received;
    auto closing = close(true);
    if (const int error = co_await std::move(closing); error != 0) failWrite(error);
    checkCancelled();
    if (received < mavu::cache::minimumBytes(partPath.chopped(5))) {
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
    // No write may land after the caller deletes the partial file.
    auto closing = close(false);
    co_await std::move(closing);
    std::rethrow_exception(failure);
  }
  co_return received;
}
