/*
 * Runs a Wi-Fi access point through NetworkManager's D-Bus interface and answers channel calls to
 * start, query and stop it. A start is a coroutine that finds a Wi-Fi device, adds an unsaved
 * connection, activates it and then replies with the SSID and passphrase. Other calls may run
 * while it is suspended, so _generation, raised by stopAdvertising, tells a resumed start or
 * status query that it has been overtaken. _starts holds the add or activate call in flight for
 * each start and _network the finished result, so whichever side ends the hotspot can remove what
 * was made.
 */
#include "host/channels/mavu_share_hotspot.h"

#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QUuid>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCall>
#include <QtDBus/QDBusVariant>

#include <QCoro/QCoroDBus>

using mavu::engine::EncodableMap;
using mavu::engine::EncodableValue;
using mavu::engine::MethodCall;
using mavu::engine::MethodResult;

using NmSettings = QMap<QString, QVariantMap>;
// Lets the nested map travel in a QVariant; qDBusRegisterMetaType in the constructor then teaches
// QtDBus to marshal it as a{sa{sv}}.
Q_DECLARE_METATYPE(NmSettings)

namespace {

const QString kNm = QStringLiteral("org.freedesktop.NetworkManager");
const QString kNmPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kSettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString kNetworkSettingsInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString kConnectionInterface =
    QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kDeviceInterface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kActiveInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr uint kWifiDeviceType = 2;

QDBusMessage nmCall(const QString& path, const QString& interface, const QString& method) {
  return QDBusMessage::createMethodCall(kNm, path, interface, method);
}

QDBusMessage propertyGet(const QString& path, const QString& interface, const QString& name) {
  QDBusMessage message = nmCall(path, kProperties, QStringLiteral("Get"));
  message << interface << name;
  return message;
}

// Properties.Get answers with a D-Bus variant, so its value arrives wrapped once; anything else
// passes through unchanged.
QVariant unwrap(const QVariant& value) {
  if (value.userType() == qMetaTypeId<QDBusVariant>()) {
    return value.value<QDBusVariant>().variant();
  }
  return value;
}

// An empty reply counts as failed too, which is what lets callers take arguments().at(0)
// afterwards. A time-out arrives as an error message and is caught by the type.
bool failed(const QDBusMessage& reply) {
  return reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty();
}

// bounded() excludes its limit, so alphabetSize is the count without the closing NUL: 32 gives
// indexes 0 to 31. The system generator is used because the passphrase must not be predictable.
QString randomText(const char* alphabet, int alphabetSize, int length) {
  QString text;
  text.reserve(length);
  for (int i = 0; i < length; ++i) {
    text.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(alphabetSize)]));
  }
  return text;
}

// The SSID goes as bytes, not as text, since NetworkManager expects a byte array. autoconnect is
// off so that NetworkManager does not bring the network up by itself.
NmSettings accessPointSettings(const QString& ssid, const QString& passphrase) {
  NmSettings settings;
  settings[QStringLiteral("connection")] = {
      {QStringLiteral("id"), QStringLiteral("Mavu sharing")},
      {QStringLiteral("type"), QStringLiteral("802-11-wireless")},
      {QStringLiteral("uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
      {QStringLiteral("autoconnect"), false},
  };
  settings[QStringLiteral("802-11-wireless")] = {
      {QStringLiteral("ssid"), ssid.toUtf8()},
      {QStringLiteral("mode"), QStringLiteral("ap")},
      {QStringLiteral("security"), QStringLiteral("802-11-wireless-security")},
  };
  settings[QStringLiteral("802-11-wireless-security")] = {
      {QStringLiteral("key-mgmt"), QStringLiteral("wpa-psk")},
      {QStringLiteral("psk"), passphrase},
      {QStringLiteral("proto"), QStringList{QStringLiteral("rsn")}},
      {QStringLiteral("pairwise"), QStringList{QStringLiteral("ccmp")}},
      {QStringLiteral("group"), QStringList{QStringLiteral("ccmp")}},
  };
  // The computer hands out addresses to the peers.
  settings[QStringLiteral("ipv4")] = {{QStringLiteral("method"), QStringLiteral("shared")}};
  settings[QStringLiteral("ipv6")] = {{QStringLiteral("method"), QStringLiteral("ignore")}};
  return settings;
}

}  // namespace

MavuShareHotspot::MavuShareHotspot(mavu::engine::BinaryMessenger* messenger, QDBusConnection bus,
                                   QObject* parent)
    : QObject(parent), _bus(bus), _channel(messenger, kShareNetworkChannel) {
  qDBusRegisterMetaType<NmSettings>();
  _channel.setMethodCallHandler(
      [this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        handle(call, std::move(result));
      });
}

// The handler captures this, so it goes before the teardown begins.
MavuShareHotspot::~MavuShareHotspot() {
  _channel.setMethodCallHandler({});
  stopAdvertising(true);
}

// States not listed, such as 0, count as still coming up rather than as a failure.
MavuShareHotspot::Status MavuShareHotspot::statusFromActiveState(uint state) {
  switch (state) {
    case 1:  // activating
      return Created;
    case 2:  // activated
      return Started;
    case 3:  // deactivating
    case 4:  // deactivated
      return Aborted;
    default:
      return Created;
  }
}

QString MavuShareHotspot::makeSsid() {
  // Has no I, O, 0 or 1, which are easily confused when read: 24 letters and 8 digits make the 32
  // passed below.
  static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  return QStringLiteral("Mavu-") + randomText(kAlphabet, 32, 6);
}

QString MavuShareHotspot::makePassphrase() {
  // 16 of 62 characters: about 95 bits.
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  return randomText(kAlphabet, 62, 16);
}

void MavuShareHotspot::handle(const MethodCall& call, std::unique_ptr<MethodResult> result) {
  // Shared so the result lives in the coroutine across its suspensions; the returned task is
  // dropped, and the coroutine goes on without it.
  std::shared_ptr<MethodResult> pending(std::move(result));
  if (call.method == "hotspot") {
    start(pending);
  } else if (call.method == "hotspotStatus") {
    status(pending);
  } else if (call.method == "stopHotspot") {
    stopAdvertising();
    pending->success();
  } else {
    pending->notImplemented();
  }
}

QCoro::Task<> MavuShareHotspot::start(std::shared_ptr<MethodResult> result) {
  stopAdvertising();
  // stopAdvertising has just raised the counter, so this number belongs to this start alone. If it
  // is 6 and a stop makes it 7, the start sees 6 != 7 when it resumes.
  const quint64 generation = _generation;
  _starting = true;
  QPointer<MavuShareHotspot> self(this);
  // self is tested first because the object may be gone after any co_await, and then no member may
  // be touched.
  auto overtaken = [&] { return !self || self->_generation != generation; };
  // Stops only its own attempt: once overtaken, stopAdvertising would end the newer start.
  auto fail = [&] {
    if (!overtaken()) {
      stopAdvertising();
    }
    result->error(kShareHotspotError);
  };

  const QDBusMessage devices =
      co_await _bus.asyncCall(nmCall(kNmPath, kNm, QStringLiteral("GetDevices")), _timeout);
  if (overtaken() || failed(devices)) {
    fail();
    co_return;
  }
  QString wifiDevice;
  const auto paths = qdbus_cast<QList<QDBusObjectPath>>(devices.arguments().at(0));
  for (const QDBusObjectPath& path : paths) {
    const QDBusMessage type = co_await _bus.asyncCall(
        propertyGet(path.path(), kDeviceInterface, QStringLiteral("DeviceType")), _timeout);
    if (overtaken()) {
      fail();
      co_return;
    }
    // A device whose type cannot be read is skipped; the first Wi-Fi device found is used.
    if (!failed(type) && unwrap(type.arguments().at(0)).toUInt() == kWifiDeviceType) {
      wifiDevice = path.path();
      break;
    }
  }
  if (wifiDevice.isEmpty()) {
    fail();
    co_return;
  }

  const QString ssid = makeSsid();
  const QString passphrase = makePassphrase();
  // Unsaved: the passphrase lives only in NetworkManager's memory.
  QDBusMessage add =
      nmCall(kSettingsPath, kNetworkSettingsInterface, QStringLiteral("AddConnectionUnsaved"));
  add << QVariant::fromValue(accessPointSettings(ssid, passphrase));
  // Each call that makes something is kept where a stop or the destructor
  // finds it, so whoever ends the start removes what the call made.
  QDBusPendingCall adding = _bus.asyncCall(add, _timeout);
  _starts.insert_or_assign(generation, Start{{}, adding, false});
  const QDBusMessage added = co_await adding;
  // The destructor has already waited for this call and removed what it made, so only the answer
  // is left.
  if (!self) {
    result->error(kShareHotspotError);
    co_return;
  }
  // Taken before the overtaken check, so the entry leaves _starts and the new path is known for
  // removal on either way out.
  Network network = takeStart(generation, added);
  if (overtaken() || failed(added)) {
    removeNetwork(network, false);
    fail();
    co_return;
  }

  QDBusMessage activate = nmCall(kNmPath, kNm, QStringLiteral("ActivateConnection"));
  activate << QVariant::fromValue(QDBusObjectPath(network.connection))
           << QVariant::fromValue(QDBusObjectPath(wifiDevice))
           << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")));
  QDBusPendingCall activating = _bus.asyncCall(activate, _timeout);
  _starts.insert_or_assign(generation, Start{network, activating, true});
  const QDBusMessage activated = co_await activating;
  if (!self) {
    result->error(kShareHotspotError);
    co_return;
  }
  // After a failed activation, network still holds the connection path, so the added connection is
  // deleted.
  network = takeStart(generation, activated);
  if (overtaken() || failed(activated)) {
    removeNetwork(network, false);
    fail();
    co_return;
  }

  // NetworkManager has accepted the activation, but the access point may still be coming up;
  // hotspotStatus tells when it is.
  _starting = false;
  _network = network;
  result->success(EncodableMap{
      {EncodableValue("ssid"), EncodableValue(ssid.toStdString())},
      {EncodableValue("password"), EncodableValue(passphrase.toStdString())},
  });
}

MavuShareHotspot::Network MavuShareHotspot::takeStart(quint64 generation,
                                                      const QDBusMessage& reply) {
  auto it = _starts.find(generation);
  if (it == _starts.end()) {
    return {};
  }
  Start start = std::move(it->second);
  _starts.erase(it);
  return withReply(start, reply);
}

// The reply's path is a connection after adding and an active connection after activating. A
// failed reply adds no path but keeps those from earlier steps, so they can still be removed.
MavuShareHotspot::Network MavuShareHotspot::withReply(const Start& start,
                                                      const QDBusMessage& reply) {
  Network network = start.network;
  if (!failed(reply)) {
    const QString path = qdbus_cast<QDBusObjectPath>(reply.arguments().at(0)).path();
    (start.activating ? network.activeConnection : network.connection) = path;
  }
  return network;
}

QCoro::Task<> MavuShareHotspot::status(std::shared_ptr<MethodResult> result) {
  if (!_network) {
    result->success(EncodableValue(static_cast<int32_t>(_starting ? Created : Stopped)));
    co_return;
  }
  const quint64 generation = _generation;
  QPointer<MavuShareHotspot> self(this);
  const QDBusMessage reply = co_await _bus.asyncCall(
      propertyGet(_network->activeConnection, kActiveInterface, QStringLiteral("State")), _timeout);
  if (!self) {
    result->error(kShareHotspotError);
    co_return;
  }
  if (self->_generation != generation) {
    // Stopped meanwhile.
    result->success(EncodableValue(static_cast<int32_t>(self->_starting ? Created : Stopped)));
    co_return;
  }
  // A state that cannot be read ends the hotspot, so a later status says Stopped, unless a new
  // start is under way.
  if (failed(reply)) {
    stopAdvertising();
    result->error(kShareHotspotError);
    co_return;
  }
  result->success(EncodableValue(
      static_cast<int32_t>(statusFromActiveState(unwrap(reply.arguments().at(0)).toUInt()))));
}

// Raises the generation even when nothing runs, so pending starts and status queries notice.
// _network is cleared before the removal, so a second stop finds nothing to remove.
void MavuShareHotspot::stopAdvertising(bool blocking) {
  ++_generation;
  _starting = false;
  if (_network) {
    Network network = *_network;
    _network.reset();
    removeNetwork(network, blocking);
  }
  if (!blocking) {
    // A start still in flight sees itself overtaken when its call returns
    // and removes what the call made.
    return;
  }
  // On the way out nothing runs after us: wait for each call in flight
  // (bounded by its D-Bus time-out) and remove what it made. Its start then
  // resumes, if ever, without an owner and touches nothing.
  auto starts = std::move(_starts);
  _starts.clear();
  for (auto& [generation, start] : starts) {
    start.call.waitForFinished();
    removeNetwork(withReply(start, start.call.reply()), true);
  }
}

// Empty paths are skipped, so a half-made network works too: with only connection set, just Delete
// is sent. Deactivation goes ahead of deletion.
void MavuShareHotspot::removeNetwork(const Network& network, bool blocking) {
  QList<QDBusMessage> calls;
  if (!network.activeConnection.isEmpty()) {
    QDBusMessage deactivate = nmCall(kNmPath, kNm, QStringLiteral("DeactivateConnection"));
    deactivate << QVariant::fromValue(QDBusObjectPath(network.activeConnection));
    calls.append(deactivate);
  }
  if (!network.connection.isEmpty()) {
    calls.append(nmCall(network.connection, kConnectionInterface, QStringLiteral("Delete")));
  }
  for (const QDBusMessage& call : calls) {
    if (blocking) {
      // Waits up to 2 seconds for each call, so about 4 at most for one network.
      _bus.call(call, QDBus::Block, 2000);
    } else {
      // Failures are of no use here: the network is gone from our side.
      _bus.asyncCall(call, _timeout);
    }
  }
}
