// A local gateway with every route and the demo accounts, a client that trusts
// it, an in-memory secure store and a preferences file of the test's own.
#pragma once

#include <QtCore/QDir>
#include <QtCore/QUuid>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "mavu_service_model.h"
#include "mavu_test_client.h"
#include "mavu_test_failure.h"
#include "mavu_test_gateway.h"
#include "mavu_test_wait.h"
#include "routes.h"
#include "services/gateway/mavu_api.h"
#include "services/preferences/mavu_preferences.h"
#include "services/session/mavu_account_storage.h"
#include "services/session/mavu_services.h"
#include "services/session/mavu_session_operations.h"
#include "support/test_paths.h"

class SessionFixture : public ::testing::Test {
 protected:
  SessionFixture() {
    registerAllRoutes(gateway);
    seedOperationsDemoData(gateway);
    MavuPreferences::useFileForTesting(
        QDir(mavu::test::scratchDir())
            .filePath(QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".ini")));
    // The sign-in suites start their homes with the tour finished: a fresh
    // profile's tour would speak through espeak-ng in every one of them.
    MavuPreferences::setValue(QStringLiteral("mavu_tour_progress_v1"), -1);
  }

  MavuApiOptions options() { return mavuTestClientOptions(gateway, {}, &store); }

  MavuServices& services() {
    if (!_services) _services = MavuServices::make(options());
    return *_services;
  }
  MavuApi& api() { return services().api(); }

  template <typename T>
  static T wait(QCoro::Task<T>&& task) {
    return mavuWait(std::move(task));
  }

  template <typename T>
  static std::exception_ptr failureOf(QCoro::Task<T>&& task) {
    return mavuFailureOf(std::move(task));
  }

  QStringList calledPaths() const {
    QStringList out;
    for (const MavuGatewayCall& call : gateway.calls()) out << call.path;
    return out;
  }

  // A session the gateway holds for the demo account, as a sign-in stores it.
  QString storeDemoSession() {
    MavuServiceModel& model = MavuServiceModel::of(gateway);
    const QString token = model.issueToken(model.accountByLogin(QStringLiteral("demo"))->id);
    mavuWait(store.write(MavuSessionOperations::kSessionTokenKey, token));
    return token;
  }

  // What the store still holds besides the install-wide naming key, which
  // outlives sign-outs so the account's folders are found again.
  QStringList keysBesideTheNamingKey() const {
    QStringList kept = store.values().keys();
    kept.removeAll(MavuAccountStorage::kNamingKeyName);
    return kept;
  }

  std::optional<QString> storedToken() const {
    return store.values().contains(MavuSessionOperations::kSessionTokenKey)
               ? std::optional<QString>(
                     store.values().value(MavuSessionOperations::kSessionTokenKey))
               : std::nullopt;
  }

  // A case's services can outlive it (a sign-out or a load still running keeps
  // them): the store they point at lives until the end of the program, so
  // their late reads never reach a freed store.
  static MavuMemorySecureStore& caseStore() {
    static std::vector<std::unique_ptr<MavuMemorySecureStore>> stores;
    return *stores.emplace_back(std::make_unique<MavuMemorySecureStore>());
  }

  MavuTestGateway gateway;
  MavuMemorySecureStore& store = caseStore();
  std::shared_ptr<MavuServices> _services;
};
