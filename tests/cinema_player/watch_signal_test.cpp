// The mesh's handling of room signals against a scripted member: Мария's
// mesh answers the demo account, which is a bare peer connection here whose
// offer, answer and candidates the suite hands in as room signals, early,
// twice, for an old session or naming no media section.
#include <QtTest/QTest>

#include <memory>
#include <stdexcept>

#include "operations_fixture.h"
#include "services/cinema/mavu_cinema_operations.h"
#include "services/cinema/mavu_watch_rtc.h"
#include "services/realtime/mavu_rtc_peer.h"
#include "watch_test_sources.h"

namespace {

using namespace std::chrono_literals;

// Milliseconds, the unit QTest::qWaitFor takes, so up to 90 s for candidates, for the connection
// and for the pipelines to end. A wait returns as soon as its condition holds, so the full time is
// spent only on a failure.
constexpr int kSignalWait = 90000;

// Sets up two ends of one call. `mesh` is the code under test, joined to the room through api() as
// user 1004; `scripted` is a bare peer that stands for user 1001. The suite itself carries
// everything between them: a test builds signals with signal() or ice(), hands them to the mesh
// with deliver(), and reads what the mesh sent from the gateway's log with sent().
class WatchSignals : public OperationsFixture {
 protected:
  void SetUp() override {
    model().iceServers = QJsonArray();
    // A second client of the same gateway. It has its own secure store, so its session stays apart
    // from the one signInAs() opens for api().
    demo = std::make_unique<MavuApi>(mavuTestClientOptions(gateway, {}, &demoStore));
    ASSERT_FALSE(mavuWait(MavuSessionOperations(*demo).signIn(QStringLiteral("demo"),
                                                              QStringLiteral("mavu-demo")))
                     .has_value());
    signInAs(QStringLiteral("maria"));
    const QJsonObject room =
        mavuWait(MavuCinemaOperations(*demo).watchCreate(501, {QStringLiteral("1004")}));
    roomId = room.value(QLatin1String("room_id")).toString();
    mavuWait(MavuCinemaOperations(api()).watchJoin(roomId));
    MavuWatchRtcTimings timings;
    timings.reconnect = 60s;
    mesh = std::make_unique<MavuWatchRtc>(MavuCinemaOperations(api()), roomId,
                                          QStringLiteral("1004"), watchTestSources(880), timings);
    // Comes before `members` is filled, since the entry for 1004 there takes mediaSession() as it
    // stands after this switch.
    mavuWait(mesh->setMode(QStringLiteral("audio")));
    ASSERT_EQ(mesh->mode(), QStringLiteral("audio")) << mesh->error().toStdString();
    // The demo account has no mesh, so it publishes with a bare call. The session in the reply is
    // what its signals carry as from_session, and what the mesh's answer has to name in
    // to_session.
    demoSession = mavuWait(MavuCinemaOperations(*demo).watchMedia(roomId, QStringLiteral("video")))
                      .value(QLatin1String("media_session"))
                      .toString();
    ASSERT_FALSE(demoSession.isEmpty());
    members = {
        QJsonObject{{"user_id", "1001"}, {"media", "video"}, {"media_session", demoSession}},
        QJsonObject{
            {"user_id", "1004"}, {"media", "audio"}, {"media_session", mesh->mediaSession()}}};
    MavuRtcConfiguration configuration;
    configuration.audioSink = QStringLiteral("fakesink sync=false");
    configuration.localAddress = QStringLiteral("127.0.0.1");
    scripted = std::make_unique<MavuRtcPeer>(configuration);
    stream = std::make_unique<MavuLocalStream>(watchTestSources(440), true);
    scripted->addStream(*stream);
    // Connected before a test sets the local description, because that is what starts the
    // gathering; a candidate found with nobody listening would be missing from `candidates`.
    QObject::connect(scripted.get(), &MavuRtcPeer::localCandidate, scripted.get(),
                     [this](const MavuIceCandidate& found) { candidates.append(found.map()); });
  }

  // gtest runs this even when an ASSERT ended SetUp() early, hence the null checks. The stream
  // goes after the peer, which was given it by reference. livePipelines() is a static count, so a
  // pipeline left running by either end fails the test here instead of disturbing the next one.
  void TearDown() override {
    if (mesh) mavuWait(mesh->close());
    mesh.reset();
    if (scripted) scripted->close();
    scripted.reset();
    stream.reset();
    EXPECT_TRUE(QTest::qWaitFor([] { return MavuRtcPeer::livePipelines() == 0; }, kSignalWait));
  }

  // Builds a signal from 1001 to 1004. An empty toSession stands for the mesh's session at the
  // moment of the call; a test passes another string to address a session the mesh does not have.
  // The id is what makes two signals the same one, so a test repeats it for a duplicate and
  // changes it for a new signal.
  QJsonObject signal(const QString& id, const QString& type, const QJsonObject& payload,
                     QString toSession = {}) const {
    return {{"id", id},
            {"from_id", "1001"},
            {"to_id", "1004"},
            {"from_session", demoSession},
            {"to_session", toSession.isEmpty() ? mesh->mediaSession() : toSession},
            {"type", type},
            {"payload", payload}};
  }
  QJsonObject ice(const QString& id, const QJsonObject& candidate) const {
    return signal(id, QStringLiteral("ice"), candidate);
  }
  // Runs one pass with the fixed members and waits for its end, so a test may count the mesh's
  // answers right after it.
  void deliver(QList<QJsonObject> signalItems) {
    mavuWait(mesh->reconcile(members, std::move(signalItems)));
  }

  // What the mesh sent the demo account, in order.
  QList<QJsonObject> sent(const QString& type) {
    // The log is read afresh and not cleared between steps, so a size is the total since the room
    // was made: a second answer would turn 1 into 2.
    QList<QJsonObject> found;
    for (const QJsonValue& value : model().rooms.value(roomId).signalLog) {
      const QJsonObject item = value.toObject();
      if (item.value(QLatin1String("from_id")) == QLatin1String("1004") &&
          item.value(QLatin1String("type")) == type)
        found.append(item);
    }
    return found;
  }
  QString status() const { return mesh->peerStatus().value(QStringLiteral("1001")); }

  MavuMemorySecureStore demoStore;
  std::unique_ptr<MavuApi> demo;
  QString roomId;
  QString demoSession;
  QList<QJsonObject> members;
  std::unique_ptr<MavuWatchRtc> mesh;
  std::unique_ptr<MavuRtcPeer> scripted;
  std::unique_ptr<MavuLocalStream> stream;
  QList<QJsonObject> candidates;
};

// One connection runs through the whole test and its steps build on each other. The negotiation
// error has to come last, because it replaces the connected status that the steps before it check.
TEST_F(WatchSignals, EarlyDuplicateStaleAndMisdirectedSignalsAreHandledOnce) {
  const MavuSessionDescription offer = mavuWait(scripted->createOffer());
  mavuWait(scripted->setLocalDescription(offer));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !candidates.isEmpty(); }, kSignalWait));

  // A candidate before the offer waits for it; a pass makes the peer.
  deliver({ice(QStringLiteral("s1"), candidates.first())});
  EXPECT_EQ(status(), QStringLiteral("Подключение…"));
  EXPECT_TRUE(mesh->error().isEmpty());

  // The offer for an old session is dropped; the same offer twice is
  // answered once, and once more in a later pass is not answered again.
  const QJsonObject offered{{"sdp", offer.sdp}};
  // Three offers, one answer: s2 names a session the mesh does not have, and the other two share
  // the id s3. Answering the stale one as well, or both copies, would give 2 or more below.
  deliver({signal(QStringLiteral("s2"), QStringLiteral("offer"), offered,
                  QStringLiteral("old-session")),
           signal(QStringLiteral("s3"), QStringLiteral("offer"), offered),
           signal(QStringLiteral("s3"), QStringLiteral("offer"), offered)});
  ASSERT_EQ(sent(QStringLiteral("answer")).size(), 1) << mesh->error().toStdString();
  deliver({signal(QStringLiteral("s3"), QStringLiteral("offer"), offered)});
  EXPECT_EQ(sent(QStringLiteral("answer")).size(), 1);
  EXPECT_TRUE(mesh->error().isEmpty()) << mesh->error().toStdString();

  const QJsonObject answer = sent(QStringLiteral("answer")).first();
  EXPECT_EQ(answer.value(QLatin1String("from_session")).toString(), mesh->mediaSession());
  EXPECT_EQ(answer.value(QLatin1String("to_session")).toString(), demoSession);
  // The scripted side needs the answer as its remote description before it can take the mesh's
  // candidates in the loop below.
  mavuWait(scripted->setRemoteDescription(
      {QStringLiteral("answer"),
       answer.value(QLatin1String("payload")).toObject().value(QLatin1String("sdp")).toString()}));

  // The rest of the candidates both ways until the connection is up.
  qsizetype handedIn = 1;
  // The counters live outside the polled lambda, so each run passes on only what is new. handedIn
  // starts at 1 because the first candidate already went in as s1, and the ids start at s10 to
  // stay clear of s1 to s3: five candidates in all would make s10 to s13 here.
  qsizetype added = 0;
  int next = 10;
  // The condition does the work as well as the check: each poll moves new candidates both ways,
  // then reads the status. Candidates keep arriving while qWaitFor runs the event loop between
  // polls.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QList<QJsonObject> theirs = sent(QStringLiteral("ice"));
        for (; added < theirs.size(); ++added) {
          const QJsonObject candidate = theirs.at(added).value(QLatin1String("payload")).toObject();
          // The mid comes from the local description.
          EXPECT_FALSE(candidate.value(QLatin1String("sdpMid")).toString().isEmpty());
          scripted->addIceCandidate(candidate.value(QLatin1String("candidate")).toString(),
                                    candidate.value(QLatin1String("sdpMid")).toString(),
                                    candidate.value(QLatin1String("sdpMLineIndex")).toInt());
        }
        QList<QJsonObject> fresh;
        for (; handedIn < candidates.size(); ++handedIn)
          fresh.append(ice(QStringLiteral("s%1").arg(next++), candidates.at(handedIn)));
        if (!fresh.isEmpty()) deliver(fresh);
        return status() == QStringLiteral("На связи");
      },
      kSignalWait))
      << status().toStdString() << " " << mesh->error().toStdString();

  // An answer to the member who answers is not taken.
  deliver({signal(QStringLiteral("s90"), QStringLiteral("answer"), offered)});
  // The payload was the scripted side's own offer text under the type "answer", so an unchanged
  // status shows that the mesh left it alone.
  EXPECT_EQ(status(), QStringLiteral("На связи"));
  // A signal from someone who is not in the room's call is dropped.
  QJsonObject stranger = ice(QStringLiteral("s91"), candidates.first());
  // insert() replaces the value of a key that is already there, so the sender is all that changes;
  // 1006 is in neither entry of `members`.
  stranger.insert(QStringLiteral("from_id"), QStringLiteral("1006"));
  deliver({stranger});
  EXPECT_TRUE(mesh->error().isEmpty());

  // A candidate that names no media section of the offer is a negotiation
  // error: webrtcbin itself would take it without a word.
  QJsonObject lost = candidates.first();
  lost.insert(QStringLiteral("sdpMid"), QStringLiteral("nowhere"));
  deliver({ice(QStringLiteral("s92"), lost)});
  EXPECT_EQ(status(), QStringLiteral("Ошибка согласования связи"));
  EXPECT_TRUE(mesh->error().startsWith(QStringLiteral("Не удалось согласовать связь: ")))
      << mesh->error().toStdString();
}

TEST_F(WatchSignals, ModesAreCheckedAndARepeatedModeDoesNothing) {
  EXPECT_THROW(mavuWait(mesh->setMode(QStringLiteral("screen"))), std::invalid_argument);
  // Taken as a baseline, since SetUp() has already published; the check is that a repeated mode
  // adds no call.
  const qsizetype published = callCount(QStringLiteral("mavu/watch/media"));
  mavuWait(mesh->setMode(QStringLiteral("audio")));
  EXPECT_EQ(callCount(QStringLiteral("mavu/watch/media")), published);
  mesh->toggleMute();
  EXPECT_TRUE(mesh->muted());
  // A new switch unmutes.
  mavuWait(mesh->setMode(QStringLiteral("video")));
  EXPECT_FALSE(mesh->muted());
  EXPECT_EQ(mesh->mode(), QStringLiteral("video"));
  mavuWait(mesh->setMode(QStringLiteral("none")));
  mesh->toggleMute();
  // With nothing published, the toggle leaves the mesh unmuted.
  EXPECT_FALSE(mesh->muted());
  EXPECT_EQ(lastCall(QStringLiteral("mavu/watch/media")).body.value(QLatin1String("kind")),
            QStringLiteral("none"));
}

// Two numeric ids compare by value, so 7 comes before 12 although "7" sorts after "12" as text.
// Other ids compare as text: a7 and a12 first differ at '7' against '1', which puts a7 second.
TEST(WatchMeshRules, MembersOrderByNumberOrByText) {
  struct Case {
    const char* a;
    const char* b;
    bool aFirst;
  };
  for (const Case& c : {Case{"7", "12", true}, Case{"a7", "a12", false}, Case{"1001", "1003", true},
                        Case{"12", "7", false}}) {
    EXPECT_EQ(MavuWatchRtc::compareIds(QString::fromLatin1(c.a), QString::fromLatin1(c.b)) < 0,
              c.aFirst)
        << c.a << " " << c.b;
  }
}

TEST(WatchMeshRules, CandidatesAreHeldAgainstTheRemoteDescription) {
  // Two media sections: index 0 is audio with the mid audio0, index 1 is video with video1. Index
  // 2 lies past the end, so midOfLine() has no value for it.
  const QString sdp = QStringLiteral(
      "v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:audio0\r\n"
      "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:video1\r\n");
  const QString line = QStringLiteral("candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ host");
  EXPECT_EQ(MavuWatchRtc::midOfLine(sdp, 1), QStringLiteral("video1"));
  EXPECT_FALSE(MavuWatchRtc::midOfLine(sdp, 2).has_value());
  struct Case {
    QString candidate;
    std::optional<QString> mid;
    std::optional<int> index;
    int line;  // -1: refused
  };
  // A mid or an index alone is enough, and the result is the index of the section. When both are
  // given they have to agree: video1 with 1 passes, video1 with 0 is refused. An unknown mid, an
  // index past the last section, neither of the two, or text that is no candidate throws.
  const QList<Case> cases{
      {line, std::nullopt, 0, 0},
      {line, QStringLiteral("video1"), std::nullopt, 1},
      {line, QStringLiteral("video1"), 1, 1},
      {line, QStringLiteral("video1"), 0, -1},
      {line, QStringLiteral("nowhere"), std::nullopt, -1},
      {line, std::nullopt, 2, -1},
      {line, std::nullopt, std::nullopt, -1},
      {QStringLiteral("not a candidate"), std::nullopt, 0, -1},
  };
  for (const Case& c : cases) {
    if (c.line < 0) {
      EXPECT_THROW(MavuWatchRtc::checkedLine(sdp, c.candidate, c.mid, c.index), std::runtime_error)
          << c.candidate.toStdString() << " " << c.mid.value_or("-").toStdString();
    } else {
      EXPECT_EQ(MavuWatchRtc::checkedLine(sdp, c.candidate, c.mid, c.index), c.line);
    }
  }
}

}  // namespace
