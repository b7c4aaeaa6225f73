// coturn on a loopback UDP port with time-limited credentials (the REST form:
// "expiry:name" and a base64 HMAC of it). A free port is found first and
// then handed to coturn, so another socket may take it in between: a start
// whose bind fails goes on with another port. Only UDP listens: a TCP
// listener sharing the port number meets other processes' connections on a
// busy machine, and coturn then keeps retrying it and never serves UDP.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QMessageAuthenticationCode>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtNetwork/QNetworkDatagram>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QTest>

#include <array>
#include <cstring>
#include <utility>

class LoopbackTurnServer {
 public:
  static constexpr quint16 kRelayPorts = 40;

  explicit LoopbackTurnServer(QByteArray secret) : _secret(std::move(secret)) {
    _process.setProcessChannelMode(QProcess::MergedChannels);
  }
  ~LoopbackTurnServer() { stop(); }
  LoopbackTurnServer(const LoopbackTurnServer&) = delete;
  LoopbackTurnServer& operator=(const LoopbackTurnServer&) = delete;

  // Starts coturn and waits until it answers a STUN request on its port;
  // false when no port could be had (log() tells why). The first attempt
  // takes `firstPort` when given.
  bool start(const QString& program, int waitMs, quint16 firstPort = 0) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      const Outcome outcome =
          startOn(attempt == 0 && firstPort ? firstPort : freePort(), program, waitMs);
      if (outcome == Outcome::Ready) return true;
      stop();
      if (outcome == Outcome::Failed) return false;
    }
    return false;
  }

  void stop() {
    if (_process.state() == QProcess::NotRunning) return;
    _process.kill();
    _process.waitForFinished();
  }

  // A loopback UDP port free now, with room for the relay ports above it.
  static quint16 freePort() {
    for (int tried = 0; tried < 100; ++tried) {
      QUdpSocket probe;
      if (!probe.bind(QHostAddress::LocalHost, 0)) return 0;
      if (probe.localPort() <= 65535 - kRelayPorts) return probe.localPort();
    }
    return 0;
  }

  quint16 port() const { return _port; }

  // Everything coturn wrote so far, across attempts.
  const QByteArray& log() {
    _log += _process.readAll();
    return _log;
  }

  // An entry of `mavu/calls/ice_config` for this server, valid for an hour.
  QJsonObject iceServer(const QString& name) const {
    const QString user =
        QStringLiteral("%1:%2").arg(QDateTime::currentSecsSinceEpoch() + 3600).arg(name);
    const QString password = QString::fromLatin1(
        QMessageAuthenticationCode::hash(user.toUtf8(), _secret, QCryptographicHash::Sha1)
            .toBase64());
    return QJsonObject{{QStringLiteral("urls"),
                        QJsonArray{QStringLiteral("turn:127.0.0.1:%1?transport=udp").arg(_port)}},
                       {QStringLiteral("username"), user},
                       {QStringLiteral("credential"), password}};
  }

 private:
  enum class Outcome { Ready, PortTaken, Failed };
  static constexpr int kAttempts = 5;

  Outcome startOn(quint16 port, const QString& program, int waitMs) {
    _port = port;
    if (_port == 0 || !_folder.isValid()) return Outcome::Failed;
    _log += QStringLiteral("--- port %1\n").arg(_port).toLatin1();
    QStringList arguments{QStringLiteral("-n"),
                          QStringLiteral("--listening-ip=127.0.0.1"),
                          QStringLiteral("--relay-ip=127.0.0.1"),
                          QStringLiteral("--allow-loopback-peers"),
                          QStringLiteral("--no-cli"),
                          QStringLiteral("--no-tcp"),
                          QStringLiteral("--no-tls"),
                          QStringLiteral("--no-dtls"),
                          QStringLiteral("--realm=mavu"),
                          QStringLiteral("--use-auth-secret"),
                          QStringLiteral("--log-file=stdout")};
    arguments << QStringLiteral("--listening-port=%1").arg(_port)
              << QStringLiteral("--min-port=%1").arg(_port + 1)
              << QStringLiteral("--max-port=%1").arg(_port + kRelayPorts)
              << QStringLiteral("--static-auth-secret=") + QString::fromLatin1(_secret)
              << QStringLiteral("--db=") + _folder.filePath(QStringLiteral("turndb%1").arg(_port))
              << QStringLiteral("--pidfile=") +
                     _folder.filePath(QStringLiteral("turn%1.pid").arg(_port));
    const qsizetype from = _log.size();
    _process.start(program, arguments);

    // The listeners are bound once the relay threads are all made; the
    // answer to a binding request is what shows the port is coturn's.
    QUdpSocket client;
    if (!client.bind(QHostAddress::LocalHost, 0)) return Outcome::Failed;
    const QByteArray request = bindingRequest();
    bool asked = false;
    bool answered = false;
    const bool settled = QTest::qWaitFor(
        [&] {
          const QByteArray written = log().mid(from);
          if (written.contains("Cannot bind") || _process.state() == QProcess::NotRunning)
            return true;
          if (!asked && written.contains("Total General servers")) {
            asked = true;
            client.writeDatagram(request, QHostAddress::LocalHost, _port);
          }
          while (client.hasPendingDatagrams()) {
            const QByteArray reply = client.receiveDatagram().data();
            answered = answered || isAnswerTo(reply, request);
          }
          return answered;
        },
        waitMs);
    if (!settled) return Outcome::Failed;
    if (answered) return Outcome::Ready;
    if (log().mid(from).contains("Cannot bind")) return Outcome::PortTaken;
    return Outcome::Failed;
  }

  // A STUN binding request: type, empty body, the magic cookie and a
  // transaction id of its own.
  static QByteArray bindingRequest() {
    QByteArray request(20, '\0');
    qToBigEndian<quint16>(0x0001, request.data());
    qToBigEndian<quint32>(0x2112A442, request.data() + 4);
    std::array<quint32, 3> id{};
    QRandomGenerator::global()->fillRange(id.data(), id.size());
    std::memcpy(request.data() + 8, id.data(), 12);
    return request;
  }

  // A binding success answer carrying the request's transaction id.
  static bool isAnswerTo(const QByteArray& reply, const QByteArray& request) {
    return reply.size() >= 20 && qFromBigEndian<quint16>(reply.constData()) == 0x0101 &&
           reply.mid(4, 16) == request.mid(4, 16);
  }

  QByteArray _secret;
  QTemporaryDir _folder;
  QProcess _process;
  QByteArray _log;
  quint16 _port = 0;
};
