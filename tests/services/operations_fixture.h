// The local gateway with every route and the demo data, and a client that
// trusts it, keeps its token in memory and uses short time-outs.
#pragma once

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "mavu_service_model.h"
#include "mavu_test_client.h"
#include "mavu_test_failure.h"
#include "mavu_test_gateway.h"
#include "mavu_test_wait.h"
#include "routes.h"
#include "services/gateway/mavu_api.h"
#include "services/session/mavu_session_operations.h"
#include "support/test_time.h"

#include <map>
#include <memory>
#include <typeindex>

class OperationsFixture : public ::testing::Test {
 protected:
  OperationsFixture() {
    registerAllRoutes(gateway);
    seedAllDemoData(gateway);
  }

  // The client's limits end only an answer that never comes: sanitizer
  // builds, several times slower, stretch them as they stretch the waits.
  MavuApiOptions options() {
    const auto limit = [](int ms) { return std::chrono::milliseconds(mavu::test::limitMs(ms)); };
    return mavuTestClientOptions(
        gateway,
        {.open = limit(3000), .connect = limit(2000), .headers = limit(3000), .body = limit(3000)},
        &store);
  }

  MavuApi& api() {
    if (!_api) _api = std::make_unique<MavuApi>(options());
    return *_api;
  }

  // Another client of api()'s session over another secure store.
  std::unique_ptr<MavuApi> clientOver(MavuSecureStore& secureStore) {
    MavuApiOptions opts = options();
    opts.secureStore = &secureStore;
    auto client = std::make_unique<MavuApi>(opts);
    client->setSessionToken(api().sessionToken());
    return client;
  }

  // The operations of one area over api(), made on first use and kept for
  // the test, as the client's owner keeps them.
  template <typename Operations>
  Operations& operations() {
    std::shared_ptr<void>& slot = _operations[std::type_index(typeid(Operations))];
    if (!slot) slot = std::make_shared<Operations>(api());
    return *std::static_pointer_cast<Operations>(slot);
  }
  MavuSessionOperations& session() { return operations<MavuSessionOperations>(); }

  MavuServiceModel& model() { return MavuServiceModel::of(gateway); }

  // Signs the client in as a demo person (password of the demo data).
  void signInAs(const QString& login, const QString& password = QStringLiteral("mavu-friend")) {
    const auto secondFactor = mavuWait(session().signIn(login, password));
    ASSERT_FALSE(secondFactor.has_value());
    ASSERT_TRUE(api().isAuthenticated());
  }
  void signInDemo() { signInAs(QStringLiteral("demo"), QStringLiteral("mavu-demo")); }

  // The next answer of `path` is this object instead of the route's own.
  void answerOnce(const QString& path, QJsonObject json, int status = 200) {
    MavuGatewayFault fault = MavuGatewayFault::httpStatus(status, std::move(json));
    fault.times = 1;
    gateway.setFault(path, fault);
  }
  void answerDataOnce(const QString& path, const QJsonValue& data) {
    answerOnce(path, QJsonObject{{QStringLiteral("status"), QStringLiteral("success")},
                                 {QStringLiteral("data"), data}});
  }

  // The last call the gateway received for a path.
  MavuGatewayCall lastCall(const QString& path) const {
    const auto calls = gateway.callsTo(path);
    if (calls.isEmpty()) {
      ADD_FAILURE() << "no call to " << path.toStdString();
      return {};
    }
    return calls.last();
  }
  qsizetype callCount(const QString& path) const { return gateway.callsTo(path).size(); }

  template <typename T>
  static T wait(QCoro::Task<T>&& task) {
    return mavuWait(std::move(task));
  }

  // Runs the task and returns the MavuApiException it fails with.
  template <typename T>
  static MavuApiException failure(QCoro::Task<T>&& task) {
    return mavuApiFailure(std::move(task));
  }

  MavuTestGateway gateway;
  MavuMemorySecureStore store;
  std::unique_ptr<MavuApi> _api;
  std::map<std::type_index, std::shared_ptr<void>> _operations;
};

// The message of a failure of one of the client's own checks: no status, no code.
#define EXPECT_OWN_FAILURE(error, text)              \
  do {                                               \
    const MavuApiException& own_ = (error);          \
    EXPECT_EQ(own_.message(), QStringLiteral(text)); \
    EXPECT_FALSE(own_.statusCode().has_value());     \
    EXPECT_FALSE(own_.errorCode().has_value());      \
  } while (false)
