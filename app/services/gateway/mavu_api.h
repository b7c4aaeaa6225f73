#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_byte_source.h"
#include "services/gateway/mavu_json.h"
#include "services/gateway/mavu_secure_store.h"

class MavuHttpClient;

// How a MavuApi is set up. The defaults are the product's; tests shorten the
// time-outs and trust their own gateway's CA.
struct MavuApiOptions {
  // The site address; the build setting MAVU_BASE_URL by default.
  QString baseUrl = defaultBaseUrl();
  // Name lookup, TCP connection and TLS handshake together.
  std::chrono::milliseconds openTimeout{15000};
  // The TCP connection attempt within the open phase (reported as a network error).
  std::chrono::milliseconds connectTimeout{12000};
  // From the request written until the response headers.
  std::chrono::milliseconds headersTimeout{25000};
  // From the response headers until the end of the body.
  std::chrono::milliseconds bodyTimeout{25000};
  // Idle keep-alive connections are dropped after this.
  std::chrono::seconds idleTimeout{15};
  // Trusted besides the system store. Empty in the product; the demo trusts
  // its local gateway's CA (mavuBuildSettings().extraCaFile).
  QList<QSslCertificate> extraCaCertificates = defaultExtraCaCertificates();
  // Where the session token is kept; not owned.
  MavuSecureStore* secureStore = nullptr;

  static QString defaultBaseUrl();
  static QList<QSslCertificate> defaultExtraCaCertificates();
};

// Options of an upload besides the file itself.
struct MavuUploadOptions {
  QString kind = QStringLiteral("file");
  std::optional<QString> storageId;
  std::function<void(double)> onProgress;
  // Asked before and after every step; false cancels with "Загрузка отменена".
  std::function<bool()> shouldContinue;
};

// The single client of the service's gateway: every server operation is one
// HTTPS POST of the envelope {method, path, query, body} to
// mavu_gateway/index.php. Lives on the UI thread; nothing here blocks.
class MavuApi : public QObject {
  Q_OBJECT

 public:
  // Fails with std::invalid_argument "MAVU_BASE_URL must be an HTTPS site URL".
  // Performs no I/O.
  explicit MavuApi(MavuApiOptions options = {}, QObject* parent = nullptr);
  ~MavuApi() override;

  // One gateway call; completes with the whole answer object. The query and
  // body keep their keys in the order given (the server documents some
  // orders). Fails with std::invalid_argument "Invalid API path" before
  // sending for a bad path, with MavuApiException for every gateway, HTTP and
  // transport failure, and with MavuFormatException for a body that is not
  // valid UTF-8.
  QCoro::Task<QJsonObject> request(QString method, QString path, MavuOrderedObject query = {},
                                   MavuOrderedObject body = {});

  // GET "ping" and GET "gateway/health": the whole answer (diagnostics).
  QCoro::Task<QJsonObject> ping();
  QCoro::Task<QJsonObject> gatewayHealth();

  // The site's host name (no scheme, no port).
  QString siteName() const;
  const QUrl& siteUrl() const { return _siteUrl; }
  // The address every call is posted to.
  QUrl gatewayUrl() const;

  bool isAuthenticated() const { return _sessionToken.has_value() && !_sessionToken->isEmpty(); }

  // Drops the HTTP client and its open connections at once; requests in
  // flight fail with a network error. A later request makes a new client.
  void dispose();

  // The session token sent as x-auth-token; only the session operations set
  // or clear it.
  const std::optional<QString>& sessionToken() const { return _sessionToken; }
  void setSessionToken(std::optional<QString> token) { _sessionToken = std::move(token); }
  MavuSecureStore* secureStore() const { return _options.secureStore; }
  const MavuApiOptions& options() const { return _options; }

  // The shared HTTPS transport, for exchanges outside the gateway envelope
  // (media downloads, catalogues, outside services): the same certificate
  // rules and pool. Made on first use; `dispose` drops it.
  MavuHttpClient& httpClient() { return *http(); }

  // Gateway calls whose task has ended, with an answer or a failure. Counted
  // as the task ends, so whoever looks from the event loop knows that the
  // awaiting caller has already run on to its next wait: suites wait on it
  // where an answer is meant to be dropped.
  quint64 endedCalls() const { return _endedCalls; }

  // Chunked private upload: a hash pass and a send pass over two fresh
  // readings of the source. Completes with the `data` object of the finish
  // answer. Fails with MavuApiException for limits, protocol checks and
  // gateway failures, MavuStateError "Загрузка отменена" when shouldContinue
  // answers false, MavuTypeError for an answer of the wrong shape.
  QCoro::Task<QJsonObject> uploadPrivateStream(QString mime, QString name,
                                               std::function<void(double)> onProgress,
                                               MavuSourceOpener openSource,
                                               std::function<bool()> shouldContinue, qint64 size,
                                               QString kind = QStringLiteral("file"),
                                               std::optional<QString> storageId = std::nullopt);
  // The same for bytes already in memory.
  QCoro::Task<QJsonObject> uploadPrivateFile(QByteArray bytes, QString mime, QString name,
                                             MavuUploadOptions options = {});

 private:
  MavuHttpClient* http();
  QCoro::Task<QJsonObject> send(QString method, QString path, QByteArray envelope);

  MavuApiOptions _options;
  QUrl _siteUrl;
  QUrl _gatewayUrl;
  QPointer<MavuHttpClient> _http;
  std::optional<QString> _sessionToken;
  quint64 _endedCalls = 0;
};
