/*
 * Sends API calls as POST requests to one gateway URL, with the intended method, path, query and
 * body wrapped in a JSON envelope, and returns the answer as an object or throws. request() checks
 * the path and builds the envelope; send() adds the session token, awaits the transfer and sorts
 * its outcomes; throwAnswerFailure() words the errors that the answer itself reports. The HTTP
 * client is created on first use and dispose() can delete it during a call, so after the wait
 * send() relies on what its own coroutine frame holds.
 */
#include "services/gateway/mavu_api.h"

#include "base/mavu_build_settings.h"

#include "services/gateway/mavu_http_client.h"
#include "services/gateway/mavu_patterns.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringDecoder>

#include <stdexcept>

namespace {

// Lets a caller tell a request that never left from one the server may have received.
const QString kNotSent = QStringLiteral("REQUEST_NOT_SENT");

QUrl parseSiteUrl(QString address) {
  while (address.endsWith(QLatin1Char('/'))) address.chop(1);
  const QUrl url(address, QUrl::StrictMode);
  // User info, a query or a fragment is refused along with other schemes, since the gateway
  // address is derived from this URL. The exception leaves through the MavuApi constructor.
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
      !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) {
    throw std::invalid_argument("MAVU_BASE_URL must be an HTTPS site URL");
  }
  return url;
}

bool isValidPath(const QString& path) {
  static const QRegularExpression pattern = mavuWholePattern(QStringLiteral("[a-z][a-z0-9_/.-]*"));
  // The pattern admits dots and slashes, so ".." needs a test of its own: "feed/list" passes and
  // "feed/../list" does not. The leading letter rules out an absolute path.
  return pattern.match(path).hasMatch() && !path.contains(QLatin1String(".."));
}

// {"method":…,"path":…,"query":…,"body":…} in exactly this key order.
QByteArray envelope(const QString& method, const QString& path, const QByteArray& queryJson,
                    const QByteArray& bodyJson) {
  // Query and body are inserted as they are and must already be valid JSON; method and path are
  // encoded here.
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
  // With Unicode properties, Cyrillic letters count as word characters too, so the name is left
  // alone when it is joined to them.
  static const QRegularExpression oldName(
      QStringLiteral("\\bzelvo\\b"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  return text.replace(oldName, QStringLiteral("Mavu"));
}

// The order decides which message wins: known error codes first, then known message texts, then
// HTTP 401, and last the server's own text. Each path throws.
[[noreturn]] void throwAnswerFailure(const QJsonObject& answer, int status, const QString& path) {
  const QJsonValue rawMessage = answer.value(QLatin1String("message"));
  const QString original = rawMessage.isUndefined() || rawMessage.isNull()
                               ? QStringLiteral("Ошибка API")
                               : mavuValueText(rawMessage);
  const QString text = rewriteServerText(original);
  const QJsonValue rawCode = answer.value(QLatin1String("error_code"));
  // Stays unset when the answer has no code, so the exception does not carry an empty one.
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
    // Keeps the server's text and adds the cause, for example "UPSTREAM_REDIRECT, HTTP 302" when
    // the upstream status is 302.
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
  // Reached only by a 401 that none of the cases above recognised, so a more specific message is
  // not hidden by this one.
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
  // The converter keeps the bytes still expected in its state. A body that ends after the first
  // byte of a two-byte character raises no decoding error by itself, and this count reveals it.
  bool midSequence() const { return state.remainingChars != 0; }
};

// One gateway call on the HTTP client: the response body goes through the
// strict UTF-8 decoder as it arrives. Owned by the awaiting coroutine.
class GatewayCall {
 public:
  explicit GatewayCall(std::unique_ptr<MavuHttpTransfer> transfer)
      : _transfer(std::move(transfer)) {
    // The lambda holds this, so the object must stay at one address; send() keeps it behind a
    // unique_ptr. The transfer is the connection's context, so the connection ends with it.
    QObject::connect(_transfer.get(), &MavuHttpTransfer::received, _transfer.get(),
                     [this](const QByteArray& piece) {
                       // One malformed piece settles the result, so later pieces are not decoded.
                       if (_utf8Failed) return;
                       _text.append(_decoder.decode(piece));
                       if (_decoder.hasError()) _utf8Failed = true;
                     });
  }

  MavuHttpTransfer& transfer() { return *_transfer; }
  // Moves the text out, so it can be taken once.
  QString takeText() { return std::move(_text); }
  // Meaningful only after the transfer has ended, since between two pieces an unfinished character
  // is normal.
  bool utf8Failed() const { return _utf8Failed || _decoder.hasError() || _decoder.midSequence(); }

 private:
  std::unique_ptr<MavuHttpTransfer> _transfer;
  StrictUtf8Decoder _decoder;
  QString _text;
  bool _utf8Failed = false;
};

}  // namespace

QString MavuApiOptions::defaultBaseUrl() { return mavuBuildSettings().baseUrl; }

QList<QSslCertificate> MavuApiOptions::defaultExtraCaCertificates() {
  const QString& path = mavuBuildSettings().extraCaFile;
  if (path.isEmpty()) return {};
  return QSslCertificate::fromPath(path, QSsl::Pem);
}

// _siteUrl is built from _options and _gatewayUrl from _siteUrl, so the members have to be
// declared in that order.
MavuApi::MavuApi(MavuApiOptions options, QObject* parent)
    : QObject(parent),
      _options(std::move(options)),
      _siteUrl(parseSiteUrl(_options.baseUrl)),
      _gatewayUrl(_siteUrl.resolved(QUrl(QStringLiteral("mavu_gateway/index.php")))) {}

MavuApi::~MavuApi() = default;

QString MavuApi::siteName() const { return _siteUrl.host(); }

QUrl MavuApi::gatewayUrl() const { return _gatewayUrl; }

MavuHttpClient* MavuApi::http() {
  // Built on the first call, so the timeout and the certificates are taken from the options at
  // that moment. The client is a child of this object and is deleted with it.
  if (!_http) {
    MavuHttpClient::Options options;
    options.idleTimeout = _options.idleTimeout;
    for (const QSslCertificate& certificate : std::as_const(_options.extraCaCertificates)) {
      options.extraCaPem += certificate.toPem();
    }
    _http = new MavuHttpClient(std::move(options), this);
  }
  return _http;
}

void MavuApi::dispose() {
  // Deleting the client drops its connections; calls in flight end as network errors.
  delete _http.data();
}

QCoro::Task<QJsonObject> MavuApi::request(QString method, QString path, MavuOrderedObject query,
                                          MavuOrderedObject body) {
  // Thrown inside a coroutine, so the caller meets it when awaiting the task.
  if (!isValidPath(path)) throw std::invalid_argument("Invalid API path");
  // Has to be built before method and path are moved into send().
  QByteArray bytes = envelope(method, path, query.toJson(), body.toJson());
  // Temporaries never span a suspension in these coroutines: GCC 12 destroys them twice.
  QCoro::Task<QJsonObject> sending = send(std::move(method), std::move(path), std::move(bytes));
  co_return co_await std::move(sending);
}

QCoro::Task<QJsonObject> MavuApi::send(QString method, QString path, QByteArray bytes) {
  Q_UNUSED(method);
  MavuHttpRequest request;
  request.url = gatewayUrl();
  request.method = "POST";
  request.headers = {{"content-type", "application/json; charset=utf-8"},
                     {"accept", "application/json"}};
  // Read now: a request started before sign-out still carries the old token.
  // Sent even when empty.
  if (_sessionToken) request.headers.append({"x-auth-token", _sessionToken->toUtf8()});
  request.body = std::move(bytes);
  request.limits = {.connect = _options.connectTimeout,
                    .open = _options.openTimeout,
                    .headers = _options.headersTimeout,
                    .body = _options.bodyTimeout};
  // The connection to the body pieces is made here, before this coroutine first suspends, so
  // pieces delivered later by the event loop reach the decoder.
  auto call = std::make_unique<GatewayCall>(http()->start(std::move(request)));
  // Counts the call when this frame goes, whatever the outcome; the client may be gone by then.
  const auto counted = qScopeGuard([self = QPointer<MavuApi>(this)] {
    if (self) ++self->_endedCalls;
  });
  co_await call->transfer().ended();

  // Only locals from here on: the client may be gone.
  MavuHttpTransfer& transfer = call->transfer();
  const bool sent = transfer.sent();
  // Once the request was sent the server may have acted on it, so no code is given; only an unsent
  // one is marked.
  const auto notSent = [sent]() -> std::optional<QString> {
    return sent ? std::nullopt : std::optional<QString>(kNotSent);
  };
  switch (transfer.outcome()) {
    case MavuHttpTransfer::Outcome::Timeout:
      throw MavuApiException(QStringLiteral("Сервер не ответил вовремя"), std::nullopt, notSent());
    case MavuHttpTransfer::Outcome::Network:
      throw MavuApiException(QStringLiteral("Ошибка сети: ") + transfer.errorText(), std::nullopt,
                             notSent());
    case MavuHttpTransfer::Outcome::Tls:
      throw MavuApiException(QStringLiteral("Ошибка HTTPS-сертификата сервера"), std::nullopt,
                             notSent());
    case MavuHttpTransfer::Outcome::Protocol:
      // Not a MavuApiException, so a handler for that type alone does not catch it.
      throw std::runtime_error("HTTP protocol error: " + transfer.errorText().toStdString());
    case MavuHttpTransfer::Outcome::Response:
    case MavuHttpTransfer::Outcome::Running:
      break;
  }
  // Comes before the status checks, so malformed text is a format error even on an HTTP error
  // status.
  if (call->utf8Failed()) throw MavuFormatException("API response is not valid UTF-8");
  const int status = transfer.status();
  QString text = call->takeText();
  // Frees the transfer before decoding, which may suspend. The transfer reference is dead from
  // here on, which is why status and text were taken out first.
  call.reset();

  // Tested before decoding, so a redirect gets its own message whatever its body holds.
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
  // Valid JSON of another kind, such as an array, ends here.
  if (!decoded.isObject()) {
    throw MavuApiException(QStringLiteral("Неожиданный формат ответа сервера"), status);
  }
  QJsonObject answer = decoded.toObject();
  const QJsonValue answerStatus = answer.value(QLatin1String("status"));
  // Either sign is enough for a failure: HTTP 200 with status "error" throws, and so does HTTP 404
  // without it. HTTP 200 with no status field is returned to the caller.
  const bool markedError =
      answerStatus.isString() && answerStatus.toString() == QLatin1String("error");
  if (status < 400 && !markedError) co_return answer;
  // Does not return, so the coroutine needs no co_return after it.
  throwAnswerFailure(answer, status, path);
}

QCoro::Task<QJsonObject> MavuApi::ping() {
  // Hands on the task of request() without being a coroutine itself, so failures surface when the
  // caller awaits it.
  return request(QStringLiteral("GET"), QStringLiteral("ping"));
}

QCoro::Task<QJsonObject> MavuApi::gatewayHealth() {
  return request(QStringLiteral("GET"), QStringLiteral("gateway/health"));
}
