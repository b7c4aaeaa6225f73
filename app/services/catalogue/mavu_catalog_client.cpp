/*
 * Builds a GET address on the site's host, runs it as a transfer of its own and unwraps the JSON
 * envelope down to its `data` object. Checks run in a fixed order: transport outcome, UTF-8, JSON,
 * envelope status, HTTP status, `data`. The first that fails throws, so a caller gets either a
 * usable object or an exception. Apart from the shared count of ended requests, a call changes no
 * state of the client.
 */
#include "services/catalogue/mavu_catalog_client.h"

#include <QScopeGuard>

#include <QStringDecoder>

#include "services/catalogue/mavu_catalog_number_forms.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_json.h"

namespace {

// HTML form encoding: UTF-8, percent escapes, a blank as "+".
QByteArray formPart(const QString& text) {
  // A literal plus is already %2B when blanks become "+", so the two stay apart: "a b+c" gives
  // "a+b%2Bc".
  return text.toUtf8().toPercentEncoding(" *").replace(' ', '+');
}

}  // namespace

MavuHttpLimits MavuCatalogClient::productLimits() {
  using namespace std::chrono_literals;
  return {.connect = 12s, .open = 15s, .headers = 18s, .body = 18s};
}

QString MavuCatalogClient::siteHost() const { return _api.siteUrl().host(); }

QUrl MavuCatalogClient::address(const MavuCatalogQuery& query, const QString& endpoint) const {
  QUrl url;
  // The scheme is fixed; only host and port come from the site's address.
  url.setScheme(QStringLiteral("https"));
  url.setHost(_api.siteUrl().host());
  url.setPort(_api.siteUrl().port());
  url.setPath(endpoint);
  QByteArray encoded;
  for (const auto& [name, value] : query) {
    if (!encoded.isEmpty()) encoded += '&';
    encoded += formPart(name) + '=' + formPart(value);
  }
  // The parts are escaped by now and pure ASCII. With no parameters the address gets no "?" at
  // all.
  if (!encoded.isEmpty()) url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
  return url;
}

QCoro::Task<QJsonObject> MavuCatalogClient::request(MavuCatalogQuery query,
                                                    QString endpoint) const {
  MavuHttpRequest request;
  request.url = address(query, endpoint);
  request.headers = {{"accept", "application/json"}};
  request.limits = _limits;
  // Nothing is shared between catalogue calls: the connection closes with the call.
  request.ownConnection = true;
  std::unique_ptr<MavuHttpTransfer> transfer = _api.httpClient().start(std::move(request));
  // A guard, so that the return and every throw below are counted alike.
  const auto counted = qScopeGuard([] { ++_ended; });
  QByteArray body;
  // Connected before the coroutine first suspends. `body` is captured by reference, so it must
  // stay alive while pieces arrive; the transfer is also the context object, and the connection
  // ends with it.
  QObject::connect(transfer.get(), &MavuHttpTransfer::received, transfer.get(),
                   [&body](const QByteArray& piece) { body.append(piece); });
  co_await transfer->ended();

  switch (transfer->outcome()) {
    case MavuHttpTransfer::Outcome::Network:
      throw MavuCatalogFailure(QStringLiteral("Нет связи с сервером Mavu. Проверьте интернет."));
    case MavuHttpTransfer::Outcome::Tls:
      throw MavuCatalogFailure(QStringLiteral("Ошибка защищённого соединения с Mavu."));
    case MavuHttpTransfer::Outcome::Timeout:
      throw MavuCatalogFailure(QStringLiteral("Время ответа Mavu истекло."));
    case MavuHttpTransfer::Outcome::Protocol:
      // Not a MavuCatalogFailure, so the states treat it differently: a content section shows its
      // general text, the entry page shows this text itself.
      throw std::runtime_error("HTTP protocol error: " + transfer->errorText().toStdString());
    case MavuHttpTransfer::Outcome::Response:
    case MavuHttpTransfer::Outcome::Running:
      break;
  }
  // Read before the reset, which destroys the transfer.
  const int status = transfer->status();
  transfer.reset();

  // Stateless: a sequence cut off at the end of the body is an error too.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(body);
  if (decoder.hasError()) {
    throw MavuCatalogFailure(QStringLiteral("Ответ сервера Mavu не в кодировке UTF-8."));
  }
  QJsonValue decoded;
  bool isJson = true;
  try {
    // Counts are rewritten in the raw text, before parsing, because MavuCatalogData::count relies
    // on real-form numbers arriving as text.
    QCoro::Task<QJsonValue> decoding = decodeMavuJson(mavuCatalogQuoteRealCounts(text));
    decoded = co_await std::move(decoding);
  } catch (const MavuFormatException&) {
    isJson = false;
  }
  // A 404 gets its own message only when the body is no JSON object; a 404 with an envelope goes
  // on to the checks below.
  if (!isJson || !decoded.isObject()) {
    throw MavuCatalogFailure(status == 404
                                 ? QStringLiteral("PHP API не найден на сервере Mavu.")
                                 : QStringLiteral("Сервер вернул не JSON. Проверьте PHP API."));
  }
  // The envelope's own status comes first: a failure shows the server's
  // message whatever the HTTP status.
  const QJsonObject envelope = decoded.toObject();
  const QJsonValue answerStatus = envelope.value(QLatin1String("status"));
  if (!answerStatus.isString() || answerStatus.toString() != QLatin1String("success")) {
    const QJsonValue message = envelope.value(QLatin1String("message"));
    throw MavuCatalogFailure(message.isUndefined() || message.isNull()
                                 ? QStringLiteral("Сервер Mavu сообщил об ошибке.")
                                 : mavuValueText(message));
  }
  // Even a successful envelope needs exactly 200; a 201 fails here.
  if (status != 200) {
    throw MavuCatalogFailure(QStringLiteral("Ошибка сервера: HTTP %1.").arg(status));
  }
  const QJsonValue data = envelope.value(QLatin1String("data"));
  if (!data.isObject()) throw MavuCatalogFailure(QStringLiteral("API: отсутствует data."));
  co_return data.toObject();
}
