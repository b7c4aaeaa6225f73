// Two demo people on the local gateway, each with a client of their own, and
// media from test sources with ICE pinned to loopback.
#pragma once

#include <QtCore/QPointer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "base/mavu_assistant_mic.h"
#include "mavu_service_model.h"
#include "mavu_test_client.h"
#include "mavu_test_gateway.h"
#include "mavu_test_wait.h"
#include "routes.h"
#include "screens/calls/mavu_call_screen_state.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_secure_store.h"
#include "services/realtime/mavu_rtc_media.h"
#include "services/realtime/mavu_rtc_peer.h"
#include "services/session/mavu_session_operations.h"

// In milliseconds. A wait returns as soon as its condition holds, so only a failing one lasts the
// full 60 seconds.
inline constexpr int kCallWait = 60000;

// Live sources deliver at the pace of the clock, as a real device would, while the sink discards
// sound without waiting for playback time. Tests copy this value and replace one source to imitate
// a bad device.
inline MavuRtcMediaSources testMediaSources() {
  MavuRtcMediaSources sources;
  sources.audioSource = QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.5");
  sources.videoSource = QStringLiteral("videotestsrc is-live=true pattern=smpte");
  sources.audioSink = QStringLiteral("fakesink sync=false");
  sources.width = 320;
  sources.height = 240;
  sources.frameRate = 15;
  sources.localAddress = QStringLiteral("127.0.0.1");
  return sources;
}

// Device sources that fail as a machine without the device does: a camera
// node that is not there, and a microphone whose sound cannot be negotiated.
inline QString missingCamera() { return QStringLiteral("v4l2src device=/dev/mavu-no-camera"); }
// The test source offers audio only, so a video filter after it leaves no format both ends accept.
inline QString missingMicrophone() {
  return QStringLiteral("audiotestsrc is-live=true ! video/x-raw");
}
// A device that opens and never sends anything.
inline QString silentDevice() {
  // The valve discards each buffer after the source has started, so silence comes without an error
  // to report it.
  return QStringLiteral("audiotestsrc is-live=true ! valve drop=true");
}

class CallFixture : public ::testing::Test {
 protected:
  static constexpr qint64 kDemo = 1001;
  static constexpr qint64 kIvan = 1003;

  CallFixture() {
    registerAllRoutes(gateway);
    seedAllDemoData(gateway);
    // No STUN server on loopback: host candidates only.
    model().iceServers = QJsonArray();
  }

  void SetUp() override {
    demo = signIn(demoStore, QStringLiteral("demo"), QStringLiteral("mavu-demo"));
    ivan = signIn(ivanStore, QStringLiteral("ivan"), QStringLiteral("mavu-friend"));
  }

  void TearDown() override {
    // Disposal is started for all engines before any is waited for, so the two sides of a call
    // wind down together. A QPointer turns null once its object is destroyed, which is what the
    // second loop waits for.
    for (const QPointer<MavuCallScreenState>& state : _states) {
      if (state) state->dispose();
    }
    for (const QPointer<MavuCallScreenState>& state : _states) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return state.isNull(); }, kCallWait));
    }
    // These counts are shared by the whole process, so something left over here would disturb the
    // next test. They are read only after the engines are gone.
    EXPECT_EQ(MavuRtcPeer::livePipelines(), 0);
    EXPECT_EQ(mavuOpenCallScreens(), 0);
    EXPECT_EQ(mavuAssistantMicBlocks(), 0);
  }

  std::unique_ptr<MavuApi> signIn(MavuMemorySecureStore& store, const QString& login,
                                  const QString& password) {
    // The options take the store's address, so the store has to outlive the returned client.
    auto api = std::make_unique<MavuApi>(mavuTestClientOptions(gateway, {}, &store));
    MavuSessionOperations session(*api);
    const auto secondFactor = mavuWait(session.signIn(login, password));
    EXPECT_FALSE(secondFactor.has_value());
    return api;
  }

  MavuServiceModel& model() { return MavuServiceModel::of(gateway); }

  static MavuCallTimings timings() { return MavuCallTimings().scaled(0.25); }

  // A started call page's engine; the fixture disposes it.
  MavuCallScreenState* open(MavuApi& api, MavuCallScreenArgs args,
                            MavuCallTimings limits = timings(),
                            MavuRtcMediaSources sources = testMediaSources()) {
    auto* state = new MavuCallScreenState(MavuPeopleOperations(api), std::move(args), limits,
                                          std::move(sources));
    // Recorded before start(), so TearDown disposes the engine however the start goes.
    _states.append(state);
    state->start();
    return state;
  }
  MavuCallScreenState* call(bool video, qint64 to = kIvan,
                            MavuRtcMediaSources sources = testMediaSources()) {
    return open(
        *demo,
        {QStringLiteral("Иван Петров"), QString::number(to), std::nullopt, video, std::nullopt},
        timings(), std::move(sources));
  }
  // Calling and answering differ in the second and third arguments: call() gives the person's id
  // and no call id, answer() gives the call id and no person.
  MavuCallScreenState* answer(const QString& callId, bool video,
                              MavuRtcMediaSources sources = testMediaSources()) {
    return open(*ivan, {QStringLiteral("Анна Смирнова"), std::nullopt, callId, video, std::nullopt},
                timings(), std::move(sources));
  }

  // The id of the call ringing for Иван.
  QString ringingCall() {
    // Stays empty if the wait runs out. The check is then recorded as failed but the caller still
    // goes on, because a fatal assertion cannot be used in a function that returns a value.
    QString id;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          for (const auto& found : model().calls) {
            if (found.calleeId == kIvan && found.status == QLatin1String("ringing")) id = found.id;
          }
          return !id.isEmpty();
        },
        kCallWait));
    return id;
  }

  static bool waitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, kCallWait);
  }

  qsizetype callCount(const QString& path) const { return gateway.callsTo(path).size(); }

  // Members are destroyed in reverse order, so the clients go before the stores and the gateway
  // they were built with.
  MavuTestGateway gateway;
  MavuMemorySecureStore demoStore;
  MavuMemorySecureStore ivanStore;
  std::unique_ptr<MavuApi> demo;
  std::unique_ptr<MavuApi> ivan;

 private:
  QList<QPointer<MavuCallScreenState>> _states;
};
