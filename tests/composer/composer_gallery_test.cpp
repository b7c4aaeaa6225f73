// The composer's gallery: every keyboard style at every key size, every
// panel, the graffiti page and the emoji picker, written as PNGs under the
// build's test output (composer_gallery/) for looking at.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtTest/QTest>

#include <memory>

#include "gateway/mavu_test_wait.h"
#include "services/appearance/mavu_keyboard_preferences.h"
#include "services/preferences/mavu_preferences.h"
#include "support/test_paths.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/composer/mavu_chat_keyboard.h"
#include "widgets/composer/mavu_emoji_catalog.h"
#include "widgets/composer/mavu_emoji_picker.h"
#include "widgets/composer/mavu_graffiti_composer.h"
#include "widgets/composer/mavu_text_controller.h"

namespace {

using Panel = MavuChatKeyboardState::Panel;

// The same process-wide instance the keyboard reads, so a style set here applies to the next
// keyboard built.
MavuKeyboardPreferences& galleryPrefs() { return MavuKeyboardPreferences::instance(); }

// Rebuilds are delivered first and deferred deletions second, so keys that a rebuild has replaced
// are gone before a picture is taken.
void settleGallery() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Draws the widget into a pixmap and writes it under the given name, replacing an earlier picture
// of that name. The result is false when the file could not be written, so tests check it.
bool save(QWidget& widget, const QString& name) {
  const QString folder = mavu::test::outputDir(QStringLiteral("composer_gallery"));
  return widget.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

class ComposerGallery : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString folder = QDir(mavu::test::scratchDir()).filePath(QStringLiteral("gallery"));
    QDir().mkpath(folder);
    MavuPreferences::useFileForTesting(QDir(folder).filePath("preferences.ini"));
    galleryPrefs().resetForTesting();
    mavuWait(galleryPrefs().load());
    mavuSetReducedMotionForTesting(true);
    // The catalogue is shared by the process. Anything loaded earlier is dropped before the path
    // is set, so the next load reads the file beside the program.
    MavuEmojiCatalog::resetForTesting();
    MavuEmojiCatalog::setAssetPathForTesting(
        QDir(mavu::test::programDir()).filePath(QStringLiteral("data/assets/emoji/catalog.json")));
  }
  void TearDown() override {
    MavuEmojiCatalog::resetForTesting();
    MavuEmojiCatalog::setAssetPathForTesting({});
    mavuSetReducedMotionForTesting(false);
    galleryPrefs().resetForTesting();
  }

  // A keyboard in a 640 × 700 window over an empty text.
  std::unique_ptr<QWidget> keyboardWindow(MavuChatKeyboard*& keyboard) {
    auto window = std::make_unique<QWidget>();
    window->resize(640, 700);
    MavuChatKeyboardInputs inputs;
    inputs.controller = &_text;
    // The window owns the keyboard, and the caller gets a plain pointer through the parameter. It
    // is valid only while the returned window is kept.
    keyboard =
        new MavuChatKeyboard(std::move(inputs), MavuChatKeyboardSeams::platform(), window.get());
    window->show();
    settleGallery();
    // No layout manages the keyboard, so its height is set from its own size hint once the first
    // events have been delivered.
    keyboard->setGeometry(0, 0, 640, keyboard->sizeHint().height());
    settleGallery();
    return window;
  }

  // Lives as long as the fixture, and so outlives the windows, which are local to the tests and
  // whose keyboards point to it.
  MavuMemoryTextController _text{QString()};
};

TEST_F(ComposerGallery, EveryStyleAtEveryKeySizeAndEveryPanel) {
  const QList<std::pair<MavuKeyboardStyle, QString>> styles = {
      {MavuKeyboardStyle::Graphite, "graphite"},
      {MavuKeyboardStyle::Light, "light"},
      {MavuKeyboardStyle::Lavender, "lavender"},
      {MavuKeyboardStyle::Photo, "photo"}};
  const QList<std::pair<MavuKeyboardSize, QString>> sizes = {
      {MavuKeyboardSize::Compact, "compact"},
      {MavuKeyboardSize::Standard, "standard"},
      {MavuKeyboardSize::Large, "large"}};
  for (const auto& [style, styleName] : styles) {
    for (const auto& [size, sizeName] : sizes) {
      // Style and size are set before the keyboard is built. Four styles at three sizes give
      // twelve pictures.
      mavuWait(galleryPrefs().setStyle(style));
      mavuWait(galleryPrefs().setKeySize(size));
      MavuChatKeyboard* keyboard = nullptr;
      auto window = keyboardWindow(keyboard);
      // Guards against saving a picture of a keyboard whose keys were not created.
      EXPECT_GT(keyboard->keys().size(), 30);
      EXPECT_TRUE(save(*keyboard, QStringLiteral("keyboard_%1_%2").arg(styleName, sizeName)));
    }
  }
  // The loops end on the photo style at the large size; the panels are drawn in one fixed look
  // instead.
  mavuWait(galleryPrefs().setStyle(MavuKeyboardStyle::Graphite));
  mavuWait(galleryPrefs().setKeySize(MavuKeyboardSize::Standard));
  const QList<std::pair<Panel, QString>> panels = {{Panel::Numbers, "numbers"},
                                                   {Panel::Symbols, "symbols"},
                                                   {Panel::Emoji, "emoji"},
                                                   {Panel::Stickers, "stickers"}};
  for (const auto& [panel, name] : panels) {
    MavuChatKeyboard* keyboard = nullptr;
    // A new window for each panel, so no picture depends on the panel opened before it.
    auto window = keyboardWindow(keyboard);
    keyboard->openPanel(panel);
    settleGallery();
    if (panel == Panel::Emoji) {
      auto* picker = keyboard->findChild<MavuEmojiPicker*>();
      ASSERT_NE(picker, nullptr);
      // The picker gets its tabs some time after it is created. Without this wait the picture
      // could show it still empty.
      ASSERT_TRUE(QTest::qWaitFor([&] { return picker->tabCount() > 0; }, 8000));
      // The new tabs are laid out before the picture is taken.
      settleGallery();
      QCoreApplication::processEvents();
    }
    EXPECT_EQ(keyboard->state().panel(), panel);
    EXPECT_TRUE(save(*keyboard, QStringLiteral("panel_%1").arg(name)));
  }
}

TEST_F(ComposerGallery, GraffitiEmptyAndDrawn) {
  MavuGraffitiComposer page;
  page.resize(420, 720);
  page.show();
  // The page has to be on screen before the first picture is taken.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  EXPECT_TRUE(save(page, QStringLiteral("graffiti_empty")));
  MavuGraffitiComposerState& state = page.state();
  // Six strokes side by side, each in its own colour. The width grows by 2, from 3 to 13, and the
  // start moves right by 40, from 30 to 230, which keeps them inside the 420-wide page.
  for (int n = 0; n < 6; ++n) {
    // Colour and width are chosen before the stroke begins, and the palette must hold at least six
    // entries.
    state.setColour(MavuGraffitiComposerState::palette().at(n));
    state.setWidth(3 + 2 * n);
    state.beginStroke(QPointF(30 + 40 * n, 40));
    state.extendStroke(QPointF(60 + 40 * n, 200));
    state.extendStroke(QPointF(40 + 40 * n, 300));
  }
  EXPECT_TRUE(save(page, QStringLiteral("graffiti_drawn")));
}

}  // namespace
