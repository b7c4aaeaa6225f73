// The assistant's surface: which pages leave room for the floating button,
// notifications merged per turn, the overlay's placement and drags, and the
// button's screen-reader value and animation rules; the panel's header over
// the same assistant.
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "appearance/qstring_printer.h"
#include "screens/assistant/mavu_assistant_button.h"
#include "screens/assistant/mavu_assistant_overlay.h"
#include "screens/assistant/mavu_assistant_panel.h"
#include "screens/assistant/mavu_assistant_panel_state.h"
#include "screens/assistant/mavu_assistant_surface.h"
#include "screens/home/mavu_titled_page.h"
#include "screens/tour/mavu_tour_mascot.h"
#include "services/appearance/mavu_appearance.h"
#include "services/assistant/mavu_assistant.h"
#include "services/assistant/mavu_assistant_brain.h"
#include "services/preferences/mavu_preferences.h"
#include "support/test_paths.h"
#include "theme/mavu_reduced_motion.h"
#include "tour/scripted_speech.h"
#include "widgets/common/mavu_assistant_room.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_switch.h"

namespace {

constexpr int kWait = 10000;

// A brain that is never asked: the surface only needs an assistant to hold.
// A suite may give it a request in flight by its progress line.
class IdleBrain : public MavuAssistantBrain {
 public:
  // Doubles as the in-flight flag: requestInFlight() is true exactly while this holds a line, so
  // the two can't disagree.
  std::optional<QString> status;

  // Stores the line before emitting changed(), so a listener that reads requestStatus() from the
  // signal gets the new value. Passing nullopt ends the request.
  void setStatus(std::optional<QString> line) {
    status = std::move(line);
    Q_EMIT changed();
  }

  // The AI switch: whether it turns, and whether saving it fails.
  bool switchable = false;
  // Read at the moment of saving, so a test can let one save succeed and make the next one fail.
  bool saveFails = false;
  bool ai = false;

  bool requestInFlight() const override { return status.has_value(); }
  std::optional<QString> requestStatus() const override { return status; }
  bool aiEnabled() const override { return ai; }
  bool aiSwitchable() const override { return switchable; }
  QCoro::Task<void> setAiEnabled(bool value) override {
    // The body is a coroutine, so the exception is kept in the returned task and reaches whoever
    // awaits it. It is thrown before the assignment, so a failed save leaves ai as it was and
    // emits no changed().
    if (saveFails) throw std::runtime_error("the settings file is read-only");
    ai = value;
    Q_EMIT changed();
    co_return;
  }
  bool programming() const override { return false; }
  bool awaitingLearningTopic() const override { return false; }
  QCoro::Task<void> load() override { co_return; }
  // Each turn gets the same id, 0, which is enough because finishAppTurn() ignores it.
  int beginAppTurn(const QString&) override { return 0; }
  void finishAppTurn(int, const QString&, bool, bool) override {}
  QCoro::Task<std::optional<QString>> rememberRequest(QString) override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> learningRequest(QString, IsCurrent) override {
    co_return std::nullopt;
  }
  QCoro::Task<void> teach(QString, QString) override { co_return; }
  QString expand(const QString& phrase) const override { return phrase; }
  bool continuesAnswer(const QString&) const override { return false; }
  bool codingRequest(const QString&) const override { return false; }
  QCoro::Task<MavuAssistantBrainAnswer> ask(QString, IsCurrent, bool) override {
    co_return MavuAssistantBrainAnswer{};
  }
  QCoro::Task<void> sendChat(QString, QString) override { co_return; }
  void record(const QString&, const QString&, qint64, const std::optional<QString>&) override {}
  void cancel() override {}
  void dispose() override {}
  QString failureMessage(const std::exception_ptr&) const override { return {}; }
};

// A listener that opens no microphone.
class QuietListener : public MavuWakeListener {
 public:
  QuietListener() : MavuWakeListener(Inert{}, nullptr) {}
  // Completes at once whatever is asked, and streaming() stays false even after a request to
  // listen.
  QCoro::Task<void> setActive(bool, bool) override { co_return; }
  void resetRecognition() override {}
  void dispose() override {}
  bool streaming() const override { return false; }
};

class SurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter gives each test of a process its own settings file, so preferences saved by one
    // test can't leak into the next.
    MavuPreferences::useFileForTesting(mavu::test::scratchDir() + "/surface-" +
                                       QString::number(++_count) + ".ini");
    mavuSetReducedMotionForTesting(false);
    // Has to exist before makeAssistant() runs, which hands the assistant a raw pointer to it.
    voice = std::make_unique<MavuTourVoice>([] { return std::make_unique<ScriptedSynthesiser>(); },
                                            [] { return std::make_unique<ScriptedRecogniser>(); });
    assistant = makeAssistant();
    window.resize(400, 300);
    stack = new MavuPageStack(new QLabel(QStringLiteral("home")), &window);
    stack->resize(window.size());
    window.show();
    // Only the routes are followed here and no assistant is attached, so a test that needs the
    // button itself calls attach().
    surface.observer().follow(stack);
    settle();
  }
  void TearDown() override {
    // Detaches while the assistant and the page stack still exist, then lets the resulting
    // notification run out. A test that has already reset the assistant passes null here.
    surface.detach(assistant.get());
    settle();
  }

  // Every assistant made here shares the fixture's brain and voice by raw pointer and must not
  // outlive them. Its command handler returns an empty reply; a test that needs a spoken text
  // builds its own assistant.
  std::unique_ptr<MavuAssistant> makeAssistant() {
    MavuAssistant::Parts parts;
    parts.replySounds = mavu::test::scratchDir() + "/no-sounds";
    parts.listener = [] { return std::make_unique<QuietListener>(); };
    return std::make_unique<MavuAssistant>(
        &brain,
        [](MavuAssistantCommand, MavuAssistant::IsCurrent) -> QCoro::Task<MavuAssistantReply> {
          co_return MavuAssistantReply{};
        },
        [](const QString&) {}, voice.get(), parts);
  }

  // Runs the loop until no route update and no notification is pending.
  void settle() {
    // An ASSERT in a helper returns from the helper only: after a timeout the test is marked
    // failed but carries on with its next line.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !surface.notifyScheduled() && !surface.observer().updateScheduled(); },
        kWait));
    QCoreApplication::processEvents();
    // Delivering the remaining events may itself schedule new work, so the idle state is checked
    // again rather than assumed.
    ASSERT_FALSE(surface.notifyScheduled() || surface.observer().updateScheduled());
  }

  QWidget* pushPage() {
    auto* page = new QLabel(QStringLiteral("page"));
    stack->push(page);
    return page;
  }

  static inline int _count = 0;
  // The order of these members matters. They are destroyed from last to first, so the surface goes
  // before the window with its stack, and the assistant goes before the voice and the brain it
  // points to.
  IdleBrain brain;
  std::unique_ptr<MavuTourVoice> voice;
  std::unique_ptr<MavuAssistant> assistant;
  QWidget window;
  // Owned by the window as its child widget. RouteTable deletes it early and sets this to null.
  MavuPageStack* stack = nullptr;
  MavuAssistantSurface surface;
};

// One row of the route table: what to open above the home page, and the expected buttonVisible()
// and bottomAligned() once that has settled. An empty undo means there is no return of the button
// to check.
struct RouteCase {
  const char* name;
  // Opens what the case is about above the home; returns what to undo, if
  // the button should come back afterwards.
  std::function<std::function<void()>(SurfaceTest&, QWidget* window, MavuPageStack* stack)> open;
  bool visible;
  bool bottom;
};

}  // namespace

// Closes what the case opened, unless it has gone.
template <typename Shown>
std::function<void()> closing(Shown* shown) {
  // The dialog and the menu delete themselves on close, so a raw pointer could dangle by the time
  // the undo runs. QPointer turns null when its object is destroyed.
  return [open = QPointer<Shown>(shown)] {
    if (open) open->close();
  };
}

// No assistant is attached in this test, so buttonVisible() is judged by the routes alone. Whether
// a button is really on screen also depends on the assistant and the panel, which the overlay
// tests cover.
TEST_F(SurfaceTest, RouteTable) {
  const auto page = [](MavuPageStack* stack) {
    auto* shown = new QLabel(QStringLiteral("page"));
    stack->push(shown);
    return shown;
  };
  const RouteCase cases[] = {
      {"the first page alone", [](auto&, auto*, auto*) { return std::function<void()>(); }, false,
       false},
      {"one pushed page",
       [&](auto&, auto*, MavuPageStack* stack) {
         page(stack);
         return std::function<void()>();
       },
       true, false},
      {"two pushed pages",
       [&](auto&, auto*, MavuPageStack* stack) {
         page(stack);
         page(stack);
         return std::function<void()>();
       },
       true, false},
      {"the call page",
       [&](auto&, auto*, MavuPageStack* stack) {
         page(stack);
         auto* call = new QLabel(QStringLiteral("call"));
         // The settings type attached to the page is what hides the button: the same kind of
         // QLabel pushed without it, as in the rows above, shows the button.
         mavuSetAssistantRouteSettings<MavuAssistantFullscreenRouteSettings>(call);
         stack->push(call);
         // Captures by value, because the undo runs after the opening lambda and its locals are
         // gone.
         return std::function<void()>([stack, call] { stack->close(call); });
       },
       false, false},
      {"the verification page",
       [&](auto&, auto*, MavuPageStack* stack) {
         page(stack);
         auto* verification = new QLabel(QStringLiteral("verification"));
         // Keeps the button but asks for the bottom position, the only row where bottomAligned()
         // is expected to be true. The button never leaves, so there is nothing to undo.
         mavuSetAssistantRouteSettings<MavuAssistantBottomRouteSettings>(verification);
         stack->push(verification);
         return std::function<void()>();
       },
       true, true},
      {"a bottom sheet over a page",
       [&](auto&, QWidget* window, MavuPageStack* stack) {
         page(stack);
         auto* sheet = new MavuBottomSheet(new QLabel(QStringLiteral("sheet")), window);
         sheet->open();
         return closing(sheet);
       },
       false, false},
      {"a modal dialog over a page",
       [&](auto&, QWidget* window, MavuPageStack* stack) {
         page(stack);
         auto* dialog = new QDialog(window);
         dialog->setAttribute(Qt::WA_DeleteOnClose);
         // Set before show(), since Qt applies a change of modality to a visible window only after
         // it is hidden and shown again.
         dialog->setModal(true);
         dialog->show();
         return closing(dialog);
       },
       false, false},
      {"a pop-up menu over a page",
       [&](auto&, QWidget* window, MavuPageStack* stack) {
         page(stack);
         auto* menu = new QMenu(window);
         menu->setAttribute(Qt::WA_DeleteOnClose);
         menu->addAction(QStringLiteral("пункт"));
         // popup() returns at once, while exec() would block here until the menu closed and the
         // checks below would never see it open.
         menu->popup(window->mapToGlobal(QPoint(20, 20)));
         return closing(menu);
       },
       false, false},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.name);
    while (stack->depth() > 0) stack->close(stack->top());
    // The previous row's pages have just been closed; without this wait their late route updates
    // would mix with those of the next row.
    settle();
    const std::function<void()> undo = c.open(*this, &window, stack);
    settle();
    EXPECT_EQ(surface.buttonVisible(), c.visible);
    EXPECT_EQ(surface.observer().bottomAligned(), c.bottom);
    if (undo) {
      undo();
      settle();
      EXPECT_TRUE(surface.buttonVisible()) << "once it has gone";
    }
  }
  // Signed out: no stack, no routes.
  page(stack);
  // The page is still on the stack, yet the observer must drop to zero routes. Following the same
  // stack again below has to find that page without a new push.
  surface.observer().follow(nullptr);
  settle();
  EXPECT_EQ(surface.observer().routeCount(), 0);
  EXPECT_FALSE(surface.buttonVisible());
  surface.observer().follow(stack);
  settle();
  EXPECT_TRUE(surface.buttonVisible());
  // A stack that goes takes its routes with it.
  delete stack;
  // Cleared at once so that nothing in the fixture uses the deleted stack.
  stack = nullptr;
  settle();
  EXPECT_FALSE(surface.buttonVisible());
}

TEST_F(SurfaceTest, ChangesOfOneTurnReachListenersOnce) {
  pushPage();
  settle();
  // Created after the pushed page has settled, so the count starts from zero and covers only the
  // changes made below.
  QSignalSpy notified(&surface, &MavuAssistantSurface::notified);
  int opened = 0;
  surface.attach(assistant.get(), [&] { ++opened; });
  surface.setPanelOpen(true);
  surface.changed();
  EXPECT_EQ(notified.count(), 0) << "not before the code that changed it has finished";
  settle();
  // attach(), setPanelOpen() and changed() were three changes in one turn and give one
  // notification. Closing the panel after settle() is a new turn, which makes the count 2.
  EXPECT_EQ(notified.count(), 1);
  EXPECT_EQ(surface.assistant(), assistant.get());
  EXPECT_TRUE(surface.panelOpen());
  EXPECT_FALSE(surface.floating());
  surface.setPanelOpen(false);
  settle();
  EXPECT_EQ(notified.count(), 2);
  EXPECT_TRUE(surface.floating());
  // The first pair of parentheses fetches the callback given to attach(), the second runs it.
  surface.openPanel()();
  EXPECT_EQ(opened, 1);
}

TEST_F(SurfaceTest, OnlyTheAttachedAssistantDetaches) {
  pushPage();
  surface.attach(assistant.get(), [] {});
  surface.setPanelOpen(true);
  settle();
  std::unique_ptr<MavuAssistant> other = makeAssistant();
  QSignalSpy notified(&surface, &MavuAssistantSurface::notified);
  // Guards against a late detach: an assistant that is going away must not remove another one that
  // is attached. A different assistant and null are both ignored, without even scheduling a
  // notification.
  surface.detach(other.get());
  surface.detach(nullptr);
  EXPECT_FALSE(surface.notifyScheduled());
  settle();
  EXPECT_EQ(notified.count(), 0);
  EXPECT_EQ(surface.assistant(), assistant.get());
  EXPECT_TRUE(surface.panelOpen());
  // Only tests that a callback is held; it isn't called here.
  EXPECT_TRUE(surface.openPanel());
  surface.detach(assistant.get());
  settle();
  // One detach clears the assistant, the panel flag and the callback together, and listeners hear
  // of it once.
  EXPECT_EQ(notified.count(), 1);
  EXPECT_EQ(surface.assistant(), nullptr);
  EXPECT_FALSE(surface.panelOpen());
  EXPECT_FALSE(surface.openPanel());
}

TEST_F(SurfaceTest, AnAssistantThatGoesTakesItsButton) {
  pushPage();
  MavuAssistantOverlay overlay(&window, surface);
  surface.attach(assistant.get(), [] {});
  settle();
  EXPECT_TRUE(overlay.isVisible());
  // Destroyed without a detach() on purpose: the surface has to notice by itself, or it would keep
  // a dangling pointer and a button that leads nowhere.
  assistant.reset();
  settle();
  EXPECT_EQ(surface.assistant(), nullptr);
  EXPECT_FALSE(overlay.isVisible());
}

TEST_F(SurfaceTest, OverlayPlacesDragsAndClampsTheButton) {
  // The overlay is a local child of a longer-lived window, so it is destroyed first and removes
  // itself from its parent.
  MavuAssistantOverlay overlay(&window, surface);
  int opened = 0;
  surface.attach(assistant.get(), [&] { ++opened; });
  settle();
  EXPECT_FALSE(overlay.isVisible()) << "not on the first page";
  QWidget* first = pushPage();
  settle();
  ASSERT_TRUE(overlay.isVisible());
  EXPECT_EQ(overlay.pos(), QPoint(400 - 64, 8 + 64)) << "top right, below the title bar";
  // Past the edges it stays 8 pixels in at the sides and within yMin..yMax.
  overlay.dragBy(QPoint(-1000, -1000));
  // Both axes are held at the near limit of 8, however far the drag goes.
  EXPECT_EQ(overlay.pos(), QPoint(8, 8));
  overlay.dragBy(QPoint(5000, 5000));
  // The far limit is the window size less 64 on each axis: 400 - 64 = 336 and 300 - 64 = 236.
  EXPECT_EQ(overlay.pos(), QPoint(336, 236));
  overlay.dragBy(QPoint(-100, -100));
  // Counted from the clamped position, not from where the oversized drag would have ended: 336 -
  // 100 = 236 and 236 - 100 = 136.
  EXPECT_EQ(overlay.pos(), QPoint(236, 136));
  // A smaller window moves the stored position inside it.
  window.resize(200, 150);
  // The limits are now 200 - 64 = 136 and 150 - 64 = 86, both below the stored 236 and 136. Only
  // the shown position is clamped, which lets the larger window bring the old one back.
  EXPECT_EQ(overlay.pos(), QPoint(136, 86));
  window.resize(400, 300);
  EXPECT_EQ(overlay.pos(), QPoint(236, 136)) << "the stored position is kept";
  // The verification page starts bottom right; dragging there leaves the
  // ordinary position alone.
  QWidget* verification = new QLabel(QStringLiteral("verification"));
  mavuSetAssistantRouteSettings<MavuAssistantBottomRouteSettings>(verification);
  stack->push(verification);
  settle();
  EXPECT_EQ(overlay.pos(), QPoint(336, 236));
  overlay.dragBy(QPoint(-30, -30));
  EXPECT_EQ(overlay.pos(), QPoint(306, 206));
  // The ordinary position is read while the bottom one is in use, which shows that the two are
  // stored apart.
  EXPECT_EQ(overlay.topOffset(), QPoint(236, 136));
  stack->close(verification);
  settle();
  EXPECT_EQ(overlay.pos(), QPoint(236, 136));
  // A real drag moves it and is no press; a click is.
  MavuAssistantButton* button = overlay.button();
  const QPoint middle = button->rect().center();
  QTest::mousePress(button, Qt::LeftButton, {}, middle);
  // A move event names no button of its own; the held left button goes in the buttons argument,
  // which marks it as a drag.
  QMouseEvent move(QEvent::MouseMove, QPointF(middle + QPoint(-40, 20)),
                   QPointF(button->mapToGlobal(middle + QPoint(-40, 20))), Qt::NoButton,
                   Qt::LeftButton, {});
  QApplication::sendEvent(button, &move);
  QTest::mouseRelease(button, Qt::LeftButton, {}, middle + QPoint(-40, 20));
  // The pointer moved by (-40, 20), so the button goes from (236, 136) to (196, 156). The release
  // that follows must not count as a press.
  EXPECT_EQ(overlay.pos(), QPoint(196, 156));
  EXPECT_EQ(opened, 0);
  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  EXPECT_EQ(opened, 1);
  // Keys: Tab reaches it, Space and Enter press it.
  button->setFocus();
  QTest::keyClick(button, Qt::Key_Space);
  QTest::keyClick(button, Qt::Key_Return);
  QTest::keyClick(button, Qt::Key_Enter);
  // One click and three keys, each opening the panel once.
  EXPECT_EQ(opened, 4);
  EXPECT_EQ(button->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
  // Hidden while the panel is open, and on the first page again.
  surface.setPanelOpen(true);
  settle();
  EXPECT_FALSE(overlay.isVisible());
  surface.setPanelOpen(false);
  settle();
  EXPECT_TRUE(overlay.isVisible());
  stack->close(first);
  settle();
  EXPECT_FALSE(overlay.isVisible());
  // Right to left it starts on the left, where the lines of a page end.
  window.setLayoutDirection(Qt::RightToLeft);
  // Built after the direction is set, so its starting place is worked out for right to left. The
  // height is the same 8 + 64 = 72 as before; only the side changes.
  MavuAssistantOverlay mirrored(&window, surface);
  pushPage();
  settle();
  EXPECT_EQ(mirrored.pos(), QPoint(8, 72));
}

TEST_F(SurfaceTest, TheApplicationsSurfaceTellsLowerAreasTheRoom) {
  // This is the application-wide instance, not the fixture's surface, so settle() doesn't watch it
  // and the test waits on it directly.
  MavuAssistantSurface& shared = MavuAssistantSurface::instance();
  MavuAssistantRoom& room = MavuAssistantRoom::instance();
  shared.observer().follow(stack);
  pushPage();
  QSignalSpy changed(&room, &MavuAssistantRoom::changed);
  shared.attach(assistant.get(), [] {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shared.notifyScheduled(); }, kWait));
  EXPECT_TRUE(room.shown());
  EXPECT_EQ(room.headerRoom(), 54);
  EXPECT_EQ(room.switchMargin(), 68);
  shared.detach(assistant.get());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shared.notifyScheduled(); }, kWait));
  EXPECT_FALSE(room.shown());
  EXPECT_EQ(room.headerRoom(), 0);
  EXPECT_EQ(room.switchMargin(), 12);
  // One signal for appearing and one for going, although the shown flag, the header room and the
  // switch margin all change each time.
  EXPECT_EQ(changed.count(), 2);
  // The instance outlives this test while the stack doesn't, so it must stop following it here.
  shared.observer().follow(nullptr);
}

namespace {

struct StatusCase {
  MavuAssistantButtonLook look;
  const char* status;
};

}  // namespace

TEST(AssistantButton, ScreenReaderValue) {
  // Each row drops the leading flag of the row before, which fixes the precedence: listening,
  // thinking, speaking, waiting for the name, then idle. With speaking and thinking both set, the
  // value is the thinking one.
  const StatusCase cases[] = {
      {{.waitingForWake = true, .listening = true, .speaking = true, .thinking = true},
       "Слушаю вас"},
      {{.waitingForWake = true, .speaking = true, .thinking = true}, "Обдумываю ответ"},
      {{.waitingForWake = true, .speaking = true}, "Отвечаю"},
      {{.waitingForWake = true}, "Жду «Маву»"},
      {{}, "Нажмите, чтобы поговорить"},
  };
  // One button serves all rows, so a flag left over from an earlier setLook() would show up as a
  // wrong status.
  MavuAssistantButton button;
  for (const StatusCase& c : cases) {
    button.setLook(c.look);
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Помощник Mavu"));
    EXPECT_EQ(button.accessibleDescription(), QString::fromUtf8(c.status));
    EXPECT_EQ(button.status(), QString::fromUtf8(c.status));
  }
  EXPECT_TRUE(button.toolTip().isEmpty());
  button.setLook({.showTooltip = true});
  EXPECT_EQ(button.toolTip(), QStringLiteral("Помощник Mavu"));
  EXPECT_EQ(button.size(), QSize(48, 48));
}

namespace {

struct MotionCase {
  const char* name;
  MavuAssistantButtonLook look;
  bool shown;
  bool reducedMotion;
  bool runs;
};

}  // namespace

TEST(AssistantButton, AnimatesOnlyWhileReactingShownAndAllowed) {
  // Only listening, thinking and speaking count as reacting; waiting for the name keeps the button
  // still. The last two rows take a look that would animate and block it by hiding the window or
  // by reduced motion.
  const MotionCase cases[] = {
      {"listening", {.listening = true}, true, false, true},
      {"thinking", {.thinking = true}, true, false, true},
      {"speaking", {.speaking = true}, true, false, true},
      {"waiting for the name", {.waitingForWake = true}, true, false, false},
      {"idle", {}, true, false, false},
      {"hidden", {.listening = true}, false, false, false},
      {"reduced motion", {.listening = true}, true, true, false},
  };
  for (const MotionCase& c : cases) {
    SCOPED_TRACE(c.name);
    mavuSetReducedMotionForTesting(c.reducedMotion);
    QWidget window;
    auto* button = new MavuAssistantButton(&window);
    button->setLook(c.look);
    if (c.shown) window.show();
    EXPECT_EQ(button->motion().state() == QAbstractAnimation::Running, c.runs);
    EXPECT_EQ(button->motion().duration(), 1500);
    if (!c.runs) {
      EXPECT_EQ(button->motion().currentTime(), 0);
      // A still button rests at 0.0 if it is shown and motion is allowed, as in the idle row, and
      // at 0.35 if it is hidden or motion is reduced.
      EXPECT_DOUBLE_EQ(button->progress(), c.shown && !c.reducedMotion ? 0.0 : 0.35);
    }
  }
  // Hiding a running button stops it; showing it again starts it.
  mavuSetReducedMotionForTesting(false);
  QWidget window;
  auto* button = new MavuAssistantButton(&window);
  button->setLook({.listening = true});
  window.show();
  ASSERT_EQ(button->motion().state(), QAbstractAnimation::Running);
  window.hide();
  EXPECT_EQ(button->motion().state(), QAbstractAnimation::Stopped);
  window.show();
  EXPECT_EQ(button->motion().state(), QAbstractAnimation::Running);
  // Ending the reaction stops it and puts it back to the start.
  button->setLook({.waitingForWake = true});
  EXPECT_EQ(button->motion().state(), QAbstractAnimation::Stopped);
  EXPECT_EQ(button->motion().currentTime(), 0);
  // Reduced motion turning on stops it at once.
  button->setLook({.thinking = true});
  ASSERT_EQ(button->motion().state(), QAbstractAnimation::Running);
  // The look isn't touched here: the running button must react to the setting itself and move to
  // its resting progress of 0.35.
  mavuSetReducedMotionForTesting(true);
  EXPECT_EQ(button->motion().state(), QAbstractAnimation::Stopped);
  EXPECT_DOUBLE_EQ(button->progress(), 0.35);
  // The setting is global and these tests have no fixture to reset it, so it is turned off again
  // for those that follow.
  mavuSetReducedMotionForTesting(false);
}

TEST_F(SurfaceTest, TheButtonFollowsTheAssistant) {
  MavuAssistantButton button;
  button.follow(assistant.get());
  EXPECT_EQ(button.look(), mavuAssistantButtonLook(*assistant));
  EXPECT_FALSE(button.reacting());
  assistant.reset();
  // Checked without running the event loop: once its assistant is destroyed, the button is back at
  // the default look.
  EXPECT_EQ(button.look(), MavuAssistantButtonLook{});
}

namespace {

struct PictureCase {
  const char* name;
  MavuDesign design;
  Qt::LayoutDirection direction;
  const char* title;
  const char* line;
};

}  // namespace

// Pictures for people to look at: a pushed page with the floating button
// listening, in two designs and right to left.
TEST_F(SurfaceTest, PicturesOfAPushedPage) {
  const PictureCase cases[] = {
      {"classic", MavuDesign::Classic, Qt::LeftToRight, "Настройки", "Аккаунт и безопасность"},
      {"social-light", MavuDesign::SocialLight, Qt::LeftToRight, "Настройки",
       "Аккаунт и безопасность"},
      {"arabic", MavuDesign::Classic, Qt::RightToLeft, "الإعدادات", "الحساب والأمان"},
  };
  // The design belongs to the whole application, so the one in use is remembered and shown again
  // after the last picture.
  const MavuDesign before = MavuAppearance::instance().designValue();
  surface.attach(assistant.get(), [] {});
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.name);
    MavuAppearance::instance().showForTesting(c.design);
    QWidget host;
    host.setLayoutDirection(c.direction);
    host.resize(640, 400);
    auto* pages = new MavuPageStack(new QLabel(QStringLiteral("home")), &host);
    pages->resize(host.size());
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    for (int row = 0; row < 4; ++row) column->addWidget(new QLabel(QString::fromUtf8(c.line)));
    column->addStretch(1);
    pages->push(new MavuTitledPage(QString::fromUtf8(c.title), content));
    // Declared after the host so that it is destroyed before it; the other way round, the host
    // would try to delete a child that lives on the stack.
    MavuAssistantOverlay overlay(&host, surface);
    surface.observer().follow(pages);
    host.show();
    settle();
    ASSERT_TRUE(overlay.isVisible());
    overlay.button()->setLook({.waitingForWake = true, .listening = true});
    // Pausing and then setting the time freezes the animation at 400 of its 1500, so the picture
    // doesn't depend on how long the drawing took.
    overlay.button()->motion().pause();
    overlay.button()->motion().setCurrentTime(400);
    QCoreApplication::processEvents();
    const QString path = mavu::test::outputDir(QStringLiteral("assistant_screens")) +
                         QStringLiteral("/floating-button-%1.png").arg(QLatin1String(c.name));
    EXPECT_TRUE(host.grab().save(path)) << path.toStdString();
    // Goes back to the fixture's stack before this row's host, and the pages in it, are destroyed
    // at the end of the loop body.
    surface.observer().follow(stack);
  }
  MavuAppearance::instance().showForTesting(before);
}

// The header's status line puts the brain's progress before the assistant's
// message; the robot thinks meanwhile, and its reactions have their line.
TEST_F(SurfaceTest, ThePanelHeaderShowsTheRequestInFlightAndTheRobotsReactions) {
  MavuAssistant::Parts parts;
  parts.replySounds = mavu::test::scratchDir() + "/no-sounds";
  parts.listener = [] { return std::make_unique<QuietListener>(); };
  // The fixture's assistant answers with an empty reply, so this one returns a fixed text that the
  // status line can show.
  MavuAssistant replying(
      &brain,
      [](MavuAssistantCommand, MavuAssistant::IsCurrent) -> QCoro::Task<MavuAssistantReply> {
        MavuAssistantReply reply;
        reply.text = QStringLiteral("Раздел открыт.");
        co_return reply;
      },
      [](const QString&) {}, voice.get(), parts);
  replying.setForeground(true);
  MavuBottomSheet* sheet = showMavuAssistantPanel(&window, replying, nullptr, true, {});
  auto* panel = sheet->findChild<MavuAssistantPanel*>();
  ASSERT_TRUE(panel);
  // Looks the label up on each call, so the waits below read its current text.
  const auto status = [&] {
    return panel->findChild<QLabel*>(QStringLiteral("assistantStatus"))->text();
  };
  MavuTourMascot* mascot = panel->mascot();
  ASSERT_TRUE(mascot);
  EXPECT_EQ(mascot->sizeHint(), QSize(106, 124));
  EXPECT_TRUE(mascot->look().interactive);
  EXPECT_EQ(mascot->focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(status(), "Голосовой помощник");
  EXPECT_EQ(panel->mascotLine()->text(), "Коснись меня или подержи палец");

  panel->state().submit(QStringLiteral("открой новости"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return status() == "Раздел открыт."; }, kWait));
  EXPECT_FALSE(mascot->look().thinking);

  // A request in flight: its progress line wins over the message.
  brain.setStatus(QStringLiteral("Передаю вопрос помощнику…"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return status() == "Передаю вопрос помощнику…"; }, kWait));
  EXPECT_TRUE(mascot->look().thinking);
  EXPECT_EQ(panel->state().stateLabel().text, "Думаю");
  EXPECT_TRUE(panel->headerText()->accessibleName().contains("Передаю вопрос помощнику…"));
  // Ending the request brings back the earlier reply: the progress line only covered the message
  // and didn't replace it.
  brain.setStatus(std::nullopt);
  ASSERT_TRUE(QTest::qWaitFor([&] { return status() == "Раздел открыт."; }, kWait));
  EXPECT_FALSE(mascot->look().thinking);

  // A tap winks, a long press hugs; once the reaction ends the invitation is back.
  mascot->tap();
  EXPECT_EQ(panel->state().reaction(), MavuMascotReaction::wink);
  EXPECT_EQ(panel->mascotLine()->text(), "Ой, щекотно!");
  EXPECT_TRUE(panel->headerText()->accessibleName().contains("Ой, щекотно!"));
  // Set up before the long press so that its end can't be missed, even if the timer fires during
  // the waits for the sheet and the picture.
  QSignalSpy ended(&mascot->reactionTimer(), &QTimer::timeout);
  mascot->longPress();
  // The hug replaces the wink at once; the long press doesn't wait for the first reaction to end.
  EXPECT_EQ(panel->mascotLine()->text(), "Лови обнимашку!");
  // A picture for people to look at: the header with the robot's hug, once
  // the sheet has risen.
  window.resize(640, 720);
  auto* rise = sheet->findChild<QVariantAnimation*>(QStringLiteral("mavuBottomSheetRise"));
  ASSERT_TRUE(rise);
  EXPECT_TRUE(QTest::qWaitFor([&] { return rise->state() == QAbstractAnimation::Stopped; }, kWait));
  const QString path = mavu::test::outputDir(QStringLiteral("assistant_screens")) +
                       QStringLiteral("/assistant-panel.png");
  EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() > 0; }, kWait));
  EXPECT_EQ(panel->state().reaction(), std::nullopt);
  EXPECT_EQ(panel->mascotLine()->text(), "Коснись меня или подержи палец");
  sheet->close();
  // TearDown() only deals with the fixture's assistant, so this local one is disposed of here,
  // after its sheet has been closed.
  replying.dispose();
}

// The AI switch shows the brain's choice and saves it through the brain; a
// brain without an AI leaves it off and still, a failed save has its notice.
TEST_F(SurfaceTest, ThePanelsAiSwitchSavesThroughTheBrain) {
  assistant->setForeground(true);
  MavuBottomSheet* sheet = showMavuAssistantPanel(&window, *assistant, nullptr, true, {});
  auto* toggle = sheet->findChild<MavuSwitch*>(QStringLiteral("assistantAiSwitch"));
  ASSERT_TRUE(toggle);
  EXPECT_FALSE(toggle->isEnabled());
  EXPECT_FALSE(toggle->isChecked());
  sheet->close();

  // Setting the field emits no changed(), so the panel is closed and opened again to read the new
  // value.
  brain.switchable = true;
  sheet = showMavuAssistantPanel(&window, *assistant, nullptr, true, {});
  toggle = sheet->findChild<MavuSwitch*>(QStringLiteral("assistantAiSwitch"));
  ASSERT_TRUE(toggle->isEnabled());
  toggle->click();
  // The click goes through the brain's setAiEnabled(), so the brain is checked first and the
  // switch second, each with its own wait.
  ASSERT_TRUE(QTest::qWaitFor([&] { return brain.ai; }, kWait));
  EXPECT_TRUE(QTest::qWaitFor([&] { return toggle->isChecked(); }, kWait));

  brain.saveFails = true;
  // Asks to turn the AI off. The save throws before ai is assigned, so the brain still holds true
  // and the switch has to end up on again.
  toggle->click();
  const auto snack = [&] {
    const QList<MavuSnackBar*> bars = window.findChildren<MavuSnackBar*>();
    // Takes the last bar found, or an empty text while there is none, so the wait below can poll
    // before the notice appears.
    return bars.isEmpty() ? QString() : bars.last()->text();
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return snack() == "Не удалось сохранить настройку."; }, kWait));
  EXPECT_EQ(window.findChildren<MavuSnackBar*>().last()->duration(), 4000);
  EXPECT_TRUE(brain.ai);
  EXPECT_TRUE(QTest::qWaitFor([&] { return toggle->isChecked(); }, kWait));
  sheet->close();
}
