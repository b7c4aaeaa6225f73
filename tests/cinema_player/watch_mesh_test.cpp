// A room's call mesh between real parts: the peer program as Иван hosting
// «Северный ветер» with its test camera and tone, and the demo account and
// Мария as parties of this process, each with a mesh of its own on test
// sources, ICE pinned to 127.0.0.1 and the signalling through the local
// gateway's room routes. The rules of the signal handling run against a
// scripted member: a bare peer connection whose signals the suite hands in.
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <functional>
#include <memory>

#include "operations_fixture.h"
#include "services/cinema/mavu_cinema_operations.h"
#include "services/cinema/mavu_watch_capture.h"
#include "services/cinema/mavu_watch_party.h"
#include "services/cinema/mavu_watch_rtc.h"
#include "services/realtime/mavu_rtc_peer.h"
#include "services/realtime/mavu_video_renderer.h"
#include "still_watch_player.h"
#include "watch_test_sources.h"

namespace {

using namespace std::chrono_literals;

// Generous: two to four encoders and decoders on a loaded two-core machine.
constexpr int kMeshWait = 90000;
const QString kTurnHint = QStringLiteral(
    "Связь не установлена. Выключите и включите звонок; для некоторых сетей нужен TURN.");

MavuWatchRtcTimings quickTimings() {
  MavuWatchRtcTimings timings;
  timings.firstConnect = 60s;
  timings.reconnect = 1s;
  timings.mediaSilence = 4s;
  return timings;
}

// One person of the room in this process: a client, a party and its mesh.
struct Member {
  MavuMemorySecureStore store;
  std::unique_ptr<MavuApi> api;
  StillWatchPlayer player;
  std::unique_ptr<MavuWatchParty> party;
  QHash<QString, double> loudest;

  MavuWatchRtc* mesh() const { return qobject_cast<MavuWatchRtc*>(party->rtc()); }
  int framesFrom(const QString& id) const {
    for (const auto& [member, renderer] : party->rtc()->remoteRenderers())
      if (member == id) return renderer->frameCount();
    return 0;
  }
  bool hears(const QString& id) const { return loudest.value(id, -200) > -45; }
  QString status(const QString& id) const { return party->rtc()->peerStatus().value(id); }
};

class WatchMesh : public OperationsFixture {
 protected:
  WatchMesh() { model().iceServers = QJsonArray(); }

  void TearDown() override {
    for (auto& member : _members) {
      if (member->party && member->party->room()) mavuWait(member->party->leave());
    }
    _members.clear();
    if (peer.state() != QProcess::NotRunning) {
      peer.kill();
      peer.waitForFinished();
    }
    // Nothing of any call is left running.
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return MavuRtcPeer::livePipelines() == 0 && MavuWatchCapture::livePipelines() == 0; },
        kMeshWait));
  }

  Member& member(const QString& login, const QString& password, MavuRtcMediaSources sources,
                 MavuWatchRtcTimings timings = quickTimings()) {
    auto made = std::make_unique<Member>();
    made->api = std::make_unique<MavuApi>(mavuTestClientOptions(gateway, {}, &made->store));
    const auto secondFactor = mavuWait(MavuSessionOperations(*made->api).signIn(login, password));
    EXPECT_FALSE(secondFactor.has_value());
    MavuWatchTimings quick;
    quick.poll = 250ms;
    made->party = std::make_unique<MavuWatchParty>(MavuCinemaOperations(*made->api), 501, quick);
    made->party->setCallFactory(MavuWatchRtc::factory(std::move(sources), timings));
    made->party->attach(&made->player);
    Member* raw = made.get();
    QObject::connect(made->party.get(), &MavuWatchParty::changed, made->party.get(), [raw] {
      if (MavuWatchRtc* mesh = raw->mesh(); mesh && !mesh->property("heard").toBool()) {
        mesh->setProperty("heard", true);
        QObject::connect(mesh, &MavuWatchRtc::remoteAudioLevel, mesh,
                         [raw](const QString& id, double decibels) {
                           raw->loudest[id] = std::max(raw->loudest.value(id, -200), decibels);
                         });
      }
    });
    _members.push_back(std::move(made));
    return *_members.back();
  }

  // Иван's program hosting film 501 with its call on, inviting the demo account.
  void startHost() {
    ASSERT_TRUE(folder.isValid());
    const QString ca = folder.filePath(QStringLiteral("ca.pem"));
    QFile file(ca);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(gateway.caPem());
    file.close();
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QStringLiteral(MAVU_CALL_PEER),
               {QStringLiteral("--base-url"), gateway.baseUrl(), QStringLiteral("--ca"), ca,
                QStringLiteral("--login"), QStringLiteral("ivan"), QStringLiteral("--password"),
                QStringLiteral("mavu-friend"), QStringLiteral("--local-address"),
                QStringLiteral("127.0.0.1"), QStringLiteral("--watch-room"), QStringLiteral("501"),
                QStringLiteral("--invite"), QStringLiteral("1001")});
    ASSERT_TRUE(said("hosting")) << log.toStdString();
    ASSERT_TRUE(said("room call video")) << log.toStdString();
  }

  bool said(const QByteArray& text) {
    return QTest::qWaitFor(
        [&] {
          log += peer.readAllStandardOutput();
          return log.contains(text);
        },
        kMeshWait);
  }

  static bool until(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, kMeshWait);
  }

  QString hostedRoom(Member& invited) {
    for (const QJsonObject& entry : mavuWait(MavuCinemaOperations(*invited.api).watchPending()))
      if (entry.value(QLatin1String("host_id")).toString() == QLatin1String("1003"))
        return entry.value(QLatin1String("room_id")).toString();
    return {};
  }

  // Every candidate a mesh sent: a loopback host candidate with its mid.
  void expectLoopbackCandidatesWithMids() {
    int candidates = 0;
    for (const MavuServiceModel::Room& room : model().rooms) {
      for (const QJsonValue& value : room.signalLog) {
        const QJsonObject signal = value.toObject();
        if (signal.value(QLatin1String("type")) != QLatin1String("ice")) continue;
        const QJsonObject payload = signal.value(QLatin1String("payload")).toObject();
        ++candidates;
        EXPECT_TRUE(payload.value(QLatin1String("candidate")).toString().contains(" 127.0.0.1 "))
            << payload.value(QLatin1String("candidate")).toString().toStdString();
        EXPECT_FALSE(payload.value(QLatin1String("sdpMid")).toString().isEmpty());
      }
    }
    EXPECT_GT(candidates, 0);
  }

  QTemporaryDir folder;
  QProcess peer;
  QByteArray log;
  std::vector<std::unique_ptr<Member>> _members;
};

TEST_F(WatchMesh, MembersSeeAndHearEachOtherAndALateMemberJoinsTheCall) {
  startHost();
  Member& demo = member(QStringLiteral("demo"), QStringLiteral("mavu-demo"), watchTestSources(440));
  const QString roomId = hostedRoom(demo);
  ASSERT_FALSE(roomId.isEmpty());
  mavuWait(demo.party->join(roomId));
  ASSERT_TRUE(demo.mesh());

  // The demo account orders first and offers with its microphone only:
  // Иван's camera must still arrive (the offer always asks for video).
  mavuWait(demo.mesh()->setMode(QStringLiteral("audio")));
  ASSERT_EQ(demo.mesh()->mode(), QStringLiteral("audio")) << demo.mesh()->error().toStdString();
  ASSERT_TRUE(until([&] { return demo.framesFrom("1003") > 3 && demo.hears("1003"); }))
      << demo.status("1003").toStdString() << log.toStdString();
  EXPECT_EQ(demo.status("1003"), QStringLiteral("На связи"));
  EXPECT_TRUE(said("room call heard 1001")) << log.toStdString();

  // Мария comes later, with her camera on.
  mavuWait(demo.party->invite({QStringLiteral("1004")}));
  Member& maria =
      member(QStringLiteral("maria"), QStringLiteral("mavu-friend"), watchTestSources(880));
  mavuWait(maria.party->join(roomId));
  ASSERT_TRUE(maria.party->room().has_value());
  mavuWait(maria.mesh()->setMode(QStringLiteral("video")));
  ASSERT_EQ(maria.mesh()->mode(), QStringLiteral("video")) << maria.mesh()->error().toStdString();
  EXPECT_TRUE(maria.mesh()->localRenderer()->hasSource());
  ASSERT_TRUE(until([&] {
    return maria.framesFrom("1003") > 3 && maria.hears("1003") && maria.hears("1001") &&
           demo.framesFrom("1004") > 3 && demo.hears("1004");
  })) << maria.status("1001").toStdString()
      << " " << maria.status("1003").toStdString();
  EXPECT_TRUE(said("room call saw 1004")) << log.toStdString();
  EXPECT_TRUE(said("room call heard 1004")) << log.toStdString();
  // The demo account sends no picture: Мария has its tile without frames.
  EXPECT_EQ(maria.framesFrom("1001"), 0);
  EXPECT_EQ(maria.mesh()->peerCount(), 2);
  expectLoopbackCandidatesWithMids();

  // Leaving ends the call for the others: their peer to her goes.
  mavuWait(maria.party->leave());
  EXPECT_TRUE(until([&] { return demo.mesh()->peerCount() == 1; }));
  EXPECT_TRUE(demo.status("1004").isEmpty());
}

TEST_F(WatchMesh, AKilledMemberIsReconnectingThenRenewedThenTheTurnHintShows) {
  startHost();
  MavuWatchRtcTimings timings = quickTimings();
  // Long enough for a first connection here, short against the 30 s
  // between renewals.
  timings.firstConnect = 12s;
  Member& demo =
      member(QStringLiteral("demo"), QStringLiteral("mavu-demo"), watchTestSources(440), timings);
  mavuWait(demo.party->join(hostedRoom(demo)));
  mavuWait(demo.mesh()->setMode(QStringLiteral("audio")));
  ASSERT_TRUE(until([&] { return demo.status("1003") == QStringLiteral("На связи"); }))
      << demo.status("1003").toStdString();
  const QString session = demo.mesh()->mediaSession();

  peer.kill();
  peer.waitForFinished();
  ASSERT_TRUE(until([&] {
    const QString status = demo.status("1003");
    return status == QStringLiteral("Восстанавливаем связь…") ||
           status == QStringLiteral("Связь недоступна");
  })) << demo.status("1003").toStdString();
  // Ten seconds (one here) later the own session is renewed and the peer made again.
  ASSERT_TRUE(until([&] { return demo.mesh()->mediaSession() != session; }));
  EXPECT_EQ(demo.mesh()->mode(), QStringLiteral("audio"));
  // Иван's room entry still names his call; the new peer to him never
  // connects, and a second renewal this soon gives up with the hint.
  ASSERT_TRUE(until([&] { return demo.mesh()->error() == kTurnHint; }))
      << demo.mesh()->error().toStdString();
  EXPECT_EQ(demo.status("1003"), QStringLiteral("Подключение…"));
}

TEST_F(WatchMesh, TearingDownMidCaptureSendsLeaveAndNoneAndLeavesNoPipeline) {
  // A camera whose first picture takes a while: the room is left while the
  // capture is still opening.
  MavuRtcMediaSources slow = watchTestSources(440);
  slow.videoSource = QStringLiteral("videotestsrc is-live=true ! identity sleep-time=1500000");
  Member& demo = member(QStringLiteral("demo"), QStringLiteral("mavu-demo"), slow);
  mavuWait(demo.party->create());
  ASSERT_TRUE(demo.mesh());
  const qsizetype mediaBefore = callCount(QStringLiteral("mavu/watch/media"));
  auto switching = demo.mesh()->setMode(QStringLiteral("video"));
  ASSERT_TRUE(demo.mesh()->busy());
  // "none" goes first; then the devices open and the capture runs while
  // the switch goes on.
  ASSERT_TRUE(until([&] { return MavuWatchCapture::livePipelines() == 1; }));
  mavuWait(demo.party->leave());
  mavuWait(std::move(switching));
  EXPECT_EQ(callCount(QStringLiteral("mavu/watch/leave")), 1);
  const auto media = gateway.callsTo(QStringLiteral("mavu/watch/media"));
  ASSERT_GE(media.size(), mediaBefore + 2);
  EXPECT_EQ(media.at(mediaBefore).body.value(QLatin1String("kind")).toString(),
            QStringLiteral("none"));
  EXPECT_EQ(media.last().body.value(QLatin1String("kind")).toString(), QStringLiteral("none"));
  EXPECT_TRUE(until(
      [] { return MavuWatchCapture::livePipelines() == 0 && MavuRtcPeer::livePipelines() == 0; }));
}

}  // namespace
