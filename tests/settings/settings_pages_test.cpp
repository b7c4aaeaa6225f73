// Every settings page as a keyboard user and a reader in each design meets
// it: Tab and Shift+Tab reach every control in reading order (both text
// directions), the focused control shows a ring, arrows move within groups,
// and a design switch restyles an open page in place. Each page is written
// as a PNG per design, in Russian and in Arabic, under the build's output.
#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractSlider>
#include <QtWidgets/QApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <functional>
#include <map>
#include <set>

#include "l10n/mavu_language_preferences.h"
#include "l10n/mavu_localizations.h"
#include "operations_fixture.h"
#include "screens/settings/mavu_account_settings.h"
#include "screens/settings/mavu_design_preview.h"
#include "screens/settings/mavu_interface_settings.h"
#include "screens/settings/mavu_keyboard_settings_screen.h"
#include "screens/settings/mavu_language_settings.h"
#include "screens/settings/mavu_message_settings.h"
#include "screens/settings/mavu_profile_template_settings.h"
#include "screens/settings/mavu_settings_rows.h"
#include "screens/settings/mavu_settings_scaffold.h"
#include "screens/settings/mavu_settings_screen.h"
#include "screens/settings/mavu_updates_screen.h"
#include "screens/settings/mavu_verification_screen.h"
#include "services/appearance/mavu_appearance.h"
#include "services/appearance/mavu_keyboard_preferences.h"
#include "services/appearance/mavu_profile_template.h"
#include "services/preferences/mavu_preferences.h"
#include "services/session/mavu_services.h"
#include "support/test_designs.h"
#include "support/test_paths.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_slider.h"
#include "widgets/common/mavu_switch.h"

namespace {

constexpr int kSettingsPagesWait = 5000;

class SettingsPages : public OperationsFixture {
 protected:
  SettingsPages() {
    static int run = 0;
    folder =
        QDir(mavu::test::scratchDir()).filePath(QStringLiteral("settings_pages_%1").arg(++run));
    QDir().mkpath(folder);
    MavuPreferences::useFileForTesting(QDir(folder).filePath("preferences.ini"));
    MavuKeyboardPreferences::instance().resetForTesting();
    MavuKeyboardPreferences::instance().setPhotoDirectoryForTesting(folder);
    MavuProfileTemplate::instance().resetForTesting();
    MavuAppearance::instance().resetForTesting();
    MavuLocaleController::instance().install();
    MavuThemeController::instance().install();
    services = MavuServices::make(options());
    navigation = std::make_shared<MavuSettingsNavigation>();
    navigation->push = [this](QWidget* page, bool) { pushed.emplace_back(page); };
    navigation->pop = [this] { ++pops; };
    MavuSessionOperations session(services->api());
    EXPECT_FALSE(mavuWait(session.signIn("demo", "mavu-demo")).has_value());
  }
  ~SettingsPages() override {
    MavuLocaleController::instance().applyCode(QStringLiteral("ru"));
    MavuAppearance::instance().showForTesting(MavuDesign::Classic);
  }

  QString folder;
  std::shared_ptr<MavuServices> services;
  MavuSettingsNavigationRef navigation;
  std::vector<std::unique_ptr<QWidget>> pushed;
  int pops = 0;
};

// A page of the table: how it is made and the signal that says its first
// load has been shown (none for pages without a load).
struct PageCase {
  const char* name;
  std::function<QWidget*(const std::shared_ptr<MavuServices>&, const MavuSettingsNavigationRef&)>
      make;
  const char* ready = nullptr;
};

const PageCase kPages[] = {
    {"hub", [](const auto& s, const auto& n) { return new MavuSettingsScreen(s, n); }},
    {"interface", [](const auto& s, const auto& n) { return new MavuInterfaceSettings(s, n); }},
    {"language", [](const auto&, const auto& n) { return new MavuLanguageSettings(n); }},
    {"account", [](const auto& s, const auto& n) { return new MavuAccountSettings(s, n); },
     SIGNAL(loaded())},
    {"templates",
     [](const auto& s, const auto& n) { return new MavuProfileTemplateSettings(s, n); },
     SIGNAL(loaded())},
    {"keyboard", [](const auto&, const auto& n) { return new MavuKeyboardSettingsScreen(n); }},
    {"keyboard_style", [](const auto&, const auto& n) { return new MavuKeyboardStyleSettings(n); }},
    {"messages", [](const auto&, const auto& n) { return new MavuMessageSettings(n); }},
    {"updates", [](const auto& s, const auto&) { return new MavuUpdatesScreen(s); },
     SIGNAL(checked())},
    {"verification", [](const auto& s, const auto& n) { return new MavuVerificationScreen(s, n); },
     SIGNAL(loaded())},
};

std::unique_ptr<QWidget> openPage(const PageCase& page, const std::shared_ptr<MavuServices>& s,
                                  const MavuSettingsNavigationRef& n, QSize size = {560, 1500}) {
  std::unique_ptr<QWidget> widget(page.make(s, n));
  std::optional<QSignalSpy> ready;
  if (page.ready) ready.emplace(widget.get(), page.ready);
  widget->resize(size);
  widget->show();
  if (ready) {
    EXPECT_TRUE(!ready->isEmpty() || ready->wait(kSettingsPagesWait)) << page.name;
  }
  QApplication::processEvents();
  return widget;
}

// One Tab stop: a control, or an exclusive button group, which Tab enters
// once and arrows move within.
const QObject* stopOf(QWidget* widget) {
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    if (button->group() && button->group()->exclusive() && button->isCheckable()) {
      return button->group();
    }
  }
  return widget;
}

QString nameOf(const QWidget* widget) {
  return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                        : widget->objectName();
}

// The stops of a page as the layout shows them, each with its place in the
// unscrolled page and one widget of it.
struct Stop {
  QRect place;
  QWidget* widget;
};
std::map<const QObject*, Stop> stopsOf(QWidget* page) {
  std::map<const QObject*, Stop> stops;
  for (QWidget* widget : page->findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(page) || !widget->isEnabled() || widget->focusProxy()) continue;
    if ((widget->focusPolicy() & Qt::TabFocus) != Qt::TabFocus) continue;
    const QRect place(widget->mapTo(page, QPoint(0, 0)), widget->size());
    auto [at, added] = stops.emplace(stopOf(widget), Stop{place, widget});
    if (!added) at->second.place = at->second.place.united(place);
  }
  return stops;
}

// `b` reads after `a`: lower down, or on the same line further along.
bool readsAfter(const QRect& a, const QRect& b, bool rightToLeft) {
  if (b.bottom() < a.top()) return false;
  if (b.top() > a.bottom()) return true;
  return rightToLeft ? b.center().x() < a.center().x() : b.center().x() > a.center().x();
}

QWidget* focused() { return QApplication::focusWidget(); }

void press(int key, Qt::KeyboardModifiers modifiers = {}) {
  ASSERT_NE(focused(), nullptr);
  QTest::keyClick(focused(), static_cast<Qt::Key>(key), modifiers);
  QApplication::processEvents();
}

// Walks the page with Tab, then back with Shift+Tab, checking every stop is
// reached once, in reading order, with a ring that shows it has the focus.
void checkTabChain(QWidget* page, const char* name) {
  const bool rightToLeft = page->layoutDirection() == Qt::RightToLeft;
  const std::map<const QObject*, Stop> stops = stopsOf(page);
  ASSERT_FALSE(stops.empty()) << name;
  // The chain starts at the stop that reads first.
  QWidget* first = nullptr;
  QRect firstPlace;
  for (const auto& [stop, entry] : stops) {
    if (!first || readsAfter(entry.place, firstPlace, rightToLeft)) {
      first = entry.widget;
      firstPlace = entry.place;
    }
  }
  ASSERT_NE(first, nullptr) << name;
  first->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();

  std::vector<QWidget*> forward;
  std::map<QWidget*, QImage> ringed;
  for (size_t i = 0; i < stops.size(); ++i) {
    QWidget* now = focused();
    ASSERT_NE(now, nullptr) << name;
    ASSERT_TRUE(page->isAncestorOf(now))
        << name << " left the page at " << nameOf(now).toStdString();
    forward.push_back(now);
    ringed.emplace(now, now->grab().toImage());
    press(Qt::Key_Tab);
  }
  EXPECT_EQ(focused(), forward.front()) << name << ": Tab does not come round to the start";

  QStringList order;
  std::set<const QObject*> seen;
  for (QWidget* widget : forward) {
    order << nameOf(widget);
    seen.insert(stopOf(widget));
  }
  EXPECT_EQ(seen.size(), stops.size()) << name << ": " << order.join(", ").toStdString();
  for (size_t i = 1; i < forward.size(); ++i) {
    const auto a = stops.find(stopOf(forward[i - 1]));
    const auto b = stops.find(stopOf(forward[i]));
    ASSERT_TRUE(a != stops.end() && b != stops.end()) << name;
    EXPECT_TRUE(readsAfter(a->second.place, b->second.place, rightToLeft))
        << name << ": " << nameOf(forward[i]).toStdString() << " before "
        << nameOf(forward[i - 1]).toStdString();
  }

  // Back again: the same stops, the other way round.
  std::vector<QWidget*> backward;
  for (size_t i = 0; i < stops.size(); ++i) {
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    backward.push_back(focused());
  }
  std::vector<QWidget*> expected(forward.rbegin(), forward.rend() - 1);
  expected.push_back(forward.front());
  EXPECT_EQ(backward, expected) << name;

  // The ring: each control looks different while it has the focus.
  page->setFocus(Qt::OtherFocusReason);
  forward.front()->clearFocus();
  QApplication::processEvents();
  for (QWidget* widget : forward) {
    EXPECT_NE(widget->grab().toImage(), ringed[widget])
        << name << ": " << nameOf(widget).toStdString() << " shows no focus ring";
  }
}

}  // namespace

TEST_F(SettingsPages, TabReachesEveryControlInReadingOrderWithARing) {
  for (const char* code : {"ru", "ar"}) {
    MavuLocaleController::instance().applyCode(QString::fromLatin1(code));
    for (const PageCase& page : kPages) {
      SCOPED_TRACE(std::string(page.name) + " " + code);
      auto widget = openPage(page, services, navigation);
      EXPECT_EQ(widget->layoutDirection() == Qt::RightToLeft, QLatin1String(code) == "ar");
      checkTabChain(widget.get(), page.name);
    }
  }
}

// Esc goes back from every page with a back arrow, wherever the focus is.
TEST_F(SettingsPages, EscapeGoesBackFromEveryPageWithABackArrow) {
  for (const PageCase& page : kPages) {
    auto widget = openPage(page, services, navigation);
    auto* scaffold = qobject_cast<MavuSettingsScaffold*>(widget.get());
    if (!scaffold) continue;  // the hub and the updates page sit in a titled page
    SCOPED_TRACE(page.name);
    widget->activateWindow();
    QWidget* target = widget.get();
    for (QWidget* child : widget->findChildren<QWidget*>()) {
      if (child->isVisible() && child->focusPolicy() & Qt::TabFocus &&
          !qobject_cast<QLineEdit*>(child) && !qobject_cast<QAbstractSlider*>(child)) {
        target = child;
        break;
      }
    }
    target->setFocus(Qt::TabFocusReason);
    const int before = pops;
    QTest::keyClick(target, Qt::Key_Escape);
    EXPECT_EQ(pops, before + 1) << target->metaObject()->className();
  }
}

TEST_F(SettingsPages, ArrowsMoveWithinGroupsAndSliders) {
  MavuLocaleController::instance().applyCode(QStringLiteral("ru"));
  // Key-size chips: the arrow moves the focus and picks the size.
  MavuKeyboardSettingsScreen keyboard(navigation);
  keyboard.resize(700, 1200);
  keyboard.show();
  QApplication::setActiveWindow(&keyboard);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&keyboard));
  // The page shows the stored size once the preferences are read; a press
  // before that would be overwritten by it.
  mavuWait(MavuKeyboardPreferences::instance().load());
  QApplication::processEvents();
  MavuChoiceChips* sizes = keyboard.keySizeChips();
  sizes->chip(sizes->selected())->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(focused(), sizes->chip(sizes->selected()));
  const int before = sizes->selected();
  ASSERT_LT(before, sizes->count() - 1);
  press(Qt::Key_Right);
  EXPECT_EQ(focused(), sizes->chip(before + 1));
  EXPECT_EQ(sizes->selected(), before + 1);
  EXPECT_EQ(static_cast<int>(MavuKeyboardPreferences::instance().keySize()), before + 1);
  press(Qt::Key_Left);
  EXPECT_EQ(focused(), sizes->chip(before));

  // The slider: one pixel per arrow.
  MavuSlider* font = keyboard.fontSlider();
  font->setFocus(Qt::TabFocusReason);
  const int size = font->value();
  press(size < font->maximum() ? Qt::Key_Right : Qt::Key_Left);
  EXPECT_EQ(qAbs(font->value() - size), 1);
  EXPECT_EQ(qRound(MavuKeyboardPreferences::instance().inputFontSize()), font->value());

  // The language radios of the messages page.
  MavuMessageSettings messages(navigation);
  messages.resize(700, 1200);
  messages.show();
  QApplication::setActiveWindow(&messages);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&messages));
  QRadioButton* checked =
      messages.russianChoice()->isChecked() ? messages.russianChoice() : messages.englishChoice();
  QRadioButton* other =
      checked == messages.russianChoice() ? messages.englishChoice() : messages.russianChoice();
  checked->setFocus(Qt::TabFocusReason);
  press(checked == messages.russianChoice() ? Qt::Key_Down : Qt::Key_Up);
  EXPECT_EQ(focused(), other);
  EXPECT_TRUE(other->isChecked());
  EXPECT_EQ(MavuKeyboardPreferences::instance().russian(), other == messages.russianChoice());

  // The language list: the arrow moves within the list.
  MavuLanguageSettings languages(navigation);
  languages.resize(700, 1200);
  languages.show();
  QApplication::setActiveWindow(&languages);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&languages));
  languages.entry("system")->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(focused(), languages.entry("system"));
  press(Qt::Key_Down);
  EXPECT_EQ(focused(), languages.entry("ru")) << nameOf(focused()).toStdString();
}

TEST_F(SettingsPages, EveryPageInEveryDesignAndInArabic) {
  const QString out = mavu::test::outputDir(QStringLiteral("settings"));
  const auto& designs = mavu::test::kDesigns;
  for (const char* code : {"ru", "ar"}) {
    MavuLocaleController::instance().applyCode(QString::fromLatin1(code));
    const bool arabic = QLatin1String(code) == "ar";
    for (const PageCase& page : kPages) {
      SCOPED_TRACE(std::string(page.name) + " " + code);
      MavuAppearance::instance().showForTesting(MavuDesign::Classic);
      auto widget = openPage(page, services, navigation, {560, 1100});
      // The open page restyles in place at each switch.
      for (const auto& [design, id] : designs) {
        MavuAppearance::instance().showForTesting(design);
        QApplication::processEvents();
        const QImage shot = widget->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        // The page's ground is the design's background.
        // (Inside the margin at the start side, clear of the scroll bar.)
        const int x = arabic ? shot.width() - 6 : 5;
        const QColor corner = shot.pixelColor(x, shot.height() - 2);
        EXPECT_EQ(corner.rgb(), MavuColors::background(design).rgb()) << id;
        const QString file = QStringLiteral("%1_%2%3.png")
                                 .arg(QLatin1String(page.name), QLatin1String(id),
                                      arabic ? QStringLiteral("_ar") : QString());
        EXPECT_TRUE(shot.save(QDir(out).filePath(file))) << file.toStdString();
      }
      if (auto* bar = widget->findChild<MavuAppBar*>()) {
        // The back button stands at the start of the line: the right in Arabic.
        auto* back = bar->findChild<QAbstractButton*>();
        ASSERT_NE(back, nullptr);
        const int middle = back->mapTo(widget.get(), back->rect().center()).x();
        EXPECT_EQ(middle > widget->width() / 2, arabic);
      }
    }
  }
}

TEST_F(SettingsPages, ErrorBoxAndStatusChipFollowTheDesign) {
  // The interface page's error box takes the theme's error container.
  MavuAppearance::instance().showForTesting(MavuDesign::Classic);
  gateway.setFault("mavu/profile/preferences", MavuGatewayFault::httpStatus(500));
  MavuInterfaceSettings page(services, navigation);
  page.resize(560, 1200);
  page.show();
  QSignalSpy changed(&MavuAppearance::instance(), &MavuAppearance::changed);
  page.selectDesign(QStringLiteral("social_light"));
  while (!MavuAppearance::instance().error()) ASSERT_TRUE(changed.wait(kSettingsPagesWait));
  gateway.clearFaults();
  QApplication::processEvents();
  ASSERT_TRUE(page.errorBox()->isVisible());
  const auto boxColour = [&page] {
    const QImage box = page.errorBox()->grab().toImage();
    return box.pixelColor(box.width() / 2, 2).rgb();
  };
  const QRgb dark = mavuTheme().scheme.errorContainer.rgb();
  EXPECT_EQ(boxColour(), dark);
  MavuAppearance::instance().showForTesting(MavuDesign::SocialLight);
  QApplication::processEvents();
  const QRgb light = mavuTheme().scheme.errorContainer.rgb();
  EXPECT_NE(light, dark);
  EXPECT_EQ(boxColour(), light);

  // The verification page's approved chip recolours while the page is open.
  MavuAppearance::instance().showForTesting(MavuDesign::Classic);
  answerDataOnce("mavu/profile/verification",
                 QJsonObject{{"enabled", true},
                             {"verified", true},
                             {"statuses", QJsonObject{{"critic", -1}, {"singer", 0}}}});
  MavuVerificationScreen verification(services, navigation);
  QSignalSpy loaded(&verification, &MavuVerificationScreen::loaded);
  ASSERT_TRUE(loaded.wait(kSettingsPagesWait));
  auto* chip = verification.findChild<QLabel*>(QStringLiteral("statusChip"));
  ASSERT_NE(chip, nullptr);
  EXPECT_TRUE(chip->styleSheet().contains(QStringLiteral("#44d7a0")))
      << chip->styleSheet().toStdString();
  MavuAppearance::instance().showForTesting(MavuDesign::SocialLight);
  QApplication::processEvents();
  EXPECT_EQ(verification.findChild<QLabel*>(QStringLiteral("statusChip")), chip);  // not rebuilt
  EXPECT_TRUE(chip->styleSheet().contains(QStringLiteral("#17683b")))
      << chip->styleSheet().toStdString();
}

TEST_F(SettingsPages, ColumnTakesTheWidthUpToItsLimitAndStandsCentred) {
  // A narrower column would wrap its chip rows into more height than the
  // page gives them, and they would overlap the rows below.
  const std::pair<const PageCase*, int> pages[] = {
      {&kPages[5], 704}, {&kPages[2], 640}, {&kPages[9], 560}};
  for (const auto& [page, limit] : pages) {
    for (int width : {520, 1300}) {
      SCOPED_TRACE(std::string(page->name) + " " + std::to_string(width));
      auto widget = openPage(*page, services, navigation, {width, 900});
      auto* scaffold = qobject_cast<MavuSettingsScaffold*>(widget.get());
      ASSERT_NE(scaffold, nullptr);
      QWidget* body = scaffold->column()->parentWidget();
      QWidget* viewport = scaffold->scrollArea()->widget();
      const int available = viewport->width() - 24;  // 12 on each side
      EXPECT_EQ(body->width(), std::min(available, limit));
      const int left = body->x();
      const int right = viewport->width() - body->geometry().right() - 1;
      EXPECT_LE(std::abs(left - right), 1);
    }
  }
}

TEST_F(SettingsPages, BoundPagesAndKeyboardPreviewAreUsed) {
  MavuKeyboardPreferences& prefs = MavuKeyboardPreferences::instance();
  mavuWait(prefs.load());
  {
    // Unbound: the backdrop with its line in the style's ink from the start.
    MavuKeyboardSettingsScreen page(navigation);
    auto* later = page.findChild<QLabel*>(QStringLiteral("previewLater"));
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->palette().color(QPalette::WindowText), prefs.palette().ink);
  }
  const auto named = [](const char* name) {
    return [name]() -> QWidget* {
      auto* widget = new QWidget;
      widget->setObjectName(QLatin1String(name));
      widget->setFocusPolicy(Qt::StrongFocus);
      return widget;
    };
  };
  navigation->cacheSettingsPage = named("boundCache");
  navigation->downloadsPage = named("boundDownloads");
  navigation->keyboardPreview = named("boundKeyboard");
  MavuSettingsScreen hub(services, navigation);
  hub.cards()[6]->click();
  hub.cards()[7]->click();
  ASSERT_EQ(pushed.size(), 2u);
  EXPECT_EQ(pushed[0]->objectName(), QStringLiteral("boundCache"));
  EXPECT_EQ(pushed[1]->objectName(), QStringLiteral("boundDownloads"));
  MavuKeyboardSettingsScreen keyboard(navigation);
  MavuKeyboardStyleSettings style(navigation);
  for (QWidget* page : {static_cast<QWidget*>(&keyboard), static_cast<QWidget*>(&style)}) {
    auto* preview = page->findChild<QWidget*>(QStringLiteral("boundKeyboard"));
    ASSERT_NE(preview, nullptr);
    // Inert: no Tab stop, no pointer input, no line that it comes later.
    EXPECT_EQ(preview->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(preview->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("previewLater")), nullptr);
  }
}

TEST_F(SettingsPages, SpaceAndEnterActivate) {
  MavuSettingsScreen hub(services, navigation);
  hub.resize(560, 900);
  hub.show();
  QApplication::setActiveWindow(&hub);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&hub));
  const std::pair<int, Qt::Key> cards[] = {{0, Qt::Key_Return}, {1, Qt::Key_Space}};
  for (const auto& [index, key] : cards) {
    hub.cards()[index]->setFocus(Qt::TabFocusReason);
    press(key);
  }
  ASSERT_EQ(pushed.size(), 2u);
  EXPECT_EQ(pushed[1]->objectName(), QStringLiteral("interfaceSettings"));

  // A design card takes Enter as well: the save goes to the server.
  auto* interface = static_cast<MavuInterfaceSettings*>(pushed[1].get());
  interface->show();
  QApplication::setActiveWindow(interface);
  ASSERT_TRUE(QTest::qWaitForWindowActive(interface));
  QSignalSpy appearance(&MavuAppearance::instance(), &MavuAppearance::changed);
  interface->cardBlock()->cards()[3]->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Return);
  EXPECT_EQ(interface->pendingDesign(), QStringLiteral("brisola"));
  while (MavuAppearance::instance().saving()) ASSERT_TRUE(appearance.wait(kSettingsPagesWait));
  EXPECT_EQ(MavuAppearance::instance().design(), QStringLiteral("brisola"));

  MavuMessageSettings messages(navigation);
  messages.show();
  QApplication::setActiveWindow(&messages);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&messages));
  MavuKeyboardPreferences& prefs = MavuKeyboardPreferences::instance();
  mavuWait(prefs.load());
  const bool before = prefs.enterToSend();
  QSignalSpy changed(&prefs, &MavuKeyboardPreferences::changed);
  for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
    messages.enterToSend()->toggle()->setFocus(Qt::TabFocusReason);
    press(key);
    ASSERT_TRUE(!changed.isEmpty() || changed.wait(kSettingsPagesWait));
    changed.clear();
  }
  EXPECT_EQ(prefs.enterToSend(), before);  // on and off again
}
