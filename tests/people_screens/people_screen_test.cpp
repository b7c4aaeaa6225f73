// The friends tab's page against the local gateway: the list and its search,
// the online switch, answering a request, Enter on a row and the order the
// keyboard walks the page in.
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QtTest/QTest>

#include <ZXing/ReadBarcode.h>

#include "operations_fixture.h"
#include "screens/people/mavu_activity_editor.h"
#include "screens/people/mavu_activity_editor_state.h"
#include "screens/people/mavu_add_friends_state.h"
#include "screens/people/mavu_friend_requests_state.h"
#include "screens/people/mavu_friends_directory.h"
#include "screens/people/mavu_friends_list_model.h"
#include "screens/people/people_screen.h"
#include "services/notifications/mavu_app_lifecycle.h"
#include "services/people/mavu_activity_person.h"
#include "widgets/common/mavu_qr_code.h"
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

// The code as a scanner reads it from a screenshot at a device-pixel ratio.
std::optional<QString> scan(MavuQrCode& code, qreal ratio) {
  QImage shot(code.size() * ratio, QImage::Format_RGB888);
  shot.setDevicePixelRatio(ratio);
  shot.fill(Qt::gray);
  code.render(&shot);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  const ZXing::Result result =
      ZXing::ReadBarcode(ZXing::ImageView(shot.constBits(), shot.width(), shot.height(),
                                          ZXing::ImageFormat::RGB, int(shot.bytesPerLine())),
                         hints);
  if (!result.isValid()) return std::nullopt;
  return QString::fromStdString(result.text());
}

// The width in device pixels of the top-left finder pattern: the first dark
// run of the first row with a dark pixel, 7 modules followed by the light
// separator.
int finderWidth(MavuQrCode& code, qreal ratio) {
  QImage shot(code.size() * ratio, QImage::Format_RGB32);
  shot.setDevicePixelRatio(ratio);
  code.render(&shot);
  for (int y = 0; y < shot.height(); ++y) {
    int x = 0;
    while (x < shot.width() && qGray(shot.pixel(x, y)) > 128) ++x;
    if (x == shot.width()) continue;
    int end = x;
    while (end < shot.width() && qGray(shot.pixel(end, y)) < 128) ++end;
    return end - x;
  }
  return 0;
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
  waitUntil([&] {
    return screen->findChildren<QPushButton*>("accept").size() == 1 &&
           !screen->addFriends().settingsWaiting();
  });
  auto* search = screen->findChild<MavuTextField*>("friendSearch");
  search->lineEdit()->setFocus();
  QStringList order;
  for (int step = 0; step < 9; ++step) {
    QWidget* focused = QApplication::focusWidget();
    order.append(focused ? focused->objectName() : QString());
    QTest::keyClick(focused, Qt::Key_Tab);
  }
  const QString link = screen->findChild<MavuTextField*>("friendLink")->lineEdit()->objectName();
  EXPECT_EQ(order.mid(1), QStringList({"onlineOnly", "friendsList", "accept", "decline", "copyLink",
                                       "openScanner", link, "addFriend"}));
}

TEST_F(PeopleScreenTest, TheOwnQrCodeScansBackToTheOwnProfile) {
  auto screen = show();
  waitUntil([&] { return !screen->addFriends().settingsWaiting(); });
  auto* code = screen->findChild<MavuQrCode*>("ownQr");
  ASSERT_TRUE(code);
  ASSERT_TRUE(code->isVisible());
  const std::optional<QString> link = screen->addFriends().link();
  ASSERT_TRUE(link);
  EXPECT_EQ(*link, "https://" + api().siteName() + "/" + screen->addFriends().handle());
  EXPECT_EQ(screen->findChild<QLabel*>("ownHandle")->text(), "@" + screen->addFriends().handle());
  for (const qreal ratio : {1.0, 2.0}) {
    SCOPED_TRACE(ratio);
    EXPECT_EQ(scan(*code, ratio), link);
    // Modules on whole device pixels: the finder pattern is 7 equal modules.
    const int finder = finderWidth(*code, ratio);
    EXPECT_GT(finder, 0);
    EXPECT_EQ(finder % 7, 0) << finder;
    // The one reading of a scanned text gives the own user name.
    const std::optional<QString> scanned = scan(*code, ratio);
    ASSERT_TRUE(scanned);
    EXPECT_EQ(parseMavuFriendQr(*scanned, api().siteName()), screen->addFriends().handle());
  }

  // Copying puts the same link on the clipboard and says so.
  screen->findChild<QPushButton*>("copyLink")->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), *link);
  auto* notice = screen->window()->findChild<MavuSnackBar*>();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->text(), QStringLiteral("Ссылка на профиль скопирована."));
}

TEST_F(PeopleScreenTest, WithoutAUsableUserNameThereIsNoCodeButAddingStillWorks) {
  answerDataOnce("app/settings", QJsonObject{{"user", QJsonObject{{"user_name", "a"}}}});
  auto screen = show();
  waitUntil([&] { return !screen->addFriends().settingsWaiting(); });
  EXPECT_TRUE(screen->findChild<QLabel*>("noQr")->isVisible());
  EXPECT_FALSE(screen->findChild<MavuQrCode*>("ownQr")->isVisible());
  EXPECT_FALSE(screen->findChild<QPushButton*>("copyLink")->isVisible());
  EXPECT_TRUE(screen->findChild<MavuTextField*>("friendLink")->isEnabled());
}

TEST_F(PeopleScreenTest, ShiftF10OpensTheActionsOfTheCurrentFriend) {
  QList<QPair<QString, QString>> done;
  PeopleScreen::Hooks hooks;
  hooks.openChat = [&](const QJsonObject&, const QString& id) { done.append({"chat", id}); };
  hooks.friendAction = [&](const QString& action, const QJsonObject&, const QString& id) {
    done.append({action, id});
  };
  auto screen = show(std::move(hooks));
  waitUntil([&] { return screen->model().rowCount() == 5; });
  screen->list()->setFocus();
  screen->list()->setCurrentIndex(screen->model().index(0));
  const QString id = screen->model().index(0).data(MavuFriendsListModel::IdRole).toString();
  QStringList titles;
  for (const char* value : {"profile", "chat", "audio", "video", "posts"}) {
    QTest::keyClick(screen->list(), Qt::Key_F10, Qt::ShiftModifier);
    auto* menu = screen->findChild<QMenu*>("friendActions");
    ASSERT_TRUE(menu);
    titles.clear();
    for (QAction* action : menu->actions()) {
      titles.append(action->text());
      if (action->data().toString() == value) action->trigger();
    }
    menu->close();
    delete menu;
  }
  EXPECT_EQ(titles, QStringList({"Открыть профиль", "Написать", "Аудиозвонок", "Видеозвонок",
                                 "Публикации"}));
  const QList<QPair<QString, QString>> expected = {
      {"profile", id}, {"chat", id}, {"audio", id}, {"video", id}, {"posts", id}};
  EXPECT_EQ(done, expected);
}

TEST_F(PeopleScreenTest, ShowMoreAsksForTheNextPageOfRequests) {
  for (int i = 0; i < 11; ++i) {
    model().friendRequests.append(
        {model().nextId(), i % 2 ? 1005 : 1006, 1001, MavuServiceModel::now()});
  }
  auto screen = show();
  auto* more = screen->findChild<QPushButton*>("moreRequests");
  ASSERT_TRUE(more);
  waitUntil([&] { return screen->requests().cursor().has_value() && more->isVisible(); });
  EXPECT_EQ(screen->requests().requests().size(), 10);
  const QString cursor = *screen->requests().cursor();
  more->click();
  waitUntil([&] { return screen->requests().requests().size() == 12 && !more->isVisible(); });
  EXPECT_EQ(lastCall("mavu/friends/requests").query.value("before").toString(), cursor);
  EXPECT_EQ(screen->findChildren<QPushButton*>("accept").size(), 12);
}

TEST_F(PeopleScreenTest, TheStatusEditorTakes60EmojiAndRefusesEscWhileSaving) {
  MavuActivityEditorState state(api(), std::nullopt);
  MavuActivityEditor editor(state);
  editor.resize(480, 700);
  editor.show();
  int dismissed = 0;
  QObject::connect(&editor, &MavuActivityEditor::dismissed, [&] { ++dismissed; });
  auto loading = state.loadCatalog();
  mavuWait(std::move(loading));
  auto* custom = editor.findChild<QAbstractButton*>("chip_custom");
  ASSERT_TRUE(custom);
  custom->click();
  auto* field = editor.findChild<MavuTextField*>("customText");
  ASSERT_TRUE(field->isVisible());
  field->lineEdit()->setFocus();
  const QString emoji = QStringLiteral("🎸");
  // Typed one key at a time, as a keyboard sends non-Latin text.
  for (int i = 0; i < 61; ++i) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, emoji);
    QApplication::sendEvent(field->lineEdit(), &press);
  }
  EXPECT_EQ(state.customText(), emoji.repeated(60));
  EXPECT_EQ(editor.findChild<QLabel*>("customCounter")->text(), "60/60");
  auto* save = editor.findChild<QPushButton*>("saveStatus");
  ASSERT_TRUE(save->isEnabled());

  auto gate = std::make_shared<MavuGatewayGate>();
  MavuGatewayFault held = MavuGatewayFault::held(gate);
  held.times = 1;
  gateway.setFault("mavu/profile/activity", held);
  std::optional<MavuActivityStatus> saved;
  QObject::connect(&state, &MavuActivityEditorState::saved,
                   [&](const std::optional<MavuActivityStatus>& status) { saved = status; });
  save->click();
  ASSERT_TRUE(state.saving());
  QTest::keyClick(&editor, Qt::Key_Escape);
  EXPECT_EQ(dismissed, 0) << "Esc waits out the save";
  EXPECT_FALSE(editor.findChild<QAbstractButton*>("closeEditor")->isEnabled());
  gate->release();
  waitUntil([&] { return saved.has_value(); });
  EXPECT_EQ(saved->text(), emoji.repeated(60));

  MavuActivityEditorState idle(api(), std::nullopt);
  MavuActivityEditor other(idle);
  QObject::connect(&other, &MavuActivityEditor::dismissed, [&] { ++dismissed; });
  QTest::keyClick(&other, Qt::Key_Escape);
  EXPECT_EQ(dismissed, 1);
}
