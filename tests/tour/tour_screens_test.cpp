// The tour's highlight on a small scrolling tab, the tour card, the mascot's
// gestures and the "Мой Mavu" screen with its spark sheet.
#include <QtCore/QDir>
#include <QtCore/QJsonDocument>
#include <QtCore/QSettings>
#include <QtGui/QMovie>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include "appearance/qstring_printer.h"
#include "gateway/mavu_test_wait.h"
#include "screens/tour/mavu_pet_colors.h"
#include "screens/tour/mavu_pet_game_screen.h"
#include "screens/tour/mavu_spark_game.h"
#include "screens/tour/mavu_tour_mascot.h"
#include "screens/tour/mavu_tour_panel.h"
#include "services/preferences/mavu_preferences.h"
#include "support/test_paths.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_tour_targets.h"

namespace {

// Renders the widget with its children into an image and writes it under the "tour" output folder.
// The result of save() isn't checked and nothing compares the picture, so a picture that can't be
// written doesn't fail a test.
void savePicture(QWidget& widget, const QString& name) {
  const QString folder = mavu::test::outputDir(QStringLiteral("tour"));
  widget.grab().save(QDir(folder).filePath(name));
}

// A tab whose "Новое сообщение" sits far down a scroll area.
struct ScrollingTab {
  // The widgets below hang in the host's widget tree, so the raw pointers are valid as long as
  // host is. The callbacks set up in the constructor capture this, so the struct has to stay where
  // it was built.
  QWidget host;
  QScrollArea* area;
  QPushButton* button;
  MavuTourTarget* target;
  MavuTourTargets* marker;
  QList<MavuTourControl> recorded;

  // Nests host, scroll area, content and target, with 900 px of space above and below the target.
  // In a window 300 px high the target starts out of sight, and there is enough content on both
  // sides for a scroll to put it at any height without hitting an end of the range.
  ScrollingTab() {
    host.resize(400, 300);
    marker = new MavuTourTargets(&host);
    // Collects each control the marker reports as practised. The tests read this list to tell a
    // click that counted from one that did not.
    marker->setPractice([this](MavuTourControl control) { recorded << control; });
    auto* layout = new QVBoxLayout(&host);
    area = new QScrollArea;
    area->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->addSpacing(900);
    button = new QPushButton(QStringLiteral("Новое сообщение"));
    // The click handler reports the button with its control without checking whether a step
    // highlights it. That choice is left to the marker, which the tests check through recorded.
    QObject::connect(button, &QPushButton::clicked, button,
                     [this] { MavuTourTargets::record(button, MavuTourControl::message); });
    // The wrapper goes into the layout in place of the button, so its position and visibility
    // stand for the control's.
    target = new MavuTourTarget(MavuTourControl::message, button);
    column->addWidget(target);
    column->addSpacing(900);
    area->setWidget(content);
    layout->addWidget(area);
    host.show();
    // EXPECT and not ASSERT: a fatal gtest assertion returns from the function, which a
    // constructor doesn't allow.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
  }
};

}  // namespace

// Four updates give three signals. The first sets the control, the second repeats it and is
// silent, the third changes just the pulse from 0 to 1, and the fourth clears the control.
TEST(TourTargets, MarkerNotifiesOnlyOnControlOrPulseChange) {
  QWidget host;
  MavuTourTargets marker(&host);
  QSignalSpy changes(&marker, &MavuTourTargets::changed);
  marker.update(MavuTourControl::message, 0);
  marker.update(MavuTourControl::message, 0);
  marker.update(MavuTourControl::message, 1);
  marker.update(std::nullopt, 1);
  EXPECT_EQ(changes.count(), 3);
}

// Clicks the same button in three states: no highlight, its own control highlighted, another
// control highlighted. Only the middle click counts, so recorded has 0, then 1, then still 1
// entries.
TEST(TourTargets, HighlightLocateAndRecord) {
  // The setting is global to the process, so it is made before the tab is built and put back at
  // the end for the tests that follow.
  mavuSetReducedMotionForTesting(true);
  ScrollingTab tab;
  EXPECT_FALSE(tab.target->highlighted());
  EXPECT_FALSE(tab.marker->locate());
  // Using the control while no step highlights it records nothing.
  tab.button->click();
  EXPECT_TRUE(tab.recorded.isEmpty());

  tab.marker->update(MavuTourControl::message, 1);
  EXPECT_TRUE(tab.target->highlighted());
  EXPECT_EQ(tab.marker->target(), tab.target);
  EXPECT_TRUE(tab.target->frame()->isVisible());
  // click() further down bypasses mouse hit testing, so it would work even under a frame that
  // swallows the mouse. This attribute is what lets a real press reach the button, hence the
  // separate check.
  EXPECT_TRUE(tab.target->frame()->testAttribute(Qt::WA_TransparentForMouseEvents));
  // Reduced motion: the frame stands in its end state at once.
  EXPECT_EQ(tab.target->pulsePhase(), 0);
  ASSERT_TRUE(tab.marker->locate());
  // The target's top edge, measured in viewport coordinates, should rest at the fraction
  // kScrollPlace of the viewport's height. The 2 px allow for rounding.
  const int viewport = tab.area->viewport()->height();
  const int place = tab.target->mapTo(tab.area->viewport(), QPoint()).y();
  EXPECT_NEAR(place, viewport * MavuTourTargets::kScrollPlace, 2);
  tab.button->click();
  EXPECT_EQ(tab.recorded, QList<MavuTourControl>{MavuTourControl::message});
  savePicture(tab.host, QStringLiteral("highlight.png"));

  // This tab has no target for catalog, so the marker has a control to show but no widget for it:
  // target() is null and the message button loses its highlight.
  tab.marker->update(MavuTourControl::catalog, 1);
  EXPECT_FALSE(tab.target->highlighted());
  EXPECT_EQ(tab.marker->target(), nullptr);
  tab.button->click();
  EXPECT_EQ(tab.recorded.size(), 1);
  mavuSetReducedMotionForTesting(false);
}

// A new pulse lifts the phase above 0.5 at once and it then runs down to 0. The second update
// keeps the control and raises just the pulse number, which has to be enough to start the run
// again.
TEST(TourTargets, EachPulseRunsTheFrameAgain) {
  mavuSetReducedMotionForTesting(false);
  ScrollingTab tab;
  tab.marker->update(MavuTourControl::message, 1);
  EXPECT_GT(tab.target->pulsePhase(), 0.5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return tab.target->pulsePhase() == 0; }, 5000));
  tab.marker->update(MavuTourControl::message, 2);
  EXPECT_GT(tab.target->pulsePhase(), 0.5);
  // A wrapper made later under the marker finds it when shown.
  auto* late = new MavuTourTarget(MavuTourControl::message, new QPushButton("x"));
  // Adding it to the content's layout places the wrapper under host, where the marker lives. A
  // layout shows a widget added to a visible parent only later, from the event loop, so show() is
  // called here to have the highlight at once.
  tab.area->widget()->layout()->addWidget(late);
  late->show();
  EXPECT_TRUE(late->highlighted());
}

// A tab with two forms of one control (a header button in one design, a
// compact one beside the search in another) wraps both and hides the child of
// the form not in use: the target is always the one on show.
TEST(TourTargets, OfTwoFormsOfAControlTheOneOnShowCarriesTheTarget) {
  mavuSetReducedMotionForTesting(true);
  QWidget host;
  host.resize(400, 200);
  auto* marker = new MavuTourTargets(&host);
  auto* layout = new QVBoxLayout(&host);
  auto* header = new QPushButton(QStringLiteral("Добавить новость"));
  auto* compact = new QPushButton(QStringLiteral("Новая публикация"));
  // Hidden before it is wrapped, so its wrapper has to take over the hidden state from the start
  // and not just react to later changes.
  compact->hide();
  auto* headerTarget = new MavuTourTarget(MavuTourControl::publish, header);
  auto* compactTarget = new MavuTourTarget(MavuTourControl::publish, compact);
  layout->addWidget(headerTarget);
  layout->addWidget(compactTarget);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  marker->update(MavuTourControl::publish, 1);
  EXPECT_EQ(marker->target(), headerTarget);
  EXPECT_FALSE(compactTarget->isVisible());

  // The other design: the header's button goes, the compact one comes.
  header->hide();
  compact->show();
  EXPECT_FALSE(headerTarget->isVisible());
  EXPECT_TRUE(compactTarget->isVisible());
  EXPECT_EQ(marker->target(), compactTarget);
  // There is no scroll area around these targets. locate() still answers true, since its answer
  // tells whether a target is on show and not whether anything was scrolled.
  EXPECT_TRUE(marker->locate());
  // Neither on show: nothing to point at.
  compact->hide();
  EXPECT_EQ(marker->target(), nullptr);
  EXPECT_FALSE(marker->locate());
  header->show();
  EXPECT_EQ(marker->target(), headerTarget);
  mavuSetReducedMotionForTesting(false);
}

// The section that holds a control comes forward when asked, only on the tab
// on show and only when it is not forward already.
TEST(TourTargets, TheSectionHoldingTheControlComesForward) {
  // The target sits on the second page of a stacked widget, and the first page added is the
  // current one. So the control exists but isn't visible until its section is brought forward.
  QWidget host;
  auto* marker = new MavuTourTargets(&host);
  auto* layout = new QVBoxLayout(&host);
  auto* tab = new QStackedWidget;
  auto* playlists = new QWidget;
  auto* forYou = new QWidget;
  auto* forYouLayout = new QVBoxLayout(forYou);
  auto* target = new MavuTourTarget(MavuTourControl::catalog, new QPushButton("Каталог"));
  forYouLayout->addWidget(target);
  tab->addWidget(playlists);
  tab->addWidget(forYou);
  layout->addWidget(tab);
  // The callback switches the page and returns whether it had to. showSection() passes that answer
  // on: true for the first call, false once forYou is already in front.
  new MavuTourSection(
      MavuTourControl::catalog,
      [tab, forYou] {
        if (tab->currentWidget() == forYou) return false;
        tab->setCurrentWidget(forYou);
        return true;
      },
      tab);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  marker->update(MavuTourControl::catalog, 1);
  // The marker is on catalog, but its target is on the page behind, so there is nothing to scroll
  // to yet.
  EXPECT_FALSE(marker->locate());
  // No section is registered for series, so the answer is false and the page stays as it was.
  EXPECT_FALSE(marker->showSection(MavuTourControl::series));
  EXPECT_EQ(tab->currentWidget(), playlists);
  EXPECT_TRUE(marker->showSection(MavuTourControl::catalog));
  EXPECT_EQ(tab->currentWidget(), forYou);
  ASSERT_TRUE(QTest::qWaitFor([&] { return marker->target() == target; }, 10000));
  EXPECT_TRUE(marker->locate());
  EXPECT_FALSE(marker->showSection(MavuTourControl::catalog));
  // With playlists in front the callback would switch and return true if it ran. The false answer
  // and the unchanged page show that it isn't called while the tab is hidden.
  tab->setCurrentWidget(playlists);
  tab->hide();
  EXPECT_FALSE(marker->showSection(MavuTourControl::catalog));
  EXPECT_EQ(tab->currentWidget(), playlists);
}

// Each action appends its own word to pressed, so one list checks both that a press reaches the
// right action and that it does so once and in order. The card is then given two models to check
// that the texts and visible parts follow them.
TEST(TourPanel, ShowsTheStepAndForwardsPresses) {
  // Points the preferences at a scratch file before the panel is built, so the test doesn't depend
  // on settings stored elsewhere.
  MavuPreferences::useFileForTesting(mavu::test::scratchDir() + "/panel.ini");
  QStringList pressed;
  MavuTourPanelActions actions;
  actions.next = [&] { pressed << "next"; };
  actions.back = [&] { pressed << "back"; };
  actions.skip = [&] { pressed << "skip"; };
  actions.locate = [&] { pressed << "locate"; };
  actions.voiceCommand = [&] { pressed << "command"; };
  actions.repeat = [&] { pressed << "repeat"; };
  MavuTourPanel panel(actions);
  panel.resize(700, 320);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  // Before any model is set the card shows the welcome state, with nothing to go back to and no
  // control to locate.
  EXPECT_EQ(panel.heading()->text(), QStringLiteral("Обучение с Mavu"));
  EXPECT_FALSE(panel.backButton()->isVisible());
  EXPECT_FALSE(panel.locateButton()->isVisible());
  EXPECT_EQ(panel.continueButton()->text(), QStringLiteral("Продолжить"));
  savePicture(panel, QStringLiteral("card_welcome.png"));

  MavuTourPanelModel model;
  model.step = MavuTourStep::chats;
  // A mask with one bit set, value 4, which counts as practised for the chats step. The same mask
  // stays in the model for the profile step below, where the line is hidden, so the bit belongs to
  // a step and not to the whole tour.
  model.practice = 1 << 2;
  model.activity = MavuTourVoiceActivity::listening;
  model.message = QStringLiteral("Скажите «дальше», «назад» или «покажи кнопку».");
  panel.setModel(model);
  EXPECT_EQ(panel.heading()->text(), QStringLiteral("Mavu · Шаг 2 из 6"));
  EXPECT_TRUE(panel.practised()->isVisible());
  EXPECT_TRUE(panel.voiceMessage()->isVisible());
  EXPECT_EQ(panel.voiceCommand()->toolTip(), QStringLiteral("Остановить микрофон"));
  EXPECT_EQ(panel.voiceSwitch()->toolTip(), QStringLiteral("Выключить голос"));
  EXPECT_EQ(panel.mascot()->picture(), QStringLiteral("listen"));
  // The text column is a live region: screen readers get what the card shows.
  const QString region = panel.textColumn()->accessibleName();
  EXPECT_TRUE(region.startsWith(mavuTourStepInfo(MavuTourStep::chats).title))
      << region.toStdString();
  EXPECT_TRUE(region.contains(mavuTourStepInfo(MavuTourStep::chats).hint)) << region.toStdString();
  EXPECT_TRUE(region.contains(QStringLiteral("✓ Ты попробовал кнопку"))) << region.toStdString();
  EXPECT_TRUE(region.endsWith(*model.message)) << region.toStdString();
  panel.locateButton()->click();
  panel.backButton()->click();
  panel.continueButton()->click();
  panel.voiceCommand()->click();
  // A tap on the card's mascot runs the repeat action, so "repeat" closes the list below.
  panel.mascot()->tap();
  EXPECT_EQ(pressed, (QStringList{"locate", "back", "next", "command", "repeat"}));
  savePicture(panel, QStringLiteral("card_chats.png"));

  // The last step turns "Продолжить" into "Готово". The model is reused, so fields not set again,
  // such as practice and message, keep their values from the chats step.
  model.step = MavuTourStep::profile;
  model.voiceOn = false;
  model.activity = MavuTourVoiceActivity::idle;
  panel.setModel(model);
  EXPECT_EQ(panel.continueButton()->text(), QStringLiteral("Готово"));
  EXPECT_EQ(panel.voiceSwitch()->toolTip(), QStringLiteral("Включить голос"));
  EXPECT_FALSE(panel.practised()->isVisible());
}

// Checks which picture wins when several conditions hold at once. Listening beats a reaction, a
// reaction beats thinking, thinking beats speaking, and speaking beats the step's own picture. The
// step decides when none of these apply, and a look with nothing set is "idle".
TEST(TourMascot, PictureRules) {
  struct Case {
    MavuMascotLook look;
    std::optional<MavuMascotReaction> reaction;
    const char* picture;
  };
  // The looks set two conditions on purpose. This one is also thinking, so "listen" in the table
  // proves the order and not just the mapping; the next one is thinking and speaking for the same
  // reason.
  MavuMascotLook listening;
  listening.listening = true;
  listening.thinking = true;
  MavuMascotLook thinking;
  thinking.thinking = true;
  thinking.speaking = true;
  MavuMascotLook gentle;
  gentle.expression = MavuCompanionExpression::gentle;
  MavuMascotLook speaking;
  speaking.speaking = true;
  speaking.step = MavuTourStep::welcome;
  MavuMascotLook profile;
  profile.step = MavuTourStep::profile;
  MavuMascotLook music;
  music.step = MavuTourStep::music;
  MavuMascotLook chats;
  chats.step = MavuTourStep::chats;
  const Case cases[] = {
      {listening, MavuMascotReaction::cheer, "listen"},
      {thinking, MavuMascotReaction::cheer, "finish"},
      {thinking, MavuMascotReaction::hug, "hug"},
      {thinking, std::nullopt, "think"},
      {gentle, std::nullopt, "comfort"},
      {speaking, std::nullopt, "speak"},
      {profile, std::nullopt, "finish"},
      {music, std::nullopt, "music"},
      {chats, std::nullopt, "guide"},
      {MavuMascotLook{}, std::nullopt, "idle"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mavuMascotPicture(c.look, c.reaction), QString::fromUtf8(c.picture)) << c.picture;
  // With true as the second argument even the chats look stands still. With false the answer
  // depends on the look: the default one isn't animated, the chats one is.
  EXPECT_FALSE(mavuMascotAnimated(chats, true));
  EXPECT_FALSE(mavuMascotAnimated(MavuMascotLook{}, false));
  EXPECT_TRUE(mavuMascotAnimated(chats, false));
  // Every animated picture ships, and the still robot.
  for (const char* name : {"welcome", "guide", "music", "finish", "idle", "listen", "speak",
                           "think", "curious", "comfort", "wink", "hug"}) {
    // isValid() fails when the file is missing or no image plugin can read its format, and the
    // frame count catches a picture that loads but has lost part of its animation.
    QMovie movie(mavuMascotAsset(QString::fromUtf8(name), true));
    EXPECT_TRUE(movie.isValid()) << name;
    EXPECT_EQ(movie.frameCount(), 8) << name;
  }
  EXPECT_FALSE(QPixmap(mavuMascotAsset(QString(), false)).isNull());
}

// Drives the gestures directly and reads them back through the listener. heard is cleared between
// parts, so each list holds just the reactions of the taps above it.
TEST(TourMascot, TapsWinkCheerAndHug) {
  MavuMascotLook look;
  look.interactive = true;
  MavuTourMascot mascot(QSizeF(100, 100), look);
  QList<std::optional<MavuMascotReaction>> heard;
  mascot.setReactionListener([&](std::optional<MavuMascotReaction> r) { heard << r; });
  mascot.tap();
  mascot.tap();
  EXPECT_EQ(heard, (QList<std::optional<MavuMascotReaction>>{MavuMascotReaction::wink,
                                                             MavuMascotReaction::cheer}));
  EXPECT_EQ(mascot.picture(), QStringLiteral("finish"));
  // Two taps further apart than the window give two winks.
  heard.clear();
  // The tap timer is the window in which a second tap makes a cheer. Stopping it stands for the
  // window running out, so the next tap counts as a first one again without the test having to
  // wait.
  mascot.tapTimer().stop();
  mascot.tap();
  mascot.tapTimer().stop();
  mascot.tap();
  EXPECT_EQ(heard, (QList<std::optional<MavuMascotReaction>>{MavuMascotReaction::wink,
                                                             MavuMascotReaction::wink}));
  heard.clear();
  mascot.longPress();
  EXPECT_EQ(heard.last(), MavuMascotReaction::hug);
  // The reaction ends with a call without one.
  mascot.reactionTimer().setInterval(10);
  mascot.reactionTimer().start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !mascot.reaction(); }, 5000));
  EXPECT_EQ(heard.last(), std::nullopt);
  // A mascot with a tap action never cheers.
  int repeats = 0;
  // From here each tap runs the action and winks, however close together the taps are, so two
  // quick taps give two repeats and two winks.
  mascot.setTapAction([&] { ++repeats; });
  heard.clear();
  mascot.tap();
  mascot.tap();
  EXPECT_EQ(repeats, 2);
  EXPECT_EQ(heard, (QList<std::optional<MavuMascotReaction>>{MavuMascotReaction::wink,
                                                             MavuMascotReaction::wink}));
  // The gaze moves only past 0.025.
  mascot.follow(QPointF(75, 50));
  EXPECT_NEAR(mascot.gaze().x(), 0.5, 1e-9);
  mascot.follow(QPointF(76, 50));
  EXPECT_NEAR(mascot.gaze().x(), 0.5, 1e-9);
  // Points outside the mascot are clamped to the range -1 to 1: x would be 5 and y would be -1.2.
  mascot.follow(QPointF(300, -10));
  EXPECT_EQ(mascot.gaze(), QPointF(1, -1));
}

// Runs the same steps with and without motion. gaze() is where the robot is meant to look and
// changes at once; shownGaze(), shownScale() and fade() are what is painted and may take time to
// get there, so the test waits for those.
TEST(TourMascot, PictureChangesCrossFadeAndASidewaysDragTiltsThenCentres) {
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "reduced motion" : "motion");
    mavuSetReducedMotionForTesting(reduced);
    MavuMascotLook look;
    look.interactive = true;
    look.step = MavuTourStep::feed;
    MavuTourMascot mascot(QSizeF(100, 100), look);
    mascot.show();
    EXPECT_EQ(mascot.fade(), 1.0);  // the first picture shows at once
    look.listening = true;
    mascot.setLook(look);
    EXPECT_EQ(mascot.picture(), QStringLiteral("listen"));
    if (reduced) {
      EXPECT_EQ(mascot.fade(), 1.0);
    } else {
      EXPECT_LT(mascot.fade(), 1.0);
      ASSERT_TRUE(QTest::qWaitFor([&] { return mascot.fade() == 1.0; }, 5000));
    }

    // Press, drag to the right edge: no tap, the robot turns, and at the
    // release it looks ahead again.
    int taps = 0;
    mascot.setTapAction([&] { ++taps; });
    QTest::mousePress(&mascot, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_TRUE(mascot.pressed());
    // Built by hand because a move has no button of its own but must list the left one as held;
    // that is what makes it a drag and not a hover.
    QMouseEvent move(QEvent::MouseMove, QPointF(95, 50), mascot.mapToGlobal(QPointF(95, 50)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&mascot, &move);
    if (!reduced) {
      // The pointer is at (95 - 50) / 50 = 0.9 of the way to the right edge.
      EXPECT_GT(mascot.gaze().x(), 0.8);
      ASSERT_TRUE(QTest::qWaitFor(
          [&] { return mascot.shownScale() == MavuTourMascot::kPressedScale; }, 5000));
    } else {
      // Under reduced motion the press and the move leave the robot looking ahead at full size.
      EXPECT_EQ(mascot.gaze(), QPointF());
      EXPECT_EQ(mascot.shownScale(), 1.0);
    }
    QTest::mouseRelease(&mascot, Qt::LeftButton, {}, QPoint(95, 50));
    EXPECT_FALSE(mascot.pressed());
    EXPECT_EQ(mascot.gaze(), QPointF());
    ASSERT_TRUE(QTest::qWaitFor([&] { return mascot.shownGaze().isNull(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return mascot.shownScale() == 1.0; }, 5000));
    EXPECT_EQ(taps, reduced ? 1 : 0);  // without motion there is no drag, only the press
  }
  mavuSetReducedMotionForTesting(false);
}

namespace {

// Gives each test its own preferences file, a way to write the pet's saved progress before the
// screen opens, and a clock that stands still. Call store() first and then open(), since the
// screen reads the progress when it loads.
class PetScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter makes names such as pet-screen-1.ini and pet-screen-2.ini, so no test reads the
    // progress left by the one before.
    MavuPreferences::useFileForTesting(mavu::test::scratchDir() + "/pet-screen-" +
                                       QString::number(++_count) + ".ini");
  }
  // Saves progress as JSON text. updatedAt is the same fixed time that the screen's clock returns,
  // so no time passes between the save and the opening, and the tests can expect exact values.
  void store(int food, int energy, int mood, int experience = 0) {
    const QJsonObject object{{"food", food}, {"energy", energy},
                             {"mood", mood}, {"experience", experience},
                             {"record", 0},  {"updatedAt", _now.toMSecsSinceEpoch()}};
    MavuPreferences::setValue("mavu_pet_game_v1",
                              QString::fromUtf8(QJsonDocument(object).toJson()));
  }
  // The progress arrives some time after the screen is shown. Waiting for it here lets the tests
  // dereference progress() directly. The clock captures the fixture, which outlives the screen
  // because the tests hold it in a local variable.
  std::unique_ptr<MavuPetGameScreen> open(int width = 900) {
    auto screen =
        std::make_unique<MavuPetGameScreen>(new MavuPetGameState([this] { return _now; }));
    screen->resize(width, 760);
    screen->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->state().progress().has_value(); }, 5000));
    return screen;
  }
  // The raw saved text, so a test can tell that nothing at all was written by comparing it before
  // and after.
  static QString stored() { return MavuPreferences::value("mavu_pet_game_v1").toString(); }

  // Static because gtest makes a new fixture object for each test; a plain member would start from
  // 0 every time and give all of them the same file name.
  static inline int _count = 0;
  QDateTime _now = QDateTime::fromString(QStringLiteral("2026-05-01T12:00:00Z"), Qt::ISODate);
};

}  // namespace

// With food at 100 a feeding changes just the robot's line. No experience is earned and the saved
// text stays exactly the same.
TEST_F(PetScreenTest, FeedingAFullRobotSavesNothing) {
  store(100, 80, 80);
  auto screen = open();
  const QString before = stored();
  screen->feedButton()->click();
  EXPECT_EQ(screen->speech()->text(), QStringLiteral("Я уже наелся!"));
  EXPECT_EQ(screen->state().progress()->experience, 0);
  EXPECT_EQ(stored(), before);
  // At 900 px the screen uses the wide layout with a robot of 265 px; the 600 px test below gets
  // the narrow one with 205 px.
  EXPECT_TRUE(screen->wide());
  EXPECT_EQ(screen->robot()->width(), 265);
  savePicture(*screen, QStringLiteral("pet_wide.png"));
}

TEST_F(PetScreenTest, LevelUpAndIdleLines) {
  // Experience 58 is close enough to the next level for a single feeding to reach it. Food and
  // energy are both low, and the line checked below is the one about the battery, so low energy is
  // mentioned ahead of low food.
  store(10, 20, 80, 58);
  auto screen = open(600);
  EXPECT_FALSE(screen->wide());
  EXPECT_EQ(screen->robot()->width(), 205);
  EXPECT_EQ(screen->speech()->text(), QStringLiteral("Пора зарядить батарею."));
  screen->feedButton()->click();
  EXPECT_EQ(screen->speech()->text(), QStringLiteral("Ура! Теперь у нас уровень 2."));
  EXPECT_EQ(screen->speech()->accessibleName(), screen->speech()->text());  // a live region
  EXPECT_EQ(screen->state().reactionColor(), MavuPetGameState::kGold);
  EXPECT_EQ(screen->level()->text(), QStringLiteral("Уровень 2"));
  // Ends the level-up reaction by hand in place of waiting for its timer, so charging starts from
  // a resting robot.
  screen->state().endReaction();
  screen->chargeButton()->click();
  EXPECT_TRUE(screen->state().charging());
  EXPECT_EQ(screen->robot()->picture(), QStringLiteral("think"));
  // The charge is ended the same way. The energy is then 52, up from 20, so the battery line gives
  // way to the ordinary greeting.
  screen->state().endReaction();
  EXPECT_EQ(screen->state().progress()->energy, 52);
  EXPECT_EQ(screen->speech()->text(), QStringLiteral("Привет! Поиграем?"));
  savePicture(*screen, QStringLiteral("pet_narrow.png"));
}

// Each tap adds 6 to the mood and 2 to the experience: 60 becomes 72 and 0 becomes 4. The second
// tap falls in the cheer window, so its line differs, yet it counts as petting just like the
// first.
TEST_F(PetScreenTest, TwoTapsPetTwice) {
  store(80, 80, 60);  // mood at most 88
  auto screen = open();
  screen->robot()->tap();
  EXPECT_EQ(screen->speech()->text(), QStringLiteral("Ой, щекотно!"));
  screen->robot()->tap();
  EXPECT_EQ(screen->speech()->text(), QStringLiteral("Ура! Дай пять!"));
  EXPECT_EQ(screen->state().progress()->mood, 72);
  EXPECT_EQ(screen->state().progress()->experience, 4);
  // A fresh store on the file reads what was saved.
  MavuPreferences::useFileForTesting(MavuPreferences::store().fileName());
  // The text has no space after the colon, while store() writes indented JSON with one. So a match
  // can come only from a save made by the game.
  EXPECT_TRUE(stored().contains("\"mood\":72"));
}

TEST_F(PetScreenTest, SaveFailedLineClearedByASuccess) {
  store(50, 50, 50);
  auto screen = open();
  const QString good = MavuPreferences::store().fileName();
  // A plain file is put where the preferences would need a folder. Nothing can be created beneath
  // it, so the save fails whatever rights the test runs with.
  const QString blocked = mavu::test::scratchDir() + "/pet-blocked";
  QFile plain(blocked);
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  MavuPreferences::useFileForTesting(blocked + "/prefs.ini");
  screen->feedButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->state().saveFailed(); }, 5000));
  EXPECT_TRUE(screen->saveFailedLine()->isVisible());
  EXPECT_EQ(screen->state().progress()->food, 76);  // the screen keeps the action
  // Back on the working file, the next action saves again, and that success is what removes the
  // line.
  MavuPreferences::useFileForTesting(good);
  screen->chargeButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().saveFailed(); }, 5000));
  EXPECT_FALSE(screen->saveFailedLine()->isVisible());
}

// The tile is clicked twice to show that a second sheet doesn't open while a game is running.
TEST_F(PetScreenTest, SparkSheetOpensOnceAndItsResultCounts) {
  store(50, 50, 50);
  auto screen = open();
  screen->sparkTile()->click();
  screen->sparkTile()->click();
  EXPECT_TRUE(screen->state().playing());
  const QList<MavuBottomSheet*> sheets = screen->findChildren<MavuBottomSheet*>();
  ASSERT_EQ(sheets.size(), 1);
  auto* game = sheets.first()->findChild<MavuSparkGame*>();
  ASSERT_TRUE(game);
  game->startButton()->click();
  ASSERT_TRUE(game->state().lit());
  // lit() names the cell with the spark and changes after a hit, so it is read again for each
  // click. finish() then ends the round early with 2 caught.
  game->cell(*game->state().lit())->click();
  game->cell(*game->state().lit())->click();
  game->state().finish();
  EXPECT_EQ(game->line()->text(), QStringLiteral("Поймано 2 из 8"));
  savePicture(*sheets.first(), QStringLiteral("spark_finished.png"));
  game->doneButton()->click();
  // The result is taken over when the sheet has gone, so the speech, the record and the saved text
  // are checked after playing() turns false.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().playing(); }, 5000));
  EXPECT_EQ(screen->speech()->text(), QStringLiteral("Мы поймали искры! Здорово!"));
  EXPECT_EQ(screen->state().progress()->record, 2);
  EXPECT_TRUE(stored().contains("\"record\":2"));
}

// Closing the sheet without "Готово" gives no result: the greeting returns and the saved text is
// unchanged.
TEST_F(PetScreenTest, DismissedSheetChangesNothing) {
  store(50, 50, 50);
  auto screen = open();
  const QString before = stored();
  screen->sparkTile()->click();
  auto* sheet = screen->findChild<MavuBottomSheet*>();
  ASSERT_TRUE(sheet);
  sheet->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().playing(); }, 5000));
  EXPECT_EQ(screen->speech()->text(), QStringLiteral("Привет! Поиграем?"));
  EXPECT_EQ(stored(), before);
}

// In each phase the sheet stands inside the window and shows the whole game
// when the window is tall enough; in a short window the grid's phase takes
// the window's height and scrolls.
TEST_F(PetScreenTest, TheSparkSheetFitsTheWindowInEveryPhase) {
  // whole tells whether the grid's phase fits the window without scrolling. It is expected to at
  // 720 and 600, but not at 300.
  const struct {
    int height;
    bool whole;
  } windows[] = {{720, true}, {600, true}, {300, false}};
  for (const auto& window : windows) {
    SCOPED_TRACE(window.height);
    store(50, 50, 50);
    auto screen = open(1280);
    screen->resize(1280, window.height);
    screen->sparkTile()->click();
    auto* sheet = screen->findChild<MavuBottomSheet*>();
    ASSERT_TRUE(sheet);
    auto* game = sheet->findChild<MavuSparkGame*>();
    auto* scroll = sheet->findChild<QScrollArea*>();
    ASSERT_TRUE(game && scroll);
    // tall marks the phase with the grid. The assertions inside return from this lambda and not
    // from the test, so a failed phase doesn't stop the following ones.
    const auto check = [&](const char* phase, bool tall) {
      SCOPED_TRACE(phase);
      // Up once it has risen.
      ASSERT_TRUE(QTest::qWaitFor(
          [&] { return sheet->panel()->geometry().bottom() == sheet->rect().bottom(); }, 5000));
      // Lets pending layout work finish before the sizes are read; the game's needed height
      // differs from phase to phase.
      QApplication::processEvents();
      const QRect panel = sheet->panel()->geometry();
      EXPECT_GE(panel.top(), 0);
      const int needed = game->sizeHint().height();
      const int shown = scroll->viewport()->height();
      if (window.whole || !tall) {
        EXPECT_GE(shown, needed);
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
      } else {
        EXPECT_EQ(panel.height(), window.height);
        // The scroll range has to cover exactly the part that doesn't fit, so the end of the grid
        // can be reached with no empty space after it.
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), needed - shown);
      }
    };
    check("not started", false);
    game->startButton()->click();
    check("playing", true);
    if (window.height == 720) savePicture(*screen->window(), QStringLiteral("spark_720.png"));
    game->state().finish();
    check("finished", false);
    // The sheet has to be gone before the loop's next pass, which replaces the screen and writes
    // the progress anew.
    sheet->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().playing(); }, 5000));
  }
}

// Pushed over a page, "Мой Mavu" hides it: around its cards the window shows
// the game's background, not what the page below had drawn there.
TEST_F(PetScreenTest, ThePetPageHidesThePageBelowIt) {
  store(50, 50, 50);
  auto* below = new QWidget;
  // A plain child widget doesn't paint its palette colour unless it is told to. With the red page
  // really painted, any gap in the page above it would show as red.
  below->setAutoFillBackground(true);
  QPalette red = below->palette();
  red.setColor(QPalette::Window, Qt::red);
  below->setPalette(red);
  MavuPageStack stack(below);
  stack.resize(1280, 720);
  stack.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
  QApplication::processEvents();
  auto* screen = new MavuPetGameScreen(new MavuPetGameState([this] { return _now; }));
  stack.push(screen);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->state().progress().has_value(); }, 5000));
  // The top padding, the margins beside the page (at most 1000 wide, centred)
  // and the gap under the controls.
  const QPoint outsideTheCards[] = {{640, 4}, {1275, 360}, {4, 700}, {1000, 700}};
  QImage shown;
  const auto background = [&] {
    // Grabs the window as the screen shows it, both pages together, where grabbing the pushed
    // screen alone couldn't show whether the page below comes through.
    shown = stack.windowHandle()->screen()->grabWindow(stack.winId()).toImage();
    return std::all_of(std::begin(outsideTheCards), std::end(outsideTheCards),
                       [&](QPoint at) { return shown.pixelColor(at) == mavu::pet::background(); });
  };
  EXPECT_TRUE(QTest::qWaitFor(background, 2000));
  // The wait above just says whether all points matched. This goes over its last picture again, so
  // a failure names the point and the colour found there.
  for (const QPoint at : outsideTheCards)
    EXPECT_EQ(shown.pixelColor(at).name(), mavu::pet::background().name())
        << at.x() << "," << at.y();
  shown.save(QDir(mavu::test::outputDir(QStringLiteral("tour"))).filePath("pet_over_page.png"));
}

// The whole game by keyboard: the sheet opens on "Начать игру", the focus
// follows the spark, and "Готово" takes it at the end.
TEST_F(PetScreenTest, TheSparkGameIsPlayedByKeyboard) {
  store(50, 50, 50);
  auto screen = open();
  // focusWidget() is null while no window of the application is active, so the focus checks mean
  // something only after this.
  screen->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
  screen->sparkTile()->setFocus();
  QTest::keyClick(screen->sparkTile(), Qt::Key_Space);
  auto* sheet = screen->findChild<MavuBottomSheet*>();
  ASSERT_TRUE(sheet);
  auto* game = sheet->findChild<MavuSparkGame*>();
  ASSERT_TRUE(game);
  EXPECT_EQ(QApplication::focusWidget(), game->startButton());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  // The focus has to be on the newly lit cell straight after each key press, with no wait in
  // between. At the goal the round ends by itself and the focus goes to the done button.
  for (int spark = 0; spark < MavuSparkGameState::kGoal; ++spark) {
    ASSERT_TRUE(game->state().lit());
    ASSERT_EQ(QApplication::focusWidget(), game->cell(*game->state().lit())) << spark;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  }
  EXPECT_EQ(game->line()->text(), QStringLiteral("Поймано 8 из 8"));
  ASSERT_EQ(QApplication::focusWidget(), game->doneButton());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return sheet->panel()->geometry().bottom() == sheet->rect().bottom(); }, 5000));
  savePicture(*screen, QStringLiteral("spark_keyboard_done.png"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().playing(); }, 5000));
  EXPECT_EQ(screen->state().progress()->record, 8);
}

// The spark tile grows with its line where the line wraps (a narrow controls
// column), so none of it is cut off.
TEST_F(PetScreenTest, TheSparkTileHoldsItsWrappedLine) {
  for (const int width : {760, 900, 1280, 400}) {
    SCOPED_TRACE(width);
    store(50, 50, 50);
    auto screen = open(width);
    QApplication::processEvents();
    // The tile has several labels, so the one with the wrapping line is found by its text.
    QLabel* line = nullptr;
    for (QLabel* label : screen->sparkTile()->findChildren<QLabel*>())
      if (label->text() == QStringLiteral("Лови светящиеся искры вместе с Mavu")) line = label;
    ASSERT_TRUE(line);
    // Both checks are needed: the first catches a label squeezed below the height its wrapped text
    // takes, the second one that has its full height but hangs over the tile's lower edge.
    EXPECT_GE(line->height(), line->heightForWidth(line->width()));
    EXPECT_LE(line->geometry().bottom(), screen->sparkTile()->rect().bottom());
  }
}
