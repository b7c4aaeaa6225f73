// The program's own start function against a stand-in of the desktop's
// settings portal on a private session bus: the first frame is held until the
// stored design is applied, the reduced-motion setting is read and followed,
// and design changes cross-fade when motion is on.
#include <QtCore/QProcess>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include "engine/app_entry.h"
#include "screens/session/mavu_app.h"
#include "services/appearance/mavu_appearance.h"
#include "services/session/mavu_services.h"
#include "session_fixture.h"
#include "theme/mavu_reduced_motion.h"

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

// org.freedesktop.portal.Settings with the one value the client reads.
class SettingsPortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  bool animations = true;
  int reads = 0;

 public Q_SLOTS:
  QDBusVariant Read(const QString& group, const QString& key) {
    ++reads;
    if (group == QLatin1String("org.gnome.desktop.interface") &&
        key == QLatin1String("enable-animations")) {
      return QDBusVariant(QVariant::fromValue(QDBusVariant(animations)));
    }
    return QDBusVariant(QString());
  }
};

class StartTest : public SessionFixture {
 protected:
  static void SetUpTestSuite() {
    bus = new QProcess;
    bus->start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus->waitForStarted(5000));
    ASSERT_TRUE(bus->waitForReadyRead(5000));
    const QByteArray address = bus->readLine().trimmed();
    // Before anything in this process has touched the session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    portalBus = new QDBusConnection(
        QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("portal")));
    ASSERT_TRUE(portalBus->isConnected());
    portal = new SettingsPortal;
    ASSERT_TRUE(portalBus->registerObject(kPath, portal, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(portalBus->registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
  }

  static void TearDownTestSuite() {
    delete portal;
    QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    delete portalBus;
    bus->kill();
    bus->waitForFinished(5000);
    delete bus;
  }

  static void changeAnimations(bool on) {
    portal->animations = on;
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, "SettingChanged");
    signal << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations")
           << QVariant::fromValue(QDBusVariant(on));
    ASSERT_TRUE(portalBus->send(signal));
  }

  static inline QProcess* bus = nullptr;
  static inline QDBusConnection* portalBus = nullptr;
  static inline SettingsPortal* portal = nullptr;
};

TEST_F(StartTest, HoldsTheFirstFrameAndFollowsTheDesktopsMotionSetting) {
  MavuPreferences::setValue(MavuAppearance::kPreferenceKey, "social_light");
  MavuAppearance::instance().resetForTesting();
  MavuStartOptions start;
  start.services = [this] { return MavuServices::make(options()); };
  std::unique_ptr<QWidget> root(mavuStartApplication({}, start));
  ASSERT_NE(root, nullptr);
  // Frames are held until the stored design is applied and the root is built
  // (the stored values may already be there when the start returns).
  EXPECT_TRUE(root->property(mavu::engine::kHoldFramesProperty).isValid());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !root->property(mavu::engine::kHoldFramesProperty).toBool(); }, 5000));
  EXPECT_EQ(MavuAppearance::instance().design(), "social_light");
  ASSERT_NE(root->findChild<MavuApp*>(), nullptr);

  // Motion on: the desktop was asked, and a design change cross-fades.
  root->resize(400, 600);
  root->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
  ASSERT_TRUE(QTest::qWaitFor([] { return portal->reads > 0; }, 5000));
  QApplication::processEvents();
  EXPECT_FALSE(mavuReducedMotion());
  const auto veils = [&] {
    int count = 0;
    for (QLabel* label : root->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
      if (label->isVisible()) ++count;
    }
    return count;
  };
  MavuAppearance::instance().showForTesting(MavuDesign::Brisola);
  EXPECT_EQ(veils(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return veils() == 0; }, 3000));

  // Switching animations off on the desktop takes effect at once.
  changeAnimations(false);
  ASSERT_TRUE(QTest::qWaitFor([] { return mavuReducedMotion(); }, 5000));
  MavuAppearance::instance().showForTesting(MavuDesign::Classic);
  EXPECT_EQ(veils(), 0);
}

}  // namespace

#include "session_start_test.moc"
