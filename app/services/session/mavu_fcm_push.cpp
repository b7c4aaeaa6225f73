/*
 * Switches push off for this device: it tries to withdraw the stored installation id at the
 * service, then updates the local preferences whatever the outcome.
 */
#include "services/session/mavu_fcm_push.h"

#include <QtCore/QLoggingCategory>

#include "services/gateway/mavu_api.h"
#include "services/preferences/mavu_preferences.h"
#include "services/session/mavu_session_operations.h"

namespace {
Q_LOGGING_CATEGORY(lcPush, "mavu.push")
}

MavuFcmPush& MavuFcmPush::instance() {
  static MavuFcmPush push;
  return push;
}

QCoro::Task<void> MavuFcmPush::disable(MavuApi& api) {
  const QString installationId = MavuPreferences::value(kInstallationIdKey).toString();
  if (!installationId.isEmpty()) {
    MavuSessionOperations session(api);
    // Both handlers only log, so an unreachable service cannot stop the local clean-up below.
    try {
      co_await session.unregisterFcmInstallation(installationId);
    } catch (const MavuApiException& e) {
      qCWarning(lcPush).noquote() << "Сервер не подтвердил отключение push: " + e.message();
    } catch (const std::exception& e) {
      qCWarning(lcPush).noquote() << "Сервер не подтвердил отключение push: " +
                                         QString::fromUtf8(e.what());
    }
  }
  // Runs after the request because the id is needed for it; once removed, a second call sends
  // nothing.
  MavuPreferences::remove(kInstallationIdKey);
  MavuPreferences::setValue(kEnabledKey, false);
}

QCoro::Task<void> MavuFcmPush::dispose() { co_return; }
