// Calls on machines without a camera or a microphone: the device sources
// fail for real (a camera node that is not there, sound that cannot be
// negotiated), the rest of the call is the real pipeline.
#include "call_fixture.h"

namespace {

struct CameraCase {
  const char* name;
  bool callerHasCamera;
  bool calleeHasCamera;
};

class CallWithoutCamera : public CallFixture, public ::testing::WithParamInterface<CameraCase> {};

MavuRtcMediaSources withCamera(bool present) {
  MavuRtcMediaSources sources = testMediaSources();
  if (!present) sources.videoSource = missingCamera();
  return sources;
}

}  // namespace

// The side without a camera talks, shows its camera as off and still sees
// the other side's picture; the other side hears it and sees no picture.
TEST_P(CallWithoutCamera, GoesOnWithSoundAndTheCameraOff) {
  const CameraCase& c = GetParam();
  MavuCallScreenState* caller = call(true, kIvan, withCamera(c.callerHasCamera));
  const QString id = ringingCall();
  ASSERT_FALSE(id.isEmpty());
  MavuCallScreenState* callee = answer(id, true, withCamera(c.calleeHasCamera));
  ASSERT_TRUE(waitFor([&] { return caller->connected() && callee->connected(); }))
      << caller->status().toStdString() << " / " << callee->status().toStdString() << " / "
      << caller->lastError().toStdString() << " / " << callee->lastError().toStdString();
  for (auto [side, hasCamera, other] : {std::tuple{caller, c.callerHasCamera, callee},
                                        std::tuple{callee, c.calleeHasCamera, caller}}) {
    EXPECT_TRUE(side->hasLocalAudio());
    EXPECT_EQ(side->hasLocalVideo(), hasCamera);
    EXPECT_EQ(side->cameraOff(), !hasCamera);
    EXPECT_FALSE(side->failed());
    // Its sound reaches the other side.
    EXPECT_TRUE(waitFor([&] { return other->remoteAudioLevel() > -30; }));
    if (hasCamera) {
      EXPECT_TRUE(waitFor([&] { return other->remoteRenderer().frameCount() > 3; }));
      EXPECT_EQ(other->remoteRenderer().frame().size(), QSize(320, 240));
    }
  }
  // The camera that is not there cannot be switched on.
  MavuCallScreenState* without = c.callerHasCamera ? callee : caller;
  without->toggleVideo();
  EXPECT_TRUE(without->cameraOff());
  // Nothing from the missing camera was ever sent.
  EXPECT_EQ((c.callerHasCamera ? caller : callee)->remoteRenderer().frameCount(), 0);
  caller->hangup();
  EXPECT_TRUE(waitFor([&] { return callee->closed(); }));
}

INSTANTIATE_TEST_SUITE_P(Sides, CallWithoutCamera,
                         ::testing::Values(CameraCase{"Caller", false, true},
                                           CameraCase{"Callee", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a microphone nothing is sent: the page shows the set-up failure
// and the diagnostics name the microphone.
TEST_F(CallFixture, AMissingMicrophoneFailsTheCallBeforeItRings) {
  MavuRtcMediaSources sources = testMediaSources();
  sources.audioSource = missingMicrophone();
  MavuCallScreenState* caller = call(true, kIvan, sources);
  ASSERT_TRUE(waitFor([&] { return caller->failed(); }));
  EXPECT_EQ(caller->status(), QStringLiteral("Не удалось начать звонок."));
  EXPECT_FALSE(caller->hasLocalAudio());
  const QStringList lines = caller->diagnostics();
  EXPECT_TRUE(lines.contains(QStringLiteral("Микрофон: нет дорожки")));
  EXPECT_TRUE(lines.contains(
      QStringLiteral("API: Не обнаружена дорожка микрофона. Проверьте разрешение RECORD_AUDIO.")))
      << lines.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(callCount(QStringLiteral("mavu/calls/start")), 0);
  EXPECT_TRUE(caller->closed());
}

// An incoming call answered without a microphone is declined, and the
// caller hears of it.
TEST_F(CallFixture, AnsweringWithoutAMicrophoneDeclines) {
  MavuCallScreenState* caller = call(false);
  const QString id = ringingCall();
  MavuRtcMediaSources sources = testMediaSources();
  sources.audioSource = missingMicrophone();
  MavuCallScreenState* callee = answer(id, false, sources);
  ASSERT_TRUE(waitFor([&] { return callee->failed(); }));
  EXPECT_EQ(callee->status(), QStringLiteral("Не удалось начать звонок."));
  ASSERT_TRUE(waitFor([&] { return caller->closed(); }));
  EXPECT_EQ(caller->status(), QStringLiteral("Собеседник отклонил вызов."));
  EXPECT_EQ(model().calls.value(id).status, QStringLiteral("declined"));
  EXPECT_EQ(callCount(QStringLiteral("mavu/calls/end")), 0);
}

// A device that opens and never sends: the capture's limit fails the set-up
// with the time-out text.
TEST_F(CallFixture, ADeviceThatSendsNothingFailsWithinTheCaptureLimit) {
  MavuRtcMediaSources sources = testMediaSources();
  sources.videoSource = silentDevice();
  MavuCallTimings limits = timings();
  limits.capture = std::chrono::milliseconds(2000);
  MavuCallScreenState* caller = open(
      *demo,
      {QStringLiteral("Иван Петров"), QString::number(kIvan), std::nullopt, true, std::nullopt},
      limits, sources);
  ASSERT_TRUE(waitFor([&] { return caller->failed(); }));
  EXPECT_EQ(caller->status(),
            QStringLiteral("Не удалось подготовить звонок. Проверьте сеть и разрешения."));
  EXPECT_EQ(callCount(QStringLiteral("mavu/calls/start")), 0);
}
