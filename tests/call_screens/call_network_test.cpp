// The call engine over the network's harder paths: both people calling at
// once, candidates that lead nowhere, a TURN server on loopback with
// time-limited credentials, and the other side's program killed mid-call.
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QUdpSocket>

#include <algorithm>

#include "call_fixture.h"
#include "loopback_turn_server.h"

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

// The loopback TURN server's port is found free and then handed over, so
// another socket may hold its number by the time coturn binds: a TCP socket
// there leaves its UDP port working, a UDP socket moves it to another port.
namespace {

struct TakenTurnPort {
  const char* name;
  QAbstractSocket::SocketType taken;
  bool keepsPort;
};
void PrintTo(const TakenTurnPort& taken, std::ostream* out) { *out << taken.name; }

class LoopbackTurnServerTest : public ::testing::TestWithParam<TakenTurnPort> {};

}  // namespace

TEST_P(LoopbackTurnServerTest, AnswersOnLoopbackWhenItsPortNumberIsTaken) {
  const QString turnserver = QStandardPaths::findExecutable(QStringLiteral("turnserver"));
  if (turnserver.isEmpty()) GTEST_SKIP() << "coturn is not installed (scripts/deps)";
  // A number free for UDP that this test can take: on a busy machine
  // another process's connection may hold its TCP side already.
  QTcpServer tcp;
  QUdpSocket udp;
  quint16 port = 0;
  for (int tried = 0; tried < 100 && port == 0; ++tried) {
    const quint16 free = LoopbackTurnServer::freePort();
    if (free == 0) break;
    const bool taken = GetParam().taken == QAbstractSocket::TcpSocket
                           ? tcp.listen(QHostAddress::LocalHost, free)
                           : udp.bind(QHostAddress::LocalHost, free);
    if (taken) port = free;
  }
  ASSERT_NE(port, 0);
  LoopbackTurnServer turn("mavu-turn-secret");
  ASSERT_TRUE(turn.start(turnserver, kCallWait, port)) << turn.log().toStdString();
  EXPECT_EQ(turn.port() == port, GetParam().keepsPort) << turn.port() << " for " << port;
}

INSTANTIATE_TEST_SUITE_P(TakenPorts, LoopbackTurnServerTest,
                         ::testing::Values(TakenTurnPort{"Tcp", QAbstractSocket::TcpSocket, true},
                                           TakenTurnPort{"Udp", QAbstractSocket::UdpSocket, false}),
                         [](const ::testing::TestParamInfo<TakenTurnPort>& info) {
                           return info.param.name;
                         });

// A TURN server on loopback with time-limited credentials (a name with ':'
// and a base64 password): the call gathers relay candidates and connects.
TEST_F(CallFixture, TimeLimitedTurnCredentialsGiveRelayCandidates) {
  const QString turnserver = QStandardPaths::findExecutable(QStringLiteral("turnserver"));
  if (turnserver.isEmpty()) GTEST_SKIP() << "coturn is not installed (scripts/deps)";
  LoopbackTurnServer turn("mavu-turn-secret");
  ASSERT_TRUE(turn.start(turnserver, kCallWait)) << turn.log().toStdString();
  model().iceServers = QJsonArray{turn.iceServer(QStringLiteral("ivan"))};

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
                                << turn.log().right(4000).toStdString();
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
