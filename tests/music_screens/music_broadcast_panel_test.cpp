// "Музыка в статусе" over the player and the local gateway: the state line
// and card label rules, and the panel following the broadcast from off to
// live, a pause, a failure and its retry.
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "operations_fixture.h"
#include "screens/music/mavu_music_broadcast_panel.h"
#include "screens/music/mavu_music_player_sheet.h"
#include "services/music/fake_music_backend.h"
#include "services/music/mavu_music_player.h"
#include "services/music/mavu_music_session.h"
#include "widgets/activity/mavu_music_status_card.h"
#include "widgets/common/mavu_switch.h"

namespace {

// Checks the music status panel first as bare text rules, then on a player with a fake backend,
// and last inside a profile window that follows the session's player. Activity requests go to the
// test gateway, so the panel's words can be compared with what was really sent. After switching or
// playing, the tests settle until the broadcast stops syncing, and only then read the resulting
// line or count requests.
constexpr int kMusicBroadcastPanelWait = 20000;
const QString kActivity = QStringLiteral("mavu/profile/activity");

}  // namespace

// The rows fix the order of precedence. For the line, a failure beats syncing (row one has both)
// and syncing beats live (row three); enabled chooses between the updating and the hiding wording.
// When enabled but idle, shown decides between the pause line and the invitation to play; when
// disabled and idle, the line is the general invitation even with shown true.
TEST(MusicBroadcastPanelRules, StateLineAndCardLabelTakeTheFirstMatch) {
  const struct {
    bool enabled, syncing, failed, live, shown;
    const char* line;
  } lines[] = {
      {true, true, true, false, true, "Не удалось обновить статус"},
      {false, false, true, false, false, "Не удалось скрыть статус"},
      {true, true, false, true, true, "Обновляем статус…"},
      {false, true, false, false, false, "Скрываем статус…"},
      {true, false, false, true, true, "Трек виден в профиле и чатах"},
      {true, false, false, false, false, "Включите музыку — трек появится в статусе"},
      {true, false, false, false, true, "На паузе музыкальный статус скрывается"},
      {false, false, false, false, true, "Показывайте друзьям, что слушаете"},
  };
  for (const auto& row : lines) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(MavuMusicBroadcastPanel::stateLine(row.enabled, row.syncing, row.failed, row.live,
                                                 row.shown),
              QString::fromUtf8(row.line));
  }
  // Live wins even with the three other flags set, and a failure wins over syncing and a preview.
  // Syncing or a preview alone is enough for "Готовим трансляцию"; "На паузе" is left for when all
  // four are false.
  const struct {
    bool live, syncing, failed, previewed;
    const char* label;
  } labels[] = {
      {true, true, true, true, "Вы слушаете"},
      {false, true, true, true, "Не транслируется"},
      {false, true, false, false, "Готовим трансляцию"},
      {false, false, false, true, "Готовим трансляцию"},
      {false, false, false, false, "На паузе"},
  };
  for (const auto& row : labels) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(MavuMusicBroadcastPanel::cardLabel(row.live, row.syncing, row.failed, row.previewed),
              QString::fromUtf8(row.label));
  }
}

class MusicBroadcastPanel : public OperationsFixture {
 protected:
  void SetUp() override {
    signInDemo();
    auto backend = std::make_unique<FakeMusicBackend>();
    fake = backend.get();
    player = std::make_unique<MavuMusicPlayer>(api(), std::move(backend),
                                               fakePlayerOptions(folder.path()));
    wait(player->library().load());
    // The demo's catalogue: the library follows the service once signed in.
    wait(player->refresh());
    // The tests play index 0, so an empty catalogue stops here and not in a confusing later check.
    ASSERT_FALSE(player->tracks().isEmpty());
  }
  void TearDown() override {
    // The player is null after the profile test, which hands it to the session; disposing the
    // session then covers it.
    if (player) player->dispose();
    session.dispose();
  }
  void settle() { settleOn(*player); }
  // Takes the player as an argument because the fixture's own pointer is empty once the session
  // has adopted it.
  static void settleOn(MavuMusicPlayer& music) {
    // The spy exists before syncing is first read, so a change in between is not missed. One
    // signal need not mean the end of syncing, hence the loop; each wait has its own 20 seconds.
    QSignalSpy changed(&music.broadcast(), &MavuMusicBroadcast::changed);
    while (music.broadcast().syncing()) ASSERT_TRUE(changed.wait(kMusicBroadcastPanelWait));
  }

  QTemporaryDir folder;
  FakeMusicBackend* fake = nullptr;
  std::unique_ptr<MavuMusicPlayer> player;
  MavuMusicSession session;
};

TEST_F(MusicBroadcastPanel, FollowsTheBroadcastFromOffToLiveAndThroughAFailure) {
  int taps = 0;
  MavuMusicBroadcastPanel panel(*player, [&] { ++taps; });
  EXPECT_EQ(panel.stateText(), "Показывайте друзьям, что слушаете");
  EXPECT_FALSE(panel.card());
  EXPECT_FALSE(panel.retryButton()->isVisibleTo(&panel));

  panel.toggle()->click();
  EXPECT_TRUE(player->broadcast().enabled());
  settle();
  // Switching on with nothing playing sends no request; the first one goes out when a track
  // starts.
  EXPECT_EQ(callCount(kActivity), 0);
  EXPECT_EQ(panel.stateText(), "Включите музыку — трек появится в статусе");
  EXPECT_FALSE(panel.card());

  wait(player->playIndex(0));
  settle();
  ASSERT_EQ(callCount(kActivity), 1);
  const QString title = player->currentTitle();
  EXPECT_EQ(
      gateway.callsTo(kActivity).last().body.value("music_presence").toObject().value("title"),
      title);
  EXPECT_EQ(panel.stateText(), "Трек виден в профиле и чатах");
  ASSERT_TRUE(panel.card());
  EXPECT_EQ(panel.card()->titleText(), title);

  // Paused: the status is cleared, the card keeps the current track.
  wait(player->toggle());
  settle();
  EXPECT_EQ(panel.stateText(), "На паузе музыкальный статус скрывается");
  ASSERT_TRUE(panel.card());

  // A failed renewal: the error line and "Повторить", which sends again.
  answerOnce(kActivity, QJsonObject{{"status", "error"}, {"message", "Нет"}}, 503);
  wait(player->toggle());
  settle();
  EXPECT_EQ(panel.stateText(), "Не удалось обновить статус");
  ASSERT_TRUE(panel.retryButton()->isVisibleTo(&panel));
  // Counted after the failed request has settled, so sent + 1 means the retry sent exactly one
  // more.
  const qsizetype sent = callCount(kActivity);
  panel.retryButton()->click();
  settle();
  EXPECT_EQ(callCount(kActivity), sent + 1);
  EXPECT_EQ(panel.stateText(), "Трек виден в профиле и чатах");
  EXPECT_FALSE(panel.retryButton()->isVisibleTo(&panel));

  // Switched off from the panel: the clear goes out, the card leaves.
  panel.toggle()->click();
  settle();
  EXPECT_FALSE(player->broadcast().enabled());
  // The clear has to carry an explicit null title: in Qt a missing key reads as undefined, for
  // which isNull() is false.
  EXPECT_TRUE(gateway.callsTo(kActivity)
                  .last()
                  .body.value("music_presence")
                  .toObject()
                  .value("title")
                  .isNull());
  EXPECT_EQ(panel.stateText(), "Показывайте друзьям, что слушаете");
  EXPECT_FALSE(panel.card());
  // The callback belongs to a tap on the card, so the clicks on the switch and the retry button
  // must leave it at zero.
  EXPECT_EQ(taps, 0);
}

TEST_F(MusicBroadcastPanel, TheProfilesPanelFollowsTheSessionsPlayerAndItsCardOpensThePlayer) {
  QWidget window;
  window.resize(480, 640);
  QWidget* holder = makeMavuBroadcastPanel(session, &window);
  ASSERT_EQ(holder->parent(), &window);
  window.show();
  // No player yet: nothing to switch.
  EXPECT_FALSE(holder->isVisibleTo(&window));
  EXPECT_FALSE(holder->findChild<MavuMusicBroadcastPanel*>());

  // Adopting moves the player into the session and empties the fixture's pointer, so its address
  // is kept first.
  MavuMusicPlayer* own = player.get();
  session.adopt(std::move(player));
  // Checked with no wait: the holder must build and show its panel during adopt itself.
  EXPECT_TRUE(holder->isVisibleTo(&window));
  auto* panel = holder->findChild<MavuMusicBroadcastPanel*>();
  ASSERT_TRUE(panel);
  panel->toggle()->click();
  wait(own->playIndex(0));
  settleOn(*own);
  ASSERT_TRUE(panel->card());
  EXPECT_EQ(panel->stateText(), "Трек виден в профиле и чатах");

  // The card's tap opens the full player over the profile.
  QTest::mouseClick(panel->card(), Qt::LeftButton);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return mavuMusicPlayerVisible(*own); }, kMusicBroadcastPanelWait));
  ASSERT_TRUE(window.findChild<MavuMusicPlayerSheet*>());

  // Signing out disposes the player: the panel goes with it, nothing is left
  // pointing at the player.
  QPointer<MavuMusicBroadcastPanel> gone(panel);
  // Two guards with different timing: the panel must be gone as soon as dispose returns, while the
  // player may be deleted later through the event loop, so only that one is waited for.
  QPointer<MavuMusicPlayer> disposed(own);
  session.dispose();
  EXPECT_FALSE(gone);
  EXPECT_FALSE(holder->isVisibleTo(&window));
  ASSERT_TRUE(QTest::qWaitFor([&] { return disposed.isNull(); }, kMusicBroadcastPanelWait));
  EXPECT_FALSE(holder->findChild<MavuMusicBroadcastPanel*>());
}
