/*
 * Drives a real chat keyboard widget with synthetic mouse events over an in-memory text, then
 * checks the text, panels, sizing, stickers and drawn picture. The fixture's build() makes the
 * text, window and keyboard together, while the sticker tests assemble their own to pass other
 * inputs. Keys are found by name, and a change may queue a rebuild that replaces them, so posted
 * events are delivered before each lookup through the fixture and a key is looked up again after
 * an edit. Preferences, reduced motion and the long-press interval are shared by the whole
 * process, so they are set before each test and put back after it.
 */
#include <gtest/gtest.h>

#include "appearance/qstring_printer.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QJsonObject>
#include <QtCore/QPromise>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QStyleHints>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <memory>

#include "gateway/mavu_test_wait.h"
#include "services/appearance/mavu_appearance.h"
#include "services/appearance/mavu_keyboard_preferences.h"
#include "services/preferences/mavu_preferences.h"
#include "support/test_paths.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/composer/mavu_chat_keyboard.h"
#include "widgets/composer/mavu_emoji_picker.h"
#include "widgets/composer/mavu_keyboard_key.h"
#include "widgets/composer/mavu_sticker_picker.h"
#include "widgets/composer/mavu_text_controller.h"

namespace {

using Panel = MavuChatKeyboardState::Panel;
using Shift = MavuChatKeyboardState::Shift;

// One instance serves the whole process, so a setting changed by one test would reach the next
// without the resets in the fixture.
MavuKeyboardPreferences& prefs() { return MavuKeyboardPreferences::instance(); }

// Lets queued rebuilds run and replaced keys go.
void settle() {
  QCoreApplication::sendPostedEvents();
  // Deferred deletions are not delivered by the call above when no event loop is running, so they
  // are asked for by type. They come second because the rebuilds delivered first are what give up
  // the old keys.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Makes a photo for the photo style in memory, so the test needs no image file of its own.
QByteArray gradientPng() {
  QImage image(320, 200, QImage::Format_ARGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, 320, 200);
  gradient.setColorAt(0, QColor(0xFF2E7D5B));
  gradient.setColorAt(1, QColor(0xFFE0A030));
  painter.fillRect(image.rect(), gradient);
  // The painter has to let go of the image before the image is saved.
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

class ChatKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counts the tests run in this process, giving each its own folder: chat_keyboard_1,
    // chat_keyboard_2 and so on. Preferences written by one test are thus not read by another.
    static int run = 0;
    folder = QDir(mavu::test::scratchDir()).filePath(QStringLiteral("chat_keyboard_%1").arg(++run));
    QDir().mkpath(folder);
    // The file is switched before the reset and the load, so that load() reads this test's file
    // and not the one used before.
    MavuPreferences::useFileForTesting(QDir(folder).filePath("preferences.ini"));
    prefs().resetForTesting();
    prefs().setPhotoDirectoryForTesting(folder);
    mavuWait(prefs().load());
    // With reduced motion a press reaches its end state at once. The animation test switches this
    // off for its first pass.
    mavuSetReducedMotionForTesting(true);
    // The interval belongs to the application, not to the keyboard, so the old value is kept for
    // TearDown to restore.
    holdInterval = QGuiApplication::styleHints()->mousePressAndHoldInterval();
    // Long presses come from the platform's interval; a short one keeps the
    // suite quick without changing what is checked.
    QGuiApplication::styleHints()->setMousePressAndHoldInterval(60);
  }
  void TearDown() override {
    // The keyboard is a child of the window. It must go first: the window would otherwise delete
    // it, and the unique_ptr would then delete it a second time.
    keyboard.reset();
    window.reset();
    QGuiApplication::styleHints()->setMousePressAndHoldInterval(holdInterval);
    mavuSetReducedMotionForTesting(false);
    prefs().resetForTesting();
  }

  // Can be called again within a test. The old keyboard is dropped first, because it is a child of
  // the window and was given a raw pointer to the text, and both are replaced here.
  void build(int windowHeight, QString initial = {}) {
    keyboard.reset();
    text = std::make_unique<MavuMemoryTextController>(initial);
    window = std::make_unique<QWidget>();
    window->resize(640, windowHeight);
    MavuChatKeyboardInputs inputs;
    inputs.controller = text.get();
    inputs.onChanged = [this] { ++changes; };
    inputs.onSend = [this] { ++sends; };
    // The keyboard has two owners, the window as its parent and this pointer. That works as long
    // as the pointer is cleared first, since a deleted child removes itself from its parent.
    keyboard.reset(
        new MavuChatKeyboard(std::move(inputs), MavuChatKeyboardSeams::platform(), window.get()));
    window->show();
    settle();
    layOut();
  }
  void layOut() {
    // The window has no layout, so the keyboard gets its size by hand: the full 640 width and the
    // height it asks for. Call it again after a change that alters the wanted height.
    keyboard->setGeometry(0, 0, 640, keyboard->sizeHint().height());
    settle();
  }

  // Delivers pending events first, so that the pointer belongs to the current set of keys. An
  // unknown name records a failure and returns null without ending the test, so callers check the
  // result before using it.
  MavuKeyboardKey* key(const QString& name) {
    settle();
    MavuKeyboardKey* found = keyboard->key(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
  }
  // Presses and releases at the key's centre. The pointer found here may be stale after the last
  // settle(), so it is not handed back.
  void click(const QString& name) {
    MavuKeyboardKey* target = key(name);
    if (!target) return;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    settle();
  }
  // Keeps the button down while the event loop runs until the condition holds, for five seconds at
  // most. The release is sent even when the wait fails, so no key stays pressed.
  void hold(const QString& name, const std::function<bool()>& until) {
    MavuKeyboardKey* target = key(name);
    if (!target) return;
    QTest::mousePress(target, Qt::LeftButton, {}, target->rect().center());
    EXPECT_TRUE(QTest::qWaitFor(until, 5000)) << name.toStdString();
    QTest::mouseRelease(target, Qt::LeftButton, {}, target->rect().center());
    settle();
  }

  QString folder;
  int holdInterval = 0;
  // Declared before the window and the keyboard, and so destroyed after them, because the keyboard
  // works on this text through a raw pointer.
  std::unique_ptr<MavuMemoryTextController> text;
  std::unique_ptr<QWidget> window;
  std::unique_ptr<MavuChatKeyboard> keyboard;
  // Incremented by onChanged, which may run more than once for one key, so tests compare it with a
  // lower bound.
  int changes = 0;
  int sends = 0;
};

TEST_F(ChatKeyboardTest, ClickingKeysEditsTheText) {
  build(700);
  // A sentence starts upper case and falls back to lower after one letter.
  ASSERT_NE(keyboard->key(QStringLiteral("П")), nullptr);
  // The name is matched with its case, so finding "П" and then "р" also shows that the letters
  // changed case after the first one.
  click(QStringLiteral("П"));
  click(QStringLiteral("р"));
  click(QStringLiteral("и"));
  click(QStringLiteral(","));
  click(QStringLiteral("Пробел"));
  click(QStringLiteral("в"));
  click(QStringLiteral("."));
  EXPECT_EQ(text->text(), QStringLiteral("При, в."));
  EXPECT_EQ(text->selectionExtent(), text->text().size());
  // Seven keys were clicked for the seven characters of "При, в.", so at least seven changes must
  // have been reported.
  EXPECT_GE(changes, 7);
  // Keys never take the focus from the composer's field.
  for (MavuKeyboardKey* each : keyboard->keys()) EXPECT_EQ(each->focusPolicy(), Qt::NoFocus);
  // A press that leaves the key before release types nothing.
  MavuKeyboardKey* letter = key(QStringLiteral("к"));
  QTest::mousePress(letter, Qt::LeftButton, {}, letter->rect().center());
  // The point is relative to the key, so -20, -20 lies above and to the left of it.
  QTest::mouseRelease(letter, Qt::LeftButton, {}, QPoint(-20, -20));
  settle();
  EXPECT_EQ(text->text(), QStringLiteral("При, в."));
}

TEST_F(ChatKeyboardTest, ShiftAndCapsLock) {
  build(700, QStringLiteral("a"));
  // Puts the caret after the letter, in the middle of a sentence, so the layout starts in lower
  // case and the shift key alone accounts for the capitals below.
  text->setValue(QStringLiteral("a"), 1, 1);
  settle();
  EXPECT_NE(keyboard->key(QStringLiteral("ф")), nullptr);
  click(QStringLiteral("Shift. Удерживайте для Caps Lock"));
  EXPECT_EQ(keyboard->state().shift(), Shift::UpperOnce);
  click(QStringLiteral("Ф"));
  // The lower-case "ы" can only be found if the single shift was used up by "Ф".
  click(QStringLiteral("ы"));
  EXPECT_EQ(text->text(), QStringLiteral("aФы"));
  hold(QStringLiteral("Shift. Удерживайте для Caps Lock"),
       [this] { return keyboard->state().shift() == Shift::Locked; });
  // Two capitals in a row tell the lock from a single shift, which would have dropped back after
  // the first. They also show that releasing the held key did not undo the lock.
  click(QStringLiteral("В"));
  click(QStringLiteral("А"));
  EXPECT_EQ(text->text(), QStringLiteral("aФыВА"));
  ASSERT_NE(key(QStringLiteral("Выключить Caps Lock")), nullptr);
  // The key's name follows its state: while the lock is on, it is found under this name and one
  // click returns the letters to lower case.
  click(QStringLiteral("Выключить Caps Lock"));
  EXPECT_NE(keyboard->key(QStringLiteral("п")), nullptr);
}

// The text starts with 11 characters and the single click leaves 10. The hold then waits for 6 or
// fewer, so at least four more have to be erased during one press.
TEST_F(ChatKeyboardTest, EraseKeyOnceAndRepeating) {
  build(700, QStringLiteral("Привет, мир"));
  // The caret goes to position 11, the end of the text, so the erase key removes the last letter.
  text->setValue(text->text(), 11, 11);
  click(QStringLiteral("Удалить символ"));
  EXPECT_EQ(text->text(), QStringLiteral("Привет, ми"));
  // Held, the state's repeat erases until the key is released.
  hold(QStringLiteral("Удалить символ"),
       [this] { return text->text().size() <= 6 && keyboard->state().erasing(); });
  // Released, the repeat is off: no tick is left to erase more.
  EXPECT_FALSE(keyboard->state().erasing());
}

TEST_F(ChatKeyboardTest, PanelSwitches) {
  build(700);
  struct Step {
    QString key;
    Panel panel;
    QString shows;  // a key only that panel has
  };
  // The order matters, because each key is clicked on the panel the previous step opened: "1/2" is
  // looked for on the numbers panel and "123" on the symbols panel. The text stays empty
  // throughout, so the letters shown are capitals.
  const QList<Step> steps{
      {QStringLiteral("?123"), Panel::Numbers, QStringLiteral("@")},
      {QStringLiteral("1/2"), Panel::Symbols, QStringLiteral("π")},
      {QStringLiteral("123"), Panel::Numbers, QStringLiteral("₽")},
      {QStringLiteral("АБВ"), Panel::Letters, QStringLiteral("Ж")},
      {QStringLiteral("Эмодзи"), Panel::Emoji, QStringLiteral("Поиск эмодзи")},
      {QStringLiteral("Буквы"), Panel::Letters, QStringLiteral("Й")},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.key.toStdString());
    click(step.key);
    EXPECT_EQ(keyboard->state().panel(), step.panel);
    EXPECT_NE(keyboard->key(step.shows), nullptr);
  }
  // English letters after the language key.
  click(QStringLiteral("Переключить на English"));
  // The language key changes the stored preference as well as the keys on screen.
  EXPECT_FALSE(prefs().russian());
  EXPECT_NE(keyboard->key(QStringLiteral("Q")), nullptr);
  EXPECT_EQ(keyboard->key(QStringLiteral("Й")), nullptr);
}

TEST_F(ChatKeyboardTest, DisabledKeyboardTypesNothing) {
  build(700, QStringLiteral("x"));
  MavuChatKeyboardInputs inputs;
  inputs.controller = text.get();
  // The same text is passed again with the keyboard disabled, so any edit would show up in it.
  inputs.enabled = false;
  keyboard->setInputs(inputs);
  settle();
  MavuKeyboardKey* letter = key(QStringLiteral("й"));
  ASSERT_NE(letter, nullptr);
  QTest::mousePress(letter, Qt::LeftButton, {}, letter->rect().center());
  // A disabled key ignores the press itself: it neither looks pressed nor shows its bubble, and
  // nothing is left for the release to type.
  EXPECT_FALSE(letter->pressed());
  EXPECT_FALSE(letter->previewShown());
  QTest::mouseRelease(letter, Qt::LeftButton, {}, letter->rect().center());
  EXPECT_EQ(text->text(), QStringLiteral("x"));
}

TEST_F(ChatKeyboardTest, EditingToolsComeInOrderAndFollowTheTextAndSelection) {
  build(700);
  click(QStringLiteral("Правка текста"));
  const QStringList order = {"Закрыть правку", "Курсор влево", "Курсор вправо", "Выделить всё",
                             "Вырезать",       "Копировать",   "Вставить"};
  QStringList shown;
  // Tools are picked out by accessible name but recorded by tooltip, so the comparison needs both
  // to carry the same words, in this order.
  for (MavuKeyboardKey* each : keyboard->keys()) {
    if (order.contains(each->accessibleName())) shown.append(each->toolTip());
  }
  EXPECT_EQ(shown, order);
  // A key counts as usable when its spec has a tap action. Unusable tools stay on the keyboard, so
  // finding the key is not enough.
  const auto usable = [this](const char* name) {
    MavuKeyboardKey* found = key(QString::fromUtf8(name));
    return found && bool(found->spec().tap);
  };
  struct Case {
    QString text;
    int base, extent;
    bool selectAll, cutAndCopy;
  };
  // Base and extent are equal for a caret and differ for a selection. Empty text allows neither
  // group; "abc" with the caret at 3 can be selected whole; with 1 to 3 selected, "bc" can also be
  // cut or copied.
  const QList<Case> cases = {
      {"", 0, 0, false, false}, {"abc", 3, 3, true, false}, {"abc", 1, 3, true, true}};
  for (const Case& each : cases) {
    text->setValue(each.text, each.base, each.extent);
    settle();
    const std::string label = each.text.toStdString() + " " + std::to_string(each.base);
    EXPECT_TRUE(usable("Закрыть правку")) << label;
    EXPECT_TRUE(usable("Курсор влево")) << label;
    EXPECT_TRUE(usable("Курсор вправо")) << label;
    EXPECT_TRUE(usable("Вставить")) << label;
    EXPECT_EQ(usable("Выделить всё"), each.selectAll) << label;
    EXPECT_EQ(usable("Вырезать"), each.cutAndCopy) << label;
    EXPECT_EQ(usable("Копировать"), each.cutAndCopy) << label;
  }
  // The last case left 1 to 3 selected. Moving left goes to the start of the selection, 1, and not
  // one step back from its end, which would be 2.
  click(QStringLiteral("Курсор влево"));
  EXPECT_EQ(text->selectionExtent(), 1) << "the selection collapses to its start";
  click(QStringLiteral("Закрыть правку"));
  EXPECT_FALSE(keyboard->state().editingToolsOpen());
}

// One press is followed in each motion mode, from the key going down to its return to rest. The
// long interval set here needs no undoing in the test, as TearDown restores the saved one.
TEST_F(ChatKeyboardTest, AKeyPressAnimatesOver85MsExceptUnderReducedMotion) {
  build(700, QStringLiteral("x"));  // mid-sentence: the letters stay lower case
  // The press is held past the animation: no long press may end it.
  QGuiApplication::styleHints()->setMousePressAndHoldInterval(60000);
  for (const bool reduced : {false, true}) {
    mavuSetReducedMotionForTesting(reduced);
    MavuKeyboardKey* letter = key(QStringLiteral("й"));
    ASSERT_NE(letter, nullptr);
    QTest::mousePress(letter, Qt::LeftButton, {}, letter->rect().center());
    EXPECT_TRUE(letter->pressed());
    if (reduced) {
      // Under reduced motion the animation is not started and the press amount is already full
      // when the press event returns.
      EXPECT_EQ(letter->pressAnimation().state(), QAbstractAnimation::Stopped);
      EXPECT_EQ(letter->pressAmount(), 1.0);
    } else {
      EXPECT_EQ(letter->pressAnimation().state(), QAbstractAnimation::Running);
      EXPECT_EQ(letter->pressAnimation().duration(), 85);
      // The spy is attached while the animation is still running, so the finish cannot be missed.
      // The 5000 ms is only a limit for slow machines; the duration itself is checked above.
      QSignalSpy done(&letter->pressAnimation(), &QAbstractAnimation::finished);
      ASSERT_TRUE(done.wait(5000));
      EXPECT_TRUE(letter->pressed());
      EXPECT_EQ(letter->pressAnimation().currentValue().toReal(), 1.0);
      EXPECT_EQ(letter->pressAmount(), 1.0);
    }
    QTest::mouseRelease(letter, Qt::LeftButton, {}, letter->rect().center());
    settle();
    // The release typed a letter, which may have replaced the keys, so the earlier pointer is not
    // used again.
    letter = key(QStringLiteral("й"));
    ASSERT_NE(letter, nullptr);
    // The return to rest is waited for only if it is still under way. A key that is already at
    // rest would never send the signal, and the wait would fail.
    if (!reduced && letter->pressAnimation().state() == QAbstractAnimation::Running) {
      QSignalSpy back(&letter->pressAnimation(), &QAbstractAnimation::finished);
      ASSERT_TRUE(back.wait(5000));
    }
    EXPECT_EQ(letter->pressAmount(), 0.0);
  }
}

// The first press types "Й" and so ends the capitals, which is why the second half looks for "й".
TEST_F(ChatKeyboardTest, PreviewBubbleFollowsThePreference) {
  build(700);
  MavuKeyboardKey* letter = key(QStringLiteral("Й"));
  QTest::mousePress(letter, Qt::LeftButton, {}, letter->rect().center());
  EXPECT_TRUE(letter->previewShown());
  QTest::mouseRelease(letter, Qt::LeftButton, {}, letter->rect().center());
  settle();
  // The change reaches a keyboard that is already built; the events it posts are delivered before
  // the next press.
  mavuWait(prefs().setKeyPreview(false));
  settle();
  letter = key(QStringLiteral("й"));
  QTest::mousePress(letter, Qt::LeftButton, {}, letter->rect().center());
  EXPECT_FALSE(letter->previewShown());
  QTest::mouseRelease(letter, Qt::LeftButton, {}, letter->rect().center());
}

TEST_F(ChatKeyboardTest, SizingFollowsTheWindowHeight) {
  struct Case {
    int windowHeight;
    MavuKeyboardSize size;
    qreal keyHeight;
    bool numberRow;
    qreal panelHeight;
  };
  // At 250 high, the three sizes all come down to 30 per key and a panel of 120, four times that.
  // At 700, the chosen size is used and the panel is 4.78 key heights with the number row: 48 ×
  // 4.78 = 229.44.
  const QList<Case> cases{
      {250, MavuKeyboardSize::Compact, 30, false, 120},
      {250, MavuKeyboardSize::Standard, 30, false, 120},
      {250, MavuKeyboardSize::Large, 30, false, 120},
      {700, MavuKeyboardSize::Standard, 48, true, 229.44},
      {700, MavuKeyboardSize::Compact, 38, true, 38 * 4.78},
      {700, MavuKeyboardSize::Large, 56, true, 56 * 4.78},
  };
  // The number row is switched on for the whole test, so where it is missing the window's height
  // is the reason.
  mavuWait(prefs().setNumberRow(true));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.windowHeight);
    mavuWait(prefs().setKeySize(c.size));
    build(c.windowHeight);
    EXPECT_DOUBLE_EQ(keyboard->sizing().keyHeight, c.keyHeight);
    EXPECT_EQ(keyboard->sizing().numberRow, c.numberRow);
    EXPECT_NEAR(keyboard->sizing().panelHeight, c.panelHeight, 1e-9);
    // The widget's height is a whole number, while the sizing works in fractions.
    EXPECT_EQ(key(QStringLiteral("Ж"))->height(), qRound(c.keyHeight));
    EXPECT_EQ(keyboard->key(QStringLiteral("1")) != nullptr, c.numberRow);
  }
  // A resize of the window re-runs the sizing.
  mavuWait(prefs().setKeySize(MavuKeyboardSize::Standard));
  build(250);
  window->resize(640, 700);
  settle();
  // The larger keys need a taller keyboard, and nothing but this call gives it the new height.
  // Without it the key heights checked below would be those of the old geometry.
  layOut();
  EXPECT_DOUBLE_EQ(keyboard->sizing().keyHeight, 48);
  EXPECT_EQ(key(QStringLiteral("Ж"))->height(), 48);
  EXPECT_NE(keyboard->key(QStringLiteral("1")), nullptr);
  window->resize(640, 400);
  settle();
  // Between the two extremes the keys shrink from 48 to 40 and the number row goes. Only the
  // sizing and the set of keys are checked here, so the geometry is not set again.
  EXPECT_DOUBLE_EQ(keyboard->sizing().keyHeight, 40);
  EXPECT_EQ(keyboard->key(QStringLiteral("1")), nullptr);
}

TEST_F(ChatKeyboardTest, RendersEveryStyleAndDesign) {
  // Stored before the loops, so that the photo style has a picture to draw when its turn comes.
  mavuWait(prefs().setPhoto(gradientPng()));
  mavuWait(prefs().setEnterToSend(true));
  const QString out = mavu::test::outputDir(QStringLiteral("composer"));
  for (MavuDesign design : {MavuDesign::Classic, MavuDesign::SocialLight, MavuDesign::SocialDark,
                            MavuDesign::Brisola}) {
    MavuAppearance::instance().showForTesting(design);
    for (MavuKeyboardStyle style : mavuKeyboardStyles()) {
      mavuWait(prefs().setStyle(style));
      // Built anew for each pair, after the design and the style are set, so the picture shows a
      // keyboard created under both.
      build(700, QStringLiteral("Привет"));
      const QImage picture = keyboard->grab().toImage();
      ASSERT_FALSE(picture.isNull());
      // The surface is the style's colour (or the photo) at its middle left.
      const QString name =
          QStringLiteral("keyboard_%1_%2.png").arg(int(design)).arg(mavuKeyboardStyleName(style));
      EXPECT_TRUE(picture.save(QDir(out).filePath(name)));
      // A photo has no single background colour to compare with, so that style is only drawn and
      // saved.
      if (style != MavuKeyboardStyle::Photo) {
        EXPECT_EQ(picture.pixelColor(3, picture.height() / 2).rgb(),
                  prefs().palette().background.rgb())
            << name.toStdString();
      }
    }
  }
  // The fixture resets the keyboard preferences but not the design, so the test does that itself.
  MavuAppearance::instance().resetForTesting();
}

}  // namespace

namespace {

// The promise is finished before its future is handed out, so the caller gets a failure that is
// already complete.
QFuture<MavuStickerList> failedStickers() {
  QPromise<MavuStickerList> promise;
  promise.start();
  promise.setException(std::make_exception_ptr(std::runtime_error("offline")));
  promise.finish();
  return promise.future();
}

// A finished list with a single sticker, enough to show that a retry fills the grid and that a tap
// reports the right code.
QFuture<MavuStickerList> someStickers() {
  QPromise<MavuStickerList> promise;
  promise.start();
  promise.addResult(MavuStickerList{MavuChatSticker::read(QJsonObject{
      {"id", 7}, {"code", ":STK-7:"}, {"name", "Кот"}, {"url", "https://localhost/s/7.png"}})});
  promise.finish();
  return promise.future();
}

}  // namespace

// The emoji panel holds the picker; the sticker panel its grid, the failure
// with "Повторить", and sends a tapped sticker.
TEST_F(ChatKeyboardTest, EmojiAndStickerPanelsHoldTheirPickers) {
  // Assembled by hand because build() passes no sticker callbacks. The first load fails and the
  // reload succeeds, and both add to the same counter.
  keyboard.reset();
  text = std::make_unique<MavuMemoryTextController>(QString());
  window = std::make_unique<QWidget>();
  window->resize(640, 700);
  int loads = 0;
  QStringList sent;
  MavuChatKeyboardInputs inputs;
  inputs.controller = text.get();
  inputs.loadStickers = [&] {
    ++loads;
    return failedStickers();
  };
  inputs.reloadStickers = [&] {
    ++loads;
    return someStickers();
  };
  inputs.onSticker = [&](QString code) -> QCoro::Task<> {
    sent.append(code);
    co_return;
  };
  keyboard.reset(
      new MavuChatKeyboard(std::move(inputs), MavuChatKeyboardSeams::platform(), window.get()));
  window->show();
  layOut();

  click(QStringLiteral("Эмодзи"));
  auto* emoji = keyboard->findChild<MavuEmojiPicker*>(QStringLiteral("keyboardEmojiPicker"));
  ASSERT_NE(emoji, nullptr);
  EXPECT_NE(keyboard->key(QStringLiteral("Поиск эмодзи")), nullptr);
  // The picker's signal is sent directly, which checks the path from the picker to the text
  // without needing a loaded catalogue.
  Q_EMIT emoji->picked(QStringLiteral("🐱"));
  EXPECT_EQ(text->text(), QStringLiteral("🐱"));

  click(QStringLiteral("Стикеры MAVU"));
  settle();
  EXPECT_EQ(keyboard->findChild<MavuEmojiPicker*>(QStringLiteral("keyboardEmojiPicker")), nullptr);
  QPushButton* retry = nullptr;
  // The panel changes through posted events and deferred deletions, so each poll settles first and
  // then looks the button up afresh.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle();
        retry = keyboard->findChild<QPushButton*>(QStringLiteral("keyboardStickersRetry"));
        return retry != nullptr;
      },
      5000));
  // One load so far: the failure is shown and not retried until the button is clicked.
  EXPECT_EQ(loads, 1);
  retry->click();
  MavuStickerPicker* stickers = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        settle();
        stickers = keyboard->findChild<MavuStickerPicker*>(QStringLiteral("keyboardStickerPicker"));
        return stickers != nullptr;
      },
      5000));
  // Asserted so that first() below has a tile to return.
  ASSERT_EQ(stickers->tiles().size(), 1);
  stickers->tiles().first()->click();
  settle();
  EXPECT_EQ(sent, QStringList{":STK-7:"});
  // Back and forth: the list is not asked for again.
  click(QStringLiteral("Эмодзи"));
  click(QStringLiteral("Стикеры MAVU"));
  // Still the failed load and the one reload. The list that arrived is kept while other panels are
  // open.
  EXPECT_EQ(loads, 2);
}

// The settings pages' preview has no conversation: its sticker panel shows
// the empty state at once instead of a ring that never ends.
TEST_F(ChatKeyboardTest, PreviewStickerPanelIsEmptyNotPending) {
  keyboard.reset();
  window = std::make_unique<QWidget>();
  window->resize(640, 700);
  // The preview is made without a text or callbacks from the test, so whatever it shows comes from
  // its own defaults.
  keyboard.reset(MavuChatKeyboard::preview(window.get()));
  window->show();
  layOut();
  click(QStringLiteral("Стикеры MAVU"));
  EXPECT_EQ(keyboard->state().stickerStatus(), MavuChatKeyboardState::StickerStatus::Loaded);
  auto* stickers = keyboard->findChild<MavuStickerPicker*>(QStringLiteral("keyboardStickerPicker"));
  ASSERT_NE(stickers, nullptr);
  EXPECT_TRUE(stickers->tiles().isEmpty());
  auto* none = stickers->findChild<QLabel*>(QStringLiteral("stickerNone"));
  ASSERT_NE(none, nullptr);
  // isHidden() looks at the label's own flag, so the check does not depend on whether its parents
  // are on screen.
  EXPECT_FALSE(none->isHidden());
  EXPECT_EQ(keyboard->findChild<MavuCircularProgress*>(), nullptr);
}
