// Renders every control of the kit in every design (and once at twice the
// pixel density) to PNG files for people to look at.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtGui/QPainter>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

#include "services/appearance/mavu_appearance.h"
#include "support/test_designs.h"
#include "support/test_paths.h"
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
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_card.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_error_view.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_logo.h"
#include "widgets/common/mavu_navigation_bar.h"
#include "widgets/common/mavu_navigation_rail.h"
#include "widgets/common/mavu_official_avatar.h"
#include "widgets/common/mavu_profile_badges.h"
#include "widgets/common/mavu_shimmer.h"
#include "widgets/common/mavu_slider.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_switch.h"
#include "widgets/common/mavu_tabs.h"
#include "widgets/common/mavu_text_field.h"

namespace {

// The single source of entries for the navigation widgets. The rail takes the first four, the
// navigation bar the first five and both bottom navigations all six, so one page shows several
// item counts.
QList<MavuNavigationItem> items() {
  return {{0, "Лента", "dynamic_feed", "dynamic_feed"},
          {1, "Чаты", "chat_bubble_outline", "chat_bubble"},
          {2, "Друзья", "people_outline", "people"},
          {3, "Кино", "movie_outlined", "movie"},
          {4, "Музыка", "music_note_outlined", "music_note"},
          {5, "Профиль", "person_outline", "person"}};
}

// The whole kit on one page.
std::unique_ptr<QWidget> gallery() {
  // Controls are created without a parent; adding them to layouts installed on the page makes the
  // page their owner. Deleting the returned pointer therefore frees the whole tree.
  auto page = std::make_unique<QWidget>();
  page->setAutoFillBackground(true);
  page->resize(760, 1180);
  auto* column = new QVBoxLayout(page.get());
  // Without outer margins the bars reach the page edges. The content column sets its own 16 pixel
  // side margins, and the right one stays empty, which the background check in the test relies on.
  column->setContentsMargins(0, 0, 0, 0);
  auto* bar = new MavuAppBar("Галерея");
  bar->setBackVisible(true);
  bar->addAction("search", "Поиск");
  bar->addAction("more_vert", "Ещё");
  column->addWidget(bar);

  auto* body = new QHBoxLayout;
  auto* rail = new MavuNavigationRail;
  rail->setLeading(new MavuLogo(40));
  rail->setItems(items().mid(0, 4));
  rail->setSelectedIndex(1);
  body->addWidget(rail);
  auto* content = new QVBoxLayout;
  content->setContentsMargins(16, 8, 16, 8);
  content->setSpacing(10);
  body->addLayout(content, 1);
  column->addLayout(body, 1);

  auto* people = new QHBoxLayout;
  // The avatars cover a plain name, a name starting with an emoji built from several joined code
  // points, an empty name, and a picture address. That address is in the reserved .invalid domain,
  // which never resolves, so no picture can arrive.
  people->addWidget(new MavuAvatar("Анна", {}, 24));
  people->addWidget(new MavuAvatar(QString::fromUtf8("👩‍👩‍👧 Семья"), {}, 24));
  people->addWidget(new MavuAvatar("", {}, 24));
  people->addWidget(new MavuAvatar("Бот", "https://cdn.example.invalid/p.png", 24));
  people->addWidget(new MavuOfficialAvatar(44));
  people->addWidget(new MavuLogo(44));
  people->addWidget(new MavuProfileBadges({"verified", "critic", "singer"}, 20));
  // A one-digit and a three-digit count, to show how the badge copes with both.
  people->addWidget(new MavuBadge(3));
  people->addWidget(new MavuBadge(250));
  // The stretch takes the spare width, so the controls before it stay together at the left and are
  // not spread over the row. The chip and button rows end the same way.
  people->addStretch(1);
  content->addLayout(people);
  auto* name = new MavuAccountName(
      "Очень длинное имя официального аккаунта сервиса Mavu для проверки сокращения",
      {"verified", "singer"});
  // The cap is narrower than the long name needs, which forces it to be shortened while its two
  // badges still have to fit. The short name below has neither a cap nor badges.
  name->setMaximumWidth(360);
  content->addWidget(name);
  content->addWidget(new MavuAccountName("Мария Иванова", {}));

  auto* chips = new QHBoxLayout;
  // The four chips show the checked, plain, icon and disabled states side by side.
  auto* selected = new MavuChip("Фильмы");
  selected->setChecked(true);
  auto* disabled = new MavuChip("Офлайн");
  disabled->setEnabled(false);
  auto* withIcon = new MavuChip("Любимое");
  withIcon->setIconName("favorite");
  for (QWidget* chip :
       std::initializer_list<QWidget*>{selected, new MavuChip("Сериалы"), withIcon, disabled}) {
    chips->addWidget(chip);
  }
  chips->addStretch(1);
  content->addLayout(chips);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(new MavuButton("Сохранить", MavuButton::Kind::Filled));
  buttons->addWidget(new MavuButton("Отмена"));
  buttons->addWidget(new MavuIconButton("settings", "Настройки"));
  auto* toggleOn = new MavuSwitch("Включено");
  toggleOn->setChecked(true);
  buttons->addWidget(toggleOn);
  buttons->addWidget(new MavuSwitch("Выключено"));
  buttons->addStretch(1);
  content->addLayout(buttons);

  auto* slider = new MavuSlider("Затемнение");
  slider->setRange(0, 100);
  slider->setValue(58);
  content->addWidget(slider);
  // The fields show one state each: filled with a label and icon, empty with only a hint, and
  // filled with an error. The bare QLineEdit after them shows what the theme does to an ordinary
  // Qt widget.
  auto* field = new MavuTextField("Имя");
  field->setText("Анна");
  field->setLeadingIcon("person");
  content->addWidget(field);
  auto* hinted = new MavuTextField();
  hinted->setHint("Поиск по чатам");
  content->addWidget(hinted);
  auto* failed = new MavuTextField("Электронная почта");
  failed->setText("anna@");
  failed->setErrorText("Проверьте адрес электронной почты");
  content->addWidget(failed);
  auto* plainEdit = new QLineEdit;
  plainEdit->setPlaceholderText("Обычное поле Qt в теме");
  content->addWidget(plainEdit);

  auto* tabs = new MavuTabs("Разделы");
  for (const char* tab : {"Для вас", "Треки", "Плейлисты", "Альбомы"}) tabs->addTab(tab);
  tabs->setCurrentIndex(1);
  content->addWidget(tabs);

  auto* card = new MavuCard;
  auto* cardColumn = new QVBoxLayout(card);
  auto* cardTitle = new QLabel("Карточка");
  // The font is copied from the theme current at this moment, so the design has to be chosen
  // before gallery() is called.
  cardTitle->setFont(mavuTheme().text.titleMedium.font());
  cardColumn->addWidget(cardTitle);
  auto* loading = new QHBoxLayout;
  // The first ring is given a value and the second is left without one, so both looks are drawn.
  auto* progress = new MavuCircularProgress(32);
  progress->setValue(0.65);
  loading->addWidget(progress);
  loading->addWidget(new MavuCircularProgress(32));
  loading->addWidget(new MavuShimmer(QSize(200, 16)));
  // A QProgressBar runs from 0 to 100 by default, so 40 fills two fifths. Its stretch of 1 gives
  // it the width left over by the rings and the shimmer.
  auto* linear = new QProgressBar;
  linear->setValue(40);
  loading->addWidget(linear, 1);
  cardColumn->addLayout(loading);
  content->addWidget(card);

  auto* error = new ErrorView("Не удалось загрузить переписки");
  // The minimum keeps the layout from squeezing the error view when the page runs short of height.
  error->setMinimumHeight(170);
  content->addWidget(error);

  auto* nav = new MavuNavigationBar;
  nav->setItems(items().mid(0, 5));
  nav->setSelectedIndex(0);
  column->addWidget(nav);
  auto* bottom = new MavuBottomNavigation;
  bottom->setItems(items());
  bottom->setSelectedIndex(3);
  column->addWidget(bottom);
  // Same entries as the bar above but with the highlight on, so the two looks can be compared
  // directly.
  auto* highlighted = new MavuBottomNavigation;
  highlighted->setItems(items());
  highlighted->setHighlight(true);
  highlighted->setSelectedIndex(1);
  column->addWidget(highlighted);
  return page;
}

QImage render(QWidget& widget, qreal ratio) {
  // The image is allocated in device pixels: a 760 by 1180 page at ratio 2 needs 1520 by 2360.
  QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
  // Tells the painter that the image is denser, so the widget still draws in its own coordinates.
  // Without it, a page at ratio 2 would cover only the top left quarter.
  image.setDevicePixelRatio(ratio);
  // A new QImage holds undefined pixels, so it is filled before the widget paints over it.
  image.fill(MavuColors::background());
  widget.render(&image);
  return image;
}

TEST(Gallery, EveryControlInEveryDesign) {
  // Set before the controls are made, so that animated ones do not make the pictures depend on the
  // moment of rendering.
  mavuSetReducedMotionForTesting(true);
  MavuThemeController::instance().install();
  const QDir out(mavu::test::outputDir("widgets_common"));
  for (const auto& d : mavu::test::kDesigns) {
    MavuAppearance::instance().showForTesting(d.design);
    // A new page is built for each design after the switch, so values read during construction,
    // such as the card title's font, belong to that design.
    auto page = gallery();
    page->show();
    // Lets the pending show and layout events run, so the page is painted with its final geometry.
    QCoreApplication::processEvents();
    const QImage image = render(*page, 1);
    const QString file = out.filePath(QStringLiteral("gallery_%1.png").arg(d.name));
    ASSERT_TRUE(image.save(file)) << file.toStdString();
    // With a 760 pixel page this is x = 756, inside the content's 16 pixel right margin, where
    // only the background of the current design should show.
    EXPECT_EQ(QColor(image.pixel(image.width() - 4, 80)).rgb(), MavuColors::background().rgb());
    // Double density is rendered for one design only, and from the same page, so the two files
    // differ in sharpness and not in content.
    if (d.design == MavuDesign::Brisola) {
      const QImage sharp = render(*page, 2);
      EXPECT_EQ(sharp.size(), page->size() * 2);
      ASSERT_TRUE(sharp.save(out.filePath("gallery_brisola@2x.png")));
    }
  }
  // The appearance object is shared by the process, so the design is set back for the tests that
  // follow.
  MavuAppearance::instance().showForTesting(MavuDesign::Classic);
}

TEST(Gallery, SurfacesInEveryDesign) {
  mavuSetReducedMotionForTesting(true);
  MavuThemeController::instance().install();
  const QDir out(mavu::test::outputDir("widgets_common"));
  for (const auto& d : mavu::test::kDesigns) {
    MavuAppearance::instance().showForTesting(d.design);
    QWidget window;
    window.setAutoFillBackground(true);
    window.resize(480, 560);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel("Страница под листом"));
    layout->addStretch(1);
    // The window is shown before the sheet and snack bar are attached to it, so both open over a
    // window that already has its size.
    window.show();
    auto* sheetContent = new QWidget;
    auto* sheetColumn = new QVBoxLayout(sheetContent);
    auto* title = new QLabel("Новое сообщение");
    title->setFont(mavuTheme().text.titleLarge.font());
    sheetColumn->addWidget(title);
    sheetColumn->addWidget(new MavuAccountName("Анна", {"verified"}));
    sheetColumn->addWidget(new MavuButton("Написать", MavuButton::Kind::Filled));
    auto* sheet = new MavuBottomSheet(sheetContent, &window);
    sheet->setHeightFraction(0.45);
    sheet->open();
    // The snack bar goes to the same window as the sheet, so one picture shows how the two share
    // the space.
    MavuSnackBar::show(&window, "Сообщение отправлено", 60000, "Отменить");
    QCoreApplication::processEvents();
    ASSERT_TRUE(render(window, 1).save(out.filePath(QStringLiteral("sheet_%1.png").arg(d.name))));

    MavuDialog dialog("Удалить чат?");
    dialog.setMessage("Переписка исчезнет с этого устройства. Действие нельзя отменить.");
    dialog.addButton("Отмена", MavuButton::Kind::Outlined, QDialog::Rejected);
    dialog.addButton("Удалить", MavuButton::Kind::Filled, QDialog::Accepted);
    dialog.resize(380, 200);
    // show() returns at once, whereas exec() would wait for someone to press a button. The result
    // codes given to the buttons are therefore not used here.
    dialog.show();
    QCoreApplication::processEvents();
    QImage image(dialog.size(), QImage::Format_ARGB32_Premultiplied);
    // Black at 120 of 255, a little under half opaque, stands in for the dimmed page behind a
    // dialog.
    image.fill(QColor(0, 0, 0, 120));
    // Passing DrawChildren alone leaves out the window background, which the default flags would
    // paint over the dimming. Whatever the dialog leaves transparent therefore shows the dark
    // fill.
    dialog.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    ASSERT_TRUE(image.save(out.filePath(QStringLiteral("dialog_%1.png").arg(d.name))));
  }
  MavuAppearance::instance().showForTesting(MavuDesign::Classic);
}

}  // namespace
