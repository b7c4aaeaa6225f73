// The call engine over the network's harder paths: both people calling at
// once, candidates that lead nowhere, a TURN server on loopback with
// time-limited credentials, and the other side's program killed mid-call.
#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QMessageAuthenticationCode>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QUdpSocket>

#include <algorithm>

#include "call_fixture.h"

namespace {

using Call = MavuServiceModel::Call;

const QString kCouldNotConnect =
    QStringLiteral("Не удалось соединить устройства. Попробуйте ещё раз.");

}  // namespace

// Both people call each other at the same moment: one call rings, the other
// page tells its caller the person is busy.
TEST_F(CallFixture, CallingEachOtherAtOnceLeavesOneCall) {
  MavuCallScreenState* fromDemo = call(false);
  MavuCallScreenState* fromIvan = open(
      *ivan,
      {QStringLiteral("Анна Смирнова"), QString::number(kDemo), std::nullopt, false, std::nullopt});
  ASSERT_TRUE(waitFor([&] { return fromDemo->failed() || fromIvan->failed(); }));
  MavuCallScreenState* lost = fromDemo->failed() ? fromDemo : fromIvan;
  MavuCallScreenState* kept = lost == fromDemo ? fromIvan : fromDemo;
  EXPECT_EQ(lost->status(), QStringLiteral("Собеседник занят другим звонком."));
  EXPECT_FALSE(kept->failed());
  EXPECT_EQ(callCount(QStringLiteral("mavu/calls/start")), 2);
  qsizetype ringing = 0;
  for (const Call& found : std::as_const(model().calls)) {
    if (found.status == QLatin1String("ringing")) ++ringing;
  }
  EXPECT_EQ(ringing, 1);
}

// Candidates that lead nowhere: ICE fails; a side whose connection limit
// runs out fails and ends the call, a side that learns of the end first
// shows the end.
TEST_F(CallFixture, CandidatesThatLeadNowhereFailTheCall) {
  model().callCandidatePort = 9;
  MavuCallScreenState* caller = call(false);
  const QString id = ringingCall();
  MavuCallScreenState* callee = answer(id, false);
  ASSERT_TRUE(waitFor([&] { return caller->closed() && callee->closed(); }));
  EXPECT_TRUE(caller->failed() || callee->failed());
  EXPECT_FALSE(caller->connected());
  EXPECT_FALSE(callee->connected());
  if (caller->failed()) {
    EXPECT_EQ(caller->status(), kCouldNotConnect);
  }
  if (callee->failed()) {
    EXPECT_EQ(callee->status(), kCouldNotConnect);
  }
  // The failing side's end may still be on its way when both show closed.
  EXPECT_TRUE(waitFor([&] { return callCount(QStringLiteral("mavu/calls/end")) >= 1; }));
}

// A TURN server on loopback with time-limited credentials (a name with ':'
// and a base64 password): the call gathers relay candidates and connects.
TEST_F(CallFixture, TimeLimitedTurnCredentialsGiveRelayCandidates) {
  const QString turnserver = QStandardPaths::findExecutable(QStringLiteral("turnserver"));
  if (turnserver.isEmpty()) GTEST_SKIP() << "coturn is not installed (scripts/deps)";
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QUdpSocket probe;
  ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
  const quint16 port = probe.localPort();
  probe.close();
  const QByteArray secret = "mavu-turn-secret";
  QStringList arguments{QStringLiteral("-n"),
                        QStringLiteral("--listening-ip=127.0.0.1"),
                        QStringLiteral("--relay-ip=127.0.0.1"),
                        QStringLiteral("--allow-loopback-peers"),
                        QStringLiteral("--no-cli"),
                        QStringLiteral("--no-tls"),
                        QStringLiteral("--no-dtls"),
                        QStringLiteral("--realm=mavu"),
                        QStringLiteral("--use-auth-secret"),
                        QStringLiteral("--log-file=stdout")};
  arguments << QStringLiteral("--listening-port=%1").arg(port)
            << QStringLiteral("--min-port=%1").arg(port + 1)
            << QStringLiteral("--max-port=%1").arg(port + 40)
            << QStringLiteral("--static-auth-secret=") + QString::fromLatin1(secret)
            << QStringLiteral("--db=") + folder.filePath(QStringLiteral("turndb"))
            << QStringLiteral("--pidfile=") + folder.filePath(QStringLiteral("turn.pid"));
  QProcess turn;
  turn.setProcessChannelMode(QProcess::MergedChannels);
  turn.start(turnserver, arguments);
  QByteArray log;
  ASSERT_TRUE(waitFor([&] {
    log += turn.readAll();
    return log.contains("Total General servers") || turn.state() == QProcess::NotRunning;
  }));
  ASSERT_EQ(turn.state(), QProcess::Running) << log.toStdString();

  const QString user = QStringLiteral("%1:ivan").arg(QDateTime::currentSecsSinceEpoch() + 3600);
  const QString password = QString::fromLatin1(
      QMessageAuthenticationCode::hash(user.toUtf8(), secret, QCryptographicHash::Sha1).toBase64());
  model().iceServers = QJsonArray{
      QJsonObject{{QStringLiteral("urls"),
                   QJsonArray{QStringLiteral("turn:127.0.0.1:%1?transport=udp").arg(port)}},
                  {QStringLiteral("username"), user},
                  {QStringLiteral("credential"), password}}};

  MavuCallScreenState* caller = call(false);
  const QString id = ringingCall();
  MavuCallScreenState* callee = answer(id, false);
  ASSERT_TRUE(waitFor([&] { return caller->connected() && callee->connected(); }));
  const auto relayed = [&] {
    const Call record = model().calls.value(id);
    QString all = record.offer + record.answer;
    for (const auto& entry : record.candidates)
      all += entry.second.value(QLatin1String("candidate")).toString() + QLatin1Char('\n');
    return all.contains(QLatin1String(" 127.0.0.1 ")) && all.contains(QLatin1String("typ relay"));
  };
  // The relay's own account of the allocations, for a run that gets none.
  EXPECT_TRUE(waitFor(relayed)) << "caller: " << caller->iceSent() << " sent, "
                                << caller->lastError().toStdString()
                                << "; callee: " << callee->iceSent() << " sent, "
                                << callee->lastError().toStdString() << "\n"
                                << (log += turn.readAll()).right(4000).toStdString();
  turn.kill();
  turn.waitForFinished();
}

// The other side is a program of its own that answers the call and is then
// killed: no sound or picture comes any more, the page says the connection
// went, then gives up after the reconnection limit.
TEST_F(CallFixture, APeerKilledMidCallEndsTheCall) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString ca = folder.filePath(QStringLiteral("ca.pem"));
  {
    QFile file(ca);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(gateway.caPem());
  }
  QProcess peer;
  peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QByteArray said;
  const auto saidSomething = [&](const QByteArray& text) {
    said += peer.readAllStandardOutput();
    return said.contains(text);
  };
  peer.start(QStringLiteral(MAVU_CALL_PEER),
             {QStringLiteral("--base-url"), gateway.baseUrl(), QStringLiteral("--ca"), ca,
              QStringLiteral("--login"), QStringLiteral("ivan"), QStringLiteral("--password"),
              QStringLiteral("mavu-friend"), QStringLiteral("--local-address"),
              QStringLiteral("127.0.0.1")});
  ASSERT_TRUE(waitFor([&] { return saidSomething("ready 1003"); })) << said.toStdString();

  MavuCallScreenState* caller = call(true);
  ASSERT_TRUE(waitFor([&] { return caller->connected() && saidSomething("connected"); }))
      << said.toStdString();
  ASSERT_TRUE(waitFor([&] { return caller->remoteRenderer().frameCount() > 3; }));
  EXPECT_EQ(caller->remoteRenderer().frame().size(), QSize(640, 480));

  const QString interrupted = QStringLiteral("Связь прервана. Переподключаемся…");
  peer.kill();
  peer.waitForFinished();
  ASSERT_TRUE(waitFor([&] { return caller->status() == interrupted; }))
      << caller->status().toStdString();
  ASSERT_TRUE(waitFor([&] { return caller->closed(); })) << caller->status().toStdString();
  EXPECT_TRUE(caller->failed());
  EXPECT_EQ(caller->status(), kCouldNotConnect);
}
