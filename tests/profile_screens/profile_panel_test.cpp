// The own profile panel over the local gateway: the header from the summary,
// the failure page with its retry and service rows, sign-out and F5.
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabBar>

#include "operations_fixture.h"
#include "screens/profile/profile_panel.h"
#include "screens/profile/profile_panel_state.h"
#include "screens/profile/profile_share_sheet.h"
#include "widgets/activity/mavu_activity_card.h"
#include "widgets/activity/mavu_activity_presentation.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_qr_code.h"
#include "widgets/common/mavu_snack_bar.h"

namespace {

class ProfilePanelTest : public OperationsFixture {
 protected:
  void SetUp() override { signInDemo(); }
  void makePanel() {
    panel = std::make_unique<ProfilePanel>(
        api(), [this] { ++logouts; }, [this] { ++diagnostics; });
    panel->resize(480, 800);
    panel->show();
  }
  template <typename T = QWidget>
  T* child(const char* name) {
    return panel->findChild<T*>(QString::fromLatin1(name));
  }
  bool shown(const char* name) {
    QWidget* widget = child(name);
    return widget && widget->isVisibleTo(panel.get());
  }
  void waitLoaded() {
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
          return !panel->state().summarySlot().loading && !panel->state().postsSlot().loading;
        },
        5000));
  }

  std::unique_ptr<ProfilePanel> panel;
  int logouts = 0;
  int diagnostics = 0;
};

TEST_F(ProfilePanelTest, TheHeaderShowsTheNameAndTheCountersOfTheSummary) {
  makePanel();
  waitLoaded();
  const MavuProfileSummary summary = panel->state().summary();
  ASSERT_TRUE(shown("profileContent"));
  EXPECT_FALSE(summary.displayName.isEmpty());
  EXPECT_EQ(child<QLabel>("displayName")->text(), summary.displayName);
  EXPECT_EQ(child<QLabel>("userName")->text(), QStringLiteral("@demo"));
  EXPECT_EQ(child<QLabel>("postsCount")->text(), summary.postsCount);
  EXPECT_EQ(child<QLabel>("friendsCount")->text(), summary.friendsCount);
  EXPECT_NE(summary.postsCount, QStringLiteral("—"));
  EXPECT_NE(summary.friendsCount, QStringLiteral("—"));
  EXPECT_EQ(child<QLabel>("displayName")->textFormat(), Qt::PlainText);
  auto* tabs = child<QTabBar>("profileTabs");
  EXPECT_EQ(tabs->count(), panel->state().showsProfileTab() ? 5 : 4);
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("Публикации"));
  // The service rows stand below the content as well.
  EXPECT_TRUE(shown("logout"));
  EXPECT_TRUE(shown("diagnostics"));

  tabs->setCurrentIndex(3);
  EXPECT_EQ(panel->state().selectedTab(), 3);
  ASSERT_NE(child<QLabel>("biography"), nullptr);
}

TEST_F(ProfilePanelTest, AFailedSummaryShowsItsTextRetryAndTheServiceRows) {
  answerOnce(QStringLiteral("mavu/profile/summary"),
             {{"status", "error"}, {"message", "Сервис недоступен"}}, 500);
  makePanel();
  ASSERT_TRUE(QTest::qWaitFor([this] { return shown("profileFailure"); }, 5000));
  EXPECT_EQ(child<QLabel>("failureText")->text(),
            QStringLiteral("Не удалось загрузить профиль: Сервис недоступен"));
  ASSERT_TRUE(shown("retry"));
  ASSERT_TRUE(shown("logout"));
  ASSERT_TRUE(shown("diagnostics"));
  // Tab goes in reading order: retry, then the two service rows.
  QWidget* retry = child("retry");
  EXPECT_EQ(retry->nextInFocusChain(), child("diagnostics"));
  EXPECT_EQ(child("diagnostics")->nextInFocusChain(), child("logout"));

  QTest::mouseClick(child<QPushButton>("diagnostics"), Qt::LeftButton);
  EXPECT_EQ(diagnostics, 1);
  QTest::mouseClick(child<QPushButton>("retry"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([this] { return shown("profileContent"); }, 5000));
  EXPECT_EQ(gateway.callsTo(QStringLiteral("mavu/profile/summary")).size(), 2);
  EXPECT_EQ(logouts, 0);
}

TEST_F(ProfilePanelTest, TheLogoutRowCallsOnLogoutOnce) {
  makePanel();
  waitLoaded();
  auto* logout = child<QPushButton>("logout");
  QTest::mouseClick(logout, Qt::LeftButton);
  QTest::mouseClick(logout, Qt::LeftButton);
  EXPECT_EQ(logouts, 1);
}

TEST_F(ProfilePanelTest, F5RefreshesTheSummaryAndThePublications) {
  makePanel();
  waitLoaded();
  const auto summaries = gateway.callsTo(QStringLiteral("mavu/profile/summary")).size();
  panel->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
  child("displayName")->setFocus();
  QTest::keyClick(panel.get(), Qt::Key_F5);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return gateway.callsTo(QStringLiteral("mavu/profile/summary")).size() == summaries + 1;
      },
      5000));
  waitLoaded();
}

}  // namespace

// The activity card under the header opens the status editor; a save shows
// on the card at once, and a cleared status brings back "Установить статус".
TEST_F(ProfilePanelTest, TheActivityCardOpensTheStatusEditorAndShowsTheSave) {
  makePanel();
  waitLoaded();
  auto* card = child<MavuActivityCard>("ownActivity");
  ASSERT_NE(card, nullptr);
  const auto before = panel->state().summary().activity;
  const bool hadStatus = before.has_value();
  const QString kind = hadStatus && before->kind() == "coffee" ? "work" : "coffee";
  EXPECT_EQ(card->markIcon(), hadStatus ? "edit" : "add");
  QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 10));
  MavuBottomSheet* sheet = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (sheet = panel->window()->findChild<MavuBottomSheet*>("activityEditorSheet")); },
      5000));
  QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 10));
  EXPECT_EQ(panel->window()->findChildren<MavuBottomSheet*>("activityEditorSheet").size(), 1)
      << "one editor at a time";
  QAbstractButton* chip = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (chip = sheet->findChild<QAbstractButton*>("chip_" + kind)) != nullptr; },
      5000));
  chip->click();
  sheet->findChild<QPushButton*>("saveStatus")->click();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return panel->state().summary().activity &&
               panel->state().summary().activity->kind() == kind;
      },
      5000));
  auto* shown = child<MavuActivityCard>("ownActivity");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->markIcon(), "edit");
  EXPECT_EQ(shown->leadingIcon(), mavuActivityIcon(*panel->state().summary().activity));
}

// The share button opens the profile link as QR code and text; copying puts
// it on the clipboard, closes the sheet and says so. A name the link rule
// refuses shares nothing.
TEST_F(ProfilePanelTest, TheShareSheetCopiesTheProfileLinkAndRefusesOddNames) {
  makePanel();
  waitLoaded();
  auto* share = child<QAbstractButton>("shareProfile");
  ASSERT_NE(share, nullptr);
  ASSERT_TRUE(share->isEnabled());
  EXPECT_EQ(share->toolTip(), "Поделиться профилем");
  share->click();
  auto* sheet = panel->window()->findChild<MavuBottomSheet*>("profileShareSheet");
  ASSERT_NE(sheet, nullptr);
  const QString link = "https://" + api().siteName() + "/demo";
  EXPECT_EQ(sheet->findChild<QLabel*>("shareLink")->text(), link);
  EXPECT_EQ(sheet->findChild<QLabel*>("shareHandle")->text(), "@demo");
  EXPECT_EQ(sheet->findChild<MavuQrCode*>("shareQr")->text(), link);
  sheet->findChild<QAbstractButton*>("shareCopy")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
  EXPECT_FALSE(sheet->isOpen());
  const auto bars = panel->window()->findChildren<MavuSnackBar*>();
  ASSERT_FALSE(bars.isEmpty());
  EXPECT_EQ(bars.last()->text(), "Ссылка на профиль скопирована");

  for (const char* name : {"a", "..", "с пробелом", "Кирилл", "demo user", ""}) {
    EXPECT_EQ(ProfileShareSheet::open(panel.get(), QString::fromUtf8(name), api().siteName()),
              nullptr)
        << name;
  }
}
