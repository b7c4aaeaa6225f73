// Desktop toasts against a mock notification daemon on a private bus: the
// Notify arguments, replacing and closing, markup, and which taps count.
#include <gtest/gtest.h>

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

#include "mavu_test_wait.h"
#include "services/notifications/mavu_dbus_toasts.h"
#include "services/notifications/mavu_notifications.h"

namespace {

// The same string serves as the bus name of the daemon and as the interface name of its signals.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// Upper bound in milliseconds. The waits return as soon as their condition holds, so a passing run
// rarely comes near it.
constexpr int kWait = 5000;

// One recorded call, with its arguments unwrapped from their D-Bus variants and kept in the order
// they were sent.
struct Call {
  QString method;
  QVariantList args;
};

}  // namespace

// Runs a private bus process with up to three peers: the mock daemon, a driver connection that
// questions and steers it, and the toasts under test on a connection of their own. SetUp brings up
// the bus and the driver. A test then calls startDaemon before ready, because initialisation needs
// a daemon that already owns its name.
class DbusToastsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _bus.setProgram(QStringLiteral("dbus-daemon"));
    _bus.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
    _bus.start();
    ASSERT_TRUE(_bus.waitForStarted(kWait));
    // The bus prints its address as one line on standard output once it is listening, so the line
    // also signals that connecting can begin.
    ASSERT_TRUE(QTest::qWaitFor([&] { return _bus.canReadLine(); }, kWait));
    _address = QString::fromUtf8(_bus.readLine()).trimmed();
    // Qt keeps connections by name. A different name for the driver and the toasts gives two
    // separate peers, which the forged tap relies on.
    _driver = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(_address, QStringLiteral("toast-test-driver")));
    ASSERT_TRUE(_driver->isConnected());
  }

  void TearDown() override {
    // The toasts go first, while their connection still works. Qt closes a named connection when
    // its last QDBusConnection object is gone, so the driver is released after the names are
    // dropped.
    toasts.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("toast-test-driver"));
    QDBusConnection::disconnectFromBus(QStringLiteral("toast-test-app"));
    _driver.reset();
    // A test that never started the mock daemon has no process to end here.
    if (_daemon.state() != QProcess::NotRunning) {
      _daemon.terminate();
      _daemon.waitForFinished(kWait);
    }
    _bus.terminate();
    _bus.waitForFinished(kWait);
  }

  // The mock daemon, with its own list of capabilities when given.
  void startDaemon(std::optional<QString> capabilities = std::nullopt) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the mock at the private bus, so it neither claims the name on the desktop's real
    // session nor shows up there.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _address);
    _daemon.setProcessEnvironment(env);
    // Debian's interpreter: the module is a Debian package.
    QStringList args{QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                     QStringLiteral("notification_daemon")};
    if (capabilities)
      args << QStringLiteral("-p")
           << QStringLiteral("{\"capabilities\": \"%1\"}").arg(*capabilities);
    _daemon.start(QStringLiteral("/usr/bin/python3"), args);
    ASSERT_TRUE(_daemon.waitForStarted(kWait));
    // A started process has not yet claimed its bus name. Calls sent before that would find no
    // daemon, so the wait is for the name, with extra time for the interpreter to load.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return _driver->interface()->isServiceRegistered(kService).value(); }, 10000));
  }

  // Connects without initialising, so a test can watch initialisation itself fail. The reference
  // stays valid until the next make or TearDown.
  MavuDbusToasts& make() {
    toasts = std::make_unique<MavuDbusToasts>(
        QDBusConnection::connectToBus(_address, QStringLiteral("toast-test-app")));
    return *toasts;
  }
  MavuDbusToasts& ready() {
    MavuDbusToasts& made = make();
    mavuWait(made.initialize({}));
    return made;
  }

  // The daemon's record of calls to one method, oldest first.
  QList<Call> calls(const QString& method) {
    QDBusMessage ask =
        QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Mock"),
                                       QStringLiteral("GetMethodCalls"));
    ask << method;
    const QDBusMessage reply = _driver->call(ask);
    QList<Call> found;
    // An error reply reads as no calls, so waitForCalls simply asks again until its time runs out.
    if (reply.type() != QDBusMessage::ReplyMessage) return found;
    const QDBusArgument array = reply.arguments().value(0).value<QDBusArgument>();
    // The reply is an array of structures, each a timestamp and an array of variants. It is
    // decoded by hand, and every begin needs its matching end for the reader to move on to the
    // next element.
    array.beginArray();
    while (!array.atEnd()) {
      array.beginStructure();
      qulonglong stamp = 0;
      // The timestamp is not used, but it has to be read to reach the arguments behind it.
      array >> stamp;
      Call call{method, {}};
      array.beginArray();
      while (!array.atEnd()) {
        QDBusVariant value;
        array >> value;
        call.args << value.variant();
      }
      array.endArray();
      array.endStructure();
      found << call;
    }
    array.endArray();
    return found;
  }
  bool waitForCalls(const QString& method, qsizetype count) {
    // Asks the daemon afresh on each round and accepts more calls than expected, so an exact count
    // needs a check of its own.
    return QTest::qWaitFor([&] { return calls(method).size() >= count; }, kWait);
  }

  // The daemon reports a tap on one of its notifications.
  void daemonTap(uint daemonId) {
    QDBusMessage emit = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("EmitSignal"));
    // The signature "us" makes the mock send an unsigned 32-bit id and a string. The signal leaves
    // from the daemon's own connection, which sets it apart from forgedTap.
    emit << kService << QStringLiteral("ActionInvoked") << QStringLiteral("us")
         << QVariantList{QVariant::fromValue(daemonId), QStringLiteral("default")};
    ASSERT_EQ(_driver->call(emit).type(), QDBusMessage::ReplyMessage);
  }
  // Anyone else on the bus sending the same signal.
  void forgedTap(uint daemonId) {
    // Path, interface, signal name and arguments all match a real tap. What differs is the sender,
    // here the driver connection.
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"));
    signal << daemonId << QStringLiteral("default");
    ASSERT_TRUE(_driver->send(signal));
  }

  std::unique_ptr<MavuDbusToasts> toasts;

 private:
  QProcess _bus;
  QProcess _daemon;
  QString _address;
  std::unique_ptr<QDBusConnection> _driver;
};

// The toast id is the event id modulo 2147483647. For 4294967295 that is 2 * 2147483647 + 1, which
// leaves 1, so distant events can share a toast id.
TEST(ToastIdTest, EventIdsWrapAtTheLargestSignedInt) {
  const struct {
    qint64 event;
    int toast;
  } cases[] = {{1, 1}, {2147483646, 2147483646}, {2147483647, 0}, {2147483648, 1}, {4294967295, 1}};
  for (const auto& c : cases) EXPECT_EQ(mavuToastId(c.event), c.toast) << c.event;
}

TEST(ToastMarkupTest, EscapesOnlyTheMarkupCharacters) {
  // The ampersands of the inserted entities must not be escaped again: "<" becomes "&lt;", not
  // "&amp;lt;". Quotes stay as they are.
  EXPECT_EQ(mavuEscapeToastMarkup("<b>Том & Джерри</b> \"ok\""),
            "&lt;b&gt;Том &amp; Джерри&lt;/b&gt; \"ok\"");
}

TEST_F(DbusToastsTest, NotifyCarriesTheAppTitleBodyAndDefaultActionAndReplacesARecurringId) {
  startDaemon();
  MavuDbusToasts& shown = ready();
  shown.show(7, "Новый друг", "Анна хочет дружить", "{\"id\":7}");
  shown.show(8, "", "Без заголовка", "{\"id\":8}");
  ASSERT_TRUE(waitForCalls("Notify", 2));
  const QList<Call> notify = calls("Notify");
  ASSERT_EQ(notify[0].args.size(), 8);
  EXPECT_EQ(notify[0].args[0].toString(), "Mavu");
  // Zero in the replaces field asks the daemon for a new notification.
  EXPECT_EQ(notify[0].args[1].toUInt(), 0u);
  EXPECT_EQ(notify[0].args[2].toString(), "") << "no icon";
  EXPECT_EQ(notify[0].args[3].toString(), "Новый друг");
  EXPECT_EQ(notify[0].args[4].toString(), "Анна хочет дружить");
  // Actions travel as pairs of key and label; "default" is the click on the toast itself, so its
  // label stays empty.
  EXPECT_EQ(notify[0].args[5].toStringList(), (QStringList{"default", ""}));
  // A timeout of -1 leaves the expiry to the daemon.
  EXPECT_EQ(notify[0].args[7].toInt(), -1);
  EXPECT_EQ(notify[1].args[3].toString(), "Mavu") << "an empty title falls back";

  // The daemon's id arrives with the reply to Notify, which can land after the mock has recorded
  // the call. Zero means no id is known yet.
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown.daemonId(7) != 0; }, kWait));
  const uint first = shown.daemonId(7);
  shown.show(7, "Новый друг", "Снова", "{\"id\":7}");
  ASSERT_TRUE(waitForCalls("Notify", 3));
  EXPECT_EQ(calls("Notify")[2].args[1].toUInt(), first) << "replaces its earlier toast";

  shown.cancel(7);
  ASSERT_TRUE(waitForCalls("CloseNotification", 1));
  // Closing uses the id the daemon gave out, not the toast id 7 known to the app.
  EXPECT_EQ(calls("CloseNotification")[0].args[0].toUInt(), first);
}

TEST_F(DbusToastsTest, BodiesAreEscapedOnlyForADaemonThatReadsMarkup) {
  const struct {
    std::optional<QString> capabilities;
    QString body;
  } cases[] = {{std::nullopt, "&lt;i&gt;a &amp; b&lt;/i&gt;"},
               {QString("body actions"), "<i>a & b</i>"}};
  for (const auto& c : cases) {
    // The first row uses the bus that SetUp already started. Later rows rebuild everything, since
    // a second daemon could not cleanly take over a name and call log in use.
    if (&c != cases) {  // a fresh bus and daemon for each
      TearDown();
      SetUp();
    }
    startDaemon(c.capabilities);
    MavuDbusToasts& shown = ready();
    // Without an explicit list the mock's default capabilities include body markup; the list "body
    // actions" leaves it out.
    EXPECT_EQ(shown.bodyMarkup(), !c.capabilities);
    shown.show(1, "T", "<i>a & b</i>", "{}");
    ASSERT_TRUE(waitForCalls("Notify", 1));
    EXPECT_EQ(calls("Notify")[0].args[4].toString(), c.body);
  }
}

TEST_F(DbusToastsTest, OnlyTheDaemonsTapOnAToastShownHereReportsItsOwnPayload) {
  startDaemon();
  MavuDbusToasts& shown = ready();
  QSignalSpy taps(&shown, &MavuToasts::tapped);
  shown.show(3, "A", "a", "{\"id\":3}");
  shown.show(4, "B", "b", "{\"id\":4}");
  // Taps carry the daemon's id, so both ids must be known before a tap can be matched to its
  // toast.
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown.daemonId(3) && shown.daemonId(4); }, kWait));

  // A forged sender and an unknown id come first; only the real tap after
  // them arrives.
  forgedTap(shown.daemonId(3));
  daemonTap(999);
  daemonTap(shown.daemonId(4));
  // Checks run in order, so the earlier two are settled once this one lands.
  ASSERT_TRUE(taps.wait(kWait));
  ASSERT_EQ(taps.size(), 1);
  EXPECT_EQ(taps[0][0].toString(), "{\"id\":4}");

  // A cancelled toast no longer answers its tap.
  const uint cancelled = shown.daemonId(3);
  shown.cancel(3);
  daemonTap(cancelled);
  // The tap on the live toast follows the cancelled one and acts as a fence: had the cancelled
  // toast answered, its payload would come before this one. It also shows that a toast can be
  // tapped twice.
  daemonTap(shown.daemonId(4));
  ASSERT_TRUE(QTest::qWaitFor([&] { return taps.size() >= 2; }, kWait));
  EXPECT_EQ(taps.size(), 2);
  EXPECT_EQ(taps[1][0].toString(), "{\"id\":4}");
}

TEST_F(DbusToastsTest, MissingDaemonFailsInitialisation) {
  // The bus itself works, but nothing owns the notification name, so the failure comes from
  // initialize and not from connecting.
  MavuDbusToasts& shown = make();
  EXPECT_THROW(mavuWait(shown.initialize({})), std::runtime_error);
}
