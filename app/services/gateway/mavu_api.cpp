#include "services/gateway/mavu_api.h"

#include "services/gateway/mavu_patterns.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QTimer>

#include <QCoro/QCoroSignal>

#include <stdexcept>

#ifndef MAVU_BASE_URL
#define MAVU_BASE_URL "https://mavu.example.ru"
#endif
#ifndef MAVU_EXTRA_CA_FILE
#define MAVU_EXTRA_CA_FILE ""
#endif

namespace {

const QString kNotSent = QStringLiteral("REQUEST_NOT_SENT");

QUrl parseSiteUrl(QString address) {
  while (address.endsWith(QLatin1Char('/'))) address.chop(1);
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
      !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) {
    throw std::invalid_argument("MAVU_BASE_URL must be an HTTPS site URL");
  }
  return url;
}

bool isValidPath(const QString& path) {
  static const QRegularExpression pattern = mavuWholePattern(QStringLiteral("[a-z][a-z0-9_/.-]*"));
  return pattern.match(path).hasMatch() && !path.contains(QLatin1String(".."));
}

// {"method":…,"path":…,"query":…,"body":…} in exactly this key order.
QByteArray envelope(const QString& method, const QString& path, const QByteArray& queryJson,
                    const QByteArray& bodyJson) {
  QByteArray out;
  out.reserve(queryJson.size() + bodyJson.size() + 96);
  out.append("{\"method\":").append(mavuEncodeJsonValue(method.toUpper()));
  out.append(",\"path\":").append(mavuEncodeJsonValue(path));
  out.append(",\"query\":").append(queryJson);
  out.append(",\"body\":").append(bodyJson);
  out.append('}');
  return out;
}

// The service's old name is replaced wherever it stands as a whole word.
QString rewriteServerText(QString text) {
  static const QRegularExpression oldName(
      QStringLiteral("\\bzelvo\\b"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  return text.replace(oldName, QStringLiteral("Mavu"));
}

[[noreturn]] void throwAnswerFailure(const QJsonObject& answer, int status, const QString& path) {
  const QJsonValue rawMessage = answer.value(QLatin1String("message"));
  const QString original = rawMessage.isUndefined() || rawMessage.isNull()
                               ? QStringLiteral("Ошибка API")
                               : mavuValueText(rawMessage);
  const QString text = rewriteServerText(original);
  const QJsonValue rawCode = answer.value(QLatin1String("error_code"));
  std::optional<QString> code;
  if (!rawCode.isUndefined() && !rawCode.isNull()) code = mavuValueText(rawCode);
  const QString codeText = code.value_or(QString());

  if (codeText == QLatin1String("MAVU_FEED_ROUTE_NOT_REGISTERED")) {
    throw MavuApiException(
        QStringLiteral("На сервере отсутствует маршрут действия с публикацией. Обновите "
                       "router.php, controller.php и mavu_gateway/index.php."),
        status, code);
  }
  if (codeText == QLatin1String("MAVU_ADDON_NOT_REGISTERED")) {
    throw MavuApiException(
        QStringLiteral("MAVU-маршруты на сервере не зарегистрированы. Установите патч v0.4.1 в "
                       "NAS и проверьте API → Диагностика шлюза."),
        status, code);
  }
  if (codeText == QLatin1String("GATEWAY_EMPTY_BODY") ||
      codeText == QLatin1String("GATEWAY_INVALID_JSON") ||
      codeText == QLatin1String("GATEWAY_EXPECTED_OBJECT")) {
    throw MavuApiException(QStringLiteral("Ошибка передачи запроса ") + path +
                               QStringLiteral(": ") + text +
                               QStringLiteral("\nПроверьте, что на NAS установлен шлюз MAVU "
                                              "v0.5.4 и веб-сервер передаёт POST-тело в PHP-FPM."),
                           status, code);
  }
  if (codeText == QLatin1String("UPSTREAM_REDIRECT") ||
      codeText == QLatin1String("UPSTREAM_ROUTE_NOT_FOUND") ||
      codeText == QLatin1String("UPSTREAM_NON_JSON")) {
    QString message = text + QStringLiteral("\nПричина: ") + codeText;
    const QJsonValue upstream = answer.value(QLatin1String("upstream_status"));
    if (!upstream.isUndefined() && !upstream.isNull()) {
      message += QStringLiteral(", HTTP ") + mavuValueText(upstream);
    }
    throw MavuApiException(message, status, code);
  }
  if (codeText == QLatin1String("API_CREDENTIALS_MISSING") ||
      original.contains(QLatin1String("Zelvo API credentials are not configured"))) {
    throw MavuApiException(
        QStringLiteral("API-ключи Mavu не настроены. Откройте админку Mavu → Settings → APIs "
                       "Settings, обновите ключ и сохраните настройки. Затем проверьте Ping API."),
        status);
  }
  if (text.contains(QLatin1String("API route is not supported"))) {
    throw MavuApiException(
        QStringLiteral("Дополнительный модуль API Mavu не установлен на сервере."), status);
  }
  if (status == 401) {
    throw MavuApiException(QStringLiteral("Сервер отказал в авторизации (HTTP 401): ") + text,
                           status, code);
  }
  throw MavuApiException(text, status, code);
}

// UTF-8 decoding across body pieces that fails on malformed bytes, including
// a sequence the body ends in the middle of.
class StrictUtf8Decoder : public QStringDecoder {
 public:
  StrictUtf8Decoder() : QStringDecoder(QStringDecoder::Utf8) {}
  bool midSequence() const { return state.remainingChars != 0; }
};

// The envelope as a one-way stream. Qt Network silently sends a request again
// when the connection drops before an answer; a body that cannot be rewound
// turns that into a failure, so the server gets every call at most once.
class OneShotBody : public QIODevice {
 public:
  OneShotBody(QByteArray bytes, QObject* parent) : QIODevice(parent), _bytes(std::move(bytes)) {
    open(QIODevice::ReadOnly);
  }
  bool isSequential() const override { return true; }
  bool reset() override { return false; }
  qint64 bytesAvailable() const override {
    return _bytes.size() - _position + QIODevice::bytesAvailable();
  }
  qint64 size() const override { return _bytes.size(); }
  bool atEnd() const override { return _position >= _bytes.size() && QIODevice::atEnd(); }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 count = qMin(maxSize, static_cast<qint64>(_bytes.size()) - _position);
    if (count <= 0) return -1;
    memcpy(data, _bytes.constData() + _position, static_cast<size_t>(count));
    _position += count;
    return count;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray _bytes;
  qint64 _position = 0;
};

// Drives one reply through its phases (open, headers, body), each with its
// own timer, and reports how it ended. Owned by the awaiting coroutine.
class GatewayCall : public QObject {
  Q_OBJECT

 public:
  enum class End { Response, Timeout, Network, Tls, Protocol };

  GatewayCall(QNetworkReply* reply, const MavuApiOptions& options) : _reply(reply) {
    _openTimer.setSingleShot(true);
    _connectTimer.setSingleShot(true);
    _headersTimer.setSingleShot(true);
    _bodyTimer.setSingleShot(true);
    _headersTimer.setInterval(options.headersTimeout);
    _bodyTimer.setInterval(options.bodyTimeout);
    _connectTimer.setInterval(options.connectTimeout);

    connect(&_openTimer, &QTimer::timeout, this, [this] { timeOut(); });
    connect(&_headersTimer, &QTimer::timeout, this, [this] { timeOut(); });
    connect(&_bodyTimer, &QTimer::timeout, this, [this] { timeOut(); });
    connect(&_connectTimer, &QTimer::timeout, this, [this] {
      _connectTimedOut = true;
      abortReply();
    });

    connect(reply, &QNetworkReply::socketStartedConnecting, this, [this] {
      if (!_sent) _connectTimer.start();
    });
    connect(reply, &QNetworkReply::encrypted, this, [this] { markSent(); });
    connect(reply, &QNetworkReply::requestSent, this, [this] { markSent(); });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] { headersArrived(); });
    connect(reply, &QNetworkReply::readyRead, this, [this] { readBody(); });
    connect(reply, &QNetworkReply::finished, this, [this] { finish(); });
    // The client was disposed: the reply goes away without finishing.
    connect(reply, &QObject::destroyed, this, [this] {
      if (_ended) return;
      QMetaObject::invokeMethod(
          this,
          [this] {
            if (_ended) return;
            conclude(End::Network, QStringLiteral("Connection closed"));
          },
          Qt::QueuedConnection);
    });

    _openTimer.start(options.openTimeout);
  }

  ~GatewayCall() override {
    if (_reply) {
      _reply->disconnect(this);
      _reply->abort();
      _reply->deleteLater();
    }
  }

  End end() const { return _end; }
  bool sent() const { return _sent; }
  int status() const { return _status; }
  const QString& text() const { return _text; }
  bool utf8Failed() const { return _utf8Failed; }
  const QString& errorText() const { return _errorText; }

 Q_SIGNALS:
  void concluded();

 private:
  void markSent() {
    _sent = true;
    _openTimer.stop();
    _connectTimer.stop();
    if (!_headersArrived && !_headersTimer.isActive()) _headersTimer.start();
  }

  void headersArrived() {
    if (_headersArrived) return;
    _headersArrived = true;
    markSent();
    _headersTimer.stop();
    _bodyTimer.start();
  }

  void readBody() {
    if (!_reply || !_reply->isOpen()) return;
    const QByteArray bytes = _reply->readAll();
    if (bytes.isEmpty()) return;
    if (!_headersArrived) headersArrived();
    if (_utf8Failed) return;
    _text.append(_decoder.decode(bytes));
    if (_decoder.hasError()) _utf8Failed = true;
  }

  void timeOut() {
    _timedOut = true;
    abortReply();
  }

  void abortReply() {
    if (_reply && !_ended) _reply->abort();
  }

  void finish() {
    if (_ended || !_reply) return;
    readBody();
    const QNetworkReply::NetworkError error = _reply->error();
    const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (_timedOut) return conclude(End::Timeout, QString());
    if (_connectTimedOut) return conclude(End::Network, QStringLiteral("Connection timed out"));
    // The connection closed after the request went out; see OneShotBody.
    if (error == QNetworkReply::ContentReSendError) {
      return conclude(End::Network, QStringLiteral("Connection closed by the server"));
    }
    if (error == QNetworkReply::SslHandshakeFailedError) {
      return conclude(End::Tls, _reply->errorString());
    }
    // Network layer (1..99) and proxy (101..199) errors: no usable answer.
    if (error != QNetworkReply::NoError && static_cast<int>(error) < 200) {
      return conclude(End::Network, _reply->errorString());
    }
    if (!status.isValid()) {
      return conclude(End::Protocol, _reply->errorString());
    }
    _status = status.toInt();
    if (_decoder.hasError() || _decoder.midSequence()) _utf8Failed = true;
    conclude(End::Response, QString());
  }

  void conclude(End end, QString errorText) {
    if (_ended) return;
    _ended = true;
    _end = end;
    _errorText = std::move(errorText);
    _openTimer.stop();
    _connectTimer.stop();
    _headersTimer.stop();
    _bodyTimer.stop();
    // Queued: the awaiting coroutine resumes from the event loop, never from
    // inside a slot of this object or the reply, and may then delete both.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT concluded(); }, Qt::QueuedConnection);
  }

  QPointer<QNetworkReply> _reply;
  QTimer _openTimer;
  QTimer _connectTimer;
  QTimer _headersTimer;
  QTimer _bodyTimer;
  StrictUtf8Decoder _decoder;
  QString _text;
  QString _errorText;
  End _end = End::Response;
  int _status = 0;
  bool _sent = false;
  bool _headersArrived = false;
  bool _timedOut = false;
  bool _connectTimedOut = false;
  bool _utf8Failed = false;
  bool _ended = false;
};

}  // namespace

QString MavuApiOptions::defaultBaseUrl() { return QStringLiteral(MAVU_BASE_URL); }

QList<QSslCertificate> MavuApiOptions::defaultExtraCaCertificates() {
  const QString path = QStringLiteral(MAVU_EXTRA_CA_FILE);
  if (path.isEmpty()) return {};
  return QSslCertificate::fromPath(path, QSsl::Pem);
}

MavuApi::MavuApi(MavuApiOptions options, QObject* parent)
    : QObject(parent),
      _options(std::move(options)),
      _siteUrl(parseSiteUrl(_options.baseUrl)),
      _gatewayUrl(_siteUrl.resolved(QUrl(QStringLiteral("mavu_gateway/index.php")))) {
  if (!_options.extraCaCertificates.isEmpty()) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(_options.extraCaCertificates);
    _tls = tls;
  }
}

MavuApi::~MavuApi() = default;

QString MavuApi::siteName() const { return _siteUrl.host(); }

QUrl MavuApi::gatewayUrl() const { return _gatewayUrl; }

QNetworkAccessManager* MavuApi::http() {
  if (!_http) {
    _http = new QNetworkAccessManager(this);
    _http->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  }
  return _http;
}

void MavuApi::dispose() {
  // Deleting the manager drops its connections and replies at once.
  delete _http.data();
}

QCoro::Task<QJsonObject> MavuApi::request(QString method, QString path, MavuOrderedObject query,
                                          MavuOrderedObject body) {
  if (!isValidPath(path)) throw std::invalid_argument("Invalid API path");
  QByteArray bytes = envelope(method, path, query.toJson(), body.toJson());
  // Temporaries never span a suspension in these coroutines: GCC 12 destroys them twice.
  QCoro::Task<QJsonObject> sending = send(std::move(method), std::move(path), std::move(bytes));
  co_return co_await std::move(sending);
}

QCoro::Task<QJsonObject> MavuApi::send(QString method, QString path, QByteArray bytes) {
  Q_UNUSED(method);
  QNetworkRequest request(gatewayUrl());
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  // HTTP/1.1 keeps every phase observable on its own connection.
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute,
                       static_cast<int>(_options.idleTimeout.count()));
  request.setRawHeader("content-type", "application/json; charset=utf-8");
  request.setRawHeader("accept", "application/json");
  // Read now: a request started before sign-out still carries the old token.
  if (_sessionToken) {
    // Sent even when empty; a null value would drop the header.
    QByteArray token = _sessionToken->toUtf8();
    if (token.isNull()) token = QByteArray("");
    request.setRawHeader("x-auth-token", token);
  }
  request.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
  if (_tls) request.setSslConfiguration(*_tls);

  request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
  auto* body = new OneShotBody(std::move(bytes), nullptr);
  QNetworkReply* reply = http()->post(request, body);
  body->setParent(reply);
  auto call = std::make_unique<GatewayCall>(reply, _options);
  co_await qCoro(call.get(), &GatewayCall::concluded);

  // Only locals from here on: the client may be gone.
  const bool sent = call->sent();
  const auto notSent = [sent]() -> std::optional<QString> {
    return sent ? std::nullopt : std::optional<QString>(kNotSent);
  };
  switch (call->end()) {
    case GatewayCall::End::Timeout:
      throw MavuApiException(QStringLiteral("Сервер не ответил вовремя"), std::nullopt, notSent());
    case GatewayCall::End::Network:
      throw MavuApiException(QStringLiteral("Ошибка сети: ") + call->errorText(), std::nullopt,
                             notSent());
    case GatewayCall::End::Tls:
      throw MavuApiException(QStringLiteral("Ошибка HTTPS-сертификата сервера"), std::nullopt,
                             notSent());
    case GatewayCall::End::Protocol:
      throw std::runtime_error("HTTP protocol error: " + call->errorText().toStdString());
    case GatewayCall::End::Response:
      break;
  }
  if (call->utf8Failed()) throw MavuFormatException("API response is not valid UTF-8");
  const int status = call->status();
  QString text = call->text();
  call.reset();

  if (status >= 300 && status <= 399) {
    throw MavuApiException(QStringLiteral("Шлюз перенаправляет запрос (HTTP %1). Проверьте адрес "
                                          "mavu_gateway, HTTPS и настройки веб-сервера.")
                               .arg(status),
                           status, QStringLiteral("GATEWAY_REDIRECT"));
  }
  QJsonValue decoded;
  try {
    QCoro::Task<QJsonValue> decoding = decodeMavuJson(std::move(text));
    decoded = co_await std::move(decoding);
  } catch (const MavuFormatException&) {
    throw MavuApiException(QStringLiteral("Сервер вернул не JSON. Проверьте установку "
                                          "mavu_gateway и настройки веб-сервера."),
                           status);
  }
  if (!decoded.isObject()) {
    throw MavuApiException(QStringLiteral("Неожиданный формат ответа сервера"), status);
  }
  QJsonObject answer = decoded.toObject();
  const QJsonValue answerStatus = answer.value(QLatin1String("status"));
  const bool markedError =
      answerStatus.isString() && answerStatus.toString() == QLatin1String("error");
  if (status < 400 && !markedError) co_return answer;
  throwAnswerFailure(answer, status, path);
}

QCoro::Task<QJsonObject> MavuApi::ping() {
  return request(QStringLiteral("GET"), QStringLiteral("ping"));
}

QCoro::Task<QJsonObject> MavuApi::gatewayHealth() {
  return request(QStringLiteral("GET"), QStringLiteral("gateway/health"));
}

#include "mavu_api.moc"
