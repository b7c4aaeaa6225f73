// The friends tab's page against the local gateway: the list and its search,
// the online switch, answering a request, Enter on a row and the order the
// keyboard walks the page in.
#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QtTest/QTest>

#include "operations_fixture.h"
#include "screens/people/mavu_friend_requests_state.h"
#include "screens/people/mavu_friends_directory.h"
#include "screens/people/mavu_friends_list_model.h"
#include "screens/people/people_screen.h"
#include "services/notifications/mavu_app_lifecycle.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_switch.h"
#include "widgets/common/mavu_text_field.h"

using namespace std::chrono_literals;

namespace {

template <typename Predicate>
void waitUntil(Predicate predicate) {
  ASSERT_TRUE(QTest::qWaitFor(predicate, 5000));
}

QStringList shownHandles(const MavuFriendsListModel& model) {
  QStringList out;
  for (int row = 0; row < model.rowCount(); ++row) {
    out.append(model.record(row).value("user_name").toString());
  }
  return out;
}

}  // namespace

class PeopleScreenTest : public OperationsFixture {
 protected:
  void SetUp() override {
    signInDemo();
    lifecycle.report(MavuLifecycleState::resumed);
  }

  std::unique_ptr<PeopleScreen> show(PeopleScreen::Hooks hooks = {}) {
    hooks.timings.poll = 1h;
    auto screen = std::make_unique<PeopleScreen>(api(), &lifecycle, std::move(hooks));
    screen->resize(480, 900);
    screen->show();
    return screen;
  }

  MavuAppLifecycle lifecycle;
};

TEST_F(PeopleScreenTest, ListsFriendsAndNarrowsBySearchAndOnlineSwitch) {
  auto screen = show();
  waitUntil([&] { return screen->model().rowCount() == 5; });
  EXPECT_TRUE(screen->list()->isVisible());
  // Online friends first (ivan and maria), then by name.
  EXPECT_EQ(shownHandles(screen->model()).mid(0, 2), QStringList({"ivan", "maria"}));

  auto* search = screen->findChild<MavuTextField*>("friendSearch");
  ASSERT_TRUE(search);
  search->lineEdit()->setText("мари");
  EXPECT_EQ(shownHandles(screen->model()), QStringList({"maria"}));
  search->setText("nobody");
  EXPECT_EQ(screen->model().rowCount(), 0);
  auto* empty = screen->findChild<QLabel*>("friendsEmpty");
  EXPECT_TRUE(empty->isVisible());
  EXPECT_EQ(empty->text(), QStringLiteral("Никого не нашли"));
  search->setText(QString());

  // The switch swaps the directory for the online one; the query stays.
  const qsizetype loads = callCount("mavu/friends");
  screen->findChild<MavuSwitch*>("onlineOnly")->click();
  EXPECT_TRUE(screen->directory().onlineOnly());
  waitUntil([&] { return callCount("mavu/friends") > loads && !screen->directory().waiting(); });
  EXPECT_EQ(shownHandles(screen->model()), QStringList({"ivan", "maria"}));
}

TEST_F(PeopleScreenTest, APollKeepsTheCurrentRowAndHiddenStopsPolling) {
  auto screen = show();
  waitUntil([&] { return screen->model().rowCount() == 5; });
  QListView* list = screen->list();
  const QModelIndex maria = screen->model().index(1);
  list->setCurrentIndex(maria);
  // maria goes offline: rows move, the current row follows her.
  model().lastSeen.remove(1004);
  auto reloading = screen->directory().refresh();
  mavuWait(std::move(reloading));
  EXPECT_EQ(list->currentIndex().data(MavuFriendsListModel::IdRole).toString(), "1004");

  const qsizetype loads = callCount("mavu/friends");
  lifecycle.report(MavuLifecycleState::hidden);
  lifecycle.report(MavuLifecycleState::resumed);
  // Back in the foreground: one reload at once.
  waitUntil([&] { return callCount("mavu/friends") == loads + 1; });
  screen->hide();
  lifecycle.report(MavuLifecycleState::hidden);
  lifecycle.report(MavuLifecycleState::resumed);
  QTest::qWait(50);
  EXPECT_EQ(callCount("mavu/friends"), loads + 1) << "a hidden page reloads nothing";
}

TEST_F(PeopleScreenTest, AcceptingARequestRemovesItAndSaysSo) {
  auto screen = show();
  waitUntil([&] { return screen->findChildren<QPushButton*>("accept").size() == 1; });
  QPushButton* accept = screen->findChildren<QPushButton*>("accept").first();
  EXPECT_EQ(accept->accessibleName(), QStringLiteral("Принять: Дмитрий Соколов"));
  accept->click();
  waitUntil([&] { return screen->requests().requests().isEmpty(); });
  EXPECT_EQ(lastCall("user/connect").body,
            QJsonObject({{"do", "friend-accept"}, {"id", "1007"}, {"uid", "0"}}));
  waitUntil([&] { return screen->findChildren<QPushButton*>("accept").isEmpty(); });
  EXPECT_FALSE(screen->findChild<QLabel*>("requestsTitle")->isVisible());
  auto* notice = screen->window()->findChild<MavuSnackBar*>();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->text(), QStringLiteral("Заявка принята"));
}

TEST_F(PeopleScreenTest, EnterOpensTheChatOfAFriendWithAValidIdOnly) {
  struct Case {
    QJsonValue userId;
    std::optional<QString> opened;
  };
  const QList<Case> cases = {
      {QJsonValue(1003), QStringLiteral("1003")},
      {QJsonValue("1003"), QStringLiteral("1003")},
      {QJsonValue("0012"), std::nullopt},
      {QJsonValue("+12"), std::nullopt},
      {QJsonValue(0), std::nullopt},
  };
  for (const Case& c : cases) {
    answerDataOnce("mavu/friends",
                   QJsonObject{{"items", QJsonArray{QJsonObject{{"user_id", c.userId},
                                                                {"user_name", "ivan"},
                                                                {"full_name", "Иван Петров"}}}}});
    std::optional<QString> opened;
    PeopleScreen::Hooks hooks;
    hooks.openChat = [&](const QJsonObject&, const QString& id) { opened = id; };
    auto screen = show(std::move(hooks));
    waitUntil([&] { return screen->model().rowCount() == 1; });
    screen->list()->setFocus();
    screen->list()->setCurrentIndex(screen->model().index(0));
    QTest::keyClick(screen->list(), Qt::Key_Return);
    EXPECT_EQ(opened, c.opened) << c.userId.toVariant().toString().toStdString();
  }
}

// The request rows are made after the page was built; Tab still reaches them
// in reading order, also after an answer rebuilds them.
TEST_F(PeopleScreenTest, TabWalksThePageInReadingOrder) {
  auto screen = show();
  waitUntil([&] { return screen->findChildren<QPushButton*>("accept").size() == 1; });
  auto* search = screen->findChild<MavuTextField*>("friendSearch");
  search->lineEdit()->setFocus();
  QStringList order;
  for (int step = 0; step < 6; ++step) {
    QWidget* focused = QApplication::focusWidget();
    order.append(focused ? focused->objectName() : QString());
    QTest::keyClick(focused, Qt::Key_Tab);
  }
  const QString link = screen->findChild<MavuTextField*>("friendLink")->lineEdit()->objectName();
  EXPECT_EQ(order.mid(1), QStringList({"onlineOnly", "friendsList", "accept", "decline", link}));
}
