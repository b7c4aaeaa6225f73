// The suites' fetch of a file the service offers: exactly `size` bytes of a
// 200 answer over the client's own transport, or a failure.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QUrl>

#include <QCoro/QCoroTask>

#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_http_client.h"
#include "services/video_studio/mavu_video_server_client.h"

namespace mavu::test {

inline QCoro::Task<QByteArray> fetchOffered(MavuApi* api, QUrl url, qint64 size) {
  MavuHttpRequest request;
  request.url = url;
  std::unique_ptr<MavuHttpTransfer> transfer = api->httpClient().start(std::move(request));
  QByteArray body;
  QObject::connect(transfer.get(), &MavuHttpTransfer::received, transfer.get(),
                   [&body](const QByteArray& piece) { body.append(piece); });
  co_await transfer->ended();
  if (transfer->outcome() != MavuHttpTransfer::Outcome::Response || transfer->status() != 200)
    throw MavuApiException(QStringLiteral("Файл недоступен"));
  if (body.size() != size) throw MavuFormatException("Неполная загрузка");
  co_return body;
}

// Counts its fetches in `count` when given.
inline MavuVideoDownload videoTestDownload(MavuApi& api, int* count = nullptr) {
  return [api = &api, count](QUrl url, qint64 size) {
    if (count) ++*count;
    return fetchOffered(api, std::move(url), size);
  };
}

}  // namespace mavu::test
