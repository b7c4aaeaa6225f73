// The story viewer's state: a stepped clock drives the progress; pictures
// load through a gate the suite opens; videos and music play in libmpv with
// null outputs from clips made here and served by the local gateway.
#include <QCoro/QCoroSignal>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "media_player/mavu_null_outputs.h"
#include "media_player/mavu_test_clip.h"
#include "operations_fixture.h"
#include "services/gateway/mavu_playback_focus.h"
#include "services/stories/mavu_story_operations.h"
#include "services/stories/mavu_story_records.h"
#include "services/stories/mavu_story_viewer_state.h"

namespace {

// Milliseconds. It limits real waiting for loads and players; the progress of pictures and texts
// runs on the stepped clock instead.
constexpr int kStoryViewerStateWait = 30000;

// Takes its arguments by value, because they must live in the coroutine while it is suspended.
// With no gate, or one already open, it finishes without waiting. The result was settled by the
// caller before the wait; the gate delays it and does not change it.
QCoro::Task<bool> afterGate(QPointer<MavuGatewayGate> gate, bool loaded) {
  if (gate && !gate->isOpen()) co_await qCoro(gate.data(), &MavuGatewayGate::released);
  co_return loaded;
}

// A story with no type or source, so it needs no download. The duration is in seconds, while the
// state reports milliseconds.
QJsonObject card(const QString& id, int duration = 5) {
  return QJsonObject{{"id", id}, {"text", "Карточка " + id}, {"duration", duration}};
}

}  // namespace

// Builds viewers whose outside world is under the test's control: time moves through step,
// pictures wait for imageGate or fail through brokenImages, and reported views collect in viewed.
// The viewers capture the fixture, so they must not outlive it; the tests keep them as locals.
class StoryViewer : public OperationsFixture {
 protected:
  // A viewer over `stories` on the stepped clock, pages opened as asked.
  std::unique_ptr<MavuStoryViewerState> viewer(QList<QJsonObject> stories, int index = 0,
                                               MavuStoryViewerActions actions = {}) {
    // Filled in only when the test gave none, so a test with its own vote or delete actions still
    // has its views recorded.
    if (!actions.onViewed)
      actions.onViewed = [this](const mavu::stories::StoryRecord& s) { viewed.append(s.map); };
    auto state = std::make_unique<MavuStoryViewerState>(mavu::stories::readStoryRecords(stories),
                                                        index, actions);
    // Set before any test calls start, so progress is measured on the stepped clock from its first
    // moment.
    state->setClock([this] { return clock; });
    // The broken list is read when a load is asked for, so addresses must be inserted before their
    // story is opened.
    state->setImageLoader(
        [this](QUrl url) { return afterGate(imageGate, !brokenImages.contains(url.toString())); });
    // Plays the part of the page view: the state asks for a page, and this opens it at once.
    // Without the connection a tap or a finished story would leave the index where it was. The
    // state is also the context object, so the connection ends with it.
    QObject::connect(state.get(), &MavuStoryViewerState::pageRequested, state.get(),
                     [raw = state.get()](int page) { raw->open(page); });
    return state;
  }
  // Moves the time first and ticks second; in the other order the tick would still see the old
  // time.
  void step(MavuStoryViewerState& state, qint64 ms) {
    clock += ms;
    state.tick();
  }

  qint64 clock = 0;
  // Null by default, which lets pictures load without waiting. It does not own the gate.
  QPointer<MavuGatewayGate> imageGate;
  QSet<QString> brokenImages;
  QList<QJsonObject> viewed;
};

TEST_F(StoryViewer, StartsWhereAskedAndMovesByTapZones) {
  // Index 9 in a list of three is clamped to the last one, 2.
  auto clamped = viewer({card("1"), card("2"), card("3")}, 9);
  EXPECT_EQ(clamped->index(), 2);
  EXPECT_TRUE(viewer({})->isEmpty());

  auto state = viewer({card("1"), card("2"), card("3")}, 1);
  QSignalSpy closes(state.get(), &MavuStoryViewerState::closeRequested);
  state->start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->ready(); }, kStoryViewerStateWait));
  // The back zone ends between 34 and 35 percent of the width: 34 of 100 goes from story 1 to
  // story 0, and 35 of 100 further down goes forward.
  state->tap(34, 100);
  EXPECT_EQ(state->index(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->ready(); }, kStoryViewerStateWait));
  // Puts 2 of the 5 seconds on the bar, so that the return to zero after the tap can be seen.
  step(*state, 2000);
  state->tap(34, 100);  // the first story restarts
  EXPECT_EQ(state->index(), 0);
  EXPECT_DOUBLE_EQ(state->progress(), 0);
  EXPECT_TRUE(state->progressRunning());
  state->tap(35, 100);
  EXPECT_EQ(state->index(), 1);
  state->move(+1);
  // The first move reaches index 2, the last story. This one has nowhere to go and asks for the
  // viewer to be closed.
  state->move(+1);
  EXPECT_EQ(closes.size(), 1);
}

TEST_F(StoryViewer, ProgressFollowsTheClockAndFreezesWhileHeld) {
  auto state = viewer({card("1", 5), card("2", 45)});
  state->start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->ready(); }, kStoryViewerStateWait));
  step(*state, 2500);
  // 2500 of 5000 ms.
  EXPECT_DOUBLE_EQ(state->progress(), 0.5);
  state->hold(true);
  // Ten seconds is twice the whole story, so any held time that leaked in would end it.
  step(*state, 10000);
  EXPECT_DOUBLE_EQ(state->progress(), 0.5);
  state->hold(false);
  step(*state, 1250);
  // 2500 ms before the hold and 1250 after it make 3750 of 5000; the held time is left out.
  EXPECT_DOUBLE_EQ(state->progress(), 0.75);
  // Reaches exactly 5000 ms, and the tick that sees the full duration moves on to the next story.
  step(*state, 1250);
  EXPECT_EQ(state->index(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->ready(); }, kStoryViewerStateWait));
  // The record asks for 45 seconds, but the duration is capped at 30.
  EXPECT_EQ(state->progressDuration(), 30000);
  // Minimising stops it; returning resumes it.
  step(*state, 3000);
  state->setForeground(false);
  step(*state, 9000);
  // 3000 of 30000 ms; the 9000 ms in the background add nothing. After the return, 3000 more give
  // 0.2.
  EXPECT_DOUBLE_EQ(state->progress(), 0.1);
  state->setForeground(true);
  step(*state, 3000);
  EXPECT_DOUBLE_EQ(state->progress(), 0.2);
}

TEST_F(StoryViewer, HoldDuringALoadKeepsTheProgressStill) {
  auto gate = std::make_unique<MavuGatewayGate>();
  imageGate = gate.get();
  QJsonObject photo{{"id", "5"}, {"type", "photo"}, {"source", "https://cdn.example/p.jpg"}};
  auto state = viewer({photo});
  state->start();
  // The picture is still behind the gate, so the hold is already on when the load ends. Becoming
  // ready must not start the bar over it.
  state->hold(true);
  gate->release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->ready(); }, kStoryViewerStateWait));
  EXPECT_FALSE(state->progressRunning());
  // A hold stops the progress but does not put off the view: the story is on the screen.
  EXPECT_EQ(viewed.size(), 1);
  state->hold(false);
  EXPECT_TRUE(state->progressRunning());
}

TEST_F(StoryViewer, ReportsOneViewPerOpeningAndOnlyOnSuccess) {
  brokenImages.insert(QStringLiteral("https://cdn.example/broken.jpg"));
  // The card succeeds and the other three fail in different ways: a plain http address, a picture
  // whose loader answers false, and an https address with a user name in it.
  const QList<QJsonObject> stories = {
      card("1"),
      {{"id", "2"}, {"type", "photo"}, {"source", "http://cdn.example/p.jpg"}},
      {{"id", "3"}, {"type", "photo"}, {"source", "https://cdn.example/broken.jpg"}},
      {{"id", "4"}, {"type", "video"}, {"source", "https://user@cdn.example/v.mp4"}},
  };
  auto state = viewer(stories);
  state->start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->ready(); }, kStoryViewerStateWait));
  state->hold(true);
  state->hold(false);
  // Letting go of a hold resumes the same opening and reports no second view.
  EXPECT_EQ(viewed.size(), 1);
  for (int i = 1; i <= 3; ++i) {
    state->open(i);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->failed(); }, kStoryViewerStateWait)) << i;
    EXPECT_FALSE(state->progressRunning());
  }
  // Still the one view of the card; none of the three failures added to it.
  EXPECT_EQ(viewed.size(), 1);
  // Minimised while it loads: the view waits for the return.
  state->setForeground(false);
  // Opening the first story again is a new opening, so it earns a view of its own once the viewer
  // is back in front.
  state->open(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->ready(); }, kStoryViewerStateWait));
  EXPECT_EQ(viewed.size(), 1);
  state->setForeground(true);
  EXPECT_EQ(viewed.size(), 2);
}

TEST_F(StoryViewer, DownwardDragClosesPastItsShare) {
  auto state = viewer({card("1")});
  state->start();
  QSignalSpy closes(state.get(), &MavuStoryViewerState::closeRequested);
  state->dragStart();
  state->dragUpdate(170, 1000);
  // An upward movement takes nothing off the offset, which stays at 170.
  state->dragUpdate(-60, 1000);
  EXPECT_DOUBLE_EQ(state->dragOffset(), 170);
  // Released at 170 of 1000 the page springs back, and at 190 of 1000 it closes, so the share that
  // closes lies between 17 and 19 percent.
  state->dragEnd(100, 1000);
  EXPECT_EQ(closes.size(), 0);
  EXPECT_DOUBLE_EQ(state->dragOffset(), 0);
  EXPECT_FALSE(state->holding());
  state->dragStart();
  state->dragUpdate(190, 1000);
  state->dragEnd(100, 1000);
  EXPECT_EQ(closes.size(), 1);
  state->dragStart();
  state->dragUpdate(5000, 1000);
  // However far the finger goes, the offset stops at 55 percent of the height: 550 of 1000.
  EXPECT_DOUBLE_EQ(state->dragOffset(), 550);
}

TEST_F(StoryViewer, VotesAndDeletesThroughTheHost) {
  signInDemo();
  MavuStoryOperations& stories = operations<MavuStoryOperations>();
  // A story taken from the service, so the votes below are accepted or refused by the gateway and
  // not by a stub.
  const QJsonObject ivans = mavuWait(stories.stories()).first().map;
  MavuStoryViewerActions actions;
  actions.onVote = [&stories](mavu::stories::StoryRecord story, int option) {
    return stories.voteStory(story.id, option);
  };
  actions.onDelete = [&stories](mavu::stories::StoryRecord story) {
    return stories.deleteStory(story.id);
  };
  QJsonObject mine = ivans;
  mine.insert("mine", true);  // the service refuses: not the author
  auto state = viewer({ivans, mine}, 0, actions);
  QSignalSpy notices(state.get(), &MavuStoryViewerState::notice);
  QSignalSpy closes(state.get(), &MavuStoryViewerState::closeRequested);
  state->start();
  mavuWait(state->vote(2));
  // Shown from the record, and kept in the map the next vote sends.
  EXPECT_EQ(state->stories().at(0).poll.voted, 2);
  EXPECT_EQ(state->stories().at(0).poll.count(2), 1);
  EXPECT_EQ(mavu::stories::storyPoll(state->stories().at(0).map).voted, 2);
  // The story already carries a vote, so this one is refused. The viewer turns the failure into a
  // notice, and mavuWait returns without an exception.
  mavuWait(state->vote(3));
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices.last().first().toString(), QStringLiteral("Не удалось отправить голос"));
  EXPECT_FALSE(state->voting());

  state->open(1);
  // Held on purpose: the check below then shows that a failed deletion lets go of the hold, so the
  // story can run on.
  state->hold(true);
  mavuWait(state->deleteCurrent());
  EXPECT_EQ(notices.last().first().toString(),
            QStringLiteral("Не удалось удалить историю. Попробуйте ещё раз."));
  EXPECT_FALSE(state->deleting());
  EXPECT_FALSE(state->holding());
  // A refused deletion leaves the viewer open on the story.
  EXPECT_EQ(closes.size(), 0);
}

class StoryViewerMedia : public StoryViewer {
 protected:
  // The order matters: the clips must exist on disk before serve reads them, and the outputs are
  // set up before any player is made.
  void SetUp() override {
    // The players fetch their clips from this gateway, so its certificate authority is handed over
    // with the null outputs.
    mavu::test::useNullMediaOutputs(gateway.caCertificate().toPem());
    ASSERT_TRUE(mavu::test::makeTestFilm(dir.filePath("clip.mp4"), 6));
    ASSERT_TRUE(mavu::test::makeTestTone(dir.filePath("tone.mp3"), 4));
    video = serve("/media/stories/clip.mp4", "clip.mp4", "video/mp4");
    tone = serve("/media/stories/tone.mp3", "tone.mp3", "audio/mpeg");
  }
  // Loads a clip into the gateway and returns the address to put into a story. It uses EXPECT
  // because a fatal googletest assertion cannot stand in a function that returns a value.
  QString serve(const QString& path, const QString& name, const QByteArray& type) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    gateway.serveMedia(path, file.readAll(), type);
    return gateway.localhostUrl() + path;
  }
  QTemporaryDir dir;
  QString video;
  QString tone;
};

TEST_F(StoryViewerMedia, MusicReplacesTheVideoSoundAndPausesAlone) {
  const QJsonObject story{{"id", "1"},
                          {"type", "video"},
                          {"source", video},
                          {"music", QJsonObject{{"source", tone}, {"title", "Тон"}}}};
  auto state = viewer({story});
  state->start();
  // Ready alone is not enough, as the music has its own loading flag and may still be on its way.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return state->ready() && state->musicPlayer() && !state->musicLoading(); },
      kStoryViewerStateWait));
  EXPECT_FALSE(state->failed());
  EXPECT_FALSE(state->musicFailed());
  // The video's own sound is off because the story brings music.
  EXPECT_DOUBLE_EQ(state->videoPlayer()->volume(), 0);
  const QList<MavuPausable*> active = MavuPlaybackFocus::active();
  // Both players hold the focus together; if the music took it alone, the video would be paused.
  EXPECT_TRUE(active.contains(state->videoPlayer()));
  EXPECT_TRUE(active.contains(state->musicPlayer()));
  EXPECT_EQ(viewed.size(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->musicPlaying(); }, kStoryViewerStateWait));
  state->toggleMusic();
  EXPECT_TRUE(state->musicMuted());
  // Muting the music leaves the picture running.
  EXPECT_FALSE(state->videoPlayer()->isPaused());
  // The video's position drives the bar, never to the end by itself.
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->progress() > 0; }, kStoryViewerStateWait))
      << state->videoPlayer()->position() << " / " << state->videoPlayer()->duration() << " paused "
      << state->videoPlayer()->isPaused() << " idle " << state->videoPlayer()->isIdle();
  EXPECT_LT(state->progress(), 1);
}

TEST_F(StoryViewerMedia, SwipingDuringTheOpeningReleasesEveryPlayer) {
  const QJsonObject story{
      {"id", "1"}, {"type", "video"}, {"source", video}, {"music", QJsonObject{{"source", tone}}}};
  auto state = viewer({story, story, card("3")});
  state->start();
  // No wait between the pages, so the first two stories are left while their players are still
  // opening.
  state->open(1);
  state->open(2);
  // The card needs no player, so both are let go on the switch itself, before the card is ready.
  EXPECT_EQ(state->videoPlayer(), nullptr);
  EXPECT_EQ(state->musicPlayer(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->ready(); }, kStoryViewerStateWait));
  // Checked again after events have run: an opening that ends late must not put its player back
  // into the viewer.
  EXPECT_EQ(state->videoPlayer(), nullptr);
  EXPECT_EQ(state->musicPlayer(), nullptr);
  EXPECT_TRUE(MavuPlaybackFocus::active().isEmpty());
  state.reset();
}
