#include "theme/mavu_reduced_motion.h"

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusVariant>

#include <atomic>

namespace {

std::atomic<bool> reducedFromDesktop{false};
std::atomic<int> forced{-1};

bool fromEnvironment() {
  static const bool reduced = qEnvironmentVariable("MAVU_REDUCED_MOTION") == QLatin1String("1");
  return reduced;
}

// The portal answers a variant, sometimes wrapped in another variant.
QVariant unwrap(QVariant value) {
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
    value = value.value<QDBusVariant>().variant();
  }
  return value;
}

}  // namespace

bool mavuReducedMotion() {
  const int force = forced.load();
  if (force >= 0) return force == 1;
  return fromEnvironment() || reducedFromDesktop.load();
}

void mavuSetReducedMotionForTesting(bool reduced) { forced = reduced ? 1 : 0; }

void mavuWatchReducedMotion() {
  static bool started = false;
  if (started || !QCoreApplication::instance()) return;
  started = true;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage message = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.portal.Desktop"),
      QStringLiteral("/org/freedesktop/portal/desktop"),
      QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
  message << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
  auto* watcher =
      new QDBusPendingCallWatcher(bus.asyncCall(message, 2000), QCoreApplication::instance());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [](QDBusPendingCallWatcher* call) {
                     QDBusPendingReply<QVariant> reply = *call;
                     if (!reply.isError()) {
                       const QVariant value = unwrap(reply.value());
                       if (value.userType() == QMetaType::Bool) {
                         reducedFromDesktop = !value.toBool();
                       }
                     }
                     call->deleteLater();
                   });
}
