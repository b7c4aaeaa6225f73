// The call engine between two demo people in one process: real webrtcbin
// peers on loopback, signalling through the local gateway.
#include "call_fixture.h"

#include <QtCore/QPromise>

#include <QCoro/QCoroFuture>

#include "services/people/mavu_people_operations.h"

namespace {

using Call = MavuServiceModel::Call;

QString statusOfCall(MavuServiceModel& model, const QString& id) {
  return model.calls.value(id).status;
}

}  // namespace

TEST_F(CallFixture, VideoCallConnectsAndCarriesPictureAndTone) {
  MavuCallScreenState* caller = call(true);
  const QString id = ringingCall();
  ASSERT_FALSE(id.isEmpty());
  EXPECT_TRUE(
      waitFor([&] { return caller->status() == QStringLiteral("Ожидание ответа собеседника…"); }));
  MavuCallScreenState* callee = answer(id, true);

  ASSERT_TRUE(waitFor([&] { return caller->connected() && callee->connected(); }))
      << caller->status().toStdString() << " / " << callee->status().toStdString();
  EXPECT_EQ(caller->status(), QStringLiteral("На связи"));
  EXPECT_EQ(callee->status(), QStringLiteral("На связи"));
  EXPECT_TRUE(caller->answered());
  EXPECT_EQ(statusOfCall(model(), id), QStringLiteral("active"));

  // Pictures of the sent size arrive on both sides, and the tone is heard.
  ASSERT_TRUE(waitFor([&] {
    return caller->remoteRenderer().frameCount() > 3 && callee->remoteRenderer().frameCount() > 3;
  }));
  EXPECT_EQ(caller->remoteRenderer().frame().size(), QSize(320, 240));
  EXPECT_EQ(callee->remoteRenderer().frame().size(), QSize(320, 240));
  EXPECT_TRUE(waitFor([&] { return callee->remoteAudioLevel() > -30; }));

  // Every candidate sent is on the pinned address.
  const Call record = model().calls.value(id);
  ASSERT_FALSE(record.candidates.isEmpty());
  for (const auto& [sender, candidate] : record.candidates) {
    EXPECT_TRUE(candidate.value(QLatin1String("candidate"))
                    .toString()
                    .contains(QLatin1String(" 127.0.0.1 ")))
        << candidate.value(QLatin1String("candidate")).toString().toStdString();
  }

  // Muting the caller silences what the callee hears.
  caller->toggleMic();
  EXPECT_TRUE(caller->micMuted());
  EXPECT_TRUE(waitFor([&] { return callee->remoteAudioLevel() < -80; }));

  // The caller hangs up: one end request; the callee sees the end.
  caller->hangup();
  caller->hangup();
  EXPECT_TRUE(caller->closed());
  EXPECT_TRUE(waitFor([&] { return callee->closed(); }));
  EXPECT_EQ(callee->status(), QStringLiteral("Звонок завершён."));
  EXPECT_FALSE(callee->failed());
  EXPECT_EQ(callCount(QStringLiteral("mavu/calls/end")), 1);
}

TEST_F(CallFixture, AudioCallHasNoVideoTrack) {
  MavuCallScreenState* caller = call(false);
  const QString id = ringingCall();
  MavuCallScreenState* callee = answer(id, false);
  ASSERT_TRUE(waitFor([&] { return caller->connected() && callee->connected(); }));
  EXPECT_FALSE(caller->hasLocalVideo());
  EXPECT_TRUE(caller->hasLocalAudio());
  EXPECT_TRUE(waitFor([&] { return caller->remoteAudioLevel() > -30; }));
  EXPECT_EQ(model().calls.value(id).kind, QStringLiteral("audio"));
}

// Each call page blocks the assistant's microphone until its clean-up, also
// when the assistant let go only after the page stopped waiting for it.
TEST_F(CallFixture, ACallHoldsTheAssistantMicrophoneUntilItsCleanUp) {
  QPromise<void> lettingGo;
  lettingGo.start();
  QFuture<void> letGo = lettingGo.future();
  MavuAssistantMic::instance().setLetGo([letGo]() -> QCoro::Task<> {
    QFuture<void> waiting = letGo;
    co_await std::move(waiting);
  });
  MavuCallScreenState* caller = call(false);
  const QString id = ringingCall();  // the caller went on past its wait
  EXPECT_EQ(mavuAssistantMicBlocks(), 1);
  lettingGo.finish();
  MavuAssistantMic::instance().setLetGo({});
  MavuCallScreenState* callee = answer(id, false);
  ASSERT_TRUE(waitFor([&] { return caller->connected() && callee->connected(); }));
  EXPECT_EQ(mavuAssistantMicBlocks(), 2);
  QPointer<MavuCallScreenState> gone(caller);
  caller->dispose();
  ASSERT_TRUE(waitFor([&] { return gone.isNull(); }));
  EXPECT_EQ(mavuAssistantMicBlocks(), 1);
}

TEST_F(CallFixture, BusyPersonGivesItsOwnMessageAndNoEnd) {
  Call other;
  other.id = MavuServiceModel::randomHex(16);
  other.callerId = 1004;
  other.calleeId = kIvan;
  other.kind = QStringLiteral("audio");
  other.createdAt = MavuServiceModel::now();
  model().calls.insert(other.id, other);

  MavuCallScreenState* caller = call(false);
  ASSERT_TRUE(waitFor([&] { return caller->failed(); }));
  EXPECT_EQ(caller->status(), QStringLiteral("Собеседник занят другим звонком."));
  EXPECT_TRUE(caller->closed());
  EXPECT_EQ(callCount(QStringLiteral("mavu/calls/end")), 0);
}

TEST_F(CallFixture, AnsweringAnEndedCallSendsNothing) {
  Call ended;
  ended.id = MavuServiceModel::randomHex(16);
  ended.callerId = kDemo;
  ended.calleeId = kIvan;
  ended.kind = QStringLiteral("video");
  ended.status = QStringLiteral("ended");
  ended.createdAt = MavuServiceModel::now();
  model().calls.insert(ended.id, ended);

  MavuCallScreenState* callee = answer(ended.id, true);
  ASSERT_TRUE(waitFor([&] { return callee->failed(); }));
  EXPECT_EQ(callee->status(), QStringLiteral("Этот звонок уже закрыт."));
  callee->dispose();
  EXPECT_TRUE(waitFor([&] { return mavuOpenCallScreens() == 0; }));
  EXPECT_EQ(callCount(QStringLiteral("mavu/calls/respond")), 0);
  EXPECT_EQ(callCount(QStringLiteral("mavu/calls/end")), 0);
}

TEST_F(CallFixture, DeclineByCalleeReachesCaller) {
  MavuCallScreenState* caller = call(false);
  const QString id = ringingCall();
  MavuPeopleOperations operations(*ivan);
  mavuWait(operations.respondCall(id, false));
  ASSERT_TRUE(waitFor([&] { return caller->closed(); }));
  EXPECT_EQ(caller->status(), QStringLiteral("Собеседник отклонил вызов."));
  EXPECT_FALSE(caller->failed());
}

// startCall answers after its limit: the page has failed with the time-out
// text, and the late call id is ended at once.
TEST_F(CallFixture, LateCallIdIsEndedAtOnce) {
  auto gate = std::make_shared<MavuGatewayGate>();
  MavuGatewayFault held = MavuGatewayFault::held(gate);
  held.times = 1;
  gateway.setFault(QStringLiteral("mavu/calls/start"), held);
  MavuCallTimings limits = timings();
  limits.startCall = std::chrono::milliseconds(300);
  MavuCallScreenState* caller = open(
      *demo,
      {QStringLiteral("Иван Петров"), QString::number(kIvan), std::nullopt, false, std::nullopt},
      limits);
  ASSERT_TRUE(waitFor([&] { return caller->failed(); }));
  EXPECT_EQ(caller->status(),
            QStringLiteral("Не удалось подготовить звонок. Проверьте сеть и разрешения."));
  caller->hangup();
  gate->release();
  ASSERT_TRUE(waitFor([&] { return callCount(QStringLiteral("mavu/calls/end")) == 1; }));
  const QString id = gateway.callsTo(QStringLiteral("mavu/calls/end"))
                         .last()
                         .body.value(QLatin1String("call_id"))
                         .toString();
  EXPECT_EQ(model().calls.value(id).status, QStringLiteral("missed"));
}

// Two failed polls in a row show the reconnecting line; after the answer
// wait nobody answered, the call fails with the server text.
TEST_F(CallFixture, PollFailuresAndTheAnswerWait) {
  MavuCallTimings limits = timings();
  limits.answerWait = std::chrono::milliseconds(1500);
  MavuCallScreenState* caller = open(
      *demo,
      {QStringLiteral("Иван Петров"), QString::number(kIvan), std::nullopt, false, std::nullopt},
      limits);
  ringingCall();
  ASSERT_TRUE(
      waitFor([&] { return caller->status() == QStringLiteral("Ожидание ответа собеседника…"); }));
  gateway.setFault(QStringLiteral("mavu/calls/state"), MavuGatewayFault::httpStatus(500));
  ASSERT_TRUE(waitFor([&] { return caller->failed(); }));
  EXPECT_EQ(caller->status(), QStringLiteral("Сервер звонков Mavu не отвечает."));
  EXPECT_TRUE(waitFor([&] { return callCount(QStringLiteral("mavu/calls/end")) == 1; }));
}

// Past the answer wait the call rings on while the service gives time, and
// fails once "expires_in" is 0.
TEST_F(CallFixture, RingsPastTheAnswerWaitWhileTheServiceGivesTime) {
  model().callRingSeconds = 3;
  MavuCallTimings limits = timings();
  limits.answerWait = std::chrono::milliseconds(200);
  MavuCallScreenState* caller = open(
      *demo,
      {QStringLiteral("Иван Петров"), QString::number(kIvan), std::nullopt, false, std::nullopt},
      limits);
  ringingCall();
  ASSERT_TRUE(waitFor([&] { return caller->closed(); }));
  EXPECT_TRUE(caller->failed());
  EXPECT_EQ(caller->status(), QStringLiteral("Собеседник не ответил."));
  EXPECT_GT(callCount(QStringLiteral("mavu/calls/state")), 2);
}

// Leaving an incoming call page before the accepting respondCall answered
// declines the call; the late acceptance is then ended.
TEST_F(CallFixture, LeavingWhileAcceptingEndsTheCall) {
  MavuCallScreenState* caller = call(false);
  const QString id = ringingCall();
  auto gate = std::make_shared<MavuGatewayGate>();
  MavuGatewayFault held = MavuGatewayFault::held(gate);
  held.times = 1;
  gateway.setFault(QStringLiteral("mavu/calls/respond"), held);
  MavuCallScreenState* callee = answer(id, false);
  ASSERT_TRUE(waitFor([&] { return callCount(QStringLiteral("mavu/calls/respond")) == 1; }));
  callee->dispose();
  gate->release();
  ASSERT_TRUE(waitFor([&] { return caller->closed(); }));
  EXPECT_NE(model().calls.value(id).status, QStringLiteral("active"));
}

// Many calls in a row leave no pipeline running.
TEST_F(CallFixture, TwentyCallsLeaveNoPipeline) {
  for (int round = 0; round < 20; ++round) {
    MavuCallScreenState* caller = call(round % 2 == 0);
    ASSERT_TRUE(waitFor([&] { return caller->callId().has_value(); }));
    caller->hangup();
    caller->dispose();
    ASSERT_TRUE(waitFor([&] { return MavuRtcPeer::livePipelines() == 0; }));
  }
  EXPECT_TRUE(waitFor([&] { return callCount(QStringLiteral("mavu/calls/end")) == 20; }));
}

// "Завершить" pressed twice while the first end is still on its way sends
// one end.
TEST_F(CallFixture, HangingUpTwiceSendsOneEnd) {
  MavuCallScreenState* caller = call(false);
  const QString id = ringingCall();
  auto gate = std::make_shared<MavuGatewayGate>();
  MavuGatewayFault held = MavuGatewayFault::held(gate);
  held.times = 1;
  gateway.setFault(QStringLiteral("mavu/calls/end"), held);
  caller->hangup();
  ASSERT_TRUE(waitFor([&] { return callCount(QStringLiteral("mavu/calls/end")) == 1; }));
  caller->hangup();
  gate->release();
  ASSERT_TRUE(waitFor([&] { return caller->closed(); }));
  QPointer<MavuCallScreenState> gone(caller);
  caller->dispose();
  ASSERT_TRUE(waitFor([&] { return gone.isNull(); }));
  EXPECT_EQ(callCount(QStringLiteral("mavu/calls/end")), 1);
  EXPECT_NE(model().calls.value(id).status, QStringLiteral("ringing"));
}
