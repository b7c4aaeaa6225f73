// The local video studio: its state's rules and folders, a generation over
// an engine folder of stand-ins driven through the screen, and its pictures
// in every design and right to left.
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include "base/mavu_launch.h"
#include "mavu_test_wait.h"
#include "screens/video_studio/mavu_local_video_screen.h"
#include "screens/video_studio/mavu_local_video_state.h"
#include "screens/video_studio/mavu_video_controls.h"
#include "services/appearance/mavu_appearance.h"
#include "services/preferences/mavu_preferences.h"
#include "services/video_studio/mavu_video_pc_host.h"
#include "services/video_studio/mavu_video_preferences.h"
#include "services/video_studio/mavu_video_timings.h"
#include "support/test_designs.h"
#include "support/test_paths.h"
#include "theme/mavu_theme_controller.h"
#include "video_engine_folder.h"

namespace {

// The state has read its folders.
void mavuWaitState(MavuLocalVideoState& state) {
  // Starts the reading without waiting for its task; the loop below follows the loading flag
  // instead.
  mavuLaunch(&state, state.loadFolders(), "Folders");
  // The signal also tells of other changes, so the flag is checked again after each one. It is
  // checked before the first wait too, in case the folders were already read.
  QSignalSpy changed(&state, &MavuLocalVideoState::changed);
  while (state.loading()) ASSERT_TRUE(changed.wait(10000));
}

class LocalVideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    MavuPreferences::useFileForTesting(root.filePath(QStringLiteral("prefs.ini")));
    // The timings are shared by the whole program, so they are put back to their defaults before
    // each test.
    mavuVideoTimings() = MavuVideoTimings{};
    engine = root.filePath(QStringLiteral("engine"));
    ASSERT_TRUE(mavu::test::installVideoEngine(engine, qEnvironmentVariable("MAVU_VIDEO_STANDIN")));
    scenario = root.filePath(QStringLiteral("scenario"));
    // The path is set for every test, but the file exists only after writeScenario. Without it the
    // engine simply makes its clip.
    qputenv("MAVU_VIDEO_STANDIN_SCENARIO", QFile::encodeName(scenario));
  }
  void TearDown() override {
    qunsetenv("MAVU_VIDEO_STANDIN_SCENARIO");
    // The running mark is shared by the process, so a generation left over here would reach into
    // the next test.
    EXPECT_FALSE(MavuVideoJob::generationRunning());
  }

  void writeScenario(const QString& text) {
    QFile file(scenario);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
  }

  // Runs the event loop until the state's condition holds.
  static void waitFor(MavuLocalVideoState& state, const std::function<bool()>& condition) {
    // The condition is looked at again after each change signal, so it must depend on something
    // the state announces. The 60 seconds are allowed between two signals, not for the whole wait.
    QSignalSpy changed(&state, &MavuLocalVideoState::changed);
    while (!condition()) ASSERT_TRUE(changed.wait(60000));
  }

  QString photo() {
    const QString path = root.filePath(QStringLiteral("cat.png"));
    QImage image(120, 90, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    EXPECT_TRUE(image.save(path));
    return path;
  }

  // Declared first and so destroyed last: the folder is removed after the host is gone.
  QTemporaryDir root;
  QString engine;
  QString scenario;
  MavuVideoPcHost host;
};

TEST_F(LocalVideoTest, WhatCanBeMadeAndHowTheChoicesRead) {
  MavuLocalVideoState state(host, host.linkFor(nullptr));
  mavuWaitState(state);
  EXPECT_FALSE(state.canGenerate());
  // Blanks alone do not count as a prompt.
  state.setPrompt(QStringLiteral("   "));
  EXPECT_FALSE(state.canGenerate());
  state.setPrompt(QStringLiteral("кот"));
  EXPECT_TRUE(state.canGenerate());
  state.setPhotoMode(true);
  EXPECT_FALSE(state.canGenerate()) << "no photo, whatever the prompt";
  state.setPrompt(QString());
  state.setPhoto(photo());
  EXPECT_TRUE(state.canGenerate()) << "a photo and no prompt";

  state.setPreset(MavuVideoPreset::detail);
  EXPECT_EQ(state.summary(), QStringLiteral("384 × 224 · 17 кадров · MP4 без звука"));
  EXPECT_EQ(state.baseLine(), QStringLiteral("Основная модель · Основа: Wan 2.1 VACE"));
  // Changing the model also puts the preset back from detail to quick, which is why the size and
  // the frame count in the summary change with it.
  state.setModel(MavuVideoModel::ltx);
  EXPECT_EQ(state.preset(), MavuVideoPreset::quick);
  EXPECT_EQ(state.summary(), QStringLiteral("320 × 192 · 9 кадров · MP4 без звука"));
  EXPECT_EQ(state.baseLine(), QString::fromUtf8("Основа: LTX\u2011Video 2B Distilled"));
  state.setModel(MavuVideoModel::wanPro);
  // The choice of this model is not taken, and the one before it stays.
  EXPECT_EQ(state.model(), MavuVideoModel::ltx);

  // The link made without a window reports nobody as signed in, so the switch is disabled and off,
  // whatever the host itself says.
  EXPECT_EQ(state.hostSubtitle(), QStringLiteral("Войдите в аккаунт в клиенте MAVU."));
  EXPECT_FALSE(state.hostSwitchEnabled());
  EXPECT_FALSE(state.hostSwitchOn());
  EXPECT_FALSE(state.phoneAvailable()) << "no bridge in this build";
  MavuVideoHostLink link;
  link.signedIn = [] { return true; };
  MavuLocalVideoState signedIn(host, link);
  // With an account the line and the switch show the host's own status.
  EXPECT_EQ(signedIn.hostSubtitle(), host.status());
  EXPECT_TRUE(signedIn.hostSwitchEnabled());
  EXPECT_EQ(signedIn.hostSwitchOn(), host.enabled());
}

TEST_F(LocalVideoTest, StoredFoldersAreUsedOnlyWhenTheyHoldAnEngine) {
  const QString half = root.filePath(QStringLiteral("half"));
  QDir().mkpath(half + QStringLiteral("/engine"));
  // An engine folder holding a single empty file is not enough to be used; the state falls back to
  // the default folder.
  QFile(half + QStringLiteral("/engine/ffmpeg.exe")).open(QIODevice::WriteOnly);
  MavuPreferences::setValue(kMavuVideoEngineFolderKey, half);
  {
    MavuLocalVideoState state(host, host.linkFor(nullptr));
    mavuWaitState(state);
    EXPECT_EQ(state.engineFolder(), mavuVideoDefaultFolder());
  }
  MavuPreferences::setValue(kMavuVideoEngineFolderKey, engine);
  MavuPreferences::setValue(kMavuVideoOutputFolderKey, root.filePath(QStringLiteral("clips")));
  MavuLocalVideoState state(host, host.linkFor(nullptr));
  mavuWaitState(state);
  EXPECT_EQ(state.engineFolder(), engine);
  EXPECT_EQ(state.outputFolder(), root.filePath(QStringLiteral("clips")));
  EXPECT_EQ(state.folderLine(), QStringLiteral("Движок · ") + engine +
                                    QStringLiteral("\nВидео · ") +
                                    root.filePath(QStringLiteral("clips")));
}

TEST_F(LocalVideoTest, ChosenFoldersAreKeptOrExplained) {
  MavuLocalVideoState state(host, host.linkFor(nullptr));
  mavuWaitState(state);
  const QString before = state.engineFolder();
  mavuWait(state.chooseEngineFolder(root.filePath(QStringLiteral("nothing"))));
  // A folder without an engine is refused with an explanation, and the one in use stays.
  EXPECT_EQ(state.engineFolder(), before);
  EXPECT_EQ(state.error(), QStringLiteral("В выбранной папке нет движка MAVU. Текущая папка "
                                          "сохранена. Для MP4 используйте «Сохранять в…»."));
  mavuWait(state.chooseEngineFolder(engine));
  EXPECT_EQ(state.engineFolder(), engine);
  EXPECT_FALSE(state.error().has_value());
  EXPECT_EQ(MavuPreferences::value(kMavuVideoEngineFolderKey).toString(), engine);
  // No output folder was chosen, so it follows the engine folder.
  EXPECT_EQ(state.outputFolder(), engine + QStringLiteral("/output"));

  // Makes storing fail. The chosen folder is still used for this run, and the error speaks of the
  // next start.
  state.setStoreFolder([](const QString&, const QString&) { return false; });
  state.chooseOutputFolder(root.filePath(QStringLiteral("clips")));
  EXPECT_EQ(state.outputFolder(), root.filePath(QStringLiteral("clips")));
  EXPECT_EQ(state.error(), QStringLiteral("Не удалось запомнить папку для следующего запуска."));
}

TEST_F(LocalVideoTest, TheScreenMakesAClipAndStopsOnRequest) {
  MavuPreferences::setValue(kMavuVideoEngineFolderKey, engine);
  auto* state = new MavuLocalVideoState(host, host.linkFor(nullptr));
  MavuLocalVideoScreen screen(state);
  // The screen now owns the state and deletes it, so the test must not. The state is a bare
  // pointer until this line.
  state->setParent(&screen);
  screen.resize(720, 1100);
  screen.show();
  waitFor(*state, [state] { return !state->loading(); });
  auto* generate = screen.findChild<QPushButton*>(QStringLiteral("generate"));
  EXPECT_FALSE(generate->isEnabled());
  // Typed into the field rather than set on the state, so the way from the widget to the state is
  // tested too.
  QTest::keyClicks(screen.findChild<QPlainTextEdit*>(QStringLiteral("prompt")),
                   QStringLiteral("A boat on a lake"));
  EXPECT_EQ(state->prompt(), QStringLiteral("A boat on a lake"));
  ASSERT_TRUE(generate->isEnabled());
  QTest::mouseClick(generate, Qt::LeftButton);
  EXPECT_TRUE(state->generating());
  EXPECT_FALSE(screen.findChild<QComboBox*>(QStringLiteral("model"))->isEnabled());
  QStringList percentages;
  QObject::connect(state, &MavuLocalVideoState::changed, &screen, [&] {
    // The progress text is gone once the clip is made, so it is collected at each change for the
    // check below.
    if (state->progress()) percentages << screen.findChild<MavuVideoProgress*>("progress")->text();
  });
  waitFor(*state, [state] { return !state->generating(); });
  // Stops the test before the result is read, and prints the state's error as the reason.
  ASSERT_TRUE(state->result().has_value()) << state->error().value_or(QString()).toStdString();
  EXPECT_TRUE(percentages.contains(QStringLiteral("✦ Создание кадров… 50%")));
  EXPECT_TRUE(screen.findChild<QWidget*>(QStringLiteral("result"))->isVisibleTo(&screen));
  EXPECT_EQ(screen.findChild<QLabel*>(QStringLiteral("resultPath"))->text(), *state->result());
  QApplication::processEvents();
  screen.grab().save(QDir(mavu::test::outputDir("video_studio")).filePath("local_result.png"));

  // The engine names its stage and then hangs, so the generation cannot end by itself before the
  // stop button is pressed.
  writeScenario(QStringLiteral("sd: print MAVU_STAGE=generating\\n\nsd: hang\n"));
  QTest::mouseClick(generate, Qt::LeftButton);
  waitFor(*state, [state] { return state->stage() == QStringLiteral("Создание кадров…"); });
  auto* stop = screen.findChild<QPushButton*>(QStringLiteral("stop"));
  ASSERT_TRUE(stop->isVisibleTo(&screen));
  QTest::mouseClick(stop, Qt::LeftButton);
  // The state changes at once, while the process is still being ended, and the disabled button
  // keeps a second stop from being asked.
  EXPECT_EQ(state->stage(), QStringLiteral("Остановка…"));
  EXPECT_FALSE(stop->isEnabled());
  waitFor(*state, [state] { return !state->generating(); });
  EXPECT_EQ(state->stage(), QStringLiteral("Генерация остановлена."));
  // A stop that was asked for is not an error, and the clip of the first run is no longer shown as
  // the result.
  EXPECT_FALSE(state->error().has_value());
  EXPECT_FALSE(state->result().has_value());
}

TEST_F(LocalVideoTest, LeavingDuringAGenerationStopsIt) {
  MavuPreferences::setValue(kMavuVideoEngineFolderKey, engine);
  writeScenario(QStringLiteral("sd: print MAVU_STAGE=generating\\n\nsd: hang\n"));
  auto state = std::make_unique<MavuLocalVideoState>(host, host.linkFor(nullptr));
  mavuWaitState(*state);
  state->setPrompt(QStringLiteral("x"));
  auto generating = state->generate();
  waitFor(*state, [&] { return state->stage() == QStringLiteral("Создание кадров…"); });
  // The state goes while its generate task is still waiting. The task must finish all the same,
  // and the process-wide mark must be cleared.
  state.reset();
  mavuWait(std::move(generating));
  EXPECT_FALSE(MavuVideoJob::generationRunning());
}

TEST_F(LocalVideoTest, PicturesInEveryDesignAndRightToLeft) {
  MavuPreferences::setValue(kMavuVideoEngineFolderKey, engine);
  for (const auto& design : mavu::test::kDesigns) {
    MavuAppearance::instance().showForTesting(design.design);
    MavuThemeController::instance().apply();
    // Both directions for each design. A new state and screen are built per picture, so nothing
    // carries over from the one before.
    for (const bool rtl : {false, true}) {
      auto* state = new MavuLocalVideoState(host, host.linkFor(nullptr));
      MavuLocalVideoScreen screen(state);
      state->setParent(&screen);
      screen.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
      screen.resize(720, 1100);
      screen.show();
      waitFor(*state, [state] { return !state->loading(); });
      state->setPhotoMode(true);
      state->setPhoto(photo());
      QApplication::processEvents();
      const QString name = QStringLiteral("local_") + QString::fromLatin1(design.name) +
                           (rtl ? QStringLiteral("_rtl") : QString()) + QStringLiteral(".png");
      // Checks that the picture could be saved, not how it looks.
      EXPECT_TRUE(screen.grab().save(QDir(mavu::test::outputDir("video_studio")).filePath(name)));
    }
  }
  // Appearance and theme are shared by the program and would otherwise stay on the last design.
  MavuAppearance::instance().resetForTesting();
  MavuThemeController::instance().apply();
}

}  // namespace
