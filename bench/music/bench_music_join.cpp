// A guest joining a listening room whose host is playing: from the join to
// the guest's own player playing within 200 ms of the host's, with the
// room's timings as the program has them. The stand-in runs on a thread of
// its own; both members are libmpv players with null outputs in this process
// (the guest with a playback focus of its own, as on its own device).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "../feed/bench_gateway_thread.h"
#include "../messenger/bench_frame_times.h"
#include "base/mavu_launch.h"
#include "mavu_service_model.h"
#include "mavu_test_client.h"
#include "mavu_test_wait.h"
#include "media_player/mavu_null_outputs.h"
#include "media_player/mavu_test_clip.h"
#include "routes.h"
#include "screens/music/mavu_listening_screen_state.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_secure_store.h"
#include "services/music/mavu_music_media_backend.h"
#include "services/session/mavu_session_operations.h"

using namespace std::chrono_literals;

namespace {

MavuListeningServices listeningServices(MavuApi& api) {
  return {MavuMusicOperations(api), MavuCinemaOperations(api), MavuPeopleOperations(api)};
}

constexpr qint64 kInStepMs = 200;
constexpr int kLimitMs = 20000;

const QString kTrack(32, QLatin1Char('7'));

template <typename Predicate>
bool until(Predicate predicate, int limitMs = kLimitMs) {
  QElapsedTimer timer;
  timer.start();
  while (!predicate()) {
    if (timer.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

bool playingAt(const MavuListeningScreenState& state, qint64 revision) {
  return !state.loading() && state.player() && state.player()->playing() &&
         state.preparedTrack() == MavuListeningScreenState::TrackKey{kTrack, revision};
}

struct Room {
  QTemporaryDir dir;
  BenchGatewayThread server;
  MavuMemorySecureStore hostStore;
  MavuMemorySecureStore guestStore;
  std::unique_ptr<MavuApi> hostApi;
  std::unique_ptr<MavuApi> guestApi;
  std::unique_ptr<MavuListeningScreenState> host;
  QString error;

  Room() {
    const QString path = QDir(dir.path()).filePath(QStringLiteral("room.mp3"));
    if (!mavu::test::makeTestTone(path, 600, 440)) {
      error = QStringLiteral("sox could not make the tone");
      return;
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray tone = file.readAll();
    server.onServer([this, &tone] {
      MavuTestGateway& gateway = server.gateway();
      registerAllRoutes(gateway);
      seedAllDemoData(gateway);
      gateway.serveMedia(QStringLiteral("/media/music/") + kTrack + QStringLiteral(".mp3"), tone,
                         "audio/mpeg");
      MavuServiceModel::of(gateway).tracks.append(
          QJsonObject{{"id", kTrack},
                      {"title", QStringLiteral("Долгий тон")},
                      {"artist", QStringLiteral("Оркестр")},
                      {"mime", "audio/mpeg"},
                      {"duration", 600},
                      {"published", true}});
    });
    mavu::test::useNullMediaOutputs(server.gateway().caPem());
    hostApi = std::make_unique<MavuApi>(mavuTestClientOptions(server.gateway(), {}, &hostStore));
    guestApi = std::make_unique<MavuApi>(mavuTestClientOptions(server.gateway(), {}, &guestStore));
    mavuWait(MavuSessionOperations(*hostApi).signIn(QStringLiteral("demo"),
                                                    QStringLiteral("mavu-demo")));
    mavuWait(MavuSessionOperations(*guestApi).signIn(QStringLiteral("ivan"),
                                                     QStringLiteral("mavu-friend")));
    MavuListeningRoomArgs args;
    args.trackId = kTrack;
    host = std::make_unique<MavuListeningScreenState>(listeningServices(*hostApi), args);
    host->start();
    if (!until([&] { return !host->loading() && host->player(); })) {
      error = QStringLiteral("the host's track did not load");
      return;
    }
    mavuWait(host->party().create({}));
    // The room's first track revision has a player of its own.
    if (!until([&] {
          return !host->loading() && host->player() &&
                 host->preparedTrack() == MavuListeningScreenState::TrackKey{kTrack, 1};
        })) {
      error = QStringLiteral("the room did not start");
      return;
    }
    mavuWait(host->toggle());
    // A few seconds in, so the guest has a place to find.
    if (!until([&] { return playingAt(*host, 1) && host->player()->position() > 3s; })) {
      error = QStringLiteral("the host does not play");
    }
  }
  ~Room() {
    const QString roomId = host ? host->party().roomId() : QString();
    if (host) host->dispose();
    host.reset();
    // The room's leave request runs on by itself after the party has gone:
    // the clients go only once the stand-in has had it and every call it had
    // from them has ended on their side.
    const bool ended = until([&] {
      return (roomId.isEmpty() || leftOnServer(roomId)) && settled(*hostApi) && settled(*guestApi);
    });
    if (!ended) qWarning("The room's last calls did not end before its clients went");
  }

  // Gateway calls the stand-in has had carrying the client's token.
  qsizetype callsFrom(const MavuApi& api) {
    qsizetype count = 0;
    server.onServer([&] {
      for (const MavuGatewayCall& call : server.gateway().calls())
        if (call.authToken == api.sessionToken()) ++count;
    });
    return count;
  }
  bool settled(const MavuApi& api) { return qsizetype(api.endedCalls()) >= callsFrom(api); }
  bool leftOnServer(const QString& roomId) {
    bool left = false;
    server.onServer([&] {
      for (const MavuGatewayCall& call :
           server.gateway().callsTo(QStringLiteral("mavu/watch/leave")))
        if (call.body.value(QLatin1String("room_id")).toString() == roomId) left = true;
    });
    return left;
  }

  // The guest asked in again: a member who left needs a new invitation.
  void invite() {
    const QString id = host->party().roomId();
    server.onServer([this, id] {
      MavuServiceModel::Room& room = MavuServiceModel::of(server.gateway()).rooms[id];
      room.invited.insert(1003);
    });
  }
};

void BM_JoinToPlayingInStep(benchmark::State& state) {
  Room room;
  if (!room.error.isEmpty()) {
    state.SkipWithError(room.error.toStdString().c_str());
    return;
  }
  std::vector<double> joins;
  std::vector<double> offsets;
  for (auto _ : state) {
    room.invite();
    MavuListeningRoomArgs args;
    args.trackId = kTrack;
    args.roomId = room.host->party().roomId();
    QElapsedTimer timer;
    timer.start();
    auto guest =
        std::make_unique<MavuListeningScreenState>(listeningServices(*room.guestApi), args);
    guest->setPlaybackFocus([](MavuPausable*) -> QCoro::Task<> { co_return; });
    guest->start();
    qint64 offset = 0;
    const bool inStep = until([&] {
      if (!playingAt(*guest, 1)) return false;
      offset = std::llabs((guest->player()->position() - room.host->player()->position()).count());
      return offset < kInStepMs;
    });
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    state.SetIterationTime(ms / 1000);
    if (!inStep) {
      state.SkipWithError("the guest did not play within 200 ms of the host");
      break;
    }
    joins.push_back(ms);
    offsets.push_back(double(offset));
    guest->dispose();
    // The host's next poll sees the guest gone.
    until([&] { return room.host->party().members().size() == 1; }, 5000);
    guest.reset();
  }
  if (joins.empty()) return;
  state.counters["p95_join_ms"] = percentile95(joins);
  state.counters["worst_join_ms"] = *std::max_element(joins.begin(), joins.end());
  state.counters["last_offset_ms"] = offsets.back();
}
BENCHMARK(BM_JoinToPlayingInStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
