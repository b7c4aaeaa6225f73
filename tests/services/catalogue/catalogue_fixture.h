// The local gateway with the catalogue scripts and a small seeded catalogue,
// a client that trusts it and the catalogue's own limits divided by five.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "mavu_test_client.h"
#include "mavu_test_gateway.h"
#include "mavu_test_wait.h"
#include "routes.h"
#include "services/catalogue/mavu_catalog_client.h"
#include "services/gateway/mavu_api.h"
#include "services/preferences/mavu_preferences.h"

class CatalogueFixture : public ::testing::Test {
 protected:
  CatalogueFixture() {
    registerCatalogueRoutes(gateway);
    MavuPreferences::useFileForTesting(preferencesDir.filePath(QStringLiteral("prefs.ini")));
  }

  static MavuHttpLimits limits() {
    using namespace std::chrono_literals;
    return {.connect = 2400ms, .open = 3000ms, .headers = 3600ms, .body = 3600ms};
  }

  MavuApi& api() {
    if (!_api) _api = std::make_unique<MavuApi>(mavuTestClientOptions(gateway));
    return *_api;
  }
  MavuCatalogClient client() { return MavuCatalogClient(api(), limits()); }

  // `count` entries of `type` with ids first, first + 1, ….
  void seedEntries(const QString& type, int count, int first = 1) {
    QJsonArray entries;
    for (int i = 0; i < count; ++i) {
      entries.append(
          QJsonObject{{QStringLiteral("id"), first + i},
                      {QStringLiteral("title"), QStringLiteral("Запись %1").arg(first + i)},
                      {QStringLiteral("count"), i},
                      {QStringLiteral("verified"), i % 2 == 0}});
    }
    gateway.state(QStringLiteral("catalogue")).insert(type, entries);
  }

  // The next answer of a script is these bytes with this status.
  void answerRawOnce(const QString& script, int status, const QByteArray& body) {
    MavuGatewayFault fault = MavuGatewayFault::raw(status, body, "application/json");
    fault.times = 1;
    gateway.setFault(script, fault);
  }
  void answerDataOnce(const QString& script, const QJsonObject& data) {
    answerRawOnce(script, 200,
                  QJsonDocument(QJsonObject{{QStringLiteral("status"), QStringLiteral("success")},
                                            {QStringLiteral("data"), data}})
                      .toJson(QJsonDocument::Compact));
  }

  // Waits (on the event loop, up to 5 s) until the condition holds.
  // Every request the gateway has seen since `endedBefore` was read has ended
  // on the client's side, its task gone on past the answer.
  bool everyCallEnded(quint64 endedBefore) {
    return waitFor([&] {
      return MavuCatalogClient::endedRequests() - endedBefore == quint64(gateway.calls().size());
    });
  }

  static bool waitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 5000);
  }

  QTemporaryDir preferencesDir;
  MavuTestGateway gateway;

 private:
  std::unique_ptr<MavuApi> _api;
};

// The catalogue failure's message, or what else the task ended with.
template <typename T>
QString catalogueFailureText(QCoro::Task<T>&& task) {
  try {
    mavuWait(std::move(task));
  } catch (const MavuCatalogFailure& failure) {
    return failure.message();
  } catch (const std::exception& other) {
    return QStringLiteral("other: ") + QString::fromUtf8(other.what());
  }
  return QStringLiteral("succeeded");
}
