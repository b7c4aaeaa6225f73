// The voice assistant on a stepped clock, with a scripted brain and executor,
// the tour voice over scripted speech facilities and a listener stand-in that
// records what it is told: typed and spoken requests, proposals and their
// 45 s, busy and cancelled requests, microphone blocks from one and from two
// features, the stored switches, and owners that go while a request waits.
#include <QtCore/QSettings>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "appearance/qstring_printer.h"
#include "base/mavu_assistant_mic.h"
#include "gateway/mavu_test_wait.h"
#include "services/assistant/mavu_assistant.h"
#include "services/assistant/stepped_clock.h"
#include "services/preferences/mavu_preferences.h"
#include "support/test_paths.h"
#include "tour/scripted_speech.h"

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

// Time moves only when the suite says so.
class ScriptedBrain : public MavuAssistantBrain {
 public:
  bool inFlight = false;
  bool ai = true;
  std::optional<MavuAssistantBrainAnswer> answer;
  // While set, ask waits for it.
  std::shared_ptr<MavuWaiter<bool>> askHold;
  QStringList asked;
  QStringList taught;
  QStringList records;
  int cancels = 0;

  bool requestInFlight() const override { return inFlight; }
  bool aiEnabled() const override { return ai; }
  bool programming() const override { return false; }
  bool awaitingLearningTopic() const override { return false; }
  QCoro::Task<void> load() override { co_return; }
  qint64 beginAppTurn(const QString&) override { return 1; }
  void finishAppTurn(qint64, const QString&, bool, bool) override {}
  QCoro::Task<std::optional<QString>> rememberRequest(QString) override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> learningRequest(QString, IsCurrent) override {
    co_return std::nullopt;
  }
  QCoro::Task<void> teach(QString phrase, QString command) override {
    taught << phrase + " => " + command;
    co_return;
  }
  QString expand(const QString& phrase) const override { return phrase; }
  bool continuesAnswer(const QString&) const override { return false; }
  bool codingRequest(const QString&) const override { return false; }
  QCoro::Task<MavuAssistantBrainAnswer> ask(QString text, IsCurrent, bool) override {
    asked << text;
    if (askHold) {
      auto waiting = mavuAwait(askHold, milliseconds(-1));
      co_await std::move(waiting);
    }
    if (!answer) throw std::runtime_error("the AI is down");
    MavuAssistantBrainAnswer given = *answer;
    co_return given;
  }
  QCoro::Task<void> sendChat(QString, QString) override { co_return; }
  void record(const QString& phrase, const QString& kind, qint64,
              const std::optional<QString>& action) override {
    records << phrase + ":" + kind + ":" + action.value_or(QString());
  }
  void cancel() override { ++cancels; }
  void dispose() override {}
  QString failureMessage(const std::exception_ptr&) const override {
    return QStringLiteral("ИИ недоступен");
  }
};

// Records what the assistant tells it; opens nothing.
class RecordingListener : public MavuWakeListener {
 public:
  RecordingListener() : MavuWakeListener(Inert{}, nullptr) {}
  QList<bool> actives;
  bool wanted = false;
  int resetCount = 0;
  // While set, switching on waits for it.
  std::shared_ptr<MavuWaiter<bool>> startHold;

  QCoro::Task<void> setActive(bool active, bool) override {
    actives << active;
    wanted = active;
    if (active && startHold) {
      auto waiting = mavuAwait(startHold, milliseconds(-1));
      co_await std::move(waiting);
    }
  }
  void resetRecognition() override { ++resetCount; }
  void dispose() override {}
  bool streaming() const override { return wanted; }
  bool wakePrefixDetected() const override { return wanted && prefix; }
  bool embeddedWakeDetected() const override { return wanted && embedded; }
  QString partialWords() const override { return wanted ? partial : QString(); }

  // A partial result as the listener reports it: its flags, then a change.
  void hearPartial(const QString& words, bool atStart, bool inside) {
    partial = words;
    prefix = atStart;
    embedded = inside;
    notify();
  }
  // A final result: handed on with the flags it had, which then clear.
  void hearFinal(const QStringList& words) {
    const bool atStart = prefix;
    prefix = embedded = false;
    partial.clear();
    Q_EMIT heard(words, atStart, false);
    notify();
  }

 private:
  bool prefix = false;
  bool embedded = false;
  QString partial;
};

struct ExecutorCall {
  MavuAssistantCommand command;
  MavuAssistant::IsCurrent isCurrent;
};

class AssistantTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MavuPreferences::useFileForTesting(mavu::test::scratchDir() + "/assistant-" +
                                       QString::number(++_count) + ".ini");
    voice = std::make_unique<MavuTourVoice>(
        [this] {
          auto s = std::make_unique<ScriptedSynthesiser>();
          s->installed = {QVariantMap{{"name", "Russian"}, {"locale", "ru-RU"}}};
          s->finishAtOnce = repliesEnd;
          synth = s.get();
          return s;
        },
        [this] {
          auto r = std::make_unique<ScriptedRecogniser>();
          recog = r.get();
          return r;
        });
    clock = std::make_shared<SteppedClock>();
    brain = std::make_unique<ScriptedBrain>();
    make();
  }
  void TearDown() override {
    assistant.reset();
    holds.clear();
    // What still waits runs to its end.
    if (executorHold) executorHold->complete(true);
    if (brain->askHold) brain->askHold->complete(true);
    settle();
  }

  void make() {
    MavuAssistant::Parts parts;
    parts.clock = clock;
    parts.replySounds = mavu::test::scratchDir() + "/no-sounds";
    parts.listener = [this] {
      auto made = std::make_unique<RecordingListener>();
      listener = made.get();
      return made;
    };
    assistant = std::make_unique<MavuAssistant>(
        brain.get(),
        [this](MavuAssistantCommand command,
               MavuAssistant::IsCurrent isCurrent) -> QCoro::Task<MavuAssistantReply> {
          calls.append({command, isCurrent});
          // Taken before the wait: the closure goes with the assistant.
          MavuAssistantReply reply = executorReply;
          if (executorHold) {
            auto hold = executorHold;
            auto waiting = mavuAwait(hold, milliseconds(-1));
            co_await std::move(waiting);
          }
          co_return reply;
        },
        [this](const QString& text) { feedback << text; }, voice.get(), parts);
    assistant->setForeground(true);
  }
  void settle() { QTest::qWait(5); }
  // The voice's stops since the reply began to be spoken.
  int stops() const {
    return (synth ? int(synth->calls.count(QStringLiteral("stop"))) : 0) - stopsBefore;
  }
  // Waits until the assistant speaks its reply, at most 5 s.
  bool speakingSoon() {
    const bool speaks =
        QTest::qWaitFor([&] { return assistant->speaking() && !spoken().isEmpty(); }, 5000);
    stopsBefore = 0;
    stopsBefore = stops();
    return speaks;
  }
  QStringList spoken() const {
    QStringList out;
    for (const QString& call : synth ? synth->calls : QStringList())
      if (call.startsWith("speak:")) out << call.mid(6);
    return out;
  }

  static inline int _count = 0;
  std::unique_ptr<MavuTourVoice> voice;
  ScriptedSynthesiser* synth = nullptr;
  ScriptedRecogniser* recog = nullptr;
  std::shared_ptr<SteppedClock> clock;
  std::unique_ptr<ScriptedBrain> brain;
  std::unique_ptr<MavuAssistant> assistant;
  RecordingListener* listener = nullptr;
  QList<ExecutorCall> calls;
  std::shared_ptr<MavuWaiter<bool>> executorHold;
  MavuAssistantReply executorReply{
      QStringLiteral("done"), std::nullopt, {}, QStringLiteral("Готово")};
  // Off: an utterance goes on until it is stopped.
  bool repliesEnd = true;
  int stopsBefore = 0;
  QStringList feedback;
  std::vector<MavuAssistantMicHold> holds;
};

}  // namespace

TEST(AssistantForeground, OnlyTheActiveApplicationIsInTheForeground) {
  EXPECT_TRUE(mavuAssistantForeground(Qt::ApplicationActive));
  for (const Qt::ApplicationState state :
       {Qt::ApplicationInactive, Qt::ApplicationHidden, Qt::ApplicationSuspended})
    EXPECT_FALSE(mavuAssistantForeground(state));
}

// A typed command goes to the executor; its reply is shown, passed on and,
// with no sound file for its key, spoken by the tour voice.
TEST_F(AssistantTest, ATypedCommandRunsAndItsReplyIsSpoken) {
  mavuWait(assistant->submit(QStringLiteral("следующий трек")));
  ASSERT_EQ(calls.size(), 1);
  EXPECT_EQ(calls.first().command.action, MavuAssistantAction::nextTrack);
  EXPECT_EQ(assistant->message(), QStringLiteral("Готово"));
  EXPECT_EQ(feedback, QStringList{"Готово"});
  EXPECT_EQ(spoken(), QStringList{"Готово"});
  EXPECT_EQ(assistant->expression(), MavuCompanionExpression::happy);
  EXPECT_FALSE(assistant->busy());
  EXPECT_EQ(brain->records, QStringList{"следующий трек:command:nextTrack"});
  // The face goes back after 3 s.
  clock->advance(3000ms);
  EXPECT_EQ(assistant->expression(), MavuCompanionExpression::neutral);
}

TEST_F(AssistantTest, APhraseWhileBusyIsIgnoredAndCancelEndsTheRequest) {
  executorHold = std::make_shared<MavuWaiter<bool>>();
  auto first = assistant->submit(QStringLiteral("пауза"));
  ASSERT_EQ(calls.size(), 1);
  EXPECT_TRUE(assistant->busy());
  mavuWait(assistant->submit(QStringLiteral("следующий трек")));
  EXPECT_EQ(calls.size(), 1);
  assistant->cancelRequest();
  EXPECT_EQ(assistant->message(), QStringLiteral("Хорошо, отменяю."));
  EXPECT_FALSE(calls.first().isCurrent());
  executorHold->complete(true);
  mavuWait(first);
  // The late reply changes nothing.
  EXPECT_EQ(assistant->message(), QStringLiteral("Хорошо, отменяю."));
  EXPECT_TRUE(feedback.isEmpty());
}

// An executor that never answers is cut off at 60 s on the clock.
TEST_F(AssistantTest, AnExecutorPastItsLimitGivesTheFailureReply) {
  executorHold = std::make_shared<MavuWaiter<bool>>();
  auto running = assistant->submit(QStringLiteral("пауза"));
  clock->advance(59999ms);
  settle();
  EXPECT_TRUE(assistant->busy());
  clock->advance(1ms);
  mavuWait(running);
  EXPECT_EQ(assistant->message(), QStringLiteral("Не получилось выполнить команду."));
  EXPECT_EQ(assistant->replyTitle(), QStringLiteral("Ошибка"));
  // The executor runs on, unheard; asking after the request has ended is
  // safe and says it is over.
  settle();
  EXPECT_FALSE(calls.first().isCurrent());
}

struct ProposalCase {
  const char* answer;
  milliseconds after;
  int executed;
  QString message;
  bool kept;
};

TEST_F(AssistantTest, AProposalIsAnsweredWithinItsTime) {
  const QList<ProposalCase> cases = {
      {"да", 10s, 1, "Готово", false},
      {"запомни и выполни", 10s, 1, "Готово", false},
      {"что именно", 10s, 0, "Правильно понял: «следующий трек»? Выполнить?", true},
      {"нет", 10s, 0, "Хорошо, отменяю.", false},
      // After 45 s "да" is an ordinary phrase for the AI.
      {"да", 46s, 0, "Не знаю", false},
  };
  for (const ProposalCase& c : cases) {
    SCOPED_TRACE(c.answer);
    calls.clear();
    brain->taught.clear();
    brain->answer =
        MavuAssistantBrainAnswer{QStringLiteral("Не знаю"), QStringLiteral("следующий трек")};
    mavuWait(assistant->submit(QStringLiteral("почему небо синее")));
    EXPECT_EQ(assistant->message(),
              QStringLiteral("Правильно понял: «следующий трек»? Выполнить?"));
    EXPECT_TRUE(assistant->awaitingAnswer());
    clock->advance(c.after);
    brain->answer = MavuAssistantBrainAnswer{QStringLiteral("Не знаю"), std::nullopt};
    mavuWait(assistant->submit(QString::fromUtf8(c.answer)));
    EXPECT_EQ(calls.size(), c.executed);
    EXPECT_EQ(assistant->message(), c.message);
    EXPECT_EQ(assistant->awaitingAnswer(), c.kept);
    if (QLatin1String(c.answer) == QLatin1String("запомни и выполни")) {
      EXPECT_EQ(brain->taught, QStringList{"почему небо синее => следующий трек"});
    }
    assistant->cancelRequest();
  }
}

// Three alternatives that mean different commands: the assistant asks again
// and offers the other two.
TEST_F(AssistantTest, DisagreeingAlternativesAreAskedAgain) {
  mavuWait(assistant->setEnabled(true));
  Q_EMIT listener->heard({"маву пауза", "маву следующий трек", "маву громче"}, true, false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !assistant->busy() && assistant->message(); }, 5000));
  EXPECT_EQ(assistant->message(),
            QStringLiteral("Я услышал разные варианты. Повтори команду или поправь фразу."));
  EXPECT_EQ(assistant->suggestions(), (QStringList{"маву следующий трек", "маву громче"}));
  EXPECT_TRUE(calls.isEmpty());
}

// The name alone opens the follow-up window; a phrase in it needs no name;
// after 8 s the window closes.
TEST_F(AssistantTest, TheNameAloneOpensTheFollowupWindow) {
  mavuWait(assistant->setEnabled(true));
  Q_EMIT listener->heard({}, true, true);
  EXPECT_EQ(assistant->message(), QStringLiteral("Слушаю тебя"));
  EXPECT_TRUE(assistant->followupOpen());
  EXPECT_TRUE(assistant->listening());
  clock->advance(8000ms);
  EXPECT_FALSE(assistant->followupOpen());
  EXPECT_EQ(assistant->message(), QStringLiteral("Можно снова сказать «Маву»."));

  Q_EMIT listener->heard({}, true, true);
  clock->advance(3000ms);
  Q_EMIT listener->heard({"пауза"}, false, false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() == 1 && !assistant->busy(); }, 5000));
  EXPECT_EQ(calls.first().command.action, MavuAssistantAction::pause);
}

// Two features record at once: listening resumes only after both let go.
TEST_F(AssistantTest, TwoBlockersKeepTheListenerOffUntilBothRelease) {
  mavuWait(assistant->setEnabled(true));
  ASSERT_TRUE(listener->wanted);
  holds.push_back(mavuWait(blockMavuAssistantMic()));
  EXPECT_FALSE(listener->wanted);
  holds.push_back(mavuWait(blockMavuAssistantMic()));
  holds.front().release();
  holds.front().release();  // a stray second release lowers nothing
  settle();
  EXPECT_EQ(mavuAssistantMicBlocks(), 1);
  EXPECT_FALSE(listener->wanted);
  EXPECT_FALSE(assistant->isAvailable());
  holds.back().release();
  settle();
  EXPECT_EQ(mavuAssistantMicBlocks(), 0);
  EXPECT_TRUE(listener->wanted);
}

// A block ends a spoken or typed voice request; a typed chat request runs on.
TEST_F(AssistantTest, ABlockEndsAVoiceRequestButNotAChatRequest) {
  brain->askHold = std::make_shared<MavuWaiter<bool>>();
  brain->answer = MavuAssistantBrainAnswer{QStringLiteral("Ответ"), std::nullopt};
  auto voiceRequest = assistant->submit(QStringLiteral("почему небо синее"));
  ASSERT_TRUE(assistant->busy());
  auto blocking = blockMavuAssistantMic();
  holds.push_back(mavuWait(blocking));
  EXPECT_FALSE(assistant->busy());
  brain->askHold->complete(true);
  mavuWait(voiceRequest);
  EXPECT_NE(assistant->message(), QStringLiteral("Ответ"));
  holds.back().release();
  settle();

  brain->askHold = std::make_shared<MavuWaiter<bool>>();
  auto chatRequest = assistant->submitChat(QStringLiteral("почему трава зелёная"));
  holds.push_back(mavuWait(blockMavuAssistantMic()));
  brain->askHold->complete(true);
  mavuWait(chatRequest);
  EXPECT_EQ(assistant->message(), QStringLiteral("Ответ"));
  EXPECT_TRUE(spoken().isEmpty());
}

// The switches are stored before the listener's start, which may take long.
TEST_F(AssistantTest, SwitchesAreStoredBeforeTheListenerStarts) {
  listener->startHold = std::make_shared<MavuWaiter<bool>>();
  auto switching = assistant->setBackgroundEnabled(true);
  EXPECT_TRUE(MavuPreferences::value(MavuAssistant::kWakeKey).toBool());
  listener->startHold->complete(true);
  mavuWait(switching);
  EXPECT_TRUE(MavuPreferences::value(MavuAssistant::kBackgroundKey).toBool());
  EXPECT_TRUE(assistant->enabled());
  EXPECT_TRUE(assistant->backgroundRunning());
  // Background listening keeps it available out of the foreground.
  assistant->setForeground(false);
  EXPECT_TRUE(assistant->isAvailable());

  // A user's choice made before the stored values are read stays.
  MavuPreferences::setValue(MavuAssistant::kWakeKey, false);
  mavuWait(assistant->restore());
  EXPECT_TRUE(assistant->enabled());
}

TEST_F(AssistantTest, LeavingTheForegroundWithoutBackgroundListeningInterrupts) {
  mavuWait(assistant->setEnabled(true));
  executorHold = std::make_shared<MavuWaiter<bool>>();
  auto running = assistant->submit(QStringLiteral("пауза"));
  assistant->setForeground(false);
  EXPECT_FALSE(assistant->busy());
  EXPECT_FALSE(assistant->isAvailable());
  EXPECT_FALSE(listener->wanted);
  executorHold->complete(true);
  mavuWait(running);
  EXPECT_TRUE(feedback.isEmpty());
}

// The assistant goes while the executor, the brain or a block still waits:
// nothing it left behind runs into it.
TEST_F(AssistantTest, TheAssistantGoingMidAwaitIsSafe) {
  for (const char* at : {"executor", "brain", "block"}) {
    SCOPED_TRACE(at);
    calls.clear();
    if (!assistant) make();
    mavuWait(assistant->setEnabled(true));
    std::optional<QCoro::Task<void>> request;
    std::optional<QCoro::Task<MavuAssistantMicHold>> block;
    if (QLatin1String(at) == QLatin1String("executor")) {
      executorHold = std::make_shared<MavuWaiter<bool>>();
      request.emplace(assistant->submit(QStringLiteral("пауза")));
    } else if (QLatin1String(at) == QLatin1String("brain")) {
      brain->askHold = std::make_shared<MavuWaiter<bool>>();
      brain->answer = MavuAssistantBrainAnswer{QStringLiteral("Ответ"), std::nullopt};
      request.emplace(assistant->submit(QStringLiteral("почему небо синее")));
    } else {
      listener->startHold.reset();
      block.emplace(blockMavuAssistantMic());
    }
    assistant.reset();
    if (executorHold) executorHold->complete(true);
    if (brain->askHold) brain->askHold->complete(true);
    executorHold.reset();
    brain->askHold.reset();
    if (request) mavuWait(*request);
    if (block) {
      MavuAssistantMicHold hold = mavuWait(*block);
      hold.release();
    }
    clock->advance(100s);
    settle();
    EXPECT_EQ(mavuAssistantMicBlocks(), 0);
    EXPECT_TRUE(feedback.isEmpty());
  }
}

// A reply that does not end by itself is cut off on the clock: 12 s, or 90 s
// for the AI's keys; then the listener starts a new utterance.
struct ReplyLimitCase {
  const char* request;
  milliseconds limit;
};

TEST_F(AssistantTest, AReplyThatDoesNotEndIsCutOffAtItsLimit) {
  repliesEnd = false;
  mavuWait(assistant->setEnabled(true));
  const QList<ReplyLimitCase> cases = {
      {"пауза", 12s},              // the executor's "done"
      {"почему небо синее", 90s},  // the AI's answer, "ai_reply"
      {"зачем люди спят", 90s},    // the AI's proposal, "ai_confirm"
  };
  for (const ReplyLimitCase& c : cases) {
    SCOPED_TRACE(c.request);
    brain->answer =
        MavuAssistantBrainAnswer{QStringLiteral("Небо синее от рассеяния"), std::nullopt};
    if (QLatin1String(c.request) == QLatin1String("зачем люди спят"))
      brain->answer->command = QStringLiteral("следующий трек");
    if (synth) synth->calls.clear();
    auto request = assistant->submit(QString::fromUtf8(c.request));
    ASSERT_TRUE(speakingSoon());
    const int resets = listener->resetCount;
    clock->advance(c.limit - 1ms);
    settle();
    EXPECT_TRUE(assistant->speaking());
    EXPECT_EQ(stops(), 0);
    clock->advance(1ms);
    mavuWait(request);
    EXPECT_FALSE(assistant->speaking());
    EXPECT_EQ(stops(), 1);
    EXPECT_EQ(listener->resetCount, resets + 1);
    EXPECT_TRUE(listener->wanted);
    assistant->cancelRequest();
    clock->advance(1s);
    settle();
  }
}

// The name heard while the assistant speaks silences it at once, unless the
// reply says the name itself; an utterance without the name changes nothing.
struct NameDuringReplyCase {
  const char* name;
  const char* reply;
  const char* partial;
  bool atStart;
  bool inside;
  bool silenced;
};

TEST_F(AssistantTest, TheNameDuringAReplySilencesIt) {
  repliesEnd = false;
  mavuWait(assistant->setEnabled(true));
  const QList<NameDuringReplyCase> cases = {
      {"the name first", "Готово", "маву", true, false, true},
      {"the name inside", "Сейчас играет новая песня", "песня маву", false, true, true},
      {"the reply names itself", "Я Маву, твой помощник", "маву", true, false, false},
      {"no name", "Готово", "готово", false, false, false},
  };
  for (const NameDuringReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    executorReply.text = QString::fromUtf8(c.reply);
    if (synth) synth->calls.clear();
    auto request = assistant->submit(QStringLiteral("пауза"));
    ASSERT_TRUE(speakingSoon());
    listener->hearPartial(QString::fromUtf8(c.partial), c.atStart, c.inside);
    EXPECT_EQ(assistant->speaking(), !c.silenced);
    EXPECT_EQ(stops(), c.silenced ? 1 : 0);
    EXPECT_EQ(assistant->hearingWakeWord(), c.silenced);
    // The same utterance going on interrupts nothing more.
    listener->hearPartial(QString::fromUtf8(c.partial) + QStringLiteral(" ну"), c.atStart,
                          c.inside);
    EXPECT_EQ(stops(), c.silenced ? 1 : 0);
    clock->advance(12s);
    mavuWait(request);
    listener->hearFinal({});
    assistant->cancelRequest();
    clock->advance(1s);
    settle();
  }
}

// The name while a request runs overtakes it: the executor's late reply is
// dropped and the assistant listens.
TEST_F(AssistantTest, TheNameDuringARequestOvertakesIt) {
  mavuWait(assistant->setEnabled(true));
  executorHold = std::make_shared<MavuWaiter<bool>>();
  auto request = assistant->submit(QStringLiteral("пауза"));
  ASSERT_TRUE(assistant->busy());
  listener->hearPartial(QStringLiteral("маву"), true, false);
  EXPECT_FALSE(assistant->busy());
  EXPECT_EQ(assistant->message(), QStringLiteral("Слушаю тебя"));
  EXPECT_FALSE(calls.first().isCurrent());
  executorHold->complete(true);
  mavuWait(request);
  EXPECT_EQ(assistant->message(), QStringLiteral("Слушаю тебя"));
  EXPECT_TRUE(feedback.isEmpty());
}

// The user speaks the name over the reply: the recogniser hears both, and
// what the reply said is taken out before the command is read.
struct BargeInCase {
  const char* heard;
  std::optional<MavuAssistantAction> executed;
  const char* message;
};

TEST_F(AssistantTest, ANameSpokenOverTheReplyIsReadWithoutTheReply) {
  repliesEnd = false;
  mavuWait(assistant->setEnabled(true));
  executorReply.text = QStringLiteral("Сейчас играет новая песня");
  const QList<BargeInCase> cases = {
      {"и маву пауза", MavuAssistantAction::pause, "Сейчас играет новая песня"},
      {"песня маву новая пауза", MavuAssistantAction::pause, "Сейчас играет новая песня"},
      // The name and words that are no command: asked to repeat.
      {"песня маву давай поговорим", std::nullopt, "Слушаю тебя. Повтори команду."},
      // The name was lost in the final result: only the reply's echo.
      {"просто песня", std::nullopt, "Сейчас играет новая песня"},
  };
  for (const BargeInCase& c : cases) {
    SCOPED_TRACE(c.heard);
    auto reply = assistant->submit(QStringLiteral("следующий трек"));
    ASSERT_TRUE(speakingSoon());
    calls.clear();
    listener->hearPartial(QStringLiteral("песня маву"), false, true);
    ASSERT_FALSE(assistant->speaking());
    mavuWait(reply);
    settle();
    repliesEnd = true;
    if (synth) synth->finishAtOnce = true;
    listener->hearFinal({QString::fromUtf8(c.heard)});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !assistant->busy() && !assistant->speaking(); }, 5000));
    ASSERT_EQ(calls.size(), c.executed ? 1 : 0);
    if (c.executed) {
      EXPECT_EQ(calls.first().command.action, *c.executed);
    }
    EXPECT_EQ(assistant->message(), QString::fromUtf8(c.message));
    if (synth) synth->finishAtOnce = false;
    assistant->cancelRequest();
    clock->advance(1s);
    settle();
  }
}

// A spoken conversation: the listener is off, each turn goes to the brain as
// a chat request and its answer is spoken; how it ends decides what the
// caller is told.
struct VoiceChatEndCase {
  const char* name;
  std::function<void()> end;
  bool aiDown;
  std::optional<QString> reason;
};

TEST_F(AssistantTest, AVoiceChatTakesTurnsUntilItEnds) {
  mavuWait(assistant->setEnabled(true));
  const auto turns = [this] {
    return recog ? int(recog->calls.filter(QStringLiteral("listen:")).size()) : 0;
  };
  const QList<VoiceChatEndCase> cases = {
      {"nothing heard", [this] { recog->hear({}); }, false,
       QStringLiteral("Не расслышал команду. Попробуйте ещё раз.")},
      {"the AI fails", [this] { recog->hear({"а почему трава зелёная"}); }, true,
       QStringLiteral("ИИ недоступен")},
      {"ended by the user", [this] { assistant->endVoiceChat(); }, false, std::nullopt},
      {"the window goes to the back", [this] { assistant->setForeground(false); }, false,
       std::nullopt},
      {"a recording takes the microphone",
       [this] { holds.push_back(mavuWait(blockMavuAssistantMic())); }, false, std::nullopt},
  };
  for (const VoiceChatEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    brain->asked.clear();
    brain->answer = MavuAssistantBrainAnswer{QStringLiteral("Из-за рассеяния света"), std::nullopt};
    if (synth) synth->calls.clear();
    auto chat = assistant->startVoiceChat();
    EXPECT_TRUE(assistant->voiceChatActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return turns() == 1; }, 5000));
    EXPECT_FALSE(listener->wanted);
    recog->hear({"почему небо синее"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return turns() == 2; }, 5000));
    EXPECT_EQ(brain->asked, QStringList{"почему небо синее"});
    EXPECT_EQ(spoken(), QStringList{"Из-за рассеяния света"});
    if (c.aiDown) brain->answer.reset();
    c.end();
    EXPECT_EQ(mavuWait(chat), c.reason);
    EXPECT_FALSE(assistant->voiceChatActive());
    // Chat answers are not passed on as command feedback.
    EXPECT_TRUE(feedback.isEmpty());
    holds.clear();
    assistant->setForeground(true);
    settle();
    EXPECT_TRUE(listener->wanted);
    if (recog) recog->calls.clear();
  }
  // No conversation starts while a recording holds the microphone.
  holds.push_back(mavuWait(blockMavuAssistantMic()));
  EXPECT_EQ(mavuWait(assistant->startVoiceChat()),
            QStringLiteral("Микрофон занят. Завершите запись или звонок."));
  EXPECT_FALSE(assistant->voiceChatActive());
}

// Each feature that records takes the microphone's block; whatever the
// assistant was doing by voice ends, and the block completes only once the
// assistant has let go (its listener off, the recognition's cancel done).
struct RecordingFeatureCase {
  const char* feature;
  const char* request;
  // The recognition's cancel is slow, and the block waits for it.
  bool slowCancel;
};

TEST_F(AssistantTest, EachRecordingFeatureEndsAVoiceRequest) {
  repliesEnd = false;
  const QList<RecordingFeatureCase> cases = {
      // A take starts while a spoken command still runs.
      {"karaoke practice", "spoken command", false},
      // A call comes in while a push-to-talk command is being heard.
      {"call", "push to talk", true},
      // A voice message is recorded while a reply is spoken.
      {"chat voice recording", "spoken reply", false},
  };
  mavuWait(assistant->setEnabled(true));
  for (const RecordingFeatureCase& c : cases) {
    SCOPED_TRACE(c.feature);
    calls.clear();
    feedback.clear();
    const QLatin1String request(c.request);
    std::optional<QCoro::Task<void>> running;
    if (request == QLatin1String("spoken command")) {
      executorHold = std::make_shared<MavuWaiter<bool>>();
      listener->hearFinal({QStringLiteral("маву пауза")});
      ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() == 1; }, 5000));
    } else if (request == QLatin1String("push to talk")) {
      running.emplace(assistant->pushToTalk());
      ASSERT_TRUE(QTest::qWaitFor(
          [&] { return recog && recog->calls.filter(QStringLiteral("listen:")).size() == 1; },
          5000));
    } else {
      running.emplace(assistant->submit(QStringLiteral("следующий трек")));
      ASSERT_TRUE(speakingSoon());
    }
    ASSERT_TRUE(assistant->busy() || assistant->speaking());
    auto cancelling = std::make_shared<QPromise<void>>();
    cancelling->start();
    if (c.slowCancel) recog->cancelHold = cancelling->future();
    auto blocking = blockMavuAssistantMic();
    EXPECT_FALSE(assistant->isAvailable());
    settle();
    EXPECT_FALSE(assistant->busy());
    EXPECT_FALSE(assistant->speaking());
    EXPECT_EQ(blocking.isReady(), !c.slowCancel);
    cancelling->finish();
    holds.push_back(mavuWait(blocking));
    EXPECT_FALSE(listener->wanted);
    if (executorHold) executorHold->complete(true);
    executorHold.reset();
    if (running) mavuWait(*running);
    settle();
    // Only the reply that was already spoken had been passed on.
    EXPECT_EQ(feedback.isEmpty(), request != QLatin1String("spoken reply"));
    if (!calls.isEmpty()) {
      EXPECT_FALSE(calls.first().isCurrent());
    }
    holds.clear();
    settle();
    EXPECT_TRUE(listener->wanted);
    if (recog) {
      recog->cancelHold.reset();
      recog->calls.clear();
    }
  }
}
