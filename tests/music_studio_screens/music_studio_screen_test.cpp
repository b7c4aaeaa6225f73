// The studio screen over the stand-in's demo works: the layout breakpoint,
// Ctrl+1/2 ahead of other shortcuts, the Tab chain, focus kept across polls,
// leaving mid-order, and pictures of both layouts in each design and in a
// right-to-left run.
#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "base/mavu_launch.h"
#include "fake_music_backend.h"
#include "operations_fixture.h"
#include "screens/music_studio/mavu_music_studio_screen.h"
#include "screens/music_studio/mavu_studio_creation_panel.h"
#include "screens/music_studio/mavu_studio_job_tile.h"
#include "screens/music_studio/mavu_studio_text_area.h"
#include "screens/music_studio/mavu_studio_works_library.h"
#include "services/appearance/mavu_appearance.h"
#include "services/preferences/mavu_preferences.h"
#include "support/test_designs.h"
#include "support/test_paths.h"
#include "support/test_time.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/studio/mavu_studio_badge.h"
#include "widgets/studio/mavu_studio_tabs.h"

namespace {

using namespace std::chrono_literals;

// Drives the real studio screen with key presses, clicks and resizes, against a local gateway and
// a fake music backend. SetUp seeds five demo works, signs in and readies the player; open() then
// shows a screen and waits for those works, so a case starts from a loaded state. Cases act on
// widgets or on screen->state() and wait through until(), because replies, delayed drafts and some
// layout changes arrive through the event loop. The screen refers to the player, so it has to be
// destroyed first.
bool until(const std::function<bool()>& condition) {
  // qWaitFor keeps handling events while it waits, which lets timers and gateway replies arrive.
  // It returns false when the time runs out, so callers must check the result.
  return QTest::qWaitFor(condition, mavu::test::limitMs(20000));
}

// Types any letters, Cyrillic too, as key presses carrying their text.
void typeText(QWidget* widget, const QString& text) {
  for (const QChar letter : text)
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(letter), Qt::NoModifier);
}

MavuMusicStudioTiming quiet() {
  MavuMusicStudioTiming timing;
  // Far beyond the length of a case, so works are fetched only when a case causes it.
  timing.poll = 3600s;
  // Short enough to wait for, yet long enough to see that the draft badge is still hidden right
  // after typing.
  timing.draftDelay = 100ms;
  return timing;
}

}  // namespace

class MusicStudioScreen : public OperationsFixture {
 protected:
  void SetUp() override {
    // Drafts go to a file in the temporary folder, so a run neither reads nor changes the user's
    // own settings.
    MavuPreferences::useFileForTesting(folder.filePath(QStringLiteral("prefs.ini")));
    model().songStudio.stopClock();
    // Must come before the screen opens, since open() waits for exactly these five works.
    seedMusicStudioDemoData(gateway, 1001);
    signInDemo();
    player = std::make_unique<MavuMusicPlayer>(api(), std::make_unique<FakeMusicBackend>(),
                                               fakePlayerOptions(folder.path()));
    mavuWait(player->refresh());
  }
  void TearDown() override {
    // The screen holds a reference to the player, so it goes before the player is disposed.
    screen.reset();
    player->dispose();
    // The direction belongs to the whole application. Resetting it here also covers a case that
    // stopped early.
    QApplication::setLayoutDirection(Qt::LeftToRight);
  }
  // Reset an earlier screen before calling this again: the assignment builds the new screen before
  // it destroys the old one. The checks are EXPECT because ASSERT cannot be used in a function
  // that returns a value.
  MavuMusicStudioScreen& open(QSize size, bool embedded = true) {
    MavuMusicStudioArgs args;
    args.embedded = embedded;
    screen = std::make_unique<MavuMusicStudioScreen>(*player, std::move(args), quiet());
    screen->resize(size);
    screen->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    EXPECT_TRUE(until([&] { return screen->state().jobs().size() == 5; }));
    return *screen;
  }
  void picture(const QString& name) {
    // Lets pending layout and paint events run, so the picture shows the finished state.
    QApplication::processEvents();
    screen->grab().save(mavu::test::outputDir(QStringLiteral("music_studio")) + "/" + name +
                        ".png");
  }

  // Members are destroyed from last to first, so the folder outlives the player and the screen
  // that use it.
  QTemporaryDir folder;
  std::unique_ptr<MavuMusicPlayer> player;
  std::unique_ptr<MavuMusicStudioScreen> screen;
};

TEST_F(MusicStudioScreen, WideFrom980By540) {
  // One pixel too low for the wide layout. Both limits count as wide, 980 across and 540 down, and
  // 979 by 700 shows that height does not make up for width.
  open({980, 539});
  EXPECT_FALSE(screen->wide());
  EXPECT_TRUE(screen->narrowLayout()->isVisible());
  screen->resize(980, 540);
  ASSERT_TRUE(until([&] { return screen->wide(); }));
  EXPECT_TRUE(screen->wideLayout()->isVisible());
  EXPECT_FALSE(screen->narrowLayout()->isVisible());
  screen->resize(979, 700);
  ASSERT_TRUE(until([&] { return !screen->wide(); }));
  // The narrow bottom area shows the creation bar on the first tab.
  EXPECT_TRUE(screen->createButton()->isVisible());
  EXPECT_EQ(screen->createButton()->text(), QStringLiteral("Создать песню"));
}

TEST_F(MusicStudioScreen, CtrlDigitsSwitchTheRightColumnAheadOfOtherShortcuts) {
  open({1200, 800});
  // Another shortcut of the window on Ctrl+2 (the home's tabs) must not fire.
  int homeShortcut = 0;
  // If the screen used a plain QShortcut too, Qt would report both as ambiguous and activate
  // neither. The tab must change and the counter stay at zero, so the screen has to take the key
  // before shortcuts are matched.
  QShortcut other(QKeySequence(Qt::CTRL | Qt::Key_2), screen.get());
  QObject::connect(&other, &QShortcut::activated, [&] { ++homeShortcut; });
  screen->setFocus();
  QTest::keyClick(screen.get(), Qt::Key_2, Qt::ControlModifier);
  EXPECT_TRUE(screen->state().desktopWorks());
  EXPECT_EQ(homeShortcut, 0);
  EXPECT_EQ(screen->desktopTabs()->selected(), 1);
  QTest::keyClick(screen.get(), Qt::Key_1, Qt::ControlModifier);
  EXPECT_FALSE(screen->state().desktopWorks());
  // F5 fetches the works again.
  const qsizetype before = gateway.callsTo("mavu/music/action").size();
  QTest::keyClick(screen.get(), Qt::Key_F5);
  ASSERT_TRUE(until([&] { return gateway.callsTo("mavu/music/action").size() > before; }));
}

TEST_F(MusicStudioScreen, TabReachesTheFormInReadingOrder) {
  open({1200, 800});
  MavuStudioCreationPanel* form = screen->creationPanel();
  form->descriptionField()->editor()->setFocus();
  ASSERT_TRUE(form->descriptionField()->editor()->hasFocus());
  QStringList seen;
  QWidget* start = QApplication::focusWidget();
  // The walk ends when focus comes back to the start. The bound keeps a broken chain that skips
  // the start from looping for ever.
  for (int i = 0; i < 200; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* at = QApplication::focusWidget();
    ASSERT_NE(at, nullptr);
    if (at == start) break;
    // A widget without an accessible name is recorded by its class, which is why the creation
    // button may appear below as "MavuButton".
    seen.append(at->accessibleName().isEmpty() ? at->metaObject()->className()
                                               : at->accessibleName());
  }
  // The presets, the switch, the vocal choices and the creation button are all on the way.
  EXPECT_TRUE(seen.contains(QStringLiteral("Поп-баллада"))) << seen.join(" | ").toStdString();
  EXPECT_TRUE(seen.contains(QStringLiteral("Тип вокала")));
  EXPECT_TRUE(seen.contains(QStringLiteral("Создать песню")) ||
              seen.contains(QStringLiteral("MavuButton")));
  // indexOf gives -1 for a missing name, which could pass this comparison, so the contains checks
  // above are needed as well.
  EXPECT_LT(seen.indexOf(QStringLiteral("Поп-баллада")),
            seen.indexOf(QStringLiteral("Тип вокала")));
}

TEST_F(MusicStudioScreen, TypingSchedulesTheDraftAndMarksTheBadge) {
  open({1200, 800});
  MavuStudioCreationPanel* form = screen->creationPanel();
  // The draft key becomes known some time after opening, and the badge below depends on a stored
  // draft.
  ASSERT_TRUE(until([&] { return screen->state().draftKey().has_value(); }));
  auto* edit = qobject_cast<QPlainTextEdit*>(form->descriptionField()->editor());
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  typeText(edit, QStringLiteral("Песня о море"));
  EXPECT_EQ(screen->state().form().description, QStringLiteral("Песня о море"));
  // Checked before the event loop runs again, so the delayed write cannot have happened yet.
  EXPECT_FALSE(form->draftBadge()->isVisible());
  ASSERT_TRUE(until([&] { return form->draftBadge()->isVisible(); }));
  EXPECT_EQ(form->draftBadge()->label(), QStringLiteral("Черновик сохранён"));
  // Focus stays in the field through the state's rebuilds.
  EXPECT_TRUE(edit->hasFocus());
  // A preset chip toggles the style.
  QAbstractButton* chip = form->presetChip(QStringLiteral("piano"));
  ASSERT_NE(chip, nullptr);
  screen->state().setAdvanced(true);
  QTest::mouseClick(
      form->presetChip(QStringLiteral(
          "Modern pop ballad, warm piano, gradual build, memorable emotional chorus")),
      Qt::LeftButton);
  EXPECT_TRUE(screen->state().form().style.startsWith(QStringLiteral("Modern pop ballad")));
}

TEST_F(MusicStudioScreen, FocusStaysOnATileAcrossPolls) {
  open({1200, 800});
  screen->state().selectDesktopPanel(true);
  MavuStudioWorksLibrary* library = screen->library();
  ASSERT_TRUE(until([&] { return library->visibleTiles().size() == 5; }));
  MavuStudioJobTile* tile = library->tile(QStringLiteral("8d3f405162738495"));
  ASSERT_NE(tile, nullptr);
  auto* details = tile->findChild<QAbstractButton*>();
  ASSERT_NE(details, nullptr);
  QList<QAbstractButton*> buttons = tile->findChildren<QAbstractButton*>();
  QAbstractButton* focusable = nullptr;
  for (QAbstractButton* button : buttons) {
    // The tile has several buttons, so the one to focus is picked by its accessible name and not
    // by its position.
    if (button->accessibleName() == QStringLiteral("Подробности работы")) focusable = button;
  }
  ASSERT_NE(focusable, nullptr);
  focusable->setFocus();
  // Stands in for three poll ticks, which the one-hour interval keeps from happening by
  // themselves.
  for (int poll = 0; poll < 3; ++poll) mavuWait(screen->state().refresh());
  // The same pointer means that the tile was updated in place. A rebuilt tile would have lost the
  // focus checked next.
  EXPECT_EQ(library->tile(QStringLiteral("8d3f405162738495")), tile);
  EXPECT_TRUE(focusable->hasFocus());
  // The search narrows the tiles; "ёж" style folding applies.
  library->searchField()->setFocus();
  typeText(library->searchField(), QStringLiteral("НАБЕРЕЖ"));
  ASSERT_TRUE(until([&] { return library->visibleTiles().size() == 1; }));
  EXPECT_EQ(library->heading()->text(), QStringLiteral("Найдено работ: 1"));
}

TEST_F(MusicStudioScreen, LeavingMidOrderEndsQuietly) {
  open({1200, 800});
  auto gate = std::make_shared<MavuGatewayGate>();
  MavuGatewayFault fault = MavuGatewayFault::held(gate);
  fault.times = 1;
  // Snapshots use the same path, so the fault has to pick out the order by its action.
  fault.only = [](const MavuGatewayCall& call) {
    return call.body.value("action") == QLatin1String("song_generate");
  };
  gateway.setFault("mavu/music/action", fault);
  screen->state().setDescription(QStringLiteral("Песня о море"));
  QTest::mouseClick(screen->createButton(), Qt::LeftButton);
  // Checked with no wait: the click itself must mark the order as being sent, or a second click
  // could start another.
  ASSERT_TRUE(screen->state().sending());
  EXPECT_FALSE(screen->createButton()->isEnabled());
  EXPECT_EQ(screen->createButton()->text(), QStringLiteral("Отправляем…"));
  // The order must have reached the gateway before the screen goes, otherwise there would be
  // nothing held to answer.
  ASSERT_TRUE(until([&] {
    for (const MavuGatewayCall& call : gateway.callsTo("mavu/music/action"))
      if (call.body.value("action") == QLatin1String("song_generate")) return true;
    return false;
  }));
  screen.reset();
  gate->release();
  // The answer arrives to nobody; the stand-in stored the job.
  ASSERT_TRUE(until([&] { return model().songStudio.jobs.value(1001).size() == 6; }));
  // One more turn of the event loop, so anything still queued for the destroyed screen is
  // delivered inside this case.
  QTest::qWait(0);
}

TEST_F(MusicStudioScreen, PicturesOfBothLayouts) {
  MavuThemeController::instance().install();
  for (const auto& [design, name] : mavu::test::kDesigns) {
    MavuAppearance::instance().showForTesting(design);
    open({1200, 820});
    picture(QStringLiteral("wide_%1").arg(QLatin1String(name)));
    screen->state().selectDesktopPanel(true);
    picture(QStringLiteral("wide_works_%1").arg(QLatin1String(name)));
    // Closed before the next size opens, so two screens do not exist at once.
    screen.reset();
    open({480, 900});
    picture(QStringLiteral("narrow_%1").arg(QLatin1String(name)));
    screen->state().selectMobileTab(1);
    picture(QStringLiteral("narrow_works_%1").arg(QLatin1String(name)));
    screen.reset();
  }
  // The design is held by a shared instance, so it is put back for the cases that follow and for
  // the picture below.
  MavuAppearance::instance().showForTesting(MavuDesign::Classic);
  // Set before the screen is built, so the whole layout is made right to left.
  QApplication::setLayoutDirection(Qt::RightToLeft);
  open({1200, 820});
  screen->state().selectDesktopPanel(true);
  picture(QStringLiteral("wide_works_rtl"));
  // The pictures are written for people to look at; no comparison is made here.
  SUCCEED();
}
