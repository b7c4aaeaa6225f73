// One transfer of the offline cache: a streaming GET on an HTTP client of its
// own, redirects followed by hand and each one checked against the site, the
// body appended to the partial file on a writer thread in arrival order.
//
// The client runs on a thread of the transfer's own and hands body pieces
// straight to the writer: the UI thread sees the response head (for its
// checks), progress at most every `progressEvery` and the outcome.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QThread>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "services/gateway/mavu_http_client.h"

class MavuApi;
class QThreadPool;

// A client for one transfer alone, trusting what the shared one trusts.
MavuHttpClient::Options mavuTransferTransport(const MavuApi& api);

// How long each phase of a download may take, and how often it reports.
struct MavuCacheTimings {
  std::chrono::milliseconds connect{15000};
  std::chrono::milliseconds open{20000};
  std::chrono::milliseconds head{30000};
  // Between two pieces of the body (from the head for the first).
  std::chrono::milliseconds chunk{60000};
  std::chrono::milliseconds progressEvery{200};
  // Body bytes handed to the writer and not yet written beyond which reading
  // pauses until it caught up: a slow disk never fills the memory.
  qint64 writerBacklog = qint64(8) << 20;
  // Written bytes after which the partial file is synced beside the writing.
  // Starting the write-back is not enough: a sync also has the device empty
  // its own cache, whose cost grows with all that came since the last one,
  // so a film synced only at its end would wait for all of it there.
  qint64 syncEvery = qint64(32) << 20;
};

class MavuCacheFetch : public QObject {
  Q_OBJECT

 public:
  struct Hooks {
    std::function<bool()> cancelled;
    // The fraction received, only while a length was announced.
    std::function<void(double)> progress;
    // Free bytes of the device holding the account folder; none when unknown.
    std::function<QCoro::Task<std::optional<qint64>>()> freeSpace;
  };

  using Headers = QList<std::pair<QByteArray, QByteArray>>;

  // `transport` sets up the transfer's own client (certificates, idle time).
  // The writer pool is shared: a fetch may finish after whoever started it.
  MavuCacheFetch(MavuHttpClient::Options transport, QUrl site, MavuCacheTimings timings,
                 std::shared_ptr<QThreadPool> writer, Hooks hooks, QObject* parent = nullptr);
  // Stops the transfer's thread (its connection closes with it).
  ~MavuCacheFetch() override;

  // Fetches `url` into `partPath` (created, or emptied) and answers the count
  // of bytes received; the partial file is synced and closed on success. Fails
  // with MavuCacheError or MavuDownloadCancelled; the caller removes the file.
  QCoro::Task<qint64> run(QUrl url, qint64 limit, QString partPath);
  // Closes the connection at once; a running read ends.
  void abort();

  // The partial file between the transfer and its writer.
  struct Part;
  // A response head as the UI thread checks it.
  struct Head {
    int status = 0;
    QByteArray location;
    int locations = 0;
    QByteArray length;
    QByteArray type;
    QByteArray range;
  };
  // How the transfer's thread ended an exchange.
  struct End {
    enum class Stop { None, OverLimit, WriteFailed, Expired };
    MavuHttpTransfer::Outcome outcome = MavuHttpTransfer::Outcome::Network;
    Stop stop = Stop::None;
    int error = 0;  // the writer's error number for WriteFailed
    qint64 received = 0;
    QString errorText;  // the transport's words for a failed exchange
  };

  // The steps `run` is made of, for a download that judges the head by rules
  // of its own: nothing is followed or checked here. Each may fail with
  // MavuDownloadCancelled.
  //
  // Sends a GET for `url` with only `headers` of its own; answers the head,
  // or how the exchange ended before one came.
  QCoro::Task<std::variant<Head, End>> exchange(QUrl url, Headers headers = {});
  // After a head: the body into `partPath` (created, or emptied), stopped as
  // soon as more than `limit` bytes came; `length` (-1 when unknown) only
  // paces the progress. Answers how the body ended.
  QCoro::Task<End> receive(QString partPath, qint64 limit, qint64 length);
  // Drops the exchange and closes the partial file once every write has
  // landed, synced to the disk when asked; answers the writer's first error
  // number (0 for none). No write lands after it.
  QCoro::Task<int> close(bool sync);
  // Ends the transfer's thread (its client and connection go there) without
  // the caller waiting on it; the fetch is then deleted at once. Nothing else
  // is called after it.
  QCoro::Task<void> shutDown();

  // The transfer's side on its own thread.
  class Receiver;

 private:
  friend class Receiver;

  // Suspends the transfer until something it waits for happens. One queued
  // wake-up however many things happen at once: a second resume of the same
  // wait would run a frame that has moved on.
  struct Wait {
    MavuCacheFetch* fetch;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { fetch->_waiter = handle; }
    void await_resume() const noexcept {}
  };
  void poke();
  void endThread();
  void checkCancelled() const;
  void open(const QUrl& url, Headers headers);
  void stopReceiving();
  [[noreturn]] void failTransfer(MavuHttpTransfer::Outcome outcome) const;
  // From the receiver, on this object's thread; an earlier exchange's are dropped.
  void headed(quint64 generation, Head head);
  void progressed(quint64 generation, double fraction);
  void ended(quint64 generation, End end);

  QUrl _site;
  MavuCacheTimings _timings;
  std::shared_ptr<QThreadPool> _writer;
  Hooks _hooks;
  QThread _thread;
  Receiver* _receiver = nullptr;  // lives on _thread, deleted there
  quint64 _generation = 0;
  std::optional<Head> _head;
  std::optional<End> _end;
  bool _aborted = false;
  bool _receiverGone = false;
  std::shared_ptr<Part> _part;
  std::coroutine_handle<> _waiter;
  bool _wakeQueued = false;
};
