// The server checks of the diagnostics page: the gateway's own health and
// ping, one call of each area the page lists and a sweep over the main
// routes. Each check answers what the page shows: JSON text indented by two
// spaces.
#pragma once

#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

class MavuApi;

// JSON text indented by two spaces with the members in the given order
// (nested objects from the server keep their own order).
QString mavuIndentedJson(const QList<QPair<QString, QJsonValue>>& members);

// A view over the client: make it where it is needed and keep it until the
// tasks it returned have finished.
class MavuDiagnosticsOperations {
 public:
  enum class Check { health, routes, ping, feed, settings, calls };

  explicit MavuDiagnosticsOperations(MavuApi& api) : _api(api) {}

  // The host of the server the client talks to.
  QString siteName() const;
  // The summary of one check; fails with the failure of its call. The route
  // sweep never fails: each route's verdict is in its summary.
  QCoro::Task<QString> run(Check check);

 private:
  QCoro::Task<QString> sweep();

  MavuApi& _api;
};
