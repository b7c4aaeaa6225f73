// The mobile edition's update dialog on its own (the desktop program never
// opens it): the package's download from the local gateway into the
// updater's folder, the installer's answer, and every failure's text.
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include "operations_fixture.h"
#include "screens/settings/mavu_social_update_dialog.h"
#include "services/gateway/mavu_api.h"
#include "theme/mavu_reduced_motion.h"

namespace {

// Serves two purposes: the gateway publishes the package under it, and release() builds the
// download address from it. The saved file does not take its name from here, since the folder ends
// up holding mavu-social-77.apk, which carries the build number.
const QString kPath = QStringLiteral("/111111111/MAVU-2.4.1-77.apk");

class SocialUpdateTest : public OperationsFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    // The flag belongs to the whole process, so TearDown switches it off again for the cases that
    // follow.
    mavuSetReducedMotionForTesting(true);
  }
  void TearDown() override { mavuSetReducedMotionForTesting(false); }

  // The size is the caller's to choose, so a case can announce a length that differs from the
  // served one, as 999 against 1000 below.
  SocialRelease release(qint64 size) const {
    SocialRelease out;
    out.latestVersion = QStringLiteral("2.4.1");
    out.build = 77;
    out.size = size;
    out.downloadUri = QUrl(gateway.localhostUrl() + kPath);
    out.changes = {QStringLiteral("Быстрее лента")};
    return out;
  }
  // An updater whose installer answers `answer`, or fails without one.
  MavuUpdaterChannel channel(std::optional<QString> answer) {
    MavuUpdaterChannel out;
    const QString path = folder.path();
    out.downloadDirectory = [path]() -> QCoro::Task<std::optional<QString>> { co_return path; };
    // The build is recorded before the throw, so a failing installer still counts as called. The
    // closure keeps `this`, so the fixture has to outlive the dialog that holds the channel.
    out.installUpdate = [this, answer](qint64 build) -> QCoro::Task<QString> {
      installs.append(build);
      if (!answer) throw std::runtime_error("installer failed");
      co_return *answer;
    };
    return out;
  }
  // Replaces the dialog of an earlier case. The returned pointer is borrowed and stays good until
  // the next open() or reset of `dialog`.
  MavuSocialUpdateDialog* open(qint64 size, MavuUpdaterChannel updater) {
    auto* state = new MavuSocialUpdateState(release(size), api().httpClient(), std::move(updater),
                                            std::chrono::seconds(20));
    dialog = std::make_unique<MavuSocialUpdateDialog>(state);
    dialog->show();
    return dialog.get();
  }
  QStringList filesLeft() const { return QDir(folder.path()).entryList(QDir::Files); }

  QTemporaryDir folder;
  QList<qint64> installs;
  // Declared last so that it is destroyed first, while the folder and the `installs` list its
  // channel writes to still exist.
  std::unique_ptr<MavuSocialUpdateDialog> dialog;
};

TEST_F(SocialUpdateTest, DownloadsIntoTheUpdatersFolderAndHandsTheBuildToTheInstaller) {
  const QByteArray package(300000, 'a');
  gateway.serveMedia(kPath, package, "application/vnd.android.package-archive");
  MavuSocialUpdateDialog* shown = open(package.size(), channel(QStringLiteral("permission")));
  EXPECT_EQ(shown->mainButton()->text(), QStringLiteral("Скачать"));
  EXPECT_EQ(shown->closeButton()->text(), QStringLiteral("Позже"));
  EXPECT_FALSE(shown->progress()->isVisible());
  shown->mainButton()->click();
  // Read straight after the click without running the event loop, so the button has to change
  // within the click itself.
  EXPECT_EQ(shown->mainButton()->text(), QStringLiteral("Скачиваем…"));
  EXPECT_FALSE(shown->mainButton()->isEnabled());
  EXPECT_EQ(shown->closeButton()->text(), QStringLiteral("Отменить"));
  // Both halves are needed: installing() is also false before the installer starts, and `installs`
  // is filled before the installer has answered.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !installs.isEmpty() && !shown->state().installing(); }, 15000));
  EXPECT_EQ(installs, QList<qint64>({77}));
  EXPECT_TRUE(shown->state().downloaded());
  EXPECT_EQ(shown->state().percent(), 100);
  EXPECT_EQ(shown->progress()->accessibleName(), QStringLiteral("Загрузка обновления"));
  EXPECT_EQ(shown->progress()->accessibleDescription(), QStringLiteral("100%"));
  EXPECT_TRUE(shown->permissionLabel()->isVisible());
  EXPECT_EQ(shown->mainButton()->text(), QStringLiteral("Установить"));
  EXPECT_EQ(shown->closeButton()->text(), QStringLiteral("Закрыть"));
  EXPECT_EQ(filesLeft(), QStringList({"mavu-social-77.apk"})) << "no partial file stays";
  QFile saved(QDir(folder.path()).filePath("mavu-social-77.apk"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), package);
}

TEST_F(SocialUpdateTest, EveryFailureSaysSoAndLeavesNoPartialFile) {
  gateway.serveMedia(kPath, QByteArray(1000, 'b'), "application/vnd.android.package-archive");
  struct Case {
    const char* name;
    qint64 size;  // what the release says
    bool absentChannel;
    std::optional<QString> installer;
    QString error;
  };
  const QList<Case> cases = {
      {"length differs", 999, false, "opened", MavuSocialUpdateState::kDownloadFailed},
      {"desktop without an updater", 1000, true, "opened", MavuSocialUpdateState::kDownloadFailed},
      {"installer fails", 1000, false, std::nullopt, MavuSocialUpdateState::kInstallFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MavuSocialUpdateDialog* shown =
        open(c.size, c.absentChannel ? MavuUpdaterChannel::absent() : channel(c.installer));
    shown->mainButton()->click();
    // The error may be set while a busy flag is still up, so the second wait lets the flags fall
    // before the button is checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->state().error().has_value(); }, 15000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !shown->state().downloading() && !shown->state().installing(); }, 15000));
    EXPECT_EQ(shown->errorLabel()->text(), c.error);
    EXPECT_TRUE(shown->errorLabel()->isVisible());
    // This holds for the failed installer too: although the package had arrived, the dialog goes
    // back to offering the download.
    EXPECT_FALSE(shown->state().downloaded());
    EXPECT_EQ(shown->mainButton()->text(), QStringLiteral("Скачать"));
    EXPECT_TRUE(shown->mainButton()->isEnabled());
    // Looks at the suffix only, so a finished package left behind by the installer case is no
    // failure.
    for (const QString& name : filesLeft())
      EXPECT_FALSE(name.endsWith(".part")) << name.toStdString();
    // The next case gets the same path from its channel, so the folder is emptied and then made
    // again under its old name.
    QDir(folder.path()).removeRecursively();
    QDir().mkpath(folder.path());
  }
}

TEST_F(SocialUpdateTest, ClosingDuringTheDownloadEndsItWithoutAPartialFile) {
  // The body is held for 30 seconds, longer than the 15 second waits below, so the file cannot
  // vanish because the download finished.
  MavuGatewayFault stall = MavuGatewayFault::holdBody(std::chrono::seconds(30));
  gateway.serveMedia(kPath, QByteArray(200000, 'c'), "application/vnd.android.package-archive");
  gateway.setFault(kPath, stall);
  MavuSocialUpdateDialog* shown = open(200000, channel(QStringLiteral("opened")));
  shown->mainButton()->click();
  // Closing before a file exists would prove nothing about the cleanup.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !filesLeft().isEmpty(); }, 15000));
  shown->closeButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return filesLeft().isEmpty(); }, 15000));
  EXPECT_TRUE(installs.isEmpty());
  dialog.reset();
}

}  // namespace
