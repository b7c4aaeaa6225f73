// The own profile panel over the local gateway: the header from the summary,
// the failure page with its retry and service rows, sign-out and F5.
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabBar>

#include "operations_fixture.h"
#include "screens/profile/profile_panel.h"
#include "screens/profile/profile_panel_state.h"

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
