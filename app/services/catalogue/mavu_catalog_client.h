// The catalogue of public pages and communities reads two scripts on the
// service's own site with plain HTTPS GETs, outside the gateway envelope.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <QCoro/QCoroTask>

#include <stdexcept>

#include "services/gateway/mavu_http_client.h"

class MavuApi;

// A failure the catalogue produced itself: `message` is a ready-to-show
// Russian text that screens show unchanged. Any other failure reaches the
// screens as it is and is shown with a general text there.
class MavuCatalogFailure : public std::runtime_error {
 public:
  explicit MavuCatalogFailure(const QString& message)
      : std::runtime_error(message.toStdString()), _message(message) {}
  const QString& message() const noexcept { return _message; }

 private:
  QString _message;
};

// Text parameters in the order they go into the query.
using MavuCatalogQuery = QList<QPair<QString, QString>>;

inline const QString kMavuCatalogScript = QStringLiteral("/mavu_catalog_api.php");
inline const QString kMavuPageContentScript = QStringLiteral("/mavu_page_content_api.php");

// Each call is a request of its own on the shared transport (the gateway
// client's certificate rules and extra CAs) to the gateway client's host and
// port, on a connection closed when the call ends. Only `accept` is sent: the
// scripts are public and get no credentials.
class MavuCatalogClient {
 public:
  // The scripts' limits: connection 12 s, open 15 s, response 18 s, body 18 s.
  static MavuHttpLimits productLimits();

  explicit MavuCatalogClient(MavuApi& api, MavuHttpLimits limits = productLimits())
      : _api(api), _limits(limits) {}

  // The envelope's `data` object. Fails with MavuCatalogFailure for the
  // envelope's and the transport's failures; an HTTP protocol error passes on
  // as std::runtime_error.
  QCoro::Task<QJsonObject> request(MavuCatalogQuery query,
                                   QString endpoint = kMavuCatalogScript) const;

  // https://<host>[:port]<endpoint>?<query in HTML form encoding>
  QUrl address(const MavuCatalogQuery& query, const QString& endpoint) const;
  // The site's host name; post and section photos are accepted only from it.
  QString siteHost() const;
  MavuApi& api() const { return _api; }
  const MavuHttpLimits& limits() const { return _limits; }

  // Requests of every catalogue client whose task has ended, with an answer
  // or a failure. Counted as the task ends, so whoever looks from the event
  // loop knows the caller already ran on to its next wait: suites wait on it
  // where an answer is meant to be dropped.
  static quint64 endedRequests() { return _ended; }

 private:
  static inline quint64 _ended = 0;

  MavuApi& _api;
  MavuHttpLimits _limits;
};
