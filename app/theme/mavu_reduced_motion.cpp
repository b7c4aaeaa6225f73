/*
 * Answers whether animations should be left out, from a forced test value, an environment variable
 * and the desktop's setting. mavuWatchReducedMotion() subscribes to the settings portal and then
 * requests the current value; both paths end in takeDesktopValue(), which updates the atomic that
 * mavuReducedMotion() reads. Until an answer arrives, the desktop counts as allowing animations.
 */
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
// Three states: -1 leaves the decision to the other sources, 0 forces false, 1 forces true.
std::atomic<int> forced{-1};

bool fromEnvironment() {
  // Only the exact text "1" counts, and the static keeps the first reading for the life of the
  // process.
  static const bool reduced = qEnvironmentVariable("MAVU_REDUCED_MOTION") == QLatin1String("1");
  return reduced;
}

// The portal answers a variant, sometimes wrapped in another variant.
QVariant unwrap(QVariant value) {
  // Peels one layer per turn, so a bool inside two variants comes out as the bool.
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
    value = value.value<QDBusVariant>().variant();
  }
  return value;
}

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString kKey = QStringLiteral("enable-animations");

void takeDesktopValue(const QVariant& answer) {
  const QVariant value = unwrap(answer);
  // enable-animations = false is stored as true here; a value that is not a bool changes nothing.
  if (value.userType() == QMetaType::Bool) reducedFromDesktop = !value.toBool();
}

// Follows the portal's change signal, so switching animations off in the
// desktop's settings takes effect without a restart.
class PortalListener : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 public Q_SLOTS:
  // The whole message: Qt D-Bus does not bind a variant argument to a slot.
  void settingChanged(const QDBusMessage& message) {
    const QVariantList args = message.arguments();
    // The size test comes first, so the indexing after it stays within the list.
    if (args.size() == 3 && args[0].toString() == kNamespace && args[1].toString() == kKey) {
      takeDesktopValue(args[2]);
    }
  }
};

}  // namespace

bool mavuReducedMotion() {
  const int force = forced.load();
  // A forced value ends the decision before the environment or desktop is looked at.
  if (force >= 0) return force == 1;
  return fromEnvironment() || reducedFromDesktop.load();
}

void mavuSetReducedMotionForTesting(bool reduced) { forced = reduced ? 1 : 0; }

void mavuWatchReducedMotion() {
  static bool started = false;
  if (started || !QCoreApplication::instance()) return;
  // Set before the bus is checked, so a missing session bus is not tried again by later calls.
  started = true;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  auto* listener = new PortalListener(QCoreApplication::instance());
  // Connected ahead of the read below, so a change between the two still arrives as a signal.
  const bool following =
      bus.connect(kPortalService, kPortalPath, kSettings, QStringLiteral("SettingChanged"),
                  listener, SLOT(settingChanged(QDBusMessage)));
  if (!following) qWarning("mavu: the desktop's motion setting cannot be followed");
  QDBusMessage message = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettings,
                                                        QStringLiteral("Read"));
  message << kNamespace << kKey;
  // Asynchronous with a limit of 2000 ms, so a slow portal does not hold up the caller.
  auto* watcher =
      new QDBusPendingCallWatcher(bus.asyncCall(message, 2000), QCoreApplication::instance());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [](QDBusPendingCallWatcher* call) {
                     QDBusPendingReply<QVariant> reply = *call;
                     // A failed or timed-out read keeps the stored value.
                     if (!reply.isError()) takeDesktopValue(reply.value());
                     call->deleteLater();
                   });
}

#include "mavu_reduced_motion.moc"
