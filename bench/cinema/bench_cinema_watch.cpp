// A watch room over the in-process stand-in of the service, on its own
// thread: two members with real players (libmpv, null outputs) playing one
// local film at the program's own poll and publish times. How long the
// follower takes to reach a position the host jumped to, and how far apart
// the two pictures are while both play. Also the room panel's work on a
// notice of the party that changes nothing, with 200 messages in its chat.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../feed/bench_gateway_thread.h"
#include "bench_spin.h"
#include "cinema_screens/still_watch_player.h"
#include "mavu_service_model.h"
#include "mavu_test_client.h"
#include "mavu_test_wait.h"
#include "media_player/mavu_null_outputs.h"
#include "media_player/mavu_test_clip.h"
#include "routes.h"
#include "screens/cinema/mavu_watch_panel.h"
#include "services/cinema/mavu_cinema_operations.h"
#include "services/cinema/mavu_watch_party.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_secure_store.h"
#include "services/media_player/mavu_media_player.h"
#include "services/session/mavu_session_operations.h"

using namespace std::chrono_literals;

namespace {

// The stand-in with the demo data, and a signed-in client of `login`.
struct Member {
  Member(BenchGatewayThread& server, const QString& login, const QString& password)
      : api(mavuTestClientOptions(server.gateway(), {}, &store)) {
    mavuWait(MavuSessionOperations(api).signIn(login, password));
  }
  MavuMemorySecureStore store;
  MavuApi api;
};

struct Server {
  Server() {
    server.onServer([this] {
      registerAllRoutes(server.gateway());
      seedAllDemoData(server.gateway());
    });
  }
  BenchGatewayThread server;
};

// The host and Ivan in one film room, both playing the same minute of film.
struct Room {
  Room()
      : host(server.server, QStringLiteral("demo"), QStringLiteral("mavu-demo")),
        ivan(server.server, QStringLiteral("ivan"), QStringLiteral("mavu-friend")) {}

  bool start() {
    film = QDir(folder.path()).filePath(QStringLiteral("film.mp4"));
    if (!mavu::test::makeTestFilm(film, 60)) return false;
    mavu::test::useNullMediaOutputs();
    hostPlayer = std::make_unique<MavuMediaPlayer>(MavuMediaPlayer::Output::Video);
    ivanPlayer = std::make_unique<MavuMediaPlayer>(MavuMediaPlayer::Output::Video);
    hostPlayer->load(film, 2);
    ivanPlayer->load(film, 0);
    if (!spinUntil([&] { return hostPlayer->duration() > 0 && ivanPlayer->duration() > 0; }))
      return false;
    hostView = std::make_unique<MavuWatchMediaPlayer>(hostPlayer.get());
    ivanView = std::make_unique<MavuWatchMediaPlayer>(ivanPlayer.get());
    hostParty = std::make_unique<MavuWatchParty>(MavuCinemaOperations(host.api), 501);
    ivanParty = std::make_unique<MavuWatchParty>(MavuCinemaOperations(ivan.api), 501);
    hostParty->attach(hostView.get());
    ivanParty->attach(ivanView.get());
    mavuWait(hostParty->create({QStringLiteral("1003")}));
    if (!hostParty->isHost()) return false;
    mavuWait(ivanParty->join(hostParty->roomId()));
    if (!ivanParty->room()) return false;
    hostPlayer->setPaused(false);
    // In step once the follower, loaded at the start, has taken the host's
    // sample and plays close to it (both at 0 before the first frames would
    // read as in step too).
    return spinUntil([&] {
      return !ivanPlayer->isPaused() && hostPlayer->position() > 0 && ivanPlayer->position() > 0 &&
             apartMs() < 300;
    });
  }

  // How far the follower's picture is from the host's, now.
  double apartMs() const {
    return std::abs(hostPlayer->position() - ivanPlayer->position()) * 1000;
  }

  ~Room() {
    // The parties leave before their players and clients go.
    ivanParty.reset();
    hostParty.reset();
  }

  Server server;
  QTemporaryDir folder;
  QString film;
  Member host;
  Member ivan;
  std::unique_ptr<MavuMediaPlayer> hostPlayer;
  std::unique_ptr<MavuMediaPlayer> ivanPlayer;
  std::unique_ptr<MavuWatchMediaPlayer> hostView;
  std::unique_ptr<MavuWatchMediaPlayer> ivanView;
  std::unique_ptr<MavuWatchParty> hostParty;
  std::unique_ptr<MavuWatchParty> ivanParty;
};

// From the host's jump to the follower playing within 300 ms of the host;
// the goal is two polls and 150 ms (2,550 ms).
void BM_FollowerAfterHostSeek(benchmark::State& state) {
  Room room;
  if (!room.start()) return state.SkipWithError("the room did not start");
  double target = 40;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    room.hostPlayer->seek(target);
    const bool reached = spinUntil(
        [&] { return std::abs(room.hostPlayer->position() - target) < 5 && room.apartMs() < 300; },
        10s);
    if (!reached) return state.SkipWithError("the follower never reached the host");
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    target = target > 20 ? 8 : 40;
    // The next jump comes after a publish or two in step.
    spinFor(1500ms);
  }
}
BENCHMARK(BM_FollowerAfterHostSeek)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

// A player's clock: its position reports come a frame at a time (every
// 66.7 ms for the 15 fps test film), so between them the clock is the last
// report plus the time since, while playing.
struct PlayerClock {
  explicit PlayerClock(MavuMediaPlayer* player) : player(player) {
    since.start();
    QObject::connect(player, &MavuMediaPlayer::positionChanged, player,
                     [this] { reportedAt = since.nsecsElapsed(); });
  }
  double seconds() const {
    return player->position() + double(since.nsecsElapsed() - reportedAt) / 1e9;
  }
  MavuMediaPlayer* player;
  QElapsedTimer since;
  qint64 reportedAt = 0;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values.at(values.size() / 2);
}

// The median distance between the two pictures while both play in step,
// after each of five jumps of the host that the follower takes with one seek
// (a playing follower then keeps within the film tolerance of 1300 ms
// without seeking again); the goal is under 100 ms. The pictures' distance is
// whole frames, so it is sampled every 107 ms: at every 100 ms, a frame and
// a half, only two places within a frame were ever seen, and one offset gave
// the same distance at every sample. The clocks' distance shows the offset
// within a frame, and which of the two is ahead.
void BM_DriftWhilePlaying(benchmark::State& state) {
  Room room;
  if (!room.start()) return state.SkipWithError("the room did not start");
  const PlayerClock host(room.hostPlayer.get());
  const PlayerClock ivan(room.ivanPlayer.get());
  std::vector<double> apart;
  std::vector<double> clocks;
  std::vector<double> jumps;
  for (auto _ : state) {
    // Each jump goes 9 s or more from where the host is. Fixed targets 9 s
    // apart, with a round lasting about 9 s, landed within frames of the
    // host's own position: no jump for the host (under the 1400 ms it
    // publishes at once) nor for the follower (within its 1300 ms
    // tolerance), which kept whatever offset it had.
    const double at = room.hostPlayer->position();
    room.hostPlayer->seek(at < 35 ? at + 9 : 5);
    spinFor(3s);
    std::vector<double> ahead;
    for (int i = 0; i < 56; ++i) {
      spinFor(107ms);
      apart.push_back(room.apartMs());
      ahead.push_back((ivan.seconds() - host.seconds()) * 1000);
    }
    const double offset = median(ahead);
    jumps.push_back(offset);
    clocks.push_back(std::abs(offset));
  }
  state.counters["median_ms"] = median(apart);
  std::sort(apart.begin(), apart.end());
  state.counters["p90_ms"] = apart.empty() ? 0 : apart.at(apart.size() * 9 / 10);
  state.counters["max_ms"] = apart.empty() ? 0 : apart.back();
  state.counters["clock_median_ms"] = median(clocks);
  // The follower's lead after each jump (negative: behind the host).
  for (std::size_t i = 0; i < jumps.size(); ++i)
    state.counters["lead_" + std::to_string(i + 1) + "_ms"] = jumps.at(i);
}
BENCHMARK(BM_DriftWhilePlaying)->Iterations(5)->Unit(benchmark::kMillisecond);

// The panel rebuilds on every notice of the party (each poll gives one): with
// 200 messages in the chat and nothing new, one such rebuild; the goal is
// under 0.1 ms.
void BM_UnchangedPanelCheck(benchmark::State& state) {
  Server server;
  Member host(server.server, QStringLiteral("demo"), QStringLiteral("mavu-demo"));
  StillWatchPlayer player;
  MavuWatchParty party(MavuCinemaOperations(host.api), 501);
  party.attach(&player);
  mavuWait(party.create());
  if (!party.room()) return state.SkipWithError("the room did not start");
  MavuCinemaOperations operations(host.api);
  for (int i = 0; i < 200; ++i)
    mavuWait(operations.watchMessage(party.roomId(), QStringLiteral("Сообщение %1").arg(i)));
  if (!spinUntil([&] { return party.messages().size() == 200; }))
    return state.SkipWithError("the messages never came");
  MavuWatchPanel panel(party, []() -> QCoro::Task<QList<MavuWatchFriend>> { co_return {}; });
  panel.resize(360, 640);
  panel.show();
  const auto bubbles = [&] {
    return panel.findChildren<QLabel*>(QStringLiteral("watchMessageBody")).size();
  };
  if (!spinUntil([&] { return bubbles() == 200; }))
    return state.SkipWithError("the chat never showed");
  spinFor(200ms);
  for (auto _ : state) Q_EMIT party.changed();
  state.counters["bubbles"] = double(bubbles());
}
BENCHMARK(BM_UnchangedPanelCheck)->Unit(benchmark::kMicrosecond);

}  // namespace
