/*
 * Runs a one-file HTTP exchange over TCP as a set of coroutines. start() binds a port and builds
 * the pairing, accept() wraps each socket in a Connection, and serve() reads one request from it
 * and routes its path to the probe, offer or file handler. The approved offer kept in _accepted
 * lets a later file request from the same address through, while _busy admits one offer or file at
 * a time and probes pass beside it. Handlers return a status, serve() sends it and closes the
 * receiver once a file was handed over. The receiver's coroutines can outlive it, so they test a
 * QPointer to it after an await.
 */
#include "services/share/mavu_share_receiver.h"

#include <QJsonObject>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "base/mavu_time_limit.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_json.h"
#include "services/share/mavu_share_download.h"
#include "services/share/mavu_share_local.h"
#include "services/share/mavu_share_request_parser.h"
#include "services/share/mavu_share_timings.h"

namespace {

using ms = std::chrono::milliseconds;

// What Qt may hold of a connection's input before the reader takes it: the
// rest waits in the kernel, so a sender cannot fill the memory faster than
// the reader needs its bytes.
constexpr qint64 kReadBuffer = 256 * 1024;

QByteArray reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 409:
      return "Conflict";
    default:
      return "Error";
  }
}

// Clamped because remainingTime() goes no lower than 0 for a passed deadline but gives -1 for one
// that lasts forever. Such a deadline would come out as 0 here, so readBody() tests isForever()
// first.
ms remainingOf(const QDeadlineTimer& deadline) {
  return ms(std::max<qint64>(0, deadline.remainingTime()));
}

}  // namespace

class MavuShareReceiver::Connection {
 public:
  explicit Connection(QTcpSocket* socket) : socket(socket) {
    socket->setReadBufferSize(kReadBuffer);
  }

  // Waits at most `limit` for input; false when none came or the connection ended.
  QCoro::Task<bool> more(ms limit) {
    if (!socket) co_return false;
    // Buffered bytes count before the connection state does, so input that arrived just ahead of a
    // disconnect can still be read.
    if (socket->bytesAvailable() > 0) co_return true;
    if (socket->state() != QAbstractSocket::ConnectedState || limit.count() <= 0) co_return false;
    mavu_signal_wait::Awaiter<bool> waiting;
    waiting.watchAny(socket.data(), &QIODevice::readyRead);
    // A disconnect ends the wait as well; without it a sender that left would hold the coroutine
    // for the full limit.
    waiting.watchAny(socket.data(), &QAbstractSocket::disconnected);
    waiting.limit(limit);
    co_await waiting.ending();
    // The socket deletes itself after a disconnect, so the pointer may have become null during the
    // wait.
    co_return socket && socket->bytesAvailable() > 0;
  }

  // The head, whole within `limit`; false when it did not come whole.
  QCoro::Task<bool> readHead(ms limit) {
    // One deadline covers the whole head: each wait gets only what is left of it, so slow pieces
    // do not renew the limit.
    const QDeadlineTimer deadline(limit);
    while (parser.state() == MavuShareRequestParser::State::Reading) {
      if (!socket) co_return false;
      if (socket->bytesAvailable() == 0) {
        const bool came = co_await more(remainingOf(deadline));
        if (!came) co_return false;
        continue;
      }
      const QByteArray chunk = socket->read(MavuShareRequestParser::kMaxHead + 1);
      const qsizetype used = parser.feed(chunk);
      // A read can run past the head into the body. With a 150-byte head in a 200-byte chunk,
      // feed() uses 150 and the other 50 go to pending, where readBody() finds them.
      if (parser.state() == MavuShareRequestParser::State::Done) pending = chunk.sliced(used);
    }
    co_return true;
  }

  // The body the head announced, when its framing is a single length and
  // it fits `cap`; each piece within `idle` of the last and, unless `total`
  // is negative, the whole within `total`. None for anything else; a body
  // over the cap is not read.
  QCoro::Task<std::optional<QByteArray>> readBody(qint64 cap, ms idle, ms total) {
    const MavuShareRequestParser::Head& head = parser.head();
    // Checked before the body is read or memory reserved, so the reserve below is bounded by the
    // cap.
    if (head.transferEncoding || head.lengthInvalid || !head.contentLength) co_return std::nullopt;
    const qint64 length = *head.contentLength;
    if (length > cap) co_return std::nullopt;
    // A sender that asked for it may hold its body back until this interim answer arrives, so it
    // is flushed before the first wait.
    if (head.expectContinue && socket) {
      socket->write("HTTP/1.1 100 Continue\r\n\r\n");
      socket->flush();
    }
    const QDeadlineTimer deadline =
        total.count() < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(total);
    QByteArray body;
    body.reserve(length);
    // Bytes beyond the announced length are discarded, since a connection serves one request.
    body.append(pending.left(length));
    pending.clear();
    while (body.size() < length) {
      if (!socket) co_return std::nullopt;
      const qint64 wanted = length - body.size();
      const qint64 available = std::min(socket->bytesAvailable(), wanted);
      if (available > 0) {
        const qsizetype had = body.size();
        body.resize(had + available);
        const qint64 read = socket->read(body.data() + had, available);
        // Shrinks the buffer to what was really read. A failed read gives -1, which leaves the
        // size as it was and falls through to the wait.
        body.resize(had + std::max<qint64>(0, read));
        if (read > 0) continue;
      }
      // The shorter limit wins: with an idle limit of 30 s and 12 s left of the total, the wait is
      // 12 s.
      const ms wait = deadline.isForever() ? idle : std::min(idle, remainingOf(deadline));
      const bool came = co_await more(wait);
      if (!came) co_return std::nullopt;
    }
    co_return body;
  }

  void answer(int status, const QByteArray& body = {}) {
    if (!socket) return;
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) +
                  "\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\nConnection: close\r\n\r\n" + body);
    // Into the kernel now: the receiver may go right after its last answer.
    socket->flush();
    // Closes after the written bytes have gone out, whereas drop() aborts and discards them.
    socket->disconnectFromHost();
  }

  void drop() {
    if (socket) socket->abort();
  }

  // Not owned: the socket deletes itself on disconnect, so this can turn null at each suspension
  // and is tested before use.
  QPointer<QTcpSocket> socket;
  QByteArray pending;
  MavuShareRequestParser parser;
};

QCoro::Task<std::unique_ptr<MavuShareReceiver>> MavuShareReceiver::start(
    Callbacks callbacks, std::optional<MavuSharePair::Wifi> wifi) {
  const QStringList hosts = co_await mavuShareLocalHosts();
  if (hosts.isEmpty()) throw MavuShareNoLocalNetwork();
  auto server = std::make_unique<QTcpServer>();
  // Port 0 lets the system choose, so listening must come before the pairing, which carries the
  // chosen port. Nothing suspends from here until the constructor connects newConnection, so no
  // connection is announced unheard.
  if (!server->listen(QHostAddress::AnyIPv4, 0)) throw MavuStateError(server->errorString());
  MavuSharePair pairing(hosts.mid(0, 8), server->serverPort(), MavuSharePair::freshKey(),
                        std::move(wifi), true);
  // The constructor takes the server over as its Qt child, which is why the unique_ptr gives it up
  // here.
  co_return std::unique_ptr<MavuShareReceiver>(
      new MavuShareReceiver(std::move(callbacks), std::move(pairing), server.release()));
}

MavuShareReceiver::MavuShareReceiver(Callbacks callbacks, MavuSharePair pairing, QTcpServer* server)
    : _callbacks(std::move(callbacks)), _pairing(std::move(pairing)), _server(server) {
  _server->setParent(this);
  // The displayed end, the monotonic deadline and the timer all derive from this one value; with
  // the default of 300000 ms that is five minutes.
  const ms lifetime = mavuShareTimings().receiverLifetime;
  _expiresAt = QDateTime::currentDateTime().addMSecs(lifetime.count());
  _deadline = QDeadlineTimer(lifetime);
  _expiry.setSingleShot(true);
  connect(&_expiry, &QTimer::timeout, this, [this] { expire(); });
  _expiry.start(lifetime);
  connect(_server, &QTcpServer::newConnection, this, [this] { accept(); });
}

MavuShareReceiver::~MavuShareReceiver() { close(true); }

std::chrono::milliseconds MavuShareReceiver::timeLeft() const {
  if (_closed) return ms(0);
  return remainingOf(_deadline);
}

void MavuShareReceiver::close(bool force) {
  if (_closed) return;
  // Set before the sockets abort and changed() is emitted, so code that runs in response already
  // sees a closed receiver and a nested close() returns at once.
  _closed = true;
  _expiry.stop();
  _server->close();
  if (force) {
    for (const QPointer<QTcpSocket>& socket : std::as_const(_sockets)) {
      if (socket) socket->abort();
    }
  }
  Q_EMIT changed();
}

void MavuShareReceiver::expire() {
  if (_closed) return;
  close(true);
  // The owner may delete the receiver here.
  if (_callbacks.onExpired) _callbacks.onExpired();
}

void MavuShareReceiver::setBusy(bool busy) {
  if (_busy == busy) return;
  _busy = busy;
  Q_EMIT changed();
}

void MavuShareReceiver::accept() {
  // Sockets that deleted themselves have left null pointers; removing them first keeps the limit
  // below a count of live connections.
  _sockets.removeAll(QPointer<QTcpSocket>());
  while (QTcpSocket* socket = _server->nextPendingConnection()) {
    // Owned by itself: an answer still leaving outlives the receiver.
    socket->setParent(nullptr);
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    if (_closed || _sockets.size() >= kMaxConnections) {
      socket->abort();
      // Requested here too, because abort() on a socket that is already unconnected emits no
      // disconnected signal.
      socket->deleteLater();
      continue;
    }
    _sockets.append(socket);
    // The shared pointer is a parameter of serve(), so the coroutine's frame keeps the Connection
    // alive until the request ends.
    mavuLaunch(this, serve(std::make_shared<Connection>(socket)), "nearby request");
  }
}

QCoro::Task<void> MavuShareReceiver::serve(std::shared_ptr<Connection> connection) {
  const QPointer<MavuShareReceiver> self(this);
  Connection& c = *connection;
  const bool whole = co_await c.readHead(mavuShareTimings().bodyIdle);
  if (!self) co_return c.drop();
  if (!whole) {
    if (c.parser.state() == MavuShareRequestParser::State::Bad) {
      c.answer(400);
      Q_EMIT answered({}, 400);
    } else {
      c.drop();
      Q_EMIT answered({}, 0);
    }
    co_return;
  }
  const QByteArray path = c.parser.head().target;
  const bool post = c.parser.head().method == "POST";
  // Taken now because the socket may vanish in a later await. The text is also what a file request
  // is compared with, so an upload must come from the address whose offer was approved.
  const QString peer = c.socket ? c.socket->peerAddress().toString() : QString();
  const bool local = mavuShareIsLocalAddress(peer);

  // Probes come before the busy test, so a sender can still check the pairing while another
  // exchange waits for the user.
  if (!_closed && post && local && path == "/probe") {
    const std::optional<QByteArray> echo = co_await probeAnswer(c);
    if (!self) co_return c.drop();
    c.answer(echo ? 200 : 403, echo.value_or(QByteArray()));
    Q_EMIT answered(path, echo ? 200 : 403);
    co_return;
  }
  // The refusal is sent without reading the body. Nothing suspends between this test and
  // setBusy(true), so two requests cannot both get past it.
  if (_closed || _busy || !post || !local || (path != "/offer" && path != "/file")) {
    c.answer(403);
    Q_EMIT answered(path, 403);
    co_return;
  }
  setBusy(true);
  // Stays 403 when the order is wrong: a second offer after one was accepted, or a file with no
  // accepted offer or from another address.
  int status = 403;
  bool finished = false;
  if (path == "/offer" && !_accepted) {
    status = co_await handleOffer(c, peer);
  } else if (path == "/file" && _accepted && _accepted->peer == peer) {
    status = co_await handleFile(c, finished);
  }
  // Handlers return 0 only when the receiver is gone, and this line drops the connection before
  // that value could be sent.
  if (!self) co_return c.drop();
  QByteArray body;
  // A success carries a sealed acknowledgement bound to its path, such as "/offer/ack", which lets
  // the sender tell that the answer came from a holder of the key.
  if (status == 200)
    body = MavuSharePair::sealNow(_pairing.key(), "\x01", QString::fromLatin1(path + "/ack"));
  c.answer(status, body);
  setBusy(false);
  Q_EMIT answered(path, status);
  // Listeners to the signals above may have deleted the receiver, so it is tested once more.
  if (!self || !finished) co_return;
  // Without force, because an abort here could cut off the answer that was just written.
  close(false);
  if (_callbacks.onDone) _callbacks.onDone();
}

QCoro::Task<std::optional<QByteArray>> MavuShareReceiver::probeAnswer(Connection& c) {
  const QPointer<MavuShareReceiver> self(this);
  // The length must match exactly, so a probe of another size is refused before its body is read.
  if (c.parser.head().contentLength != kProbeBody) co_return std::nullopt;
  const MavuShareTimings& timings = mavuShareTimings();
  const std::optional<QByteArray> body =
      co_await c.readBody(kProbeBody, timings.probeIdle, timings.probeIdle);
  if (!self || !body) co_return std::nullopt;
  try {
    const QByteArray challenge = co_await _pairing.open(*body, QStringLiteral("/probe"));
    if (!self || _closed) co_return std::nullopt;
    // Sealing the opened challenge again under another path proves that this side holds the key
    // too.
    co_return MavuSharePair::sealNow(_pairing.key(), challenge, QStringLiteral("/probe/ack"));
  } catch (const MavuShareSealError&) {
    co_return std::nullopt;
  }
}

QCoro::Task<std::optional<QByteArray>> MavuShareReceiver::openFresh(QByteArray sealed,
                                                                    QString path) {
  const QPointer<MavuShareReceiver> self(this);
  const QByteArray nonce = sealed.left(MavuSharePair::kNonceBytes);
  // A body too short to hold the sealing overhead, or one with a known nonce, is refused before
  // the work of opening it.
  if (sealed.size() < MavuSharePair::kOverhead || _nonces.contains(nonce)) co_return std::nullopt;
  // The pairing is copied: the receiver may go while a large body opens.
  const MavuSharePair pairing = _pairing;
  try {
    QByteArray plain = co_await pairing.open(std::move(sealed), path);
    if (!self) co_return std::nullopt;
    // Tested again because another body with the same nonce may have opened during the await. The
    // nonce is noted only after a successful opening, so bodies that do not open cannot grow the
    // set.
    if (_nonces.contains(nonce)) co_return std::nullopt;
    _nonces.insert(nonce);
    co_return plain;
  } catch (const MavuShareSealError&) {
    co_return std::nullopt;
  }
}

QCoro::Task<int> MavuShareReceiver::handleOffer(Connection& c, QString peer) {
  const QPointer<MavuShareReceiver> self(this);
  const MavuShareTimings& timings = mavuShareTimings();
  // Whole within its limit too: a sender trickling a byte at a time would
  // otherwise hold the receiver busy, and every other offer refused, for
  // its whole lifetime.
  const std::optional<QByteArray> body =
      co_await c.readBody(kMaxOfferBody, timings.bodyIdle, timings.offerBody);
  if (!self) co_return 0;
  if (!body) co_return 400;
  const std::optional<QByteArray> plain = co_await openFresh(*body, QStringLiteral("/offer"));
  if (!self) co_return 0;
  if (!plain) co_return 400;
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // Storing the result in a QString runs the conversion, so hasError() means something only after
  // this line.
  const QString text = decoder.decode(*plain);
  if (decoder.hasError()) co_return 400;
  QJsonValue offer;
  try {
    offer = decodeMavuJsonNow(text);
  } catch (const std::exception&) {
    co_return 400;
  }
  const QJsonValue nameValue = offer.toObject().value(QLatin1String("name"));
  const std::optional<qint64> size = mavuJsonInteger(offer.toObject().value(QLatin1String("size")));
  // toObject() gives an empty object for other JSON kinds, so the lookups above do no harm and
  // this line refuses them all together.
  if (!offer.isObject() || !nameValue.isString() || !size) co_return 400;
  if (*size < 1 || *size > kMavuShareMaxBytes) co_return 400;
  const QString name = mavuShareFilename(nameValue.toString());
  bool approved = false;
  try {
    auto asking = mavuWithinLimit<bool>(_callbacks.onOffer(name, *size), timings.offerAnswer);
    approved = co_await std::move(asking);
  } catch (...) {
    // No answer in time, or the question failed.
    co_return self ? 400 : 0;
  }
  if (!self) co_return 0;
  // The receiver may have closed while the user was deciding, in which case an approval no longer
  // counts.
  if (!approved || _closed) co_return 403;
  _accepted = Offer{peer, name, *size};
  Q_EMIT changed();
  co_return 200;
}

QCoro::Task<int> MavuShareReceiver::handleFile(Connection& c, bool& finished) {
  const QPointer<MavuShareReceiver> self(this);
  // A copy, since the receiver and its _accepted may be gone after an await.
  const Offer offer = *_accepted;
  // The cap is the offered size plus the sealing overhead. No total limit applies, as a large file
  // may take long while its pieces keep coming.
  const std::optional<QByteArray> body = co_await c.readBody(offer.size + MavuSharePair::kOverhead,
                                                             mavuShareTimings().bodyIdle, ms(-1));
  if (!self) co_return 0;
  if (!body) co_return 400;
  const std::optional<QByteArray> plain = co_await openFresh(*body, QStringLiteral("/file"));
  if (!self) co_return 0;
  // The cap alone lets smaller bodies through: for an offer of 1000 bytes, one that opens to 900
  // ends here with 400. The accepted offer stays, so the sender may upload again.
  if (!plain || plain->size() != offer.size || _closed) co_return 400;
  // From here the receiver does not expire: the file is handed over.
  _expiry.stop();
  // Set before saving, so the receiver closes and onDone runs even when saving fails or throws.
  finished = true;
  bool saved = false;
  try {
    saved = co_await _callbacks.onFile(offer.name, *plain);
  } catch (...) {
    co_return self ? 400 : 0;
  }
  if (!self) co_return 0;
  // 409 tells the sender that the file arrived intact but was not saved.
  co_return saved ? 200 : 409;
}
