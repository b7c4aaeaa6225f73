// mavu/share_network: a temporary Wi-Fi network of this computer for nearby
// sharing. Runs a WPA2 access point through NetworkManager on the first Wi-Fi
// device, with an SSID and passphrase made fresh from the system's random
// source for each network; only holders of the passphrase can join, and
// stopping deactivates and deletes the network, which drops every peer.
#pragma once

#include <QtCore/QObject>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusPendingCall>

#include <map>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

#include "engine/method_channel.h"

inline constexpr const char* kShareNetworkChannel = "mavu/share_network";
inline constexpr const char* kShareHotspotError = "SHARE_HOTSPOT";

class MavuShareHotspot : public QObject {
  Q_OBJECT

 public:
  // The status values hotspotStatus answers.
  enum Status { Created = 0, Started = 1, Stopped = 2, Aborted = 3 };

  // `bus` is where NetworkManager is expected (the system bus in the program).
  MavuShareHotspot(mavu::engine::BinaryMessenger* messenger, QDBusConnection bus,
                   QObject* parent = nullptr);
  ~MavuShareHotspot() override;

  // Maps a NetworkManager active-connection state to a status.
  static Status statusFromActiveState(uint state);
  // A network name and a passphrase from the system's random source.
  static QString makeSsid();
  static QString makePassphrase();

  // D-Bus time-out of each NetworkManager call.
  void setCallTimeout(int milliseconds) { _timeout = milliseconds; }

 private:
  struct Network {
    QString connection;        // settings object path
    QString activeConnection;  // active connection object path
  };

  // A start's call that makes something (the connection, its activation),
  // with what earlier calls of that start made.
  struct Start {
    Network network;
    QDBusPendingCall call;
    bool activating;  // the call's answer is the active connection
  };

  void handle(const mavu::engine::MethodCall& call,
              std::unique_ptr<mavu::engine::MethodResult> result);
  QCoro::Task<> start(std::shared_ptr<mavu::engine::MethodResult> result);
  QCoro::Task<> status(std::shared_ptr<mavu::engine::MethodResult> result);
  // Drops the network and its peers; never fails. Blocking only on the way
  // out, where nothing runs after us to finish an asynchronous call.
  void stopAdvertising(bool blocking = false);
  void removeNetwork(const Network& network, bool blocking);
  // Takes a start's call out of _starts once it returned, with what it made.
  Network takeStart(quint64 generation, const QDBusMessage& reply);
  static Network withReply(const Start& start, const QDBusMessage& reply);

  QDBusConnection _bus;
  mavu::engine::MethodChannel _channel;
  int _timeout = 8000;
  // Raised by every stop; a start that finds it changed was overtaken.
  quint64 _generation = 0;
  bool _starting = false;
  std::optional<Network> _network;
  // Starts with a call in flight, by their generation.
  std::map<quint64, Start> _starts;
};
