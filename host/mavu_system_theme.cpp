/*
 * Keeps one dark flag fed by two sources, the desktop portal's setting and the application
 * palette. The constructor takes the palette's answer first, so a value is ready at once, then
 * subscribes to portal changes and asks for the current setting without blocking. Portal answers,
 * portal signals and palette events all end in update(), where a stated portal preference wins and
 * darkChanged goes out only when the flag flips.
 */
#include "host/mavu_system_theme.h"

#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusVariant>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// Read answers a variant holding a variant; SettingChanged sends one level.
uint unwrapUint(QVariant value) {
  // A variant holding a variant holding 1 takes two rounds to give 1. Content that is no number
  // gives 0, which counts as no preference.
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
    value = value.value<QDBusVariant>().variant();
  }
  return value.toUInt();
}

}  // namespace

MavuSystemTheme::MavuSystemTheme(QObject* parent, QDBusConnection bus)
    : QObject(parent), _bus(bus) {
  _dark = darkFromPalette();
  if (qApp) {
    qApp->installEventFilter(this);
  }
  // The event filter is already installed, so without a bus the flag still follows the palette.
  if (!_bus.isConnected()) {
    return;
  }
  // Any sender: the portal's signals come from its unique name, which the
  // bus may not have told us yet.
  _bus.connect(QString(), kPortalPath, kPortalSettingsInterface, QStringLiteral("SettingChanged"),
               this, SLOT(onSettingChanged(QDBusMessage)));
  // Sent after subscribing, so a change made while the answer is under way still arrives as a
  // signal.
  QDBusMessage read = QDBusMessage::createMethodCall(
      kPortalService, kPortalPath, kPortalSettingsInterface, QStringLiteral("Read"));
  read << kAppearance << kColorScheme;
  auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(read, 3000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    QDBusPendingReply<QDBusVariant> reply = *call;
    call->deleteLater();
    if (!reply.isError()) {
      update(darkFromColorScheme(unwrapUint(reply.argumentAt(0))));
    }
  });
}

std::optional<bool> MavuSystemTheme::darkFromColorScheme(uint value) {
  if (value == 1) {
    return true;
  }
  if (value == 2) {
    return false;
  }
  return std::nullopt;
}

bool MavuSystemTheme::darkFromPalette() {
  return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

void MavuSystemTheme::onSettingChanged(const QDBusMessage& message) {
  const QVariantList arguments = message.arguments();
  if (arguments.size() == 3 && arguments.at(0).toString() == kAppearance &&
      arguments.at(1).toString() == kColorScheme) {
    update(darkFromColorScheme(unwrapUint(arguments.at(2))));
  }
}

bool MavuSystemTheme::eventFilter(QObject* watched, QEvent* event) {
  if (watched == qApp &&
      (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange)) {
    update(_portal);
  }
  return QObject::eventFilter(watched, event);
}

void MavuSystemTheme::update(std::optional<bool> fromPortal) {
  _portal = fromPortal;
  // With _portal false and a window lightness of 40 the result is light; with _portal empty, 40 is
  // below 128 and gives dark.
  bool dark = _portal.value_or(darkFromPalette());
  if (dark != _dark) {
    _dark = dark;
    Q_EMIT darkChanged(_dark);
  }
}
