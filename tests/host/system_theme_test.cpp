/*
 * Checks where the theme gets dark or light from: the desktop portal's color-scheme if it states a
 * preference, otherwise the Qt palette. A fake portal sits on one connection of a private bus and
 * the theme on another, so reads and change signals cross a real bus. Both live in this process,
 * so the tests run the event loop before they expect an answer. The last two tests need no portal:
 * one checks the value mapping, the other the palette alone.
 */
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusVariant>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "host/mavu_system_theme.h"
#include "private_bus.h"

namespace {

const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// The part of the desktop portal's settings the theme reads.
class FakePortalSettings : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  // Looked up on each Read, so a test sets it before it creates the theme. The tests below use 1
  // for dark, 2 for light and 0 for no preference.
  uint scheme = 0;

 public Q_SLOTS:
  // Exported as a slot, so its C++ name is also the D-Bus method name and must keep the capital
  // letter.
  QDBusVariant Read(const QString& group, const QString& key) {
    if (group != QLatin1String("org.freedesktop.appearance") ||
        key != QLatin1String("color-scheme")) {
      return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
    }
    // The portal wraps the value in a second variant.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
  }
};

class SystemThemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus.address().isEmpty());
    // The object goes up before the service name, so whoever sees the name also finds the object.
    ASSERT_TRUE(portal.registerObject(kPortalPath, &settings, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(portal.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
  }

  // Sends the signal but leaves settings.scheme alone, so a theme that read the setting again
  // would get the old value. Here the value has one variant around it, not two as in Read.
  void change(const QString& group, uint scheme) {
    QDBusMessage signal =
        QDBusMessage::createSignal(kPortalPath, QStringLiteral("org.freedesktop.portal.Settings"),
                                   QStringLiteral("SettingChanged"));
    signal << group << QStringLiteral("color-scheme") << QVariant::fromValue(QDBusVariant(scheme));
    portal.send(signal);
  }

  // Must come before the two connections, which are made from it.
  mavu::test::PrivateBus bus;
  QDBusConnection portal = bus.connect();
  QDBusConnection client = bus.connect();
  FakePortalSettings settings;
};

TEST_F(SystemThemeTest, ReadsThePortalPreferenceAndFollowsItsChanges) {
  settings.scheme = 1;
  MavuSystemTheme theme(nullptr, client);
  QSignalSpy changes(&theme, &MavuSystemTheme::darkChanged);
  ASSERT_TRUE(QTest::qWaitFor([&] { return theme.dark(); }, 3000));

  change(QStringLiteral("org.freedesktop.appearance"), 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !theme.dark(); }, 3000));
  // Another group's setting changes nothing: had it been taken, the light
  // value after it would have been a change too. Signals arrive in order, so
  // once the last one is seen, both before it were handled.
  change(QStringLiteral("org.gnome.desktop.interface"), 1);
  change(QStringLiteral("org.freedesktop.appearance"), 2);
  change(QStringLiteral("org.freedesktop.appearance"), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return theme.dark(); }, 3000));
  // Counted from a light start: dark from the first read, light, then dark again. The repeated
  // light value announces nothing.
  ASSERT_EQ(changes.count(), 3);
  EXPECT_EQ(changes.at(2).at(0).toBool(), true);
}

TEST_F(SystemThemeTest, NoPreferenceFallsBackToThePalette) {
  settings.scheme = 0;
  MavuSystemTheme theme(nullptr, client);
  // The read's answer has been handled once its watcher is gone.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return theme.findChildren<QDBusPendingCallWatcher*>().isEmpty(); }, 3000));
  EXPECT_EQ(theme.dark(), MavuSystemTheme::darkFromPalette());
}

TEST(SystemTheme, MapsColorSchemeValues) {
  EXPECT_EQ(MavuSystemTheme::darkFromColorScheme(0), std::nullopt);
  EXPECT_EQ(MavuSystemTheme::darkFromColorScheme(1), std::optional<bool>(true));
  EXPECT_EQ(MavuSystemTheme::darkFromColorScheme(2), std::optional<bool>(false));
  // An unknown value is treated like no preference, not like light.
  EXPECT_EQ(MavuSystemTheme::darkFromColorScheme(7), std::nullopt);
}

TEST(SystemTheme, WithoutAPortalFollowsThePalette) {
  MavuSystemTheme theme(nullptr,
                        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                      QStringLiteral("nobus")));
  EXPECT_EQ(theme.dark(), MavuSystemTheme::darkFromPalette());
  QSignalSpy changes(&theme, &MavuSystemTheme::darkChanged);
  QPalette dark = QGuiApplication::palette();
  const QPalette original = dark;
  // Takes the opposite of the current state, so the palette change flips the theme whichever way
  // it started.
  dark.setColor(QPalette::Window, theme.dark() ? Qt::white : Qt::black);
  QGuiApplication::setPalette(dark);
  EXPECT_TRUE(QTest::qWaitFor([&] { return changes.count() == 1; }, 2000));
  // The palette belongs to the whole application, so it is put back for the tests that follow.
  QGuiApplication::setPalette(original);
}

}  // namespace

#include "system_theme_test.moc"
