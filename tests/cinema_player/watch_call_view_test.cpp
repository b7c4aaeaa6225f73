// The room panel's call block and the stage's call tile over a scripted
// call: the button labels and actions per mode, the tiles in room order with
// their pictures and statuses, busy, Tab order, and the tile's clamped place.
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include "operations_fixture.h"
#include "screens/cinema/mavu_watch_call_block.h"
#include "screens/cinema/mavu_watch_panel.h"
#include "screens/cinema/mavu_watch_stage.h"
#include "screens/cinema/mavu_watch_video_tile.h"
#include "services/cinema/mavu_watch_party.h"
#include "services/realtime/mavu_video_renderer.h"
#include "still_watch_player.h"

namespace {

using namespace std::chrono_literals;

// A scripted call takes the place of the real one, so the tests set its state by hand and read
// back what the widgets asked of it. The fixture hands it to a party through the party's call
// factory. State flows out through set(), which emits changed and makes the panel and the stage
// read the getters again. Clicks flow back through setMode, toggleMute and switchCamera into one
// list. A click never changes the mode, so each test moves it itself.
class ScriptedCall : public MavuWatchCall {
 public:
  using MavuWatchCall::MavuWatchCall;
  QString callMode = QStringLiteral("none");
  bool callMuted = false;
  bool callBusy = false;
  // Status text by member id. set() does not touch it, so a test edits it first and then calls
  // set() to make the views read it.
  QHash<QString, QString> status;
  // Held by value, so their addresses stay the same for the life of the call and the tests can
  // compare pointers.
  MavuVideoRenderer local;
  MavuVideoRenderer remote;
  // Requested modes and the words "mute" and "switch" share this list, which keeps the order of
  // all clicks.
  QStringList asked;

  // All three values are stored before the signal, because listeners read them back while it is
  // being emitted.
  void set(const QString& mode, bool muted, bool busy) {
    callMode = mode;
    callMuted = muted;
    callBusy = busy;
    Q_EMIT changed();
  }
  QCoro::Task<> reconcile(QList<QJsonObject>, QList<QJsonObject>) override { co_return; }
  // A QCoro task starts running when it is called, so the request is in the list as soon as the
  // click returns, with no wait.
  QCoro::Task<> setMode(QString mode) override {
    asked << mode;
    co_return;
  }
  QCoro::Task<> close() override { co_return; }
  void toggleMute() override { asked << QStringLiteral("mute"); }
  void switchCamera() override { asked << QStringLiteral("switch"); }
  QString mode() const override { return callMode; }
  bool muted() const override { return callMuted; }
  bool busy() const override { return callBusy; }
  QString error() const override { return {}; }
  MavuVideoRenderer* localRenderer() const override {
    return const_cast<MavuVideoRenderer*>(&local);
  }
  // The friend's renderer is returned in every mode, even "none", so the empty tile list expected
  // there is the block's own decision.
  QList<std::pair<QString, MavuVideoRenderer*>> remoteRenderers() const override {
    return {{QStringLiteral("1003"), const_cast<MavuVideoRenderer*>(&remote)}};
  }
  QHash<QString, QString> peerStatus() const override { return status; }
};

// Finishes at once with nobody, so the panel has a friend source that needs no request.
QCoro::Task<QList<MavuWatchFriend>> noFriends() { co_return {}; }

class WatchCallView : public OperationsFixture {
 protected:
  void SetUp() override {
    signInDemo();
    party = std::make_unique<MavuWatchParty>(MavuCinemaOperations(api()), 501,
                                             MavuWatchTimings{.poll = 100ms, .publish = 500ms});
    // Must come before create(), which is where the party asks for its call; the assertion below
    // depends on it. The fixture keeps a bare pointer and never deletes the call.
    party->setCallFactory([this](MavuCinemaOperations&, QString, QString, QObject* parent) {
      call = new ScriptedCall(parent);
      return call;
    });
    party->attach(&player);
    mavuWait(party->create({QStringLiteral("1003"), QStringLiteral("1004")}));
    ASSERT_TRUE(call);
    // Иван and Мария are in the room: Иван with his camera, Мария with
    // nothing on.
    for (qint64 id : {1003, 1004}) {
      // Moves the member straight into the room in the service model, with no join request. The
      // party learns of it from its next poll, every 100 ms here.
      MavuServiceModel::Room& room = model().rooms[party->roomId()];
      room.invited.remove(id);
      room.members.append(id);
    }
    model().rooms[party->roomId()].memberMedia.insert(
        1003, QJsonObject{{"kind", "video"}, {"media_session", "s-ivan"}});
    // Three are the demo account and the two friends. The wait runs the event loop, without which
    // no poll would happen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return party->members().size() == 3; }, 30000));
  }

  // Declared before the party, which is attached to it, so it is destroyed after the party.
  StillWatchPlayer player;
  std::unique_ptr<MavuWatchParty> party;
  ScriptedCall* call = nullptr;
};

TEST_F(WatchCallView, ButtonsAndTilesFollowTheCallMode) {
  MavuWatchPanel panel(*party, &noFriends);
  panel.resize(360, 720);
  panel.show();
  MavuWatchCallBlock& block = *panel.callBlock();
  struct Case {
    const char* mode;
    bool muted;
    const char* microphone;
    bool hangUp;
    bool cameraSwitch;
    QStringList tiles;
    QStringList statuses;
  };
  call->status.insert(QStringLiteral("1003"), QStringLiteral("На связи"));
  // Without a call the microphone button starts one and reads "Микрофон"; during a call its label
  // names what a click will do, mute or unmute. The own tile's status is "Аудио" in audio mode and
  // empty in video mode.
  const QList<Case> cases{
      {"none", false, "Микрофон", false, false, {}, {}},
      {"audio",
       false,
       "Без звука",
       true,
       false,
       {QStringLiteral("Вы"), QStringLiteral("Иван Петров")},
       {QStringLiteral("Аудио"), QStringLiteral("На связи")}},
      {"audio",
       true,
       "Включить звук",
       true,
       false,
       {QStringLiteral("Вы · без звука"), QStringLiteral("Иван Петров")},
       {QStringLiteral("Аудио"), QStringLiteral("На связи")}},
      {"video",
       false,
       "Без звука",
       true,
       true,
       {QStringLiteral("Вы"), QStringLiteral("Иван Петров")},
       {QString(), QStringLiteral("На связи")}},
  };
  // One block goes through all rows, so each row also tests the change from the row before. The
  // last row leaves the call in video mode, which the renderer checks after the loop need.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.muted ? " muted" : ""));
    call->set(QString::fromLatin1(c.mode), c.muted, false);
    EXPECT_EQ(block.microphone()->text(), QString::fromUtf8(c.microphone));
    EXPECT_EQ(block.camera()->text(), QStringLiteral("Камера"));
    // isVisibleTo asks whether the button itself is hidden within the panel, whatever the state of
    // the window.
    EXPECT_EQ(block.hangUp()->isVisibleTo(&panel), c.hangUp);
    EXPECT_EQ(block.switchCamera()->isVisibleTo(&panel), c.cameraSwitch);
    QStringList names;
    QStringList statuses;
    for (MavuWatchVideoTile* tile : block.tiles()) {
      names << tile->name();
      statuses << tile->status();
    }
    EXPECT_EQ(names, c.tiles);
    EXPECT_EQ(statuses, c.statuses);
  }
  // In video mode the own tile shows the capture mirrored; Иван's, his picture.
  ASSERT_EQ(block.tiles().size(), 2);
  EXPECT_EQ(block.tiles().at(0)->renderer(), &call->local);
  EXPECT_TRUE(block.tiles().at(0)->mirrored());
  EXPECT_EQ(block.tiles().at(1)->renderer(), &call->remote);
  EXPECT_FALSE(block.tiles().at(1)->mirrored());
  // No status yet: connecting.
  call->status.clear();
  call->set(QStringLiteral("audio"), false, false);
  EXPECT_EQ(block.tiles().at(1)->status(), QStringLiteral("Подключение…"));
  // This tile held the local renderer in video mode, so audio mode has to take it away again.
  EXPECT_EQ(block.tiles().at(0)->renderer(), nullptr);

  // Tab walks the buttons in reading order.
  call->set(QStringLiteral("video"), false, false);
  block.microphone()->setFocus();
  QList<QWidget*> walked{block.microphone()};
  for (int i = 0; i < 3; ++i) {
    QWidget* next = walked.last()->nextInFocusChain();
    // The focus chain is a ring through the whole window that includes hidden and unfocusable
    // widgets, so those that Tab would pass over are skipped here.
    while (!next->isVisible() || !(next->focusPolicy() & Qt::TabFocus))
      next = next->nextInFocusChain();
    walked << next;
  }
  EXPECT_EQ(walked, (QList<QWidget*>{block.microphone(), block.camera(), block.switchCamera(),
                                     block.hangUp()}));

  // Actions per mode.
  call->asked.clear();
  call->set(QStringLiteral("none"), false, false);
  block.microphone()->click();
  block.camera()->click();
  call->set(QStringLiteral("audio"), false, false);
  block.microphone()->click();
  block.camera()->click();
  call->set(QStringLiteral("video"), false, false);
  block.camera()->click();
  block.switchCamera()->click();
  block.hangUp()->click();
  // With no call, the two buttons ask for audio and video. In audio they ask for mute and video.
  // In video the camera button falls back to audio, then come the switch and "none" for hanging
  // up.
  EXPECT_EQ(call->asked,
            (QStringList{"audio", "video", "mute", "video", "audio", "switch", "none"}));

  // Busy: every button off, the bar on.
  call->set(QStringLiteral("audio"), false, true);
  // The camera switch is left out because audio mode hides it.
  for (QPushButton* button : {block.microphone(), block.camera(), block.hangUp()})
    EXPECT_FALSE(button->isEnabled());
  EXPECT_TRUE(block.findChild<QProgressBar*>()->isVisibleTo(&panel));
}

TEST_F(WatchCallView, TheStageTileFeaturesTheFriendsCameraAndStaysInside) {
  QWidget surface;
  surface.resize(800, 450);
  int opened = 0;
  // The stage is given a pointer to surface, so surface is declared first and outlives it.
  MavuWatchStage stage(
      *party, [&] { ++opened; }, &surface);
  // A child is not visible until its window is shown, so without this the hidden tile below would
  // prove nothing.
  surface.show();
  stage.place(surface.size(), false);
  EXPECT_FALSE(stage.callTile()->isVisible());
  // The own call is audio only and muted, yet the tile still shows the friend's picture.
  call->set(QStringLiteral("audio"), true, false);
  ASSERT_TRUE(stage.callTile()->isVisible());
  EXPECT_EQ(stage.callTile()->name(), QStringLiteral("Иван Петров"));
  EXPECT_EQ(stage.callTile()->renderer(), &call->remote);
  EXPECT_EQ(stage.callTile()->geometry(), QRect(800 - 158 - 12, 8, 158, 107));
  QTest::mouseClick(stage.callTile(), Qt::LeftButton);
  EXPECT_EQ(opened, 1);
  // The room panel beside the picture covers its right 360 pixels.
  stage.setCoveredRight(360);
  // The left edge moves from 630 to 270, by exactly the covered 360 pixels. Uncovering must bring
  // it back to 630.
  EXPECT_EQ(stage.callTile()->geometry(), QRect(800 - 360 - 158 - 12, 8, 158, 107));
  stage.setCoveredRight(0);
  EXPECT_EQ(stage.callTile()->geometry(), QRect(800 - 158 - 12, 8, 158, 107));

  // The offset is counted from the default place at the top right, and covered is the width hidden
  // at the right edge.
  struct Case {
    QSize area;
    bool fullscreen;
    QPoint offset;
    QRect place;
    int covered = 0;
  };
  // Fullscreen lowers the default top from 8 to 66. Huge offsets are clamped: the left edge stops
  // at 8, the right at 800 - 158 - 9 = 633 and the bottom at 450 - 107 - 9 = 334. With 360
  // covered, the right limit becomes 273. A cover wider than the whole area gives a left edge of
  // 0, not a negative one.
  for (const Case& c : {Case{{800, 450}, false, {0, 0}, {630, 8, 158, 107}},
                        Case{{800, 450}, true, {0, 0}, {630, 66, 158, 107}},
                        Case{{800, 450}, false, {-5000, 5000}, {8, 334, 158, 107}},
                        Case{{800, 450}, false, {5000, -5000}, {633, 8, 158, 107}},
                        // Smaller than the margins: inside, never crossed bounds.
                        Case{{60, 40}, false, {0, 0}, {0, 0, 100, 68}},
                        // Beside the room panel: clear of it, as large.
                        Case{{800, 450}, false, {0, 0}, {270, 8, 158, 107}, 360},
                        Case{{800, 450}, false, {5000, 0}, {273, 8, 158, 107}, 360},
                        Case{{800, 450}, false, {0, 0}, {0, 8, 158, 107}, 5000}}) {
    // Static, so the place follows from the four arguments alone and needs no shown widget.
    EXPECT_EQ(MavuWatchStage::tilePlace(c.area, c.fullscreen, c.offset, c.covered), c.place)
        << c.area.width() << "x" << c.area.height();
  }
}

}  // namespace
