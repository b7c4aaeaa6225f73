/*
 * Keeps two desktop settings, reduced motion and text scale, in atomics that the getters read
 * without waiting for D-Bus. mavuWatchReducedMotion() subscribes to the settings portal and then
 * asks for both current values; the answers and the later signals end in the same two take
 * functions. A value forced by a test outranks the desktop's. A turn of the motion value is
 * announced through MotionNotifier, while a new text scale is only stored.
 */
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_text_scale.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusVariant>

#include <atomic>

namespace {

std::atomic<bool> reducedFromDesktop{false};
// -1 means not forced; 0 and 1 are a forced false and true.
std::atomic<int> forced{-1};
// The desktop's text scaling, in thousandths (1000 = none).
std::atomic<int> textScaleFromDesktop{1000};
// Thousandths like the desktop's value; only a number above 0 counts as forced.
std::atomic<int> forcedTextScale{-1};

// The variable is read once, on the first call that gets here; later changes to it have no effect.
bool fromEnvironment() {
  static const bool reduced = qEnvironmentVariable("MAVU_REDUCED_MOTION") == QLatin1String("1");
  return reduced;
}

// The portal answers a variant, sometimes wrapped in another variant.
QVariant unwrap(QVariant value) {
  // The exact type test keeps the loop to real D-Bus variants, so it ends at the first plain value
  // however deep the nesting.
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
const QString kTextScaleKey = QStringLiteral("text-scaling-factor");

// Tells the watchers when the effective value turns. Lives on the UI thread;
// made on first use by a watcher.
class MotionNotifier : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 Q_SIGNALS:
  // Carries no value: a watcher asks mavuReducedMotion() again.
  void changed();
};

// The application owns the object, and the QPointer turns null when it is destroyed, so no
// dangling pointer is returned. Without an application the result is null, which callers must
// check.
MotionNotifier* notifier() {
  static QPointer<MotionNotifier> instance;
  if (!instance && QCoreApplication::instance()) {
    instance = new MotionNotifier(QCoreApplication::instance());
  }
  return instance;
}

// Runs `change` and announces a turn of the effective value.
template <typename Change>
void changeReporting(Change change) {
  // Compares the effective value, not the stored one: while a test forces true, a desktop change
  // is stored but nothing is emitted.
  const bool before = mavuReducedMotion();
  change();
  if (mavuReducedMotion() == before) return;
  if (MotionNotifier* n = notifier()) Q_EMIT n->changed();
}

void takeDesktopValue(const QVariant& answer) {
  const QVariant value = unwrap(answer);
  // An answer of another type leaves the last known value in place.
  if (value.userType() != QMetaType::Bool) return;
  // The setting says whether animations are enabled, so it is stored inverted.
  changeReporting([&] { reducedFromDesktop = !value.toBool(); });
}

void takeTextScale(const QVariant& answer) {
  const QVariant value = unwrap(answer);
  bool ok = false;
  // NaN fails both comparisons of the range test below, and the negation around them then rejects
  // it.
  const double factor = value.toDouble(&ok);
  // Desktops offer 0.5 to 3; anything else is a broken setting.
  if (!ok || !(factor >= 0.5 && factor <= 3)) return;
  // A factor of 1.25 is stored as 1250, which fits an atomic int.
  textScaleFromDesktop = qRound(factor * 1000);
}

void readSetting(QDBusConnection& bus, const QString& key, void (*take)(const QVariant&)) {
  QDBusMessage message = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettings,
                                                        QStringLiteral("Read"));
  message << kNamespace << key;
  // The call returns at once and the answer arrives through the event loop; after 2000 ms without
  // one it finishes as an error.
  auto* watcher =
      new QDBusPendingCallWatcher(bus.asyncCall(message, 2000), QCoreApplication::instance());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [take](QDBusPendingCallWatcher* call) {
                     QDBusPendingReply<QVariant> reply = *call;
                     // On an error the stored value stays as it was, at first the default.
                     if (!reply.isError()) take(reply.value());
                     // Deleted later because the watcher is still emitting the signal being
                     // handled.
                     call->deleteLater();
                   });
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
    // The signal carries namespace, key and value; settings of other namespaces are dropped here.
    if (args.size() != 3 || args[0].toString() != kNamespace) return;
    if (args[1].toString() == kKey) takeDesktopValue(args[2]);
    if (args[1].toString() == kTextScaleKey) takeTextScale(args[2]);
  }
};

}  // namespace

bool mavuReducedMotion() {
  const int force = forced.load();
  if (force >= 0) return force == 1;
  // Either source is enough: with the variable set to 1, the desktop cannot turn animations back
  // on.
  return fromEnvironment() || reducedFromDesktop.load();
}

void mavuSetReducedMotionForTesting(bool reduced) {
  changeReporting([&] { forced = reduced ? 1 : 0; });
}

void mavuOnReducedMotionChange(QObject* context, std::function<void()> changed) {
  // Needs an existing application; without one nothing is connected and `changed` is never called.
  MotionNotifier* n = notifier();
  if (!n || !context) return;
  QObject::connect(n, &MotionNotifier::changed, context, std::move(changed));
}

void mavuWatchReducedMotion() {
  static bool started = false;
  // A call made before the application exists does not count as the start, so a later one can
  // still succeed.
  if (started || !QCoreApplication::instance()) return;
  started = true;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  auto* listener = new PortalListener(QCoreApplication::instance());
  // Subscribing before the first read means a change made in between is not missed. If it fails,
  // both values are still read once.
  const bool following =
      bus.connect(kPortalService, kPortalPath, kSettings, QStringLiteral("SettingChanged"),
                  listener, SLOT(settingChanged(QDBusMessage)));
  if (!following) qWarning("mavu: the desktop's motion setting cannot be followed");
  readSetting(bus, kKey, takeDesktopValue);
  readSetting(bus, kTextScaleKey, takeTextScale);
}

qreal mavuTextScale() {
  const int force = forcedTextScale.load();
  return (force > 0 ? force : textScaleFromDesktop.load()) / 1000.0;
}

// 1.5 is stored as 1500; zero or a negative scale gives the desktop's value back.
void mavuSetTextScaleForTesting(qreal scale) { forcedTextScale = qRound(scale * 1000); }

#include "mavu_desktop_settings.moc"
