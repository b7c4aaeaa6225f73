// The friends tab's pages against the local gateway: the four tabs, the list
// with its search, counts and empty states, answering requests (also for one
// requester), Enter and Shift+F10 on a row, the own QR code and the order the
// keyboard walks each page in.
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
#include <QSignalSpy>
#include <QtTest/QTest>

#include <ZXing/ReadBarcode.h>

#include "l10n/mavu_localizations.h"
#include "l10n/mavu_text.h"
#include "operations_fixture.h"
#include "screens/people/add_friends_qr_panel.h"
#include "screens/people/friends_directory_panel.h"
#include "screens/people/mavu_activity_editor.h"
#include "screens/people/mavu_activity_editor_state.h"
#include "screens/people/mavu_add_friends_state.h"
#include "screens/people/mavu_friend_requests.h"
#include "screens/people/mavu_friend_requests_state.h"
#include "screens/people/mavu_friends_directory.h"
#include "screens/people/mavu_friends_list_model.h"
#include "screens/people/mavu_people_texts.h"
#include "screens/people/people_screen.h"
#include "services/appearance/mavu_appearance.h"
#include "services/notifications/mavu_app_lifecycle.h"
#include "services/people/mavu_activity_person.h"
#include "support/test_designs.h"
#include "support/test_paths.h"
#include "support/test_wait_until.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_qr_code.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_text_field.h"
#include "widgets/common/mavu_tour_targets.h"

using namespace std::chrono_literals;

namespace {

using mavu::test::waitUntil;

// Goes by row order, so comparing its result with a list checks the sorting as well as the
// filtering.
QStringList shownHandles(const MavuFriendsListModel& model) {
  QStringList out;
  for (int row = 0; row < model.rowCount(); ++row) {
    out.append(model.record(row).handle());
  }
  return out;
}

// What a scanner reads in a picture: the one QR code's text, none without one.
std::optional<QString> decode(const QImage& picture) {
  // Three bytes a pixel, which is what ImageFormat::RGB tells the reader to expect. QImage pads
  // each line to a multiple of four bytes, so the stride is passed along: a picture 481 pixels
  // wide has 1443 bytes of pixels in a line of 1444, and without the stride each row would be read
  // one byte further off.
  const QImage shot = picture.convertToFormat(QImage::Format_RGB888);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  const ZXing::Result result =
      ZXing::ReadBarcode(ZXing::ImageView(shot.constBits(), shot.width(), shot.height(),
                                          ZXing::ImageFormat::RGB, int(shot.bytesPerLine())),
                         hints);
  // No code gives nullopt and not an empty string, so a failed scan can never compare equal to a
  // link that happens to be empty.
  if (!result.isValid()) return std::nullopt;
  return QString::fromStdString(result.text());
}

// The code alone as a scanner reads it at a device-pixel ratio.
std::optional<QString> scan(MavuQrCode& code, qreal ratio) {
  // The image is sized in device pixels and then told its ratio, so the widget still paints in
  // logical coordinates and fills it. At ratio 2.0 a code of 200 logical pixels makes an image of
  // 400; without setDevicePixelRatio the code would cover just the top-left quarter.
  QImage shot(code.size() * ratio, QImage::Format_RGB888);
  shot.setDevicePixelRatio(ratio);
  shot.fill(Qt::gray);
  code.render(&shot);
  return decode(shot);
}

// A screenshot of the whole window: what the window shows at its own
// device-pixel ratio, or drawn again at `ratio`.
QImage windowShot(QWidget& window, std::optional<qreal> ratio = std::nullopt) {
  // A grab already carries the window's own device-pixel ratio. The path below repaints the
  // widgets at the new ratio instead of enlarging a picture, so text and code are drawn with the
  // finer pixels.
  if (!ratio) return window.grab().toImage();
  QImage shot(window.size() * *ratio, QImage::Format_RGB32);
  shot.setDevicePixelRatio(*ratio);
  shot.fill(Qt::black);
  window.render(&shot);
  return shot;
}

// The width in device pixels of the top-left finder pattern: the first dark
// run of the first row with a dark pixel, 7 modules followed by the light
// separator.
int finderWidth(MavuQrCode& code, qreal ratio) {
  QImage shot(code.size() * ratio, QImage::Format_RGB32);
  shot.setDevicePixelRatio(ratio);
  code.render(&shot);
  // Rows without a dark pixel are the light margin above the code and are skipped. The first other
  // row is the top edge of the finder pattern, which is dark over all its 7 modules: at 3 device
  // pixels a module the run is 21 pixels long, then the separator ends it.
  for (int y = 0; y < shot.height(); ++y) {
    int x = 0;
    while (x < shot.width() && qGray(shot.pixel(x, y)) > 128) ++x;
    if (x == shot.width()) continue;
    int end = x;
    while (end < shot.width() && qGray(shot.pixel(end, y)) < 128) ++end;
    return end - x;
  }
  // A picture without a dark pixel gives 0, which is also divisible by 7, so a caller has to check
  // for more than 0 before it looks at the remainder.
  return 0;
}

// Keeps what the status sheet gave back.
QCoro::Task<void> keepResult(QCoro::Task<std::optional<MavuActivityEditorResult>> task,
                             std::optional<std::optional<MavuActivityEditorResult>>* out) {
  // The outer optional says whether the sheet has finished, the inner one whether it gave a
  // result, so a sheet closed without a choice can be told from one still open. The task is taken
  // by value and lives in this coroutine; `out` is written after the wait and must outlive it.
  auto result = co_await std::move(task);
  *out = std::move(result);
}

}  // namespace

// The fixture signs in the demo user and puts the app in the foreground before each test, then
// builds screens that talk to the local gateway. Tests change the service's data through model(),
// wait for the page to catch up, and compare the widgets and the recorded calls. Screens keep a
// pointer to the fixture's lifecycle, so they are made as locals of a test and are gone before it.
class PeopleScreenTest : public OperationsFixture {
 protected:
  void SetUp() override {
    signInDemo();
    lifecycle.report(MavuLifecycleState::resumed);
  }

  // Builds and shows a screen whose owner is the caller. The poll interval is set here to an hour,
  // over whatever the hooks carry, so no timed reload falls into a test that counts calls; reloads
  // then come from what the test itself does.
  std::unique_ptr<PeopleScreen> show(PeopleScreen::Hooks hooks = {}) {
    hooks.timings.poll = 1h;
    auto screen = std::make_unique<PeopleScreen>(MavuPeopleStates(MavuPeopleOperations(api())),
                                                 &lifecycle, std::move(hooks));
    screen->resize(480, 900);
    screen->show();
    return screen;
  }

  // Gives the panel of the tab selected at the moment of the call. After clickTab it has to be
  // asked again, because a reference taken earlier still means the earlier tab's page.
  static FriendsDirectoryPanel& panel(const PeopleScreen& screen) {
    FriendsDirectoryPanel* panel = screen.directoryPanel();
    EXPECT_TRUE(panel);
    return *panel;
  }

  // Finds the tab by its number in the button's object name, so the PeopleScreen tab constants
  // must match these names. A missing button ends this helper and fails the test, but the calling
  // test runs on.
  static void clickTab(PeopleScreen& screen, int index) {
    auto* tab = screen.findChild<QPushButton*>(QStringLiteral("peopleTab%1").arg(index));
    ASSERT_TRUE(tab);
    tab->click();
  }

  // A missing label, a hidden one and one without text all give the empty string. Visibility takes
  // in the parents too, so the root must have been shown before a text can be read.
  static QString labelText(const QWidget& root, const char* name) {
    auto* label = root.findChild<QLabel*>(name);
    return label && label->isVisible() ? label->text() : QString();
  }

  MavuAppLifecycle lifecycle;
};

TEST_F(PeopleScreenTest, ListsFriendsAndNarrowsBySearchWithTheCounts) {
  auto screen = show();
  // The list is loaded through the event loop after showing, so the test waits for the five demo
  // friends before it looks at anything.
  waitUntil([&] { return panel(*screen).model().rowCount() == 5; });
  FriendsDirectoryPanel& all = panel(*screen);
  EXPECT_TRUE(all.list()->isVisible());
  // Online friends first (ivan and maria), then by name.
  EXPECT_EQ(shownHandles(all.model()).mid(0, 2), QStringList({"ivan", "maria"}));
  EXPECT_EQ(labelText(all, "allCount"), QStringLiteral("Друзья: 5"));
  EXPECT_EQ(labelText(all, "onlineCount"), QStringLiteral("Онлайн: 2"));

  auto* search = all.findChild<MavuTextField*>("friendSearch");
  ASSERT_TRUE(search);
  // The blanks around the text and its capitals must not matter: the trimmed, case-blind match
  // still leaves maria as the one row.
  search->lineEdit()->setText("  МАРИ ");
  EXPECT_EQ(shownHandles(all.model()), QStringList({"maria"}));
  // The count is the whole list's, not the rows shown.
  EXPECT_EQ(labelText(all, "allCount"), QStringLiteral("Друзья: 5"));
  auto* clear = all.findChild<QAbstractButton*>("clearSearch");
  ASSERT_TRUE(clear->isVisible());
  // A query that matches nobody empties the rows while the loaded friends stay, so clearing it
  // brings all five back without waiting for a load.
  search->setText("nobody");
  EXPECT_EQ(all.model().rowCount(), 0);
  EXPECT_EQ(labelText(all, "emptyTitle"), QStringLiteral("Никого не найдено"));
  EXPECT_TRUE(all.findChild<QPushButton*>("emptyRefresh")->isVisible());
  clear->click();
  EXPECT_EQ(search->text(), QString());
  EXPECT_EQ(all.model().rowCount(), 5);

  // The online tab is a directory of its own with its own load and search.
  const qsizetype loads = callCount("mavu/friends");
  clickTab(*screen, PeopleScreen::online);
  EXPECT_EQ(screen->currentTab(), PeopleScreen::online);
  FriendsDirectoryPanel& online = panel(*screen);
  EXPECT_TRUE(online.directory().onlineOnly());
  waitUntil([&] { return callCount("mavu/friends") > loads && !online.directory().waiting(); });
  EXPECT_EQ(shownHandles(online.model()), QStringList({"ivan", "maria"}));
  // The query typed on the first tab must not have travelled over to this one.
  EXPECT_EQ(online.findChild<MavuTextField*>("friendSearch")->text(), QString());
}

TEST_F(PeopleScreenTest, EmptyStatesSayWhatIsMissingAndAddSwitchesToTheAddTab) {
  struct Case {
    int tab;
    QString query;
    QString title;
    QString text;
    bool refresh;
  };
  // All three cases load an empty list, so the tab and the query alone decide the text. The last
  // two share a tab: with "ivan" typed the search message takes the place of the one about nobody
  // being online.
  const QList<Case> cases = {
      {PeopleScreen::allFriends,
       {},
       "Пока нет друзей",
       "Пригласите друга по QR-коду или ссылке на профиль.",
       false},
      {PeopleScreen::online,
       {},
       "Друзья сейчас не в сети",
       "Друзья появятся здесь, когда подключатся к MAVU.",
       true},
      {PeopleScreen::online, "ivan", "Никого не найдено", "Попробуйте другое имя или @username.",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    // Prepared before the screen exists, because selecting and showing the page is what sends the
    // load that must receive this empty list.
    answerDataOnce("mavu/friends", QJsonObject{{"items", QJsonArray{}}});
    PeopleScreen::Hooks hooks;
    hooks.timings.poll = 1h;
    // Built by hand and not with show(), which would show the screen before the tab could be
    // chosen.
    auto screen = std::make_unique<PeopleScreen>(MavuPeopleStates(MavuPeopleOperations(api())),
                                                 &lifecycle, std::move(hooks));
    // Selected before it is shown: the first tab's page never loads.
    screen->selectTab(c.tab);
    screen->show();
    FriendsDirectoryPanel& shown = panel(*screen);
    if (!c.query.isEmpty()) shown.findChild<MavuTextField*>("friendSearch")->setText(c.query);
    waitUntil([&] { return !shown.directory().waiting(); });
    EXPECT_EQ(labelText(shown, "emptyTitle"), c.title);
    EXPECT_EQ(labelText(shown, "emptyText"), c.text);
    EXPECT_EQ(shown.findChild<QPushButton*>("emptyRefresh")->isVisible(), c.refresh);
    auto* add = shown.findChild<QPushButton*>("emptyAdd");
    // The two buttons exclude each other in this table: the page without any friends offers adding
    // one, the other two offer a refresh.
    EXPECT_EQ(add->isVisible(), !c.refresh);
    if (add->isVisible()) {
      add->click();
      EXPECT_EQ(screen->currentTab(), PeopleScreen::addFriends);
      EXPECT_TRUE(screen->addFriendsPanel());
    }
  }
}

TEST_F(PeopleScreenTest, AFailedPollLeavesTheListWithoutMarksAndTheOnlineTabARetry) {
  auto screen = show();
  // The comment's rule in numbers: before this the count was 2, afterwards a dash stands for "not
  // known", while the five rows stay.
  waitUntil([&] { return panel(*screen).model().rowCount() == 5; });
  // Leaving the foreground blanks the marks as a failed poll does.
  lifecycle.report(MavuLifecycleState::hidden);
  FriendsDirectoryPanel& all = panel(*screen);
  EXPECT_EQ(labelText(all, "onlineCount"), QStringLiteral("Онлайн: —"));
  EXPECT_EQ(all.model().rowCount(), 5);
  // The record itself has to lose its mark, not just the label above the list, because the rows
  // are drawn from the records.
  EXPECT_FALSE(all.model().record(0).map().value("user_is_online").toBool());

  MavuGatewayFault refused = MavuGatewayFault::httpStatus(500, QJsonObject());
  // One refusal is enough for the online tab's first load. The retry further down then gets the
  // service's normal answer.
  refused.times = 1;
  gateway.setFault("mavu/friends", refused);
  clickTab(*screen, PeopleScreen::online);
  FriendsDirectoryPanel& online = panel(*screen);
  waitUntil([&] { return online.directory().error().has_value(); });
  EXPECT_TRUE(online.findChild<QWidget*>("friendsError")->isVisible());
  auto* retry = online.findChild<QPushButton*>("marksRetry");
  // While the load error is shown with its own button, the retry of the marks stays away, so the
  // page never offers two retries at once here.
  EXPECT_FALSE(retry->isVisible());
  // The error's retry loads again; back in the foreground and out again, the
  // online tab shows only the retry of the marks.
  const qsizetype loads = callCount("mavu/friends");
  online.findChild<QWidget*>("friendsError")->findChild<QPushButton*>()->click();
  // A cleared error alone could mean that the reload has just begun, so a new call must have been
  // recorded too.
  waitUntil([&] { return callCount("mavu/friends") > loads && !online.directory().error(); });
  lifecycle.report(MavuLifecycleState::resumed);
  // The retry ran while the app was still hidden, so the list needs the return to the foreground
  // before its marks count as current.
  waitUntil([&] { return online.directory().marksCurrent() && !online.directory().waiting(); });
  EXPECT_TRUE(online.list()->isVisible());
  // Losing focus to `inactive` is already enough to blank the marks, without going as far as
  // `hidden`. The tab that lists everybody keeps its rows then, but this one hides its list, since
  // without marks nobody can be called online.
  lifecycle.report(MavuLifecycleState::inactive);
  EXPECT_TRUE(retry->isVisible());
  EXPECT_FALSE(online.list()->isVisible());
  EXPECT_EQ(retry->text(), QStringLiteral("Не удалось обновить статус. Повторить"));
  EXPECT_EQ(labelText(online, "onlineCount"), QStringLiteral("Онлайн: —"));
}

TEST_F(PeopleScreenTest, APollKeepsTheCurrentRowAndHiddenStopsPolling) {
  auto screen = show();
  waitUntil([&] { return panel(*screen).model().rowCount() == 5; });
  FriendsDirectoryPanel& all = panel(*screen);
  QListView* list = all.list();
  // Row 1 is maria as long as ivan and maria are the two online friends at the top. The index is
  // good for this one selection; after the reload the check goes by the id.
  const QModelIndex maria = all.model().index(1);
  list->setCurrentIndex(maria);
  // maria goes offline: rows move, the current row follows her.
  model().lastSeen.remove(1004);
  auto reloading = all.directory().refresh();
  mavuWait(std::move(reloading));
  // Compared by id and not by row: a list that merely kept row 1 current would now point at
  // another friend.
  EXPECT_EQ(list->currentIndex().data(MavuFriendsListModel::IdRole).toString(), "1004");

  const qsizetype loads = callCount("mavu/friends");
  lifecycle.report(MavuLifecycleState::hidden);
  lifecycle.report(MavuLifecycleState::resumed);
  // Back in the foreground: one reload at once.
  waitUntil([&] { return callCount("mavu/friends") == loads + 1; });
  // The reload has to be over before the spy below is made, or its closing change would be counted
  // as one from the hidden page.
  waitUntil([&] { return !all.directory().waiting(); });
  screen->hide();
  // A reload starts by announcing itself at once; a hidden page starts none.
  QSignalSpy changes(&all.directory(), &MavuFriendsDirectory::changed);
  lifecycle.report(MavuLifecycleState::hidden);
  lifecycle.report(MavuLifecycleState::resumed);
  EXPECT_EQ(changes.count(), 0) << "a hidden page reloads nothing";
}

TEST_F(PeopleScreenTest, AcceptingARequestRemovesItAndSaysSo) {
  auto screen = show();
  clickTab(*screen, PeopleScreen::requests);
  MavuFriendRequests* page = screen->requestsPage();
  ASSERT_TRUE(page);
  // The cards are made once the requests have arrived, so the number of accept buttons shows that
  // the one demo request is on the page.
  waitUntil([&] { return page->findChildren<QPushButton*>("accept").size() == 1; });
  QPushButton* accept = page->findChildren<QPushButton*>("accept").first();
  // Several cards would all have a button with the same caption, so the accessible name carries
  // the requester's name for screen readers.
  EXPECT_EQ(accept->accessibleName(), QStringLiteral("Принять: Дмитрий Соколов"));
  accept->click();
  waitUntil([&] { return page->state().requests().isEmpty(); });
  EXPECT_EQ(lastCall("user/connect").body,
            QJsonObject({{"do", "friend-accept"}, {"id", "1007"}, {"uid", "0"}}));
  // A second wait, because the state empties first and the card's widgets may go a little later.
  waitUntil([&] { return page->findChildren<QPushButton*>("accept").isEmpty(); });
  EXPECT_EQ(labelText(*page, "requestsEmptyText"), QStringLiteral("Новых заявок пока нет"));
  EXPECT_FALSE(page->findChild<QLabel*>("requestsEmptyIcon")->isVisible());
  // Searched from the window and not from the page, because the notice belongs to the window the
  // page sits in.
  auto* notice = screen->window()->findChild<MavuSnackBar*>();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->text(), QStringLiteral("Заявка принята"));
}

TEST_F(PeopleScreenTest, TheOneRequesterPageShowsWhatBecameOfTheRequest) {
  // Another user's request in the same answer is not shown.
  model().friendRequests.append({model().nextId(), 1005, 1001, MavuServiceModel::now()});
  QStringList opened;
  MavuFriendRequests page(
      new MavuFriendRequestsState(MavuPeopleOperations(api()), QStringLiteral("1007")),
      [&](const QString& userId) { opened.append(userId); });
  page.resize(480, 700);
  page.show();
  waitUntil([&] { return page.findChildren<QPushButton*>("decline").size() == 1; });
  EXPECT_FALSE(page.findChild<QPushButton*>("moreRequests")->isVisible());
  // The card's profile button adds the first "1007"; the button left after declining adds the
  // second. Both ways must hand on the same id, hence the pair in the check below.
  page.findChild<QPushButton*>("requestProfile")->click();
  page.findChildren<QPushButton*>("decline").first()->click();
  waitUntil([&] { return page.findChildren<QPushButton*>("decline").isEmpty(); });
  EXPECT_EQ(labelText(page, "requestsEmptyText"), QStringLiteral("Заявка отклонена"));
  EXPECT_EQ(page.findChild<QLabel*>("requestsEmptyIcon")->property("iconName").toString(),
            "notifications_none");
  auto* profile = page.findChild<QPushButton*>("requesterProfile");
  ASSERT_TRUE(profile->isVisible());
  profile->click();
  EXPECT_EQ(opened, QStringList({"1007", "1007"}));

  // A second page made after the request was answered. It did not decline anything itself, so it
  // says that the request is no longer active, where the first page still names its outcome.
  MavuFriendRequests gone(
      new MavuFriendRequestsState(MavuPeopleOperations(api()), QStringLiteral("1007")));
  gone.show();
  // Not loading may also be true before the load starts, so the text must have appeared as well.
  waitUntil([&] { return !gone.state().loading() && labelText(gone, "requestsEmptyText") != ""; });
  EXPECT_EQ(labelText(gone, "requestsEmptyText"), QStringLiteral("Заявка больше не активна"));
}

TEST_F(PeopleScreenTest, EnterOpensTheChatOfAFriendWithAValidIdOnly) {
  struct Case {
    QJsonValue userId;
    std::optional<QString> opened;
  };
  // A number and the same digits as text open the chat with one normal form of the id. A leading
  // zero, a sign and zero itself do not, though the friend is still listed: the wait below sees
  // one row in all five cases.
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
    // Fresh for each case, so a refused id must leave it empty and cannot be hidden by the id
    // opened in the case before.
    std::optional<QString> opened;
    PeopleScreen::Hooks hooks;
    hooks.openChat = [&](const MavuFriendRecord&, const QString& id) { opened = id; };
    auto screen = show(std::move(hooks));
    FriendsDirectoryPanel& all = panel(*screen);
    waitUntil([&] { return all.model().rowCount() == 1; });
    all.list()->setFocus();
    all.list()->setCurrentIndex(all.model().index(0));
    QTest::keyClick(all.list(), Qt::Key_Return);
    EXPECT_EQ(opened, c.opened) << c.userId.toVariant().toString().toStdString();
  }
}

// Every page is walked by Tab in reading order, the request cards too, which
// are made after the page was built.
TEST_F(PeopleScreenTest, TabWalksEveryPageInReadingOrder) {
  auto screen = show();
  waitUntil([&] { return panel(*screen).model().rowCount() == 5; });
  // Notes the focused widget and then presses Tab on it, so the first entry is the starting widget
  // itself and `steps` counts entries. The result is one joined string, which makes a failure
  // print the whole order at once.
  const auto walk = [&](QWidget* from, int steps) {
    from->setFocus();
    QStringList order;
    for (int step = 0; step < steps; ++step) {
      QWidget* focused = QApplication::focusWidget();
      // A widget without an object name is noted by its class. That is why the line edit inside a
      // text field appears as QLineEdit; no focus at all leaves an empty entry.
      order.append(!focused ? QString()
                   : focused->objectName().isEmpty()
                       ? QString::fromLatin1(focused->metaObject()->className())
                       : focused->objectName());
      QTest::keyClick(focused, Qt::Key_Tab);
    }
    return order.join(",").toStdString();
  };
  QWidget* firstTab = screen->findChild<QPushButton*>("peopleTab0");
  const QString search = "QLineEdit";
  // There are seven stops and eight steps: the last entry is the first tab again, which shows that
  // the walk wraps round and does not get stuck in the list.
  EXPECT_EQ(walk(firstTab, 8), QStringList({"peopleTab0", "peopleTab1", "peopleTab2", "peopleTab3",
                                            search, "refreshFriends", "friendsList", "peopleTab0"})
                                   .join(",")
                                   .toStdString());

  clickTab(*screen, PeopleScreen::requests);
  // The cards must exist before the walk. Their buttons were made last, and this order proves they
  // were still put right after the tabs.
  waitUntil([&] { return screen->findChildren<QPushButton*>("accept").size() == 1; });
  EXPECT_EQ(walk(screen->findChild<QPushButton*>("peopleTab2"), 4),
            QStringList({"peopleTab2", "peopleTab3", "decline", "accept"}).join(",").toStdString());

  clickTab(*screen, PeopleScreen::addFriends);
  // The copy button is hidden until the own link is known, so walking before the settings have
  // arrived could miss a stop.
  waitUntil([&] { return !screen->addFriendsPanel()->state().settingsWaiting(); });
  EXPECT_EQ(walk(screen->findChild<QPushButton*>("peopleTab3"), 5),
            QStringList({"peopleTab3", "copyLink", "openScanner", "QLineEdit", "addFriend"})
                .join(",")
                .toStdString());
}

TEST_F(PeopleScreenTest, TheAddTabIsATourTargetAndOnlyItRecordsATap) {
  // Owns both the tour targets and the screen as its children. The targets are made first, so the
  // screen finds them when it is built.
  QWidget host;
  auto* targets = new MavuTourTargets(&host);
  QList<MavuTourControl> practised;
  targets->setPractice([&](MavuTourControl control) { practised.append(control); });
  targets->update(MavuTourControl::addFriend, 1);
  auto* screen =
      new PeopleScreen(MavuPeopleStates(MavuPeopleOperations(api())), &lifecycle, {}, &host);
  host.resize(480, 900);
  host.show();
  auto* target = screen->findChild<MavuTourTarget*>();
  ASSERT_TRUE(target);
  // Just the fourth tab button is wrapped as a target. The click on another tab below must
  // therefore record nothing, and the click on this one exactly one entry.
  EXPECT_EQ(target->child()->objectName(), "peopleTab3");
  EXPECT_EQ(targets->target(), target);
  clickTab(*screen, PeopleScreen::online);
  EXPECT_TRUE(practised.isEmpty());
  clickTab(*screen, PeopleScreen::addFriends);
  EXPECT_EQ(practised, QList<MavuTourControl>({MavuTourControl::addFriend}));
}

TEST_F(PeopleScreenTest, TheOwnQrCodeScansBackToTheOwnProfile) {
  auto screen = show();
  screen->selectTab(PeopleScreen::addFriends);
  AddFriendsQrPanel* adding = screen->addFriendsPanel();
  ASSERT_TRUE(adding);
  waitUntil([&] { return !adding->state().settingsWaiting(); });
  auto* code = screen->findChild<MavuQrCode*>("ownQr");
  ASSERT_TRUE(code);
  ASSERT_TRUE(code->isVisible());
  const std::optional<QString> link = adding->state().link();
  ASSERT_TRUE(link);
  // The expected link is put together here from the site name and the handle, so a mistake in the
  // state's own link cannot confirm itself.
  EXPECT_EQ(*link, "https://" + api().siteName() + "/" + adding->state().handle());
  EXPECT_EQ(screen->findChild<QLabel*>("ownHandle")->text(), "@" + adding->state().handle());
  for (const qreal ratio : {1.0, 2.0}) {
    SCOPED_TRACE(ratio);
    EXPECT_EQ(scan(*code, ratio), link);
    // Modules on whole device pixels: the finder pattern is 7 equal modules.
    const int finder = finderWidth(*code, ratio);
    EXPECT_GT(finder, 0);
    // At 3 device pixels a module the pattern is 21 wide and the remainder 0. Modules of 2.5
    // pixels would make it 17.5, drawn as 17 or 18, and both leave a remainder.
    EXPECT_EQ(finder % 7, 0) << finder;
    // The one reading of a scanned text gives the own user name.
    const std::optional<QString> scanned = scan(*code, ratio);
    ASSERT_TRUE(scanned);
    EXPECT_EQ(parseMavuFriendQr(*scanned, api().siteName()), adding->state().handle());
  }

  // The whole window as shown, and drawn at twice the pixels: the code among
  // everything else on the page still reads back to the link.
  QWidget& window = *screen->window();
  EXPECT_EQ(decode(windowShot(window)), link);
  EXPECT_EQ(decode(windowShot(window, 2.0)), link);

  // Copying puts the same link on the clipboard and says so.
  screen->findChild<QPushButton*>("copyLink")->click();
  // The text is compared with the link that was scanned above, so the code and the clipboard are
  // known to lead to the same profile.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), *link);
  auto* notice = screen->window()->findChild<MavuSnackBar*>();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->text(), QStringLiteral("Ссылка на профиль скопирована."));
}

TEST_F(PeopleScreenTest, WithoutAUsableUserNameThereIsNoCodeButAddingStillWorks) {
  // This one-letter name stands for a handle that no profile link can be made from. The answer has
  // to be in place before the panel asks for the settings.
  answerDataOnce("app/settings", QJsonObject{{"user", QJsonObject{{"user_name", "a"}}}});
  AddFriendsQrPanel panel(new MavuAddFriendsState(MavuPeopleOperations(api())));
  panel.show();
  waitUntil([&] { return !panel.state().settingsWaiting(); });
  EXPECT_TRUE(panel.findChild<QLabel*>("noQr")->isVisible());
  // The code and the copy button still exist here and are merely hidden, so finding them is
  // expected and their visibility is what counts.
  EXPECT_FALSE(panel.findChild<MavuQrCode*>("ownQr")->isVisible());
  EXPECT_FALSE(panel.findChild<QPushButton*>("copyLink")->isVisible());
  EXPECT_TRUE(panel.findChild<MavuTextField*>("friendLink")->isEnabled());
}

TEST_F(PeopleScreenTest, AFriendAlreadyCanOnlyBeCancelledAndNothingIsSent) {
  AddFriendsQrPanel panel(new MavuAddFriendsState(MavuPeopleOperations(api())));
  panel.resize(480, 800);
  panel.show();
  waitUntil([&] { return !panel.state().settingsWaiting(); });
  // Prepared after the settings have arrived and before the click, so it is ready when the click
  // asks who the handle belongs to.
  answerDataOnce("mavu/user_lookup", QJsonObject{{"user_id", 1003},
                                                 {"user_name", "ivan"},
                                                 {"full_name", "Иван Петров"},
                                                 {"is_friend", true}});
  panel.findChild<MavuTextField*>("friendLink")->setText("@ivan");
  QStringList said;
  // Collects what the panel says. The wait below ends with the dialog or with a message, and in
  // the second case the assertion prints that message and the test need not run into a timeout.
  QObject::connect(&panel.state(), &MavuAddFriendsState::feedback,
                   [&](const QString& text) { said.append(text); });
  panel.findChild<QPushButton*>("addFriend")->click();
  MavuDialog* dialog = nullptr;
  waitUntil([&] {
    return (dialog = panel.findChild<MavuDialog*>("confirmFriend")) != nullptr || !said.isEmpty();
  });
  ASSERT_TRUE(dialog) << said.join(",").toStdString();
  EXPECT_EQ(dialog->title(), QStringLiteral("Добавить друга?"));
  EXPECT_EQ(labelText(*dialog, "alreadyFriend"), QStringLiteral("Уже в друзьях"));
  EXPECT_EQ(labelText(*dialog, "confirmHandle"), QStringLiteral("@ivan"));
  QPushButton* add = nullptr;
  // The dialog's button is found by its caption. It stays in place but disabled, so cancelling is
  // the one way on.
  for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
    if (button->text() == QStringLiteral("Добавить")) add = button;
  }
  ASSERT_TRUE(add);
  EXPECT_FALSE(add->isEnabled());
  dialog->reject();
  // The panel stays busy while the dialog is open and is free again once the rejection has been
  // handled. Counting calls before that could miss one sent late.
  waitUntil([&] { return !panel.state().busy(); });
  EXPECT_EQ(callCount("user/connect"), 0);
  // Cancelling keeps what was typed, so the user can correct it without starting over.
  EXPECT_EQ(panel.findChild<MavuTextField*>("friendLink")->text(), "@ivan");
}

TEST_F(PeopleScreenTest, ShiftF10OpensTheActionsOfTheCurrentFriend) {
  QList<QPair<QString, QString>> done;
  PeopleScreen::Hooks hooks;
  // Both hooks write to the same list, so its order and length show that each chosen action was
  // reported once, whichever hook received it.
  hooks.openChat = [&](const MavuFriendRecord&, const QString& id) { done.append({"chat", id}); };
  hooks.friendAction = [&](const QString& action, const MavuFriendRecord&, const QString& id) {
    done.append({action, id});
  };
  auto screen = show(std::move(hooks));
  FriendsDirectoryPanel& all = panel(*screen);
  waitUntil([&] { return all.model().rowCount() == 5; });
  all.list()->setFocus();
  all.list()->setCurrentIndex(all.model().index(0));
  const QString id = all.model().index(0).data(MavuFriendsListModel::IdRole).toString();
  QStringList titles;
  // The menu is opened anew for each action, as a user would do it. Five rounds must leave five
  // entries in `done`, in this order.
  for (const char* value : {"profile", "chat", "audio", "video", "posts"}) {
    QTest::keyClick(all.list(), Qt::Key_F10, Qt::ShiftModifier);
    auto* menu = screen->findChild<QMenu*>("friendActions");
    ASSERT_TRUE(menu);
    // Emptied in each round, so the comparison after the loop sees the five captions of the last
    // menu and not twenty-five.
    titles.clear();
    for (QAction* action : menu->actions()) {
      titles.append(action->text());
      if (action->data().toString() == value) action->trigger();
    }
    menu->close();
    // Deleted at once, since the next round looks the menu up by name and might otherwise find
    // this old one.
    delete menu;
  }
  EXPECT_EQ(titles, QStringList({"Открыть профиль", "Написать", "Аудиозвонок", "Видеозвонок",
                                 "Публикации"}));
  const QList<QPair<QString, QString>> expected = {
      {"profile", id}, {"chat", id}, {"audio", id}, {"video", id}, {"posts", id}};
  EXPECT_EQ(done, expected);
}

TEST_F(PeopleScreenTest, ShowMoreAsksForTheNextPageOfRequests) {
  // Eleven more requests join the demo one, which makes 12: six from 1006 for the even numbers,
  // five from 1005 for the odd ones. The page first gets 10 of them, and the last 2 come with the
  // button.
  for (int i = 0; i < 11; ++i) {
    model().friendRequests.append(
        {model().nextId(), i % 2 ? 1005 : 1006, 1001, MavuServiceModel::now()});
  }
  auto screen = show();
  screen->selectTab(PeopleScreen::requests);
  MavuFriendRequests* page = screen->requestsPage();
  auto* more = page->findChild<QPushButton*>("moreRequests");
  ASSERT_TRUE(more);
  waitUntil([&] { return page->state().cursor().has_value() && more->isVisible(); });
  EXPECT_EQ(page->state().requests().size(), 10);
  // Copied before the click, because loading the next page replaces the cursor that the request
  // must have sent as `before`.
  const QString cursor = *page->state().cursor();
  more->click();
  // Reaching 12 and not 2 shows that the second page was added to the first. With nothing left to
  // load the button disappears.
  waitUntil([&] { return page->state().requests().size() == 12 && !more->isVisible(); });
  EXPECT_EQ(lastCall("mavu/friends/requests").query.value("before").toString(), cursor);
  EXPECT_EQ(page->findChildren<QPushButton*>("accept").size(), 12);
}

TEST_F(PeopleScreenTest, TheStatusEditorTakes60EmojiAndRefusesEscWhileSaving) {
  // Declared before the editor, which works on it by reference, so that it is destroyed after the
  // editor.
  MavuActivityEditorState state(MavuPeopleOperations(api()), std::nullopt);
  MavuActivityEditor editor(state);
  editor.resize(480, 700);
  editor.show();
  int dismissed = 0;
  QObject::connect(&editor, &MavuActivityEditor::dismissed, [&] { ++dismissed; });
  // The status chips come from the catalogue, so it is loaded before the custom one is looked up.
  auto loading = state.loadCatalog();
  mavuWait(std::move(loading));
  auto* custom = editor.findChild<QAbstractButton*>("chip_custom");
  ASSERT_TRUE(custom);
  custom->click();
  auto* field = editor.findChild<MavuTextField*>("customText");
  ASSERT_TRUE(field->isVisible());
  field->lineEdit()->setFocus();
  // This emoji takes two UTF-16 units, so 60 of them have a QString size of 120. A limit counted
  // in units would stop at 30; the counter has to count characters.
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
  // The save's answer is held back until the gate is released, which keeps the editor in its
  // saving state for as long as the checks below need.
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

  // An editor that is not saving, as the counterpart: it adds to the same counter, so Esc here
  // must take it from 0 to 1.
  MavuActivityEditorState idle(MavuPeopleOperations(api()), std::nullopt);
  MavuActivityEditor other(idle);
  QObject::connect(&other, &MavuActivityEditor::dismissed, [&] { ++dismissed; });
  QTest::keyClick(&other, Qt::Key_Escape);
  EXPECT_EQ(dismissed, 1);
}

TEST_F(PeopleScreenTest, TheStatusSheetGivesTheSavedStatusAndOnlyItsOwnControlsCloseIt) {
  QWidget window;
  window.resize(600, 900);
  window.show();
  std::optional<std::optional<MavuActivityEditorResult>> result;
  // The task runs up to its first wait at once, so the sheet can be looked up right after this
  // call. It is kept in a variable and waited for at the end, because it writes to `result`.
  auto task = keepResult(
      showMavuActivityEditor(
          &window, new MavuActivityEditorState(MavuPeopleOperations(api()), std::nullopt, nullptr)),
      &result);
  auto* sheet = window.findChild<MavuBottomSheet*>("activityEditorSheet");
  ASSERT_TRUE(sheet);
  QAbstractButton* chip = nullptr;
  // The chips are made when the catalogue has arrived, some time after the sheet itself.
  waitUntil([&] { return (chip = sheet->findChild<QAbstractButton*>("chip_coffee")) != nullptr; });
  // A clicked chip is the same control afterwards and keeps the focus.
  chip->setFocus();
  QTest::mouseClick(chip, Qt::LeftButton);
  EXPECT_TRUE(chip->isChecked());
  EXPECT_EQ(QApplication::focusWidget(), chip);
  EXPECT_EQ(sheet->findChild<QAbstractButton*>("chip_coffee"), chip);
  // Neither a tap outside nor the sheet's own Escape closes it.
  QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(sheet->isOpen());
  QTest::keyClick(sheet, Qt::Key_Escape);
  EXPECT_TRUE(sheet->isOpen());
  sheet->findChild<QPushButton*>("saveStatus")->click();
  waitUntil([&] { return result.has_value(); });
  // Three layers are opened one after the other: the sheet has finished, it gave a result, and
  // that result holds a status.
  ASSERT_TRUE(*result);
  ASSERT_TRUE((*result)->status);
  EXPECT_EQ((*result)->status->kind(), "coffee");
  mavuWait(std::move(task));
  // Copied out before `result` is reset below, as it serves as the starting status of the second
  // sheet.
  const MavuActivityStatus coffee = *(*result)->status;

  // Opened with that status, Esc closes without a result and saves nothing
  // (the editor's own catalogue read may or may not have gone out by then).
  const auto saves = [this] {
    qsizetype posts = 0;
    for (const MavuGatewayCall& call : gateway.callsTo(QStringLiteral("mavu/profile/activity")))
      if (call.method == QLatin1String("POST")) ++posts;
    return posts;
  };
  const qsizetype saved = saves();
  result.reset();
  auto again = keepResult(
      showMavuActivityEditor(
          &window, new MavuActivityEditorState(MavuPeopleOperations(api()), coffee, nullptr)),
      &result);
  auto* editor = window.findChild<MavuActivityEditor*>();
  ASSERT_TRUE(editor);
  // Asked relative to the editor, so the answer does not depend on whether the sheet around it is
  // already on screen.
  EXPECT_TRUE(editor->findChild<QPushButton*>("clearStatus")->isVisibleTo(editor));
  QTest::keyClick(editor, Qt::Key_Escape);
  waitUntil([&] { return result.has_value(); });
  // The outer optional is set and the inner one empty: the sheet has closed, but without a result.
  EXPECT_FALSE(*result);
  mavuWait(std::move(again));
  EXPECT_EQ(saves(), saved);
}

// The friends tab's four pages in each design, saved for people to look at.
TEST_F(PeopleScreenTest, EveryPageInEveryDesign) {
  MavuThemeController::instance().install();
  auto screen = show();
  waitUntil([&] { return panel(*screen).model().rowCount() == 5; });
  const QString folder = mavu::test::outputDir("people_screens");
  const auto& designs = mavu::test::kDesigns;
  const struct {
    int tab;
    const char* name;
  } pages[] = {{PeopleScreen::allFriends, "friends"},
               {PeopleScreen::online, "online"},
               {PeopleScreen::requests, "requests"},
               {PeopleScreen::addFriends, "add_friends"}};
  // Each page is loaded once and then grabbed in all designs. What tells that it is ready differs:
  // the own settings, the first request card or an idle directory.
  for (const auto& page : pages) {
    clickTab(*screen, page.tab);
    if (page.tab == PeopleScreen::addFriends)
      waitUntil([&] { return !screen->addFriendsPanel()->state().settingsWaiting(); });
    else if (page.tab == PeopleScreen::requests)
      waitUntil([&] { return !screen->findChildren<QPushButton*>("accept").isEmpty(); });
    else
      waitUntil([&] {
        return screen->directoryPanel() && !screen->directoryPanel()->directory().waiting();
      });
    for (const auto& design : designs) {
      MavuAppearance::instance().showForTesting(design.design);
      const QImage shot = screen->grab().toImage();
      ASSERT_FALSE(shot.isNull());
      EXPECT_TRUE(shot.save(QStringLiteral("%1/%2_%3.png").arg(folder, page.name, design.name)));
    }
  }
  // The appearance is one instance for the whole process, so the last design would otherwise stay
  // on for the tests that follow.
  MavuAppearance::instance().resetForTesting();
}

// The pages' texts come from their table: every text has its English line,
// and a page made in English shows it, server texts aside.
TEST_F(PeopleScreenTest, ThePagesSpeakTheInterfaceLanguage) {
  const MavuTextTable& table = mavuPeopleTable();
  ASSERT_TRUE(table.isValid());
  // The keys are the Russian texts themselves, which is why the default language gives a key back
  // unchanged below.
  for (const QString& key : table.keys())
    EXPECT_NE(table.find("en", key), nullptr) << key.toStdString();
  EXPECT_EQ(mavuPeopleText("Все друзья"), "Все друзья") << "Russian by default";

  // The locale is shared by the whole process. Restoring it in a destructor also covers an
  // assertion that leaves the test early, and the screen, declared later, is destroyed before the
  // language changes back.
  struct Restore {
    ~Restore() { MavuLocaleController::instance().applyCode("ru"); }
  } restore;
  // Set before the screen is made, so its widgets take their texts in English from the start.
  MavuLocaleController::instance().applyCode("en");
  auto screen = show();
  waitUntil([&] { return panel(*screen).model().rowCount() == 5; });
  const QStringList tabs = {"All friends", "Online", "Requests", "Add friends"};
  for (int index = 0; index < tabs.size(); ++index) {
    auto* tab = screen->findChild<QPushButton*>(QStringLiteral("peopleTab%1").arg(index));
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->text(), tabs.at(index));
  }
  EXPECT_EQ(labelText(panel(*screen), "allCount"), "Friends: 5");
  panel(*screen).findChild<MavuTextField*>("friendSearch")->setText("nobody");
  EXPECT_EQ(labelText(panel(*screen), "emptyTitle"), "Nobody found");

  clickTab(*screen, PeopleScreen::addFriends);
  waitUntil([&] { return !screen->addFriendsPanel()->state().settingsWaiting(); });
  EXPECT_EQ(labelText(*screen, "ownQrTitle"), "My QR code");
}
