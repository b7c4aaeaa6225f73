// The studio's state over the local gateway on a shortened timing table: the
// first snapshot's defaults and notes, stale snapshots, orders with their
// request ids, the poll's pauses, cancels, and the stored draft.
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "base/mavu_launch.h"
#include "fake_music_backend.h"
#include "operations_fixture.h"
#include "screens/music_studio/mavu_music_studio_screen_state.h"
#include "services/preferences/mavu_preferences.h"
#include "services/session/mavu_session_operations.h"
#include "support/test_time.h"

namespace {

using namespace std::chrono_literals;

// Exercises MavuMusicStudioScreenState without widgets, against a local gateway whose song model
// each case can adjust. open() builds a state and waits for its first snapshot; cases then call
// the state's methods, change the model and refresh, or hold a reply behind a gate to force an
// order of events. The gateway's recorded calls show what was sent, and signals and
// MavuPreferences show what was stored. The model's clock is stopped, so jobs move on when a case
// advances them. The state refers to the player and must be destroyed before it.
bool until(const std::function<bool()>& condition) {
  // Events keep running during the wait, so replies and timers can make the condition true. A
  // false result means that the time ran out.
  return QTest::qWaitFor(condition, mavu::test::limitMs(20000));
}

MavuMusicStudioTiming quiet() {
  MavuMusicStudioTiming timing;
  timing.poll = 3600s;  // no tick during a case unless it asks for one
  // Leaves room for several edits in a row before the write, and for checks that nothing has been
  // stored yet.
  timing.draftDelay = 150ms;
  timing.lyricsRetry = 5ms;
  return timing;
}

// Snapshots, orders and cancels are told apart by the "action" in the body, so counts and faults
// on this path need a filter.
const QString kAction = QStringLiteral("mavu/music/action");

}  // namespace

class MusicStudioState : public OperationsFixture {
 protected:
  void SetUp() override {
    // Keeps drafts in the temporary folder, away from the user's settings and from other cases.
    MavuPreferences::useFileForTesting(folder.filePath(QStringLiteral("prefs.ini")));
    model().songStudio.stopClock();
    signInDemo();
    auto backend = std::make_unique<FakeMusicBackend>();
    player = std::make_unique<MavuMusicPlayer>(api(), std::move(backend),
                                               fakePlayerOptions(folder.path()));
  }
  void TearDown() override {
    // Destroying the state can still write a draft and uses the player, so it comes before
    // dispose().
    state.reset();
    player->dispose();
  }

  // Returns only after the first snapshot has been applied, so defaults and caps are already in
  // the form. Cases that look at the time before it build the state themselves.
  MavuMusicStudioScreenState& open(MavuMusicStudioArgs args = {},
                                   MavuMusicStudioTiming timing = quiet()) {
    state = std::make_unique<MavuMusicStudioScreenState>(*player, std::move(args), timing);
    EXPECT_TRUE(until([&] { return state->workerStatus() && !state->refreshing(); }));
    return *state;
  }
  qsizetype snapshots() const {
    qsizetype count = 0;
    for (const MavuGatewayCall& call : gateway.callsTo(kAction))
      count += call.body.value("action") == QLatin1String("song_jobs");
    return count;
  }
  QList<QJsonObject> orders() const {
    QList<QJsonObject> out;
    for (const MavuGatewayCall& call : gateway.callsTo(kAction)) {
      // Matches by prefix, so every action whose name begins with "song_generate" counts as an
      // order.
      if (call.body.value("action").toString().startsWith("song_generate")) out.append(call.body);
    }
    return out;
  }
  // The next order waits at the gateway until the gate is released.
  std::shared_ptr<MavuGatewayGate> holdNextOrder() {
    auto gate = std::make_shared<MavuGatewayGate>();
    MavuGatewayFault fault = MavuGatewayFault::held(gate);
    // Only one request is held; a repeat would go straight through.
    fault.times = 1;
    // Leaves snapshots free to pass while the order waits.
    fault.only = [](const MavuGatewayCall& call) {
      return call.body.value("action") == QLatin1String("song_generate");
    };
    gateway.setFault(kAction, fault);
    return gate;
  }
  bool ordered() {
    return until([&] { return !state->sending(); });
  }

  QTemporaryDir folder;
  std::unique_ptr<MavuMusicPlayer> player;
  std::unique_ptr<MavuMusicStudioScreenState> state;
};

TEST_F(MusicStudioState, ConnectionLinesAndWhatCanBeSent) {
  // Built without open(), which would already have waited for the snapshot that this part must not
  // have yet.
  state = std::make_unique<MavuMusicStudioScreenState>(*player, MavuMusicStudioArgs{}, quiet());
  // Before the first snapshot nothing can be ordered.
  EXPECT_EQ(state->connection().text, QStringLiteral("Подключаемся к студии…"));
  EXPECT_FALSE(state->canSend());
  ASSERT_TRUE(until([&] { return state->workerStatus().has_value(); }));
  EXPECT_EQ(state->connection().text, QStringLiteral("Студия подключена"));
  EXPECT_TRUE(state->canSend());

  const struct {
    std::optional<QString> worker;
    // Counts when no worker state is given: true reads as connected, and with both absent the
    // studio reads as unavailable. A state without a text of its own, such as "warming", shows as
    // connecting.
    std::optional<bool> online;
    const char* text;
    MavuStudioState badge;
    bool extra;
  } cases[] = {
      {QStringLiteral("engine_offline"), std::nullopt, "Модель Mavu временно недоступна",
       MavuStudioState::queued, true},
      {QStringLiteral("offline"), std::nullopt, "Студия Mavu временно недоступна",
       MavuStudioState::unavailable, true},
      {QStringLiteral("warming"), std::nullopt, "Подключаемся к студии…",
       MavuStudioState::connecting, false},
      {std::nullopt, true, "Студия подключена", MavuStudioState::ready, false},
      {std::nullopt, std::nullopt, "Студия Mavu временно недоступна", MavuStudioState::unavailable,
       true},
  };
  for (const auto& c : cases) {
    // The rows share one state, and each refresh must replace the previous row's line completely.
    model().songStudio.workerState = c.worker;
    model().songStudio.online = c.online;
    mavuWait(state->refresh());
    EXPECT_EQ(state->connection().text, QString::fromUtf8(c.text));
    EXPECT_EQ(state->connection().state, c.badge);
    EXPECT_EQ(state->connection().extra.isEmpty(), !c.extra);
    // A worker that is away does not block orders.
    EXPECT_TRUE(state->canSend()) << c.text;
  }
  // Unlike a worker that is away, a failed snapshot does block orders. Only one fails, so the next
  // refresh opens them again.
  model().songStudio.failingSnapshots = 1;
  mavuWait(state->refresh());
  EXPECT_EQ(state->connection().text, QStringLiteral("Нет связи с Mavu"));
  EXPECT_FALSE(state->canSend());
  mavuWait(state->refresh());
  EXPECT_TRUE(state->canSend());
  model().songStudio.settings = QJsonObject{{"enabled", false}};
  mavuWait(state->refresh());
  EXPECT_FALSE(state->canSend());
  EXPECT_EQ(state->createLabel(), QStringLiteral("Генерация приостановлена"));
}

TEST_F(MusicStudioState, FirstSnapshotDefaultsAndNotes) {
  model().songStudio.settings =
      QJsonObject{{"max_duration", 300}, {"daily_variants", 1}, {"instrumental_enabled", false}};
  MavuMusicStudioArgs args;
  args.draft =
      MavuMusicChatDraft(QStringLiteral("Песня без вокала на 7 минут про море, два варианта"));
  // These three make sure that the text was read as intended: 7 minutes are 420 seconds. Without
  // them, a failure below could come from the parser and not from the limits.
  ASSERT_EQ(args.draft->duration(), 420);
  ASSERT_EQ(args.draft->variants(), 2);
  ASSERT_TRUE(args.draft->instrumental());
  open(args);
  // Each wish runs into one limit: 420 is cut to 300, two variants to one, and the instrumental
  // mode is switched off. The notice names all three, with 300 seconds shown as 5 minutes.
  EXPECT_EQ(state->form().duration, 300);
  EXPECT_EQ(state->form().variants, 1);
  EXPECT_FALSE(state->form().instrumental);
  EXPECT_EQ(state->notice(),
            QStringLiteral("Длительность: 5 мин. Доступен один вариант. Инструментальный режим "
                           "сейчас недоступен. Проверьте настройки перед запуском."));
  // Later snapshots only cap: a lower bound brings the duration down.
  model().songStudio.settings = QJsonObject{{"max_duration", 120}};
  mavuWait(state->refresh());
  EXPECT_EQ(state->form().duration, 120);
}

TEST_F(MusicStudioState, ServiceDefaultsReplaceAnEmptyChatDraft) {
  model().songStudio.settings = QJsonObject{{"default_duration", 90}, {"default_variants", 1}};
  MavuMusicStudioArgs args;
  args.draft = MavuMusicChatDraft(QStringLiteral("песня про дождь"));
  // Built directly, so that the form can be read before the first snapshot: 30 seconds and two
  // variants until the service's defaults arrive.
  state = std::make_unique<MavuMusicStudioScreenState>(*player, args, quiet());
  EXPECT_EQ(state->form().duration, 30);
  EXPECT_EQ(state->form().variants, 2);
  ASSERT_TRUE(until([&] { return state->workerStatus().has_value(); }));
  EXPECT_EQ(state->form().duration, 90);
  EXPECT_EQ(state->form().variants, 1);
  // Nothing that the user asked for was reduced, so there is nothing to tell.
  EXPECT_FALSE(state->notice().has_value());
}

TEST_F(MusicStudioState, AHeldSnapshotIsOvertakenByAnOrder) {
  open();
  auto gate = std::make_shared<MavuGatewayGate>();
  // The held reply is a valid snapshot with no jobs. If the state applied it late, it would wipe
  // out the job ordered in the meantime.
  MavuGatewayFault fault = MavuGatewayFault::held(
      gate, 200,
      QJsonObject{{"status", "success"},
                  {"data", QJsonObject{{"worker_state", "ready"}, {"jobs", QJsonArray{}}}}});
  fault.times = 1;
  fault.only = [](const MavuGatewayCall& call) {
    return call.body.value("action") == QLatin1String("song_jobs");
  };
  gateway.setFault(kAction, fault);
  mavuLaunch(state.get(), state->refresh(), "test refresh");
  // One call came from open(), so the second means that the held snapshot has reached the gateway.
  // The order must start only after that.
  ASSERT_TRUE(until([&] { return gateway.callsTo(kAction).size() >= 2; }));
  state->setDescription(QStringLiteral("Песня о море"));
  // The order does not wait for the snapshot in flight.
  mavuLaunch(state.get(), state->generate(), "test order");
  // The job is listed while the snapshot is still held, which shows that it came from the order's
  // own answer.
  ASSERT_TRUE(until([&] { return !state->jobs().isEmpty(); }));
  const QString id = state->jobs().first().id();
  // The stale empty list arrives now, and the job must still be first in the list afterwards.
  gate->release();
  ASSERT_TRUE(until([&] { return !state->refreshing() && !state->sending(); }));
  ASSERT_FALSE(state->jobs().isEmpty());
  EXPECT_EQ(state->jobs().first().id(), id);
  EXPECT_TRUE(state->showLibrary());
  EXPECT_TRUE(state->desktopWorks());
  EXPECT_EQ(state->libraryFilter(), QStringLiteral("all"));
  // While it is pending, nothing more can be ordered.
  EXPECT_FALSE(state->canSend());
  EXPECT_EQ(state->createLabel(), QStringLiteral("Mavu обрабатывает задание"));
}

TEST_F(MusicStudioState, AFailedOrderKeepsItsIdUntilTheFormChanges) {
  open();
  state->setDescription(QStringLiteral("Песня о море"));
  // The service keeps the job but answers with a failure, as when a reply is lost. Sending again
  // under a new id would create a second song.
  model().songStudio.failOrderAfterStoring = true;
  mavuWait(state->generate());
  EXPECT_EQ(state->notice(), QStringLiteral("Студия временно недоступна"));
  ASSERT_EQ(orders().size(), 1);
  const QString first = orders().last().value("id").toString();
  EXPECT_EQ(first.size(), 16);
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{16}$").match(first).hasMatch());
  EXPECT_EQ(state->requestId(), first);
  // The job was stored: the studio's own list now shows it pending, so wait
  // for its script to end before sending again.
  model().songStudio.failOrderAfterStoring = false;
  // Moves the stored job to its end. While it is pending, canSend() stays false and no resend is
  // possible.
  model().songStudio.advance(60);
  mavuWait(state->refresh());
  ASSERT_TRUE(state->canSend());
  // A resend carries the same id, and the service answers with the stored job.
  mavuWait(state->generate());
  EXPECT_EQ(orders().last().value("id").toString(), first);
  EXPECT_FALSE(state->requestId().has_value());  // forgotten after success

  // Another failure, then an edit: a new id.
  model().songStudio.failingOrders = 1;
  state->setDescription(QStringLiteral("Песня о реке"));
  mavuWait(state->generate());
  const QString second = orders().last().value("id").toString();
  EXPECT_NE(second, first);
  state->setStyle(QStringLiteral("lo-fi"));
  mavuWait(state->generate());
  EXPECT_NE(orders().last().value("id").toString(), second);
}

TEST_F(MusicStudioState, ThePollPausesWhileCoveredOrSending) {
  MavuMusicStudioTiming timing = quiet();
  timing.poll = 20ms;
  // Captured by reference, so changing it later opens the gate without setting a new one.
  bool onTop = false;
  state = std::make_unique<MavuMusicStudioScreenState>(*player, MavuMusicStudioArgs{}, timing);
  state->setPollGate([&] { return onTop; });
  ASSERT_TRUE(until([&] { return state->workerStatus().has_value(); }));
  const qsizetype before = snapshots();
  // A tick is signalled even when it fetches nothing. Waiting for ticks proves that the poll was
  // running and held back, which a plain pause could not.
  QSignalSpy ticks(state.get(), &MavuMusicStudioScreenState::pollTicked);
  ASSERT_TRUE(until([&] { return ticks.size() >= 3; }));
  EXPECT_EQ(snapshots(), before);
  // The first argument tells whether the tick fetched.
  for (const QList<QVariant>& tick : ticks) EXPECT_FALSE(tick.at(0).toBool());

  // In the background (minimised) the gate alone does not open it.
  onTop = true;
  state->setForeground(false);
  ticks.clear();
  ASSERT_TRUE(until([&] { return ticks.size() >= 3; }));
  EXPECT_EQ(snapshots(), before);
  // Back in front: a fetch at once, then the ticks fetch again.
  state->setForeground(true);
  // At least two more: one from coming to the front and one from a later tick. A single fetch
  // would not show that the poll has resumed.
  ASSERT_TRUE(until([&] { return snapshots() > before + 1; }));

  // While an order is on its way the ticks fetch nothing.
  const auto gate = holdNextOrder();
  state->setDescription(QStringLiteral("Песня о море"));
  ASSERT_TRUE(until([&] { return !state->refreshing(); }));
  mavuLaunch(state.get(), state->generate(), "test order");
  ASSERT_TRUE(state->sending());
  ASSERT_TRUE(until([&] { return !state->refreshing(); }));
  // Counted once the last refresh has ended, so a snapshot already under way is not taken for a
  // new one.
  const qsizetype sending = snapshots();
  ticks.clear();
  ASSERT_TRUE(until([&] { return ticks.size() >= 3; }));
  EXPECT_EQ(snapshots(), sending);
  gate->release();
  EXPECT_TRUE(ordered());
}

TEST_F(MusicStudioState, CancelReplacesTheJob) {
  // A script with a single queued step keeps the job in the queue, where it can still be
  // cancelled.
  model().songStudio.nextScript = QList<MavuSongStudioModel::Step>{{"queued", 60, {}}};
  open();
  state->setDescription(QStringLiteral("Песня о море"));
  mavuWait(state->generate());
  ASSERT_TRUE(state->jobs().first().canCancel());
  // The number must grow when a job is replaced, even though the list keeps its length.
  const int revision = state->jobsRevision();
  mavuWait(state->cancelJob(state->jobs().first()));
  EXPECT_EQ(state->jobs().first().status(), QStringLiteral("cancelled"));
  EXPECT_GT(state->jobsRevision(), revision);
  EXPECT_FALSE(state->cancellingJobId().has_value());
  // A refused cancel shows the service's words.
  mavuWait(state->cancelJob(state->jobs().first()));
  EXPECT_EQ(state->notice(), QStringLiteral("Задание уже нельзя отменить"));
}

TEST_F(MusicStudioState, ReturnCreatedJobFillsTheHolderAlsoWhenClosedMidOrder) {
  MavuMusicStudioArgs args;
  args.returnCreatedJob = true;
  args.createdJob = std::make_shared<std::optional<MavuSongJob>>();
  args.draft = MavuMusicChatDraft(QStringLiteral("песня про дождь"));
  // A second owner of the shared holder, so the result can be read after the state is gone.
  const MavuCreatedSongJob holder = args.createdJob;
  open(args);
  const auto gate = holdNextOrder();
  mavuLaunch(state.get(), state->generate(), "test order");
  // Closing before the order reached the gateway would test something else, as no job might be
  // created at all.
  ASSERT_TRUE(until([&] { return !orders().isEmpty(); }));
  // The answer must still reach the holder, so filling it cannot depend on the state being alive.
  state.reset();  // the user left while the order was on its way
  gate->release();
  ASSERT_TRUE(until([&] { return holder->has_value(); }));
  EXPECT_EQ(holder->value().id(), orders().last().value("id").toString());
  EXPECT_EQ(holder->value().status(), QStringLiteral("queued"));
}

TEST_F(MusicStudioState, AnOrderInTheStudioThatReturnsItsJobCloses) {
  MavuMusicStudioArgs args;
  args.returnCreatedJob = true;
  args.createdJob = std::make_shared<std::optional<MavuSongJob>>();
  args.draft = MavuMusicChatDraft(QStringLiteral("песня про дождь"));
  // The arguments are copied, but the copy shares the holder, so the job can be read from args
  // below.
  open(args);
  QSignalSpy closing(state.get(), &MavuMusicStudioScreenState::closeRequested);
  mavuWait(state->generate());
  EXPECT_EQ(closing.size(), 1);
  EXPECT_TRUE(args.createdJob->has_value());
  EXPECT_FALSE(state->sending());
  // A chat-opened studio neither reads nor writes the stored draft.
  EXPECT_FALSE(state->hasLocalDraft());
}

TEST_F(MusicStudioState, RemixSourceFromTheCatalogueKeepsItsLength) {
  open();
  // The catalogue sends lengths as text.
  const QJsonObject track{{"id", QString(32, 'a')}, {"title", "Набережная"}, {"duration", "201"}};
  state->selectSource(MavuTrackRecord(track));
  EXPECT_EQ(state->form().duration, 210);
  EXPECT_TRUE(state->form().remixing);
  EXPECT_EQ(state->form().title, QStringLiteral("Набережная · Новая версия"));
  EXPECT_EQ(state->form().description,
            QStringLiteral("Новая аранжировка песни, сохранив её настроение"));
  // Choosing a source also changes the starting values: a new form has two variants and an
  // influence of 50.
  EXPECT_EQ(state->form().variants, 1);
  EXPECT_EQ(state->form().sourceInfluence, 70);
}

TEST_F(MusicStudioState, RepeatsAndLyricsDrafts) {
  // Seeded before open(), so the first snapshot already brings the five works. The positions used
  // below follow their order in that list.
  seedMusicStudioDemoData(gateway, 1001);
  open();
  ASSERT_EQ(state->jobs().size(), 5);
  const MavuSongJob failed = state->jobs().at(3);
  state->setLibraryFilter(QStringLiteral("retry"));
  // With the second argument set, the form asks for one variant. It takes over the job's
  // description, switches to the advanced mode and leaves the library.
  state->reuse(failed, true);
  EXPECT_FALSE(state->showLibrary());
  EXPECT_EQ(state->form().variants, 1);
  EXPECT_EQ(state->form().description, failed.description());
  EXPECT_TRUE(state->form().advanced);
  const MavuSongJob remix = state->jobs().at(1);
  state->reuse(remix);
  EXPECT_TRUE(state->form().remixing);
  EXPECT_EQ(state->form().source->titleText(), QStringLiteral("Набережная"));
  EXPECT_EQ(state->form().sourceInfluence, 70);
  const MavuSongJob lyrics = state->jobs().at(2);
  state->setRemixing(false);
  // Emptied so that the description checked below can only come from the lyrics job.
  state->setDescription(QString());
  state->insertLyricsDraft(lyrics, lyrics.workLyrics());
  EXPECT_EQ(state->form().lyrics, lyrics.workLyrics());
  EXPECT_EQ(state->form().description, lyrics.description());
  // Library views.
  state->selectMobileTab(1, true);
  EXPECT_EQ(state->libraryFilter(), QStringLiteral("active"));
  EXPECT_EQ(state->mobileTab(), 1);
  state->selectMobileTab(2);
  EXPECT_EQ(state->mobileTab(), 2);
  state->selectMobileTab(1);
  EXPECT_EQ(state->libraryFilter(), QStringLiteral("active"));
}

TEST_F(MusicStudioState, DraftEditsCoalesceIntoOneWrite) {
  open();
  ASSERT_TRUE(until([&] { return state->draftKey().has_value(); }));
  QSignalSpy writes(state.get(), &MavuMusicStudioScreenState::draftStored);
  // The event loop does not run between these edits, so the delayed write sees only the last text.
  // Five edits give one write.
  for (const char* text : {"П", "Пе", "Пес", "Песн", "Песня"})
    state->setDescription(QString::fromUtf8(text));
  EXPECT_FALSE(state->draftSaved());
  ASSERT_TRUE(until([&] { return state->draftSaved(); }));
  EXPECT_EQ(writes.size(), 1);
  const QJsonObject stored =
      QJsonDocument::fromJson(MavuPreferences::value(*state->draftKey()).toString().toUtf8())
          .object();
  EXPECT_EQ(stored.value("description").toString(), QStringLiteral("Песня"));
  // Emptying everything removes it.
  state->setDescription(QString());
  // Removing the draft is signalled like a write, so the count goes to two. An empty form then
  // shows neither a saved badge nor a failure.
  ASSERT_TRUE(until([&] { return writes.size() == 2; }));
  EXPECT_FALSE(MavuPreferences::contains(*state->draftKey()));
  EXPECT_FALSE(state->draftSaved());
  EXPECT_FALSE(state->draftSaveFailed());
}

TEST_F(MusicStudioState, CloseSoonAfterAnEditStillWritesIt) {
  open();
  ASSERT_TRUE(until([&] { return state->draftKey().has_value(); }));
  // Copied out, because the state that holds the key is destroyed before the value is read.
  const QString key = *state->draftKey();
  state->setTitle(QStringLiteral("Последняя правка"));
  // Destroyed at once, with no time for the delay to pass, so closing itself must write the
  // pending edit.
  state.reset();
  const QJsonObject stored =
      QJsonDocument::fromJson(MavuPreferences::value(key).toString().toUtf8()).object();
  EXPECT_EQ(stored.value("title").toString(), QStringLiteral("Последняя правка"));
  // Opening and closing without a change touches nothing.
  MavuPreferences::setValue(key, QStringLiteral("{\"title\":\"x\"}"));
  open();
  state.reset();
  EXPECT_EQ(MavuPreferences::value(key).toString(), QStringLiteral("{\"title\":\"x\"}"));
}

TEST_F(MusicStudioState, TheDraftReturnsAfterANewSignIn) {
  open();
  ASSERT_TRUE(until([&] { return state->draftKey().has_value(); }));
  state->setDescription(QStringLiteral("Песня о доме"));
  state->setDuration(120);
  ASSERT_TRUE(until([&] { return state->draftSaved(); }));
  state.reset();
  // Kept to prove that the second sign-in gave a new session. The draft is found again, so its key
  // does not hang on the session token.
  const QString token = api().sessionToken().value_or(QString());
  signInDemo();
  ASSERT_NE(api().sessionToken().value_or(QString()), token);
  open();
  ASSERT_TRUE(until([&] { return state->draftSaved(); }));
  EXPECT_EQ(state->form().description, QStringLiteral("Песня о доме"));
  // The restored length wins over the service's default.
  EXPECT_EQ(state->form().duration, 120);
}

TEST_F(MusicStudioState, AnUnwritableStoreShowsTheDraftUnsaved) {
  // A folder where a file stands: the settings file cannot be written, even by root.
  QFile blocker(folder.filePath(QStringLiteral("blocked")));
  // A file by this name takes the place of the folder that the settings path needs, so writing
  // there must fail.
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  MavuPreferences::useFileForTesting(folder.filePath(QStringLiteral("blocked/prefs.ini")));
  open();
  ASSERT_TRUE(until([&] { return state->draftKey().has_value(); }));
  state->setDescription(QStringLiteral("Песня"));
  ASSERT_TRUE(until([&] { return state->draftSaveFailed(); }));
  EXPECT_FALSE(state->draftSaved());
  // A stored text that is no object is shown the same way on opening.
  MavuPreferences::useFileForTesting(folder.filePath(QStringLiteral("prefs2.ini")));
  state.reset();
  open();
  ASSERT_TRUE(until([&] { return state->draftKey().has_value(); }));
  const QString key = *state->draftKey();
  state.reset();
  // Written after the state was destroyed, so that closing it cannot overwrite the text. It is
  // valid JSON but an array, which is not a draft.
  MavuPreferences::setValue(key, QStringLiteral("[1,2]"));
  open();
  ASSERT_TRUE(until([&] { return state->draftSaveFailed(); }));
  // Nothing from the unreadable text gets into the form; it stays as for a new song.
  EXPECT_EQ(state->form().description, QString());
}
