// Two webrtcbin peers in one process, signalled directly, on loopback.
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "mavu_test_wait.h"
#include "services/realtime/mavu_rtc_media.h"
#include "services/realtime/mavu_rtc_peer.h"

namespace {

constexpr int kWait = 60000;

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

struct Side {
  MavuRtcPeer peer{loopback()};
  MavuLocalStream stream{sources(), true};
  QList<QJsonObject> candidates;
  QString iceState;
  int frames = 0;
  QSize frameSize;
  QImage preview;

  Side() {
    QObject::connect(&peer, &MavuRtcPeer::localCandidate, &peer,
                     [this](const QJsonObject& c) { candidates.append(c); });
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

void trickle(Side& from, Side& to, qsizetype& taken) {
  for (; taken < from.candidates.size(); ++taken) {
    const QJsonObject& c = from.candidates.at(taken);
    to.peer.addIceCandidate(c.value(QLatin1String("candidate")).toString(), std::nullopt,
                            c.value(QLatin1String("sdpMLineIndex")).toInt());
  }
}

TEST(RtcPeer, TwoPeersExchangeVideoOnLoopback) {
  const int before = MavuRtcPeer::livePipelines();
  {
    Side caller;
    Side callee;
    EXPECT_TRUE(caller.stream.hasAudio());
    EXPECT_TRUE(caller.stream.hasVideo());
    const MavuSessionDescription offer = mavuWait(caller.peer.createOffer());
    EXPECT_EQ(offer.type, QStringLiteral("offer"));
    EXPECT_TRUE(offer.sdp.contains(QLatin1String("VP8")));
    EXPECT_TRUE(offer.sdp.contains(QLatin1String("OPUS")));
    mavuWait(caller.peer.setLocalDescription(offer));
    mavuWait(callee.peer.setRemoteDescription(offer));
    const MavuSessionDescription answer = mavuWait(callee.peer.createAnswer());
    mavuWait(callee.peer.setLocalDescription(answer));
    mavuWait(caller.peer.setRemoteDescription(answer));

    qsizetype fromCaller = 0;
    qsizetype fromCallee = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          trickle(caller, callee, fromCaller);
          trickle(callee, caller, fromCallee);
          return caller.frames > 2 && callee.frames > 2;
        },
        kWait));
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
