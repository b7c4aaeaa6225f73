// The tour voice and the tour's state on scripted speech facilities: turns,
// voice choice, listening, and the tour's moves through its stored keys.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "appearance/qstring_printer.h"
#include "base/mavu_launch.h"
#include "gateway/mavu_test_wait.h"
#include "services/preferences/mavu_preferences.h"
#include "services/tour/mavu_tour_state.h"
#include "services/tour/mavu_tour_voice.h"
#include "support/test_paths.h"
#include "tour/scripted_speech.h"

namespace {

using std::chrono::milliseconds;

// Makes a voice map with the keys the voice code reads. Without a gender the key is absent, not
// empty. The test reads the first character, so gender may be "" but not null.
QVariantMap voice(const char* name, const char* locale, const char* gender = "") {
  QVariantMap map{{"name", QString::fromUtf8(name)}, {"locale", QString::fromUtf8(locale)}};
  if (*gender) map.insert("gender", QString::fromUtf8(gender));
  return map;
}

// Limits short enough for a test run. One unit of an utterance limit is shrunk to 40 ms, so the
// smallest limit of 25 units lasts 25 × 40 = 1000 ms, and a listening turn lasts 200 ms.
MavuTourVoiceTimings quick() {
  MavuTourVoiceTimings t;
  t.call = milliseconds(2000);
  t.initialise = milliseconds(2000);
  // Has to stay above the slow engine start used below, 2000 × 3 / 2 = 3000 ms, which in turn has
  // to be above the 2000 ms call limit. Otherwise that test would no longer tell the two limits
  // apart.
  t.start = milliseconds(10000);
  t.preview = milliseconds(2000);
  t.resultGrace = milliseconds(100);
  t.turn = milliseconds(200);
  t.second = milliseconds(40);
  return t;
}

// Gives a test one voice over scripted facilities. The voice calls the two factories when it first
// needs a synthesiser or recogniser, so a test sets the fields here before that moment and
// afterwards changes the scripted object itself through synth or recog.
class VoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new settings file for each test, so that a voice or a tour step stored by one test cannot
    // steer the next.
    MavuPreferences::useFileForTesting(mavu::test::scratchDir() + "/voice-" +
                                       QString::number(++_count) + ".ini");
    installed = {voice("English", "en-US"), voice("Russian", "ru"),
                 voice("Russian female", "ru-RU", "female")};
    _voice = std::make_unique<MavuTourVoice>(
        [this] {
          auto s = std::make_unique<ScriptedSynthesiser>();
          s->installed = installed;
          s->startTime = engineStart;
          s->startAnswer = engineStarts;
          // The voice is about to own the synthesiser; the raw pointer is kept for scripting it
          // and reading its calls, and is good as long as the voice keeps the object.
          synth = s.get();
          return s;
        },
        [this] {
          auto r = std::make_unique<ScriptedRecogniser>();
          r->ready = recogniserReady;
          recog = r.get();
          return r;
        },
        quick());
  }
  MavuTourVoice& voiceFront() { return *_voice; }
  void waitIdle() {
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return _voice->activity() == MavuTourVoiceActivity::idle; }, 5000));
  }

  // Static, so it goes on counting across the tests of this fixture and of the tour fixture built
  // on it.
  static inline int _count = 0;
  QList<QVariantMap> installed;
  milliseconds engineStart{0};
  bool engineStarts = true;
  bool recogniserReady = true;
  // Null until the factory has run. That is why the waits below check recog before they look at
  // its calls.
  ScriptedSynthesiser* synth = nullptr;
  ScriptedRecogniser* recog = nullptr;
  // Declared after the fields that its factories read through this, so it is destroyed before
  // them.
  std::unique_ptr<MavuTourVoice> _voice;
};

}  // namespace

// The table fits 8 + length / 9 in whole numbers, held between 25 and 90. For 500 letters, 500 / 9
// = 55 and 55 + 8 = 63; for 100 letters 11 + 8 = 19 is raised to 25; for 900 letters 108 is cut to
// 90.
TEST(TourVoiceLimits, UtteranceLimitFollowsLength) {
  const std::pair<int, int> cases[] = {{0, 25},   {100, 25}, {153, 25}, {162, 26},
                                       {500, 63}, {900, 90}, {5000, 90}};
  for (const auto& [length, seconds] : cases)
    EXPECT_EQ(MavuTourVoice::utteranceLimit(QString(length, QLatin1Char('a'))), seconds) << length;
}

// Two Russian voices are installed, and the female "ru-RU" one is taken although plain "ru" stands
// before it in the list. Voice, pitch and rate are set before the text is spoken.
TEST_F(VoiceTest, SaysWithThePreferredRussianVoice) {
  mavuWait(voiceFront().say("Привет", QStringLiteral("Подпись")));
  EXPECT_EQ(synth->calls,
            (QStringList{"voice:ru-RU|Russian female", "pitch:1.38", "rate:0.46", "speak:Привет"}));
  EXPECT_EQ(voiceFront().activity(), MavuTourVoiceActivity::idle);
  EXPECT_EQ(voiceFront().message(), QStringLiteral("Подпись"));
  // The chosen voice is set once for later utterances.
  synth->calls.clear();
  mavuWait(voiceFront().say("Ещё"));
  // The later utterance begins by stopping the engine, and no voice, pitch or rate call is
  // repeated. Without a caption the message left from the first utterance is cleared.
  EXPECT_EQ(synth->calls, (QStringList{"stop", "speak:Ещё"}));
  EXPECT_EQ(voiceFront().message(), std::nullopt);
}

TEST_F(VoiceTest, TheEngineStartIsNotHeldToTheCallLimit) {
  // espeak-ng's data and a GStreamer registry being built take this long on a
  // busy machine: longer than any one call may.
  engineStart = quick().call * 3 / 2;
  // The start takes 3000 ms here, longer than the 2000 ms allowed to a call but within the 10000
  // ms allowed to a start, so the text is spoken and no hint appears.
  mavuWait(voiceFront().say("Привет"));
  EXPECT_TRUE(synth->calls.contains("speak:Привет"));
  EXPECT_EQ(voiceFront().message(), std::nullopt);
  EXPECT_EQ(synth->prepares, 1);
  mavuWait(voiceFront().say("Ещё"));
  EXPECT_TRUE(synth->calls.contains("speak:Ещё"));
  EXPECT_EQ(synth->prepares, 1);  // the engine starts once
}

TEST_F(VoiceTest, AnEngineThatDoesNotStartGivesTheHintAndIsTriedAgain) {
  engineStarts = false;
  mavuWait(voiceFront().say("Привет"));
  EXPECT_EQ(voiceFront().message(), QStringLiteral("Озвучка сейчас недоступна."));
  EXPECT_FALSE(synth->calls.contains("speak:Привет"));
  // The fixture's engineStarts was copied when the synthesiser was made, so the change has to go
  // to the object itself. The second say prepares the same synthesiser again, which brings
  // prepares to 2.
  synth->startAnswer = true;
  mavuWait(voiceFront().say("Привет"));
  EXPECT_TRUE(synth->calls.contains("speak:Привет"));
  EXPECT_EQ(synth->prepares, 2);
}

TEST_F(VoiceTest, MissingThenInstalledVoice) {
  installed = {voice("English", "en-US")};
  mavuWait(voiceFront().say("Привет"));
  EXPECT_EQ(voiceFront().message(),
            QStringLiteral("Установите русский голос в настройках синтеза речи устройства."));
  EXPECT_FALSE(synth->calls.contains("speak:Привет"));
  // A caption takes the place of the hint: the text is shown even though it could not be spoken.
  mavuWait(voiceFront().say("Привет", QStringLiteral("Шаг")));
  EXPECT_EQ(voiceFront().message(), QStringLiteral("Шаг"));
  // Installing a voice works on the next utterance, without a restart.
  synth->installed << voice("Irina", "ru_RU");
  mavuWait(voiceFront().say("Привет"));
  // The voice was added to the synthesiser's own list, since the fixture's list was copied at
  // creation. A locale written with an underscore counts as Russian too, and the id keeps it as it
  // was given.
  EXPECT_TRUE(synth->calls.contains("voice:ru_RU|Irina"));
  EXPECT_TRUE(synth->calls.contains("speak:Привет"));
}

TEST_F(VoiceTest, StaleStoredVoiceFallsBackToThePreferredOne) {
  // A stored id is the locale, a bar and the name. No installed voice gives this one, so the
  // automatic choice steps in instead of an error.
  MavuPreferences::setValue(MavuTourVoice::kVoiceKey, "ru-RU|Uninstalled");
  mavuWait(voiceFront().say("Привет"));
  EXPECT_TRUE(synth->calls.contains("voice:ru-RU|Russian female"));
  MavuPreferences::setValue(MavuTourVoice::kVoiceKey, "ru|Russian");
  // The stored key is read again on each request, so the new choice wins although another voice
  // was set up a moment ago.
  EXPECT_EQ(mavuWait(voiceFront().selectedVoiceId()), QStringLiteral("ru|Russian"));
}

TEST_F(VoiceTest, VoicesRussianFirstThenByLocaleAndName) {
  // The voice with a blank locale is dropped from the answer. Of the others, "ru-RU" leads
  // although "de-DE" sorts before it, and within one locale "a" comes before "z".
  installed = {voice("b", "en-US"), voice("z", "ru-RU"), voice("a", "ru-RU"), voice("x", " "),
               voice("c", "de-DE")};
  const QList<QVariantMap> voices = mavuWait(voiceFront().availableLocalVoices());
  QStringList ids;
  for (const QVariantMap& v : voices) ids << MavuTourVoice::voiceId(v);
  EXPECT_EQ(ids, (QStringList{"ru-RU|a", "ru-RU|z", "de-DE|c", "en-US|b"}));
}

TEST_F(VoiceTest, PreviewThenSayGoesBackToTheChosenVoice) {
  mavuWait(voiceFront().previewVoice(voice("Russian", "ru")));
  // The plain Russian voice gets another pitch and rate than the female one above: 1.08 and 0.48
  // instead of 1.38 and 0.46.
  EXPECT_EQ(synth->calls.mid(0, 4),
            (QStringList{"voice:ru|Russian", "pitch:1.08", "rate:0.48",
                         "speak:Привет! Я Mavu. Этот голос работает на устройстве."}));
  EXPECT_EQ(voiceFront().activity(), MavuTourVoiceActivity::idle);
  synth->calls.clear();
  mavuWait(voiceFront().say("Шаг"));
  // The preview left its own voice in the synthesiser, so the next utterance has to set voice,
  // pitch and rate again. Skipping that would speak the tour in the previewed voice.
  EXPECT_EQ(synth->calls, (QStringList{"stop", "voice:ru-RU|Russian female", "pitch:1.38",
                                       "rate:0.46", "speak:Шаг"}));
}

TEST_F(VoiceTest, SecondPreviewSupersedesTheFirst) {
  voiceFront().availableLocalVoices();  // creates the synthesiser
  // From here an utterance stays open until the test emits a signal, so two previews can overlap.
  synth->finishAtOnce = false;
  auto first = voiceFront().previewVoice(voice("Russian", "ru"));
  auto second = voiceFront().previewVoice(voice("Russian female", "ru-RU"));
  QSignalSpy changes(&voiceFront(), &MavuTourVoice::changed);
  // The first preview ends without a completed signal, because the second took its turn. It must
  // leave the activity alone: speaking now belongs to the second preview, which the signal below
  // ends.
  mavuWait(first);
  EXPECT_EQ(voiceFront().activity(), MavuTourVoiceActivity::speaking);
  Q_EMIT synth->completed();
  mavuWait(second);
  EXPECT_EQ(voiceFront().activity(), MavuTourVoiceActivity::idle);
  EXPECT_EQ(voiceFront().message(), std::nullopt);
}

TEST_F(VoiceTest, DisposingDuringAPreviewShowsNoHint) {
  voiceFront().availableLocalVoices();
  synth->finishAtOnce = false;
  auto preview = voiceFront().previewVoice(voice("Russian", "ru"));
  ASSERT_EQ(voiceFront().activity(), MavuTourVoiceActivity::speaking);
  voiceFront().dispose();
  mavuWait(preview);
  // After dispose the ending preview no longer touches the state: activity and caption stay as
  // they were, with neither idle nor the failure hint put in their place.
  EXPECT_EQ(voiceFront().activity(), MavuTourVoiceActivity::speaking);
  EXPECT_EQ(voiceFront().message(), QStringLiteral("Проба голоса"));
}

TEST_F(VoiceTest, SpeechThatDoesNotStartGivesTheHint) {
  voiceFront().availableLocalVoices();
  // An answer of 0 means that the utterance did not start, as with the real synthesiser.
  synth->speakAnswer = 0;
  mavuWait(voiceFront().say("Привет"));
  EXPECT_EQ(voiceFront().message(), QStringLiteral("Озвучка сейчас недоступна."));
  mavuWait(voiceFront().say("Привет", QStringLiteral("Подпись")));
  EXPECT_EQ(voiceFront().message(), QStringLiteral("Подпись"));
  // A failure forgets the configured voice: it is set up again next time.
  EXPECT_EQ(synth->calls.count("voice:ru-RU|Russian female"), 2);
}

TEST_F(VoiceTest, SynthesisErrorIsAFailure) {
  voiceFront().availableLocalVoices();
  synth->finishAtOnce = false;
  auto saying = voiceFront().say("Привет");
  // The error must fall into the running utterance, not into the setting up of the voice before
  // it, so the test waits until the voice says it is speaking.
  ASSERT_TRUE(QTest::qWaitFor(
      [this] { return voiceFront().activity() == MavuTourVoiceActivity::speaking; }, 5000));
  Q_EMIT synth->failed("sink");
  mavuWait(saying);
  EXPECT_EQ(voiceFront().message(), QStringLiteral("Озвучка сейчас недоступна."));
}

TEST_F(VoiceTest, UtteranceThatNeverEndsTimesOut) {
  voiceFront().availableLocalVoices();
  synth->finishAtOnce = false;
  // No signal ever comes, so the limit ends the wait: six letters get the minimum of 25 units,
  // 1000 ms in all, and then count as a failure.
  mavuWait(voiceFront().say("Привет"));  // 25 units of 40 ms
  EXPECT_EQ(voiceFront().message(), QStringLiteral("Озвучка сейчас недоступна."));
}

TEST_F(VoiceTest, SelectingAVoiceThatWasNotStoredStillResetsTheVoice) {
  mavuWait(voiceFront().say("Первый"));
  // The settings folder is a plain file: the choice cannot be stored.
  const QString blocked = mavu::test::scratchDir() + "/voice-blocked";
  QFile plain(blocked);
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  // The path runs through a plain file, so no settings file can be made there and storing the
  // choice fails.
  MavuPreferences::useFileForTesting(blocked + "/prefs.ini");
  EXPECT_THROW(mavuWait(voiceFront().selectVoice(voice("Russian", "ru"))), std::runtime_error);
  synth->calls.clear();
  mavuWait(voiceFront().say("Второй"));
  // The synthesiser heard the new voice, so the next utterance sets one up again.
  EXPECT_EQ(synth->calls.mid(1, 3),
            (QStringList{"voice:ru-RU|Russian female", "pitch:1.38", "rate:0.46"}));
}

TEST_F(VoiceTest, SelectingAVoiceStoresItAndSaysSo) {
  EXPECT_THROW(mavuWait(voiceFront().selectVoice(voice("Gone", "ru"))), std::runtime_error);
  mavuWait(voiceFront().selectVoice(voice("Russian", "ru")));
  EXPECT_EQ(voiceFront().message(), QStringLiteral("Голос Mavu: Russian"));
  // Opens the same file again, as a new run would, so that the value read below comes from what
  // was stored.
  MavuPreferences::useFileForTesting(MavuPreferences::store().fileName());
  EXPECT_EQ(MavuPreferences::value(MavuTourVoice::kVoiceKey).toString(), "ru|Russian");
  synth->calls.clear();
  mavuWait(voiceFront().say("Шаг"));
  EXPECT_TRUE(synth->calls.contains("voice:ru|Russian"));
}

TEST_F(VoiceTest, HeardAlternativesAreTrimmedAndUnique) {
  auto listening = voiceFront().listenCandidates();
  ASSERT_TRUE(QTest::qWaitFor([this] { return recog && !recog->calls.isEmpty(); }, 5000));
  // The 200 is the turn length from quick(), in milliseconds.
  EXPECT_EQ(recog->calls.first(), "listen:ru-RU:200:2000");
  EXPECT_EQ(voiceFront().activity(), MavuTourVoiceActivity::listening);
  // A result that is not final does not end the turn, and its words do not reach the answer.
  recog->hear({"ignored"}, false);
  recog->hear({" дальше ", "", "дальше", "далее", "назад", "вперёд"});
  const QStringList heard = mavuWait(listening);
  // Six alternatives give two: the first and third are the same word once trimmed, the second is
  // empty, and the last two are left out because of their place late in the list, although they
  // are new words.
  EXPECT_EQ(heard, (QStringList{"дальше", "далее"}));
  EXPECT_EQ(voiceFront().activity(), MavuTourVoiceActivity::idle);
  EXPECT_EQ(voiceFront().message(), std::nullopt);
  // The recogniser is cancelled even after a turn that ended with a result.
  EXPECT_TRUE(recog->calls.contains("cancel"));
}

TEST_F(VoiceTest, SilentTurnEndsAfterItsDurationWithAHint) {
  // Nothing is heard, so the turn runs out after its 200 ms. The answer is an empty list and a
  // hint, not an exception.
  const QStringList heard = mavuWait(voiceFront().listenCandidates());
  EXPECT_TRUE(heard.isEmpty());
  EXPECT_EQ(voiceFront().message(), QStringLiteral("Не расслышал команду. Попробуйте ещё раз."));
}

TEST_F(VoiceTest, NoRecognitionGivesTheMicrophoneHintAndRetries) {
  recogniserReady = false;
  EXPECT_EQ(mavuWait(voiceFront().listen()), std::nullopt);
  EXPECT_EQ(voiceFront().message(),
            QStringLiteral("Проверьте доступ к микрофону и системное распознавание речи."));
  mavuWait(voiceFront().listen());
  // A recogniser that was not ready is initialised again on the next listen; the refusal is not
  // remembered.
  EXPECT_EQ(recog->initialisations, 2);
}

TEST_F(VoiceTest, SayWhileListeningEndsTheTurnWithoutAHint) {
  auto listening = voiceFront().listenCandidates();
  ASSERT_TRUE(QTest::qWaitFor([this] { return recog && !recog->calls.isEmpty(); }, 5000));
  auto saying = voiceFront().say("Привет", QStringLiteral("Ответ"));
  // Speaking takes the turn from listening. The listener ends with an empty list, but must not
  // show the "not heard" hint, which would overwrite the caption of the utterance.
  EXPECT_TRUE(mavuWait(listening).isEmpty());
  mavuWait(saying);
  EXPECT_EQ(voiceFront().message(), QStringLiteral("Ответ"));
}

TEST_F(VoiceTest, StopWhileListeningGoesIdle) {
  auto listening = voiceFront().listenCandidates();
  ASSERT_TRUE(QTest::qWaitFor([this] { return recog && !recog->calls.isEmpty(); }, 5000));
  mavuWait(voiceFront().stop());
  EXPECT_TRUE(mavuWait(listening).isEmpty());
  EXPECT_EQ(voiceFront().activity(), MavuTourVoiceActivity::idle);
  EXPECT_EQ(voiceFront().message(), std::nullopt);
}

namespace {
// Lets a test see whether a task has ended without waiting for it. The task is taken by value and
// so lives in this coroutine; the flag is the caller's and must outlive it.
QCoro::Task<void> markDone(QCoro::Task<void> task, bool* done) {
  co_await std::move(task);
  *done = true;
}
}  // namespace

// The assistant waits for a cancellation under way before another feature
// takes the microphone.
TEST_F(VoiceTest, PendingRecognitionCancelEndsWithTheCancellation) {
  bool idleDone = false;
  mavuLaunch(nullptr, markDone(voiceFront().pendingRecognitionCancel(), &idleDone), "test");
  // Checked without running the event loop, so the task must have finished inside the call above.
  EXPECT_TRUE(idleDone);  // nothing under way: at once

  auto listening = voiceFront().listenCandidates();
  ASSERT_TRUE(QTest::qWaitFor([this] { return recog && !recog->calls.isEmpty(); }, 5000));
  // A started but unfinished promise keeps the recogniser's cancel open for as long as the test
  // wants.
  QPromise<void> cancelled;
  cancelled.start();
  recog->cancelHold = cancelled.future();
  auto stopping = voiceFront().stop();
  ASSERT_TRUE(QTest::qWaitFor([this] { return recog->calls.contains("cancel"); }, 5000));
  bool done = false;
  mavuLaunch(nullptr, markDone(voiceFront().pendingRecognitionCancel(), &done), "test");
  // Gives a wait that would end too early the chance to show itself; without this pass the check
  // below would prove little.
  QCoreApplication::processEvents();
  EXPECT_FALSE(done);
  cancelled.finish();
  EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
  mavuWait(stopping);
  EXPECT_TRUE(mavuWait(listening).isEmpty());
}

// The voice's owner may go at any moment: the waiting turn ends empty, and
// nothing is left running that would reach the voice or its recogniser.
TEST_F(VoiceTest, DestroyingTheVoiceWhileListeningEndsTheTurnAndStartsNothing) {
  auto listening = voiceFront().listenCandidates();
  ASSERT_TRUE(QTest::qWaitFor([this] { return recog && !recog->calls.isEmpty(); }, 5000));
  // A platform call begun by the destructor would still run when the
  // recogniser has gone with the voice.
  int cancels = 0;
  recog->onCancel = [&cancels] { ++cancels; };
  QSignalSpy changed(&voiceFront(), &MavuTourVoice::changed);
  _voice.reset();
  EXPECT_EQ(cancels, 0);
  EXPECT_TRUE(changed.isEmpty());
  // The listening task outlives the voice and still has to finish, with nothing heard.
  EXPECT_TRUE(mavuWait(listening).isEmpty());
}

namespace {

// Puts a tour on top of the scripted voice. The hooks play the application around it: they record
// what the tour asks for and answer from the fields below, which a test may change at any time
// because the hooks read them when called.
class TourTest : public VoiceTest {
 protected:
  void SetUp() override {
    VoiceTest::SetUp();
    _file = MavuPreferences::store().fileName();
  }
  std::unique_ptr<MavuTourState> tour() {
    MavuTourHooks hooks;
    hooks.selectTab = [this](int tab) {
      tabs << tab;
      // Reports the tab back to the tour as a real tab bar does, so the tour has to cope with the
      // echo of its own move.
      if (current) current->tabSelected(tab);
    };
    hooks.homeOnTop = [this] { return onTop; };
    hooks.showSection = [this](MavuTourControl control) {
      sections << control;
      // True tells the tour that another section had to be brought forward, and that the control
      // cannot be looked for at once.
      return switchesSection;
    };
    hooks.locate = [this] { return located; };
    hooks.notice = [this](const QString& text) { notices << text; };
    hooks.save = [this](const QString& key, int value) {
      saves << QStringLiteral("%1=%2").arg(key).arg(value);
      MavuPreferences::setValue(key, value);
      // Flushed at once, so that a restart on the same file finds the value.
      MavuPreferences::flush();
    };
    auto state = std::make_unique<MavuTourState>(voiceFront(), hooks);
    current = state.get();
    return state;
  }
  // A new run of the program on the same settings file.
  void restart() { MavuPreferences::useFileForTesting(_file); }
  QStringList spoken() const {
    QStringList texts;
    // Before the first utterance there is no synthesiser, and the list is simply empty.
    if (synth)
      for (const QString& call : synth->calls)
        if (call.startsWith("speak:")) texts << call.mid(6);
    return texts;
  }

  QString _file;
  MavuTourState* current = nullptr;
  QList<int> tabs;
  QStringList saves;
  QStringList notices;
  bool onTop = true;
  bool located = true;
  QList<MavuTourControl> sections;
  bool switchesSection = false;
};

}  // namespace

TEST_F(TourTest, FirstStartSkipAndNoTourAfter) {
  auto state = tour();
  state->offer();
  EXPECT_EQ(state->step(), MavuTourStep::welcome);
  EXPECT_TRUE(state->voiceEnabled());
  ASSERT_TRUE(QTest::qWaitFor([this] { return !spoken().isEmpty(); }, 5000));
  EXPECT_EQ(spoken().first(), MavuTourState::spokenText(MavuTourStep::welcome));
  EXPECT_TRUE(spoken().first().startsWith("Привет! Я Маву. "));
  state->dismiss();
  EXPECT_EQ(state->step(), std::nullopt);
  restart();
  auto next = tour();
  next->offer();
  // A fresh tour on the same file stays hidden, so the dismissal was stored and not just kept in
  // memory.
  EXPECT_EQ(next->step(), std::nullopt);
}

TEST_F(TourTest, ResumesFromTheStoredStep) {
  struct Case {
    QVariant progress;
    QVariant seen;
    std::optional<MavuTourStep> step;
    QList<int> tabs;
  };
  // Progress "4" resumes at the cinema on tab 3, since welcome takes step 0 and has no tab. "9" is
  // out of range and starts over. The seen mark alone means no tour, but a stored progress of "0"
  // outweighs it.
  const Case cases[] = {{"4", {}, MavuTourStep::cinema, {3}},
                        {"9", {}, MavuTourStep::welcome, {}},
                        {{}, "true", std::nullopt, {}},
                        {"0", "true", MavuTourStep::welcome, {}}};
  for (const Case& c : cases) {
    MavuPreferences::remove(MavuTourState::kProgressKey);
    MavuPreferences::remove(MavuTourState::kSeenKey);
    if (c.progress.isValid()) MavuPreferences::setValue(MavuTourState::kProgressKey, c.progress);
    if (c.seen.isValid()) MavuPreferences::setValue(MavuTourState::kSeenKey, c.seen);
    MavuPreferences::flush();
    restart();
    tabs.clear();
    auto state = tour();
    state->offer();
    EXPECT_EQ(state->step(), c.step) << c.progress.toString().toStdString();
    EXPECT_EQ(tabs, c.tabs);
    // Once a step was shown, a second offer does nothing.
    state->offer();
    EXPECT_EQ(tabs, c.tabs);
  }
}

TEST_F(TourTest, ContinueDoneAndTabMoves) {
  auto state = tour();
  state->offer();
  state->tabSelected(4);  // tabs do not move the welcome step
  EXPECT_EQ(state->step(), MavuTourStep::welcome);
  state->move(MavuTourStep::welcome, 1);
  EXPECT_EQ(state->step(), MavuTourStep::feed);
  EXPECT_EQ(tabs, QList<int>{0});
  state->showStep(MavuTourStep::chats);
  saves.clear();
  // Choosing a tab by hand moves the tour along: tab 4 is step 5, the value stored below.
  state->tabSelected(4);
  EXPECT_EQ(state->step(), MavuTourStep::music);
  EXPECT_EQ(saves, QStringList{"mavu_tour_progress_v1=5"});
  ASSERT_TRUE(QTest::qWaitFor(
      [this] { return spoken().contains(MavuTourState::spokenText(MavuTourStep::music)); }, 5000));
  state->move(MavuTourStep::music, -1);
  EXPECT_EQ(state->step(), MavuTourStep::cinema);
  state->showStep(MavuTourStep::profile);
  saves.clear();
  // Profile is the last step, so one step further ends the tour, and -1 is stored as its progress.
  state->move(MavuTourStep::profile, 1);  // "Готово"
  EXPECT_EQ(state->step(), std::nullopt);
  EXPECT_EQ(saves, QStringList{"mavu_tour_progress_v1=-1"});
}

TEST_F(TourTest, PracticeIsStoredOnce) {
  auto state = tour();
  state->offer();
  // Ignored, because the welcome step is shown. Otherwise the value saved below would not be the
  // first.
  state->recordPractice(MavuTourControl::message);  // not the shown step's control
  state->showStep(MavuTourStep::chats);
  saves.clear();
  state->recordPractice(MavuTourControl::message);
  state->recordPractice(MavuTourControl::message);
  EXPECT_EQ(saves, QStringList{"mavu_tour_practice_v1=4"});
  EXPECT_TRUE(state->practised(MavuTourStep::chats));
  EXPECT_FALSE(state->practised(MavuTourStep::feed));
  restart();
  auto next = tour();
  next->offer();
  EXPECT_EQ(next->practice(), 4);
}

TEST_F(TourTest, VoiceSwitchAndCoveredHome) {
  auto state = tour();
  onTop = false;
  // The turn number changes when the voice is asked to do something, so an equal number shows that
  // no request was made, which an empty call list alone would not.
  const int turn = voiceFront().turn();
  state->offer();
  // Another page covers the home: the voice was never asked to speak.
  EXPECT_EQ(voiceFront().turn(), turn);
  onTop = true;
  state->toggleVoice();
  EXPECT_FALSE(state->voiceEnabled());
  EXPECT_TRUE(saves.contains("mavu_tour_voice_v1=0"));
  // Switching the voice on again speaks the current step, now that the home is on top.
  state->toggleVoice();
  ASSERT_TRUE(QTest::qWaitFor([this] { return !spoken().isEmpty(); }, 5000));
  restart();
  MavuPreferences::setValue(MavuTourState::kVoiceKey, "0");
  auto next = tour();
  next->offer();
  EXPECT_FALSE(next->voiceEnabled());
}

TEST_F(TourTest, LocateWithAndWithoutTheControl) {
  auto state = tour();
  state->offer();
  state->showStep(MavuTourStep::chats);
  state->showTarget();
  state->showTarget();
  // Each request raises the pulse, also for the same control, so that the highlight can be shown
  // again.
  EXPECT_EQ(state->pulse(), 2);
  located = false;
  state->showTarget();
  EXPECT_EQ(state->pulse(), 2);
  EXPECT_EQ(notices, QStringList{"Кнопка сейчас недоступна в этом разделе."});
}

// A tab whose control lives in another section shows that section first;
// the control is looked for once the section had its turn, and not at all
// when the step changed meanwhile.
TEST_F(TourTest, LocateBringsTheControlsSectionForwardFirst) {
  auto state = tour();
  state->offer();
  state->showStep(MavuTourStep::music);
  switchesSection = true;
  state->showTarget();
  EXPECT_EQ(sections, QList<MavuTourControl>{MavuTourControl::catalog});
  // The section has just been asked for, so the control is not looked for yet; the pulse rises
  // later, from the event loop.
  EXPECT_EQ(state->pulse(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return state->pulse() == 1; }, 10000));

  state->showTarget();
  state->showStep(MavuTourStep::cinema);
  bool turned = false;
  // Queued after the request, so once it has fired the event loop has turned and the pending
  // look-up has had its chance. The step changed meanwhile, so the pulse stays at 1.
  QTimer::singleShot(0, [&] { turned = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return turned; }, 10000));
  EXPECT_EQ(state->pulse(), 1);
  EXPECT_TRUE(notices.isEmpty());

  // Already in its section: located at once.
  switchesSection = false;
  state->showTarget();
  EXPECT_EQ(sections.last(), MavuTourControl::series);
  EXPECT_EQ(state->pulse(), 2);
}

TEST_F(TourTest, SpokenCommandsMoveTheTour) {
  auto state = tour();
  state->offer();
  const auto command = [&](const char* text) {
    auto listening = state->listenForCommand();
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
          return voiceFront().activity() == MavuTourVoiceActivity::listening && recog &&
                 recog->calls.contains(QStringLiteral("listen:ru-RU:200:2000"));
        },
        5000));
    // Cleared so that the wait for the next command cannot be met by the listen call of this one.
    recog->calls.clear();
    recog->hear({QString::fromUtf8(text)});
    mavuWait(listening);
  };
  // The name, the capital letter and the punctuation around the command do not get in its way.
  command("Маву, дальше!");
  EXPECT_EQ(state->step(), MavuTourStep::feed);
  // Naming a section jumps straight to its step, past those in between.
  command("открой музыку");
  EXPECT_EQ(state->step(), MavuTourStep::music);
  command("как дела");
  ASSERT_TRUE(QTest::qWaitFor(
      [this] {
        return voiceFront().message() ==
               QStringLiteral("У меня всё хорошо! Хочешь, покажу что-нибудь в приложении?");
      },
      5000));
  command("абракадабра");
  EXPECT_EQ(voiceFront().message(),
            QStringLiteral("Попробуйте «дальше», «покажи кнопку» или «открой музыку»."));
  command("завершить обучение");
  EXPECT_EQ(state->step(), std::nullopt);
}
