#include "services/gateway/mavu_http_client.h"

#include <QFile>
#include <QSocketNotifier>

#include <QtConcurrent/QtConcurrent>

#include <curl/curl.h>
#ifndef Q_OS_WIN
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#endif

#ifdef Q_OS_WIN
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "services/gateway/mavu_curl_library.h"

namespace {

const MavuCurlLibrary& libcurl() { return MavuCurlLibrary::get(); }

// Idle connections the pool keeps (each is dropped after the idle time-out
// anyway); far above what bursts of calls and downloads open at once.
constexpr long kPoolSize = 256;
// Easy handles kept for reuse (about 20 KiB each); more are made when more
// exchanges run at once and freed when they end.
constexpr size_t kIdleEasies = 16;

void initCurl() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (libcurl().globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw std::runtime_error("libcurl cannot start");
    }
  });
}

// The system store as a PEM bundle (Linux: the file libcurl was built to use).
QByteArray systemCaBundle() {
  CURL* probe = libcurl().easyInit();
  if (!probe) return {};
  char* path = nullptr;
  QByteArray bundle;
  if (libcurl().easyGetinfo(probe, CURLINFO_CAINFO, &path) == CURLE_OK && path) {
    QFile file(QString::fromLocal8Bit(path));
    if (file.open(QIODevice::ReadOnly)) bundle = file.readAll();
  }
  libcurl().easyCleanup(probe);
  if (!bundle.isEmpty() && !bundle.endsWith('\n')) bundle.append('\n');
  return bundle;
}

#ifndef Q_OS_WIN
// The trusted roots of one bundle, parsed once per process on a worker:
// parsing the system store takes tens of milliseconds of CPU, which libcurl
// would spend on the UI thread at the first connection of every client (the
// client's own and the picture loader's). Null when it holds no certificate.
QFuture<X509_STORE*> trustStore(const QByteArray& pem) {
  static std::mutex lock;
  // Never destroyed: the stores live as long as the process, and a table torn
  // down at exit would leave them unreachable for the leak checker.
  static auto* stores = new QHash<QByteArray, QFuture<X509_STORE*>>();
  const std::lock_guard<std::mutex> guard(lock);
  auto known = stores->constFind(pem);
  if (known != stores->cend()) return *known;
  QFuture<X509_STORE*> parsing = QtConcurrent::run([pem]() -> X509_STORE* {
    BIO* bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    if (!bio) return nullptr;
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!infos) return nullptr;
    X509_STORE* store = X509_STORE_new();
    int added = 0;
    for (int i = 0; store && i < sk_X509_INFO_num(infos); ++i) {
      X509_INFO* info = sk_X509_INFO_value(infos, i);
      if (info->x509 && X509_STORE_add_cert(store, info->x509) == 1) ++added;
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    if (store && added == 0) {
      X509_STORE_free(store);
      store = nullptr;
    }
    // Kept for the process's life: every client of this bundle shares it.
    return store;
  });
  stores->insert(pem, parsing);
  return parsing;
}
#endif

MavuHttpTransfer::Outcome classify(CURLcode code, long osErrno, const QByteArray& text) {
  using Outcome = MavuHttpTransfer::Outcome;
  switch (code) {
    case CURLE_OK:
      return Outcome::Response;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_INTERFACE_FAILED:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_FAIL_REWIND:
    case CURLE_ABORTED_BY_CALLBACK:
      return Outcome::Network;
    case CURLE_OPERATION_TIMEDOUT:
      return Outcome::Timeout;
    case CURLE_SSL_CONNECT_ERROR:
      // A connection reset or closed during the handshake is a socket failure.
      if (osErrno != 0 || text.contains("SSL_ERROR_SYSCALL") || text.contains("unexpected eof")) {
        return Outcome::Network;
      }
      return Outcome::Tls;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return Outcome::Tls;
    default:
      return Outcome::Protocol;
  }
}

// A socket has a peer once its TCP handshake is done; before, the call fails.
bool tcpConnected(qintptr socket) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  return ::getpeername(static_cast<curl_socket_t>(socket), reinterpret_cast<sockaddr*>(&peer),
                       &length) == 0;
}

bool headerTextIsSafe(const QByteArray& text) {
  return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

}  // namespace

// ---------------------------------------------------------------------------
// Client

// A socket of the pool, from its opening until libcurl closes it. Notifiers
// outlive libcurl's interest: every change of the poll set wakes the event
// loop, so a pooled connection keeps its read notifier between exchanges and
// has it switched off only if it turns readable while no exchange wants it.
struct MavuHttpClient::Socket {
  qintptr fd = -1;
  CURL* easy = nullptr;  // the exchange using it; none while it idles in the pool
  int wanted = 0;        // CURL_POLL_* libcurl asked for last
  QSocketNotifier* read = nullptr;
  QSocketNotifier* write = nullptr;
};

struct MavuHttpClient::Curl {
  CURLM* multi = nullptr;
  CURLSH* share = nullptr;  // TLS sessions, kept across pool closes
  int attached = 0;
};

// An easy handle and what it keeps between the exchanges it serves.
struct MavuCurlEasy {
  CURL* handle = nullptr;
  // The header list built for `headerSource`; the next exchange with the same
  // headers (every gateway call of one session) sends it as it stands.
  curl_slist* headers = nullptr;
  QList<std::pair<QByteArray, QByteArray>> headerSource;
  char error[CURL_ERROR_SIZE] = {};

  ~MavuCurlEasy() {
    if (handle) libcurl().easyCleanup(handle);
    if (headers) libcurl().slistFreeAll(headers);
  }
};

// libcurl's callbacks, with its exact signatures. They only record what
// happened; events reach receivers after libcurl returns.
struct MavuCurlCallbacks {
  static int onSocket(CURL* easy, curl_socket_t socket, int what, void* client, void* socketData) {
    auto* self = static_cast<MavuHttpClient*>(client);
    self->watch(static_cast<qintptr>(socket), what,
                static_cast<MavuHttpClient::Socket*>(socketData));
    MavuHttpClient::Socket* known = self->_sockets.value(static_cast<qintptr>(socket));
    if (known && what != CURL_POLL_REMOVE) known->easy = easy;
    return 0;
  }

  static int onCloseSocket(void* client, curl_socket_t socket) {
    static_cast<MavuHttpClient*>(client)->forget(static_cast<qintptr>(socket));
#ifdef Q_OS_WIN
    return ::closesocket(socket);
#else
    return ::close(socket);
#endif
  }

  static int onTimer(CURLM*, long timeoutMs, void* client) {
    auto* self = static_cast<MavuHttpClient*>(client);
    if (timeoutMs < 0) {
      self->_curlTimer.stop();
    } else {
      // Zero runs from the event loop at once: libcurl must not be re-entered here.
      self->_curlTimer.start(static_cast<int>(timeoutMs));
    }
    return 0;
  }

  static int onSocketOption(void* self, curl_socket_t, curlsocktype purpose) {
    auto* transfer = static_cast<MavuHttpTransfer*>(self);
    // A new TCP connection is being attempted (the first of them starts the limit).
    if (purpose == CURLSOCKTYPE_IPCXN && !transfer->_sent && transfer->_connectBy.isForever()) {
      transfer->_connectBy = QDeadlineTimer(transfer->_request.limits.connect, Qt::PreciseTimer);
      transfer->armLimit();
    }
    return CURL_SOCKOPT_OK;
  }

  static int onPrerequest(void* self, char*, char*, int, int) {
    auto* transfer = static_cast<MavuHttpTransfer*>(self);
    // libcurl sends a request again on a fresh connection when a reused one
    // died before answering; the server may already have it, so never.
    if (transfer->_sent) {
      transfer->_resendRefused = true;
      return CURL_PREREQFUNC_ABORT;
    }
    transfer->_sent = true;
    transfer->_connectBy = QDeadlineTimer(QDeadlineTimer::Forever);
    transfer->_phaseBy = QDeadlineTimer(transfer->_request.limits.headers, Qt::PreciseTimer);
    transfer->armLimit();
    return CURL_PREREQFUNC_OK;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<MavuHttpTransfer*>(self);
    const size_t length = size * count;
    if (transfer->_headersDone) return length;  // trailers
    QByteArray line(data, static_cast<qsizetype>(length));
    line = line.trimmed();
    if (line.startsWith("HTTP/")) {
      // A new status line: an interim answer's headers are forgotten.
      transfer->_responseHeaders.clear();
      const QList<QByteArray> parts = line.split(' ');
      transfer->_status = parts.value(1).toInt();
    } else if (line.isEmpty()) {
      if (transfer->_status >= 200) {
        transfer->_headersDone = true;
        transfer->_phaseBy = QDeadlineTimer(transfer->_request.limits.body, Qt::PreciseTimer);
        transfer->armLimit();
      }
    } else {
      const qsizetype colon = line.indexOf(':');
      if (colon > 0) {
        transfer->_responseHeaders.append(
            {line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
      }
    }
    return length;
  }

  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<MavuHttpTransfer*>(self);
    if (const auto& sink = transfer->_request.bodySink) {
      // Not taken: libcurl keeps the bytes until reading resumes.
      return sink(QByteArrayView(data, static_cast<qsizetype>(size * count)))
                 ? size * count
                 : CURL_WRITEFUNC_PAUSE;
    }
    transfer->_pending.append(data, static_cast<qsizetype>(size * count));
    return size * count;
  }

#ifndef Q_OS_WIN
  // Each new connection verifies against the client's parsed roots; without
  // them the connection fails (its store stays empty).
  static CURLcode onSslContext(CURL*, void* context, void* self) {
    X509_STORE* store = static_cast<MavuHttpClient*>(self)->_trust.result();
    if (!store) return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(context), store);
    return CURLE_OK;
  }
#endif
};

MavuHttpClient::MavuHttpClient(Options options, QObject* parent)
    : QObject(parent), _options(std::move(options)), _curl(std::make_unique<Curl>()) {
  initCurl();
#ifndef Q_OS_WIN
  _trust = trustStore(systemCaBundle() + _options.extraCaPem);
#else
  _caBundle = _options.extraCaPem;
#endif
  _curl->share = libcurl().shareInit();
  if (!_curl->share) throw std::runtime_error("libcurl cannot share TLS sessions");
  libcurl().shareSetopt(_curl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);

  _curlTimer.setSingleShot(true);
  connect(&_curlTimer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
  _idleTimer.setSingleShot(true);
  connect(&_idleTimer, &QTimer::timeout, this, [this] { idleTimerFired(); });
}

MavuHttpClient::~MavuHttpClient() {
  const QList<MavuHttpTransfer*> live = _transfers;
  _transfers.clear();
  for (MavuHttpTransfer* transfer : live) {
    if (transfer->_attached) {
      libcurl().multiRemoveHandle(_curl->multi, transfer->_easy->handle);
      transfer->_attached = false;
    }
    if (transfer->_easy) libcurl().easySetopt(transfer->_easy->handle, CURLOPT_SHARE, nullptr);
    transfer->_client = nullptr;
    transfer->end(MavuHttpTransfer::Outcome::Network, QStringLiteral("Connection closed"));
  }
  _curl->attached = 0;
  closePool();
  _idleEasies.clear();
  libcurl().shareCleanup(_curl->share);
}

MavuHttpClient::Curl& MavuHttpClient::curl() {
  if (!_curl->multi) {
    CURLM* multi = libcurl().multiInit();
    if (!multi) throw std::runtime_error("libcurl cannot make a connection pool");
    libcurl().multiSetopt(multi, CURLMOPT_SOCKETFUNCTION, &MavuCurlCallbacks::onSocket);
    libcurl().multiSetopt(multi, CURLMOPT_SOCKETDATA, this);
    libcurl().multiSetopt(multi, CURLMOPT_TIMERFUNCTION, &MavuCurlCallbacks::onTimer);
    libcurl().multiSetopt(multi, CURLMOPT_TIMERDATA, this);
    // No cap per host or in total: calls never wait for each other's connections.
    libcurl().multiSetopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 0L);
    libcurl().multiSetopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, 0L);
    libcurl().multiSetopt(multi, CURLMOPT_MAXCONNECTS, kPoolSize);
    libcurl().multiSetopt(multi, CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
    _curl->multi = multi;
  }
  return *_curl;
}

std::unique_ptr<MavuCurlEasy> MavuHttpClient::takeEasy() {
  if (!_idleEasies.empty()) {
    std::unique_ptr<MavuCurlEasy> easy = std::move(_idleEasies.back());
    _idleEasies.pop_back();
    return easy;
  }
  auto made = std::make_unique<MavuCurlEasy>();
  made->handle = libcurl().easyInit();
  if (!made->handle) throw std::runtime_error("libcurl cannot make a request");
  CURL* easy = made->handle;
  libcurl().easySetopt(easy, CURLOPT_ERRORBUFFER, made->error);
  libcurl().easySetopt(easy, CURLOPT_NOSIGNAL, 1L);
  libcurl().easySetopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  libcurl().easySetopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  libcurl().easySetopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // Straight to the server: no proxy from the environment.
  libcurl().easySetopt(easy, CURLOPT_PROXY, "");
  libcurl().easySetopt(easy, CURLOPT_TCP_NODELAY, 1L);
  libcurl().easySetopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(_options.idleTimeout.count()));
  // Bodies reach the caller as the server sent them.
  libcurl().easySetopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  libcurl().easySetopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  libcurl().easySetopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef Q_OS_WIN
  libcurl().easySetopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
  libcurl().easySetopt(easy, CURLOPT_CAPATH, nullptr);
#ifndef Q_OS_WIN
  // The roots come parsed (onSslContext), not from a file libcurl reads.
  libcurl().easySetopt(easy, CURLOPT_CAINFO, nullptr);
  libcurl().easySetopt(easy, CURLOPT_SSL_CTX_FUNCTION, &MavuCurlCallbacks::onSslContext);
  libcurl().easySetopt(easy, CURLOPT_SSL_CTX_DATA, this);
#endif
  if (!_caBundle.isEmpty()) {
    // Not copied: the client's bundle outlives every exchange that can still run.
    curl_blob blob{_caBundle.data(), static_cast<size_t>(_caBundle.size()), CURL_BLOB_NOCOPY};
    libcurl().easySetopt(easy, CURLOPT_CAINFO_BLOB, &blob);
  }
  libcurl().easySetopt(easy, CURLOPT_SHARE, _curl->share);
  libcurl().easySetopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &MavuCurlCallbacks::onCloseSocket);
  libcurl().easySetopt(easy, CURLOPT_CLOSESOCKETDATA, this);
  libcurl().easySetopt(easy, CURLOPT_SOCKOPTFUNCTION, &MavuCurlCallbacks::onSocketOption);
  libcurl().easySetopt(easy, CURLOPT_PREREQFUNCTION, &MavuCurlCallbacks::onPrerequest);
  libcurl().easySetopt(easy, CURLOPT_HEADERFUNCTION, &MavuCurlCallbacks::onHeader);
  libcurl().easySetopt(easy, CURLOPT_WRITEFUNCTION, &MavuCurlCallbacks::onBody);
  return made;
}

void MavuHttpClient::giveBack(std::unique_ptr<MavuCurlEasy> easy) {
  if (_idleEasies.size() >= kIdleEasies) return;
  // No socket may still name the handle as its exchange's.
  for (Socket* socket : std::as_const(_sockets)) {
    if (socket->easy == easy->handle) socket->easy = nullptr;
  }
  _idleEasies.push_back(std::move(easy));
}

// libcurl asked to be run at once (a zero time-out, normally taken from the
// event loop's next turn): run it now.
void MavuHttpClient::runDueStep() {
  if (_acting || !_curlTimer.isActive() || _curlTimer.interval() != 0) return;
  _curlTimer.stop();
  act(CURL_SOCKET_TIMEOUT, 0);
}

std::unique_ptr<MavuHttpTransfer> MavuHttpClient::start(MavuHttpRequest request) {
  std::unique_ptr<MavuHttpTransfer> transfer(new MavuHttpTransfer(this, std::move(request)));
  if (!transfer->_refusedHeader.isEmpty()) {
    // A line break would start a header of its own and NUL cuts the line short.
    transfer->end(MavuHttpTransfer::Outcome::Network,
                  QStringLiteral("header %1 holds a line break or NUL")
                      .arg(QString::fromLatin1(transfer->_refusedHeader)));
    return transfer;
  }
  attach(transfer.get());
  return transfer;
}

int MavuHttpClient::runningCount() const {
  return static_cast<int>(std::count_if(_transfers.cbegin(), _transfers.cend(), [](auto* t) {
    return t->_outcome == MavuHttpTransfer::Outcome::Running;
  }));
}

void MavuHttpClient::attach(MavuHttpTransfer* transfer) {
  Curl& c = curl();
  _transfers.append(transfer);
  if (libcurl().multiAddHandle(c.multi, transfer->_easy->handle) != CURLM_OK) {
    transfer->end(MavuHttpTransfer::Outcome::Protocol, QStringLiteral("libcurl refused the call"));
    return;
  }
  transfer->_attached = true;
  ++c.attached;
}

void MavuHttpClient::detach(MavuHttpTransfer* transfer) {
  if (transfer->_attached) {
    libcurl().multiRemoveHandle(_curl->multi, transfer->_easy->handle);
    transfer->_attached = false;
    // Every connection is idle from here; the pool goes when none is used again in time.
    if (--_curl->attached == 0) {
      _idleBy = QDeadlineTimer(_options.idleTimeout);
      if (!_idleTimer.isActive()) _idleTimer.start(_options.idleTimeout);
    }
  }
}

// The idle timer is neither stopped by a new exchange nor restarted by each
// end (two timer changes per call): when it fires early it is set again for
// what is left of the idle time.
void MavuHttpClient::idleTimerFired() {
  if (_curl->attached > 0) return;  // set again when the last exchange ends
  if (!_idleBy.hasExpired()) {
    _idleTimer.start(static_cast<int>(std::max<qint64>(1, _idleBy.remainingTime())));
    return;
  }
  closePool();
}

void MavuHttpClient::closePool() {
  if (!_curl->multi || _curl->attached > 0) return;
  _curlTimer.stop();
  libcurl().multiCleanup(_curl->multi);  // closes every connection through onCloseSocket
  _curl->multi = nullptr;
  for (qintptr fd : _sockets.keys()) forget(fd);
  _idleEasies.clear();
}

void MavuHttpClient::forget(qintptr fd) {
  Socket* socket = _sockets.take(fd);
  if (!socket) return;
  // Deferred: the notifier may be the one whose signal is running now.
  for (QSocketNotifier* notifier : {socket->read, socket->write}) {
    if (!notifier) continue;
    notifier->setEnabled(false);
    notifier->deleteLater();
  }
  delete socket;
}

void MavuHttpClient::watch(qintptr fd, int what, Socket* known) {
  Socket* socket = known ? known : _sockets.value(fd);
  if (what == CURL_POLL_REMOVE) {
    if (!socket) return;
    // Idle in the pool: the read notifier stays (see Socket); writability
    // is nearly always true, so the write notifier cannot.
    socket->wanted = 0;
    socket->easy = nullptr;
    if (socket->write) socket->write->setEnabled(false);
    return;
  }
  if (!socket) {
    socket = new Socket;
    socket->fd = fd;
    _sockets.insert(fd, socket);
  }
  if (!known) libcurl().multiAssign(_curl->multi, static_cast<curl_socket_t>(fd), socket);
  socket->wanted = what;
  const auto notifier = [this, fd](QSocketNotifier*& slot, QSocketNotifier::Type type, int events,
                                   bool wanted) {
    if (!wanted) {
      if (slot && type == QSocketNotifier::Write) slot->setEnabled(false);
      return;
    }
    if (!slot) {
      slot = new QSocketNotifier(fd, type, this);
      connect(slot, &QSocketNotifier::activated, this, [this, fd, events] { act(fd, events); });
    }
    slot->setEnabled(true);
  };
  notifier(socket->read, QSocketNotifier::Read, CURL_CSELECT_IN,
           what == CURL_POLL_IN || what == CURL_POLL_INOUT);
  notifier(socket->write, QSocketNotifier::Write, CURL_CSELECT_OUT,
           what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
}

void MavuHttpClient::act(qintptr socket, int events) {
  if (!_curl->multi || _acting) return;
  if (socket != CURL_SOCKET_TIMEOUT) {
    Socket* known = _sockets.value(socket);
    const bool wantsIn =
        known && (known->wanted == CURL_POLL_IN || known->wanted == CURL_POLL_INOUT);
    if (known && events == CURL_CSELECT_IN && !wantsIn) {
      // A pooled connection the server closed or wrote to: libcurl checks it
      // before reusing it; until then it must not keep waking the loop.
      if (known->read) known->read->setEnabled(false);
      return;
    }
  }
  int running = 0;
  _acting = true;
  libcurl().multiSocketAction(_curl->multi, static_cast<curl_socket_t>(socket), events, &running);
  _acting = false;
  afterAction();
}

void MavuHttpClient::afterAction() {
  QPointer<MavuHttpClient> self(this);
  int left = 0;
  while (self && _curl->multi) {
    CURLMsg* message = libcurl().multiInfoRead(_curl->multi, &left);
    if (!message) break;
    if (message->msg != CURLMSG_DONE) continue;
    // The message dies with the handle's removal: take what it says first.
    CURL* easy = message->easy_handle;
    const CURLcode code = message->data.result;
    MavuHttpTransfer* transfer = nullptr;
    libcurl().easyGetinfo(easy, CURLINFO_PRIVATE, &transfer);
    if (!transfer) continue;
    detach(transfer);
    // From libcurl's messages the end is told at once: nothing of libcurl is
    // on the stack, and the loop stops if the receiver deleted the client.
    transfer->_finishNow = true;
    transfer->completed(code);
  }
  if (!self) return;
  QList<QPointer<MavuHttpTransfer>> live;
  live.reserve(_transfers.size());
  for (MavuHttpTransfer* transfer : std::as_const(_transfers)) live.append(transfer);
  for (const QPointer<MavuHttpTransfer>& transfer : live) {
    if (!transfer || transfer->_outcome != MavuHttpTransfer::Outcome::Running) continue;
    transfer->checkConnected();
    transfer->deliver();
  }
}

// ---------------------------------------------------------------------------
// Transfer

bool MavuHttpTransferEnd::await_ready() const noexcept {
  return _transfer.outcome() != MavuHttpTransfer::Outcome::Running;
}

bool MavuHttpTransferEnd::await_suspend(std::coroutine_handle<> awaiting) {
  // Only now may the exchange end: the caller is ready for it. Before, in
  // start(), an end would have come before anyone could hear it.
  if (_transfer._client && _transfer._attached) _transfer._client->runDueStep();
  if (_transfer.outcome() != MavuHttpTransfer::Outcome::Running) return false;
  // The connection dies with the transfer, which the awaiting frame owns.
  QObject::connect(
      &_transfer, &MavuHttpTransfer::finished, &_transfer, [awaiting] { awaiting.resume(); },
      Qt::SingleShotConnection);
  return true;
}

MavuHttpTransfer::MavuHttpTransfer(MavuHttpClient* client, MavuHttpRequest request)
    : _client(client), _request(std::move(request)) {
  for (const auto& [name, value] : std::as_const(_request.headers)) {
    if (!headerTextIsSafe(name) || !headerTextIsSafe(value)) {
      _refusedHeader = name;
      return;
    }
  }
  _easy = client->takeEasy();
  CURL* easy = _easy->handle;

  const QByteArray url = _request.url.toEncoded();
  libcurl().easySetopt(easy, CURLOPT_URL, url.constData());
  libcurl().easySetopt(easy, CURLOPT_PRIVATE, this);
  libcurl().easySetopt(easy, CURLOPT_SOCKOPTDATA, this);
  libcurl().easySetopt(easy, CURLOPT_PREREQDATA, this);
  libcurl().easySetopt(easy, CURLOPT_HEADERDATA, this);
  libcurl().easySetopt(easy, CURLOPT_WRITEDATA, this);
  libcurl().easySetopt(easy, CURLOPT_FRESH_CONNECT, _request.ownConnection ? 1L : 0L);
  libcurl().easySetopt(easy, CURLOPT_FORBID_REUSE, _request.ownConnection ? 1L : 0L);

  // The caller's headers, and libcurl's own ones switched off.
  if (!_easy->headers || _easy->headerSource != _request.headers) {
    if (_easy->headers) libcurl().slistFreeAll(std::exchange(_easy->headers, nullptr));
    bool hasAccept = false;
    bool hasContentType = false;
    for (const auto& [name, value] : std::as_const(_request.headers)) {
      const QByteArray lower = name.toLower();
      hasAccept = hasAccept || lower == "accept";
      hasContentType = hasContentType || lower == "content-type";
      // "name;" is libcurl's form of a header with an empty value.
      const QByteArray line = value.isEmpty() ? name + ';' : name + ": " + value;
      _easy->headers = libcurl().slistAppend(_easy->headers, line.constData());
    }
    _easy->headers = libcurl().slistAppend(_easy->headers, "Expect:");
    if (!hasAccept) _easy->headers = libcurl().slistAppend(_easy->headers, "Accept:");
    if (!hasContentType) _easy->headers = libcurl().slistAppend(_easy->headers, "Content-Type:");
    if (!_easy->headers) throw std::runtime_error("libcurl cannot hold the request headers");
    _easy->headerSource = _request.headers;
  }
  libcurl().easySetopt(easy, CURLOPT_HTTPHEADER, _easy->headers);

  if (_request.method == "POST") {
    libcurl().easySetopt(easy, CURLOPT_POST, 1L);
    libcurl().easySetopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(_request.body.size()));
    libcurl().easySetopt(easy, CURLOPT_POSTFIELDS, _request.body.constData());
  } else {
    // Setting the fields would make it a POST again; HTTPGET also undoes a
    // HEAD this handle made before.
    libcurl().easySetopt(easy, CURLOPT_HTTPGET, 1L);
    if (_request.method == "HEAD") libcurl().easySetopt(easy, CURLOPT_NOBODY, 1L);
  }

  // One timer per exchange, set for whichever limit is nearest.
  _limitTimer.setSingleShot(true);
  _limitTimer.setTimerType(Qt::PreciseTimer);
  connect(&_limitTimer, &QTimer::timeout, this, [this] { limitPassed(); });
  _phaseBy = QDeadlineTimer(_request.limits.open, Qt::PreciseTimer);
  armLimit();
}

void MavuHttpTransfer::armLimit() {
  const QDeadlineTimer nearest = std::min(_phaseBy, _connectBy);
  // A timer due before the nearest limit is kept: limitPassed() finds nothing
  // passed and sets it again. Most exchanges end before it, so each phase
  // need not restart it.
  if (_limitTimer.isActive() && !(nearest < _armedFor)) return;
  _armedFor = nearest;
  // remainingTime() is -1 for a deadline that never comes.
  const qint64 left =
      nearest.isForever() ? std::numeric_limits<qint64>::max() : nearest.remainingTime();
  _limitTimer.start(static_cast<int>(std::min<qint64>(left, std::numeric_limits<int>::max())));
}

void MavuHttpTransfer::limitPassed() {
  checkConnected();
  if (!_connectBy.isForever() && _connectBy.hasExpired()) {
    return end(Outcome::Network, QStringLiteral("Connection timed out"));
  }
  if (_phaseBy.hasExpired()) return end(Outcome::Timeout, QString());
  armLimit();
}

MavuHttpTransfer::~MavuHttpTransfer() {
  if (!_client) return;
  _client->detach(this);
  _client->_transfers.removeOne(this);
  // Only a handle that completed an exchange is reused; one cut short may
  // keep state of its failure (the OS error, for one).
  if (_easy && _outcome == Outcome::Response) _client->giveBack(std::move(_easy));
}

QByteArray MavuHttpTransfer::header(const QByteArray& name) const {
  for (auto it = _responseHeaders.crbegin(); it != _responseHeaders.crend(); ++it) {
    if (it->first == name) return it->second;
  }
  return {};
}

void MavuHttpTransfer::setReceiving(bool on) {
  if (!_easy || _outcome != Outcome::Running) return;
  // Resuming may hand libcurl's held bytes to onBody at once; they go out
  // with the next delivery.
  libcurl().easyPause(_easy->handle, on ? CURLPAUSE_CONT : CURLPAUSE_RECV);
}

int MavuHttpTransfer::headerCount(const QByteArray& name) const {
  return static_cast<int>(std::count_if(_responseHeaders.cbegin(), _responseHeaders.cend(),
                                        [&](const auto& entry) { return entry.first == name; }));
}

// libcurl's own connect time includes the TLS handshake, so the end of the
// TCP attempt is read from the sockets themselves.
void MavuHttpTransfer::checkConnected() {
  if (_connectBy.isForever() || !_client) return;
  for (const MavuHttpClient::Socket* socket : std::as_const(_client->_sockets)) {
    if (socket->easy == _easy->handle && tcpConnected(socket->fd)) {
      _connectBy = QDeadlineTimer(QDeadlineTimer::Forever);
      armLimit();
      return;
    }
  }
}

void MavuHttpTransfer::deliver() {
  QPointer<MavuHttpTransfer> self(this);
  if (_headersDone && !_headersDelivered) {
    _headersDelivered = true;
    Q_EMIT headersReceived();
    if (!self) return;
  }
  if (!_pending.isEmpty()) {
    const QByteArray piece = std::exchange(_pending, QByteArray());
    Q_EMIT received(piece);
  }
}

void MavuHttpTransfer::completed(int code) {
  if (_outcome != Outcome::Running) return;
  checkConnected();
  QPointer<MavuHttpTransfer> self(this);
  deliver();
  if (!self) return;
  const auto result = static_cast<CURLcode>(code);
  long osErrno = 0;
  libcurl().easyGetinfo(_easy->handle, CURLINFO_OS_ERRNO, &osErrno);
  const QByteArray text =
      QByteArray(_easy->error[0] ? _easy->error : libcurl().easyStrerror(result));
  if (result == CURLE_OK) {
    long status = 0;
    libcurl().easyGetinfo(_easy->handle, CURLINFO_RESPONSE_CODE, &status);
    _status = static_cast<int>(status);
    return end(Outcome::Response, QString());
  }
  if (_resendRefused) {
    return end(Outcome::Network, QStringLiteral("Connection closed by the server"));
  }
  end(classify(result, osErrno, text), QString::fromUtf8(text));
}

void MavuHttpTransfer::end(Outcome outcome, QString errorText) {
  if (_outcome != Outcome::Running) return;
  _outcome = outcome;
  _errorText = std::move(errorText);
  _limitTimer.stop();
  if (_client) _client->detach(this);
  if (_finishNow) {
    Q_EMIT finished();
    return;
  }
  // Queued: the receiver may delete this transfer or its client.
  QMetaObject::invokeMethod(
      this, [this] { Q_EMIT finished(); }, Qt::QueuedConnection);
}
