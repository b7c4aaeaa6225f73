#include <gtest/gtest.h>

#include "appearance/qstring_printer.h"

#include <QtCore/QDir>
#include <QtCore/QPromise>
#include <QtWidgets/QPlainTextEdit>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <memory>

#include "gateway/mavu_test_wait.h"
#include "services/appearance/mavu_keyboard_preferences.h"
#include "services/preferences/mavu_preferences.h"
#include "support/test_paths.h"
#include "widgets/composer/mavu_chat_keyboard_state.h"
#include "widgets/composer/mavu_keyboard_layout.h"
#include "widgets/composer/mavu_text_controller.h"

namespace {

using State = MavuChatKeyboardState;
using Shift = MavuChatKeyboardState::Shift;
using Panel = MavuChatKeyboardState::Panel;

// Offsets in these tests are UTF-16 units, not characters. This emoji takes 4 of them, so a caret
// behind "ok" and the emoji stands at 6.
const QString kThumb = QStringLiteral("👍🏽");                    // base + skin tone
// Four regional letters of 2 units each: 8 units, with the flags starting at 0 and 4.
const QString kFlags = QStringLiteral("🇷🇺🇺🇦");                        // two flags
// Four people of 2 units and three joiners of 1 unit make 11 units that are erased as one
// character.
const QString kFamily = QStringLiteral("👨‍👩‍👧‍👦");  // joined family

// A clipboard whose answers the test releases, so late answers can be made.
struct GatedClipboard {
  // Empty until a read has been asked for, then replaced at each new read. A test may finish it
  // only after calling paste().
  std::unique_ptr<QPromise<QString>> read;
  std::unique_ptr<QPromise<void>> write;
  QString written;
  bool unavailable = false;
};

QCoro::Task<QString> gatedRead(GatedClipboard* clip) {
  // Thrown inside a coroutine, so the exception reaches the code that awaits the task and not the
  // line that creates it.
  if (clip->unavailable) throw MavuClipboardUnavailable();
  clip->read = std::make_unique<QPromise<QString>>();
  clip->read->start();
  QFuture<QString> future = clip->read->future();
  co_return co_await future;
}

// The text is taken by value: a coroutine's reference parameter could outlive what it refers to
// while the write is waiting.
QCoro::Task<> gatedWrite(GatedClipboard* clip, QString text) {
  if (clip->unavailable) throw MavuClipboardUnavailable();
  // Recorded before the wait, which lets a test read what was copied while the write is still
  // open.
  clip->written = text;
  clip->write = std::make_unique<QPromise<void>>();
  clip->write->start();
  QFuture<void> future = clip->write->future();
  co_await future;
}

// Holds everything the keyboard is given and every trace it leaves. The preferences are shared by
// the process, so they are reset both before and after a test.
class KeyboardStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Gives each test of the run its own folder, so a preferences file saved by one test is not
    // loaded by the next.
    static int run = 0;
    const QString folder =
        QDir(mavu::test::scratchDir()).filePath(QStringLiteral("keyboard_state_%1").arg(++run));
    QDir().mkpath(folder);
    // The file has to be chosen before load() reads it, and the reset clears the values an earlier
    // test left in the shared instance.
    MavuPreferences::useFileForTesting(QDir(folder).filePath("preferences.ini"));
    prefs().resetForTesting();
    prefs().setPhotoDirectoryForTesting(folder);
    mavuWait(prefs().load());
    controller = std::make_unique<MavuMemoryTextController>();
    seams.readClipboard = [this] { return gatedRead(&clipboard); };
    seams.writeClipboard = [this](QString text) { return gatedWrite(&clipboard, text); };
    seams.notice = [this](QString text, int ms) {
      notices.append(text);
      noticeMs = ms;
    };
    seams.haptic = [this] { ++haptics; };
    // Comes last because it takes the seams as filled above, and because inputs() passes the raw
    // pointer of the controller, which must exist by then.
    state = std::make_unique<State>(prefs(), inputs(), seams);
  }
  void TearDown() override {
    // The state goes first, while the controller and the preferences it was built with are still
    // there.
    state.reset();
    prefs().resetForTesting();
  }

  // Makes a fresh set of inputs around the same controller. Tests change one field of it and pass
  // it to setInputs(), so the keyboard sees exactly that difference.
  MavuChatKeyboardInputs inputs() {
    MavuChatKeyboardInputs in;
    in.controller = controller.get();
    in.onChanged = [this] { ++changes; };
    in.onSend = [this] { ++sends; };
    // Hands out the future of stickerPromise, so the load stays pending until the test settles it.
    in.loadStickers = [this] {
      ++stickerLoads;
      return stickerPromise.future();
    };
    // Answers with an empty list that is already finished; a retry therefore needs no further step
    // from the test.
    in.reloadStickers = [this] {
      ++stickerReloads;
      QPromise<MavuStickerList> promise;
      promise.start();
      promise.addResult(MavuStickerList{});
      promise.finish();
      return promise.future();
    };
    return in;
  }

  // An extent of -2 means "same as the base", which gives a plain caret. Any other value is passed
  // on, including offsets beyond the text.
  void setText(const QString& text, int base, int extent = -2) {
    controller->setValue(text, base, extent == -2 ? base : extent);
  }
  QString text() const { return controller->text(); }
  // The extent is the moving end of a selection. With a collapsed selection it equals the base and
  // is simply the caret.
  int caret() const { return controller->selectionExtent(); }

  static MavuKeyboardPreferences& prefs() { return MavuKeyboardPreferences::instance(); }

  std::unique_ptr<MavuMemoryTextController> controller;
  GatedClipboard clipboard;
  MavuChatKeyboardSeams seams;
  std::unique_ptr<State> state;
  QPromise<MavuStickerList> stickerPromise;
  QStringList notices;
  int noticeMs = 0;
  int haptics = 0;
  // Counts edits made through the keyboard. Setting the text by setText() does not raise it, which
  // is why a disabled keyboard can be expected to leave it at 0.
  int changes = 0;
  int sends = 0;
  int stickerLoads = 0;
  int stickerReloads = 0;
};

// One row of the erase table. The base is where the selection began and the extent where it ended,
// so the base may be the larger one; the last field is both the result of erase() and whether a
// change is reported.
struct EraseCase {
  const char* name;
  QString text;
  int base;
  int extent;
  QString after;
  int caretAfter;
  bool erased;
};

TEST_F(KeyboardStateTest, EraseTakesOneUserPerceivedCharacterOrTheSelection) {
  // A caret inside a cluster takes the whole cluster: at 2 in the two flags, units 0 to 4 go and
  // the caret lands at 0. At 8 the second flag goes and the caret lands at 4. Offsets 7 and 9 in a
  // text of three letters are invalid, and the erase then works from the end, leaving "аб" with
  // the caret at 2.
  const EraseCase cases[] = {
      {"skin tone", "ok" + kThumb, 6, 6, "ok", 2, true},
      {"caret inside the skin tone", kThumb, 2, 2, "", 0, true},
      {"second of two flags", kFlags, 8, 8, QStringLiteral("🇷🇺"), 4, true},
      {"caret between the regional letters", kFlags, 2, 2, QStringLiteral("🇺🇦"), 0, true},
      {"joined family", "a" + kFamily, int(1 + kFamily.size()), int(1 + kFamily.size()), "a", 1,
       true},
      {"family before text", kFamily + "b", int(kFamily.size()), int(kFamily.size()), "b", 0, true},
      {"plain letter", "абв", 2, 2, "ав", 1, true},
      {"selection backwards", "абвгд", 4, 1, "ад", 1, true},
      {"caret at the start", "абв", 0, 0, "абв", 0, false},
      {"invalid selection erases at the end", "абв", 7, 9, "аб", 2, true},
  };
  for (const EraseCase& c : cases) {
    SCOPED_TRACE(c.name);
    setText(c.text, c.base, c.extent);
    changes = 0;
    EXPECT_EQ(state->erase(), c.erased);
    EXPECT_EQ(text(), c.after);
    EXPECT_EQ(caret(), c.caretAfter);
    // A refused erase must not report a change, since nothing in the text is different.
    EXPECT_EQ(changes, c.erased ? 1 : 0);
  }
}

TEST_F(KeyboardStateTest, CaretStepsOverClustersAndCollapsesSelections) {
  struct Case {
    const char* name;
    QString text;
    int base, extent;
    bool forward;
    int steps;
    int caretAfter;
  };
  // With a selection, one step just collapses it to the edge in that direction: 1 to 3 gives 3
  // forward and 1 back. Inside a cluster a step goes to the cluster's edge, so from 2 in the flags
  // two steps reach 4 and then 8. Extra steps stop at the ends of the text.
  const Case cases[] = {
      {"forward over a selection", "abcd", 1, 3, true, 1, 3},
      {"back over a selection", "abcd", 1, 3, false, 1, 1},
      {"forward over a skin tone", "a" + kThumb + "b", 1, 1, true, 1, 5},
      {"back from inside a flag", kFlags, 6, 6, false, 1, 4},
      {"forward from inside a flag", kFlags, 6, 6, true, 1, 8},
      {"two forward from inside", kFlags + "x", 2, 2, true, 2, 8},
      {"past the end", "ab", 1, 1, true, 5, 2},
      {"past the start", "ab", 1, 1, false, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setText(c.text, c.base, c.extent);
    changes = 0;
    state->moveCaret(c.forward, c.steps);
    // Base and extent are both compared, which proves that no selection is left behind.
    EXPECT_EQ(controller->selectionBase(), c.caretAfter);
    EXPECT_EQ(caret(), c.caretAfter);
    EXPECT_EQ(text(), c.text);
    EXPECT_EQ(changes, 0) << "caret moves do not count as text changes";
  }
  setText("ab", 0);
  // Cleared because the rows above moved the caret; the caret now stands at 0, where a step back
  // has nowhere to go.
  haptics = 0;
  state->moveCaret(false);
  EXPECT_EQ(haptics, 0) << "a move that goes nowhere gives no feedback";
}

TEST_F(KeyboardStateTest, SpaceDragTurnsEverySixteenPixelsIntoOneStep) {
  setText("abcdefgh", 0);
  state->updateSpaceDrag(40);
  EXPECT_EQ(caret(), 0) << "no drag under way";
  state->startSpaceDrag();
  EXPECT_TRUE(state->spaceDrag());
  // 40 = 2 × 16 + 8: two steps, and the 8 pixels left over are kept for the next update.
  state->updateSpaceDrag(40);
  EXPECT_EQ(caret(), 2);
  EXPECT_DOUBLE_EQ(state->dragRemainder(), 8);
  // 8 + 10 = 18, which is one more step and 2 pixels over. Without the kept remainder these 10
  // pixels would move nothing.
  state->updateSpaceDrag(10);
  EXPECT_EQ(caret(), 3);
  EXPECT_DOUBLE_EQ(state->dragRemainder(), 2);
  state->endSpaceDrag();
  EXPECT_FALSE(state->spaceDrag());
  state->startSpaceDrag();
  // -20 makes one step back and leaves -4, so the division rounds toward zero. The 2 pixels of the
  // previous drag are gone; with them the remainder would be -2.
  state->updateSpaceDrag(-20);
  EXPECT_EQ(caret(), 2);
  EXPECT_DOUBLE_EQ(state->dragRemainder(), -4);
}

TEST_F(KeyboardStateTest, SentenceStartsDecideTheAutomaticCase) {
  struct Case {
    QString before;
    bool upper;
  };
  // Upper case follows an empty or blank start, or a closing mark, then optional quotes or
  // brackets, then white space. "a." lacks the space and stays lower, as does "a.b ", where a
  // letter follows the point.
  const Case cases[] = {
      {"", true},          {"   ", true},    {"Привет. ", true}, {"Ура!\n", true},
      {"Ура!\n \t", true}, {"Ура!» ", true}, {"Да?\") ", true},  {"Так\u2026 ", true},
      {"a.", false},       {"a, ", false},   {"слово ", false},  {"a.b ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before.toStdString());
    // The word behind the caret is there to show that the text before the caret decides alone.
    setText(c.before + "хвост", int(c.before.size()));
    EXPECT_EQ(state->uppercase(), c.upper);
  }
  // Switching the preference off silences the automatic case, even in an empty field. A shift set
  // by hand still works, as the next checks show.
  mavuWait(prefs().setAutoCapitalize(false));
  setText("", 0);
  EXPECT_FALSE(state->uppercase());
  state->setShift(Shift::UpperOnce);
  EXPECT_TRUE(state->uppercase());
  state->setShift(Shift::Locked);
  EXPECT_TRUE(state->uppercase());
}

TEST_F(KeyboardStateTest, ShiftFollowsItsTable) {
  struct Case {
    const char* name;
    Shift from;
    bool sentenceStart;
    Shift tap, longPress, letter;
  };
  // A one-time shift falls back to automatic after a letter, while the lock survives it. A long
  // press locks from every state but the lock itself, which it releases.
  const Case cases[] = {
      {"automatic lower", Shift::Automatic, false, Shift::UpperOnce, Shift::Locked,
       Shift::Automatic},
      {"automatic upper", Shift::Automatic, true, Shift::LowerOnce, Shift::Locked,
       Shift::Automatic},
      {"upper once", Shift::UpperOnce, false, Shift::Automatic, Shift::Locked, Shift::Automatic},
      {"lower once", Shift::LowerOnce, true, Shift::Automatic, Shift::Locked, Shift::Automatic},
      {"locked", Shift::Locked, false, Shift::Automatic, Shift::Automatic, Shift::Locked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString start = c.sentenceStart ? QString() : QStringLiteral("слово ");
    setText(start, int(start.size()));
    // The shift is set anew before each action, since the action before it may have changed it.
    state->setShift(c.from);
    // The tap is told which case is showing, because automatic shift has to flip what the user
    // sees: upper becomes lower once, lower becomes upper once.
    state->toggleShift(state->uppercase());
    EXPECT_EQ(state->shift(), c.tap);
    state->setShift(c.from);
    state->toggleCapsLock();
    EXPECT_EQ(state->shift(), c.longPress);
    state->setShift(c.from);
    state->insert(QStringLiteral("я"), true);
    EXPECT_EQ(state->shift(), c.letter);
    state->setShift(c.from);
    state->insert(QStringLiteral("1"), false);
    EXPECT_EQ(state->shift(), c.from) << "non-letters keep the shift";
  }
  // A tap at a sentence start types the next letter in lower case once.
  setText("", 0);
  state->setShift(Shift::Automatic);
  state->toggleShift(state->uppercase());
  EXPECT_FALSE(state->uppercase());
  state->insert(QStringLiteral("я"), true);
  EXPECT_EQ(state->shift(), Shift::Automatic);
}

TEST_F(KeyboardStateTest, PopupsOfPeriodAndAlternates) {
  setText("", 0);
  state->longPressPeriod();
  EXPECT_EQ(state->popupKeys(), State::punctuation());
  EXPECT_TRUE(state->punctuationShown());
  state->longPressPeriod();
  EXPECT_TRUE(state->popupKeys().isEmpty()) << "a second long press removes it";

  // An alternate and a digit hint together leave a choice to make, so both go into the popup, the
  // alternate first.
  state->longPressCharacter(QStringLiteral("ё"), QStringLiteral("5"));
  EXPECT_EQ(state->popupKeys(), (QStringList{"ё", "5"}));
  state->setShift(Shift::UpperOnce);
  // The key is typed exactly as given: the text gets a small "ё" although upper case was set. The
  // one-time shift is spent all the same.
  state->tapPopupKey(QStringLiteral("ё"));
  EXPECT_EQ(text(), "ё");
  EXPECT_TRUE(state->popupKeys().isEmpty());
  EXPECT_EQ(state->shift(), Shift::Automatic) << "a popup letter counts as a letter";

  state->setShift(Shift::UpperOnce);
  // With a single candidate there is nothing to choose, and it is typed at once without a popup.
  state->longPressCharacter(QStringLiteral("5"), {});
  EXPECT_EQ(state->shift(), Shift::Automatic) << "an alternate alone is typed as a letter";
  state->setShift(Shift::UpperOnce);
  state->longPressCharacter({}, QStringLiteral("7"));
  EXPECT_EQ(state->shift(), Shift::UpperOnce) << "a hint alone is not a letter";
  // One letter from the popup and two characters typed directly, in the order of the presses.
  EXPECT_EQ(text(), "ё57");

  state->longPressPeriod();
  state->openPanel(Panel::Numbers);
  EXPECT_TRUE(state->popupKeys().isEmpty()) << "a panel switch drops the popup";
}

TEST_F(KeyboardStateTest, EraseRepeatRunsByTicksAndStopsEverywhere) {
  setText("abc", 3);
  // The ticks are called by hand from here on, so the steps do not depend on how fast the repeat
  // timer runs.
  state->startErasing();
  EXPECT_EQ(text(), "ab") << "the first erase comes with the long press";
  EXPECT_TRUE(state->erasing());
  state->eraseTick();
  EXPECT_EQ(text(), "a");
  state->eraseTick();
  EXPECT_EQ(text(), "");
  EXPECT_TRUE(state->erasing());
  // The tick that took the last letter left the repeat on. This one finds nothing to erase, and
  // that is what ends it.
  state->eraseTick();
  EXPECT_FALSE(state->erasing()) << "the repeat stops once nothing is left";

  setText("", 0);
  state->startErasing();
  EXPECT_FALSE(state->erasing()) << "nothing to erase starts no repeat";

  // Each start below erases a letter at once. There are four starts, so six letters are enough for
  // every one of them to have something to erase.
  setText("abcdef", 6);
  state->startErasing();
  state->stopErasing();
  EXPECT_FALSE(state->erasing());
  state->startErasing();
  state->openPanel(Panel::Emoji);
  EXPECT_FALSE(state->erasing()) << "panel switch";
  state->startErasing();
  MavuMemoryTextController other;
  auto next = inputs();
  next.controller = &other;
  state->setInputs(next);
  EXPECT_FALSE(state->erasing()) << "new controller";
  // Back to the fixture's controller, which still has text; the empty one would not let a repeat
  // start.
  state->setInputs(inputs());
  state->startErasing();
  auto disabled = inputs();
  disabled.enabled = false;
  // The controller stays the same here and just the enabled flag differs, so the flag must stop
  // the repeat on its own.
  state->setInputs(disabled);
  EXPECT_FALSE(state->erasing()) << "disabled";
}

TEST_F(KeyboardStateTest, EraseRepeatTimerRunsAtItsInterval) {
  setText("abc", 3);
  state->startErasing();
  // The product timer; driven here by the event loop.
  QEventLoop loop;
  // The loop is the receiver of the connection, so the connection ends with the loop and the
  // lambda is not called after it.
  QObject::connect(controller.get(), &MavuTextController::changed, &loop, [&] {
    if (text().isEmpty()) loop.quit();
  });
  // Upper limit for the wait. If the repeat stalls, the loop ends after five seconds and the text
  // check fails instead of the run hanging.
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(text(), "");
}

TEST_F(KeyboardStateTest, ResetKeepsPanelShiftToolsAndDropsTransients) {
  setText("abc", 3);
  state->openPanel(Panel::Symbols);
  state->setShift(Shift::Locked);
  state->toggleEditingTools();
  state->startSpaceDrag();
  // 5 pixels are less than a step: they move no caret but leave a remainder, so the zero checked
  // below is a real reset.
  state->updateSpaceDrag(5);
  state->longPressPeriod();
  MavuMemoryTextController other;
  auto next = inputs();
  next.controller = &other;
  // The change of controller triggers the reset. What belongs to the old text is dropped, and what
  // the user chose for the keyboard stays.
  state->setInputs(next);
  EXPECT_EQ(state->panel(), Panel::Symbols);
  EXPECT_EQ(state->shift(), Shift::Locked);
  EXPECT_TRUE(state->editingToolsOpen());
  EXPECT_FALSE(state->spaceDrag());
  EXPECT_EQ(state->dragRemainder(), 0);
  EXPECT_TRUE(state->popupKeys().isEmpty());
}

TEST_F(KeyboardStateTest, EnterSendsOnlyRealTextAndOtherwiseBreaksTheLine) {
  mavuWait(prefs().setEnterToSend(true));
  // Blanks and line breaks are not text to send. With sending switched on, Enter then does nothing
  // at all and does not break the line either.
  setText("  \n ", 4);
  EXPECT_FALSE(state->enterWorks());
  state->enter();
  EXPECT_EQ(sends, 0);
  EXPECT_EQ(text(), "  \n ");
  // The spaces around the word stay and the field is not emptied: Enter just calls onSend and
  // leaves the text to its receiver.
  setText(" привет ", 8);
  EXPECT_TRUE(state->enterWorks());
  state->enter();
  EXPECT_EQ(sends, 1);
  EXPECT_EQ(text(), " привет ");

  // With sending off, Enter is an ordinary key and works in an empty field too.
  mavuWait(prefs().setEnterToSend(false));
  setText("", 0);
  EXPECT_TRUE(state->enterWorks());
  state->enter();
  EXPECT_EQ(text(), "\n");
  EXPECT_EQ(sends, 1);
}

TEST_F(KeyboardStateTest, DisabledKeyboardChangesNothing) {
  setText("abc", 3);
  auto disabled = inputs();
  disabled.enabled = false;
  state->setInputs(disabled);
  state->insert("x", true);
  EXPECT_FALSE(state->erase());
  state->moveCaret(false);
  state->enter();
  state->startSpaceDrag();
  // The task has to end without opening a clipboard read, as nothing in this test would release
  // one.
  mavuWait(state->paste());
  EXPECT_EQ(text(), "abc");
  EXPECT_EQ(caret(), 3);
  EXPECT_FALSE(state->spaceDrag());
  EXPECT_FALSE(state->enterWorks());
  EXPECT_EQ(changes, 0);
}

TEST_F(KeyboardStateTest, LatePasteAndCutAreDropped) {
  setText("abc", 3);
  // The paste is now waiting on the gate. It is pasted only if the text and the selection are
  // still as they were when it was asked for.
  auto paste = state->paste();
  state->insert("x");
  clipboard.read->addResult(QStringLiteral("вставка"));
  clipboard.read->finish();
  mavuWait(std::move(paste));
  EXPECT_EQ(text(), "abcx") << "the answer came after the text changed";

  // The same steps without an edit in between: the answer is inserted at the caret, so the drop
  // above came from the edit.
  auto paste2 = state->paste();
  clipboard.read->addResult(QStringLiteral("!"));
  clipboard.read->finish();
  mavuWait(std::move(paste2));
  EXPECT_EQ(text(), "abcx!");

  setText("abcdef", 1, 3);
  auto cut = state->copySelection(true);
  EXPECT_EQ(clipboard.written, "bc");
  // The text is the same and only the selection grew from "bc" to "abc". That is enough to cancel
  // the cut, which would otherwise remove letters that were not copied.
  setText("abcdef", 0, 3);
  clipboard.write->finish();
  mavuWait(std::move(cut));
  EXPECT_EQ(text(), "abcdef") << "the selection changed meanwhile";

  // Undisturbed, the cut removes units 1 to 3 once the write has finished and leaves the caret at
  // 1.
  setText("abcdef", 1, 3);
  auto cut2 = state->copySelection(true);
  clipboard.write->finish();
  mavuWait(std::move(cut2));
  EXPECT_EQ(text(), "adef");
  EXPECT_EQ(caret(), 1);

  setText("abc", 3);
  auto paste3 = state->paste();
  // Destroys the state while its paste is waiting. The resumed coroutine has to notice this before
  // it touches the state or the text.
  state.reset();
  clipboard.read->addResult(QStringLiteral("поздно"));
  clipboard.read->finish();
  mavuWait(std::move(paste3));
  EXPECT_EQ(text(), "abc") << "the keyboard has gone";
}

TEST_F(KeyboardStateTest, UnavailableClipboardShowsTheNotice) {
  clipboard.unavailable = true;
  setText("abc", 0, 2);
  mavuWait(state->paste());
  // A cut whose copy failed keeps the selected text; removing it would lose it, since the
  // clipboard did not take it.
  mavuWait(state->copySelection(true));
  EXPECT_EQ(notices, (QStringList{"Буфер обмена недоступен", "Буфер обмена недоступен"}));
  EXPECT_EQ(noticeMs, 4000);
  EXPECT_EQ(text(), "abc");
}

TEST_F(KeyboardStateTest, PlainTextEditAdapterEditsTheComposerField) {
  QPlainTextEdit edit;
  MavuPlainTextEditController field(&edit);
  auto next = inputs();
  next.controller = &field;
  state->setInputs(next);
  state->insert(QStringLiteral("Привет") + kThumb);
  EXPECT_EQ(edit.toPlainText(), QStringLiteral("Привет") + kThumb);
  // The cursor of the text edit counts UTF-16 units like the controller does: 6 letters and 4
  // units of emoji give 10.
  EXPECT_EQ(edit.textCursor().position(), 6 + kThumb.size());
  EXPECT_TRUE(state->erase());
  EXPECT_EQ(edit.toPlainText(), QStringLiteral("Привет"));
  state->selectAll();
  EXPECT_EQ(edit.textCursor().selectedText(), QStringLiteral("Привет"));
  // Typing over a selection replaces it, here the whole text.
  state->insert("x");
  EXPECT_EQ(edit.toPlainText(), "x");
}

TEST_F(KeyboardStateTest, EmojisAreTypedRecordedAndSearched) {
  setText("a", 1);
  state->insertEmoji(kThumb);
  EXPECT_EQ(text(), "a" + kThumb);
  // The recent emoji are not up to date until the event loop has run, so pending events are
  // handled before the list is read.
  QCoreApplication::processEvents();
  EXPECT_EQ(prefs().recentEmoji().value(0), kThumb);

  MavuChatKeyboardSeams failing = seams;
  // The co_return behind the throw makes the lambda a coroutine. Without it the exception would
  // leave the call itself and not the awaited task.
  failing.searchEmoji = []() -> QCoro::Task<std::optional<QString>> {
    throw std::runtime_error("page failed");
    co_return std::nullopt;
  };
  State other(prefs(), inputs(), failing);
  // A failed search page is passed on to the caller, and the searching flag is cleared on that way
  // out as well.
  EXPECT_THROW(mavuWait(other.searchEmoji()), std::runtime_error);
  EXPECT_FALSE(other.searching());

  MavuChatKeyboardSeams picking = seams;
  picking.searchEmoji = []() -> QCoro::Task<std::optional<QString>> {
    co_return QStringLiteral("🐱");
  };
  State third(prefs(), inputs(), picking);
  mavuWait(third.searchEmoji());
  // The picked emoji is typed at the caret of the shared controller, behind the one that the first
  // keyboard inserted.
  EXPECT_EQ(text(), "a" + kThumb + "🐱");
  EXPECT_FALSE(third.searching());
}

TEST_F(KeyboardStateTest, StickersLoadOnceAndSendOneAtATime) {
  EXPECT_EQ(state->stickerStatus(), State::StickerStatus::None);
  state->stickerRequest();
  state->openPanel(Panel::Stickers);
  state->openPanel(Panel::Letters);
  state->openPanel(Panel::Stickers);
  state->stickerRequest();
  // Two requests and two visits to the panel share one load, because it is still pending.
  EXPECT_EQ(stickerLoads, 1);
  EXPECT_EQ(state->stickerStatus(), State::StickerStatus::Pending);
  stickerPromise.start();
  stickerPromise.setException(std::make_exception_ptr(std::runtime_error("down")));
  stickerPromise.finish();
  EXPECT_EQ(state->stickerStatus(), State::StickerStatus::Failed);
  // A retry goes through reloadStickers, so the count of first loads stays at 1.
  state->retryStickers();
  EXPECT_EQ(stickerReloads, 1);
  EXPECT_EQ(state->stickerStatus(), State::StickerStatus::Loaded);
  EXPECT_EQ(stickerLoads, 1);

  auto next = inputs();
  auto gate = std::make_shared<QPromise<void>>();
  QStringList sent;
  // Waits at the gate and then fails, which lets one sending show both the lock while it runs and
  // the notice when it is refused.
  next.onSticker = [gate, &sent](QString code) -> QCoro::Task<> {
    sent.append(code);
    QFuture<void> future = gate->future();
    co_await future;
    throw std::runtime_error("refused");
  };
  state->setInputs(next);
  gate->start();
  auto first = state->sendSticker(QStringLiteral(":STK-1:"));
  EXPECT_TRUE(state->sendingSticker());
  // Returns without calling the handler, because the first sticker is still on its way. The second
  // one is dropped and not queued, as the list of sent codes shows.
  mavuWait(state->sendSticker(QStringLiteral(":STK-2:")));
  gate->finish();
  mavuWait(std::move(first));
  EXPECT_EQ(sent, QStringList{":STK-1:"});
  // The handler's exception ends here as a notice; it does not reach the code that awaited the
  // sending.
  EXPECT_EQ(notices, QStringList{"Не удалось отправить стикер"});
  EXPECT_FALSE(state->sendingSticker());
}

TEST(KeyboardLayoutTest, SizingFollowsTheWindowHeight) {
  struct Case {
    MavuKeyboardSize size;
    qreal height;
    bool numberRowPreference;
    qreal key;
    bool numberRow;
    qreal panel;
  };
  // The rows fit a key of a tenth of the height, at least 30 and at most 38, 48 or 56 by size: 400
  // gives 40, while 700 stops at 48. The panel is 4 keys high, or 4.78 with the number row, so 48
  // gives 192 or 229.44. At 250 and 400 the number row is left out even when it is wanted.
  const Case cases[] = {
      {MavuKeyboardSize::Compact, 250, true, 30, false, 120},
      {MavuKeyboardSize::Standard, 250, true, 30, false, 120},
      {MavuKeyboardSize::Large, 250, false, 30, false, 120},
      {MavuKeyboardSize::Standard, 400, true, 40, false, 160},
      {MavuKeyboardSize::Standard, 700, true, 48, true, 229.44},
      {MavuKeyboardSize::Standard, 700, false, 48, false, 192},
      {MavuKeyboardSize::Compact, 700, true, 38, true, 38 * 4.78},
      {MavuKeyboardSize::Large, 700, true, 56, true, 56 * 4.78},
      {MavuKeyboardSize::Large, 500, true, 50, true, 50 * 4.78},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << " " << int(c.size));
    const MavuKeyboardSizing sizing = mavuKeyboardSizing(c.size, c.height, c.numberRowPreference);
    EXPECT_DOUBLE_EQ(sizing.keyHeight, c.key);
    EXPECT_EQ(sizing.numberRow, c.numberRow);
    EXPECT_NEAR(sizing.panelHeight, c.panel, 1e-9);
  }
}

TEST(KeyboardLayoutTest, RussianKeysCarryHintsAndAlternates) {
  const auto first = mavuRowKeys(MavuTypingPanel::RussianLetters, 0, false);
  ASSERT_EQ(first.size(), 11);
  EXPECT_EQ(first[4].label, "е");
  // The fifth key of the row shows its digit, then its alternate. Once a separate number row is
  // shown, the digit is dropped and the alternate stays.
  EXPECT_EQ(first[4].cornerText(), "5·ё");
  EXPECT_EQ(first[10].label, "х");
  EXPECT_TRUE(first[10].hint.isEmpty()) << "the eleventh key has no digit";
  const auto withRow = mavuRowKeys(MavuTypingPanel::RussianLetters, 0, true);
  EXPECT_EQ(withRow[4].cornerText(), "ё");
  const auto third = mavuRowKeys(MavuTypingPanel::RussianLetters, 2, false);
  ASSERT_EQ(third.size(), 9);
  EXPECT_EQ(third[6].label, "ь");
  EXPECT_EQ(third[6].alternate, "ъ");
  // The key itself stores the small letter; the capital is made when the label is asked for.
  EXPECT_EQ(mavuKeyLabel(third[6], true), "Ь");
  EXPECT_EQ(mavuRowKeys(MavuTypingPanel::EnglishLetters, 1, false).size(), 9);
  const auto numbers = mavuRowKeys(MavuTypingPanel::Numbers, 2, false);
  ASSERT_EQ(numbers.size(), 8);
  // Keys that are not letters must be marked so, because typing a letter uses up a one-time shift.
  EXPECT_FALSE(numbers[0].letter);
  EXPECT_EQ(mavuLayoutRows(MavuTypingPanel::Symbols)[2].size(), 9);
  EXPECT_EQ(mavuLayoutRows(MavuTypingPanel::Symbols)[0].size(), 10);
  EXPECT_EQ(mavuNumberRow(MavuTypingPanel::Numbers).size(), 10);
}

}  // namespace
