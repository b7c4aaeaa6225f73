#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MavuSessionFile;
class QTcpSocket;

// Holds the answers of the calls its fault catches until released; every
// held answer and every later one then goes out at once.
class MavuGatewayGate : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  bool isOpen() const { return _open; }
  void release() {
    _open = true;
    Q_EMIT released();
  }

 Q_SIGNALS:
  void released();

 private:
  bool _open = false;
};

// One call as the gateway received it: the decoded envelope plus the
// transport details tests assert on.
struct MavuGatewayCall {
  QString method;  // the envelope's method ("GET", "POST")
  QString path;    // the envelope's path ("ping", "chat/message")
  QJsonObject query;
  QJsonObject body;
  std::optional<QString> authToken;      // x-auth-token, absent when not sent
  QByteArray httpMethod;                 // always POST for the client
  QByteArray httpTarget;                 // "/mavu_gateway/index.php"
  QMap<QByteArray, QByteArray> headers;  // lower-case names
  QByteArray rawBody;                    // the envelope bytes as sent
  int connectionId = 0;                  // which TCP connection carried it
};

// What a route answers: an HTTP status and a JSON object.
struct MavuGatewayReply {
  int status = 200;
  QJsonObject json;

  // {"status":"success","data":data}
  static MavuGatewayReply success(const QJsonValue& data = QJsonObject{});
  // {"status":"error","message":message[,"error_code":code]}
  static MavuGatewayReply error(int status, const QString& message,
                                const QString& errorCode = QString());
};

using MavuRouteHandler = std::function<MavuGatewayReply(const MavuGatewayCall&)>;
// A route that answers when it chooses: it is given the call and the way to
// answer it (once; an answer after the connection went is dropped). The
// connection sends nothing else meanwhile, as a held long poll.
using MavuAnswer = std::function<void(const MavuGatewayReply&)>;
using MavuHeldRouteHandler = std::function<void(const MavuGatewayCall&, MavuAnswer)>;

// A hand-made HTTP answer: `bytes` go out as they stand (status line,
// headers and body, chunked or not). Then the connection closes (`close`),
// or stays open without another byte (`stall`), or serves the next request.
struct MavuRawAnswer {
  QByteArray bytes;
  bool close = false;
  bool stall = false;
};
using MavuRawHandler = std::function<MavuRawAnswer(const MavuGatewayCall&)>;

// What a plain GET of bytes answers ("/mavu_gateway/chat_media.php"): any
// status, headers and body, with the transport's own misbehaviours.
struct MavuBytesReply {
  int status = 200;
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;  // besides Content-Length
  // The Content-Length sent: the body's size when none; -1 sends none and
  // closes after the body. A value above the body's size sends the body and
  // closes (a short body).
  std::optional<qint64> declaredLength;
  std::chrono::milliseconds holdHeaders{0};
};
using MavuBytesHandler = std::function<MavuBytesReply(const MavuGatewayCall&)>;

// A fault a route (or, for connection faults, every new connection) shows
// instead of its normal answer.
struct MavuGatewayFault {
  enum class Kind {
    None,
    Status,             // answer `status` with `json` (or the route's own answer when empty)
    Redirect,           // `status` (3xx) with Location `location` and `json` as body
    RawBody,            // `status` with `rawBody` as body (non-JSON, invalid UTF-8, ...)
    HoldHeaders,        // send nothing for `hold`, then the normal answer
    HoldBody,           // send headers and part of the body, hold the rest for `hold`
    DropAfterRequest,   // read the request, then close the connection
    DropAfterHandling,  // run the route (its changes stay), then close without an answer
    Gate,               // hold the answer (`json` with `status` when given, or `rawBody`
                        // under `contentType` when that is set) until `gate` opens
  };
  Kind kind = Kind::None;
  int status = 200;
  QJsonObject json;
  QByteArray rawBody;
  QByteArray contentType = "application/json; charset=utf-8";
  QString location = QStringLiteral("https://example.invalid/elsewhere");
  std::chrono::milliseconds hold{0};
  std::shared_ptr<MavuGatewayGate> gate;
  // Applies to this many calls, then clears itself; -1 for every call.
  int times = -1;
  // Only calls it accepts meet the fault (one action of a shared path); the
  // others get their normal answer and leave `times` alone. Empty: every call.
  std::function<bool(const MavuGatewayCall&)> only;

  static MavuGatewayFault httpStatus(int status, QJsonObject json = {});
  static MavuGatewayFault redirect(int status, QJsonObject json = {});
  static MavuGatewayFault raw(int status, QByteArray body,
                              QByteArray contentType = "text/html; charset=utf-8");
  static MavuGatewayFault holdHeaders(std::chrono::milliseconds hold);
  static MavuGatewayFault holdBody(std::chrono::milliseconds hold);
  static MavuGatewayFault dropAfterRequest();
  static MavuGatewayFault dropAfterHandling();
  static MavuGatewayFault held(std::shared_ptr<MavuGatewayGate> gate, int status = 200,
                               QJsonObject json = {});
};

// Faults of new connections, before any request is read.
enum class MavuConnectionFault {
  None,
  CloseOnAccept,         // close the TCP connection right after accepting it
  HoldHandshake,         // accept TCP but never answer the TLS handshake
  UntrustedCertificate,  // present a certificate from a CA nobody trusts
};

// The local stand-in of the service's gateway: HTTPS/1.1 with keep-alive on
// 127.0.0.1, a certificate made at start from a throw-away CA, the envelope
// and answer shapes of the real gateway, a routing table, recorded calls,
// in-memory state and fault switches. Runs on the thread that made it.
class MavuTestGateway : public QObject {
  Q_OBJECT

 public:
  // Listens at once (port 0: a free port). Throws std::runtime_error when it cannot.
  explicit MavuTestGateway(quint16 port = 0, QObject* parent = nullptr);
  ~MavuTestGateway() override;

  quint16 port() const;
  // https://127.0.0.1:<port>
  QString baseUrl() const;
  // https://localhost:<port>
  QString localhostUrl() const;
  // The CA to trust (MavuApiOptions::extraCaCertificates).
  QSslCertificate caCertificate() const;
  QByteArray caPem() const;

  // Routing table keyed by the envelope's path; a later route replaces an earlier one.
  void route(const QString& path, MavuRouteHandler handler);
  bool hasRoute(const QString& path) const;
  // A held route; it wins over a plain route of the same path. Faults do not
  // apply to it.
  void routeHeld(const QString& path, MavuHeldRouteHandler handler);
  // A plain GET script of the site beside the gateway ("/mavu_catalog_api.php"),
  // keyed by the target's path. Its calls are recorded with `path` the script
  // path, `query` the form-decoded parameters as texts and `httpTarget` as
  // sent; setFault applies by the script path.
  void routeGet(const QString& scriptPath, MavuRouteHandler handler);

  // Plain GET of bytes at a script path, recorded like routeGet.
  void routeBytes(const QString& scriptPath, MavuBytesHandler handler);

  // A media file served at `path` ("/media/film.mp4") to plain GET and HEAD
  // requests, with single byte ranges answered 206; its calls are recorded
  // with `method` the HTTP method and `path` the target's path.
  void serveMedia(const QString& path, QByteArray bytes, QByteArray contentType = "video/mp4");
  // A GET target answered by hand, for answers no well-behaved server gives;
  // recorded like media calls.
  void serveRaw(const QString& path, MavuRawHandler handler);

  // Per-route fault switch ("" or "*" for every path); Kind::None clears it.
  void setFault(const QString& path, MavuGatewayFault fault);
  void clearFaults();
  void setConnectionFault(MavuConnectionFault fault);
  // Off by default: every read is acknowledged at once. On, the kernel's
  // delayed ACKs apply, as on a real server (a client that leaves Nagle on
  // then stalls on the last piece of every large body).
  void setDelayedAcks(bool on) { _delayedAcks = on; }

  // Every call received, in order of arrival.
  const QList<MavuGatewayCall>& calls() const { return _calls; }
  QList<MavuGatewayCall> callsTo(const QString& path) const;
  void clearCalls() { _calls.clear(); }
  // Keeps only the newest calls (a long-running program); -1 keeps all.
  void setCallHistoryLimit(int limit) { _callLimit = limit; }
  // TCP connections accepted so far (keep-alive reuse keeps it low).
  int connectionCount() const { return _connectionCount; }
  // Closes every open connection, as a server does with idle keep-alive ones.
  void closeConnections();

  // Seedable in-memory state, one JSON object per area ("chat", "people",
  // "storage", ...). Route handlers and tests read and change it.
  QJsonObject& state(const QString& area) { return _state[area]; }
  void resetState() {
    _state.clear();
    _blobs.clear();
  }
  // Byte contents by key (uploaded files), kept apart from the JSON state.
  QByteArray& blob(const QString& key) { return _blobs[key]; }
  bool hasBlob(const QString& key) const { return _blobs.contains(key); }

  // The user id a token stands for; routes that need a session call
  // userForToken. Tokens are issued by the session routes.
  void addSession(const QString& token, qint64 userId);
  void removeSession(const QString& token);
  // Keeps the sessions in `folder` from now on (see MavuSessionFile): those
  // kept there before are accepted again. Throws std::runtime_error when the
  // kept file cannot be read.
  void keepSessionsIn(const QString& folder);
  std::optional<qint64> userForToken(const std::optional<QString>& token) const;

  // Answer of a path nobody routed: HTTP 404, "API route is not supported".
  static MavuGatewayReply unknownRoute(const QString& path);
  // Answer of a route that needs a session when none is held.
  static MavuGatewayReply unauthorized();

 private:
  struct Connection;
  void accept(qintptr descriptor);
  void onReadable(Connection* connection);
  void handleRequest(Connection* connection, QByteArray head, QByteArray body);
  void answerMedia(Connection* connection, const MavuGatewayCall& call);
  void answerBytes(Connection* connection, const MavuBytesReply& reply);
  void answerCall(Connection* connection, const MavuGatewayCall& call,
                  const MavuRouteHandler* handler);
  void respond(Connection* connection, int status, const QByteArray& contentType,
               const QByteArray& body, const QList<QPair<QByteArray, QByteArray>>& extraHeaders,
               std::chrono::milliseconds holdHeaders, std::chrono::milliseconds holdBody,
               MavuGatewayGate* gate = nullptr);
  void closeConnection(Connection* connection);
  void saveSessions();
  std::optional<MavuGatewayFault> takeFault(const MavuGatewayCall& call);

  class Listener;
  std::unique_ptr<Listener> _server;
  QSslCertificate _ca;
  QSslCertificate _leaf;
  QSslKey _leafKey;
  QSslCertificate _untrustedLeaf;
  QSslKey _untrustedKey;
  QHash<QString, MavuRouteHandler> _routes;
  QHash<QString, MavuRouteHandler> _getRoutes;
  QHash<QString, MavuBytesHandler> _bytesRoutes;
  QHash<QString, MavuHeldRouteHandler> _heldRoutes;
  QHash<QString, MavuGatewayFault> _faults;
  MavuConnectionFault _connectionFault = MavuConnectionFault::None;
  QList<MavuGatewayCall> _calls;
  QHash<QString, QJsonObject> _state;
  QHash<QString, QByteArray> _blobs;
  QHash<QString, QPair<QByteArray, QByteArray>> _media;  // path -> (bytes, type)
  QHash<QString, MavuRawHandler> _raw;
  QHash<QString, qint64> _sessions;
  std::unique_ptr<MavuSessionFile> _sessionFile;
  int _connectionCount = 0;
  int _callLimit = -1;
  bool _delayedAcks = false;
  QList<Connection*> _connections;
  // Closed ones whose deletion waits for held answers to look at them once more.
  QList<Connection*> _closed;
};
