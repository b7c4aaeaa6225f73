// The application's side of the program's mavu/share_network channel: a
// temporary Wi-Fi network of this computer for a phone that shares no
// network with it. The channel is installed for as long as the root widget
// lives; without it every start fails.
#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <stdexcept>
#include <string>

#include "services/share/mavu_share_pair.h"

class QObject;
namespace mavu::engine {
class BinaryMessenger;
class MethodChannel;
class MethodResponse;
}  // namespace mavu::engine

// A failure the program reported over a channel, with its code and message
// (empty when it gave none); also a missing channel.
class MavuPlatformError : public std::runtime_error {
 public:
  MavuPlatformError(QString code, QString message)
      : std::runtime_error((code + QStringLiteral(": ") + message).toStdString()),
        _code(std::move(code)),
        _message(std::move(message)) {}
  const QString& code() const { return _code; }
  const QString& message() const { return _message; }

 private:
  QString _code;
  QString _message;
};

class MavuShareNetwork {
 public:
  // The messenger must outlive this object.
  explicit MavuShareNetwork(mavu::engine::BinaryMessenger* messenger);

  // One call; fails with MavuPlatformError for an error answer, a method the
  // program does not know, or the channel gone meanwhile.
  QCoro::Task<mavu::engine::MethodResponse> call(std::string method);

  // Makes the channel over `messenger` the process's until `owner` goes.
  static void install(mavu::engine::BinaryMessenger* messenger, QObject* owner);
  // The installed channel, none while nothing is installed.
  static std::shared_ptr<MavuShareNetwork> installed();

 private:
  std::shared_ptr<mavu::engine::MethodChannel> _channel;
};

// Starts (or starts again) the program's network: its name and passphrase.
QCoro::Task<MavuSharePair::Wifi> mavuShareStartHotspot();
// Starts the network and waits until this computer has an address on it;
// on giving up stops it and fails with MavuStateError.
QCoro::Task<MavuSharePair::Wifi> mavuShareStartWindowsHotspot();
// Stops the network; the program's failures are ignored.
QCoro::Task<void> mavuShareNetworkStop();
