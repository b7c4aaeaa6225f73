// Push registration. The desktop receives its notifications by long-polling
// and never registers a push channel; what remains is switching push off at
// sign-out, so an installation id left by an earlier registration on this
// device is withdrawn at the service and forgotten.
#pragma once

#include <QtCore/QString>

#include <QCoro/QCoroTask>

class MavuApi;

class MavuFcmPush {
 public:
  static MavuFcmPush& instance();

  // Preference keys.
  static inline const QString kInstallationIdKey = QStringLiteral("mavu_google_push_fid_v1");
  static inline const QString kEnabledKey = QStringLiteral("mavu_google_push_enabled_v1");

  // Unregisters the stored installation id (a service failure is logged and
  // ignored), removes it and stores push as switched off.
  QCoro::Task<void> disable(MavuApi& api);
  // Drops the push subscriptions; there are none on the desktop.
  QCoro::Task<void> dispose();

 private:
  MavuFcmPush() = default;
};
