// One transfer of the offline cache: a streaming GET on a connection of its
// own, redirects followed by hand and each one checked against the site, the
// body appended to the partial file on a writer thread in arrival order.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

class MavuHttpClient;
class MavuHttpTransfer;
class QThreadPool;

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

  // The writer pool is shared: a fetch may finish after whoever started it.
  MavuCacheFetch(MavuHttpClient& client, QUrl site, MavuCacheTimings timings,
                 std::shared_ptr<QThreadPool> writer, Hooks hooks, QObject* parent = nullptr);
  ~MavuCacheFetch() override;

  // Fetches `url` into `partPath` (created, or emptied) and answers the count
  // of bytes received; the partial file is synced and closed on success. Fails
  // with MavuCacheError or MavuDownloadCancelled; the caller removes the file.
  QCoro::Task<qint64> run(QUrl url, qint64 limit, QString partPath);
  // Closes the connection at once; a running read ends.
  void abort();

  // The partial file between the transfer and its writer.
  struct Part;

 private:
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
  void arm(std::chrono::milliseconds limit);
  void checkCancelled() const;
  void start(const QUrl& url);
  [[noreturn]] void failTransfer() const;
  void append(QByteArray piece);
  QCoro::Task<void> closePart(bool sync);

  MavuHttpClient& _client;
  QUrl _site;
  MavuCacheTimings _timings;
  std::shared_ptr<QThreadPool> _writer;
  Hooks _hooks;
  std::unique_ptr<MavuHttpTransfer> _transfer;
  QList<QByteArray> _pieces;
  QTimer _limit;
  bool _expired = false;
  bool _aborted = false;
  bool _head = false;
  bool _ended = false;
  std::shared_ptr<Part> _part;
  QFuture<void> _writes;
  std::coroutine_handle<> _waiter;
  bool _wakeQueued = false;
};
