// The emoji picker, its grid, the skin-tone sheet and the search page over
// catalogue fixtures and the generated catalogue.
#include <gtest/gtest.h>

#include "appearance/qstring_printer.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QGuiApplication>
#include <QtGui/QStyleHints>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <memory>

#include "gateway/mavu_test_wait.h"
#include "support/test_paths.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/composer/mavu_emoji_grid.h"
#include "widgets/composer/mavu_emoji_picker.h"
#include "widgets/composer/mavu_emoji_search.h"
#include "widgets/composer/mavu_skin_tone_sheet.h"

namespace {

QString pickerCatalogPath() {
  return QDir(mavu::test::programDir()).filePath(QStringLiteral("data/assets/emoji/catalog.json"));
}

// The running number gives each call its own file, and the "picker_" prefix keeps these apart from
// the "catalog_" fixtures in the same scratch directory. The file closes on return, before a
// picker can open it.
QString writePickerFixture(const QByteArray& bytes) {
  static int run = 0;
  const QString path =
      QDir(mavu::test::scratchDir()).filePath(QStringLiteral("picker_%1.json").arg(++run));
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(bytes);
  return path;
}

// Three groups, which make four tabs with the recents. "Mystery" is an id the picker has no title
// for, and 👍 is the one entry with variants, so it is the one that can open the skin-tone sheet.
const QByteArray kSmallPickerCatalog = R"({"version":"1","groups":[
  ["Smileys & Emotion",[["😀","улыбка","лицо улыбка"],["❤️","красное сердце","любовь сердце"]]],
  ["People & Body",[["👍","большой палец вверх","нравится",
     [["👍🏻","палец: светлый","нравится светлый"],["👍🏿","палец: тёмный","нравится тёмный"]]]]],
  ["Mystery",[["🐱","мордочка кошки","кот кошка"]]]]})";

QStringList texts(const QList<MavuEmoji>& emojis) {
  QStringList out;
  for (const MavuEmoji& emoji : emojis) out.append(emoji.emoji);
  return out;
}

QStringList tooltips(const QList<QAbstractButton*>& buttons) {
  QStringList out;
  for (const QAbstractButton* button : buttons) out.append(button->toolTip());
  return out;
}

// A closed sheet may still be a child of the window, so being found is not enough and isOpen()
// decides. Returns null when no sheet is open.
MavuBottomSheet* openSheet(QWidget* window) {
  for (auto* sheet : window->findChildren<MavuBottomSheet*>()) {
    if (sheet->isOpen()) return sheet;
  }
  return nullptr;
}

class EmojiPickerTest : public ::testing::Test {
 protected:
  // The catalogue, the reduced-motion switch and the hold interval belong to the whole process,
  // not to the window, so what is changed here has to be undone in TearDown.
  void SetUp() override {
    MavuEmojiCatalog::resetForTesting();
    mavuSetReducedMotionForTesting(true);
    holdInterval = QGuiApplication::styleHints()->mousePressAndHoldInterval();
    // Shortens the hold to 60 ms, so the long-press test does not wait for the platform's usual
    // delay. The old value is kept in holdInterval and put back afterwards.
    QGuiApplication::styleHints()->setMousePressAndHoldInterval(60);
    window = std::make_unique<QWidget>();
    window->resize(420, 600);
  }
  void TearDown() override {
    // The window goes first, taking its pickers with it, while the test settings are still in
    // force and before the catalogue is reset.
    window.reset();
    QGuiApplication::styleHints()->setMousePressAndHoldInterval(holdInterval);
    mavuSetReducedMotionForTesting(false);
    MavuEmojiCatalog::resetForTesting();
    MavuEmojiCatalog::setAssetPathForTesting({});
  }
  // Builds a picker over a fixture. The path is set before the constructor runs because a new
  // picker starts loading by itself. The load finishes later, so callers wait for tabCount() to
  // rise above zero before they look at anything. The window owns the picker.
  MavuEmojiPicker* picker(const QByteArray& catalog) {
    MavuEmojiCatalog::setAssetPathForTesting(writePickerFixture(catalog));
    auto* made = new MavuEmojiPicker(window.get());
    made->resize(420, 300);
    window->show();
    return made;
  }

  int holdInterval = 0;
  std::unique_ptr<QWidget> window;
};

TEST_F(EmojiPickerTest, OpensOnTheFirstGroupAndTabZeroListsTheRecents) {
  MavuEmojiPicker* p = picker(kSmallPickerCatalog);
  // There are no tabs until the load is over; the recents tab appears together with the groups.
  ASSERT_TRUE(QTest::qWaitFor([&] { return p->tabCount() > 0; }, 4000));
  EXPECT_EQ(p->tab(), 1) << "the first catalogue group, not the recents";
  EXPECT_EQ(tooltips(p->tabs()),
            QStringList({"Недавние эмодзи", "Лица и эмоции", "Люди и жесты", "Mystery"}))
      << "an unknown group id names its own tab";
  EXPECT_TRUE(p->tabs()[1]->isChecked());
  EXPECT_EQ(texts(p->shown()), QStringList({"😀", "❤️"}));
  // The grid's model has to follow the selected tab, so its rows match the two emojis of the first
  // group.
  EXPECT_EQ(p->grid()->model()->rowCount(), 2);

  p->tabs()[0]->click();
  EXPECT_EQ(p->tab(), 0);
  auto* empty = p->findChild<QLabel*>("emojiEmpty");
  EXPECT_TRUE(empty->isVisible());
  EXPECT_EQ(empty->text(), QStringLiteral("Здесь появятся использованные эмодзи"));

  // A recent emoji the catalogue does not know is still shown, named by itself.
  p->setRecents({QStringLiteral("👍"), QStringLiteral("🫠")});
  const QList<MavuEmoji> recents = p->shown();
  ASSERT_EQ(texts(recents), QStringList({"👍", "🫠"}));
  EXPECT_EQ(recents[0].variants.size(), 2) << "a known one keeps its variants";
  EXPECT_EQ(recents[1].name, QStringLiteral("🫠"));
  EXPECT_TRUE(recents[1].variants.isEmpty());
  EXPECT_TRUE(p->grid()->isVisible());

  // A new picker after the load shows the catalogue at once.
  MavuEmojiPicker again(window.get());
  // Checked with no wait in between: the catalogue is already loaded, so the constructor fills the
  // recents and three groups at once, without a second read.
  EXPECT_EQ(again.tabCount(), 4);
  EXPECT_EQ(MavuEmojiCatalog::readsForTesting(), 1);
}

// The picker normally opens on tab 1, the first group. With an empty group list only the recents
// tab exists, so the index has to fall back to 0, and selecting tab 1 by hand must not move it.
TEST_F(EmojiPickerTest, AFileWithoutGroupsKeepsTheTabWithinTheTabs) {
  MavuEmojiPicker* p = picker(R"({"version":"1","groups":[]})");
  ASSERT_TRUE(QTest::qWaitFor([&] { return p->tabCount() > 0; }, 4000));
  EXPECT_EQ(p->tabCount(), 1);
  EXPECT_EQ(p->tab(), 0) << "tab 1 does not exist here";
  EXPECT_TRUE(p->shown().isEmpty());
  EXPECT_TRUE(p->findChild<QLabel*>("emojiEmpty")->isVisible());
  p->selectTab(1);
  EXPECT_EQ(p->tab(), 0);
}

TEST_F(EmojiPickerTest, AFailedLoadOffersARetryThatReadsAgain) {
  // This file is never written, so the read fails. The picker is built by hand here because the
  // picker() helper would create a valid fixture.
  MavuEmojiCatalog::setAssetPathForTesting(
      QDir(mavu::test::scratchDir()).filePath(QStringLiteral("missing_catalog.json")));
  auto* p = new MavuEmojiPicker(window.get());
  window->show();
  auto* retry = p->findChild<QPushButton*>("emojiRetry");
  ASSERT_TRUE(QTest::qWaitFor([&] { return retry->isVisible(); }, 4000));
  EXPECT_EQ(retry->text(), QStringLiteral("Повторить загрузку эмодзи"));
  // The path is changed before the click because the retry reads whatever path is set at that
  // moment.
  MavuEmojiCatalog::setAssetPathForTesting(writePickerFixture(kSmallPickerCatalog));
  retry->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return p->tabCount() == 4; }, 4000));
  // One read failed and the retry made another; a remembered failure would leave the count at 1.
  EXPECT_EQ(MavuEmojiCatalog::readsForTesting(), 2);
  EXPECT_FALSE(retry->isVisible());
}

TEST_F(EmojiPickerTest, CellsAreAtMost44WideAcrossAsManyColumnsAsFit) {
  const struct {
    int width;
    // The columns are the width divided by 44, rounded up, and the cell is the width divided by
    // the columns, rounded down. So 45 gives 2 columns of 22, 100 gives 3 of 33, 440 gives exactly
    // 10 of 44, and 441 tips over to 11 of 40.
    int cell;
  } cases[] = {{44, 44}, {45, 22}, {100, 33}, {440, 44}, {441, 40}};
  MavuEmojiGrid grid;
  grid.setEmojis({MavuEmoji::recent(QStringLiteral("😀"))});
  grid.show();
  for (const auto& c : cases) {
    grid.resize(c.width, 200);
    EXPECT_EQ(grid.cellWidth(), c.cell) << c.width;
    EXPECT_EQ(grid.gridSize(), QSize(c.cell, MavuEmojiGrid::kCellHeight)) << c.width;
  }
  // Without a focus policy a tap on a cell leaves the keyboard focus where it was, for example in
  // a text field.
  EXPECT_EQ(grid.focusPolicy(), Qt::NoFocus);
}

TEST_F(EmojiPickerTest, TapsPickAndLongPressesOpenTheSkinToneSheetOnlyWithVariants) {
  MavuEmojiPicker* p = picker(kSmallPickerCatalog);
  ASSERT_TRUE(QTest::qWaitFor([&] { return p->tabCount() > 0; }, 4000));
  QStringList picked;
  QObject::connect(p, &MavuEmojiPicker::picked, [&](const QString& e) { picked.append(e); });
  MavuEmojiGrid* grid = p->grid();
  QWidget* viewport = grid->viewport();
  // visualRect() answers in viewport coordinates, so the mouse events go to the viewport and not
  // to the grid. The point is worked out anew on each call, since changing tabs changes the rows.
  auto centre = [&](int row) { return grid->visualRect(grid->model()->index(row, 0)).center(); };

  // A tap picks; a long press without variants does nothing.
  QTest::mouseClick(viewport, Qt::LeftButton, {}, centre(0));
  EXPECT_EQ(picked, QStringList({"😀"}));
  QTest::mousePress(viewport, Qt::LeftButton, {}, centre(1));
  // Without variants no hold is timed, so however long the press lasts its
  // release is a tap.
  EXPECT_FALSE(grid->holding());
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, centre(1));
  EXPECT_EQ(picked, QStringList({"😀", "❤️"})) << "no variants: the hold is a tap";
  EXPECT_EQ(openSheet(window.get()), nullptr);

  // With variants: the sheet lists the base form first, then the variants.
  p->selectTab(2);
  const QModelIndex thumb = grid->model()->index(0, 0);
  EXPECT_EQ(thumb.data(Qt::AccessibleTextRole).toString(), QStringLiteral("большой палец вверх"));
  EXPECT_EQ(thumb.data(Qt::AccessibleDescriptionRole).toString(),
            QStringLiteral("Удерживайте для выбора оттенка кожи"));
  QTest::mousePress(viewport, Qt::LeftButton, {}, centre(0));
  // The hold is being timed now, unlike for ❤️ above. The sheet opens from that timer, so the
  // button stays down until the sheet appears.
  EXPECT_TRUE(grid->holding());
  ASSERT_TRUE(QTest::qWaitFor([&] { return openSheet(window.get()) != nullptr; }, 4000));
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, centre(0));
  EXPECT_EQ(picked.size(), 2) << "the release after a long press is no tap";
  MavuBottomSheet* sheet = openSheet(window.get());
  auto* forms = sheet->findChild<MavuEmojiGrid*>();
  ASSERT_NE(forms, nullptr);
  // The sheet has a grid of its own, so it is looked up inside the sheet to avoid getting the
  // picker's grid.
  EXPECT_EQ(texts(forms->emojiModel().emojis()), QStringList({"👍", "👍🏻", "👍🏿"}));
  EXPECT_FALSE(forms->emojiModel().index(0).data(MavuEmojiListModel::HasVariantsRole).toBool())
      << "the base form has no arrow";
  // Row 2 of 👍, 👍🏻, 👍🏿 is the dark form. The pick closes the sheet and arrives through the
  // picker's own signal as the third entry in the list.
  forms->tapRow(2);
  EXPECT_FALSE(sheet->isOpen());
  EXPECT_EQ(picked.last(), QStringLiteral("👍🏿"));

  // Closed without a pick: nothing.
  grid->longPressRow(0);
  // longPressRow() opens the sheet directly, with no timer, so no wait is needed.
  ASSERT_NE(openSheet(window.get()), nullptr);
  openSheet(window.get())->close();
  EXPECT_EQ(picked.size(), 3);

  // The long-pressed cell gone meanwhile (another tab): the pick goes nowhere.
  grid->longPressRow(0);
  MavuBottomSheet* late = openSheet(window.get());
  ASSERT_NE(late, nullptr);
  p->selectTab(1);
  late->findChild<MavuEmojiGrid*>()->tapRow(1);
  // Row 1 of the sheet would have been 👍🏻. The sheet was opened from a cell of tab 2, which tab 1
  // has replaced, so the count stays at the three earlier picks.
  EXPECT_EQ(picked.size(), 3);
}

TEST_F(EmojiPickerTest, GlyphsAreRenderedOncePerEmoji) {
  MavuEmojiCatalog::setAssetPathForTesting(pickerCatalogPath());
  auto* p = new MavuEmojiPicker(window.get());
  p->resize(420, 300);
  window->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return p->tabCount() == 11; }, 8000))
      << "ten groups and the recents";
  MavuEmojiGrid* grid = p->grid();
  // grab() paints the grid into a pixmap right away, so the delegate's counter is up to date on
  // the next line.
  grid->grab();
  const int first = grid->emojiDelegate().renderedGlyphs();
  EXPECT_GT(first, 0);
  EXPECT_LT(first, grid->model()->rowCount()) << "only the cells in view are drawn";
  grid->grab();
  // The second paint shows the same cells and must take their glyphs from the cache; a rise here
  // would mean they are rendered on each repaint.
  EXPECT_EQ(grid->emojiDelegate().renderedGlyphs(), first);
}

TEST_F(EmojiPickerTest, TheSearchPageShowsItsTextsAndClosesWithThePick) {
  MavuEmojiCatalog::setAssetPathForTesting(writePickerFixture(kSmallPickerCatalog));
  auto* stack = new MavuPageStack(new QWidget, window.get());
  stack->resize(420, 600);
  window->show();
  // The search puts its page on the stack before it first suspends, which is why stack->top() can
  // be read on the next line.
  auto task = searchMavuEmoji(stack->root());
  auto* page = qobject_cast<MavuEmojiSearchPage*>(stack->top());
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->loading(); }, 4000));
  const struct {
    const char* query;
    QStringList results;
    QString message;
  } cases[] = {
      {"", {}, MavuEmojiSearchPage::kPrompt},        {"   ", {}, MavuEmojiSearchPage::kPrompt},
      {"ничего", {}, MavuEmojiSearchPage::kNothing}, {"СЕРДЦЕ", {"❤️"}, {}},
      {"нравится тёмный", {"👍🏿"}, {}},         {"нрав", {"👍", "👍🏻", "👍🏿"}, {}},
  };
  for (const auto& c : cases) {
    page->field()->setText(QString::fromUtf8(c.query));
    // The results are compared straight after setText(), so the search has to run within the text
    // change and not after a delay. A blank query shows the prompt, a query without hits shows the
    // "nothing" text, and one with hits shows no message.
    EXPECT_EQ(texts(page->grid()->emojiModel().emojis()), c.results) << c.query;
    EXPECT_EQ(page->message(), c.message) << c.query;
  }
  // The last case, "нрав", left 👍, 👍🏻 and 👍🏿 in the grid, so row 2 is the dark form expected
  // below. Reordering the cases changes what this tap picks.
  page->grid()->tapRow(2);
  // The suite runs inside the main loop: closed pages go at the next pass.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const std::optional<QString> chosen = mavuWait(std::move(task));
  EXPECT_EQ(chosen, QStringLiteral("👍🏿"));
  EXPECT_EQ(stack->depth(), 0) << "the page has closed";

  // Left without a pick: none.
  auto left = searchMavuEmoji(stack->root());
  stack->back();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Going back ends the task with an empty result instead of leaving it waiting forever.
  EXPECT_EQ(mavuWait(std::move(left)), std::nullopt);
}

TEST_F(EmojiPickerTest, TheSearchPageSaysWhenTheCatalogueCannotLoad) {
  MavuEmojiCatalog::setAssetPathForTesting(
      QDir(mavu::test::scratchDir()).filePath(QStringLiteral("missing_search.json")));
  MavuEmojiSearchPage page;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page.loading(); }, 4000));
  EXPECT_EQ(page.message(), MavuEmojiSearchPage::kFailed);
  // Typing must not replace the failure text with the one for "nothing found", since no catalogue
  // was searched.
  page.field()->setText(QStringLiteral("кот"));
  EXPECT_EQ(page.message(), MavuEmojiSearchPage::kFailed);
}

}  // namespace
