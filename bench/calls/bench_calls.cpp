// Real-time on loopback through the local gateway: a direct text to its
// acknowledgement between two open direct channels, a call from the
// callee's accept to "На связи" on both sides, and one 1280×720 frame taken
// from a GStreamer sample and painted by the call page.
#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/video/video.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QJsonArray>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

#include "mavu_service_model.h"
#include "mavu_test_client.h"
#include "mavu_test_gateway.h"
#include "mavu_test_wait.h"
#include "routes.h"
#include "screens/calls/mavu_call_screen.h"
#include "screens/calls/mavu_call_screen_state.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_secure_random.h"
#include "services/gateway/mavu_secure_store.h"
#include "services/realtime/mavu_chat_direct.h"
#include "services/realtime/mavu_rtc_media.h"
#include "services/realtime/mavu_rtc_peer.h"
#include "services/session/mavu_session_operations.h"

namespace {

// The ids of the two seeded accounts that Pair signs in, demo and ivan. Each benchmark passes one
// as its own id and the other as the peer's.
constexpr qint64 kDemo = 1001;
constexpr qint64 kIvan = 1003;
constexpr int kWaitMs = 60000;

// Turns the event loop until the condition holds. The condition is tested before the first turn,
// so one that is already true returns at once; false means more than kWaitMs went by.
bool spin(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > kWaitMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

struct Pair {
  // Members are destroyed in reverse order, so both clients go before the stores they point to and
  // before the gateway they talk to. Keep this order when adding members.
  MavuTestGateway gateway;
  MavuMemorySecureStore demoStore;
  MavuMemorySecureStore ivanStore;
  std::unique_ptr<MavuApi> demo;
  std::unique_ptr<MavuApi> ivan;

  Pair() {
    registerAllRoutes(gateway);
    seedAllDemoData(gateway);
    // With no ICE servers there are only host candidates to gather, which is enough on loopback.
    MavuServiceModel::of(gateway).iceServers = QJsonArray();
    demo = signIn(demoStore, QStringLiteral("demo"), QStringLiteral("mavu-demo"));
    ivan = signIn(ivanStore, QStringLiteral("ivan"), QStringLiteral("mavu-friend"));
  }
  std::unique_ptr<MavuApi> signIn(MavuMemorySecureStore& store, const QString& login,
                                  const QString& password) {
    auto api = std::make_unique<MavuApi>(mavuTestClientOptions(gateway, {}, &store));
    MavuSessionOperations session(*api);
    mavuWait(session.signIn(login, password));
    return api;
  }
};

// The acknowledgement callback keeps the raw list pointer, so the list must outlive the returned
// channel. The caller declares its lists before the channels for that reason.
std::unique_ptr<MavuChatDirect> openDirect(MavuApi& api, const QString& conversation, qint64 self,
                                           qint64 peer, QStringList* acks) {
  MavuChatDirectCallbacks callbacks;
  // Answers at once without storing anything, so no storage work counts towards the round trip.
  callbacks.onText = [](QString, QString, QString) -> QCoro::Task<bool> { co_return true; };
  callbacks.onAck = [acks](QString id) { acks->append(id); };
  callbacks.onOpen = [] {};
  callbacks.onHistoryChanged = [] {};
  callbacks.canPoll = [] { return true; };
  MavuChatDirectSetup setup;
  setup.selfUserId = QString::number(self);
  setup.recipientId = QString::number(peer);
  setup.timings = MavuChatDirectTimings().scaled(0.1);
  // Set after the scaling, so the limit stays a full 20 s while the other timings come from the
  // tenfold shortening.
  setup.timings.setupLimit = std::chrono::seconds(20);
  setup.localAddress = QStringLiteral("127.0.0.1");
  auto direct = std::make_unique<MavuChatDirect>(api, conversation, std::move(callbacks), setup);
  direct->start();
  return direct;
}

void BM_DirectTextToAck(benchmark::State& state) {
  Pair pair;
  const QString conversation =
      QString::number(MavuServiceModel::of(pair.gateway).directConversation(kDemo, kIvan)->id);
  QStringList demoAcks;
  QStringList ivanAcks;
  auto demo = openDirect(*pair.demo, conversation, kDemo, kIvan, &demoAcks);
  auto ivan = openDirect(*pair.ivan, conversation, kIvan, kDemo, &ivanAcks);
  // Both ends must be ready before the first send, otherwise the time to open the channel would
  // fall into the first iteration.
  if (!spin([&] { return demo->canDeferHistory() && ivan->canDeferHistory(); })) {
    state.SkipWithError("the direct channel did not open");
    return;
  }
  for (auto _ : state) {
    // A new id for each text: the wait compares it with the last acknowledgement, so one left from
    // an earlier iteration cannot end the wait early.
    const QString id = secureRandomHexId();
    QElapsedTimer clock;
    clock.start();
    demo->send(id, QStringLiteral("Привет напрямую"));
    if (!spin([&] { return !demoAcks.isEmpty() && demoAcks.last() == id; })) {
      state.SkipWithError("no acknowledgement");
      break;
    }
    // Manual time is given in seconds: 2,500,000 ns becomes 0.0025 and is reported as 2.5 ms.
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
  }
  // Both channels close while the clients they use still exist, then the loop runs until their
  // pipelines are gone, so the next repetition does not start beside them.
  demo.reset();
  ivan.reset();
  spin([] { return MavuRtcPeer::livePipelines() == 0; });
}
// The maximum is taken over the three repetitions' averages, not over single texts: averages of 2,
// 3 and 2.5 ms give 3 ms.
BENCHMARK(BM_DirectTextToAck)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->Repetitions(3)
    ->ComputeStatistics("max", [](const std::vector<double>& v) {
      return *std::max_element(v.begin(), v.end());
    });

// Live test sources produce at real-time pace as a device would, and the unsynchronised fake sink
// drops the sound without waiting on the clock.
MavuRtcMediaSources testSources() {
  MavuRtcMediaSources sources;
  sources.audioSource = QStringLiteral("audiotestsrc is-live=true wave=sine freq=440");
  sources.videoSource = QStringLiteral("videotestsrc is-live=true pattern=smpte");
  sources.audioSink = QStringLiteral("fakesink sync=false");
  sources.width = 640;
  sources.height = 480;
  sources.frameRate = 15;
  sources.localAddress = QStringLiteral("127.0.0.1");
  return sources;
}

void BM_AcceptToBothConnected(benchmark::State& state) {
  Pair pair;
  MavuServiceModel& model = MavuServiceModel::of(pair.gateway);
  for (auto _ : state) {
    // Nothing here deletes the call states. The QPointers turn null when they are destroyed, which
    // the wait at the end of the iteration relies on.
    QPointer<MavuCallScreenState> caller = new MavuCallScreenState(
        MavuPeopleOperations(*pair.demo),
        {QStringLiteral("Иван"), QString::number(kIvan), std::nullopt, true, std::nullopt},
        MavuCallTimings(), testSources());
    caller->start();
    QString id;
    // Reads the call's id straight from the service's model, since the callee needs it to answer.
    if (!spin([&] {
          for (const auto& found : std::as_const(model.calls)) {
            if (found.calleeId == kIvan && found.status == QLatin1String("ringing")) id = found.id;
          }
          return !id.isEmpty();
        })) {
      state.SkipWithError("the call did not ring");
      break;
    }
    // Started only once the call rings, so placing it is left out while building the callee's
    // state is counted.
    QElapsedTimer clock;
    clock.start();
    // The caller names a person and no call; the callee names the call and no person.
    QPointer<MavuCallScreenState> callee =
        new MavuCallScreenState(MavuPeopleOperations(*pair.ivan),
                                {QStringLiteral("Анна"), std::nullopt, id, true, std::nullopt},
                                MavuCallTimings(), testSources());
    callee->start();
    const bool connected = spin([&] { return caller->connected() && callee->connected(); });
    state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    // Teardown runs even when the connection failed, before the error is reported, and outside the
    // recorded time.
    caller->hangup();
    caller->dispose();
    callee->dispose();
    spin([&] { return caller.isNull() && callee.isNull() && MavuRtcPeer::livePipelines() == 0; });
    if (!connected) {
      state.SkipWithError("the call did not connect");
      break;
    }
  }
}
BENCHMARK(BM_AcceptToBothConnected)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A sample as the remote branch's appsink hands it over (RGBx), made once.
GstSample* frameSample(int width, int height) {
  GstVideoInfo info;
  gst_video_info_set_format(&info, GST_VIDEO_FORMAT_RGBx, width, height);
  // RGBx takes four bytes a pixel, so 1280 × 720 needs 3,686,400 bytes.
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_WRITE);
  // The cast wraps at 256, giving a varied picture instead of a flat one: byte 37 holds 259 − 256
  // = 3.
  for (gsize i = 0; i < map.size; ++i) map.data[i] = static_cast<guint8>(i * 7);
  gst_buffer_unmap(buffer, &map);
  GstCaps* caps = gst_video_info_to_caps(&info);
  GstSample* sample = gst_sample_new(buffer, caps, nullptr, nullptr);
  // The sample holds its own references to the caps and buffer, so the local ones are dropped. The
  // caller owns the sample and must unref it.
  gst_caps_unref(caps);
  gst_buffer_unref(buffer);
  return sample;
}

void BM_Frame720pConvertedAndPainted(benchmark::State& state) {
  // GStreamer has to be initialised before the sample is built.
  mavuEnsureGStreamer();
  GstSample* sample = frameSample(1280, 720);
  // The page of a ringing call, its remote picture fed by hand.
  Pair pair;
  QPointer<MavuCallScreenState> engine = new MavuCallScreenState(
      MavuPeopleOperations(*pair.demo),
      {QStringLiteral("Иван"), QString::number(kIvan), std::nullopt, true, std::nullopt},
      MavuCallTimings(), testSources());
  auto page = std::make_unique<MavuCallScreen>(engine);
  MavuCallScreen& shown = *page;
  shown.resize(1280, 720);
  engine->remoteRenderer().setSource(true);
  QImage target(shown.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // The conversion from sample to image is repeated in each iteration, so it is timed together
    // with the painting.
    engine->remoteRenderer().showFrame(mavuImageOfSample(sample));
    QPainter painter(&target);
    shown.render(&painter);
    painter.end();
    benchmark::DoNotOptimize(target.constBits());
  }
  gst_sample_unref(sample);
  engine->hangup();
  // The page goes before the wait, which then turns the loop until the engine and its pipelines
  // are gone.
  page.reset();
  spin([&] { return engine.isNull() && MavuRtcPeer::livePipelines() == 0; });
}
BENCHMARK(BM_Frame720pConvertedAndPainted)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must precede QApplication, which picks its platform plugin on construction. A platform already
  // set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
