// The AI brain over the local gateway: answer jobs on a stepped clock (stages,
// retries, deadlines, a cancel overtaking a held poll) and the per-account
// record in a private settings file (restart, new sign-in, two accounts, a
// failing file).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>

#include <map>

#include "operations_fixture.h"
#include "services/ai_chat/mavu_ai_assistant_brain.h"
#include "services/preferences/mavu_preferences.h"

namespace {

using std::chrono::milliseconds;

// A clock stepped by hand that tells what it has to run.
class StepClock : public MavuAssistantClock {
 public:
  // Virtual time moves only in fireNext, so deadlines measured in minutes pass without real
  // waiting.
  qint64 nowMs() const override { return _now; }
  int schedule(milliseconds delay, std::function<void()> fire) override {
    // Calls are keyed by id and hold an absolute due time, so a call scheduled at 5,000,000 with a
    // delay of 240 is due at 5,000,240 whatever fires before it. Ids start at 1.
    _due[++_next] = {_now + delay.count(), std::move(fire)};
    return _next;
  }
  void cancel(int id) override { _due.erase(id); }
  bool pending() const { return !_due.empty(); }
  // Runs the earliest call; how far it moved.
  qint64 fireNext() {
    // Needs at least one pending call, because the result is dereferenced unchecked; callers test
    // pending() first. On a tie the lowest id wins, so calls due together fire in the order they
    // were scheduled.
    auto next = std::min_element(_due.begin(), _due.end(), [](const auto& a, const auto& b) {
      return a.second.first < b.second.first;
    });
    const qint64 moved = next->second.first - _now;
    _now = next->second.first;
    // The callback is moved out and its entry erased before it runs, because it may schedule or
    // cancel other calls and so change the map.
    auto fire = std::move(next->second.second);
    _due.erase(next);
    fire();
    return moved;
  }

 private:
  qint64 _now = 5'000'000;
  int _next = 0;
  std::map<int, std::pair<qint64, std::function<void()>>> _due;
};

// Runs the event loop until `done` holds; each turn waits for events, not time.
bool settle(const std::function<bool()>& done) {
  QElapsedTimer limit;
  limit.start();
  while (!done()) {
    // This limit is real time, unlike StepClock: a condition that never comes true returns false
    // after about 20 seconds and fails the caller's assertion, so the suite does not hang.
    if (limit.elapsed() > 20000) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  }
  return true;
}

// A task that runs on while the suite steps the clock.
template <typename T>
struct Running {
  std::optional<T> value;
  std::exception_ptr failure;
  bool done = false;
  QCoro::Task<void> runner;
};

// Wraps a task in a coroutine that stores its outcome, so that a test can step the clock or call
// the brain while the task is suspended, and look at the result later. An exception is kept in
// `failure` and does not reach the test by itself.
template <typename T>
std::shared_ptr<Running<T>> start(QCoro::Task<T> task) {
  auto running = std::make_shared<Running<T>>();
  // The frame reaches its record weakly: the record keeps the frame.
  running->runner = [](QCoro::Task<T> t, std::weak_ptr<Running<T>> reach) -> QCoro::Task<void> {
    std::optional<T> value;
    std::exception_ptr failure;
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(t);
      } else {
        value.emplace(co_await std::move(t));
      }
    } catch (...) {
      failure = std::current_exception();
    }
    if (auto r = reach.lock()) {
      r->value = std::move(value);
      r->failure = failure;
      // Set last, so whoever sees `done` also finds the value or the failure in place.
      r->done = true;
    }
  }(std::move(task), running);
  return running;
}

QString failureText(const std::exception_ptr& failure) { return mavuFailureText(failure, {}); }

}  // namespace

// Brains made within one test share the stepped clock, the gateway and the settings file, so a
// second makeBrain() stands for an app restart. GoogleTest builds a new fixture for each test,
// which keeps their records apart.
class AiAssistantBrain : public OperationsFixture {
 protected:
  void SetUp() override {
    MavuPreferences::useFileForTesting(dir.filePath("prefs.ini"));
    signInDemo();
  }

  // Returns only after load() has finished, so gateway switches that should affect loading must be
  // set before this call.
  std::unique_ptr<MavuAiAssistantBrain> makeBrain() {
    MavuAiAssistantBrainParts parts;
    parts.clock = clock;
    // Reads `wall` through the fixture at each call, so changing the field moves the date even for
    // a brain that already exists. The brain must not outlive the fixture.
    parts.wallClock = [this] { return wall; };
    auto brain = std::make_unique<MavuAiAssistantBrain>(api(), std::move(parts));
    wait(brain->load());
    return brain;
  }
  // A reference into the gateway's own state: what a test inserts here is changed in place,
  // without a setter.
  QJsonObject& switches() { return gateway.state(QStringLiteral("assistant")); }
  // The first state answers the ask itself and the following ones answer the polls, so four states
  // mean one ask and three status calls. Each call replaces the former script.
  void script(const QJsonArray& states) { switches().insert("script", states); }
  QStringList actions() const {
    QStringList list;
    for (const MavuGatewayCall& call : gateway.callsTo("mavu/assistant"))
      list.append(call.body.value("action").toString());
    return list;
  }
  // Steps the clock through every wait until the task ends; the waits.
  template <typename T>
  QList<qint64> runOut(const std::shared_ptr<Running<T>>& running) {
    QList<qint64> waits;
    while (!running->done) {
      if (!settle([&] { return running->done || clock->pending(); })) {
        ADD_FAILURE() << "the task neither ended nor waited";
        break;
      }
      // settle() may have stopped because the task ended, so this is checked again; a call left
      // over after the end is not fired and does not show up among the waits.
      if (!running->done) waits.append(clock->fireNext());
    }
    return waits;
  }

  QTemporaryDir dir;
  std::shared_ptr<StepClock> clock = std::make_shared<StepClock>();
  // A fixed date keeps the tests independent of the day they run on.
  QDateTime wall = QDateTime(QDate(2026, 3, 1), QTime(12, 0));
  const QString kCancelled = QStringLiteral("Запрос отменён.");
};

TEST_F(AiAssistantBrain, AnswersThroughTheJobsStagesAndReleasesIt) {
  auto brain = makeBrain();
  script({QJsonObject{{"state", "queued"}},
          QJsonObject{{"state", "running"}, {"phase", "understanding"}},
          QJsonObject{{"state", "running"}, {"phase", "searching"}},
          QJsonObject{{"state", "ready"}}});
  QStringList stages;
  QObject::connect(brain.get(), &MavuAssistantBrain::changed, [&] {
    // `changed` can fire several times with the same status, and the status is empty outside a
    // request, so only real transitions are recorded.
    if (brain->requestStatus() && (stages.isEmpty() || stages.last() != *brain->requestStatus()))
      stages.append(*brain->requestStatus());
  });
  auto running = start(brain->ask(
      "привет", [] { return true; }, true));
  const QList<qint64> waits = runOut(running);
  ASSERT_FALSE(running->failure) << failureText(running->failure).toStdString();
  EXPECT_EQ(running->value->text, "Готово.");
  EXPECT_EQ(waits, (QList<qint64>{240, 900, 1400}));
  EXPECT_EQ(stages, (QStringList{"Передаю вопрос помощнику…", "Ожидаю обработки запроса…",
                                 "Понимаю, что нужно сделать…", "Ищу информацию в интернете…"}));
  EXPECT_FALSE(brain->requestInFlight());
  // The answer does not wait for the job's release: the cancel call follows on its own, so the
  // test has to let the event loop run until it is recorded.
  ASSERT_TRUE(settle([&] { return actions().endsWith("cancel"); }));
  EXPECT_EQ(actions(), (QStringList{"info", "ask", "status", "status", "status", "cancel"}));

  // Index 1, because the info call comes first.
  const MavuGatewayCall ask = gateway.callsTo("mavu/assistant").at(1);
  EXPECT_TRUE(mavuAssistantIsJobId(ask.body.value("id").toString()));
  // The order of the keys is checked in the raw body, since QJsonObject sorts its keys and would
  // hide it. A missing key gives -1, which either breaks the ascending order or fails the check on
  // the first position, so presence is covered too.
  QList<qsizetype> at;
  for (const char* key :
       {"\"id\"", "\"text\"", "\"history\"", "\"memory\"", "\"web\"", "\"purpose\"", "\"mode\""})
    at.append(ask.rawBody.indexOf(key));
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.first() >= 0) << ask.rawBody.toStdString();
  ASSERT_EQ(brain->messages().size(), 2);
  EXPECT_EQ(brain->messages().at(0).value("context").toBool(), true);
  EXPECT_EQ(brain->messages().at(1).value("role").toString(), "assistant");
  // Question and answer carry the same turn number, which ties them together as a pair.
  EXPECT_EQ(brain->messages().at(0).value("turn"), brain->messages().at(1).value("turn"));
}

TEST_F(AiAssistantBrain, RetriesAFailedPollThreeTimesAndRecordsTheFailure) {
  auto brain = makeBrain();
  script({QJsonObject{{"state", "queued"}}, QJsonObject{{"state", "ready"}}});
  MavuGatewayFault busy = MavuGatewayFault::httpStatus(
      503, QJsonObject{{"status", "error"}, {"message", "Сервис занят"}});
  // One first poll and three retries make four failures. The poll at 240 ms fails, the retries
  // follow after 700, 2000 and 4000 ms, and the last failure ends the request before "ready" can
  // be reached.
  busy.times = 4;
  // Limits the fault to polls; without the filter the ask itself would use up some of the four
  // failures.
  busy.only = [](const MavuGatewayCall& call) {
    return call.body.value("action").toString() == "status";
  };
  gateway.setFault("mavu/assistant", busy);
  auto running = start(brain->ask(
      "привет", [] { return true; }, true));
  const QList<qint64> waits = runOut(running);
  EXPECT_EQ(waits, (QList<qint64>{240, 700, 2000, 4000}));
  ASSERT_TRUE(running->failure);
  // The failure becomes a message of its own with a general text, not the gateway's "Сервис
  // занят", and the original question can be recovered from it for a retry.
  const QJsonObject error = brain->messages().last();
  EXPECT_EQ(error.value("role").toString(), "error");
  EXPECT_EQ(error.value("content").toString(),
            "Не удалось получить ответ. Проверьте соединение и повторите сообщение.");
  EXPECT_EQ(brain->retryForError(error)->first, "привет");
}

TEST_F(AiAssistantBrain, AJobQueuedTooLongTimesOutAndRunningGetsItsOwnLimit) {
  auto brain = makeBrain();
  // The job has to stay queued for as long as it is polled, so the test counts on the gateway
  // repeating the last scripted state.
  script({QJsonObject{{"state", "queued"}}});
  const qint64 began = clock->nowMs();
  auto queued = start(brain->ask(
      "привет", [] { return true; }, false));
  runOut(queued);
  EXPECT_EQ(failureText(queued->failure), "Ответ помощника задерживается. Попробуйте позже.");
  // The limit is 180 seconds. The upper bound leaves two seconds of slack, as the timeout is
  // noticed at a step of the clock and not at the exact millisecond.
  EXPECT_GT(clock->nowMs() - began, 180'000);
  EXPECT_LT(clock->nowMs() - began, 182'000);

  script({QJsonObject{{"state", "queued"}}, QJsonObject{{"state", "running"}}});
  const qint64 again = clock->nowMs();
  auto thinking = start(brain->ask(
      "привет", [] { return true; }, false));
  runOut(thinking);
  EXPECT_EQ(failureText(thinking->failure), "Ответ помощника задерживается. Попробуйте позже.");
  // The job turns to running at the first poll, and the total stays under 173 seconds. Had the
  // queue limit still applied, it would have passed 180, so this shows a separate limit.
  EXPECT_GT(clock->nowMs() - again, 170'000);
  EXPECT_LT(clock->nowMs() - again, 173'000);
}

// The order matters: the poll must be on its way before the cancel, and the gate opens only after
// it, so a "ready" reply reaches a request that is already over.
TEST_F(AiAssistantBrain, APollHeldPastACancelChangesNothing) {
  auto brain = makeBrain();
  script({QJsonObject{{"state", "queued"}}, QJsonObject{{"state", "ready"}}});
  auto gate = std::make_shared<MavuGatewayGate>();
  MavuGatewayFault held = MavuGatewayFault::held(gate);
  held.only = [](const MavuGatewayCall& call) {
    return call.body.value("action").toString() == "status";
  };
  gateway.setFault("mavu/assistant", held);
  auto running = start(brain->ask(
      "привет", [] { return true; }, true));
  ASSERT_TRUE(settle([&] { return clock->pending(); }));
  clock->fireNext();
  ASSERT_TRUE(settle([&] { return actions().endsWith("status"); }));
  // A second request waits for the first.
  auto second = start(brain->ask(
      "ещё", [] { return true; }, true));
  ASSERT_TRUE(settle([&] { return second->done; }));
  EXPECT_EQ(failureText(second->failure), "Дождитесь предыдущего ответа.");
  brain->cancel();
  // The brain is free at once, while the cancelled task itself ends only after the held reply is
  // let go.
  EXPECT_FALSE(brain->requestInFlight());
  gate->release();
  ASSERT_TRUE(settle([&] { return running->done; }));
  EXPECT_EQ(failureText(running->failure), kCancelled);
  // One message is left, the first question: the late answer was dropped, and the refused second
  // request added nothing.
  ASSERT_EQ(brain->messages().size(), 1);
  EXPECT_EQ(brain->messages().first().value("role").toString(), "user");
  ASSERT_TRUE(settle([&] { return actions().count("cancel") >= 1; }));
}

TEST_F(AiAssistantBrain, SwitchingTheAiOffEndsTheRunningRequestAndKeepsTheChoice) {
  auto brain = makeBrain();
  ASSERT_TRUE(brain->aiEnabled());
  script({QJsonObject{{"state", "queued"}}});
  auto running = start(brain->ask(
      "привет", [] { return true; }, true));
  ASSERT_TRUE(settle([&] { return clock->pending(); }));
  // Checked right after the switch, before the task is run out: the request's state is cleared by
  // the switch itself and not by the task's end.
  wait(brain->setAiEnabled(false));
  EXPECT_FALSE(brain->requestInFlight());
  EXPECT_FALSE(brain->requestStatus());
  runOut(running);
  EXPECT_EQ(failureText(running->failure), kCancelled);
  ASSERT_TRUE(settle([&] { return actions().endsWith("cancel"); }));
  // A fresh brain reads the same settings file, so this proves that the choice was stored and not
  // just held in memory.
  EXPECT_FALSE(makeBrain()->aiEnabled());
}

TEST_F(AiAssistantBrain, DisposedMidPollEndsQuietly) {
  auto brain = makeBrain();
  script({QJsonObject{{"state", "queued"}}});
  auto running = start(brain->ask(
      "привет", [] { return true; }, true));
  ASSERT_TRUE(settle([&] { return clock->pending(); }));
  brain->dispose();
  // The brain is destroyed while its request is suspended, so what is left of the task must end as
  // cancelled without touching it. The clock survives because the fixture shares its ownership.
  brain.reset();
  runOut(running);
  EXPECT_EQ(failureText(running->failure), kCancelled);
}

TEST_F(AiAssistantBrain, TheRecordOutlivesARestartAndANewSignInAndKeepsAccountsApart) {
  auto brain = makeBrain();
  wait(brain->remember("меня зовут Аня"));
  // Copied out by value, since the brain it comes from is destroyed two lines later.
  const QString key = *brain->storageKey();
  brain->dispose();
  brain.reset();
  EXPECT_EQ(makeBrain()->memory(), QStringList{"меня зовут Аня"});

  signInDemo();  // a new token for the same account
  auto again = makeBrain();
  EXPECT_EQ(*again->storageKey(), key);
  EXPECT_EQ(again->memory(), QStringList{"меня зовут Аня"});

  signInAs("ivan");
  auto other = makeBrain();
  EXPECT_NE(*other->storageKey(), key);
  EXPECT_TRUE(other->memory().isEmpty());
}

TEST_F(AiAssistantBrain, AnEmptyOwnerIdDoesNotJoinAccounts) {
  // An empty id must not become a shared key, or both accounts would read one record.
  switches().insert("owner_id", "");
  auto first = makeBrain();
  signInAs("ivan");
  auto second = makeBrain();
  EXPECT_NE(*first->storageKey(), *second->storageKey());
  switches().insert("owner_id", "999999");  // not the signed-in user
  auto foreign = makeBrain();
  // An id that is not the signed-in user's is ignored: the key equals the one ivan got with the
  // empty id.
  EXPECT_EQ(*foreign->storageKey(), *second->storageKey());
}

TEST_F(AiAssistantBrain, AFailingSettingsFileUndoesNotesPhrasesAndTheAiSwitch) {
  auto brain = makeBrain();
  wait(brain->remember("меня зовут Аня"));
  // Gets the first note's write done before the file is swapped for a folder.
  MavuPreferences::flush();
  // The settings file becomes a folder: nothing can be written there.
  ASSERT_TRUE(QFile::remove(dir.filePath("prefs.ini")));
  ASSERT_TRUE(QDir(dir.path()).mkdir("prefs.ini"));
  EXPECT_THROW(wait(brain->remember("я живу в Москве")), std::runtime_error);
  EXPECT_EQ(brain->memory(), QStringList{"меня зовут Аня"});
  EXPECT_THROW(wait(brain->forgetMemory("меня зовут Аня")), std::runtime_error);
  EXPECT_EQ(brain->memory(), QStringList{"меня зовут Аня"});
  EXPECT_THROW(wait(brain->teach("свет", "открой настройки")), std::runtime_error);
  EXPECT_TRUE(brain->aliases().isEmpty());
  // The AI switch too stays as it was.
  ASSERT_TRUE(brain->aiSwitchable());
  const bool ai = brain->aiEnabled();
  EXPECT_THROW(wait(brain->setAiEnabled(!ai)), std::runtime_error);
  EXPECT_EQ(brain->aiEnabled(), ai);
  EXPECT_EQ(brain->storageError(), "Не удалось сохранить изменения на устройстве.");
}

TEST_F(AiAssistantBrain, TurnsGoOnAboveTheStoredOnesWhenTheClockWasSetBack) {
  auto brain = makeBrain();
  // The new turn must be greater than the stored one even though the wall clock now reads 30 days
  // earlier; otherwise new messages would sort before old ones or share their number.
  const qint64 first = brain->beginAppTurn("привет");
  brain->finishAppTurn(first, "Привет!", true, false);
  brain->dispose();
  brain.reset();
  wall = wall.addDays(-30);
  auto later = makeBrain();
  const qint64 next = later->beginAppTurn("ещё");
  EXPECT_GT(next, first);
  later->finishAppTurn(next, "Ещё!", true, false);
  // A turn finishes once. The second call is ignored, so two turns of two messages give four, and
  // the last one keeps "Ещё!".
  later->finishAppTurn(next, "дважды", true, false);
  ASSERT_EQ(later->messages().size(), 4);
  EXPECT_EQ(later->messages().at(3).value("content").toString(), "Ещё!");
}

TEST_F(AiAssistantBrain, MemoryRequestsReplaceTheNotesTheyCorrect) {
  auto brain = makeBrain();
  EXPECT_EQ(wait(brain->rememberRequest("запомни: меня зовут Аня")),
            "Запомнил. Заметку можно изменить или удалить в «Память Mavu».");
  // Both notes say what to call the user, so the new one takes the old one's place and the count
  // stays at one.
  wait(brain->rememberRequest("запомни: называй меня Ася"));
  EXPECT_EQ(brain->memory(), QStringList{"называй меня Ася"});
  // "ок" has two characters, one below the minimum. Refusals come back as reply text, not as
  // exceptions.
  EXPECT_EQ(wait(brain->rememberRequest("запомни: ок")), "От 3 до 240 символов.");
  // One note is there already, so 19 more fill the memory to its limit of 20.
  for (int at = 0; at < 19; ++at) wait(brain->remember(QStringLiteral("заметка номер %1").arg(at)));
  EXPECT_EQ(wait(brain->rememberRequest("запомни: ещё одна")),
            "Память заполнена: удалите одну из 20 заметок.");
  // A correction works even when the memory is full: it removes the earlier name note and goes to
  // the end, so the size stays 20.
  wait(brain->remember("меня зовут Маша"));
  EXPECT_EQ(brain->memory().last(), "меня зовут Маша");
  EXPECT_EQ(brain->memory().size(), 20);
}
