/*
 * Drives the share channel's Wi-Fi hotspot from request to network: requests pass through a method
 * channel on a queued messenger, and the hotspot talks over a private D-Bus to a mock
 * NetworkManager in its own python3 process. Where the mock is used, it is started and given its
 * devices before the hotspot is created. Outcomes are checked from both ends, by the answer on the
 * channel and by the connections the mock still lists. Some tests stop the mock process with a
 * signal to hold a call in flight while the hotspot is stopped or destroyed. Two plain tests at
 * the end check the secrets and the state mapping without a bus.
 */
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <optional>

#include <signal.h>

#include "engine/method_channel.h"
#include "engine/queued_binary_messenger.h"
#include "host/channels/mavu_share_hotspot.h"
#include "private_bus.h"
#include "support/test_time.h"

using namespace mavu::engine;

using NmSettings = QMap<QString, QVariantMap>;
// Together with the registration in SetUp(), this ties the nested map to the D-Bus signature
// a{sa{sv}}.
Q_DECLARE_METATYPE(NmSettings)

namespace {

const QString kNm = QStringLiteral("org.freedesktop.NetworkManager");
const QString kNmPath = QStringLiteral("/org/freedesktop/NetworkManager");

// A private bus, optionally with python3-dbusmock's NetworkManager on it.
class NetworkBus {
 public:
  NetworkBus() : _connection(_bus.connect()) {}

  // Kills rather than asks the process to end, because SIGKILL also ends a process held by
  // SIGSTOP. A test that fails between freeze() and thaw() therefore leaves no mock behind.
  ~NetworkBus() {
    if (_mock.state() != QProcess::NotRunning) {
      _mock.kill();
      _mock.waitForFinished(3000);
    }
  }

  bool connected() const { return _connection.isConnected(); }
  QDBusConnection bus() const { return _connection; }

  // True once the mock owns the NetworkManager name on the bus; a process that has merely started
  // cannot take calls yet.
  bool startNetworkManager() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The mock's --session option looks the bus up in this variable, so overriding it puts the
    // mock on the private bus and not on the user's own session.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _bus.address());
    _mock.setProcessEnvironment(env);
    _mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _mock.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--session"),
                 QStringLiteral("--template"), QStringLiteral("networkmanager")});
    // A failed lookup yields false from value(), so it counts as "not there yet" and polling goes
    // on until the 15 seconds are over.
    return QTest::qWaitFor([this] { return bus().interface()->isServiceRegistered(kNm).value(); },
                           15000);
  }

  // Calls the mock's control interface, which is separate from the NetworkManager one the hotspot
  // uses. It blocks for up to 5 seconds, and an error comes back as the returned message.
  QDBusMessage mock(const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kNm, kNmPath, QStringLiteral("org.freedesktop.DBus.Mock"), method);
    call.setArguments(arguments);
    return bus().call(call, QDBus::Block, 5000);
  }

  // Holds the stand-in still: what is sent to it waits unanswered until thaw().
  bool freeze() {
    ::kill(static_cast<pid_t>(_mock.processId()), SIGSTOP);
    // Sending SIGSTOP does not wait for the process to stop, so the state is polled; a message
    // sent too early could still be answered.
    return QTest::qWaitFor([this] { return frozen(); }, mavu::test::limitMs(5000));
  }
  void thaw() { ::kill(static_cast<pid_t>(_mock.processId()), SIGCONT); }
  bool frozen() const {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(_mock.processId()));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    // The name may itself contain a closing parenthesis, so the last one in the line is taken. In
    // "123 (python3) T 1" it is at index 12, and the state letter is two further on, at 14.
    const QByteArray line = stat.readAll();
    // The state follows the parenthesised program name.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() && line.at(close + 2) == 'T';
  }

  // The stand-in's `method` of `interface` at `path` freezes the stand-in on
  // arrival, before it runs `code` and answers: the call stays in flight.
  bool freezeOn(const QString& path, const QString& interface, const QString& method,
                const QString& in, const QString& out, const QString& code) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kNm, path, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddMethod"));
    // The mock stops itself inside the method. After thaw() it goes on at the next line, so `code`
    // runs and the `ret` it sets becomes the answer.
    call << interface << method << in << out
         << QStringLiteral("import os, signal\nos.kill(os.getpid(), signal.SIGSTOP)\n") + code;
    return bus().call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
  }

  // How many calls of `method` the stand-in's object at `path` has received.
  int calls(const QString& path, const QString& method) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kNm, path, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("GetMethodCalls"));
    call << method;
    QDBusMessage reply = bus().call(call, QDBus::Block, 5000);
    // -1 marks a reply without arguments, which keeps it apart from a method that was called zero
    // times.
    if (reply.arguments().isEmpty()) {
      return -1;
    }
    const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
    int count = 0;
    list.beginArray();
    while (!list.atEnd()) {
      // Entering and leaving a structure moves the reader on to the next entry; without it atEnd()
      // would not become true. The fields are not needed for a count.
      list.beginStructure();
      list.endStructure();
      ++count;
    }
    list.endArray();
    return count;
  }

  // Get wraps its result in a D-Bus variant, which is unwrapped here. Without any reply argument
  // the result is an invalid QVariant.
  QVariant property(const QString& path, const QString& interface, const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kNm, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << interface << name;
    QDBusMessage reply = bus().call(call, QDBus::Block, 5000);
    return reply.arguments().isEmpty() ? QVariant()
                                       : reply.arguments().at(0).value<QDBusVariant>().variant();
  }

  // An invalid QVariant from property() casts to an empty list, so a read without an answer looks
  // the same as a property with no objects.
  QStringList objectPaths(const QString& path, const QString& interface, const QString& name) {
    QStringList out;
    for (const QDBusObjectPath& p :
         qdbus_cast<QList<QDBusObjectPath>>(property(path, interface, name))) {
      out.append(p.path());
    }
    return out;
  }

  // Stored connection profiles, while activeConnections() lists those that are up. Removing a
  // hotspot has to empty both, which is why the tests look at the two together.
  QStringList connections() {
    return objectPaths(QStringLiteral("/org/freedesktop/NetworkManager/Settings"),
                       QStringLiteral("org.freedesktop.NetworkManager.Settings"),
                       QStringLiteral("Connections"));
  }
  QStringList activeConnections() {
    return objectPaths(kNmPath, kNm, QStringLiteral("ActiveConnections"));
  }

  // Keyed first by settings group, then by key. The cast can only unpack the reply after SetUp()
  // has registered NmSettings with Qt's D-Bus types.
  NmSettings settings(const QString& connection) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kNm, connection, QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection"),
        QStringLiteral("GetSettings"));
    QDBusMessage reply = bus().call(call, QDBus::Block, 5000);
    return reply.arguments().isEmpty() ? NmSettings()
                                       : qdbus_cast<NmSettings>(reply.arguments().at(0));
  }

 private:
  // The order counts: the constructor makes _connection from _bus, and since members go in reverse
  // order, the bus outlives both the connection and the process object.
  mavu::test::PrivateBus _bus;
  QDBusConnection _connection;
  QProcess _mock;
};

class ShareHotspotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qDBusRegisterMetaType<NmSettings>();
    ASSERT_TRUE(bus.connected()) << "dbus-daemon did not start";
  }

  // Kept out of SetUp() so that a test can start the mock and add devices first. The call timeout
  // is below the 10000 ms ask() waits, so an unanswered call can surface as the hotspot's own
  // error before ask() gives up.
  void makeHotspot() {
    hotspot = std::make_unique<MavuShareHotspot>(&messenger, bus.bus());
    hotspot->setCallTimeout(3000);
  }

  // Makes the asynchronous channel look synchronous: qWaitFor() runs the event loop, which
  // delivers the request, the D-Bus traffic and the answer. On a timeout the test is marked failed
  // but goes on, with a TIMEOUT failure as the answer.
  MethodResponse ask(const std::string& method) {
    std::optional<MethodResponse> answer;
    app.invokeMethod(method, {}, [&](const MethodResponse& r) { answer = r; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000)) << method;
    return answer.value_or(MethodResponse::failure("TIMEOUT"));
  }

  // Gives -1 when the answer carries no int32. Tests that expect an error compare the whole answer
  // from ask() instead.
  int32_t status() {
    MethodResponse answer = ask("hotspotStatus");
    const auto* value = answer.value().getIf<int32_t>();
    return value ? *value : -1;
  }

  // Exactly two entries are accepted, so an additional field in the answer fails too: the empty
  // pair then misses the name prefix and the password length the caller checks.
  std::pair<std::string, std::string> credentials(const MethodResponse& answer) {
    const auto* map = answer.value().getIf<EncodableMap>();
    if (!map || map->size() != 2) {
      return {};
    }
    return {map->at(EncodableValue("ssid")).get<std::string>(),
            map->at(EncodableValue("password")).get<std::string>()};
  }

  // Hotspot and channel both hold a pointer to the messenger, and the hotspot uses the bus
  // connection. Declared last, they are destroyed first.
  NetworkBus bus;
  QueuedBinaryMessenger messenger;
  std::unique_ptr<MavuShareHotspot> hotspot;
  MethodChannel app{&messenger, kShareNetworkChannel};
};

// The bus is up but nobody owns the NetworkManager name. Stopping still succeeds, because a stop
// with nothing running is not an error.
TEST_F(ShareHotspotTest, WithoutNetworkManagerFailsAndStaysStopped) {
  makeHotspot();
  EXPECT_EQ(status(), MavuShareHotspot::Stopped);
  EXPECT_EQ(ask("hotspot"), MethodResponse::failure(kShareHotspotError));
  EXPECT_EQ(status(), MavuShareHotspot::Stopped);
  EXPECT_EQ(ask("stopHotspot"), MethodResponse::success());
  // Method names are matched with their case: only "hotspotStatus" is known.
  EXPECT_TRUE(ask("hotspotstatus").isNotImplemented());
  EXPECT_TRUE(ask("wifiDirect").isNotImplemented());
}

TEST_F(ShareHotspotTest, WithoutAWifiDeviceFails) {
  ASSERT_TRUE(bus.startNetworkManager());
  bus.mock(QStringLiteral("AddEthernetDevice"),
           {QStringLiteral("eth0"), QStringLiteral("eth0"), 100});
  makeHotspot();
  EXPECT_EQ(ask("hotspot"), MethodResponse::failure(kShareHotspotError));
  EXPECT_EQ(status(), MavuShareHotspot::Stopped);
  // The failed start must not leave a connection profile behind.
  EXPECT_TRUE(bus.connections().isEmpty());
}

TEST_F(ShareHotspotTest, RunsAProtectedAccessPointAndRemovesItOnStop) {
  ASSERT_TRUE(bus.startNetworkManager());
  // With a wired device present as well, the start has to choose by device type; the check on the
  // active connection's Devices below shows that wlan0 was taken.
  bus.mock(QStringLiteral("AddEthernetDevice"),
           {QStringLiteral("eth0"), QStringLiteral("eth0"), 100});
  bus.mock(QStringLiteral("AddWiFiDevice"), {QStringLiteral("wlan0"), QStringLiteral("wlan0"), 30});
  makeHotspot();

  const MethodResponse first = ask("hotspot");
  ASSERT_TRUE(first.isSuccess()) << first.error().code;
  const auto [ssid, password] = credentials(first);
  EXPECT_EQ(ssid.rfind("Mavu-", 0), 0u) << ssid;
  // WPA passphrases have at least 8 characters.
  EXPECT_GE(password.size(), 8u);
  EXPECT_EQ(status(), MavuShareHotspot::Started);

  ASSERT_EQ(bus.connections().size(), 1);
  const NmSettings settings = bus.settings(bus.connections().first());
  const QVariantMap wifi = settings.value(QStringLiteral("802-11-wireless"));
  EXPECT_EQ(wifi.value(QStringLiteral("mode")).toString(), QStringLiteral("ap"));
  // The name is compared as bytes, since NetworkManager takes an SSID as a byte array and not as a
  // string.
  EXPECT_EQ(wifi.value(QStringLiteral("ssid")).toByteArray(), QByteArray::fromStdString(ssid));
  const QVariantMap security = settings.value(QStringLiteral("802-11-wireless-security"));
  EXPECT_EQ(security.value(QStringLiteral("key-mgmt")).toString(), QStringLiteral("wpa-psk"));
  EXPECT_EQ(security.value(QStringLiteral("psk")).toString().toStdString(), password);
  EXPECT_EQ(
      settings.value(QStringLiteral("connection")).value(QStringLiteral("autoconnect")).toBool(),
      false);
  const QStringList active = bus.activeConnections();
  ASSERT_EQ(active.size(), 1);
  EXPECT_EQ(bus.objectPaths(active.first(),
                            QStringLiteral("org.freedesktop.NetworkManager.Connection.Active"),
                            QStringLiteral("Devices")),
            QStringList{QStringLiteral("/org/freedesktop/NetworkManager/Devices/wlan0")});

  // A second start replaces the network: new name and passphrase, old one gone.
  const MethodResponse second = ask("hotspot");
  ASSERT_TRUE(second.isSuccess());
  const auto [ssid2, password2] = credentials(second);
  EXPECT_NE(password2, password);
  // Polled because the old profile may still be on its way out when the second start answers; for
  // a moment there can be two.
  EXPECT_TRUE(QTest::qWaitFor([&] { return bus.connections().size() == 1; }, 5000));
  EXPECT_EQ(bus.settings(bus.connections().first())
                .value(QStringLiteral("802-11-wireless-security"))
                .value(QStringLiteral("psk"))
                .toString()
                .toStdString(),
            password2);

  EXPECT_EQ(ask("stopHotspot"), MethodResponse::success());
  EXPECT_EQ(status(), MavuShareHotspot::Stopped);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return bus.connections().isEmpty() && bus.activeConnections().isEmpty(); }, 5000));
}

TEST_F(ShareHotspotTest, ANetworkThatWentAwayReportsAnError) {
  ASSERT_TRUE(bus.startNetworkManager());
  bus.mock(QStringLiteral("AddWiFiDevice"), {QStringLiteral("wlan0"), QStringLiteral("wlan0"), 30});
  makeHotspot();
  ASSERT_TRUE(ask("hotspot").isSuccess());
  const QString active = bus.activeConnections().value(0);
  // Takes the network down from the mock's side, so the hotspot is not told through its own
  // channel.
  bus.mock(QStringLiteral("RemoveActiveConnection"),
           {QStringLiteral("/org/freedesktop/NetworkManager/Devices/wlan0"), active});
  // The order of these two checks matters: the first query after the loss reports the error, and
  // the next one already finds the hotspot stopped.
  EXPECT_EQ(ask("hotspotStatus"), MethodResponse::failure(kShareHotspotError));
  EXPECT_EQ(status(), MavuShareHotspot::Stopped);
}

TEST_F(ShareHotspotTest, ClosingTheProgramRemovesTheNetwork) {
  ASSERT_TRUE(bus.startNetworkManager());
  bus.mock(QStringLiteral("AddWiFiDevice"), {QStringLiteral("wlan0"), QStringLiteral("wlan0"), 30});
  makeHotspot();
  ASSERT_TRUE(ask("hotspot").isSuccess());
  ASSERT_EQ(bus.connections().size(), 1);
  hotspot.reset();
  // Checked without waiting, unlike after stopHotspot: the removal has to be complete by the time
  // the destructor returns.
  EXPECT_TRUE(bus.connections().isEmpty());
  EXPECT_TRUE(bus.activeConnections().isEmpty());
  // Nobody answers the channel any more.
  EXPECT_TRUE(ask("hotspotStatus").isNotImplemented());
}

TEST_F(ShareHotspotTest, AStopWhileStartingWinsAndLeavesNothingBehind) {
  ASSERT_TRUE(bus.startNetworkManager());
  bus.mock(QStringLiteral("AddWiFiDevice"), {QStringLiteral("wlan0"), QStringLiteral("wlan0"), 30});
  makeHotspot();
  // The stand-in answers nothing until the stop is in: the start cannot
  // finish first however the two threads are scheduled.
  ASSERT_TRUE(bus.freeze());
  std::optional<MethodResponse> started;
  app.invokeMethod("hotspot", {}, [&](const MethodResponse& r) { started = r; });
  // Answered while the mock is frozen, which shows that a stop does not wait for NetworkManager.
  EXPECT_EQ(ask("stopHotspot"), MethodResponse::success());
  EXPECT_FALSE(started.has_value());
  bus.thaw();
  ASSERT_TRUE(QTest::qWaitFor([&] { return started.has_value(); }, mavu::test::limitMs(10000)));
  // The overtaken start still gets an answer, and it is an error even though the mock can now
  // serve its calls.
  EXPECT_EQ(*started, MethodResponse::failure(kShareHotspotError));
  EXPECT_EQ(status(), MavuShareHotspot::Stopped);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return bus.connections().isEmpty() && bus.activeConnections().isEmpty(); }, 5000));
}

// The hotspot destroyed while its start waits on NetworkManager, as when the
// window closes: the destructor removes whatever the call in flight makes,
// before it returns (nothing runs after it at exit).
struct MidStartCase {
  // Becomes the last part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  const char* path;       // the stand-in object that receives the call
  const char* interface;  // and its interface
  const char* method;     // the call the start waits on
  const char* in;         // its argument and answer signatures
  const char* out;
  const char* code;  // what the stand-in runs for it
};

// The base is already a gtest fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class ShareHotspotDestroyedWhileStarting : public ShareHotspotTest,
                                           public ::testing::WithParamInterface<MidStartCase> {};

TEST_P(ShareHotspotDestroyedWhileStarting, LeavesNoConnectionAndNoAccessPoint) {
  ASSERT_TRUE(bus.startNetworkManager());
  bus.mock(QStringLiteral("AddWiFiDevice"), {QStringLiteral("wlan0"), QStringLiteral("wlan0"), 30});
  makeHotspot();
  const MidStartCase& moment = GetParam();
  const QString path = QString::fromLatin1(moment.path);
  const QString method = QString::fromLatin1(moment.method);
  // The stand-in freezes when the call arrives, so the start waits on it
  // however fast the answers before it came.
  ASSERT_TRUE(bus.freezeOn(path, QString::fromLatin1(moment.interface), method,
                           QString::fromLatin1(moment.in), QString::fromLatin1(moment.out),
                           QString::fromLatin1(moment.code)));
  std::optional<MethodResponse> started;
  app.invokeMethod("hotspot", {}, [&](const MethodResponse& r) { started = r; });
  // This wait also runs the event loop, which carries the start forward through its earlier calls
  // until it reaches the chosen one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bus.frozen(); }, mavu::test::limitMs(10000)));
  ASSERT_FALSE(started.has_value());
  // No event runs between the thaw and the destructor: the answer reaches
  // the destructor's wait, not the start.
  bus.thaw();
  hotspot.reset();
  // Proves that the replaced method was really reached; an unreadable count of -1 fails here too.
  EXPECT_GT(bus.calls(path, method), 0);
  EXPECT_TRUE(bus.connections().isEmpty());
  EXPECT_TRUE(bus.activeConnections().isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return started.has_value(); }, mavu::test::limitMs(10000)));
  EXPECT_EQ(*started, MethodResponse::failure(kShareHotspotError));
}

// The two moments differ in what exists when the hotspot goes: in the first the profile is still
// being added, in the second it is stored but not yet active. Each snippet hands over to the
// mock's own implementation, so the delayed call really creates something that must be removed.
INSTANTIATE_TEST_SUITE_P(
    Moments, ShareHotspotDestroyedWhileStarting,
    ::testing::Values(
        MidStartCase{"AddingTheConnection", "/org/freedesktop/NetworkManager/Settings",
                     "org.freedesktop.NetworkManager.Settings", "AddConnectionUnsaved", "a{sa{sv}}",
                     "o", "ret = self.SettingsAddConnection(args[0])"},
        MidStartCase{"ActivatingIt", "/org/freedesktop/NetworkManager",
                     "org.freedesktop.NetworkManager", "ActivateConnection", "ooo", "o",
                     "ret = self.activate_connection(self, args[0], args[1], "
                     "args[2])"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same while a status query waits: the caller gets its error, nothing
// touches the hotspot that is gone.
TEST_F(ShareHotspotTest, DestroyedWhileAStatusQueryWaitsAnswersTheQuery) {
  ASSERT_TRUE(bus.startNetworkManager());
  bus.mock(QStringLiteral("AddWiFiDevice"), {QStringLiteral("wlan0"), QStringLiteral("wlan0"), 30});
  makeHotspot();
  ASSERT_TRUE(ask("hotspot").isSuccess());
  // Hides the fixture's status() for the rest of this test.
  std::optional<MethodResponse> status;
  app.invokeMethod("hotspotStatus", {}, [&](const MethodResponse& r) { status = r; });
  QCoreApplication::processEvents(QEventLoop::AllEvents, 1);  // the query is sent
  hotspot.reset();
  EXPECT_TRUE(bus.connections().isEmpty());
  EXPECT_TRUE(QTest::qWaitFor([&] { return status.has_value(); }, 10000));
}

TEST(ShareHotspotSecrets, AreFreshAndFromTheExpectedAlphabet) {
  // A set drops duplicates, so a final size of 50 means that no passphrase came twice.
  QSet<QString> seen;
  for (int i = 0; i < 50; ++i) {
    const QString passphrase = MavuShareHotspot::makePassphrase();
    EXPECT_EQ(passphrase.size(), 16);
    for (QChar c : passphrase) {
      // isLetterOrNumber() also accepts letters outside ASCII, so the code point limit is needed
      // as well.
      EXPECT_TRUE(c.isLetterOrNumber() && c.unicode() < 128) << qPrintable(passphrase);
    }
    seen.insert(passphrase);
    EXPECT_TRUE(MavuShareHotspot::makeSsid().startsWith(QStringLiteral("Mavu-")));
  }
  EXPECT_EQ(seen.size(), 50);
}

// Of the values checked, only 2 counts as running: 0 and 1 still map to Created, while 3 and 4
// both map to Aborted.
TEST(ShareHotspotStatus, FollowsTheActiveConnectionState) {
  EXPECT_EQ(MavuShareHotspot::statusFromActiveState(0), MavuShareHotspot::Created);
  EXPECT_EQ(MavuShareHotspot::statusFromActiveState(1), MavuShareHotspot::Created);
  EXPECT_EQ(MavuShareHotspot::statusFromActiveState(2), MavuShareHotspot::Started);
  EXPECT_EQ(MavuShareHotspot::statusFromActiveState(3), MavuShareHotspot::Aborted);
  EXPECT_EQ(MavuShareHotspot::statusFromActiveState(4), MavuShareHotspot::Aborted);
}

}  // namespace
