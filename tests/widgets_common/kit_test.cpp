/*
 * Drives the shared widgets directly and checks what they report: getters, geometry, accessible
 * names, painted pixels and signal counts. Tests build a widget, send it setters or QTest mouse
 * and key events, and read the result back, using QSignalSpy for signals. The design, the
 * interface language and the reduced motion switch are process-wide, so the fixture sets up the
 * theme before a test and puts the three back after it. Where focus matters, the window is shown
 * and made active before setFocus(). Sheets and snack bars delete themselves after closing, so
 * QPointer guards and qWaitFor() follow them to their end.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <QLabel>
#include <QtGui/QAccessible>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <limits>

#include "appearance/qstring_printer.h"
#include "l10n/mavu_localizations.h"
#include "l10n/mavu_text.h"
#include "services/appearance/mavu_appearance.h"
#include "services/appearance/mavu_image_loader.h"
#include "support/test_designs.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_account_name.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_badge.h"
#include "widgets/common/mavu_bottom_navigation.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_common_texts.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_error_view.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_kit.h"
#include "widgets/common/mavu_profile_badges.h"
#include "widgets/common/mavu_shimmer.h"
#include "widgets/common/mavu_slider.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_switch.h"
#include "widgets/common/mavu_tabs.h"
#include "widgets/common/mavu_text_field.h"
#include "widgets/common/mavu_verified_badge.h"

namespace {

// State shared by the tests lives in singletons, not in this fixture, so a test that switches
// design, language or motion in its body leaves the reset to TearDown().
class KitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MavuThemeController::instance().install();
    // With reduced motion on, widgets take their final state at once. Several tests rely on that,
    // for example by reading a sheet's geometry right after open() or after a drag with no wait
    // between.
    mavuSetReducedMotionForTesting(true);
  }
  // Runs even when an ASSERT ends the test body early, so a failed test cannot leave Arabic texts
  // or another design to the next one. The Russian strings expected across the tests depend on the
  // language returning to "ru".
  void TearDown() override {
    MavuAppearance::instance().showForTesting(MavuDesign::Classic);
    MavuLocaleController::instance().applyCode("ru");
    mavuSetReducedMotionForTesting(false);
  }
};

// A plain fill of one colour.
class Backdrop : public QWidget {
 public:
  explicit Backdrop(QColor color) : _color(color) {}

 protected:
  // The temporary painter lives until the end of the statement, so painting has ended before the
  // handler returns, as Qt requires.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), _color); }

 private:
  QColor _color;
};

// The first number is the stored index and differs from the position in the list: 2 is skipped, so
// position 2 holds index 3 and position 4 holds index 5. The navigation tests use this gap to tell
// the two apart. The Russian labels also serve as the source texts that are translated.
QList<MavuNavigationItem> homeItems() {
  return {{0, "Лента", "dynamic_feed", "dynamic_feed"},
          {1, "Чаты", "chat_bubble_outline", "chat_bubble"},
          {3, "Кино", "movie_outlined", "movie"},
          {4, "Музыка", "music_note_outlined", "music_note"},
          {5, "Профиль", "person_outline", "person"}};
}

TEST_F(KitTest, AvatarUsesOnlyHttpsLinksWithAHost) {
  const struct {
    QString link;
    bool usable;
  } cases[] = {{"https://cdn.example.ru/a.jpg", true},
               {"http://cdn.example.ru/a.jpg", false},
               {"https:///a.jpg", false},
               {"//cdn.example.ru/a.jpg", false},
               {"ftp://cdn.example.ru/a.jpg", false},
               {"", false},
               {"not a link", false}};
  for (const auto& c : cases) {
    MavuAvatar avatar("Анна", c.link, 20);
    EXPECT_EQ(!avatar.pictureUrl().isEmpty(), c.usable) << c.link.toStdString();
    EXPECT_EQ(avatar.accessibleName(), "Анна");
  }
}

TEST_F(KitTest, AvatarLetterIsTheFirstWholeCharacterInUpperCase) {
  // The letter is a whole user-perceived character, which may span many QChars: the family emoji
  // is three emoji held by joiners, 8 UTF-16 units, the flag is two regional indicators, 4 units,
  // and the accented e is a letter plus a combining mark. Taking name[0] would cut all three
  // apart. An empty name gets a fixed fallback letter.
  const struct {
    QString name;
    QString letter;
  } cases[] = {
      {"анна", "А"},
      {"", "M"},
      {" мария", " "},  // the name is not trimmed
      {QString::fromUtf8("👩‍👩‍👧 Семья"), QString::fromUtf8("👩‍👩‍👧")},
      {QString::fromUtf8("🇰🇿 Алма"), QString::fromUtf8("🇰🇿")},
      {QString::fromUtf8("e\u0301lodie"), QString::fromUtf8("E\u0301")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MavuAvatar(c.name).letter(), c.letter) << c.name.toStdString();
  }
}

// A focused icon button shows its ring whatever lies behind it: on the
// page, on a card and on a fill of the primary colour, in every design.
TEST_F(KitTest, IconButtonFocusRingShowsOnAnyBackground) {
  for (const auto& named : mavu::test::kDesigns) {
    SCOPED_TRACE(named.name);
    // The design has to be switched before the list below is built, because the MavuColors values
    // in it are read at that moment.
    MavuAppearance::instance().showForTesting(named.design);
    for (const QColor& behind : {MavuColors::background(), MavuColors::card(),
                                 MavuColors::primary(), QColor(Qt::white), QColor(Qt::black)}) {
      SCOPED_TRACE(behind.name().toStdString());
      // The host lives for one pass of the loop and owns the button as its child, so each
      // background starts with a fresh, unfocused button.
      Backdrop host(behind);
      auto* button = new MavuIconButton("close", "Закрыть", &host);
      button->setColor(Qt::transparent);  // only the ring and the hover fill are drawn
      button->resize(button->sizeHint());
      host.resize(button->size());
      // Renders the host with the button into an image and counts the pixels that stand out from
      // the background. It captures by reference and grabs anew on each call, so the same lambda
      // measures the state before and after focus.
      const auto ringPixels = [&] {
        const QImage picture = host.grab().toImage();
        // Pixels far from the background: the hover fill alone is a faint tint.
        int count = 0;
        for (int y = 0; y < picture.height(); ++y) {
          for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            // The distance is the sum of the three channel differences, from 0 to 765. White
            // against black gives 765, while a tint that moves each channel by 20 gives 60 and
            // stays under the 150 needed to count.
            const int distance = qAbs(pixel.red() - behind.red()) +
                                 qAbs(pixel.green() - behind.green()) +
                                 qAbs(pixel.blue() - behind.blue());
            count += distance > 150 ? 1 : 0;
          }
        }
        return count;
      };
      // The baseline has to be zero, otherwise the count after focusing could come from something
      // other than the ring.
      EXPECT_EQ(ringPixels(), 0);
      host.show();
      // A widget gets real keyboard focus only in the active window, so showing and activating
      // come before setFocus(). The assertion below stops the test if focus did not arrive, since
      // the pixel count would then mean nothing.
      QApplication::setActiveWindow(&host);
      button->setFocus();
      ASSERT_TRUE(button->hasFocus());
      EXPECT_GT(ringPixels(), 40);
    }
  }
}

// The side is multiplied by the pixel ratio, rounded up to a multiple of 64 and then capped, by
// default at 1536. So 46 × 2 = 92 gives 128, 96 × 1.5 = 144 gives 192, 300 × 1.25 = 375 gives 384,
// and 900 × 2 = 1800 gives 1536. The optional third argument replaces the cap.
TEST_F(KitTest, PreviewSideRoundsUpToSixtyFourWithinLimits) {
  EXPECT_EQ(MavuImageLoader::previewSide(20, 1), 64);
  EXPECT_EQ(MavuImageLoader::previewSide(46, 2), 128);
  EXPECT_EQ(MavuImageLoader::previewSide(44, 0), 128);  // unknown ratio counts as 2
  EXPECT_EQ(MavuImageLoader::previewSide(96, 1.5), 192);
  EXPECT_EQ(MavuImageLoader::previewSide(2000, 2), 1536);
  EXPECT_EQ(MavuImageLoader::previewSide(2000, 2, 512), 512);
  // Unbounded or huge sizes take the limit instead of overflowing the cast.
  for (const qreal unbounded : {std::numeric_limits<qreal>::infinity(),
                                std::numeric_limits<qreal>::quiet_NaN(), qreal(1e12)}) {
    // NaN is the awkward value here: it fails every ordered comparison, so a check written as
    // "greater than the limit" would let it through to the integer cast.
    EXPECT_EQ(MavuImageLoader::previewSide(unbounded, 1, 640), 640) << unbounded;
  }
  EXPECT_EQ(MavuImageLoader::previewSide(10, 1), 64);
  EXPECT_EQ(MavuImageLoader::previewSide(300, 1.25), 384);
  EXPECT_EQ(MavuImageLoader::previewSide(900, 2), 1536);
}

TEST_F(KitTest, ProfileBadgesKeepTheirOrderAndTooltips) {
  MavuProfileBadges row({"verified", "critic", "singer"}, 16);
  const auto badges = row.badges();
  ASSERT_EQ(badges.size(), 3);
  EXPECT_EQ(badges[0]->toolTip(), "Профиль подтверждён");
  EXPECT_EQ(badges[1]->toolTip(), "Кинокритик");
  EXPECT_EQ(badges[2]->toolTip(), "Певец");
  // A kind that is not known is described like the verified one instead of giving an empty
  // tooltip.
  EXPECT_EQ(MavuVerifiedBadge::describe("anything"), "Профиль подтверждён");
  // Each badge takes its 16 px plus a 4 px gap, also at the outer edge, so three badges need 60 px
  // and not 56.
  EXPECT_EQ(row.sizeHint().width(), 3 * (16 + 4));
}

TEST_F(KitTest, AccountNameGivesWayToItsBadges) {
  MavuAccountName alone("Мария", {});
  alone.resize(alone.sizeHint());
  // isVisibleTo() asks whether the child would show if its parent did. The parent is not shown
  // here, so isVisible() would be false even for a row that was not hidden.
  EXPECT_FALSE(alone.badges()->isVisibleTo(&alone));
  EXPECT_EQ(alone.shownTitle(), "Мария");

  const QString longTitle = QString("Очень длинное имя пользователя ").repeated(4);
  MavuAccountName name(longTitle, {"verified", "singer"});
  // The title is 124 characters long and cannot fit in 160 px next to two badges, so it has to be
  // shortened, which the ellipsis U+2026 at its end shows. The badges keep their place inside the
  // width, and their left edge above 0 leaves room for the title before them.
  name.resize(160, name.sizeHint().height());
  name.show();
  EXPECT_TRUE(name.shownTitle().endsWith(QChar(0x2026)));
  EXPECT_TRUE(name.badges()->isVisible());
  EXPECT_LE(name.badges()->geometry().right(), name.width());
  EXPECT_GT(name.badges()->geometry().left(), 0);
}

TEST_F(KitTest, BottomNavigationSelectsByStoredIndex) {
  MavuBottomNavigation bar;
  bar.setItems(homeItems());
  // 3 is the stored index of the third item, so the cell at position 2 is the one expected to be
  // checked.
  bar.setSelectedIndex(3);
  const auto cells = bar.cells();
  ASSERT_EQ(cells.size(), 5);
  for (int i = 0; i < cells.size(); ++i) EXPECT_EQ(cells[i]->isChecked(), i == 2) << i;
  // Without highlight or long-press action no pill is tinted.
  for (auto* cell : cells) EXPECT_FALSE(cell->tinted());
  bar.setHighlight(true);
  EXPECT_TRUE(cells[2]->tinted());
  bar.setHighlight(false);
  bool pressed = false;
  // Having a long-press action tints the selected pill just as the highlight does. The highlight
  // is turned off first so that the tint can come only from the action.
  bar.setLongPressAction([&] { pressed = true; });
  EXPECT_TRUE(cells[2]->tinted());

  QSignalSpy selected(&bar, &MavuNavigationControl::selected);
  QTest::mouseClick(cells[4], Qt::LeftButton);
  ASSERT_EQ(selected.count(), 1);
  // The signal carries the stored index 5 of the item, not the cell's position 4.
  EXPECT_EQ(selected.at(0).at(0).toInt(), 5);
  // The owner decides: the tap alone does not move the selection.
  EXPECT_TRUE(cells[2]->isChecked());
  EXPECT_FALSE(cells[4]->isChecked());
}

TEST_F(KitTest, BottomNavigationLongPressCallsTheActionInsteadOfSelecting) {
  MavuBottomNavigation bar;
  bar.setItems(homeItems());
  int longPresses = 0;
  bar.setLongPressAction([&] { ++longPresses; });
  QSignalSpy selected(&bar, &MavuNavigationControl::selected);
  auto* cell = bar.cells()[1];
  QTest::mousePress(cell, Qt::LeftButton);
  // The press is held while qWaitFor() runs the event loop, which lets the long press come due.
  // The release follows only after the action has run, and it must neither run the action again
  // nor count as a click that selects.
  ASSERT_TRUE(QTest::qWaitFor([&] { return longPresses == 1; }, 2000));
  QTest::mouseRelease(cell, Qt::LeftButton);
  EXPECT_EQ(longPresses, 1);
  EXPECT_EQ(selected.count(), 0);
}

TEST_F(KitTest, NavigationCellsAreReachedAndChosenFromTheKeyboard) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  // Created without a parent: addWidget() on the window's layout makes the window its owner, so
  // the bar goes with the window at the end of the test.
  auto* bar = new MavuBottomNavigation;
  bar->setItems(homeItems());
  layout->addWidget(bar);
  window.show();
  QApplication::setActiveWindow(&window);
  QSignalSpy selected(bar, &MavuNavigationControl::selected);
  bar->cells()[0]->setFocus();
  QTest::keyClick(bar->cells()[0], Qt::Key_Right);
  EXPECT_TRUE(bar->cells()[1]->hasFocus());
  QTest::keyClick(bar->cells()[1], Qt::Key_Left);
  // Focus moves from cell 0 to 1, back to 0, and then Left from the first cell lands on cell 4,
  // the last of five. The arrows move focus alone; it takes Return or Space to emit selected,
  // hence exactly two signals below.
  QTest::keyClick(bar->cells()[0], Qt::Key_Left);  // wraps to the end
  EXPECT_TRUE(bar->cells()[4]->hasFocus());
  QTest::keyClick(bar->cells()[4], Qt::Key_Return);
  QTest::keyClick(bar->cells()[4], Qt::Key_Space);
  ASSERT_EQ(selected.count(), 2);
  EXPECT_EQ(selected.at(0).at(0).toInt(), 5);
}

// A language switch retranslates an open window at once.
TEST_F(KitTest, LanguageSwitchRetranslatesAnOpenWindow) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* bar = new MavuBottomNavigation;
  bar->setItems(homeItems());
  layout->addWidget(bar);
  window.show();
  EXPECT_EQ(bar->cells()[0]->accessibleName(), "Лента");
  // The bar stays open and is not given its items again, so it has to keep the Russian source
  // labels and look up the new text itself when the language changes.
  MavuLocaleController::instance().applyCode("en");
  EXPECT_EQ(bar->cells()[0]->accessibleName(), "Feed");
  EXPECT_EQ(bar->cells()[2]->shownLabel(), "Movies");
  MavuLocaleController::instance().applyCode("kk");
  EXPECT_EQ(bar->cells()[0]->accessibleName(), "Жаңалықтар таспасы");
  MavuLocaleController::instance().applyCode("ar");
  // Arabic mirrors the layout as well as translating the texts.
  EXPECT_EQ(bar->layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(bar->cells()[0]->accessibleName(), "الموجز");
}

TEST_F(KitTest, ErrorViewShowsTheMessageUnchangedAndRetries) {
  // Leading and trailing spaces, the line break and the missing full stop are deliberate: a view
  // that trimmed or tidied the message would fail the comparison.
  const QString message = "  Нет соединения с сервером.\nПопробуйте позже ";
  ErrorView view(message);
  EXPECT_EQ(view.message(), message);
  EXPECT_EQ(view.retryButton()->text(), "Повторить");
  QSignalSpy retry(&view, &ErrorView::retry);
  QTest::mouseClick(view.retryButton(), Qt::LeftButton);
  EXPECT_EQ(retry.count(), 1);
}

TEST_F(KitTest, ChipColoursFollowDisabledThenSelectedThenDefault) {
  for (MavuDesign design : {MavuDesign::Classic, MavuDesign::Brisola}) {
    // Each chip is made after the design switch, and the expected colours are read from MavuColors
    // under the same design, so no colour values are fixed here.
    MavuAppearance::instance().showForTesting(design);
    MavuChip chip("Фильмы");
    EXPECT_EQ(chip.labelColor(), MavuColors::text());
    EXPECT_EQ(chip.backgroundColor(), MavuColors::card2());
    chip.setChecked(true);
    EXPECT_EQ(chip.labelColor(), QColor(Qt::white));
    EXPECT_EQ(chip.backgroundColor(), MavuColors::action());
    // The chip is still checked at this point. Disabled has to win over selected, so the fill goes
    // back from the action colour to that of an unselected chip, with a muted label.
    chip.setEnabled(false);
    EXPECT_EQ(chip.labelColor(), MavuColors::muted());
    EXPECT_EQ(chip.backgroundColor(), MavuColors::card2());
  }
}

TEST_F(KitTest, ToggleControlsAnswerTheKeyboard) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* chip = new MavuChip("Сериалы");
  auto* toggle = new MavuSwitch("Своя клавиатура");
  auto* slider = new MavuSlider("Затемнение фото");
  auto* tabs = new MavuTabs("Разделы");
  tabs->addTab("Для вас");
  tabs->addTab("Треки");
  slider->setRange(0, 10);
  // The list type is spelled out because the pointers have four different types, from which a
  // braced list cannot deduce a common one.
  for (QWidget* w : std::initializer_list<QWidget*>{chip, toggle, slider, tabs})
    layout->addWidget(w);
  window.show();
  QApplication::setActiveWindow(&window);

  chip->setFocus();
  QTest::keyClick(chip, Qt::Key_Space);
  EXPECT_TRUE(chip->isChecked());
  toggle->setFocus();
  QTest::keyClick(toggle, Qt::Key_Return);
  EXPECT_TRUE(toggle->isChecked());
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_Right);
  // End jumps to the top of the range, so the value is 10 whatever step the Right key took before
  // it.
  QTest::keyClick(slider, Qt::Key_End);
  EXPECT_EQ(slider->value(), 10);
  tabs->setFocus();
  QTest::keyClick(tabs, Qt::Key_Right);
  EXPECT_EQ(tabs->currentIndex(), 1);
}

TEST_F(KitTest, TextFieldFloatsItsLabelAndShowsItsError) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* field = new MavuTextField("Имя");
  auto* other = new QLineEdit;
  layout->addWidget(field);
  layout->addWidget(other);
  window.show();
  QApplication::setActiveWindow(&window);
  field->setHint("Как вас называть");
  // Focus is put on the other field first, so that the label is seen at rest: a hint alone,
  // without focus or text, does not make it float.
  other->setFocus();
  EXPECT_FALSE(field->labelFloats());
  field->setFocus();
  // Focusing the outer field passes focus on to its inner line edit, which is where typing goes
  // and where the accessible name and description are set.
  EXPECT_TRUE(field->lineEdit()->hasFocus());
  EXPECT_TRUE(field->labelFloats());
  other->setFocus();
  EXPECT_FALSE(field->labelFloats());
  // The other field has focus now, so it is the text alone that keeps the label up; otherwise the
  // label would lie over the typed name.
  field->setText("Анна");
  EXPECT_TRUE(field->labelFloats());
  // Taken before the error is set, because the error line adds to the height the field asks for.
  const int plain = field->sizeHint().height();
  field->setErrorText("Введите имя");
  EXPECT_GT(field->sizeHint().height(), plain);
  EXPECT_EQ(field->lineEdit()->accessibleDescription(), "Введите имя");
  EXPECT_EQ(field->lineEdit()->accessibleName(), "Имя");
  // The error text is still set here, and Return emits submitted all the same: showing an error
  // does not block submitting.
  QSignalSpy submitted(field, &MavuTextField::submitted);
  QTest::keyClick(field->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(submitted.count(), 1);
}

TEST_F(KitTest, TextFieldMakesRoomForItsLeadingIconOnTheLeadingSide) {
  MavuTextField field("Логин");
  field.resize(300, field.sizeHint().height());
  field.show();
  // Geometry is read right after each change, with no event loop run in between, so the field has
  // to lay out its line edit at once in the setters and on a direction change.
  const QRect plain = field.lineEdit()->geometry();
  field.setLeadingIcon("person");
  const QRect withIcon = field.lineEdit()->geometry();
  EXPECT_GT(withIcon.left(), plain.left());
  EXPECT_EQ(withIcon.right(), plain.right());

  field.setLayoutDirection(Qt::RightToLeft);
  const QRect mirrored = field.lineEdit()->geometry();
  // From right to left the leading side is the right one: the icon takes its room there and the
  // left edge returns to where it was without an icon.
  EXPECT_EQ(mirrored.left(), plain.left());
  EXPECT_LT(mirrored.right(), plain.right());

  field.setLayoutDirection(Qt::LeftToRight);
  // An empty icon name removes the icon, and the line edit has to get back its exact first
  // geometry, with no leftover margin.
  field.setLeadingIcon({});
  EXPECT_EQ(field.lineEdit()->geometry(), plain);
}

// The text line sits below the resting label; a trailing action sits on the
// box's middle, not on the text line's.
TEST_F(KitTest, TextFieldCentresATrailingActionOnItsBox) {
  for (const QString& label : {QStringLiteral("Пароль"), QString()}) {
    MavuTextField field(label);
    // QLineEdit makes an internal button for an action added this way and gives no accessor for
    // it, so the test has to search the child widgets below.
    QAction* action = field.lineEdit()->addAction(QIcon(), QLineEdit::TrailingPosition);
    field.resize(300, field.sizeHint().height());
    field.show();
    action->setIcon(mavuIcon(QStringLiteral("visibility"), Qt::white));
    // Runs the pending events before measuring, so that layout work posted by showing the field
    // and changing the icon is done.
    QCoreApplication::processEvents();
    QWidget* button = nullptr;
    for (QWidget* child : field.lineEdit()->findChildren<QWidget*>()) {
      // The button is told from other children by being visible and narrower than 40 px in a field
      // 300 px wide. If several match, the last one is taken.
      if (child->isVisible() && child->width() < 40) button = child;
    }
    ASSERT_NE(button, nullptr);
    // The button's position is relative to the line edit, which itself moves with the label, so it
    // is mapped to the outer field before being compared with the box's middle at 28 px.
    const QRect onField(button->mapTo(&field, QPoint(0, 0)), button->size());
    EXPECT_NEAR(onField.center().y(), 28, 1) << label.toStdString();
    // Typed text is drawn below a label, in the box's middle without one.
    const QRect text = field.lineEdit()
                           ->rect()
                           .marginsRemoved(field.lineEdit()->textMargins())
                           .translated(field.lineEdit()->pos());
    if (label.isEmpty()) {
      EXPECT_NEAR(text.center().y(), 28, 2);
    } else {
      EXPECT_GT(text.center().y(), 30);
    }
  }
}

TEST_F(KitTest, SnackBarFloatsForItsDurationAndOneAtATime) {
  QWidget window;
  window.resize(480, 320);
  window.show();
  // A minute is far longer than the test runs, so when this bar goes within two seconds it is the
  // second show() that removed it and not its own timer.
  MavuSnackBar* first = MavuSnackBar::show(&window, "Сохранено", 60000);
  QPointer<MavuSnackBar> firstGuard(first);
  EXPECT_EQ(first->duration(), 60000);
  EXPECT_EQ(first->accessibleName(), "Сохранено");
  // The bar keeps at least 16 px from the window's lower edge: in a window 320 px high its bottom
  // may be at 304 at most.
  EXPECT_LE(first->geometry().bottom(), window.height() - 16);
  bool undone = false;
  MavuSnackBar* second =
      MavuSnackBar::show(&window, "Удалено", 80, "Отменить", [&] { undone = true; });
  QPointer<MavuSnackBar> secondGuard(second);
  // Either outcome counts, hidden or already deleted. The guard is tested for null first, because
  // the pointer must not be used once the bar is gone.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return firstGuard.isNull() || !firstGuard->isVisible(); }, 2000));
  ASSERT_NE(second->actionButton(), nullptr);
  QSignalSpy dismissed(second, &MavuSnackBar::dismissed);
  EXPECT_TRUE(QTest::qWaitFor([&] { return dismissed.count() == 1; }, 2000));
  // Running out of time must not count as pressing the action button.
  EXPECT_FALSE(undone);
  EXPECT_TRUE(QTest::qWaitFor([&] { return secondGuard.isNull(); }, 2000));
}

TEST_F(KitTest, BottomSheetTakesFocusAndClosesOnEscape) {
  QWidget window;
  window.resize(480, 640);
  auto* button = new QPushButton("Открыть", &window);
  window.show();
  QApplication::setActiveWindow(&window);
  button->setFocus();
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  auto* action = new QPushButton("Выбрать");
  column->addWidget(action);
  auto* sheet = new MavuBottomSheet(content, button);
  sheet->setHeightFraction(0.55);
  // The sheet deletes itself some time after closing, so later checks go through the guard and not
  // the raw pointer.
  QPointer<MavuBottomSheet> guard(sheet);
  QSignalSpy closed(sheet, &MavuBottomSheet::closed);
  sheet->open();
  // Opening moves focus from the page's button to the first control in the content, so that the
  // Escape below reaches the sheet.
  EXPECT_TRUE(action->hasFocus());
  EXPECT_EQ(sheet->panel()->height(), qRound(640 * 0.55));
  // QRect::bottom() is top + height - 1, so a panel resting on the lower edge of a window 640 px
  // high reports 639.
  EXPECT_EQ(sheet->panel()->geometry().bottom(), 639);
  QTest::keyClick(action, Qt::Key_Escape);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 2000));
}

TEST_F(KitTest, BottomSheetKeepsItsWidthAndClosesOnADragDown) {
  QWidget window;
  window.resize(900, 640);
  window.show();
  auto* sheet = new MavuBottomSheet(new QLabel("Очередь"), &window);
  sheet->setHeightFraction(0.5);
  // The window is 900 px wide, so the panel would be wider than 520 without this limit.
  sheet->setMaximumPanelWidth(520);
  QPointer<MavuBottomSheet> guard(sheet);
  QSignalSpy closed(sheet, &MavuBottomSheet::closed);
  sheet->open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->panel()->geometry().bottom() == 639; }, 2000));
  EXPECT_EQ(sheet->panel()->width(), 520);
  QWidget* panel = sheet->panel();
  // A point in the middle of the panel and 14 px below its top, in the panel's own coordinates,
  // where the drags begin.
  const QPoint grip(panel->width() / 2, 14);
  // A short drag springs back; a long one closes.
  QTest::mousePress(panel, Qt::LeftButton, {}, grip);
  QTest::mouseMove(panel, grip + QPoint(0, MavuBottomSheet::kDragCloseDistance / 2));
  QTest::mouseRelease(panel, Qt::LeftButton, {},
                      grip + QPoint(0, MavuBottomSheet::kDragCloseDistance / 2));
  // Half of kDragCloseDistance is not enough to close, and the panel is back at the bottom as soon
  // as the button is released.
  EXPECT_EQ(closed.count(), 0);
  EXPECT_EQ(panel->geometry().bottom(), 639);
  QTest::mousePress(panel, Qt::LeftButton, {}, grip);
  QTest::mouseMove(panel, grip + QPoint(0, MavuBottomSheet::kDragCloseDistance + 20));
  QTest::mouseRelease(panel, Qt::LeftButton, {},
                      grip + QPoint(0, MavuBottomSheet::kDragCloseDistance + 20));
  EXPECT_EQ(closed.count(), 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 2000));
}

// A sheet as high as its content grows and shrinks with it while open.
TEST_F(KitTest, BottomSheetOfTheContentsHeightFollowsItsContent) {
  QWidget window;
  window.resize(900, 640);
  window.show();
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->addWidget(new QLabel("Трансляция"));
  auto* extra = new QLabel("Слушает сейчас");
  extra->setMinimumHeight(120);
  // Hidden for now, so the height measured below leaves it out. No height fraction is set in this
  // test, which is what makes the sheet take its height from the content.
  extra->hide();
  column->addWidget(extra);
  auto* sheet = new MavuBottomSheet(content, &window);
  sheet->open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->panel()->geometry().bottom() == 639; }, 2000));
  const int before = sheet->panel()->height();
  extra->show();
  // The wait is needed because Qt posts layout changes as events and does not apply them inside
  // show(). The growth may exceed 120, as the layout can add spacing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->panel()->height() >= before + 120; }, 2000))
      << sheet->panel()->height() << " from " << before;
  EXPECT_EQ(sheet->panel()->geometry().bottom(), 639);
  EXPECT_GE(extra->height(), 120);
  extra->hide();
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->panel()->height() == before; }, 2000));
  sheet->close();
}

// A sheet of a set height that a drag makes taller or shorter within its
// range, moves down below the lower end, and closes past the usual distance.
TEST_F(KitTest, BottomSheetWithAHeightRangeFollowsADragWithinIt) {
  QWidget window;
  window.resize(480, 800);
  window.show();
  auto* sheet = new MavuBottomSheet(new QLabel("Актёры"), &window);
  sheet->setHeightFraction(0.82);
  sheet->setHeightRange(0.45, 0.94);
  QPointer<MavuBottomSheet> guard(sheet);
  QSignalSpy closed(sheet, &MavuBottomSheet::closed);
  sheet->open();
  QWidget* panel = sheet->panel();
  ASSERT_EQ(panel->height(), qRound(800 * 0.82));
  const QPoint grip(panel->width() / 2, 14);
  // Presses at the grip, moves by the given pixels and releases there. With release set to false
  // the button stays down, so that the panel can be checked in the middle of a drag; the caller
  // then has to send the release itself.
  const auto drag = [&](int by, bool release = true) {
    QTest::mousePress(panel, Qt::LeftButton, {}, grip);
    QTest::mouseMove(panel, grip + QPoint(0, by));
    if (release) QTest::mouseRelease(panel, Qt::LeftButton, {}, grip + QPoint(0, by));
  };
  struct Step {
    int by;
    qreal fraction;
  };
  // Up stops at the upper share, down at the lower one.
  const Step steps[] = {{-200, 0.94}, {240, 0.64}, {-60, 0.715}, {220, 0.45}};
  for (const Step& step : steps) {
    drag(step.by);
    EXPECT_NEAR(sheet->heightFraction(), step.fraction, 1e-9) << step.by;
    EXPECT_EQ(panel->height(), qRound(800 * step.fraction)) << step.by;
    EXPECT_EQ(panel->geometry().bottom(), 799) << step.by;
  }
  EXPECT_EQ(closed.count(), 0);

  // Below the lower share the sheet itself moves and springs back when let go short.
  drag(MavuBottomSheet::kDragCloseDistance / 2, false);
  // At the lower share the panel is 360 px high, so its top rests at 440. The rest of the drag is
  // added to that position and no longer taken from the height.
  EXPECT_EQ(panel->y(), 800 - qRound(800 * 0.45) + MavuBottomSheet::kDragCloseDistance / 2);
  // The panel has moved down with the pointer, so the plain grip, being relative to the panel, is
  // again the point under the pointer.
  QTest::mouseRelease(panel, Qt::LeftButton, {}, grip);
  EXPECT_EQ(closed.count(), 0);
  EXPECT_EQ(panel->geometry().bottom(), 799);
  EXPECT_NEAR(sheet->heightFraction(), 0.45, 1e-9);
  drag(MavuBottomSheet::kDragCloseDistance + 20);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 10000));
}

// Durations of its own: the sheet rises over them and reports `closed` only
// once it is down, letting the page have the pointer meanwhile. Unset, or
// under reduced motion, a sheet closes at once as it always did.
TEST_F(KitTest, BottomSheetRisesAndGoesDownOverItsOwnDurations) {
  QWidget window;
  window.resize(480, 640);
  window.show();
  // Makes a sheet of half the window's height, 320 px, so its panel rests at y = 320 and is fully
  // out of sight at y = 640. The flag decides whether it gets durations of its own.
  const auto make = [&](bool timed) {
    auto* sheet = new MavuBottomSheet(new QLabel("Актёр"), &window);
    sheet->setHeightFraction(0.5);
    if (timed) sheet->setDurations(std::chrono::milliseconds(280), std::chrono::milliseconds(200));
    return sheet;
  };
  // The fixture turned motion off; the first two blocks need it on to see the sheet move.
  mavuSetReducedMotionForTesting(false);
  {
    MavuBottomSheet* sheet = make(false);
    QPointer<MavuBottomSheet> guard(sheet);
    QSignalSpy closed(sheet, &MavuBottomSheet::closed);
    sheet->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->panel()->y() == 320; }, 10000));
    sheet->close();
    // Without durations closed is emitted inside close(), before any event runs; only the deletion
    // comes later.
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 10000));
  }
  {
    MavuBottomSheet* sheet = make(true);
    QPointer<MavuBottomSheet> guard(sheet);
    QSignalSpy closed(sheet, &MavuBottomSheet::closed);
    sheet->open();
    // Nothing has run yet: the panel starts below the window.
    EXPECT_EQ(sheet->panel()->y(), 640);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->panel()->y() == 320; }, 10000));
    sheet->close();
    // From here to the signal the sheet is in between: no longer open for its owner, yet still
    // visible and letting mouse events through to the page below.
    EXPECT_FALSE(sheet->isOpen());
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->testAttribute(Qt::WA_TransparentForMouseEvents));
    // A second close, an Escape or a tap while it goes down change nothing.
    sheet->close();
    QTest::keyClick(sheet, Qt::Key_Escape);
    // wait() returns true only for a signal emitted after it is called, which holds because the
    // count was still 0 above. One signal in total shows that the repeated close and the Escape
    // did not add another.
    ASSERT_TRUE(closed.wait(10000));
    EXPECT_EQ(closed.count(), 1);
    // The panel is read after closed has been emitted, so the sheet must outlive its own signal
    // and be deleted later.
    EXPECT_EQ(sheet->panel()->y(), 640);
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 10000));
  }
  mavuSetReducedMotionForTesting(true);
  {
    MavuBottomSheet* sheet = make(true);
    QPointer<MavuBottomSheet> guard(sheet);
    QSignalSpy closed(sheet, &MavuBottomSheet::closed);
    sheet->open();
    // Reduced motion overrides the durations that were set: the panel is in place on return from
    // open(), and close() reports at once.
    EXPECT_EQ(sheet->panel()->y(), 320);
    sheet->close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 10000));
  }
}

TEST_F(KitTest, DialogButtonsCloseWithTheirResult) {
  MavuDialog dialog("Удалить чат?");
  dialog.setMessage("Переписка исчезнет с этого устройства.");
  dialog.addButton("Отмена", MavuButton::Kind::Outlined, QDialog::Rejected);
  // Any integer can serve as a result. 7 is neither Rejected (0) nor Accepted (1), so it can only
  // have come from this button.
  MavuButton* remove = dialog.addButton("Удалить", MavuButton::Kind::Filled, 7);
  EXPECT_EQ(remove->property("mavuRole").toString(), "filled");
  // open() returns at once, unlike exec(), so the test can go on to click. The dialog is on the
  // stack and must not delete itself on closing.
  dialog.open();
  QTest::mouseClick(remove, Qt::LeftButton);
  EXPECT_EQ(dialog.result(), 7);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.accessibleName(), "Удалить чат?");
}

TEST_F(KitTest, BadgeCountsAndProgressFollowReducedMotion) {
  EXPECT_EQ(MavuBadge(7).shownText(), "7");
  EXPECT_EQ(MavuBadge(120).shownText(), "99+");
  EXPECT_EQ(MavuBadge(0).shownText(), "");
  MavuCircularProgress progress;
  progress.show();
  EXPECT_FALSE(progress.spinning());  // reduced motion: a still arc
  mavuSetReducedMotionForTesting(false);
  // No value means progress of unknown length, the state that spins. It is set after motion is
  // turned back on, so the widget decides again under the new setting; a known value of 0.4 then
  // stops the spinning.
  progress.setValue(std::nullopt);
  EXPECT_TRUE(progress.spinning());
  progress.setValue(0.4);
  EXPECT_FALSE(progress.spinning());
  EXPECT_EQ(progress.accessibleName(), "Загрузка");
}

TEST_F(KitTest, IconsAreLookedUpByMaterialName) {
  ASSERT_TRUE(MavuIcons::available());
  EXPECT_EQ(MavuIcons::codepoint("search"), char32_t(0xe8b6));
  EXPECT_EQ(MavuIcons::codepoint("error_outline"), char32_t(0xe001));
  EXPECT_EQ(MavuIcons::codepoint("verified"), char32_t(0xef76));
  // A name with the "_rounded" ending finds the same glyph as the plain name, whereas an unknown
  // name gives no value at all.
  EXPECT_EQ(MavuIcons::codepoint("auto_awesome_rounded"), MavuIcons::codepoint("auto_awesome"));
  EXPECT_FALSE(MavuIcons::codepoint("no_such_icon").has_value());
  // The glyph really paints.
  QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so it is cleared first; otherwise the count of opaque
  // pixels below could include leftovers.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  mavuPaintIcon(painter, QRectF(0, 0, 48, 48), "search", Qt::black);
  painter.end();
  int inked = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) inked += qAlpha(image.pixel(x, y)) > 128;
  EXPECT_GT(inked, 100);
}

// Every interactive control of the kit is reached with Tab and names itself.
TEST_F(KitTest, InteractiveControlsAreReachableAndNamed) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* nav = new MavuBottomNavigation;
  nav->setItems(homeItems());
  QList<QWidget*> controls = {new MavuChip("Фильмы"),
                              new MavuSwitch("Своя клавиатура"),
                              new MavuSlider("Размер шрифта"),
                              new MavuIconButton("search", "Поиск"),
                              new MavuButton("Сохранить", MavuButton::Kind::Filled),
                              new MavuTabs("Разделы музыки")};
  // Relies on the tabs being last in the list above. They get one tab so that there is something
  // to focus.
  static_cast<MavuTabs*>(controls.last())->addTab("Для вас");
  auto* field = new MavuTextField("Имя");
  auto* error = new ErrorView("Не удалось загрузить");
  for (QWidget* control : controls) layout->addWidget(control);
  layout->addWidget(field);
  layout->addWidget(nav);
  layout->addWidget(error);
  window.show();
  QApplication::setActiveWindow(&window);

  QList<QWidget*> expected = controls;
  // The line edit is expected and not the field around it, since that is the widget that holds the
  // focus.
  expected << field->lineEdit();
  for (auto* cell : nav->cells()) expected << cell;
  expected << error->retryButton();
  QSet<QWidget*> reached;
  controls.first()->setFocus();
  // At most 40 steps, so a control that traps Tab fails the test instead of hanging it. An
  // unexpected focus stop also counts towards the size, which ends the walk early and makes the
  // check below report a missing control.
  for (int step = 0; step < 40 && reached.size() < expected.size(); ++step) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    reached.insert(focused);
    QTest::keyClick(focused, Qt::Key_Tab);
  }
  for (QWidget* control : expected) {
    EXPECT_TRUE(reached.contains(control)) << control->metaObject()->className();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(accessible, nullptr);
    EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
        << control->metaObject()->className();
  }
}

// The controls' own texts: every interface language has both, and open
// controls take the new language at once.
TEST_F(KitTest, OwnTextsFollowTheInterfaceLanguage) {
  const MavuTextTable& table = mavuCommonTable();
  ASSERT_TRUE(table.isValid());
  EXPECT_TRUE(table.keys().contains("Назад"));
  EXPECT_TRUE(table.keys().contains("Загрузка"));
  // The exact number of languages is fixed here, so adding or dropping one in the table means
  // changing this line. The loops below then require a non-empty text for each key in each
  // language.
  EXPECT_EQ(table.languages().size(), 19);
  for (const QString& language : table.languages()) {
    for (const QString& key : table.keys()) {
      EXPECT_FALSE(table.translations(language).value(key).isEmpty())
          << language.toStdString() << " " << key.toStdString();
    }
  }

  // The controls are made before the language changes, so their new texts can come only from
  // following the switch.
  MavuAppBar bar;
  bar.setBackVisible(true);
  MavuCircularProgress progress(24);
  MavuShimmer shimmer(QSize(80, 16), 4);
  auto* back = bar.findChild<MavuIconButton*>();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(progress.accessibleName(), "Загрузка");
  EXPECT_EQ(shimmer.accessibleName(), "Загрузка");
  MavuLocaleController::instance().applyCode("en");
  EXPECT_EQ(back->toolTip(), "Back");
  EXPECT_EQ(progress.accessibleName(), "Loading");
  EXPECT_EQ(shimmer.accessibleName(), "Loading");
  // A second switch starts from English and not from the source language, so it fails if a control
  // kept its translated text as the key.
  MavuLocaleController::instance().applyCode("kk");
  EXPECT_EQ(back->toolTip(), "Артқа");
  EXPECT_EQ(shimmer.accessibleName(), "Жүктелуде");
}

}  // namespace
