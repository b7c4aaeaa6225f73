#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QSocketNotifier;
struct x509_store_st;
class MavuHttpTransfer;
struct MavuCurlEasy;

// Awaits the end of an exchange, resumed straight from the transport's own
// emission of `finished`. QCoro's signal awaiter resumes through a queued
// event: one more wake-up and loop turn for every call.
class MavuHttpTransferEnd {
 public:
  explicit MavuHttpTransferEnd(MavuHttpTransfer& transfer) : _transfer(transfer) {}
  bool await_ready() const noexcept;
  // Runs libcurl's first step for the exchange right here, so the request
  // goes out without waiting for the event loop; false when that ended it.
  bool await_suspend(std::coroutine_handle<> awaiting);
  void await_resume() const noexcept {}

 private:
  MavuHttpTransfer& _transfer;
};

// How long each phase of one exchange may take.
struct MavuHttpLimits {
  // The TCP connection attempt, from the socket being opened until TCP is up.
  std::chrono::milliseconds connect{12000};
  // Name lookup, connection and TLS handshake together, until the request can be written.
  std::chrono::milliseconds open{15000};
  // From the request written until the response headers.
  std::chrono::milliseconds headers{25000};
  // From the response headers until the end of the body.
  std::chrono::milliseconds body{25000};
};

// One HTTPS exchange. Only the given headers are sent, besides Host and, for a
// body, Content-Length; redirects are not followed and bodies are passed on
// as they came (no decompression).
struct MavuHttpRequest {
  QUrl url;
  QByteArray method = "GET";  // "GET", "HEAD" or "POST"
  QList<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;  // POST only
  MavuHttpLimits limits;
  // A connection of its own, closed when the exchange ends: for long
  // streams and outside hosts that must not hold or share a pooled one.
  bool ownConnection = false;
  // When set, body bytes go here as libcurl hands them over, instead of
  // `received`: on the client's thread, from inside libcurl, so it must not
  // call the transfer or the client. For a long download that copies them
  // into buffers of its own rather than a new one for each piece. Answering
  // false takes nothing and pauses reading; setReceiving(true) hands the
  // same bytes over again.
  std::function<bool(QByteArrayView)> bodySink;
};

// An HTTP/1.1 client over libcurl's multi interface, driven from the Qt event
// loop of its thread with socket notifiers and one timer. Keep-alive
// connections are pooled without a per-host cap, so any number of exchanges
// run at once; a pool left idle for `idleTimeout` is closed. Certificate and
// host checks are always on, against the system store plus `extraCaPem`.
class MavuHttpClient : public QObject {
  Q_OBJECT

 public:
  struct Options {
    std::chrono::seconds idleTimeout{15};
    // PEM certificates trusted besides the system store.
    QByteArray extraCaPem;
  };

  explicit MavuHttpClient(Options options, QObject* parent = nullptr);
  // Drops every connection; exchanges still running end as network errors.
  ~MavuHttpClient() override;

  // Starts an exchange; it runs until it ends or the returned object is deleted.
  // A header name or value with CR, LF or NUL ends it unsent as a network error.
  std::unique_ptr<MavuHttpTransfer> start(MavuHttpRequest request);
  // Exchanges started and not yet ended (diagnostics; suites wait for none).
  int runningCount() const;

 private:
  friend class MavuHttpTransfer;
  friend class MavuHttpTransferEnd;
  friend struct MavuCurlCallbacks;
  struct Socket;
  struct Curl;

  Curl& curl();
  std::unique_ptr<MavuCurlEasy> takeEasy();
  void giveBack(std::unique_ptr<MavuCurlEasy> easy);
  void runDueStep();
  void attach(MavuHttpTransfer* transfer);
  void detach(MavuHttpTransfer* transfer);
  void act(qintptr socket, int events);
  void afterAction();
  void watch(qintptr socket, int what, Socket* known);
  void forget(qintptr socket);
  void closePool();
  void idleTimerFired();

  Options _options;
  // With extra CAs on Windows: a blob of them (the system store is Windows'
  // own). Elsewhere the system bundle plus them, parsed once per process.
  QByteArray _caBundle;
  QFuture<x509_store_st*> _trust;
  std::unique_ptr<Curl> _curl;
  QTimer _curlTimer;
  QTimer _idleTimer;
  QDeadlineTimer _idleBy;  // when the pool, idle since its last exchange ended, goes
  QHash<qintptr, Socket*> _sockets;
  QList<MavuHttpTransfer*> _transfers;
  // Easy handles of ended exchanges, with the options every exchange shares
  // already set: making one per call costs more than a loopback call's I/O.
  std::vector<std::unique_ptr<MavuCurlEasy>> _idleEasies;
  bool _acting = false;
};

// One exchange of a MavuHttpClient. Its signals come from the event loop or
// from an awaiting of `ended()` (of this or another exchange), never from
// inside libcurl; a receiver of `finished` may delete the transfer or the
// client.
class MavuHttpTransfer : public QObject {
  Q_OBJECT

 public:
  enum class Outcome {
    Running,
    Response,  // a whole response arrived; status() and the body are valid
    Timeout,   // a phase limit other than the TCP attempt passed
    Network,   // socket failure, the TCP attempt limit, a dropped connection, a closed client
    Tls,       // certificate or TLS protocol failure
    Protocol,  // an HTTP protocol error
  };

  ~MavuHttpTransfer() override;

  Outcome outcome() const { return _outcome; }
  // The connection was open and the request was handed to it; the server may have it.
  bool sent() const { return _sent; }
  int status() const { return _status; }
  // A response header by lower-case name (the last one of that name).
  QByteArray header(const QByteArray& name) const;
  // How many response headers have that lower-case name.
  int headerCount(const QByteArray& name) const;
  // Stops reading the body (the server's sending stalls once the socket's
  // buffers are full) or reads on; for a receiver slower than the network.
  void setReceiving(bool on);
  // What went wrong, in the transport's words (empty for Response and Timeout).
  const QString& errorText() const { return _errorText; }
  // `co_await transfer.ended()`: done at once when the outcome is known.
  MavuHttpTransferEnd ended() { return MavuHttpTransferEnd(*this); }

 Q_SIGNALS:
  void headersReceived();
  void received(const QByteArray& piece);
  void finished();

 private:
  friend class MavuHttpClient;
  friend class MavuHttpTransferEnd;
  friend struct MavuCurlCallbacks;

  MavuHttpTransfer(MavuHttpClient* client, MavuHttpRequest request);

  void armLimit();
  void limitPassed();
  void checkConnected();
  void deliver();
  void completed(int code);
  void end(Outcome outcome, QString errorText);

  QPointer<MavuHttpClient> _client;
  MavuHttpRequest _request;
  std::unique_ptr<MavuCurlEasy> _easy;  // none for a request refused unsent
  // The open step's, then the headers', then the body's limit; the TCP
  // attempt's runs beside the open step's.
  QDeadlineTimer _phaseBy;
  QDeadlineTimer _connectBy{QDeadlineTimer::Forever};
  QTimer _limitTimer;
  QDeadlineTimer _armedFor;  // when _limitTimer, if active, fires
  QList<std::pair<QByteArray, QByteArray>> _responseHeaders;
  QByteArray _pending;  // body bytes not yet delivered
  QString _errorText;
  QByteArray _refusedHeader;  // a header that cannot be sent as it stands; nothing is sent
  Outcome _outcome = Outcome::Running;
  int _status = 0;
  bool _sent = false;
  bool _resendRefused = false;
  bool _headersDone = false;
  bool _headersDelivered = false;
  bool _attached = false;
  bool _finishNow = false;
};
