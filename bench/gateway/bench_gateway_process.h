// The local test gateway as a separate process, so that what a benchmark
// measures in its own process is the client alone.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QTcpServer>
#include <QThread>

#include <stdexcept>

#include <unistd.h>

#include "services/gateway/mavu_api.h"

class BenchGatewayProcess {
 public:
  static constexpr const char* kToken = "bench-token";

  // With `delayedAcks` the gateway leaves the kernel's delayed ACKs on, as a
  // real server does; `extra` goes to the program as it stands ("--demo").
  // A `niceness` above 0 starts it (all its threads) at that nice value: a
  // real server takes none of the client's processors, so a measure of the
  // window's smoothness must not count the stand-in's TLS work pre-empting it.
  explicit BenchGatewayProcess(bool delayedAcks = false, const QStringList& extra = {},
                               int niceness = 0) {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost)) throw std::runtime_error("no free port");
    _port = probe.serverPort();
    probe.close();
    _caPath = QDir::temp().filePath(
        QStringLiteral("mavu-bench-ca-%1.pem").arg(QCoreApplication::applicationPid()));
    QFile::remove(_caPath);
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{QStringLiteral("--port"),     QString::number(_port),
                          QStringLiteral("--write-ca"), _caPath,
                          QStringLiteral("--session"),  QString::fromLatin1(kToken) + ":1"};
    if (delayedAcks) arguments.append(QStringLiteral("--delayed-acks"));
    arguments.append(extra);
    if (niceness > 0) {
      // A failure leaves it at the parent's priority, as before.
      _process.setChildProcessModifier(
          [niceness] { [[maybe_unused]] int ignored = ::nice(niceness); });
    }
    _process.start(QStringLiteral(MAVU_TEST_GATEWAY_PROGRAM), arguments);
    // Seeding the demo data takes a while on a busy machine.
    for (int i = 0;
         i < 4800 && QFileInfo(_caPath).size() == 0 && _process.state() != QProcess::NotRunning;
         ++i) {
      QThread::msleep(25);
    }
    if (QFileInfo(_caPath).size() == 0) throw std::runtime_error("the gateway did not start");
  }

  ~BenchGatewayProcess() {
    _process.terminate();
    _process.waitForFinished(3000);
    QFile::remove(_caPath);
  }

  QString baseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(_port); }

  MavuApiOptions options() const {
    MavuApiOptions options;
    options.baseUrl = baseUrl();
    options.extraCaCertificates = QSslCertificate::fromPath(_caPath, QSsl::Pem);
    return options;
  }

 private:
  quint16 _port = 0;
  QString _caPath;
  QProcess _process;
};
