// A full watch room's call: four members in this process, each with a mesh
// of its own on test sources (a tone and the moving ball at 640×360, 15 fps),
// ICE on 127.0.0.1, signalling through the stand-in's room routes on a thread
// of its own. How long from the four turning their cameras on until every
// member has every other one "На связи" (goal < 6 s), and then the
// processor time each member takes while all twelve streams run (goal < 1
// core each; the stand-in's own thread is left out).
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "../feed/bench_gateway_thread.h"
#include "bench_spin.h"
#include "cinema_player/watch_test_sources.h"
#include "cinema_screens/still_watch_player.h"
#include "mavu_service_model.h"
#include "mavu_test_client.h"
#include "mavu_test_wait.h"
#include "routes.h"
#include "services/cinema/mavu_cinema_operations.h"
#include "services/cinema/mavu_watch_capture.h"
#include "services/cinema/mavu_watch_party.h"
#include "services/cinema/mavu_watch_rtc.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_secure_store.h"
#include "services/realtime/mavu_rtc_peer.h"
#include "services/session/mavu_session_operations.h"

using namespace std::chrono_literals;

namespace {

double seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Member {
  Member(BenchGatewayThread& server, const QString& login, int tone)
      : api(mavuTestClientOptions(server.gateway(), {}, &store)) {
    mavuWait(MavuSessionOperations(api).signIn(login, login == QLatin1String("demo")
                                                          ? QStringLiteral("mavu-demo")
                                                          : QStringLiteral("mavu-friend")));
    // The program's own poll and call timings.
    party = std::make_unique<MavuWatchParty>(MavuCinemaOperations(api), 501);
    party->setCallFactory(MavuWatchRtc::factory(watchTestSources(tone)));
    party->attach(&player);
  }
  ~Member() {
    if (party->room()) mavuWait(party->leave());
  }
  MavuMemorySecureStore store;
  MavuApi api;
  StillWatchPlayer player;
  std::unique_ptr<MavuWatchParty> party;
};

// Every member has each of the others on the call.
bool allConnected(const std::vector<std::unique_ptr<Member>>& members) {
  for (const auto& member : members) {
    MavuWatchCall* call = member->party->rtc();
    if (!call) return false;
    const QHash<QString, QString> status = call->peerStatus();
    int up = 0;
    for (const QString& text : status)
      if (text == QStringLiteral("На связи")) ++up;
    if (up < int(members.size()) - 1) return false;
  }
  return true;
}

void BM_FourMemberMeshConnects(benchmark::State& state) {
  BenchGatewayThread server;
  clockid_t serverClock{};
  server.onServer([&] {
    registerAllRoutes(server.gateway());
    seedAllDemoData(server.gateway());
    // Host candidates only, as on one machine.
    MavuServiceModel::of(server.gateway()).iceServers = QJsonArray();
    pthread_getcpuclockid(pthread_self(), &serverClock);
  });
  double coresEach = 0;
  double slowestMs = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<Member>> members;
    const QList<std::pair<const char*, int>> people{
        {"demo", 440}, {"ivan", 550}, {"maria", 660}, {"alexey", 770}};
    for (const auto& [login, tone] : people)
      members.push_back(std::make_unique<Member>(server, QString::fromLatin1(login), tone));
    Member& host = *members.front();
    mavuWait(host.party->create(
        {QStringLiteral("1003"), QStringLiteral("1004"), QStringLiteral("1005")}));
    if (!host.party->isHost()) return state.SkipWithError("the room was not made");
    for (std::size_t i = 1; i < members.size(); ++i) {
      mavuWait(members.at(i)->party->join(host.party->roomId()));
      if (!members.at(i)->party->room()) return state.SkipWithError("a member could not join");
    }

    QElapsedTimer clock;
    clock.start();
    std::vector<QCoro::Task<>> cameras;
    for (const auto& member : members)
      cameras.push_back(member->party->rtc()->setMode(QStringLiteral("video")));
    if (!spinUntil([&] { return allConnected(members); }, 60s))
      return state.SkipWithError("the four never were all connected");
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    slowestMs = std::max(slowestMs, double(clock.nsecsElapsed()) / 1e6);

    // Processor time while all twelve streams run, the stand-in left out.
    const double wallFrom = seconds(CLOCK_MONOTONIC);
    const double processFrom = seconds(CLOCK_PROCESS_CPUTIME_ID);
    const double serverFrom = seconds(serverClock);
    spinFor(5s);
    const double wall = seconds(CLOCK_MONOTONIC) - wallFrom;
    const double used =
        (seconds(CLOCK_PROCESS_CPUTIME_ID) - processFrom) - (seconds(serverClock) - serverFrom);
    coresEach = std::max(coresEach, used / wall / double(members.size()));
    for (auto& task : cameras) mavuWait(std::move(task));
    members.clear();
    spinUntil(
        [] { return MavuRtcPeer::livePipelines() == 0 && MavuWatchCapture::livePipelines() == 0; },
        30s);
  }
  // The busiest iteration's share per member.
  state.counters["cores_each"] = coresEach;
  state.counters["slowest_ms"] = slowestMs;
}
BENCHMARK(BM_FourMemberMeshConnects)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
