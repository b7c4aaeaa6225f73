// The watch party: how a follower applies the host's sample (on a scripted
// player), and two parties in one room over the local gateway.
#include <QJsonArray>
#include <QTest>

#include <cctype>
#include <stdexcept>

#include "operations_fixture.h"
#include "services/cinema/mavu_watch_party.h"

namespace {

using namespace std::chrono_literals;

// A player whose state the suite sets; its steps are recorded.
class ScriptedPlayer : public MavuWatchPlayer {
 public:
  // By default the player is already running at normal speed at the start of a two-hour film
  // (7'200'000 ms), so a test sets just what differs.
  bool isPlaying = true;
  qint64 position = 0;
  qint64 duration = 7'200'000;
  double speed = 1.0;
  bool isBuffering = false;
  // While set, a step throws before it is recorded and before the player's state changes.
  bool fails = false;
  // What the party asked of the player, in order, such as "seek 66000" or "rate 1.5".
  QStringList steps;

  bool playing() const override { return isPlaying; }
  qint64 positionMs() const override { return position; }
  qint64 durationMs() const override { return duration; }
  double rate() const override { return speed; }
  bool buffering() const override { return isBuffering; }
  // Changes the state without emitting a signal, as the other steps do. Tests that act as the user
  // emit the signal themselves, which keeps the party's own steps apart from the user's.
  QCoro::Task<> play() override {
    step(QStringLiteral("play"));
    isPlaying = true;
    co_return;
  }
  QCoro::Task<> pause() override {
    step(QStringLiteral("pause"));
    isPlaying = false;
    co_return;
  }
  QCoro::Task<> seekTo(qint64 target) override {
    step(QStringLiteral("seek ") + QString::number(target));
    position = target;
    co_return;
  }
  // QString::number() drops trailing zeros, so a rate of 2.0 is recorded as "rate 2".
  QCoro::Task<> setRate(double rate) override {
    step(QStringLiteral("rate ") + QString::number(rate));
    speed = rate;
    co_return;
  }
  // Moves as a seek would, as the media player reports it.
  void jumpTo(qint64 target) {
    position = target;
    Q_EMIT positionChanged();
  }

 private:
  void step(const QString& what) {
    if (fails) throw std::runtime_error("refused");
    steps.append(what);
  }
};

// playing and rate are QJsonValue so that a case can pass something malformed, such as a text for
// the rate. Times are in milliseconds.
QJsonObject sample(QJsonValue playing, qint64 positionMs, qint64 updatedAt, QJsonValue rate,
                   qint64 revision = 1) {
  return {{"revision", revision},
          {"playing", playing},
          {"position_ms", positionMs},
          {"updated_at", updatedAt},
          {"rate", rate}};
}

// A fixed present handed to applySample() in place of the real clock, so the age of a sample and
// the position worked out from it are exact.
constexpr qint64 kNow = 1'000'000'000;

// One row of the table below: the host's sample, the follower's player before it, and the steps
// expected. Rows are filled by position, so the field order must not change.
struct ApplyCase {
  const char* name;
  bool music;
  QJsonObject sample;
  qint64 playerAt;
  qint64 duration;
  bool playerPlays;
  QStringList steps;
};

}  // namespace

// Nobody signs in for these cases: a sample can be applied to an attached player without any room.
class WatchPartyApply : public OperationsFixture,
                        public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(WatchPartyApply, FollowsTheHostsSample) {
  const ApplyCase& c = GetParam();
  // Music and film parties differ here in how far the follower may drift before it is moved.
  std::unique_ptr<MavuWatchParty> party =
      c.music ? MavuWatchParty::music(MavuCinemaOperations(api()),
                                      QStringLiteral("0123456789abcdef0123456789abcdef"))
              : std::make_unique<MavuWatchParty>(MavuCinemaOperations(api()), 501);
  ScriptedPlayer player;
  player.position = c.playerAt;
  // A duration of 0 means that nothing is loaded yet. With the host at 5000 ms the follower is
  // then paused without a seek; with the host at 0 there is nothing to wait for, and it plays.
  player.duration = c.duration;
  // When a playing follower meets a paused host, the pause comes first. At 50200 against 50000 it
  // is 200 ms off, more than the 120 ms allowed, so a seek follows.
  player.isPlaying = c.playerPlays;
  party->attach(&player);
  mavuWait(party->applySample(c.sample, kNow));
  // The whole list is compared, so order counts too: the rate is set before the seek, and an
  // unneeded step fails the case.
  EXPECT_EQ(player.steps, c.steps) << c.name;
}

// For a film with the target at 66000, a player at 64600 is 1400 ms off and is moved, while one at
// 64800 is 1200 ms off and is left alone. For music, 65400 is 600 ms off and moves, 65600 is 400
// ms off and stays.
INSTANTIATE_TEST_SUITE_P(
    Samples, WatchPartyApply,
    ::testing::Values(
        // 60 s + 4 s × 1.5 = 66 s; a film tolerates 1300 ms, music 500 ms.
        ApplyCase{"film drifted",
                  false,
                  sample(true, 60000, kNow - 4000, 1.5),
                  64600,
                  7200000,
                  true,
                  {"rate 1.5", "seek 66000"}},
        ApplyCase{"film close enough",
                  false,
                  sample(true, 60000, kNow - 4000, 1.5),
                  64800,
                  7200000,
                  true,
                  {"rate 1.5"}},
        ApplyCase{"music drifted",
                  true,
                  sample(true, 60000, kNow - 4000, 1.5),
                  65400,
                  7200000,
                  true,
                  {"rate 1.5", "seek 66000"}},
        ApplyCase{"music close enough",
                  true,
                  sample(true, 60000, kNow - 4000, 1.5),
                  65600,
                  7200000,
                  true,
                  {"rate 1.5"}},
        // Rates out of range are clamped, anything but a number is normal speed.
        ApplyCase{"rate 3", false, sample(true, 0, kNow, 3), 0, 7200000, true, {"rate 2"}},
        ApplyCase{"rate 0.25", false, sample(true, 0, kNow, 0.25), 0, 7200000, true, {"rate 0.5"}},
        ApplyCase{"rate text", false, sample(true, 0, kNow, "fast"), 0, 7200000, true, {}},
        // An old sample extrapolates by 30 s at most, one from the future by nothing.
        ApplyCase{"old sample",
                  false,
                  sample(true, 10000, kNow - 90000, 1),
                  0,
                  7200000,
                  true,
                  {"seek 40000"}},
        ApplyCase{"future sample",
                  false,
                  sample(true, 10000, kNow + 5000, 1),
                  0,
                  7200000,
                  true,
                  {"seek 10000"}},
        ApplyCase{"beyond the end",
                  false,
                  sample(false, 9000000, kNow, 1),
                  0,
                  7200000,
                  false,
                  {"seek 7200000"}},
        ApplyCase{
            "negative", false, sample(false, -5000, kNow, 1), 3000, 7200000, false, {"seek 0"}},
        // The host paused: the follower pauses and seeks within 120 ms.
        ApplyCase{"host paused",
                  false,
                  sample(false, 50000, kNow, 1),
                  50200,
                  7200000,
                  true,
                  {"pause", "seek 50000"}},
        ApplyCase{
            "host plays", false, sample(true, 50000, kNow, 1), 50000, 7200000, false, {"play"}},
        // Buffering tolerates 3.5 s.
        ApplyCase{"not loaded yet", false, sample(true, 5000, kNow, 1), 0, 0, true, {"pause"}},
        ApplyCase{"not loaded, at zero", false, sample(true, 0, kNow, 1), 0, 0, false, {"play"}}),
    [](const auto& info) {
      // GoogleTest takes letters, digits and underscores in these names and requires them to be
      // unique, so two case names must not become equal here; "rate 0.25" turns into rate_0_25.
      std::string name = info.param.name;
      for (char& ch : name) {
        // The cast matters because std::isalnum() is undefined for negative values, which a plain
        // char can hold.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

class WatchParty : public OperationsFixture {
 protected:
  // Short intervals let the polling and publishing of a live room happen many times within a test.
  MavuWatchTimings quick{.poll = 40ms, .publish = 80ms};

  // Runs the event loop while it waits, so timers and network answers get their turn, and gives
  // false after 30 seconds. The condition is called repeatedly and must have no side effects.
  static bool until(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 30000);
  }
};

TEST_F(WatchParty, RevisionsBufferingForcedTolerancesAndFailures) {
  MavuWatchParty party(MavuCinemaOperations(api()), 501);
  ScriptedPlayer player;
  player.position = 10000;
  party.attach(&player);
  // Buffering: 3 s off is within 3.5 s, until a resync asks for 120 ms.
  player.isBuffering = true;
  // The target is 13000 and the player is at 10000, so the 3000 ms between them stay within the
  // buffering tolerance.
  mavuWait(party.applySample(sample(true, 13000, kNow, 1, 5), kNow));
  EXPECT_TRUE(player.steps.isEmpty());
  // 200 ms off would pass even without buffering; the last argument forces the tight tolerance, so
  // the follower is moved.
  mavuWait(party.applySample(sample(true, 10200, kNow, 1, 5), kNow, true));
  EXPECT_EQ(player.steps, QStringList{"seek 10200"});
  EXPECT_EQ(party.lastAppliedRevision(), 5);
  // An older revision is ignored; the same one applies again.
  player.steps.clear();
  // Revision 4 comes after 5 was applied. The sample is some 80 seconds away from the player, so
  // the age of the revision is the one reason to leave it alone.
  mavuWait(party.applySample(sample(true, 90000, kNow, 1, 4), kNow));
  EXPECT_TRUE(player.steps.isEmpty());
  mavuWait(party.applySample(sample(true, 90000, kNow, 1, 5), kNow));
  EXPECT_EQ(player.steps, QStringList{"seek 90000"});
  // A player step that fails leaves the revision unrecorded and says so.
  player.fails = true;
  // The seek throws inside applySample(), which catches it and reports it through error(). With 5
  // still recorded, the same sample can be tried again.
  mavuWait(party.applySample(sample(true, 1000, kNow, 1, 6), kNow));
  EXPECT_EQ(party.lastAppliedRevision(), 5);
  EXPECT_EQ(party.error(), QStringLiteral("Синхронизируем воспроизведение…"));
  // In the background nothing is applied.
  player.fails = false;
  player.steps.clear();
  mavuWait(party.foreground(false));
  // Revision 7 is new, the player works again and is 89 seconds off, so being in the background is
  // what holds the steps back.
  mavuWait(party.applySample(sample(true, 1000, kNow, 1, 7), kNow));
  EXPECT_TRUE(player.steps.isEmpty());
}

TEST_F(WatchParty, RefusesWithoutAPlayerOrWhileInARoom) {
  signInDemo();
  MavuWatchParty film(MavuCinemaOperations(api()), 501, quick);
  // With no player attached, create() ends in an error message, and so does join() with a text of
  // its own.
  mavuWait(film.create());
  EXPECT_EQ(film.error(), QStringLiteral("Синхронный просмотр доступен для видео в плеере MAVU."));
  mavuWait(film.join(QStringLiteral("nope")));
  EXPECT_EQ(film.error(), QStringLiteral("Для подключения сначала откройте видео в плеере MAVU."));
  auto music = MavuWatchParty::music(MavuCinemaOperations(api()),
                                     QStringLiteral("0123456789abcdef0123456789abcdef"));
  mavuWait(music->create());
  EXPECT_EQ(music->error(), QStringLiteral("Сначала загрузите трек для прослушивания."));
  // Zero calls show that the missing player is noticed before any request goes out.
  EXPECT_EQ(callCount(QStringLiteral("mavu/watch/create")), 0);
  EXPECT_EQ(callCount(QStringLiteral("mavu/watch/join")), 0);

  ScriptedPlayer player;
  film.attach(&player);
  mavuWait(film.create());
  ASSERT_TRUE(film.room().has_value());
  // A successful create clears the error left by the earlier attempts.
  EXPECT_FALSE(film.error().has_value());
  EXPECT_TRUE(film.isHost());
  // openRooms() is static, so other parties can see which rooms are in use.
  EXPECT_TRUE(MavuWatchParty::openRooms().contains(film.roomId()));
  // Already in a room, both calls do nothing: the counts below stay at one create and no join.
  mavuWait(film.join(film.roomId()));
  mavuWait(film.create());
  EXPECT_EQ(callCount(QStringLiteral("mavu/watch/create")), 1);
  EXPECT_EQ(callCount(QStringLiteral("mavu/watch/join")), 0);
  // Spaces only: nothing is sent.
  EXPECT_FALSE(mavuWait(film.sendMessage(QStringLiteral("   "))));
  EXPECT_EQ(callCount(QStringLiteral("mavu/watch/message")), 0);

  // A film room joined by a party of another film is left at once.
  MavuWatchParty other(MavuCinemaOperations(api()), 502, quick);
  // The other party needs a player of its own, or the join would stop at the check above and not
  // reach the comparison of films.
  ScriptedPlayer second;
  other.attach(&second);
  // Copied now, because the party gives up its room when it leaves and the id is still needed for
  // the last check.
  const QString room = film.roomId();
  mavuWait(other.join(room));
  EXPECT_EQ(other.error(), QStringLiteral("В комнате выбран другой фильм"));
  EXPECT_FALSE(other.room().has_value());
  EXPECT_EQ(lastCall(QStringLiteral("mavu/watch/leave")).body.value("room_id").toString(), room);
  mavuWait(film.leave());
  EXPECT_FALSE(film.room().has_value());
  EXPECT_FALSE(MavuWatchParty::openRooms().contains(room));
}

TEST_F(WatchParty, AFollowerFollowsTheHostAndTheChat) {
  signInDemo();
  MavuApi ivanApi(options());
  mavuWait(
      MavuSessionOperations(ivanApi).signIn(QStringLiteral("ivan"), QStringLiteral("mavu-friend")));
  MavuWatchParty host(MavuCinemaOperations(api()), 501, quick);
  ScriptedPlayer hostPlayer;
  // Set before the room is created, since create() publishes the player's position right away.
  hostPlayer.position = 30000;
  host.attach(&hostPlayer);
  mavuWait(host.create({QStringLiteral("1003")}));
  ASSERT_TRUE(host.isHost());
  EXPECT_EQ(lastCall(QStringLiteral("mavu/watch/playback")).body.value("position_ms").toInteger(),
            30000);

  MavuWatchParty follower(MavuCinemaOperations(ivanApi), 501, quick);
  ScriptedPlayer ivanPlayer;
  // Starts paused, so that beginning to play can come only from following the host.
  ivanPlayer.isPlaying = false;
  follower.attach(&ivanPlayer);
  mavuWait(follower.join(host.roomId()));
  ASSERT_TRUE(follower.room().has_value());
  EXPECT_FALSE(follower.isHost());
  EXPECT_FALSE(follower.canControl());
  EXPECT_EQ(follower.members().size(), 2);
  // The host's sample: playing from about 30 s.
  ASSERT_TRUE(until([&] { return ivanPlayer.isPlaying; }));
  // Compared with a margin because the target moves on with the age of the sample, and a film up
  // to 1300 ms off is not corrected.
  EXPECT_NEAR(static_cast<double>(ivanPlayer.position), 30000, 1500);

  // The host seeks: a jump publishes at once and the follower follows.
  hostPlayer.jumpTo(600000);
  ASSERT_TRUE(until([&] { return std::llabs(ivanPlayer.position - 600000) < 2000; }));
  // The host pauses.
  hostPlayer.isPlaying = false;
  // Setting the field emits nothing, so the signal is sent by hand; it makes the host publish the
  // pause.
  Q_EMIT hostPlayer.playingChanged();
  ASSERT_TRUE(until([&] { return !ivanPlayer.isPlaying; }));

  // The chat reaches both sides once.
  EXPECT_TRUE(mavuWait(follower.sendMessage(QStringLiteral("  Привет!  "))));
  // Spaces around the text are removed before it is sent.
  EXPECT_EQ(lastCall(QStringLiteral("mavu/watch/message")).body.value("text").toString(),
            QStringLiteral("Привет!"));
  // The sender has its message as soon as the call is done; the host gets it with a later poll.
  ASSERT_EQ(follower.messages().size(), 1);
  ASSERT_TRUE(until([&] { return host.messages().size() == 1; }));
  // A resync reads the room again and must not add the known message a second time.
  mavuWait(follower.resync());
  EXPECT_EQ(follower.messages().size(), 1);

  // The host goes to the background: one publish with playing false.
  hostPlayer.isPlaying = true;
  Q_EMIT hostPlayer.playingChanged();
  // Waits until playing true has been recorded. Without this the next wait would be met at once by
  // the earlier pause and prove nothing.
  ASSERT_TRUE(until([&] {
    return lastCall(QStringLiteral("mavu/watch/playback")).body.value("playing").toBool();
  }));
  mavuWait(host.foreground(false));
  ASSERT_TRUE(until([&] {
    return !lastCall(QStringLiteral("mavu/watch/playback")).body.value("playing").toBool();
  }));

  // The host leaves: the follower becomes host and publishes.
  mavuWait(host.leave());
  // Counted after the host has left, so any further publish must come from the follower.
  const qsizetype published = callCount(QStringLiteral("mavu/watch/playback"));
  // The follower learns from polling that the room is now its own, which also gives it control.
  ASSERT_TRUE(until([&] { return follower.isHost(); }));
  EXPECT_TRUE(follower.canControl());
  ASSERT_TRUE(until([&] { return callCount(QStringLiteral("mavu/watch/playback")) > published; }));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/watch/playback")).body.value("room_id").toString(),
            follower.roomId());
}

TEST_F(WatchParty, ARoomThatIsGoneEndsTheParty) {
  signInDemo();
  MavuWatchParty party(MavuCinemaOperations(api()), 501, quick);
  ScriptedPlayer player;
  party.attach(&player);
  mavuWait(party.create());
  const QString room = party.roomId();
  ASSERT_FALSE(room.isEmpty());
  // Removes the room behind the party's back; the next poll finds it gone.
  model().rooms.remove(room);
  ASSERT_TRUE(until([&] { return party.error().has_value(); }));
  EXPECT_FALSE(party.room().has_value());
  EXPECT_EQ(party.error(), QStringLiteral("Комната не найдена"));
  EXPECT_FALSE(MavuWatchParty::openRooms().contains(room));
  // The leave is waited for because it may still be on its way when the error shows.
  ASSERT_TRUE(until([&] { return callCount(QStringLiteral("mavu/watch/leave")) == 1; }));
  EXPECT_EQ(lastCall(QStringLiteral("mavu/watch/leave")).body.value("room_id").toString(), room);
}

// Sign-out may take the client before the party: the party's leave, which
// runs on after it, then sends nothing and touches nothing of the client.
TEST_F(WatchParty, APartyOutlivingItsClientLeavesWithoutIt) {
  signInDemo();
  // Declared before the party and therefore destroyed after it, so the party's pointer to the
  // player stays valid.
  ScriptedPlayer player;
  auto party = std::make_unique<MavuWatchParty>(MavuCinemaOperations(api()), 501, quick);
  party->attach(&player);
  mavuWait(party->create());
  ASSERT_FALSE(party->roomId().isEmpty());
  // The number before the teardown; the last check expects no further leave.
  const qsizetype leaves = callCount(QStringLiteral("mavu/watch/leave"));
  // The operations use the client, so they go first, then the client, and the party last.
  _operations.clear();
  _api.reset();
  party.reset();
  EXPECT_EQ(callCount(QStringLiteral("mavu/watch/leave")), leaves);
}

TEST_F(WatchParty, AMessageWindowKeepsTheNewestTwoHundredOnce) {
  signInDemo();
  MavuWatchParty party(MavuCinemaOperations(api()), 501, quick);
  ScriptedPlayer player;
  party.attach(&player);
  mavuWait(party.create());
  // A reference into the live room, so the messages appended below are what the next poll reads.
  // It must not be used after rooms have been added or removed.
  MavuServiceModel::Room& room = model().rooms[party.roomId()];
  for (int i = 0; i < 250; ++i) {
    room.messages.append(QJsonObject{{"id", model().nextId()}, {"text", QString::number(i)}});
  }
  ASSERT_TRUE(until([&] { return party.messages().size() == 200; }));
  // Texts run from 0 to 249. Keeping the newest 200 drops 0 to 49, so the window starts at 50.
  EXPECT_EQ(party.messages().first().text, QStringLiteral("50"));
  EXPECT_EQ(party.messages().last().text, QStringLiteral("249"));
}

TEST_F(WatchParty, DisposingInTheMiddleOfACreateLeavesTheRoom) {
  signInDemo();
  auto party = std::make_unique<MavuWatchParty>(MavuCinemaOperations(api()), 501, quick);
  ScriptedPlayer player;
  party->attach(&player);
  const qsizetype rooms = model().rooms.size();
  // The gate holds back the gateway's answer until it is released, which keeps create() in the
  // middle of its work for as long as the test needs.
  auto gate = std::make_shared<MavuGatewayGate>();
  MavuGatewayFault hold = MavuGatewayFault::held(gate);
  // One call is held; later requests are answered normally.
  hold.times = 1;
  gateway.setFault(QStringLiteral("mavu/watch/create"), hold);
  auto creating = party->create();
  // Destroying the party is meaningful only once the request has reached the gateway, as from then
  // on a room may exist that somebody has to leave.
  ASSERT_TRUE(until([&] { return callCount(QStringLiteral("mavu/watch/create")) == 1; }));
  party.reset();
  gate->release();
  // The coroutine has to run to its end without its party, so it is awaited here through the task
  // kept by the test.
  mavuWait(std::move(creating));
  ASSERT_TRUE(until([&] { return callCount(QStringLiteral("mavu/watch/leave")) == 1; }));
  // The same number of rooms as before shows that the one created meanwhile was given up.
  EXPECT_EQ(model().rooms.size(), rooms);
}
