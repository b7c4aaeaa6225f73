/*
 * Runs a local HTTPS server that answers from registered handlers and can misbehave on request. A
 * new connection goes from the listener to accept(), decrypted bytes collect in onReadable(), and
 * each complete request is sorted by handleRequest() to a raw, media, bytes, script or envelope
 * answer. Work is driven by Qt signals and timers, so an event loop must run. Two pieces of state
 * hold it together: membership in _connections says that a connection may still be used, and its
 * busy flag keeps the next request waiting until the current answer is out.
 */
#include "mavu_test_gateway.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <stdexcept>
#include <utility>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include "mavu_session_file.h"
#include "mavu_test_certificates.h"

// Passes on the bare descriptor and queues no pending connection, so the gateway alone creates and
// tracks the sockets.
class MavuTestGateway::Listener : public QTcpServer {
 public:
  explicit Listener(MavuTestGateway* gateway) : _gateway(gateway) {}

 protected:
  // TLS is started by hand so connection faults can act before it.
  void incomingConnection(qintptr descriptor) override { _gateway->accept(descriptor); }

 private:
  // Not owned: the gateway owns this listener and outlives it.
  MavuTestGateway* _gateway;
};

// Allocated by accept() and deleted by the gateway. Delayed callbacks hold a plain pointer to it,
// so they look it up in _connections before they touch it.
struct MavuTestGateway::Connection {
  QPointer<QTcpSocket> socket;
  // Bytes received but not yet handled; this can be part of a request or several requests in a
  // row.
  QByteArray buffer;
  int id = 0;
  bool busy = false;  // an answer is being held back
};

namespace {

// Codes not listed get the neutral word "Status", as the 416 from answerMedia() does. Clients go
// by the number.
QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 307:
      return "Temporary Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 409:
      return "Conflict";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// A query in HTML form encoding (UTF-8, percent escapes, "+" for a blank) as
// an object of texts.
QJsonObject formQuery(const QByteArray& query) {
  QJsonObject out;
  // Splitting comes before decoding, so an escaped & or = stays inside its value. When a name
  // occurs twice, the last value wins.
  for (const QByteArray& pair : query.split('&')) {
    if (pair.isEmpty()) continue;
    const qsizetype equals = pair.indexOf('=');
    const auto decode = [](QByteArray part) {
      // Blanks are restored before the percent escapes. In the other order an escaped plus would
      // be lost: a+b%2Bc must give "a b+c".
      return QString::fromUtf8(QByteArray::fromPercentEncoding(part.replace('+', ' ')));
    };
    out.insert(decode(pair.left(equals)), decode(equals < 0 ? QByteArray() : pair.mid(equals + 1)));
  }
  return out;
}

QByteArray compact(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Limits what one connection can make the gateway buffer: 64 KiB while the end of the head has not
// been found, and 64 MiB as declared body length.
constexpr qsizetype kMaxHead = 64 * 1024;
constexpr qsizetype kMaxBody = 64 * 1024 * 1024;

}  // namespace

MavuGatewayReply MavuGatewayReply::success(const QJsonValue& data) {
  return {200, QJsonObject{{QStringLiteral("status"), QStringLiteral("success")},
                           {QStringLiteral("data"), data}}};
}

// The error_code key is left out altogether when no code is given.
MavuGatewayReply MavuGatewayReply::error(int status, const QString& message,
                                         const QString& errorCode) {
  QJsonObject json{{QStringLiteral("status"), QStringLiteral("error")},
                   {QStringLiteral("message"), message}};
  if (!errorCode.isEmpty()) json.insert(QStringLiteral("error_code"), errorCode);
  return {status, json};
}

// An empty json keeps the handler's own body and changes just the status; see answerCall().
MavuGatewayFault MavuGatewayFault::httpStatus(int status, QJsonObject json) {
  MavuGatewayFault fault;
  fault.kind = Kind::Status;
  fault.status = status;
  fault.json = std::move(json);
  return fault;
}

// The target is not a parameter: the caller sets the location field on the returned fault, and it
// is sent as the Location header.
MavuGatewayFault MavuGatewayFault::redirect(int status, QJsonObject json) {
  MavuGatewayFault fault;
  fault.kind = Kind::Redirect;
  fault.status = status;
  fault.json = std::move(json);
  return fault;
}

MavuGatewayFault MavuGatewayFault::raw(int status, QByteArray body, QByteArray contentType) {
  MavuGatewayFault fault;
  fault.kind = Kind::RawBody;
  fault.status = status;
  fault.rawBody = std::move(body);
  fault.contentType = std::move(contentType);
  return fault;
}

// Delays the complete answer, not just its headers. The handler has already run when the wait
// begins.
MavuGatewayFault MavuGatewayFault::holdHeaders(std::chrono::milliseconds hold) {
  MavuGatewayFault fault;
  fault.kind = Kind::HoldHeaders;
  fault.hold = hold;
  return fault;
}

// Sends the headers and the first half of the body at once and the rest after the hold.
MavuGatewayFault MavuGatewayFault::holdBody(std::chrono::milliseconds hold) {
  MavuGatewayFault fault;
  fault.kind = Kind::HoldBody;
  fault.hold = hold;
  return fault;
}

// The answer waits for the gate's release. With an empty json the handler's reply is sent under
// its own status, and the status given here has no effect. The waiting answer does not keep the
// gate alive, so the caller must hold on to it until the release.
MavuGatewayFault MavuGatewayFault::held(std::shared_ptr<MavuGatewayGate> gate, int status,
                                        QJsonObject json) {
  MavuGatewayFault fault;
  fault.kind = Kind::Gate;
  fault.gate = std::move(gate);
  fault.status = status;
  fault.json = std::move(json);
  return fault;
}

// The handler does not run, so the request leaves no trace beyond the recorded call.
MavuGatewayFault MavuGatewayFault::dropAfterRequest() {
  MavuGatewayFault fault;
  fault.kind = Kind::DropAfterRequest;
  return fault;
}

// The handler runs and its effects stay, but the client sees a broken connection instead of the
// reply.
MavuGatewayFault MavuGatewayFault::dropAfterHandling() {
  MavuGatewayFault fault;
  fault.kind = Kind::DropAfterHandling;
  return fault;
}

// Port 0 lets the system choose a free one, which port() then reports. Throws when a certificate
// cannot be made or the port is taken.
MavuTestGateway::MavuTestGateway(quint16 port, QObject* parent)
    : QObject(parent), _server(std::make_unique<Listener>(this)) {
  const MavuTestCertificates trusted =
      MavuTestCertificates::generate(QStringLiteral("Mavu test gateway CA"));
  _ca = trusted.ca;
  _leaf = trusted.leaf;
  _leafKey = trusted.leafKey;
  // A second chain from a CA that is not kept or handed out, so a client that trusts
  // caCertificate() rejects this leaf.
  const MavuTestCertificates stranger =
      MavuTestCertificates::generate(QStringLiteral("Untrusted CA"));
  _untrustedLeaf = stranger.leaf;
  _untrustedKey = stranger.leafKey;
  if (!_server->listen(QHostAddress::LocalHost, port)) {
    throw std::runtime_error("test gateway cannot listen: " + _server->errorString().toStdString());
  }
}

MavuTestGateway::~MavuTestGateway() {
  _server->close();
  // The list is copied and emptied before the sockets are aborted, so a closeConnection() reached
  // from here would find nothing to do.
  const QList<Connection*> open = _connections;
  _connections.clear();
  for (Connection* connection : open) {
    if (connection->socket) {
      // Must come before abort(), which emits disconnected at once and would call back into the
      // gateway while it is being destroyed.
      connection->socket->disconnect(this);
      connection->socket->abort();
      connection->socket->deleteLater();
    }
    delete connection;
  }
  // These were closed earlier, but their zero timers have not fired and never will once the
  // gateway is gone.
  qDeleteAll(std::exchange(_closed, {}));
}

quint16 MavuTestGateway::port() const { return _server->serverPort(); }

QString MavuTestGateway::baseUrl() const {
  return QStringLiteral("https://127.0.0.1:%1").arg(port());
}

QString MavuTestGateway::localhostUrl() const {
  return QStringLiteral("https://localhost:%1").arg(port());
}

QSslCertificate MavuTestGateway::caCertificate() const { return _ca; }

QByteArray MavuTestGateway::caPem() const { return _ca.toPem(); }

// The path is the one inside the POST envelope, not the URL. A second registration replaces the
// first.
void MavuTestGateway::route(const QString& path, MavuRouteHandler handler) {
  _routes.insert(path, std::move(handler));
}

void MavuTestGateway::routeGet(const QString& scriptPath, MavuRouteHandler handler) {
  _getRoutes.insert(scriptPath, std::move(handler));
}

void MavuTestGateway::routeBytes(const QString& scriptPath, MavuBytesHandler handler) {
  _bytesRoutes.insert(scriptPath, std::move(handler));
}

bool MavuTestGateway::hasRoute(const QString& path) const { return _routes.contains(path); }

// An empty path means "*", the fault for calls whose path has none of its own. A fault of kind
// None removes the entry.
void MavuTestGateway::setFault(const QString& path, MavuGatewayFault fault) {
  const QString key = path.isEmpty() ? QStringLiteral("*") : path;
  if (fault.kind == MavuGatewayFault::Kind::None) {
    _faults.remove(key);
  } else {
    _faults.insert(key, std::move(fault));
  }
}

// Connections that are already open stay as they are: the connection fault is read when a
// connection is accepted.
void MavuTestGateway::clearFaults() {
  _faults.clear();
  _connectionFault = MavuConnectionFault::None;
}

void MavuTestGateway::setConnectionFault(MavuConnectionFault fault) { _connectionFault = fault; }

// Oldest first. Calls already trimmed by the call limit are not found here.
QList<MavuGatewayCall> MavuTestGateway::callsTo(const QString& path) const {
  QList<MavuGatewayCall> out;
  for (const MavuGatewayCall& call : _calls) {
    if (call.path == path) out.append(call);
  }
  return out;
}

void MavuTestGateway::addSession(const QString& token, qint64 userId) {
  _sessions.insert(token, userId);
  saveSessions();
}

void MavuTestGateway::removeSession(const QString& token) {
  // Writes the file only when the token was really there.
  if (_sessions.remove(token)) saveSessions();
}

void MavuTestGateway::keepSessionsIn(const QString& folder) {
  auto file = std::make_unique<MavuSessionFile>(folder);
  const QHash<QString, qint64> kept = file->load();
  // Stored sessions are merged into the current ones and win when a token is in both. The save at
  // the end writes the merged set back.
  for (auto it = kept.begin(); it != kept.end(); ++it) _sessions.insert(it.key(), it.value());
  _sessionFile = std::move(file);
  saveSessions();
}

void MavuTestGateway::saveSessions() {
  QString error;
  // Does nothing until keepSessionsIn() has set a file. A failed save is only logged; the sessions
  // in memory remain valid.
  if (_sessionFile && !_sessionFile->save(_sessions, &error)) {
    qWarning().noquote() << "the sessions are not kept in" << _sessionFile->path() << ":" << error;
  }
}

// A call without a token and one with an unknown token give the same empty result.
std::optional<qint64> MavuTestGateway::userForToken(const std::optional<QString>& token) const {
  if (!token) return std::nullopt;
  const auto it = _sessions.constFind(*token);
  if (it == _sessions.constEnd()) return std::nullopt;
  return *it;
}

MavuGatewayReply MavuTestGateway::unknownRoute(const QString& path) {
  return MavuGatewayReply::error(404, QStringLiteral("API route is not supported: ") + path,
                                 QStringLiteral("ROUTE_NOT_SUPPORTED"));
}

MavuGatewayReply MavuTestGateway::unauthorized() {
  return MavuGatewayReply::error(401, QStringLiteral("Authentication required"),
                                 QStringLiteral("AUTH_REQUIRED"));
}

std::optional<MavuGatewayFault> MavuTestGateway::takeFault(const MavuGatewayCall& call) {
  // The path's own fault hides the "*" one completely: if its filter refuses the call, the general
  // fault is not tried.
  auto it = _faults.find(call.path);
  if (it == _faults.end()) it = _faults.find(QStringLiteral("*"));
  if (it == _faults.end()) return std::nullopt;
  if (it->only && !it->only(call)) return std::nullopt;
  // Copied first, because the entry may be erased on the next line. With times at 2, the first
  // call lowers it to 1 and the second removes the entry; a value of 0 from the start never runs
  // out.
  MavuGatewayFault fault = *it;
  if (it->times > 0 && --it->times == 0) _faults.erase(it);
  return fault;
}

void MavuTestGateway::accept(qintptr descriptor) {
  // Counts refused connections too, so connection ids can have gaps.
  ++_connectionCount;
  // The descriptor is given to a socket just so that it can be closed. No Connection is made, and
  // the client loses the link before TLS starts.
  if (_connectionFault == MavuConnectionFault::CloseOnAccept) {
    QTcpSocket plain;
    plain.setSocketDescriptor(descriptor);
    plain.abort();
    return;
  }
  auto* connection = new Connection;
  connection->id = _connectionCount;
  _connections.append(connection);

  if (_connectionFault == MavuConnectionFault::HoldHandshake) {
    // Takes the client's hello and never answers it.
    auto* plain = new QTcpSocket(this);
    plain->setSocketDescriptor(descriptor);
    connection->socket = plain;
    // Reads and discards what arrives, so the client sees an open link that stays silent until its
    // own time-out.
    connect(plain, &QTcpSocket::readyRead, plain, [plain] { plain->readAll(); });
    connect(plain, &QTcpSocket::disconnected, this,
            [this, connection] { closeConnection(connection); });
    return;
  }

  auto* socket = new QSslSocket(this);
  connection->socket = socket;
  if (!socket->setSocketDescriptor(descriptor)) {
    closeConnection(connection);
    return;
  }
  // Answers go out at once instead of waiting for the client's delayed ACK.
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  // Decided per connection at this moment; a later change of the fault does not affect it.
  const bool untrusted = _connectionFault == MavuConnectionFault::UntrustedCertificate;
  tls.setLocalCertificate(untrusted ? _untrustedLeaf : _leaf);
  tls.setPrivateKey(untrusted ? _untrustedKey : _leafKey);
  tls.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients present no certificate
  tls.setProtocol(QSsl::TlsV1_2OrLater);
  socket->setSslConfiguration(tls);
  connect(socket, &QSslSocket::readyRead, this, [this, connection] { onReadable(connection); });
  connect(socket, &QSslSocket::disconnected, this,
          [this, connection] { closeConnection(connection); });
  connect(socket, &QSslSocket::errorOccurred, this,
          [this, connection](QAbstractSocket::SocketError error) {
            // When the client closes, the disconnected signal does the clean-up. Other errors,
            // such as a failed handshake, close the connection here.
            if (error != QAbstractSocket::RemoteHostClosedError) closeConnection(connection);
          });
  // Returns at once; the handshake goes on in the event loop, so the signals have to be connected
  // before this.
  socket->startServerEncryption();
}

void MavuTestGateway::closeConnections() {
  // Walks a copy, because closeConnection() removes entries from the real list.
  for (Connection* connection : QList<Connection*>(_connections)) closeConnection(connection);
}

void MavuTestGateway::closeConnection(Connection* connection) {
  // Makes a repeated close harmless: several signals can report the same end, and the first one
  // does the work.
  if (!_connections.removeOne(connection)) return;
  if (connection->socket) {
    // Without this, abort() would emit disconnected and enter this method again.
    connection->socket->disconnect(this);
    connection->socket->abort();
    connection->socket->deleteLater();
  }
  // Held answers check the socket through their own QPointer. Deleted by the
  // gateway when it goes first, so nothing stays behind the last test.
  _closed.append(connection);
  // The delete waits for the next turn of the event loop, because onReadable() may be further up
  // the call stack and still reads the connection's busy flag.
  QTimer::singleShot(0, this, [this, connection] {
    if (_closed.removeOne(connection)) delete connection;
  });
}

// Called for new bytes and also after a delayed answer, when the next request may already be
// waiting in the buffer. Bytes that arrive while the connection is busy are stored and handled
// later.
void MavuTestGateway::onReadable(Connection* connection) {
  if (!_connections.contains(connection) || !connection->socket) return;
  connection->buffer.append(connection->socket->readAll());
#ifdef Q_OS_LINUX
  // Quick ACKs hold for the next reads only, so they are asked for on every one.
  if (!_delayedAcks) {
    const int one = 1;
    setsockopt(static_cast<int>(connection->socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK,
               &one, sizeof one);
  }
#endif
  // One pass per complete request. Both conditions are checked again each time, since handling a
  // request can hold back its answer or close the connection.
  while (!connection->busy && _connections.contains(connection)) {
    const qsizetype headEnd = connection->buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
      if (connection->buffer.size() > kMaxHead) closeConnection(connection);
      return;
    }
    const QByteArray head = connection->buffer.left(headEnd);
    // Stays 0 without a Content-Length header, as is usual for a GET.
    qsizetype length = 0;
    for (const QByteArray& line : head.split('\n')) {
      const qsizetype colon = line.indexOf(':');
      if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length") {
        bool ok = false;
        length = line.mid(colon + 1).trimmed().toLongLong(&ok);
        if (!ok || length < 0 || length > kMaxBody) {
          closeConnection(connection);
          return;
        }
      }
    }
    // Waits for the rest; the head is parsed again on the next read. With the head ending at 100
    // and a length of 50, 154 bytes are needed, four of them for the blank line.
    if (connection->buffer.size() < headEnd + 4 + length) return;
    const QByteArray body = connection->buffer.mid(headEnd + 4, length);
    // Removed before handling, because an answer can call onReadable() again from inside and would
    // otherwise find the same request.
    connection->buffer.remove(0, headEnd + 4 + length);
    handleRequest(connection, head, body);
  }
}

// The order of the checks decides who answers: raw, then media, both for GET and HEAD; then bytes
// and script routes for GET; then the POST envelope with held routes before ordinary ones. Faults
// set with setFault() act only on what goes through answerCall(), that is script and ordinary
// envelope routes.
void MavuTestGateway::handleRequest(Connection* connection, QByteArray head, QByteArray body) {
  MavuGatewayCall call;
  call.connectionId = connection->id;
  call.rawBody = body;
  const QList<QByteArray> lines = head.split('\n');
  const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
  call.httpMethod = requestLine.value(0);
  call.httpTarget = requestLine.value(1);
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    if (colon <= 0) continue;
    // Names are stored in lower case, so later look-ups must use lower case as well.
    call.headers.insert(lines[i].left(colon).trimmed().toLower(),
                        lines[i].mid(colon + 1).trimmed());
  }
  if (call.headers.contains("x-auth-token")) {
    call.authToken = QString::fromUtf8(call.headers.value("x-auth-token"));
  }

  const auto answerJson = [&](const MavuGatewayReply& reply) {
    respond(connection, reply.status, "application/json; charset=utf-8", compact(reply.json), {},
            {}, {});
  };
  if (call.httpMethod == "GET" || call.httpMethod == "HEAD") {
    const qsizetype mark = call.httpTarget.indexOf('?');
    const QString target =
        QString::fromUtf8(mark < 0 ? call.httpTarget : call.httpTarget.left(mark));
    if (const auto raw = _raw.constFind(target); raw != _raw.constEnd()) {
      call.method = QString::fromLatin1(call.httpMethod);
      call.path = target;
      _calls.append(call);
      const MavuRawAnswer answer = (*raw)(call);
      if (connection->socket) connection->socket->write(answer.bytes);
      // Nothing clears the flag after a stall, so the connection answers no more requests and
      // stays open until one side closes it.
      if (answer.stall) {
        connection->busy = true;
      } else if (answer.close && connection->socket) {
        // Taken off the list by hand instead of through closeConnection(), whose abort() would
        // throw away bytes not yet sent. From here the socket deletes itself once it has
        // disconnected.
        _connections.removeOne(connection);
        QPointer<QTcpSocket> socket = connection->socket;
        socket->disconnect(this);
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        // Leaves after what was written.
        socket->disconnectFromHost();
        // Deferred because onReadable() still reads this connection after the handler returns.
        QTimer::singleShot(0, [connection] { delete connection; });
      }
      return;
    }
    if (_media.contains(target)) {
      call.method = QString::fromLatin1(call.httpMethod);
      call.path = target;
      answerMedia(connection, call);
      return;
    }
  }
  if (call.httpMethod == "GET") {
    const qsizetype mark = call.httpTarget.indexOf('?');
    const QString scriptPath =
        QString::fromUtf8(mark < 0 ? call.httpTarget : call.httpTarget.left(mark));
    if (const auto bytes = _bytesRoutes.constFind(scriptPath); bytes != _bytesRoutes.constEnd()) {
      call.method = QStringLiteral("GET");
      call.path = scriptPath;
      call.query = formQuery(mark < 0 ? QByteArray() : call.httpTarget.mid(mark + 1));
      _calls.append(call);
      answerBytes(connection, (*bytes)(call));
      return;
    }
    const auto script = _getRoutes.constFind(scriptPath);
    if (script != _getRoutes.constEnd()) {
      call.method = QStringLiteral("GET");
      call.path = scriptPath;
      call.query = formQuery(mark < 0 ? QByteArray() : call.httpTarget.mid(mark + 1));
      answerCall(connection, call, &*script);
      return;
    }
  }
  // A HEAD that matched no raw or media path also ends here.
  if (call.httpMethod != "POST" || call.httpTarget != "/mavu_gateway/index.php") {
    respond(connection, 404, "text/html; charset=utf-8",
            "<html><body><h1>404 Not Found</h1></body></html>", {}, {}, {});
    return;
  }
  // The real gateway's own checks of the envelope.
  if (body.trimmed().isEmpty()) {
    answerJson(MavuGatewayReply::error(400, QStringLiteral("Empty request body"),
                                       QStringLiteral("GATEWAY_EMPTY_BODY")));
    return;
  }
  QJsonParseError parseError{};
  const QJsonDocument envelope = QJsonDocument::fromJson(body, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    answerJson(MavuGatewayReply::error(400, QStringLiteral("Invalid JSON body"),
                                       QStringLiteral("GATEWAY_INVALID_JSON")));
    return;
  }
  if (!envelope.isObject()) {
    answerJson(MavuGatewayReply::error(400, QStringLiteral("Expected a JSON object"),
                                       QStringLiteral("GATEWAY_EXPECTED_OBJECT")));
    return;
  }
  // Missing fields and fields of the wrong type become empty values. An envelope without a path
  // therefore goes on and normally ends as an unknown route.
  const QJsonObject object = envelope.object();
  call.method = object.value(QLatin1String("method")).toString();
  call.path = object.value(QLatin1String("path")).toString();
  call.query = object.value(QLatin1String("query")).toObject();
  call.body = object.value(QLatin1String("body")).toObject();
  if (const auto held = _heldRoutes.constFind(call.path); held != _heldRoutes.constEnd()) {
    _calls.append(call);
    if (_callLimit >= 0 && _calls.size() > _callLimit) _calls.remove(0, _calls.size() - _callLimit);
    // Set before the handler is called, since the handler may answer immediately and the callback
    // clears the flag.
    connection->busy = true;
    QPointer<QTcpSocket> socket = connection->socket;
    // Shared by copies of the callback, so only the first answer is sent. Answers after the
    // connection has gone are ignored.
    auto answered = std::make_shared<bool>(false);
    (*held)(call, [this, connection, socket, answered](const MavuGatewayReply& reply) {
      if (*answered || !socket || !_connections.contains(connection)) return;
      *answered = true;
      respond(connection, reply.status, "application/json; charset=utf-8", compact(reply.json), {},
              {}, {});
      connection->busy = false;
      onReadable(connection);
    });
    return;
  }
  const auto handler = _routes.constFind(call.path);
  answerCall(connection, call, handler == _routes.constEnd() ? nullptr : &*handler);
}

void MavuTestGateway::serveMedia(const QString& path, QByteArray bytes, QByteArray contentType) {
  _media.insert(path, {std::move(bytes), std::move(contentType)});
}

void MavuTestGateway::serveRaw(const QString& path, MavuRawHandler handler) {
  _raw.insert(path, std::move(handler));
}

// Answers with the whole file or with one byte range, and with headers alone for HEAD.
void MavuTestGateway::answerMedia(Connection* connection, const MavuGatewayCall& call) {
  _calls.append(call);
  // Drops the oldest calls beyond the limit; a negative limit keeps them all.
  if (_callLimit >= 0 && _calls.size() > _callLimit) _calls.remove(0, _calls.size() - _callLimit);
  const auto& [bytes, type] = _media.value(call.path);
  const qint64 size = bytes.size();
  qint64 first = 0;
  // Inclusive, as in HTTP ranges, hence the + 1 wherever a length is computed.
  qint64 last = size - 1;
  int status = 200;
  // One range of the form bytes=a-b, bytes=a- or bytes=-n.
  static const QRegularExpression rangeForm(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
  const QRegularExpressionMatch range =
      rangeForm.match(QString::fromLatin1(call.headers.value("range")));
  // Anything the pattern does not cover, such as several ranges or a bare "bytes=-", is answered
  // with the whole file and status 200.
  if (range.hasMatch() && (!range.captured(1).isEmpty() || !range.captured(2).isEmpty())) {
    if (range.captured(1).isEmpty()) {
      // Counts from the end: for 2000 bytes, bytes=-500 starts at 1500, and bytes=-5000 is cut to
      // start at 0.
      first = std::max<qint64>(0, size - range.captured(2).toLongLong());
    } else {
      first = range.captured(1).toLongLong();
      // An end beyond the file is cut back: bytes=1900-5000 of 2000 bytes sends 1900 to 1999.
      if (!range.captured(2).isEmpty()) last = std::min(last, range.captured(2).toLongLong());
    }
    // Nothing to send, for example bytes=2000- of 2000 bytes. The 416 answer names the real size.
    if (first > last || first >= size) {
      respond(connection, 416, type, {}, {{"Content-Range", "bytes */" + QByteArray::number(size)}},
              {}, {});
      return;
    }
    status = 206;
  }
  QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
  head += "Content-Type: " + type + "\r\n";
  head += "Content-Length: " + QByteArray::number(last - first + 1) + "\r\n";
  head += "Accept-Ranges: bytes\r\n";
  if (status == 206) {
    head += "Content-Range: bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) +
            '/' + QByteArray::number(size) + "\r\n";
  }
  head += "Connection: keep-alive\r\n\r\n";
  auto* socket = qobject_cast<QSslSocket*>(connection->socket.data());
  if (!socket) return;
  static constexpr qint64 kSlice = qint64(256) << 10;
  // HEAD announces the length that a GET would send but carries no body. Bodies of up to 256 KiB
  // are written in one go.
  if (call.httpMethod == "HEAD" || last - first + 1 <= kSlice) {
    socket->write(call.httpMethod == "HEAD" ? head : head + bytes.mid(first, last - first + 1));
    return;
  }
  // A large body goes out a slice at a time as the socket drains: the whole
  // file is never copied, encrypted and buffered at once.
  socket->write(head);
  connection->busy = true;
  // Progress of one download, shared by the two signal connections that drive it. The end is
  // exclusive here, unlike last above.
  struct Stream {
    QByteArray bytes;
    qint64 next;
    qint64 end;
    QList<QMetaObject::Connection> links;
  };
  auto stream = std::make_shared<Stream>(Stream{bytes, first, last + 1, {}});
  const auto feed = [this, connection, socket, stream] {
    if (!_connections.contains(connection)) return;
    // Counts both the plain and the encrypted backlog, and stops adding slices once 1 MiB is
    // waiting.
    while (stream->next < stream->end &&
           socket->bytesToWrite() + socket->encryptedBytesToWrite() < 4 * kSlice) {
      const qint64 size = std::min(kSlice, stream->end - stream->next);
      // Wraps the slice without copying it, so the stream's bytes must not be changed while they
      // are being sent.
      socket->write(QByteArray::fromRawData(stream->bytes.constData() + stream->next, size));
      stream->next += size;
    }
    if (stream->next < stream->end) return;
    // Later write signals, from the tail of this body or from the next answer, would otherwise run
    // the end of this lambda again and clear busy too early.
    for (const QMetaObject::Connection& link : std::as_const(stream->links)) disconnect(link);
    stream->links.clear();
    connection->busy = false;
    // Deferred, because this can run inside onReadable() or inside a write to the socket.
    QTimer::singleShot(0, socket, [this, connection] { onReadable(connection); });
  };
  stream->links.append(connect(socket, &QSslSocket::bytesWritten, socket, feed));
  stream->links.append(connect(socket, &QSslSocket::encryptedBytesWritten, socket, feed));
  feed();
}

void MavuTestGateway::answerBytes(Connection* connection, const MavuBytesReply& reply) {
  // An unset length means the real size. A negative one leaves the header out, and one larger than
  // the body promises bytes that never come.
  const qint64 declared = reply.declaredLength.value_or(reply.body.size());
  QByteArray head =
      "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
  for (const auto& header : reply.headers) head += header.first + ": " + header.second + "\r\n";
  if (declared >= 0) head += "Content-Length: " + QByteArray::number(declared) + "\r\n";
  // In both cases the close is what ends the body: with 200 declared and 100 present, the client
  // gets 100 bytes and then the end of the connection.
  const bool closes = declared < 0 || declared > reply.body.size();
  head += closes ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
  QPointer<QTcpSocket> socket = connection->socket;
  if (!socket) return;
  // Holds its own copy of the bytes, because the reply belongs to the caller and may be gone when
  // a held answer is written.
  const auto write = [this, connection, socket, closes, bytes = head + reply.body] {
    if (!socket || !_connections.contains(connection)) return;
    socket->write(bytes);
    connection->busy = false;
    if (!closes) {
      onReadable(connection);
      return;
    }
    // The body ends where the connection does.
    socket->disconnectFromHost();
  };
  if (reply.holdHeaders.count() > 0) {
    connection->busy = true;
    QTimer::singleShot(reply.holdHeaders, socket, write);
    return;
  }
  write();
}

void MavuTestGateway::routeHeld(const QString& path, MavuHeldRouteHandler handler) {
  _heldRoutes.insert(path, std::move(handler));
}

// Records the call, looks for a fault, runs the handler and then sends the reply as it is or as
// the fault alters it. A null handler means the route is unknown.
void MavuTestGateway::answerCall(Connection* connection, const MavuGatewayCall& call,
                                 const MavuRouteHandler* handler) {
  const auto answerJson = [&](const MavuGatewayReply& reply) {
    respond(connection, reply.status, "application/json; charset=utf-8", compact(reply.json), {},
            {}, {});
  };
  _calls.append(call);
  if (_callLimit >= 0 && _calls.size() > _callLimit) _calls.remove(0, _calls.size() - _callLimit);

  // Taken after the call has been recorded, so dropped calls also appear in callsTo(). Taking it
  // uses up one of its limited times.
  const std::optional<MavuGatewayFault> fault = takeFault(call);
  if (fault && fault->kind == MavuGatewayFault::Kind::DropAfterRequest) {
    closeConnection(connection);
    return;
  }

  MavuGatewayReply reply;
  if (!handler) {
    reply = unknownRoute(call.path);
  } else {
    try {
      reply = (*handler)(call);
    } catch (const std::exception& error) {
      reply = MavuGatewayReply::error(500, QString::fromUtf8(error.what()),
                                      QStringLiteral("TEST_GATEWAY_HANDLER_FAILED"));
    }
  }
  if (!fault) {
    answerJson(reply);
    return;
  }
  // The handler has run by now, so its effects remain even where the fault replaces the whole
  // answer.
  switch (fault->kind) {
    case MavuGatewayFault::Kind::DropAfterHandling:
      closeConnection(connection);
      break;
    case MavuGatewayFault::Kind::Status:
      respond(connection, fault->status, fault->contentType,
              compact(fault->json.isEmpty() ? reply.json : fault->json), {}, {}, {});
      break;
    case MavuGatewayFault::Kind::Redirect:
      respond(connection, fault->status, fault->contentType,
              compact(fault->json.isEmpty() ? reply.json : fault->json),
              {{"Location", fault->location.toUtf8()}}, {}, {});
      break;
    case MavuGatewayFault::Kind::RawBody:
      respond(connection, fault->status, fault->contentType, fault->rawBody, {}, {}, {});
      break;
    case MavuGatewayFault::Kind::HoldHeaders:
      respond(connection, reply.status, "application/json; charset=utf-8", compact(reply.json), {},
              fault->hold, {});
      break;
    case MavuGatewayFault::Kind::HoldBody:
      respond(connection, reply.status, "application/json; charset=utf-8", compact(reply.json), {},
              {}, fault->hold);
      break;
    case MavuGatewayFault::Kind::Gate:
      if (!fault->rawBody.isEmpty()) {
        // A held media answer: the bytes as given, under the fault's type.
        respond(connection, fault->status, fault->contentType, fault->rawBody, {}, {}, {},
                fault->gate.get());
        break;
      }
      // The body decides the status too: with no json in the fault, both come from the handler;
      // with one, both come from the fault.
      respond(connection, fault->json.isEmpty() ? reply.status : fault->status,
              "application/json; charset=utf-8",
              compact(fault->json.isEmpty() ? reply.json : fault->json), {}, {}, {},
              fault->gate.get());
      break;
    // Neither kind is expected here: setFault() does not store None, and DropAfterRequest has
    // returned above.
    case MavuGatewayFault::Kind::None:
    case MavuGatewayFault::Kind::DropAfterRequest:
      answerJson(reply);
      break;
  }
}

// Sends one complete answer, now or later. A closed gate goes before a header hold, and that
// before a body hold; just one of them takes effect. An already open gate delays nothing.
void MavuTestGateway::respond(Connection* connection, int status, const QByteArray& contentType,
                              const QByteArray& body,
                              const QList<QPair<QByteArray, QByteArray>>& extraHeaders,
                              std::chrono::milliseconds holdHeaders,
                              std::chrono::milliseconds holdBody, MavuGatewayGate* gate) {
  QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
  head += "Content-Type: " + contentType + "\r\n";
  // The full length is announced even when the body is held, so the client knows that more must
  // follow.
  head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  head += "Connection: keep-alive\r\n";
  for (const auto& header : extraHeaders) head += header.first + ": " + header.second + "\r\n";
  head += "\r\n";

  QPointer<QTcpSocket> socket = connection->socket;
  if (!socket) return;
  // Ends a held answer: clears busy, then handles requests that arrived in the meantime. The flag
  // has to be cleared first, or onReadable() would stop at once.
  const auto resume = [this, connection, socket] {
    if (!socket || !_connections.contains(connection)) return;
    connection->busy = false;
    onReadable(connection);
  };
  if (gate && !gate->isOpen()) {
    connection->busy = true;
    // Single shot, so a gate released again does not send the answer twice. With the socket as
    // context, the wait ends when the socket is deleted.
    connect(
        gate, &MavuGatewayGate::released, socket,
        [socket, head, body, resume] {
          if (!socket) return;
          socket->write(head + body);
          resume();
        },
        Qt::SingleShotConnection);
    return;
  }
  if (holdHeaders.count() > 0) {
    connection->busy = true;
    QTimer::singleShot(holdHeaders, socket, [socket, head, body, resume] {
      if (!socket) return;
      socket->write(head + body);
      resume();
    });
    return;
  }
  if (holdBody.count() > 0) {
    // Headers and the first half go out now, the rest after the hold.
    const qsizetype half = body.size() / 2;
    // A body of 101 bytes is split into 50 now and 51 later; a single byte waits entirely.
    socket->write(head + body.left(half));
    connection->busy = true;
    QTimer::singleShot(holdBody, socket, [socket, rest = body.mid(half), resume] {
      if (!socket) return;
      socket->write(rest);
      resume();
    });
    return;
  }
  // Busy stays untouched here, so the loop in onReadable() can go straight on to the next request.
  socket->write(head + body);
}
