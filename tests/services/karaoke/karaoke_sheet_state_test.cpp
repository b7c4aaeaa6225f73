// The karaoke sheet's state against the local gateway: the lyric status
// flow with its polls, stale replies dropped on a track change, the empty
// state without a track, and starts of the practice that must do nothing.
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "base/mavu_assistant_mic.h"
#include "fake_music_backend.h"
#include "operations_fixture.h"
#include "services/karaoke/mavu_karaoke_practice.h"
#include "services/karaoke/mavu_karaoke_sheet_state.h"

using namespace std::chrono_literals;

// Each test builds its own state, or none, over a player with a fake backend and the gateway's
// signed-in client. What the tests see therefore comes from real requests to the gateway, while no
// sound is played.
class KaraokeSheet : public OperationsFixture {
 protected:
  void SetUp() override {
    signInDemo();
    auto backend = std::make_unique<FakeMusicBackend>();
    // The player takes ownership of the backend in the next statement, so the raw pointer is taken
    // first and is valid only as long as the player keeps the backend.
    fake = backend.get();
    player = std::make_unique<MavuMusicPlayer>(api(), std::move(backend),
                                               fakePlayerOptions(folder.path()));
    mavuWait(player->library().load());
    // Two tracks the player adopts, known to the gateway too.
    QList<QJsonObject> tracks;
    QJsonArray served;
    for (const char c : {'a', 'b'}) {
      const QJsonObject track{{"id", QString(32, QLatin1Char(c))},
                              {"mime", "audio/mpeg"},
                              {"title", QString(QLatin1Char(c))},
                              {"published", true}};
      tracks.append(track);
      served.append(track);
    }
    // The same two tracks go to both sides: the gateway must know the ids it is asked about, and
    // the player needs them in its library for playIndex(0) and playIndex(1).
    model().tracks = served;
    player->library().cacheCatalog(tracks);
  }
  void TearDown() override {
    // The state is built on a reference to the player, so it goes before the player is disposed.
    // The player can be null if the set-up stopped early.
    state.reset();
    if (player) player->dispose();
  }
  void waitFor(const std::function<bool()>& done) {
    // Gives up after 400 rounds of 50 ms, about 20 s, without failing the test, so callers check
    // the outcome themselves. The condition is tested again after each round, so a change
    // signalled between two spies is noticed at the latest when the wait runs out. The state must
    // exist before the call.
    for (int i = 0; i < 400 && !done(); ++i) {
      QSignalSpy spy(state.get(), &MavuKaraokeSheetState::changed);
      spy.wait(50);
    }
  }

  // Declared before the player so that it is destroyed after it, and the directory outlives its
  // user.
  QTemporaryDir folder;
  FakeMusicBackend* fake = nullptr;
  std::unique_ptr<MavuMusicPlayer> player;
  std::unique_ptr<MavuKaraokeSheetState> state;
  // Short intervals let several polls pass within a fraction of a second.
  MavuKaraokeTimings timings{.lyricsPoll = 20ms, .stemsPoll = 20ms, .followResume = 20ms};
};

TEST_F(KaraokeSheet, WithoutATrackItAsksNothing) {
  state = std::make_unique<MavuKaraokeSheetState>(*player, timings);
  EXPECT_EQ(state->status(), "empty");
  EXPECT_EQ(state->message(), "Сначала выберите песню в музыкальном плеере.");
  EXPECT_TRUE(gateway.callsTo("mavu/music/action").isEmpty());
}

TEST_F(KaraokeSheet, PollsWhileQueuedAndShowsTheLinesWhenReady) {
  mavuWait(player->playIndex(0));
  // Forgets the calls made by opening the track, so the list below holds only what the sheet asked
  // for.
  gateway.clearCalls();
  state = std::make_unique<MavuKaraokeSheetState>(*player, timings);
  EXPECT_EQ(state->status(), "loading");
  waitFor([&] { return state->status() == "ready"; });
  ASSERT_EQ(state->status(), "ready");
  EXPECT_FALSE(state->lines().isEmpty());
  EXPECT_EQ(state->languages(), (QStringList{"en", "de", "ru", "uk"}));
  EXPECT_EQ(state->languageNote(), "Русский · определён автоматически");
  QList<MavuGatewayCall> calls;
  for (const MavuGatewayCall& call : gateway.callsTo("mavu/music/action")) {
    // Other actions share this endpoint and are told apart by the body.
    if (call.body.value("action") == "lyrics") calls.append(call);
  }
  ASSERT_GE(calls.size(), 3);
  // The first request asks for the text to be generated; the last poll only asks how far it is.
  EXPECT_TRUE(calls.first().body.value("generate").toBool());
  EXPECT_FALSE(calls.last().body.value("generate").toBool());
  // Section headings only where the section changes.
  EXPECT_EQ(state->headingAt(0), "Куплет");
  EXPECT_EQ(state->headingAt(1), std::nullopt);
  EXPECT_EQ(state->headingAt(2), "Припев");

  // At exactly its start a line is already the active one and the cue says to sing.
  state->updatePosition(state->lines().first().start());
  EXPECT_EQ(state->activeLine(), 0);
  EXPECT_EQ(state->cue().kind, MavuKaraokeSheetState::CueKind::sing);
  // At 500 ms there are 1.5 s left, and the countdown rounds them up to 2.
  state->updatePosition(500);
  EXPECT_EQ(state->cue().kind, MavuKaraokeSheetState::CueKind::countdown);
  EXPECT_EQ(state->cue().seconds, 2);  // the first line starts at 2 s

  state->chooseLanguage("en");
  // The status was ready before the choice too, so the condition also names the language.
  waitFor([&] { return state->status() == "ready" && state->requestedLanguage() == "en"; });
  EXPECT_EQ(state->languageNote(), "Английский · выбран вручную");
}

TEST_F(KaraokeSheet, ATrackChangeDropsTheOldReply) {
  mavuWait(player->playIndex(0));
  state = std::make_unique<MavuKaraokeSheetState>(*player, timings);
  ASSERT_TRUE(state->trackId());
  // A copy, because the state's own id moves on with the track.
  const QString first = *state->trackId();
  // Switched without waiting for the first track's text, so its request may still be open. The new
  // track must start with no lines and reach ready by itself.
  mavuWait(player->playIndex(1));
  ASSERT_TRUE(state->trackId());
  EXPECT_NE(*state->trackId(), first);
  EXPECT_EQ(state->status(), "loading");
  EXPECT_TRUE(state->lines().isEmpty());
  waitFor([&] { return state->status() == "ready"; });
  EXPECT_EQ(state->status(), "ready");
}

TEST_F(KaraokeSheet, AFailedRequestKeepsTheLinesAndSaysSo) {
  mavuWait(player->playIndex(0));
  state = std::make_unique<MavuKaraokeSheetState>(*player, timings);
  waitFor([&] { return state->status() == "ready"; });
  const auto lines = state->lines();
  // Set only after the first text has arrived, since that load uses the same endpoint and would
  // fail too.
  gateway.setFault("mavu/music/action", MavuGatewayFault::httpStatus(503));
  state->recogniseAgain();
  waitFor([&] { return state->status() == "error"; });
  EXPECT_EQ(state->message(), "Не удалось загрузить текст. Проверьте подключение.");
  EXPECT_EQ(state->lines(), lines);
}

TEST_F(KaraokeSheet, APracticeWithoutAMixDoesNothing) {
  mavuWait(player->playIndex(0));
  // The track is open but its mix was never enabled, so the start has to return before it needs a
  // microphone; the factory here has only a null one to give. The practice is local and so is gone
  // before the player is disposed.
  MavuKaraokePractice practice(*player, {},
                               [] { return std::unique_ptr<MavuMicrophoneCapture>(); });
  mavuWait(practice.start());
  EXPECT_EQ(practice.status(), KaraokePracticeStatus::idle);
  EXPECT_FALSE(practice.message());
  EXPECT_EQ(mavuAssistantMicBlocks(), 0);
}

// A client that knows the service as localhost (the demo program) is given
// the stems on its own site, where the download takes them from; a client
// of 127.0.0.1 on that one.
TEST_F(KaraokeSheet, TheStemsAreOfferedOnTheSiteTheClientSpokeTo) {
  const QString id(32, QLatin1Char('a'));
  const MavuKaraokeMixReply direct = mavuWait(MavuKaraokeOperations(api()).karaokeMix(id, false));
  ASSERT_EQ(direct.status, QStringLiteral("ready"));
  // The closing slash makes the whole host and port match, not just a beginning of them. A missing
  // address becomes an empty string and fails the check.
  EXPECT_TRUE(direct.url.value_or(QString()).startsWith(gateway.baseUrl() + "/"));

  MavuApiOptions local = options();
  local.baseUrl = gateway.localhostUrl();
  MavuApi localApi(local);
  // The second client takes over the session instead of signing in, so the two differ only in the
  // address they use.
  localApi.setSessionToken(api().sessionToken());
  const MavuKaraokeMixReply reply = mavuWait(MavuKaraokeOperations(localApi).karaokeMix(id, false));
  ASSERT_EQ(reply.status, QStringLiteral("ready"));
  EXPECT_TRUE(reply.url.value_or(QString()).startsWith(gateway.localhostUrl() + "/"))
      << reply.url.value_or(QString()).toStdString();
}
