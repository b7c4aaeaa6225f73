// A D-Bus daemon of the test's own, so services can be stood in for without
// touching the machine's buses.
#pragma once

#include <QtCore/QProcess>
#include <QtDBus/QDBusConnection>

#include <optional>

namespace mavu::test {

class PrivateBus {
 public:
  PrivateBus() {
    _daemon.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
    if (!_daemon.waitForStarted(5000) || !_daemon.waitForReadyRead(5000)) {
      return;
    }
    _address = QString::fromUtf8(_daemon.readLine()).trimmed();
  }

  ~PrivateBus() {
    for (const QString& name : _names) {
      QDBusConnection::disconnectFromBus(name);
    }
    _daemon.kill();
    _daemon.waitForFinished(3000);
  }

  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const QString& address() const { return _address; }

  // A new connection to the bus, closed with it.
  QDBusConnection connect() {
    static int count = 0;
    const QString name = QStringLiteral("mavu-test-bus-%1").arg(++count);
    _names.append(name);
    return QDBusConnection::connectToBus(_address, name);
  }

 private:
  QProcess _daemon;
  QString _address;
  QStringList _names;
};

}  // namespace mavu::test
