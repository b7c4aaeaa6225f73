// Two webrtcbin peers in one process, signalled directly, on loopback.
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>

#include "base/mavu_time_limit.h"
#include "mavu_test_wait.h"
#include "services/realtime/mavu_rtc_media.h"
#include "services/realtime/mavu_rtc_peer.h"

namespace {

constexpr int kRtcPeerWait = 60000;

MavuRtcMediaSources sources() {
  MavuRtcMediaSources made;
  made.audioSource = QStringLiteral("audiotestsrc is-live=true wave=sine freq=440");
  made.videoSource = QStringLiteral("videotestsrc is-live=true");
  made.width = 160;
  made.height = 120;
  made.frameRate = 15;
  return made;
}

MavuRtcConfiguration loopback() {
  MavuRtcConfiguration configuration;
  configuration.localAddress = QStringLiteral("127.0.0.1");
  configuration.audioSink = QStringLiteral("fakesink sync=false");
  return configuration;
}

struct PeerSide {
  MavuRtcPeer peer;
  MavuLocalStream stream;
  QList<QJsonObject> candidates;
  QString iceState;
  int frames = 0;
  QSize frameSize;
  QImage preview;
  double level = -200;

  explicit PeerSide(const MavuRtcMediaSources& media = sources(),
                    const MavuRtcConfiguration& configuration = loopback())
      : peer(configuration), stream(media, true) {
    QObject::connect(&peer, &MavuRtcPeer::remoteAudioLevel, &peer,
                     [this](double decibels) { level = decibels; });
    QObject::connect(&peer, &MavuRtcPeer::localCandidate, &peer,
                     [this](const MavuIceCandidate& c) { candidates.append(c.map()); });
    QObject::connect(&peer, &MavuRtcPeer::iceConnectionStateChanged, &peer,
                     [this](const QString& s) { iceState = s; });
    QObject::connect(&peer, &MavuRtcPeer::remoteFrame, &peer, [this](const QImage& frame) {
      ++frames;
      frameSize = frame.size();
    });
    QObject::connect(&stream, &MavuLocalStream::frame, &stream,
                     [this](const QImage& frame) { preview = frame; });
    peer.addStream(stream);
  }
};

void trickle(PeerSide& from, PeerSide& to, qsizetype& taken) {
  for (; taken < from.candidates.size(); ++taken) {
    const QJsonObject& c = from.candidates.at(taken);
    to.peer.addIceCandidate(c.value(QLatin1String("candidate")).toString(), std::nullopt,
                            c.value(QLatin1String("sdpMLineIndex")).toInt());
  }
}

// Offer, answer and trickled candidates between two sides, until `done`.
bool connectSides(PeerSide& caller, PeerSide& callee, const std::function<bool()>& done) {
  const MavuSessionDescription offer = mavuWait(caller.peer.createOffer());
  mavuWait(caller.peer.setLocalDescription(offer));
  mavuWait(callee.peer.setRemoteDescription(offer));
  const MavuSessionDescription answer = mavuWait(callee.peer.createAnswer());
  mavuWait(callee.peer.setLocalDescription(answer));
  mavuWait(caller.peer.setRemoteDescription(answer));
  qsizetype fromCaller = 0;
  qsizetype fromCallee = 0;
  return QTest::qWaitFor(
      [&] {
        trickle(caller, callee, fromCaller);
        trickle(callee, caller, fromCallee);
        return done();
      },
      kRtcPeerWait);
}

TEST(RtcPeer, TwoPeersExchangeVideoOnLoopback) {
  const int before = MavuRtcPeer::livePipelines();
  {
    PeerSide caller;
    PeerSide callee;
    EXPECT_TRUE(caller.stream.hasAudio());
    EXPECT_TRUE(caller.stream.hasVideo());
    ASSERT_TRUE(
        connectSides(caller, callee, [&] { return caller.frames > 2 && callee.frames > 2; }));
    EXPECT_EQ(callee.frameSize, QSize(160, 120));
    EXPECT_FALSE(caller.preview.isNull());
    for (const QJsonObject& c : caller.candidates + callee.candidates) {
      EXPECT_TRUE(
          c.value(QLatin1String("candidate")).toString().contains(QLatin1String(" 127.0.0.1 ")))
          << c.value(QLatin1String("candidate")).toString().toStdString();
    }
    // The local description carries the candidates gathered so far.
    const auto local = caller.peer.localDescription();
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(local->type, QStringLiteral("offer"));
    EXPECT_TRUE(local->sdp.contains(QLatin1String("VP8")));
    EXPECT_TRUE(local->sdp.contains(QLatin1String("OPUS")));
    EXPECT_TRUE(local->sdp.contains(QLatin1String("a=candidate:")));
    EXPECT_EQ(MavuRtcPeer::livePipelines(), before + 2);
  }
  EXPECT_EQ(MavuRtcPeer::livePipelines(), before);
}

TEST(RtcPeer, MissingSourceLeavesItsTrackOut) {
  MavuRtcMediaSources broken = sources();
  broken.audioSource = QStringLiteral("no-such-element-here");
  MavuLocalStream stream(broken, true);
  EXPECT_FALSE(stream.hasAudio());
  EXPECT_TRUE(stream.hasVideo());
  MavuLocalStream audioOnly(sources(), false);
  EXPECT_TRUE(audioOnly.hasAudio());
  EXPECT_FALSE(audioOnly.hasVideo());
}

}  // namespace

namespace {

struct CaptureCase {
  const char* name;
  QString audio;
  QString video;
  bool hasAudio;
  bool hasVideo;
};

class Capture : public ::testing::TestWithParam<CaptureCase> {};

}  // namespace

// A device that fails, however it fails, leaves its track out.
TEST_P(Capture, LeavesOutTheDevicesThatFail) {
  const CaptureCase& c = GetParam();
  MavuRtcMediaSources media = sources();
  media.audioSource = c.audio;
  media.videoSource = c.video;
  const std::unique_ptr<MavuLocalStream> stream =
      mavuWait(MavuLocalStream::capture(media, true, std::chrono::milliseconds(kRtcPeerWait)));
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->hasAudio(), c.hasAudio);
  EXPECT_EQ(stream->hasVideo(), c.hasVideo);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, Capture,
    ::testing::Values(
        CaptureCase{"BothOpen", QStringLiteral("audiotestsrc is-live=true"),
                    QStringLiteral("videotestsrc is-live=true"), true, true},
        CaptureCase{"NoCameraNode", QStringLiteral("audiotestsrc is-live=true"),
                    QStringLiteral("v4l2src device=/dev/mavu-no-camera"), true, false},
        CaptureCase{"CameraNotNegotiated", QStringLiteral("audiotestsrc is-live=true"),
                    QStringLiteral("videotestsrc is-live=true ! audio/x-raw"), true, false},
        CaptureCase{"NoSuchElement", QStringLiteral("no-such-microphone-element"),
                    QStringLiteral("videotestsrc is-live=true"), false, true},
        CaptureCase{"MicrophoneNotNegotiated",
                    QStringLiteral("audiotestsrc is-live=true ! video/x-raw"),
                    QStringLiteral("videotestsrc is-live=true"), false, true},
        CaptureCase{"NoDevicesNamed", QString(), QString(), false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RtcPeer, ADeviceThatSendsNothingFailsTheCaptureAtItsLimit) {
  MavuRtcMediaSources media = sources();
  media.videoSource = QStringLiteral("videotestsrc is-live=true ! valve drop=true");
  EXPECT_THROW(mavuWait(MavuLocalStream::capture(media, true, std::chrono::milliseconds(1500))),
               MavuTimeLimitExceeded);
  // An audio capture never opens the camera.
  const auto audioOnly =
      mavuWait(MavuLocalStream::capture(media, false, std::chrono::milliseconds(1500)));
  EXPECT_TRUE(audioOnly->hasAudio());
  EXPECT_FALSE(audioOnly->hasVideo());
}

// A side without a camera asks for the other side's picture and gets it.
TEST(RtcPeer, ASideWithoutACameraStillReceivesThePicture) {
  MavuRtcMediaSources noCamera = sources();
  noCamera.videoSource.clear();
  for (const bool callerHasCamera : {false, true}) {
    SCOPED_TRACE(callerHasCamera ? "callee without a camera" : "caller without a camera");
    PeerSide caller(callerHasCamera ? sources() : noCamera);
    PeerSide callee(callerHasCamera ? noCamera : sources());
    PeerSide& without = callerHasCamera ? callee : caller;
    PeerSide& with = callerHasCamera ? caller : callee;
    ASSERT_FALSE(without.stream.hasVideo());
    without.peer.receiveVideo();
    ASSERT_TRUE(
        connectSides(caller, callee, [&] { return without.frames > 2 && with.level > -30; }))
        << "frames " << without.frames << ", level " << with.level;
    EXPECT_EQ(without.frameSize, QSize(160, 120));
    EXPECT_EQ(with.frames, 0);
  }
}

// The device chain of the program: the microphone through the echo
// canceller, the other side's sound through its probe. Each connection
// brings its own probe, so every call in a row carries sound.
TEST(RtcPeer, TheEchoCancellerFindsTheProbeOfItsOwnConnection) {
  MavuRtcMediaSources media = sources();
  media.audioProcessing = QStringLiteral("audioconvert ! audioresample ! webrtcdsp");
  media.videoSource.clear();
  MavuRtcConfiguration configuration = loopback();
  configuration.audioSink = QStringLiteral("webrtcechoprobe ! audioconvert ! fakesink sync=true");
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    PeerSide caller(media, configuration);
    PeerSide callee(media, configuration);
    ASSERT_TRUE(caller.stream.hasAudio());
    ASSERT_TRUE(
        connectSides(caller, callee, [&] { return caller.level > -60 && callee.level > -60; }))
        << "levels " << caller.level << " / " << callee.level;
  }
}
