// The conversation page against the local gateway: it shows the history,
// sends through the state (Enter or Ctrl+Enter by the Enter-sends setting),
// walks Tab in reading order and leaves on Esc.
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTimeZone>
#include <QToolButton>
#include <QWidgetAction>

#include <QJsonArray>
#include <QMenu>

#include "chat_screen_fixture.h"
#include "screens/messenger/chat_attachment_sheet.h"
#include "screens/messenger/chat_composer.h"
#include "screens/messenger/chat_feature_tile.h"
#include "screens/messenger/chat_header_avatar.h"
#include "screens/messenger/chat_menu.h"
#include "screens/messenger/chat_message_actions.h"
#include "screens/messenger/chat_message_area.h"
#include "screens/messenger/chat_message_delegate.h"
#include "screens/messenger/chat_message_list_model.h"
#include "screens/messenger/chat_message_list_view.h"
#include "screens/messenger/chat_pinned_banner.h"
#include "screens/messenger/chat_reply_banner.h"
#include "screens/messenger/chat_screen.h"
#include "screens/messenger/chat_screen_dialogs.h"
#include "screens/messenger/mavu_chat_attachments.h"
#include "services/appearance/mavu_appearance.h"
#include "services/appearance/mavu_keyboard_preferences.h"
#include "support/test_designs.h"
#include "support/test_paths.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/activity/mavu_activity_avatar.h"
#include "widgets/activity/mavu_activity_label.h"
#include "widgets/common/mavu_avatar.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_switch.h"
#include "widgets/composer/mavu_chat_keyboard.h"
#include "widgets/composer/mavu_emoji_catalog.h"
#include "widgets/composer/mavu_emoji_grid.h"
#include "widgets/composer/mavu_emoji_picker.h"
#include "widgets/composer/mavu_keyboard_key.h"
#include "widgets/composer/mavu_sticker_picker.h"

namespace {

// Reads the display data of the rows from row 0 on, so the texts come out in the model's own
// order, newest message first.
QStringList shownTexts(const ChatMessageListModel& model) {
  QStringList out;
  for (int i = 0; i < model.rowCount(); ++i) out.append(model.index(i).data().toString());
  return out;
}

// Leaves the plain items of a menu in their order, so a test can compare the whole offer with one
// list. The reaction submenu is looked up separately by its object name.
QStringList actionTexts(QMenu* menu) {
  QStringList out;
  for (QAction* action : menu->actions()) {
    // An action that opens a submenu or carries a widget has no command of its own to compare, and
    // a separator has no useful text.
    if (!action->isSeparator() && !action->menu() && !qobject_cast<QWidgetAction*>(action))
      out.append(action->text());
  }
  return out;
}

// Matches the whole text and returns null when the menu has no such item. Callers trigger the
// result directly, so they need a message whose menu offers that item.
QAction* actionNamed(QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

}  // namespace

// Owns one window with one conversation page and the helpers that wait on it. A test first fills
// script, gateway routes and seams, then calls openScreen(), since the page starts loading as soon
// as it runs. A test that deletes the window itself must set _stack to null, because TearDown
// deletes whatever is left.
class ChatScreenTest : public ChatScreenFixture {
 protected:
  // The order matters: the state's close is awaited while the page still exists, then the window
  // goes, then the preferences are put back, and the base fixture is taken down last, because
  // closing the page may still use the gateway and the cache it provides.
  void TearDown() override {
    // The pointer is null when the test never opened a page or has already deleted the window;
    // there is no state left to close then.
    if (_page) mavuWait(_page->state().close());
    // Deleting null does nothing, which covers tests that cleared _stack themselves or never
    // opened a window.
    delete _stack;
    // The preferences are a shared instance that outlives the test, so a value left on would
    // change what Enter does in the next one.
    mavuWait(MavuKeyboardPreferences::instance().setEnterToSend(false));
    mavuWait(MavuKeyboardPreferences::instance().setCustomKeyboard(false));
    ChatScreenFixture::TearDown();
  }

  // Builds the page in a visible window and returns at once, before the history has arrived;
  // callers wait for the row count or for historyLoaded(). The page belongs to the stack, so
  // deleting _stack destroys it. The seams are handed over here, which is why tests fill them
  // beforehand.
  ChatScreen& openScreen() {
    ChatScreenTimings timings;
    // An hour outlasts a test, so the automatic poll adds no request of its own. Tests that need
    // fresh data press F5 or call refresh(), and their call counts stay predictable.
    timings.poll = std::chrono::hours(1);
    // The short batch and draft delays keep the waits for receipts and stored drafts brief.
    timings.receiptBatch = std::chrono::milliseconds(20);
    timings.draftSave = std::chrono::milliseconds(40);
    // As with the poll, a timed retry of earlier history would disturb the counts of cursor
    // requests.
    timings.earlierRetry = std::chrono::hours(1);
    ChatScreenArguments arguments = conversation500();
    // The title looks like markup on purpose: a label that took it for rich text would swallow the
    // tag instead of showing it.
    arguments.title = QStringLiteral("Анна <b>");
    // The plain widget is the page beneath the conversation, so that leaving the conversation has
    // somewhere to go back to.
    _stack = new MavuPageStack(new QWidget);
    _stack->resize(480, 640);
    // Kept in the fixture as well, so that helpers and TearDown reach the same page the test works
    // on.
    _page = new ChatScreen(ChatScreenContext{operations<MavuChatOperations>(), cache(), drafts,
                                             ChatScreenClock::system(), timings, seams},
                           arguments);
    _stack->push(_page);
    // The tests check isVisible(), which is false for a child until its window has been shown.
    _stack->show();
    return *_page;
  }

  // A round trip through the gateway: a request sent before it has arrived.
  void roundTrip() {
    // Tests call this before they check that nothing was sent; without it the check could pass
    // just because it ran too early.
    mavuWait(operations<MavuChatOperations>().chatMessagePage(QStringLiteral("500"), {}));
  }

  // The count is the total in script.stored, not the number sent by the last step. With two
  // history messages in the store, the first text sent is awaited with sentTexts(3).
  bool sentTexts(int count) {
    return until([&] {
      // The stored message alone is not enough: the state must also have dropped its outgoing
      // entry and finished refreshing, or the next step would meet a page that is still changing.
      return script.stored.size() == count && _page->state().outgoing().isEmpty() &&
             !_page->state().refreshing();
    });
  }

  // The open dialog of the page's window with this object name.
  MavuDialog* dialog(const QString& name) {
    // Searches again on each try, because the dialog appears some time after the action that asks
    // for it. If the wait runs out, the result is what the last search found, which is null when
    // no such dialog exists; callers assert it before use.
    MavuDialog* found = nullptr;
    until([&] {
      found = _stack->findChild<MavuDialog*>(name);
      return found && found->isVisible();
    });
    return found;
  }
  // Finds a row by message id, because row numbers shift whenever a message arrives or leaves. The
  // reference points into the model, so it is used at once and not kept across a change of the
  // rows.
  const ChatMessageListModel::Row& rowWithId(const QString& id) {
    const ChatMessageListModel& model = _page->messages();
    for (int i = 0; i < model.rowCount(); ++i) {
      if (model.row(i).message->id == id) return model.row(i);
    }
    // There is no row to refer to, so the helper throws, and the test framework reports the
    // exception as a failure of the test.
    throw std::out_of_range("no such row");
  }
  // Records the deletion requests and confirms them by echoing scope and ids, which lets the state
  // remove exactly the messages that were asked for. The route keeps the pointer, so the list must
  // live as long as a deletion can still arrive.
  void routeDeletion(QList<QJsonObject>* bodies) {
    gateway.route("mavu/chat/messages/delete", [bodies](const MavuGatewayCall& call) {
      bodies->append(call.body);
      return MavuGatewayReply::success(
          QJsonObject{{"conversation_id", "500"},
                      {"scope", call.body.value("scope")},
                      {"removed_message_ids", call.body.value("message_ids")}});
    });
  }

  // Owned by the fixture. Set to null after a delete inside a test, or TearDown would delete the
  // window twice.
  MavuPageStack* _stack = nullptr;
  // Becomes null by itself when the stack destroys the page, so TearDown can tell whether there is
  // still a state to close.
  QPointer<ChatScreen> _page;
};

// Walks one page through its row actions in sequence, and the later steps rely on the earlier
// ones: deleting message 2 leaves message 1 as row 0, which the key presses at the end work on.
// The cancelled dialogs are as important as the answered ones, since they must send no request.
TEST_F(ChatScreenTest, RowActionsReachTheStateThroughMenuKeysAndDialogs) {
  // The gateway then answers history requests from script.stored, so messages sent or added during
  // a test turn up in later pages.
  script.pagesFromStore = true;
  // The last argument says whether the message is the user's own: 1 is from the peer, 2 is ours.
  script.stored = {Script::message(1, QStringLiteral("привет"), false),
                   Script::message(2, QStringLiteral("моё"), true)};
  QList<QJsonObject> deletions;
  routeDeletion(&deletions);
  ChatScreen& page = openScreen();
  ASSERT_TRUE(until([&] { return page.messages().rowCount() == 2; }));
  ChatMessageActions& actions = page.actions();

  // What the menu offers: the own message may be edited, the other not.
  QMenu* other = actions.menuFor(rowWithId("1"));
  ASSERT_TRUE(other);
  // The full list is compared, so an extra item such as editing would fail here as well as a
  // missing one. The heading and the reactions are filtered out by actionTexts().
  EXPECT_EQ(actionTexts(other),
            QStringList({"Ответить", "Копировать", "Переслать", "Закрепить сообщение",
                         "Выбрать сообщение", "Удалить сообщение", "Перевести сообщение"}));
  // The heading is drawn in every style (a section's text is not, in Fusion).
  other->popup(QPoint(0, 0));
  auto* heading = other->findChild<QLabel*>("messageMenuHeading");
  ASSERT_TRUE(heading);
  EXPECT_EQ(heading->text(), QStringLiteral("Действия с сообщением"));
  EXPECT_TRUE(until([&] { return heading->isVisible(); }));
  other->hide();
  // The reactions hang below the message menu as a submenu with its own object name.
  QMenu* reactions = other->findChild<QMenu*>("reactionMenu");
  ASSERT_TRUE(reactions);
  EXPECT_EQ(reactions->actions().size(), 7);
  QMenu* own = actions.menuFor(rowWithId("2"));
  EXPECT_TRUE(actionTexts(own).contains("Редактировать"));

  // Triggering the action works without showing the menu again, so the menu hidden above can still
  // be used. The state takes the message's text as the quote.
  actionNamed(other, "Ответить")->trigger();
  EXPECT_EQ(page.state().replyQuote(), std::optional<QString>("привет"));
  actionNamed(other, "Копировать")->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("привет"));
  // The notice is a child of the window rather than of the page, hence the search from window().
  auto* copied = _stack->window()->findChild<MavuSnackBar*>();
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->text(), QStringLiteral("Скопировано"));

  // The other's message: no "for everyone"; cancelling sends nothing.
  actionNamed(other, "Удалить сообщение")->trigger();
  MavuDialog* asking = dialog("deletionDialog");
  ASSERT_TRUE(asking);
  EXPECT_EQ(asking->title(), QStringLiteral("Удалить сообщение?"));
  // Deleting for both sides is reserved for one's own messages, so the button must not exist at
  // all here, not merely be disabled.
  EXPECT_FALSE(asking->findChild<QPushButton*>("deleteForEveryone"));
  asking->reject();
  // Waits until the dialog object is gone, not just hidden: the next step looks for the same
  // object name and could otherwise pick up this one.
  ASSERT_TRUE(until([&] { return !_stack->findChild<MavuDialog*>("deletionDialog"); }));
  EXPECT_TRUE(deletions.isEmpty());

  // The own message: "for everyone" is offered; "for me" deletes for me.
  actionNamed(own, "Удалить сообщение")->trigger();
  asking = dialog("deletionDialog");
  ASSERT_TRUE(asking);
  ASSERT_TRUE(asking->findChild<QPushButton*>("deleteForEveryone"));
  asking->findChild<QPushButton*>("deleteForMe")->click();
  // The request reaching the gateway is not the end of the deletion; the wait for deleting() lets
  // the state handle the answer before the list is checked.
  ASSERT_TRUE(until([&] { return deletions.size() == 1 && !page.state().deleting(); }));
  EXPECT_EQ(deletions.first().value("scope").toString(), QStringLiteral("me"));
  // The ids travel as JSON numbers, although the model and the page handle them as strings.
  EXPECT_EQ(deletions.first().value("message_ids").toArray(), QJsonArray({2}));
  // Row 2 leaves because the routed answer names it among the removed ids; one of the two rows
  // remains.
  ASSERT_TRUE(until([&] { return page.messages().rowCount() == 1; }));
  auto* deleted = _stack->window()->findChild<MavuSnackBar*>();
  ASSERT_TRUE(deleted) << "the state's notice shows as a snack bar";
  EXPECT_EQ(deleted->text(), QStringLiteral("Сообщение удалено"));

  // The pin dialog: cancelling sends nothing.
  actionNamed(actions.menuFor(rowWithId("1")), "Закрепить сообщение")->trigger();
  MavuDialog* pin = dialog("pinDialog");
  ASSERT_TRUE(pin);
  EXPECT_EQ(pin->title(), QStringLiteral("Закрепить сообщение?"));
  pin->reject();
  // Once changingPin() is false the cancelled operation has ended, so a count of zero requests is
  // final and not just early.
  ASSERT_TRUE(until([&] { return !page.state().changingPin(); }));
  EXPECT_EQ(callCount("chat/actions/pin"), 0);

  // Keys on the focused row: S selects, Space toggles it off again, and in
  // selection mode Enter toggles instead of opening the menu.
  ChatMessageListView* list = page.list();
  // Keyboard focus needs an active window.
  _stack->activateWindow();
  list->setFocus(Qt::TabFocusReason);
  // Row 0 is message 1 now, since the newer message 2 was deleted above.
  list->setCurrentIndex(page.messages().index(0));
  QTest::keyClick(list, Qt::Key_S);
  EXPECT_TRUE(page.state().selecting());
  // Selection works by message id, so it does not depend on the row the message happens to have.
  EXPECT_EQ(page.state().selectedIds(), QSet<QString>({"1"}));
  EXPECT_TRUE(page.findChild<QWidget*>("selectionBar")->isVisible());
  EXPECT_TRUE(page.findChild<QToolButton*>("cancelSelection")->isVisible());
  EXPECT_EQ(page.findChild<QLabel*>("selectionCount")->text(), QStringLiteral("1 выбрано"));
  // The icon must be there on first show; it may not wait for a change of design to be set.
  EXPECT_FALSE(page.findChild<QPushButton*>("deleteSelected")->icon().isNull())
      << "styled before any design change";
  // The selection held just message 1, so toggling it empties the set and selection mode ends with
  // it.
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_FALSE(page.state().selecting()) << "the last one unselected ends the selection";
  EXPECT_FALSE(page.findChild<QWidget*>("selectionBar")->isVisible());
  // Either no menu was created on the stack or the one there stays hidden; both mean that Enter
  // did not open it.
  EXPECT_FALSE(_stack->findChild<QMenu*>("messageMenu", Qt::FindDirectChildrenOnly) &&
               _stack->findChild<QMenu*>("messageMenu")->isVisible());
  // With the selection over, letter keys act on the current row again, and R starts a reply to it.
  QTest::keyClick(list, Qt::Key_R);
  EXPECT_EQ(page.state().replyQuote(), std::optional<QString>("привет"));
  // The quote shows above the composer until the reply is cancelled.
  auto* banner = page.findChild<ChatReplyBanner*>("replyBanner");
  ASSERT_NE(banner, nullptr);
  ASSERT_TRUE(until([&] { return banner->isVisible(); }));
  EXPECT_EQ(banner->quote(), QStringLiteral("привет"));
  EXPECT_EQ(banner->cancelButton()->toolTip(), QStringLiteral("Отменить ответ"));
  banner->cancelButton()->click();
  // Cancelling clears the quote at once, without a request, so no wait is needed here.
  EXPECT_FALSE(page.state().replyQuote());
  EXPECT_FALSE(banner->isVisible());
}

// Takes two texts through a refusal by the server: the first is sent again by its mark, the second
// goes back into the composer. After each path the message must have left the outgoing list, or it
// would show twice or be sent again.
TEST_F(ChatScreenTest, ARefusedTextOffersItsRecoveryOnTheMarkAndTheRow) {
  script.pagesFromStore = true;
  ChatScreen& page = openScreen();
  ASSERT_TRUE(until([&] { return page.state().historyLoaded() && !page.state().refreshing(); }));
  ChatMessageListView* list = page.list();
  // Sends a text that the gateway refuses and waits until it stands as the newest row with a
  // laid-out mark. The rows argument is the total in the list: 1 for the first text, 2 for the
  // second, because the first has been delivered by then.
  const auto refused = [&](const QString& text, int rows) {
    // Set on each call, since the test switches the refusal off in between to let the first text
    // through.
    script.sendFault = Script::SendFault::refuseUnstored;
    page.state().sendText(text);
    return until([&] {
      // A non-empty mark rectangle shows that the row has been laid out; the clicks that follow
      // take their position from this geometry.
      return page.messages().rowCount() == rows && page.messages().row(0).outgoing == "rejected" &&
             !list->markRect(page.messages().index(0)).isEmpty();
    });
  };
  // Sends the context-menu event straight to the viewport at the bubble's centre. The event needs
  // the point twice: relative to the viewport to find the row, and in screen coordinates.
  const auto rightClick = [&] {
    const QPoint at = list->bubbleRect(page.messages().index(0)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    return dialog("outgoingActions");
  };

  ASSERT_TRUE(refused(QStringLiteral("не ушло"), 1));
  EXPECT_EQ(ChatMessageDelegate::markTooltip(page.messages().row(0)),
            QStringLiteral("Повторить отправку"));
  // The row's action is the recovery dialog, not the message menu; closing
  // it changes nothing.
  MavuDialog* asking = rightClick();
  // rightClick() looks for the recovery dialog by name, so a message menu opened instead would
  // leave this null.
  ASSERT_TRUE(asking);
  EXPECT_EQ(asking->title(), QStringLiteral("Сообщение не отправлено"));
  EXPECT_EQ(asking->findChild<QPushButton*>("outgoingMain")->text(),
            QStringLiteral("Отправить снова"));
  EXPECT_EQ(asking->findChild<QPushButton*>("outgoingDraft")->text(), QStringLiteral("В черновик"));
  asking->reject();
  ASSERT_TRUE(until([&] { return !_stack->findChild<MavuDialog*>("outgoingActions"); }));
  // Rejecting the dialog neither resends nor drops the text.
  ASSERT_EQ(page.state().outgoing().size(), 1);

  // The mark's button sends it again.
  script.sendFault = Script::SendFault::none;
  // The rectangle is read again just before the click. The refusal has been lifted above, so the
  // resend can succeed.
  const QRect mark = list->markRect(page.messages().index(0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, mark.center());
  // The store was empty until now: a refused text is not kept by the gateway, so the resend makes
  // exactly one.
  ASSERT_TRUE(sentTexts(1));
  EXPECT_EQ(lastCall("chat/message").body.value("message"), QStringLiteral("не ушло"));

  // "В черновик" takes the next refused text back into the empty composer.
  ASSERT_TRUE(refused(QStringLiteral("верну в поле"), 2));
  asking = rightClick();
  ASSERT_TRUE(asking);
  // The composer is empty at this point, because the texts were sent through the state and not
  // typed.
  asking->findChild<QPushButton*>("outgoingDraft")->click();
  ASSERT_TRUE(until([&] { return page.state().outgoing().isEmpty(); }));
  // The state and the field must agree, otherwise the next send would use a different text from
  // the one on screen.
  EXPECT_EQ(page.state().composerText(), QStringLiteral("верну в поле"));
  EXPECT_EQ(page.composer()->toPlainText(), QStringLiteral("верну в поле"));
}

// Measures a row at one height in the timeline and shows it at another in the search. If the list
// kept the old height, the bubble would hang out of its row or out of the viewport.
TEST_F(ChatScreenTest, ASearchHitMeasuredInTheTimelineLiesInsideTheList) {
  // One day: only the oldest row carries the day pill in the timeline, the
  // hit carries it alone in the search.
  script.pagesFromStore = true;
  // The only text containing the searched word is number 4, far back in the history; every third
  // message is the user's own, so both sides occur.
  for (int id = 1; id <= 120; ++id) {
    const QString text = id == 4 ? QStringLiteral("единственное совпадение")
                                 : QStringLiteral("сообщение %1").arg(id);
    script.stored.append(Script::message(id, text, id % 3 == 0));
  }
  ChatScreen& page = openScreen();
  // Wider and taller than the default window; the lines wrap and the rows fit differently here
  // than at 480 pixels.
  _stack->resize(1270, 720);
  ASSERT_TRUE(until([&] { return page.messages().rowCount() == 120; }));
  ChatMessageListView* list = page.list();
  // Scrolled back to the oldest rows: the hit is measured without its pill.
  double reached = -1;
  // Asks for a distance far beyond the history, which the list cuts down to what it has. The loop
  // repeats until a request gets no further, and starting from -1 makes sure that it runs at least
  // once.
  while (list->distanceFromNewest() > reached) {
    reached = list->distanceFromNewest();
    list->setDistanceFromNewest(1e9);
  }
  // Row 116 is message 4: with 120 rows and the newest at row 0, id 4 stands at 120 - 4. It must
  // be on screen here, so that it has been measured before the search.
  ASSERT_TRUE(list->visualRect(page.messages().index(116)).intersects(list->viewport()->rect()));

  // Typed on past the hit and back: the hit leaves and comes in again.
  page.state().toggleChatSearch();
  page.state().setSearchText(QStringLiteral("единственное"));
  ASSERT_TRUE(until([&] { return page.messages().rowCount() == 1; }));
  // One letter more and nothing matches, so the hit is removed from the model. The next search
  // inserts it as a new row in place of changing the existing one.
  page.state().setSearchText(QStringLiteral("единственноеё"));
  ASSERT_TRUE(until([&] { return page.messages().rowCount() == 0; }));
  page.state().setSearchText(QStringLiteral("единственное"));
  ASSERT_TRUE(until([&] { return page.messages().rowCount() == 1 && list->isVisible(); }));
  // Alone in the list the hit starts its day, so it carries the day label it lacked in the
  // timeline, and it needs more height than before.
  ASSERT_FALSE(page.messages().row(0).dayLabel.isEmpty());
  // An empty rectangle would count as contained or not by chance of geometry, so a bubble that is
  // not laid out is ruled out first.
  const auto inside = [&] {
    const QRect bubble = list->bubbleRect(page.messages().index(0));
    return !bubble.isEmpty() && list->viewport()->rect().contains(bubble);
  };
  EXPECT_TRUE(until(inside)) << "bubble " << list->bubbleRect(page.messages().index(0)).top()
                             << " below a viewport of " << list->viewport()->height();
  // The distance from the row's top to the bubble's bottom includes the space the day pill takes
  // above the bubble. A row shorter than that would still have the height measured without the
  // pill.
  EXPECT_GE(list->visualRect(page.messages().index(0)).height(),
            list->bubbleRect(page.messages().index(0)).bottom() -
                list->visualRect(page.messages().index(0)).top())
      << "the row's height holds its bubble";
}

// Deletes the window while a draft is unsaved and a question is open, the two things that a hasty
// teardown could lose or answer wrongly. The state outlives the page for a while, so it is watched
// through its own pointer.
TEST_F(ChatScreenTest, ClosingThePageStopsTheStateThenClosesItsDialogs) {
  script.pagesFromStore = true;
  script.stored = {Script::message(2, QStringLiteral("моё"), true)};
  QList<QJsonObject> deletions;
  routeDeletion(&deletions);
  ChatScreen& page = openScreen();
  ASSERT_TRUE(until([&] { return page.messages().rowCount() == 1; }));
  // The draft is still dirty when the page goes, as nothing in between waits for it to be stored.
  page.composer()->setPlainText(QStringLiteral("черновик"));
  // Taken while the page exists; after the delete there is no state to ask for the key.
  const std::optional<QString> key = page.state().draftKey();
  ASSERT_TRUE(key);
  // Turns null when the state is destroyed, which makes the end of its asynchronous close
  // observable.
  QPointer<ChatScreenState> state(&page.state());
  actionNamed(page.actions().menuFor(rowWithId("2")), "Удалить сообщение")->trigger();
  QPointer<MavuDialog> asking = dialog("deletionDialog");
  ASSERT_TRUE(asking);

  delete _stack;
  // Keeps TearDown from deleting the window a second time.
  _stack = nullptr;
  // Right after the delete the dialog may already be destroyed or just be hidden; both are
  // acceptable, but it may not stay on screen.
  EXPECT_TRUE(asking.isNull() || !asking->isVisible());
  EXPECT_TRUE(until([&] { return asking.isNull(); })) << "answered, then reclaimed";
  // Read without a wait: the close has to store the text itself and may not leave it to the draft
  // timer.
  EXPECT_EQ(drafts.read(key), QStringLiteral("черновик")) << "the dirty draft is stored at once";
  ASSERT_TRUE(until([&] { return state.isNull(); })) << "the state goes once its close ends";
  // Had the closing dialog been taken for a choice, its request would have arrived by the end of
  // this round trip.
  roundTrip();
  EXPECT_TRUE(deletions.isEmpty()) << "a dialog closed by the close chooses nothing";
}

// Follows the texts from the field to the gateway's store with the Enter-sends setting off and
// then on. The expected store sizes run through the test: 2 from the history, then 3, 4 and 5 as
// texts go out, and still 5 after an empty Enter.
TEST_F(ChatScreenTest, ShowsTheHistoryAndSendsFromTheComposer) {
  script.pagesFromStore = true;
  script.stored = {Script::message(1, QStringLiteral("привет"), false),
                   Script::message(2, QStringLiteral("как дела?"), false)};
  ChatScreen& page = openScreen();
  ASSERT_TRUE(until([&] { return page.messages().rowCount() == 2; }));
  EXPECT_EQ(shownTexts(page.messages()), QStringList({"как дела?", "привет"})) << "newest at row 0";
  auto* title = page.findChild<QLabel*>("title");
  EXPECT_EQ(title->text(), QStringLiteral("Анна <b>"));
  // Plain text keeps the tag in the title visible as typed, whoever chose the name.
  EXPECT_EQ(title->textFormat(), Qt::PlainText);

  // Enter-sends off: Enter breaks the line, Ctrl+Enter sends.
  ASSERT_FALSE(MavuKeyboardPreferences::instance().enterToSend());
  QPlainTextEdit* composer = page.composer();
  composer->setFocus();
  // Nothing to scroll in a field that fits its text: no bar, no handle.
  EXPECT_FALSE(composer->verticalScrollBar()->isVisible());
  // Twelve lines are more than the field grows to, so it has to scroll.
  composer->insertPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12"));
  ASSERT_TRUE(until([&] { return composer->verticalScrollBar()->isVisible(); }));
  composer->clear();
  // The bar must also go away again once the text fits, not merely appear when needed.
  EXPECT_TRUE(until([&] { return !composer->verticalScrollBar()->isVisible(); }));
  composer->insertPlainText(QStringLiteral("хорошо"));
  QTest::keyClick(composer, Qt::Key_Return);
  // The line break lands in the text and the store keeps its two messages, so Enter alone sent
  // nothing.
  EXPECT_EQ(composer->toPlainText(), QStringLiteral("хорошо\n"));
  EXPECT_TRUE(script.stored.size() == 2);
  composer->insertPlainText(QStringLiteral("спасибо"));
  QTest::keyClick(composer, Qt::Key_Return, Qt::ControlModifier);
  // The field is emptied at once, before the gateway has answered; from here on the text lives in
  // the state's outgoing list.
  EXPECT_TRUE(composer->toPlainText().isEmpty()) << "the sent text leaves the composer";
  ASSERT_TRUE(sentTexts(3));
  // The line break inside the text survives the way to the service.
  EXPECT_EQ(lastCall("chat/message").body.value("message"), QStringLiteral("хорошо\nспасибо"));
  ASSERT_TRUE(until([&] { return page.messages().rowCount() == 3; }));
  EXPECT_EQ(page.messages().index(0).data().toString(), QStringLiteral("хорошо\nспасибо"));
  // The sent text comes back as the newest row and is marked as the user's own.
  EXPECT_TRUE(page.messages().index(0).data(ChatMessageListModel::MineRole).toBool());

  // Enter-sends on: Shift+Enter breaks the line, Enter sends.
  mavuWait(MavuKeyboardPreferences::instance().setEnterToSend(true));
  composer->insertPlainText(QStringLiteral("а"));
  QTest::keyClick(composer, Qt::Key_Return, Qt::ShiftModifier);
  composer->insertPlainText(QStringLiteral("б"));
  QTest::keyClick(composer, Qt::Key_Return);
  ASSERT_TRUE(sentTexts(4));
  EXPECT_EQ(lastCall("chat/message").body.value("message"), QStringLiteral("а\nб"));
  // The button sends too, and the focus it took goes back to the field, not
  // on along the chain (to the back button) when the button turns disabled.
  composer->insertPlainText(QStringLiteral("ещё"));
  _stack->activateWindow();
  auto* send = page.findChild<QPushButton*>("send");
  // click() does not move the focus by itself, so the button is given it first, as a real mouse
  // press would do.
  send->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(until([&] { return QApplication::focusWidget() == send; }));
  send->click();
  ASSERT_TRUE(sentTexts(5));
  // The sent text left the composer empty, so there is nothing to send and the button goes off. A
  // disabled widget cannot keep the focus, which is why it has to be handed to the field.
  EXPECT_FALSE(send->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), composer);
  // Enter on an empty composer sends nothing.
  QTest::keyClick(composer, Qt::Key_Return);
  EXPECT_TRUE(page.state().outgoing().isEmpty());
  // Gives a wrongly sent empty message the time to arrive before the store is counted.
  roundTrip();
  EXPECT_EQ(script.stored.size(), 5);
}

// The incoming messages on show are marked read, on the first visit and on
// one that starts from the stored history, so the chat list's count clears.
TEST_F(ChatScreenTest, TheIncomingMessagesOnShowAreMarkedRead) {
  script.pages = {pageOf(incoming(1, 3), {}, true)};
  // Collects the ids over all receipt requests so far. Receipts go out in batches, so the three
  // ids may be spread over several calls, and the set ignores an id that is reported twice.
  const auto readIds = [&] {
    QSet<qint64> read;
    for (const auto& call : gateway.callsTo("mavu/chat/receipt")) {
      for (const QJsonValue& id : call.body.value("read_ids").toArray())
        read.insert(id.toInteger());
    }
    return read;
  };
  // The same steps run twice on one cache: the first visit fills it, and the second finds the
  // stored history there.
  for (const char* visit : {"first", "from the stored history"}) {
    SCOPED_TRACE(visit);
    // Without this the receipts of the first visit would satisfy the check of the second.
    gateway.clearCalls();
    ChatScreen& page = openScreen();
    ASSERT_TRUE(
        until([&] { return page.messages().rowCount() == 3 && page.state().historyLoaded(); }));
    EXPECT_TRUE(until([&] { return readIds() == QSet<qint64>({1, 2, 3}); }));
    // The order matters: closing the state can still hand data to the cache, so the cache's writes
    // are awaited after it. Only then does the next visit start from a complete stored history.
    mavuWait(page.state().close());
    mavuWait(cache().whenWritesDone());
    delete _stack;
    _stack = nullptr;
  }
}

// Compares the focus chain with the order in which the page is read, then leaves the page from the
// list. The chain is walked directly rather than by Tab presses, so a wrong widget is reported
// together with its place in the order.
TEST_F(ChatScreenTest, TabFollowsReadingOrderAndEscGoesBack) {
  script.pagesFromStore = true;
  script.stored = {Script::message(1, QStringLiteral("привет"), false)};
  ChatScreen& page = openScreen();
  ASSERT_TRUE(until([&] { return page.messages().rowCount() == 1; }));
  _stack->activateWindow();
  auto* back = page.findChild<QToolButton*>("back");
  auto* list = page.findChild<QAbstractItemView*>("messageList");
  back->setFocus(Qt::TabFocusReason);
  // The header's buttons, the list, then the composer row: attach, the text, the emoji and sticker
  // buttons, the voice button, "Отправить".
  const QList<QWidget*> order = {back,
                                 page.findChild<QToolButton*>("searchMessages"),
                                 page.findChild<QToolButton*>("audioCall"),
                                 page.findChild<QToolButton*>("videoCall"),
                                 page.findChild<QToolButton*>("chatMenuButton"),
                                 list,
                                 page.findChild<QWidget*>("attach"),
                                 page.composer(),
                                 page.findChild<QWidget*>("emoji"),
                                 page.findChild<QWidget*>("stickers"),
                                 page.findChild<QWidget*>("mediaButton"),
                                 page.findChild<QPushButton*>("send")};
  // Starts at the back button and moves on once per expected entry, so a widget in the wrong place
  // shows up at its index.
  QWidget* walk = back;
  for (int i = 1; i < order.size(); ++i) {
    walk = walk->nextInFocusChain();
    // Skips what Tab would pass over: widgets without a Tab policy and hidden ones, such as the
    // buttons of other modes. Disabled widgets are not skipped, so the send button can end the
    // walk although the composer is empty.
    while (walk && (!(walk->focusPolicy() & Qt::TabFocus) || !walk->isVisible()))
      walk = walk->nextInFocusChain();
    EXPECT_EQ(walk, order[i]) << i;
  }
  // Taken just before Esc, so the check concerns the number of pages removed and not the depth
  // itself.
  const int depth = _stack->depth();
  QTest::keyClick(list, Qt::Key_Escape);
  EXPECT_TRUE(until([&] { return _stack->depth() == depth - 1; }));
}

namespace {

// Two stickers, of which a picker shows one: number 7 is complete, while number 8 carries enabled
// as the string "0" and has to be left out.
QJsonArray stickerList() {
  return QJsonArray{QJsonObject{{"id", 7},
                                {"code", ":STK-7:"},
                                {"url", "https://127.0.0.1:1/stickers/7.png"},
                                {"title", "Кот"}},
                    QJsonObject{{"id", 8}, {"code", ":STK-8:"}, {"enabled", "0"}}};
}

}  // namespace

// Sends a sticker and then an emoji, after the sticker request has failed once. The request
// belongs to the conversation and is shared by the openings of the sheet, so the call count moves
// from 1 to 2 at the retry and not when the sheet is opened.
TEST_F(ChatScreenTest, EmojisAndStickersGoOutThroughTheConversation) {
  // A switch for the whole process, turned back at the end of the test.
  mavuSetReducedMotionForTesting(true);
  // The catalog is read from the data beside the test program; the path is also process-wide and
  // is cleared at the end.
  MavuEmojiCatalog::setAssetPathForTesting(
      QDir(mavu::test::programDir()).filePath(QStringLiteral("data/assets/emoji/catalog.json")));
  script.pagesFromStore = true;
  gateway.route("mavu/stickers",
                [](const MavuGatewayCall&) { return MavuGatewayReply::success(stickerList()); });
  // The fault wins over the route above while it is set; lifting it later makes the same route
  // answer.
  gateway.setFault("mavu/stickers", MavuGatewayFault::httpStatus(503));
  ChatScreen& page = openScreen();
  // Sending needs more than the history here, so the wait includes the moment when the user's own
  // identity is known.
  ASSERT_TRUE(until([&] { return page.state().historyLoaded() && page.state().selfResolved(); }));
  // The stickers are asked for before the sheet has been opened even once.
  ASSERT_TRUE(until([&] { return callCount("mavu/stickers") == 1; }));
  ChatComposer* row = page.composerRow();

  // The sticker pictures' request is the sheet's: it failed, so the sheet says so.
  row->stickerButton()->click();
  // Looks the sheet up each time and accepts that it is not there yet, since it is a different
  // object after being reopened.
  auto failed = [&] {
    auto* label = row->sheet() ? row->sheet()->findChild<QLabel*>("stickerFailed") : nullptr;
    return label && label->text() == ChatComposer::kStickerFailed;
  };
  ASSERT_TRUE(until(failed));
  row->sheet()->close();
  row->stickerButton()->click();
  ASSERT_TRUE(until(failed));
  EXPECT_EQ(callCount("mavu/stickers"), 1) << "a second opening reuses the request";

  // "Повторить" asks again; a pick closes the sheet and queues the code.
  gateway.setFault("mavu/stickers", {});
  row->sheet()->findChild<QPushButton*>("stickerRetry")->click();
  MavuStickerPicker* picker = nullptr;
  ASSERT_TRUE(until([&] {
    // The picker replaces the failure text when the second answer arrives, so it has to be waited
    // for.
    picker = row->sheet() ? row->sheet()->findChild<MavuStickerPicker*>() : nullptr;
    return picker != nullptr;
  }));
  EXPECT_EQ(callCount("mavu/stickers"), 2);
  ASSERT_EQ(picker->tiles().size(), 1) << "the disabled sticker is hidden";
  // A pick may destroy the sheet, and a plain pointer could not be checked afterwards.
  QPointer<MavuBottomSheet> sheet = row->sheet();
  picker->tiles()[0]->click();
  EXPECT_FALSE(sheet && sheet->isOpen());
  ASSERT_TRUE(sentTexts(1));
  // The message carries the sticker's code as its text, not its id or its picture.
  EXPECT_EQ(lastCall("chat/message").body.value("message"), QStringLiteral(":STK-7:"));

  // An emoji goes in at the caret and out with the text; it becomes recent.
  page.composer()->insertPlainText(QStringLiteral("привет "));
  row->emojiButton()->click();
  MavuEmojiPicker* emojis = nullptr;
  ASSERT_TRUE(until([&] {
    emojis = row->sheet() ? row->sheet()->findChild<MavuEmojiPicker*>() : nullptr;
    // The tabs exist once the catalog has been loaded; before that, the picker can be present but
    // incomplete.
    return emojis && emojis->tabCount() == 11;
  }));
  EXPECT_EQ(emojis->tab(), 1);
  // Taken from the picker itself, so the test does not depend on which emoji comes first in the
  // catalog.
  const QString first = emojis->shown().first().emoji;
  emojis->grid()->tapRow(0);
  EXPECT_EQ(page.composer()->toPlainText(), QStringLiteral("привет ") + first);
  // The list of recent emojis is stored through the preferences, which takes a moment after the
  // tap.
  ASSERT_TRUE(
      until([&] { return MavuKeyboardPreferences::instance().recentEmoji().value(0) == first; }));
  row->sheet()->close();
  // Enter-sends is off in this test, so sending takes Ctrl+Enter.
  QTest::keyClick(page.composer(), Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(sentTexts(2));
  EXPECT_EQ(lastCall("chat/message").body.value("message"), QStringLiteral("привет ") + first);
  MavuEmojiCatalog::setAssetPathForTesting({});
  mavuSetReducedMotionForTesting(false);
}

// Separates looking from picking: while a recording runs, the sheet may be opened from code and
// shows its tiles, but a click on a tile must neither close it nor queue a message.
TEST_F(ChatScreenTest, WithoutAWayToSendStickersShowButDoNotPick) {
  gateway.route("mavu/stickers",
                [](const MavuGatewayCall&) { return MavuGatewayReply::success(stickerList()); });
  // Set before the page is built, because openScreen() hands the seams over.
  seams.recording = [] { return true; };
  ChatScreen& page = openScreen();
  ChatComposer* row = page.composerRow();
  EXPECT_FALSE(row->stickerButton()->isEnabled()) << "no sticker goes out while recording";
  // Opened directly, as the disabled button would not react to a click.
  row->openStickerSheet();
  MavuStickerPicker* picker = nullptr;
  ASSERT_TRUE(until([&] {
    picker = row->sheet() ? row->sheet()->findChild<MavuStickerPicker*>() : nullptr;
    return picker != nullptr;
  }));
  ASSERT_EQ(picker->tiles().size(), 1);
  picker->tiles()[0]->click();
  // A successful pick closes the sheet, as the test before shows, so a sheet that is still open
  // means the click was ignored.
  EXPECT_TRUE(row->sheet() && row->sheet()->isOpen()) << "nothing picked";
  EXPECT_TRUE(page.state().outgoing().isEmpty());
  EXPECT_EQ(callCount("mavu/stickers"), 1);
}

namespace {

// Typed characters, also outside ASCII (QTest's key clicks take ASCII only).
void typeText(QWidget* widget, const QString& text) {
  // Key code 0 with the character as text makes the field insert exactly that character. There is
  // one press per UTF-16 unit, so the text should consist of characters that fit one unit.
  // sendEvent() delivers directly, so the result can be checked right after the call.
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &release);
  }
}

// The history page with a cursor, while earlier pages fail: the cursor stays.
void routeFailingEarlierPages(MavuTestGateway& gateway, QList<QJsonObject> messages) {
  gateway.route("chat/messages", [messages](const MavuGatewayCall& call) {
    // A request with a cursor is one for older messages. The first page keeps answering, so the
    // conversation itself loads without an error.
    if (call.query.contains("cursor")) return MavuGatewayReply::error(503, "Сервис недоступен");
    return MavuGatewayReply::success(pageOf(messages, QStringLiteral("older-1")));
  });
}

}  // namespace

// Leads one page through the views of its message area: error, empty, list, no match for a filter,
// no match for a query, and back to the list. Each step starts from the view the step before has
// left.
TEST_F(ChatScreenTest, TheAreaShowsErrorEmptyAndNoMatchViewsInPlaceOfTheList) {
  // Set before the page opens, so the very first history request fails and there is nothing listed
  // that could stay on screen.
  gateway.setFault("chat/messages", MavuGatewayFault::httpStatus(503));
  ChatScreen& page = openScreen();
  ChatMessageArea* area = page.area();
  ASSERT_TRUE(until([&] { return area->view() == ChatAreaView::error; }));
  EXPECT_TRUE(area->retryButton()->isVisible());
  EXPECT_FALSE(page.findChild<QPushButton*>("retryLink")->isVisible())
      << "with nothing listed the area carries the error, not the header";

  // The retry, answered with nothing: the empty view.
  gateway.clearFaults();
  // With the faults gone the same request succeeds but returns no messages, which is a different
  // view from a failure.
  area->retryButton()->click();
  ASSERT_TRUE(until([&] { return area->view() == ChatAreaView::empty; }));
  EXPECT_TRUE(page.findChild<QLabel*>("emptyTitle")->isVisible());
  // The hint stands on one line, whole.
  const auto* hint = page.findChild<QLabel*>("emptyHint");
  // The two checks belong together: the label is tall enough for its wrapped text, and wide enough
  // for the whole text on one line.
  EXPECT_GE(hint->height(), hint->heightForWidth(hint->width()));
  EXPECT_GE(hint->width(), hint->fontMetrics().horizontalAdvance(hint->text()));

  // A history with older pages: the list, with its earlier-history row.
  routeFailingEarlierPages(gateway, {Script::message(1, QStringLiteral("привет"), false)});
  // Replaces the empty page: the route now answers with one message and a cursor, so there is
  // older history to offer.
  QTest::keyClick(&page, Qt::Key_F5);
  ASSERT_TRUE(until([&] { return area->view() == ChatAreaView::list; }));
  // The list may ask for older messages by itself as soon as it is short enough. Waiting for that
  // request to end keeps it out of the count taken below.
  ASSERT_TRUE(
      until([&] { return area->earlierButton()->isVisible() && !page.state().loadingEarlier(); }));
  EXPECT_EQ(area->earlierButton()->text(), QStringLiteral("Загрузить старые сообщения"));
  // The failed request may not use up the cursor, or the button would have nothing to ask for.
  ASSERT_TRUE(page.state().olderCursor());

  // A filter that matches nothing offers the search in older messages and
  // showing everything again.
  page.state().setChatFilter(ChatFilter::voice);
  // The filter works on the messages already loaded, so the view changes without a request and
  // without a wait.
  EXPECT_EQ(area->view(), ChatAreaView::noMatchFilter);
  EXPECT_EQ(page.findChild<QLabel*>("noMatchTitle")->text(),
            QStringLiteral("Нет сообщений этого типа"));
  EXPECT_TRUE(area->searchEarlierButton()->isVisible());
  EXPECT_TRUE(page.findChild<QWidget*>("filterBar")->isVisible());
  EXPECT_EQ(page.findChild<QLabel*>("filterLabel")->text(), QStringLiteral("Фильтр · Голосовые"));
  // A starting value rather than a fixed number, since the page has already asked several times.
  const int asked = callCount("chat/messages");
  area->searchEarlierButton()->click();
  ASSERT_TRUE(until([&] { return callCount("chat/messages") == asked + 1; }));
  // The newest request must be one for older messages, not a reload of the first page.
  EXPECT_TRUE(lastCall("chat/messages").query.contains("cursor"));
  MavuSnackBar* failed = nullptr;
  // The assignment inside the condition keeps the snack bar for the text check that follows.
  ASSERT_TRUE(until([&] { return (failed = _stack->window()->findChild<MavuSnackBar*>()); }));
  EXPECT_EQ(failed->text(),
            QStringLiteral("Не удалось загрузить старые сообщения. Попробуйте ещё раз."));

  // A search that finds nothing, with the filter still on: the query wins;
  // "Показать все сообщения" closes the search and drops the filter at once.
  page.state().toggleChatSearch();
  typeText(page.searchField(), QStringLiteral("нет такого"));
  // Both the filter and the query match nothing. The view names the query, because that is what
  // the user has just typed.
  EXPECT_EQ(area->view(), ChatAreaView::noMatchQuery);
  EXPECT_EQ(page.findChild<QLabel*>("noMatchTitle")->text(), QStringLiteral("Совпадений нет"));
  EXPECT_FALSE(area->searchEarlierButton()->isVisible()) << "the summary offers it instead";
  EXPECT_EQ(page.findChild<QLabel*>("foundCount")->text(), QStringLiteral("Найдено: 0"));
  EXPECT_TRUE(page.findChild<QPushButton*>("summaryEarlier")->isVisible());
  area->showAllButton()->click();
  // One click has to undo both limits; with just one of them lifted the list would still be empty.
  EXPECT_FALSE(page.state().searchOpen());
  EXPECT_TRUE(page.state().searchText().isEmpty());
  EXPECT_EQ(page.state().chatFilter(), ChatFilter::all);
  EXPECT_EQ(area->view(), ChatAreaView::list);
  EXPECT_FALSE(page.findChild<QWidget*>("filterBar")->isVisible());
}

// Each layout of a short list is a reason to ask for older messages. If a failure did not pause
// that, every resize would repeat the failing request, so the test resizes after the failure and
// counts.
TEST_F(ChatScreenTest, AFailingEarlierPageIsNotAskedForOnEveryLayout) {
  routeFailingEarlierPages(gateway, {Script::message(1, QStringLiteral("привет"), false)});
  // Counts the requests that carry a cursor; reloads of the first page use the same path and must
  // not be mixed in.
  const auto earlierCalls = [this] {
    qsizetype count = 0;
    for (const MavuGatewayCall& call : gateway.callsTo("chat/messages"))
      count += call.query.contains("cursor") ? 1 : 0;
    return count;
  };
  ChatScreen& page = openScreen();
  ASSERT_TRUE(until([&] {
    return page.messages().rowCount() == 1 && page.state().historyLoaded() &&
           !page.state().refreshing();
  }));
  auto* list = page.findChild<ChatMessageListView*>();
  // The layout is announced by a signal, which lets the test wait for a real layout rather than
  // for some length of time.
  QSignalSpy layouts(list, &ChatMessageListView::laidOut);
  // Notes the number of layouts before the resize, so a layout from earlier cannot be mistaken for
  // the new one.
  const auto relayout = [&](int height) {
    const qsizetype seen = layouts.count();
    _stack->resize(480, height);
    return until([&] { return layouts.count() > seen; });
  };
  // One message sits at the top: the list asks for older ones by itself.
  ASSERT_TRUE(relayout(600));
  // The call must have been made and have ended; counting while it is still running would not show
  // whether its failure leads to another.
  ASSERT_TRUE(until([&] { return earlierCalls() > 0 && !page.state().loadingEarlier(); }));
  const qsizetype asked = earlierCalls();
  // Each height differs from the one before it (600, 660, 620, 700), because a resize to the same
  // size would bring no new layout to wait for.
  for (int height : {660, 620, 700}) ASSERT_TRUE(relayout(height)) << height;
  EXPECT_EQ(earlierCalls(), asked) << "a failed page pauses the list's own requests";
  // A request by hand is not subject to the pause, so the user can still try again.
  page.area()->earlierButton()->click();
  EXPECT_TRUE(until([&] { return earlierCalls() > asked; })) << "the button still asks";
}

// Scrolls away from the newest end and then lets messages arrive. They must wait in the state
// without moving the rows being read, and one click on the button brings them in and scrolls down.
TEST_F(ChatScreenTest, HeldBackMessagesShowOnTheJumpButtonUntilItIsUsed) {
  script.pagesFromStore = true;
  for (int i = 1; i <= 60; ++i)
    script.stored.append(Script::message(i, QStringLiteral("сообщение %1").arg(i), false));
  ChatScreen& page = openScreen();
  ChatMessageArea* area = page.area();
  ASSERT_TRUE(until([&] { return page.messages().rowCount() == 60; }));
  EXPECT_FALSE(area->jumpButton()->isVisible());

  // Far from the newest end: the button shows, without a badge.
  page.list()->setDistanceFromNewest(800);
  // The state decides whether the button is due; the widget is checked after it, so a failure
  // tells which of the two is wrong.
  ASSERT_TRUE(page.state().showJumpToLatest());
  EXPECT_TRUE(area->jumpButton()->isVisible());
  EXPECT_FALSE(area->jumpBadge()->isVisible());

  // 150 new incoming messages and one own are held back; the badge counts
  // the incoming ones: "99+".
  for (int i = 61; i <= 210; ++i)
    script.stored.append(Script::message(i, QStringLiteral("новое %1").arg(i), false));
  script.stored.append(Script::message(211, QStringLiteral("моё"), true));
  // Fetches the new messages at once; the poll in this fixture would take an hour.
  mavuWait(page.state().refresh());
  // 61 to 210 makes 150 incoming messages, and number 211 is the user's own, which gives 151 held
  // back.
  ASSERT_EQ(page.state().heldIncoming().size(), 151);
  EXPECT_EQ(page.messages().rowCount(), 60) << "held-back messages wait below";
  EXPECT_TRUE(area->jumpBadge()->isVisible());
  // The exact number of incoming messages is 150, which is above what the badge spells out.
  EXPECT_EQ(area->jumpBadge()->text(), QStringLiteral("99+"));

  area->jumpButton()->click();
  EXPECT_TRUE(page.state().heldIncoming().isEmpty());
  // 60 rows were on show and 151 were waiting, so 211 are listed after the click.
  EXPECT_EQ(page.messages().rowCount(), 211);
  EXPECT_FALSE(area->jumpBadge()->isVisible());
  // The scroll to the end and the button's disappearance take their time, unlike the rows and the
  // badge, which are checked directly above.
  ASSERT_TRUE(until([&] { return page.list()->distanceFromNewest() == 0; }));
  ASSERT_TRUE(until([&] { return !area->jumpButton()->isVisible(); }));
}

// Checks one layout at three window widths. The band fills the window, while the header's buttons
// and the jump button are placed by the centred column, so on a wide window the two edges lie
// apart.
TEST_F(ChatScreenTest, TheHeaderBandSpansTheWindowWhileItsContentAndTheJumpKeepToTheColumn) {
  script.pagesFromStore = true;
  for (int i = 1; i <= 60; ++i)
    script.stored.append(Script::message(i, QStringLiteral("сообщение %1").arg(i), false));
  ChatScreen& page = openScreen();
  ASSERT_TRUE(until([&] { return page.messages().rowCount() == 60; }));
  // Away from the newest end the jump button is shown, and its place can be measured.
  page.list()->setDistanceFromNewest(800);
  ASSERT_TRUE(until([&] { return page.area()->jumpButton()->isVisible(); }));
  QWidget* band = page.headerBand();
  auto* rule = band->findChild<QWidget*>("chatHeaderRule");
  ASSERT_TRUE(rule);
  // The height of the header depends on the design in use, so the expected value is chosen by it.
  const int toolbar = MavuAppearance::instance().designValue() == MavuDesign::Classic ? 64 : 58;
  for (const int width : {480, 980, 1400}) {
    SCOPED_TRACE(width);
    _stack->resize(width, 640);
    // A resize reaches the nested widgets one after another, so the test waits for the page, the
    // band and the area to have the new width.
    ASSERT_TRUE(until([&] {
      return page.width() == width && band->width() == width && page.area()->width() == width;
    }));
    // The margin on either side of the column: half of what the window has beyond the column's
    // maximum width, and 0 when the window is no wider than that.
    const int side = std::max(0, (width - ChatMessageDelegate::kMaxPageWidth) / 2);
    QToolButton* back = page.findChild<QToolButton*>("back");
    QToolButton* menu = page.findChild<QToolButton*>("chatMenuButton");
    // The header's own layout follows the page's.
    ASSERT_TRUE(until(
        [&] { return rule->width() == width && back->mapTo(&page, QPoint(0, 0)).x() >= side; }));
    // The band and its rule run from edge to edge at the toolbar's height.
    EXPECT_EQ(band->mapTo(&page, QPoint(0, 0)), QPoint(0, 0));
    // The extra pixel is the rule. With a toolbar of 58 the band is 59 high and the rule lies at y
    // 58.
    EXPECT_EQ(band->height(), toolbar + 1);
    EXPECT_EQ(rule->geometry(), QRect(0, toolbar, width, 1));
    // Without its own background the band would let whatever lies beneath show through.
    EXPECT_TRUE(band->autoFillBackground());
    EXPECT_EQ(band->palette().color(QPalette::Window), MavuColors::card());
    // Its content keeps to the column.
    EXPECT_LE(menu->mapTo(&page, QPoint(menu->width(), 0)).x(), width - side);
    // Together with the line above this pins the menu button's right edge to the last 40 pixels of
    // the column: not outside it, and not far from its edge either.
    EXPECT_GT(menu->mapTo(&page, QPoint(menu->width(), 0)).x(), width - side - 40);
    // The jump button stands 18 px inside the column's right edge, 14 above
    // the area's bottom.
    QToolButton* jump = page.area()->jumpButton();
    const QRect area = page.area()->rect();
    // QRect::right() is the last pixel inside the rectangle, so 1 is added to get the edge. With
    // no side margin at a width of 480, the edge lies at 480 - 18 = 462.
    EXPECT_EQ(jump->geometry().right() + 1, area.width() - side - 18);
    EXPECT_EQ(jump->geometry().bottom() + 1, area.height() - 14);
  }
}

// Opens the peer's page by mouse and by keyboard, then builds a second screen without that way
// out. There the picture must also leave the Tab order, since a stop that does nothing would only
// be in the way.
TEST_F(ChatScreenTest, ThePeersPictureIsAButtonToHisPage) {
  script.pagesFromStore = true;
  script.stored = {Script::message(1, QStringLiteral("привет"), false)};
  // The page knows just the conversation's id; the peer's user id comes from this list.
  gateway.route("chat/conversations", [](const MavuGatewayCall&) {
    return MavuGatewayReply::success(
        QJsonArray{QJsonObject{{"conversation_id", "500"}, {"other_user_id", "77"}}});
  });
  QStringList opened;
  // Collects the ids in place of opening a page. The list is captured by reference and has to
  // outlive the screen's use of the seam.
  seams.openProfile = [&](QString userId) { opened.append(userId); };
  ChatScreen& page = openScreen();
  ASSERT_TRUE(until([&] { return page.messages().rowCount() == 1; }));
  auto* avatar = page.findChild<ChatHeaderAvatar*>();
  ASSERT_TRUE(avatar->clickable());
  // A picture that can be clicked must be reachable by keyboard too.
  EXPECT_EQ(avatar->focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(avatar->accessibleName(), QStringLiteral("Профиль"));
  QTest::mouseClick(avatar, Qt::LeftButton);
  ASSERT_TRUE(until([&] { return opened.size() == 1; }));
  EXPECT_EQ(opened, QStringList{"77"});
  // Tab reaches it after the back button; Enter opens the page too.
  _stack->activateWindow();
  page.findChild<QToolButton*>("back")->setFocus(Qt::TabFocusReason);
  // Tab goes to the widget that has the focus, so the step follows the real focus chain.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_TRUE(until([&] { return avatar->hasFocus(); }));
  QTest::keyClick(avatar, Qt::Key_Return);
  ASSERT_TRUE(until([&] { return opened.size() == 2; }));

  // Without a page to open the picture is only a picture.
  delete _stack;
  _stack = nullptr;
  // Cleared before the next openScreen(), because the seam is taken over when a page is built.
  seams.openProfile = nullptr;
  ChatScreen& plain = openScreen();
  auto* picture = plain.findChild<ChatHeaderAvatar*>();
  // Known as soon as the page exists, with no data from the gateway, so there is nothing to wait
  // for.
  EXPECT_FALSE(picture->clickable());
  EXPECT_EQ(picture->focusPolicy(), Qt::NoFocus);
}

// Moves the header through its normal, search and selection modes, and checks at each change which
// widgets give way and come back. The call at the end shows that the buttons still work after the
// changes.
TEST_F(ChatScreenTest, HeaderButtonsFollowTheModeAndTheWindowWidth) {
  script.pagesFromStore = true;
  script.stored = {Script::message(1, QStringLiteral("привет"), false),
                   Script::message(2, QStringLiteral("пока"), false)};
  // Supplies the peer's user id that the call at the end is expected to ring.
  gateway.route("chat/conversations", [](const MavuGatewayCall&) {
    return MavuGatewayReply::success(
        QJsonArray{QJsonObject{{"conversation_id", "500"}, {"other_user_id", "77"}}});
  });
  QList<QPair<QString, bool>> rang;
  // Records the call and ends without suspending, so the page sees a call that is over right away.
  seams.openCall = [&](QString recipient, bool video) -> QCoro::Task<void> {
    rang.append({recipient, video});
    co_return;
  };
  ChatScreen& page = openScreen();
  ASSERT_TRUE(until([&] { return page.messages().rowCount() == 2; }));
  // Looks the button up by its object name on each use and does not check it, so the name has to
  // exist on the page.
  const auto button = [&](const char* name) { return page.findChild<QToolButton*>(name); };
  EXPECT_TRUE(button("searchMessages")->isVisible());
  EXPECT_TRUE(button("audioCall")->isVisible());
  EXPECT_TRUE(button("videoCall")->isVisible());
  EXPECT_TRUE(button("chatMenuButton")->isVisible());
  EXPECT_EQ(page.findChild<QLabel*>("subtitle")->text(), QStringLiteral("Медиа и файлы"));

  // The search button needs 385 logical pixels.
  const int margin = _stack->width() - page.width();
  // The pixel below the limit and the limit itself, in that order, so the button is also shown to
  // come back.
  for (const auto& [width, shown] : {std::pair{384, false}, std::pair{385, true}}) {
    _stack->resize(width + margin, 640);
    ASSERT_TRUE(until([&] { return page.width() == width; })) << width;
    EXPECT_EQ(button("searchMessages")->isVisible(), shown) << width;
  }

  // Search mode: the field takes the title's place and gets the focus; the
  // composer goes while the search is open.
  _stack->activateWindow();
  button("searchMessages")->click();
  // The focus moves after the click has been handled, so the field is waited for before anything
  // is typed.
  ASSERT_TRUE(until([&] { return page.searchField()->hasFocus(); }));
  EXPECT_FALSE(button("audioCall")->isVisible());
  EXPECT_TRUE(button("closeSearch")->isVisible());
  EXPECT_FALSE(page.findChild<QLabel*>("title")->isVisible());
  EXPECT_FALSE(page.composerRow()->isVisible());
  EXPECT_FALSE(page.findChild<QWidget*>("searchSummary")->isVisible()) << "no summary when blank";
  // Capital letters find "пока" and not "привет": the search ignores case and matches part of a
  // word.
  typeText(page.searchField(), QStringLiteral("ПОК"));
  EXPECT_EQ(page.findChild<QLabel*>("foundCount")->text(), QStringLiteral("Найдено: 1"));
  EXPECT_EQ(page.messages().rowCount(), 1);
  EXPECT_TRUE(button("clearSearch")->isVisible());
  button("closeSearch")->click();
  // Closing the search also drops the query; otherwise the list would stay filtered with no field
  // on screen to explain why.
  EXPECT_TRUE(page.state().searchText().isEmpty());
  EXPECT_TRUE(page.findChild<QLabel*>("title")->isVisible());
  EXPECT_TRUE(page.composerRow()->isVisible());
  EXPECT_EQ(page.messages().rowCount(), 2);

  // Selection mode: the selection bar takes the composer's place.
  page.state().beginMessageSelection();
  // Selection can start without a chosen message, so the bar appears while the count is still 0.
  EXPECT_TRUE(page.findChild<QWidget*>("selectionBar")->isVisible());
  EXPECT_FALSE(page.composerRow()->isVisible());
  EXPECT_EQ(page.findChild<QLabel*>("title")->text(), QStringLiteral("0 выбрано"));
  EXPECT_FALSE(button("chatMenuButton")->isVisible());
  page.state().exitMessageSelection();
  EXPECT_TRUE(page.composerRow()->isVisible());

  // The call buttons ring the conversation's peer.
  button("videoCall")->click();
  ASSERT_TRUE(until([&] { return rang.size() == 1; }));
  EXPECT_EQ(rang.first(), qMakePair(QStringLiteral("77"), true));
  // The button must be usable again once the call has ended.
  EXPECT_TRUE(button("videoCall")->isEnabled());
}

// The gateway gives two different pages in turn. The first carries the peer's activity and the
// second clears it, so the header has to follow in both directions.
TEST_F(ChatScreenTest, TheHeaderShowsTheAvatarAndThePeersActivityFromThePoll) {
  QJsonObject page = pageOf({Script::message(1, QStringLiteral("привет"), false)});
  page.insert("peer_activity", QJsonObject{{"kind", "custom"}, {"text", "На море 🌊"}});
  // A copy of the first page in which the next line sets the activity to JSON null, the form in
  // which the service reports that there is none.
  QJsonObject cleared = page;
  cleared.insert("peer_activity", QJsonValue());
  // Served in this order: the opening load gets the first page, the reload by F5 gets the second.
  script.pages = {page, cleared};
  ChatScreen& screen = openScreen();
  auto* activity = screen.findChild<MavuActivityLabel*>("activity");
  auto* subtitle = screen.findChild<QLabel*>("subtitle");
  auto* avatar = screen.findChild<ChatHeaderAvatar*>("chatAvatar");
  ASSERT_TRUE(activity && subtitle && avatar);
  ASSERT_TRUE(until([&] { return activity->isVisible(); }));
  EXPECT_EQ(activity->text(), QStringLiteral("На море 🌊"));
  // The activity and the subtitle share one place, so one of them is hidden whenever the other
  // shows.
  EXPECT_FALSE(subtitle->isVisible());
  EXPECT_TRUE(avatar->isVisible());
  EXPECT_TRUE(avatar->badged()->badge()) << "the activity's badge on the avatar";
  // Taken from the conversation's title, which the fixture sets to a name beginning with that
  // letter.
  EXPECT_EQ(avatar->avatar()->letter(), QStringLiteral("А"));
  EXPECT_TRUE(screen.findChild<QLabel*>("chevron")->isVisible());

  // A poll that reports no activity: "Медиа и файлы" again, no badge.
  QTest::keyClick(&screen, Qt::Key_F5);
  // Waits for the second page to be applied; the checks after it then concern the same update.
  ASSERT_TRUE(until([&] { return subtitle->isVisible(); }));
  EXPECT_EQ(subtitle->text(), QStringLiteral("Медиа и файлы"));
  EXPECT_FALSE(activity->isVisible());
  EXPECT_FALSE(avatar->badged()->badge());

  // Selecting: the count takes the place of the whole identity.
  screen.state().beginMessageSelection();
  // The mode changes at once in the state and the header follows directly, so no wait is needed.
  EXPECT_FALSE(avatar->isVisible());
  EXPECT_FALSE(screen.findChild<QLabel*>("chevron")->isVisible());
}

// Takes one pinned message through its life on the page: shown as a short preview, hidden by other
// modes, opened in full and finally unpinned. Its text mixes words with an image token, which
// neither the preview nor the sheet may show raw.
TEST_F(ChatScreenTest, ThePinnedBannerOpensTheMessageAndUnpins) {
  QJsonObject pinned = Script::message(
      1, QStringLiteral("важное [MAVU:IMAGE:%1]").arg(QStringLiteral("a").repeated(32)), false);
  // The pinned message is also given as a value of its own in the page, where it names the
  // conversation it belongs to.
  pinned.insert("conversation_id", "500");
  QJsonObject first = pageOf({pinned, Script::message(2, QStringLiteral("ещё"), false)});
  first.insert("pinned_message", pinned);
  script.pages = {first};
  // Answers in place of the confirmation dialog. It also checks the question, so that unpinning is
  // not asked for in the words of pinning.
  seams.confirmPin = [](ChatPinQuestion question) -> QCoro::Task<bool> {
    EXPECT_EQ(question, ChatPinQuestion::unpin);
    co_return true;
  };
  ChatScreen& page = openScreen();
  ChatPinnedBanner* banner = page.pinnedBanner();
  ASSERT_TRUE(until([&] { return banner->isVisible(); }));
  // The token turns into the word for its kind and moves to the front, and the remaining text
  // follows it.
  EXPECT_EQ(banner->previewText(), QStringLiteral("Фото · важное"));

  // Hidden while searching or selecting, back after.
  page.state().toggleChatSearch();
  EXPECT_FALSE(banner->isVisible());
  page.state().toggleChatSearch();
  EXPECT_TRUE(banner->isVisible());

  // A click opens the whole message; its close button closes it.
  QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(40, banner->height() / 2));
  QDialog* sheet = nullptr;
  // The sheet is created after the click, so it is searched for until it is on screen.
  ASSERT_TRUE(until([&] {
    sheet = page.findChild<QDialog*>("pinnedMessageSheet");
    return sheet && sheet->isVisible();
  }));
  // The full view keeps the words and leaves the token out.
  EXPECT_EQ(sheet->findChild<QLabel*>("pinnedSheetText")->text(), QStringLiteral("важное"));
  EXPECT_EQ(sheet->findChild<QLabel*>("pinnedSheetText")->textFormat(), Qt::PlainText);
  sheet->findChild<QToolButton*>("closePinned")->click();
  ASSERT_TRUE(until([&] { return !page.findChild<QDialog*>("pinnedMessageSheet"); }));

  // Unpinning from the banner goes to the service and removes the banner.
  script.pages = {pageOf({pinned, Script::message(2, QStringLiteral("ещё"), false)})};
  // The confirmed answer carries no pinned message. The scripted page set above has none either,
  // so a refresh after the unpin cannot bring the banner back.
  gateway.route("chat/actions/unpin", [](const MavuGatewayCall&) {
    return MavuGatewayReply::success(
        QJsonObject{{"conversation_id", "500"}, {"pinned_message", QJsonValue::Null}});
  });
  banner->unpinButton()->click();
  ASSERT_TRUE(until([&] { return callCount("chat/actions/unpin") == 1; }));
  // Waits for the answer to be applied as well; the request reaching the gateway is not yet the
  // change on the page.
  ASSERT_TRUE(until([&] { return !page.state().pinnedMessage() && !page.state().changingPin(); }));
  EXPECT_FALSE(banner->isVisible());
}

// Checks the text rules on plain message data, without a window or a gateway, so it does not use
// the fixture.
TEST(ChatPinnedRulesTest, SublineJoinsTheAuthorAndTheTime) {
  QJsonObject dated{{"message_id", "5"}, {"created_at", "2024-05-01T10:07:00Z"}};
  // The expected time goes through the same change to local time as the shown one, so the test
  // passes in whatever time zone it runs.
  const QString time = QDateTime(QDate(2024, 5, 1), QTime(10, 7), QTimeZone::utc())
                           .toLocalTime()
                           .toString(QStringLiteral("dd.MM.yyyy · HH:mm"));
  // The names carry stray blanks: the first has to be trimmed, and the last, made of blanks alone,
  // must leave no gap behind.
  QJsonObject named = dated;
  named.insert("user_firstname", "  Анна ");
  named.insert("user_lastname", " ");
  struct Case {
    const char* name;
    QJsonObject message;
    bool mine;
    QString subline;
  };
  // The separator belongs between two parts: with a time but no name the line is the time alone,
  // and with neither it is empty.
  const QList<Case> cases = {
      {"own", dated, true, QStringLiteral("Вы  ·  ") + time},
      {"named", named, false, QStringLiteral("Анна  ·  ") + time},
      {"nameless", dated, false, time},
      {"nothing", QJsonObject{{"message_id", "5"}}, false, QString()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChatPinnedRules::subline(*mavuChatMessage(c.message), c.mine), c.subline) << c.name;
  // A message without text still needs a banner that can be read, so an invitation to open it
  // takes the place of the preview.
  EXPECT_EQ(
      ChatPinnedRules::preview(*mavuChatMessage(QJsonObject{{"message_id", "5"}, {"message", ""}})),
      QStringLiteral("Нажмите, чтобы открыть"));
}

// Opens the menu again for every item, because choosing one closes it, and the item's effect
// follows afterwards. That is why the results are waited for and not checked directly after the
// click.
TEST_F(ChatScreenTest, TheChatMenuRunsItsItemsAfterItCloses) {
  script.pagesFromStore = true;
  script.stored = {Script::message(1, QStringLiteral("привет"), false)};
  ChatScreen& page = openScreen();
  ASSERT_TRUE(until([&] { return page.messages().rowCount() == 1; }));
  // Returns the menu that is now on screen. A pointer from an earlier opening must not be used
  // again, since that menu has closed.
  const auto openMenu = [&] {
    page.findChild<QToolButton*>("chatMenuButton")->click();
    QDialog* menu = nullptr;
    until([&] {
      menu = page.findChild<QDialog*>("chatMenu");
      return menu && menu->isVisible();
    });
    return menu;
  };
  QDialog* menu = openMenu();
  ASSERT_TRUE(menu);
  EXPECT_FALSE(menu->findChild<QPushButton*>("menuJump")) << "at the newest end, no filter";
  // The filter buttons are named by the number of their filter, which keeps the lookup free of the
  // visible label.
  menu->findChild<QPushButton*>(QStringLiteral("filter-%1").arg(int(ChatFilter::voice)))->click();
  ASSERT_TRUE(until([&] { return page.state().chatFilter() == ChatFilter::voice; }));

  menu = openMenu();
  ASSERT_TRUE(menu);
  ASSERT_TRUE(menu->findChild<QPushButton*>("menuJump")) << "offered with a filter";
  menu->findChild<QPushButton*>("menuJump")->click();
  // Jumping to the newest message also lifts the filter, since the newest message may be one that
  // the filter hides.
  ASSERT_TRUE(until([&] { return page.state().chatFilter() == ChatFilter::all; }));

  // Quick replies join the composer's text with one blank; nothing is sent.
  page.composer()->setPlainText(QStringLiteral("Ну"));
  menu = openMenu();
  menu->findChild<QPushButton*>("menuQuickReplies")->click();
  QDialog* replies = nullptr;
  ASSERT_TRUE(until([&] {
    replies = page.findChild<QDialog*>("quickReplies");
    return replies && replies->isVisible();
  }));
  // The second of the quick replies; "Ну" and "Как дела?" are joined to "Ну Как дела?".
  replies->findChildren<QPushButton*>("quickReply").at(1)->click();
  ASSERT_TRUE(until([&] { return page.composer()->toPlainText() == "Ну Как дела?"; }));
  EXPECT_EQ(callCount("chat/message"), 0);

  // Reading comfort edits the conversation as the controls move.
  menu = openMenu();
  menu->findChild<QPushButton*>("menuComfort")->click();
  QDialog* comfort = nullptr;
  ASSERT_TRUE(until([&] {
    comfort = page.findChild<QDialog*>("chatComfort");
    return comfort && comfort->isVisible();
  }));
  // The slider counts steps and not sizes: its position 10 stands for a text size of 19.
  comfort->findChild<QSlider*>("textSize")->setValue(10);
  EXPECT_EQ(page.state().textSize(), 19);
  EXPECT_EQ(comfort->findChild<QLabel*>("textSizeLabel")->text(),
            QStringLiteral("Размер текста: 19.0"));
  comfort->findChild<QToolButton*>("wallpaper-2")->click();
  // Applied while the sheet is still open, so the choice shows without a press on the closing
  // button.
  EXPECT_EQ(page.state().wallpaperIndex(), 2);
  // The preview follows: "Мята"'s base colour away from the sample bubble.
  QWidget* preview = comfort->findChild<QWidget*>("comfortPreview");
  ASSERT_TRUE(preview);
  // A point 8 pixels from the left edge at half the height, where the sample bubble does not cover
  // the wallpaper.
  const QColor shown = preview->grab().toImage().pixelColor(8, preview->height() / 2);
  const QColor mint = QColor::fromRgba(0xFF0C1918);
  // The differences of the three colour channels are added up and may reach 12, so a slight shade
  // passes, for example 4 in each channel, while another wallpaper's colour should not.
  EXPECT_LE(std::abs(shown.red() - mint.red()) + std::abs(shown.green() - mint.green()) +
                std::abs(shown.blue() - mint.blue()),
            12)
      << shown.name().toStdString();
  comfort->findChild<QPushButton*>("comfortDone")->click();
  ASSERT_TRUE(until([&] { return !page.findChild<QDialog*>("chatComfort"); }));

  // Automation: the sheet edits a copy; "Сохранить" sends what was chosen.
  gateway.route("mavu/chat/automation", [](const MavuGatewayCall& call) {
    return MavuGatewayReply::success(call.method == "POST" ? call.body : QJsonObject{});
  });
  menu = openMenu();
  menu->findChild<QPushButton*>("menuAutomation")->click();
  MavuDialog* automation = dialog("automationSheet");
  ASSERT_TRUE(automation);
  EXPECT_TRUE(automation->findChild<QRadioButton*>("autoDelete-0")->isChecked());
  automation->findChild<QRadioButton*>("autoDelete-604800")->click();
  automation->findChild<QPushButton*>("saveAutomation")->click();
  // The state takes the new value when the service has confirmed it, so this wait also covers the
  // request checked next.
  ASSERT_TRUE(until([&] { return page.state().autoDeleteSeconds() == 604800; }));
  EXPECT_EQ(lastCall("mavu/chat/automation").body.value("auto_delete_seconds").toInteger(), 604800);

  // Radavivid+ is the first item of "Управление" and opens the feature sheet.
  menu = openMenu();
  QPushButton* features = menu->findChild<QPushButton*>("menuFeatures");
  ASSERT_TRUE(features);
  EXPECT_EQ(features->text(), QStringLiteral("Mavu Radavivid+"));
  features->click();
  MavuDialog* sheet = dialog("featuresSheet");
  ASSERT_TRUE(sheet);
  // The tile is shown but cannot be chosen.
  EXPECT_FALSE(sheet->findChild<QPushButton*>("featurePrivate")->isEnabled());
  sheet->reject();
  ASSERT_TRUE(until([&] { return !page.findChild<QDialog*>("featuresSheet"); }));
}

namespace {

// Writes the dialog's answer to out once the wait is over; until then out stays empty, which is
// how the caller sees that the wait has not ended. The task starts running at the call, so the
// dialog is already being waited for when it returns. The dialogs object and out must outlive it.
QCoro::Task<void> recordRun(ChatScreenDialogs& dialogs, QDialog* dialog, std::optional<int>* out) {
  auto running = dialogs.run(dialog);
  const int answer = co_await std::move(running);
  *out = answer;
}

}  // namespace

// The page may take a dialog it owns down with it, right after the answer
// (before the waiting task resumes) or before any: the wait ends either way.
TEST_F(ChatScreenTest, ADialogGoneWithItsPageStillEndsItsWait) {
  struct Case {
    const char* name;
    bool answered;
    int expected;
  };
  for (const Case& c : {Case{"answered, then gone", true, 3},
                        Case{"gone unanswered", false, int(QDialog::Rejected)}}) {
    SCOPED_TRACE(c.name);
    // Held by a unique_ptr so that the test decides the moment of destruction. The dialog is its
    // child and goes with it.
    auto page = std::make_unique<QWidget>();
    ChatScreenDialogs dialogs(page.get());
    auto* asking = new QDialog(page.get());
    std::optional<int> answer;
    // The task is kept in a variable, so it lives until the end of the pass.
    auto waiting = recordRun(dialogs, asking, &answer);
    // The answer 3 is given while the dialog exists, but the page is destroyed before the waiting
    // task has had its turn. The answer must survive that.
    if (c.answered) asking->done(3);
    page.reset();
    ASSERT_TRUE(until([&] { return answer.has_value(); }));
    // Without an answer the wait ends as if the dialog had been dismissed, so a vanished page
    // cannot look like a consent.
    EXPECT_EQ(*answer, c.expected);
  }
}

// Runs the two sheets directly and looks at what their tasks return. In each case the task is
// started first, the dialog is then operated, and the result is awaited last; awaiting it earlier
// would block, as nobody would answer.
TEST_F(ChatScreenTest, AutomationAndFeatureSheetsAnswerWhatWasChosen) {
  ChatScreen& page = openScreen();
  // A separate object on the same page, so the test holds the tasks itself and the page's own menu
  // is not involved.
  ChatScreenDialogs dialogs(&page);

  // 100 s is not in the table: no choice is selected.
  auto editing = dialogs.automationSheet({100, false});
  MavuDialog* sheet = dialog("automationSheet");
  ASSERT_TRUE(sheet);
  // Found in the order in which they were created, which lets the test address a choice by its
  // index below.
  const QList<QRadioButton*> radios = sheet->findChildren<QRadioButton*>();
  ASSERT_EQ(radios.size(), 5);
  for (QRadioButton* radio : radios)
    EXPECT_FALSE(radio->isChecked()) << radio->text().toStdString();
  EXPECT_EQ(radios.at(2)->text(), QStringLiteral("Через 24 часа"));
  // The third choice, labelled 24 hours, stands for 86400 seconds in the answer.
  radios.at(2)->click();
  // The sheet was opened with transcription off, so one click turns it on.
  sheet->findChild<MavuSwitch*>("autoTranscribe")->click();
  sheet->findChild<QPushButton*>("saveAutomation")->click();
  EXPECT_EQ(mavuWait(std::move(editing)), std::optional(ChatAutomation{86400, true}));

  // Closed without saving: nothing, whatever was moved.
  editing = dialogs.automationSheet({86400, true});
  sheet = dialog("automationSheet");
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->findChild<QRadioButton*>("autoDelete-86400")->isChecked());
  // Another choice is made before the sheet is rejected; the empty result shows that it was thrown
  // away.
  sheet->findChild<QRadioButton*>("autoDelete-0")->click();
  sheet->reject();
  EXPECT_EQ(mavuWait(std::move(editing)), std::nullopt);

  // Four tiles with their subtitles; the one without an action has no chevron.
  {
    auto choosing = dialogs.chooseFeature();
    MavuDialog* features = dialog("featuresSheet");
    ASSERT_TRUE(features);
    const QList<ChatFeatureTile*> tiles = features->findChildren<ChatFeatureTile*>();
    QStringList subtitles;
    QList<bool> chevrons;
    // Subtitles and chevrons are collected in tile order, so both comparisons also check the order
    // of the tiles.
    for (ChatFeatureTile* tile : tiles) {
      subtitles.append(tile->subtitle());
      chevrons.append(tile->hasChevron());
    }
    EXPECT_EQ(
        subtitles,
        QStringList({"Назовите группу и выберите друзей", "Выберите фильм или сериал из каталога",
                     "Выберите трек и пригласите друзей", "Сквозное шифрование пока недоступно"}));
    EXPECT_EQ(chevrons, QList<bool>({true, true, true, false}));
    // The sheet has to be closed before the wait, or the task would have no end to wait for.
    features->reject();
    mavuWait(std::move(choosing));
  }
  // A case without a button name stands for closing the sheet, which has to give no feature at
  // all.
  struct Case {
    const char* button;
    std::optional<MavuChatFeature> chosen;
  };
  for (const Case& c :
       {Case{"feature-0", MavuChatFeature::group}, Case{"feature-1", MavuChatFeature::watch},
        Case{"feature-2", MavuChatFeature::listen}, Case{nullptr, std::nullopt}}) {
    // The sheet is opened anew for each case, since any answer ends it.
    auto choosing = dialogs.chooseFeature();
    MavuDialog* features = dialog("featuresSheet");
    ASSERT_TRUE(features);
    if (c.button) {
      features->findChild<QPushButton*>(c.button)->click();
    } else {
      auto* close = features->findChild<QAbstractButton*>("closeFeatures");
      ASSERT_TRUE(close);
      EXPECT_EQ(close->toolTip(), QStringLiteral("Закрыть Radavivid+"));
      close->click();
    }
    EXPECT_EQ(mavuWait(std::move(choosing)), c.chosen) << (c.button ? c.button : "closed");
  }
}

// The busy conversation in each design, for the eye: replies, a sticker, a
// link, right-to-left text, reactions, a pin and an own unread text.
TEST_F(ChatScreenTest, PicturesOfABusyConversationInEachDesign) {
  // The texts cover the forms a bubble can take: a quoted reply, a link, right-to-left script, a
  // sticker code and a line break.
  QList<QJsonObject> busy = {
      Script::message(1, QStringLiteral("Привет! Как прошла неделя?"), false),
      Script::message(2, QStringLiteral("Отлично, наконец-то закончил проект 🎉"), true),
      Script::message(3, QStringLiteral("↪ Отлично, наконец-то закончил проект 🎉\nПоздравляю!"),
                      false),
      Script::message(4, QStringLiteral("Смотри: https://example.org/trip?day=1"), true),
      Script::message(5, QStringLiteral("שלום! זה טקסט מימין לשמאל"), false),
      Script::message(6, QStringLiteral(":STK-1:"), false),
      Script::message(7, QStringLiteral("Строка раз\nстрока два"), true),
  };
  // Index 1 is message 2, the user's own, so the reactions show on an outgoing bubble.
  busy[1].insert("reactions", QJsonObject{{"love", 2}});
  QJsonObject page = pageOf(busy, QStringLiteral("older"));
  // Index 3 is message 4, the one with the link; the banner shows this message.
  QJsonObject pinned = busy[3];
  pinned.insert("conversation_id", "500");
  page.insert("pinned_message", pinned);
  script.pages = {page};
  const QString folder = mavu::test::outputDir(QStringLiteral("messenger_screens"));
  const auto& designs = mavu::test::kDesigns;
  for (const auto& design : designs) {
    // Set before the page is built, so that the page is created in the design it is pictured in.
    MavuAppearance::instance().showForTesting(design.design);
    ChatScreen& screen = openScreen();
    _stack->resize(720, 720);
    ASSERT_TRUE(until([&] { return screen.messages().rowCount() >= 7; })) << design.name;
    // The banner belongs in the picture, and the rows can be there before it.
    ASSERT_TRUE(until([&] { return screen.pinnedBanner()->isVisible(); })) << design.name;
    const QImage shot = _stack->grab().toImage();
    // The test checks that a picture could be taken; how it looks is left to whoever opens the
    // saved file.
    EXPECT_FALSE(shot.isNull());
    shot.save(QStringLiteral("%1/chat_%2.png").arg(folder, QLatin1String(design.name)));
    // The page is closed and deleted inside the loop, because the next openScreen() overwrites
    // _stack and _page and TearDown sees only the last window.
    mavuWait(_page->state().close());
    delete _stack;
    _stack = nullptr;
  }
  // The design is shared by the whole process and would otherwise carry over to the next test.
  MavuAppearance::instance().resetForTesting();
}

// Opens the same browser in two ways, with all attachments and with the links alone. The history
// holds one photo, one voice message and one link, so each view must pick its own items out of the
// three messages.
TEST_F(ChatScreenTest, TheMenuAndTheHeaderOpenTheAttachmentsAndLinksOfTheHistory) {
  // Builds an id of 32 hexadecimal digits: the number 1 padded with zeros on the left. The voice
  // message gets the same with a 2, so the two ids differ only in the last digit.
  const QString photo = QStringLiteral("%1").arg(1, 32, 16, QLatin1Char('0'));
  const QString voice = QStringLiteral("%1").arg(2, 32, 16, QLatin1Char('0'));
  script.pagesFromStore = true;
  script.stored = {
      Script::message(1, QStringLiteral("Вот [MAVU:IMAGE:") + photo + QLatin1Char(']'), false),
      Script::message(2, QStringLiteral("[MAVU:VOICE:") + voice + QLatin1Char(']'), true),
      Script::message(3, QStringLiteral("смотри https://example.org/a"), false)};
  ChatScreen& page = openScreen();
  ASSERT_TRUE(until([&] { return page.messages().rowCount() == 3; }));
  QWidget* window = _stack->window();
  // Returns a browser that is on screen. One that was closed can still be a child of the window,
  // so being found is not enough.
  const auto browser = [&] {
    MavuChatAttachments* found = nullptr;
    until([&] {
      for (MavuChatAttachments* each : window->findChildren<MavuChatAttachments*>()) {
        if (each->isVisible()) found = each;
      }
      return found != nullptr;
    });
    return found;
  };

  // A click on the header's titles: the attachments, newest first.
  QTest::mouseClick(page.findChild<QLabel*>("title"), Qt::LeftButton);
  QPointer<MavuChatAttachments> attachments = browser();
  ASSERT_NE(attachments, nullptr);
  EXPECT_FALSE(attachments->state().linksOnly());
  // The link is not an attachment, so two of the three messages count.
  ASSERT_EQ(attachments->state().page().items.size(), 2);
  // The voice message is newer than the photo, so it comes first.
  EXPECT_EQ(attachments->state().page().items[0].id, voice);
  // The first line of the details is the message's text without its image token.
  EXPECT_EQ(attachments->state().page().items[1].details.section('\n', 0, 0),
            QStringLiteral("Вот"));
  EXPECT_EQ(attachments->findChild<QLabel*>("attachmentsTitle")->text(),
            QStringLiteral("Анна <b>"));
  attachments->findChild<QToolButton*>("attachmentsClose")->click();
  // The closed browser may be destroyed or just be hidden, and the guarded pointer allows both to
  // be checked.
  ASSERT_TRUE(until([&] { return !attachments || !attachments->isVisible(); }));

  // The menu's "Ссылки в переписке": the links only.
  page.findChild<QToolButton*>("chatMenuButton")->click();
  QDialog* menu = nullptr;
  ASSERT_TRUE(until([&] {
    menu = window->findChild<QDialog*>("chatMenu");
    return menu && menu->isVisible();
  }));
  menu->findChild<QPushButton*>("menuLinks")->click();
  MavuChatAttachments* links = nullptr;
  // The test on linksOnly() keeps the browser opened before from being taken for the new one.
  ASSERT_TRUE(until([&] {
    for (MavuChatAttachments* each : window->findChildren<MavuChatAttachments*>()) {
      if (each->isVisible() && each->state().linksOnly()) links = each;
    }
    return links != nullptr;
  }));
  ASSERT_EQ(links->state().page().items.size(), 1);
  // A link is identified by its own address, where an attachment has its media id.
  EXPECT_EQ(links->state().page().items[0].id, QStringLiteral("https://example.org/a"));
  EXPECT_EQ(links->rows().size(), 1);

  // A text offers its translation; a voice message its transcript, not the translation.
  const auto offered = [&](const QString& id) {
    QStringList names;
    QMenu* menu = page.actions().menuFor(rowWithId(id));
    for (QAction* action : menu->actions()) names.append(action->objectName());
    delete menu;
    return names;
  };
  EXPECT_TRUE(offered("3").contains("translateMessage"));
  EXPECT_FALSE(offered("3").contains("transcribeVoice"));
  EXPECT_TRUE(offered("2").contains("transcribeVoice"));
  EXPECT_FALSE(offered("2").contains("translateMessage"));
}

// With the custom keyboard switched on, a tap on the field opens the in-app
// keyboard under the composer: its keys type into the field, Enter sends, its
// stickers go out through the conversation, and its hide key, the back step
// and switching the preference off close it.
TEST_F(ChatScreenTest, TheInAppKeyboardTypesSendsAndCloses) {
  // Reduced motion lets the keyboard's opening and closing be checked directly after the step that
  // causes them. It is switched back in the last line.
  mavuSetReducedMotionForTesting(true);
  MavuKeyboardPreferences& preferences = MavuKeyboardPreferences::instance();
  // Both preferences are set before the page opens, so it starts with the keyboard switched on.
  // TearDown puts them back.
  mavuWait(preferences.setCustomKeyboard(true));
  mavuWait(preferences.setEnterToSend(true));
  script.pagesFromStore = true;
  gateway.route("mavu/stickers",
                [](const MavuGatewayCall&) { return MavuGatewayReply::success(stickerList()); });
  ChatScreen& page = openScreen();
  ASSERT_TRUE(until([&] { return page.state().historyLoaded() && page.state().selfResolved(); }));
  ChatComposer* row = page.composerRow();
  EXPECT_TRUE(row->stickerButton()->isHidden()) << "the keyboard has its own sticker panel";
  // The keyboard is not created until it is first opened.
  EXPECT_EQ(page.keyboard(), nullptr);
  // With the in-app keyboard in use the field must not call up the system's input method as well.
  EXPECT_FALSE(page.composer()->testAttribute(Qt::WA_InputMethodEnabled));

  QTest::mouseClick(page.composer()->viewport(), Qt::LeftButton);
  ASSERT_TRUE(page.state().keyboardOpen());
  MavuChatKeyboard* keyboard = page.keyboard();
  ASSERT_NE(keyboard, nullptr);
  // The first key is the capital letter, as the field is still empty.
  ASSERT_TRUE(until([&] { return keyboard->isVisible() && keyboard->key("П"); }));
  EXPECT_GE(keyboard->mapTo(&page, QPoint()).y(), row->mapTo(&page, QPoint()).y() + row->height())
      << "under the composer";
  // A key that took the focus would pull it out of the field it types into.
  EXPECT_EQ(keyboard->focusPolicy(), Qt::NoFocus);

  // Finds the key by its name at the moment of the press. The keys can change after a press, for
  // example from capitals to small letters, and posted events have to be delivered before the new
  // ones exist. A missing key is reported by name, and the click is then left out.
  auto press = [&](const QString& name) {
    MavuKeyboardKey* key = nullptr;
    EXPECT_TRUE(until([&] {
      QCoreApplication::sendPostedEvents();
      key = keyboard->key(name);
      return key != nullptr;
    })) << name.toStdString();
    if (key) QTest::mouseClick(key, Qt::LeftButton, {}, key->rect().center());
  };
  for (const QString& letter : {QStringLiteral("П"), QStringLiteral("р"), QStringLiteral("и")})
    press(letter);
  // After the capital the keyboard has gone over to small letters by itself; the next two keys are
  // found under their small names.
  EXPECT_EQ(page.composer()->toPlainText(), QStringLiteral("При"));
  // Keys that changed the field alone would leave the state with an old text to send.
  EXPECT_EQ(page.state().composerText(), QStringLiteral("При")) << "the draft follows the keys";
  press(QStringLiteral("Отправить"));
  ASSERT_TRUE(sentTexts(1));
  EXPECT_EQ(lastCall("chat/message").body.value("message"), QStringLiteral("При"));
  EXPECT_TRUE(page.composer()->toPlainText().isEmpty());

  // The sticker panel asks the conversation's shared request; a pick is sent.
  press(QStringLiteral("Стикеры MAVU"));
  MavuStickerPicker* stickers = nullptr;
  // The panel is filled from the answer to the sticker request, so a picker without tiles is not
  // ready yet.
  ASSERT_TRUE(until([&] {
    QCoreApplication::sendPostedEvents();
    stickers = keyboard->findChild<MavuStickerPicker*>(QStringLiteral("keyboardStickerPicker"));
    return stickers && !stickers->tiles().isEmpty();
  }));
  // The conversation has one sticker request, and opening the panel may not start another.
  EXPECT_EQ(callCount("mavu/stickers"), 1);
  stickers->tiles().first()->click();
  ASSERT_TRUE(sentTexts(2));
  EXPECT_EQ(lastCall("chat/message").body.value("message"), QStringLiteral(":STK-7:"));

  // A recording disables the keys.
  page.state().setVoiceBusy(true);
  // Checked on the keyboard's state, since a recording blocks the keys without closing the
  // keyboard.
  EXPECT_FALSE(keyboard->state().enabled());
  page.state().setVoiceBusy(false);
  EXPECT_TRUE(keyboard->state().enabled());

  // The hide key closes it; a tap opens it again; the back step closes it
  // and the page stays.
  press(QStringLiteral("Скрыть клавиатуру MAVU"));
  EXPECT_FALSE(page.state().keyboardOpen());
  EXPECT_FALSE(keyboard->isVisible());
  // The same object is shown again: closing hides the keyboard and does not destroy it.
  QTest::mouseClick(page.composer()->viewport(), Qt::LeftButton);
  EXPECT_TRUE(keyboard->isVisible());
  // Esc would otherwise leave the page; with the keyboard open it closes that first and goes no
  // further.
  QTest::keyClick(&page, Qt::Key_Escape);
  EXPECT_FALSE(page.state().keyboardOpen());
  EXPECT_FALSE(keyboard->isVisible());
  EXPECT_EQ(_stack->top(), &page);

  // A quick reply and a reply open it; opening the search closes it.
  page.state().insertQuickReply(QStringLiteral("Скоро буду"));
  EXPECT_TRUE(keyboard->isVisible());
  // The search hides the composer, so a keyboard for it would have nothing to type into.
  page.state().toggleChatSearch();
  EXPECT_FALSE(page.state().keyboardOpen());
  page.state().toggleChatSearch();
  page.state().beginReply(QStringLiteral("как дела?"));
  EXPECT_TRUE(keyboard->isVisible());

  // Switched off in the settings: closed at once, the sticker button back.
  mavuWait(preferences.setCustomKeyboard(false));
  EXPECT_FALSE(page.state().keyboardOpen());
  EXPECT_FALSE(keyboard->isVisible());
  EXPECT_FALSE(row->stickerButton()->isHidden());
  // With the in-app keyboard switched off the system's input method has to work in the field
  // again.
  EXPECT_TRUE(page.composer()->testAttribute(Qt::WA_InputMethodEnabled));
  QTest::mouseClick(page.composer()->viewport(), Qt::LeftButton);
  EXPECT_FALSE(page.state().keyboardOpen()) << "a tap opens nothing without the switch";
  mavuSetReducedMotionForTesting(false);
}

// Short wide windows put the open keyboard beside the composer and keep the
// field to four lines; taller ones put it under, with up to ten.
TEST_F(ChatScreenTest, TheKeyboardLiesBesideTheComposerOnShortWideWindows) {
  // Turned back at the end of the test; the custom keyboard is switched off again by TearDown.
  mavuSetReducedMotionForTesting(true);
  mavuWait(MavuKeyboardPreferences::instance().setCustomKeyboard(true));
  script.pagesFromStore = true;
  ChatScreen& page = openScreen();
  ASSERT_TRUE(until([&] { return page.state().historyLoaded(); }));
  // Opened through the state, since this test is about the place of the keyboard and not about the
  // tap that opens it.
  page.state().setKeyboardOpen(true);
  struct Case {
    QSize window;
    bool beside;
    int lines;
  };
  // The sizes lie on both sides of the limits. At a width of 600 a height of 390 is short and 610
  // is not; 480 is too narrow for a place beside the composer but still keeps to four lines; at
  // 800 a height of 400 already counts as tall enough.
  const QList<Case> cases{{{600, 390}, true, 4},
                          {{600, 610}, false, 10},
                          {{480, 390}, false, 4},
                          {{800, 400}, false, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(
        QStringLiteral("%1×%2").arg(c.window.width()).arg(c.window.height()).toStdString());
    _stack->resize(c.window);
    QCoreApplication::sendPostedEvents();
    MavuChatKeyboard* keyboard = page.keyboard();
    ASSERT_NE(keyboard, nullptr);
    // The line limit is applied with the layout, so its new value tells that the resize has taken
    // effect.
    ASSERT_TRUE(until([&] {
      QCoreApplication::sendPostedEvents();
      return keyboard->isVisible() && page.composerRow()->maxLines() == c.lines;
    }));
    // Both rectangles are brought into the page's coordinates; the widgets may have different
    // parents, and their own positions could not be compared.
    const QRect composer(page.composerRow()->mapTo(&page, QPoint()), page.composerRow()->size());
    const QRect keys(keyboard->mapTo(&page, QPoint()), keyboard->size());
    const QString folder = mavu::test::outputDir(QStringLiteral("messenger_screens"));
    EXPECT_TRUE(_stack->grab().save(QDir(folder).filePath(
        QStringLiteral("chat_keyboard_%1x%2.png").arg(c.window.width()).arg(c.window.height()))));
    if (c.beside) {
      // QRect::right() is the last pixel of the composer, so 1 more is taken off. A composer
      // ending at pixel 299 and keys starting at 308 give 308 - 299 - 1 = 8.
      EXPECT_EQ(keys.left() - composer.right() - 1, 8) << "to the right, 8 px apart";
      EXPECT_EQ(keys.right(), page.width() - 1) << "the keyboard fills the rest of the row";
      // The two may differ in height, so the bottom edges are what has to line up.
      EXPECT_EQ(keys.bottom(), composer.bottom()) << "aligned at the bottom";
    } else {
      EXPECT_GT(keys.top(), composer.bottom()) << "under the composer";
    }
  }
  // Text beyond the limit scrolls: the field stays at four lines.
  _stack->resize(600, 390);
  QCoreApplication::sendPostedEvents();
  // Six lines, two more than the field may show at this size.
  page.composer()->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6"));
  const int lineHeight = page.composer()->fontMetrics().lineSpacing();
  // The room inside the border and padding holds exactly that many lines.
  const auto room = [&] {
    return page.composer()->viewport()->height() -
           qCeil(2 * page.composer()->document()->documentMargin());
  };
  // The room lies between four and five line heights, so neither a line is cut off nor a fifth one
  // shown, and small differences between fonts do not matter.
  EXPECT_GE(room(), lineHeight * 4);
  EXPECT_LT(room(), lineHeight * 5);
  // The field also has to shrink again: one line of text takes the room of one line.
  page.composer()->setPlainText(QStringLiteral("1"));
  EXPECT_GE(room(), lineHeight);
  EXPECT_LT(room(), lineHeight * 2);
  mavuSetReducedMotionForTesting(false);
}

// Every tile of the attachment sheet shows its whole label.
TEST_F(ChatScreenTest, TheAttachmentSheetsLabelsAreNotCut) {
  // A plain widget is enough as the sheet's parent, so no conversation is opened, and TearDown
  // finds no page to close.
  QWidget page;
  page.resize(480, 700);
  page.show();
  ChatAttachmentSheet sheet(&page);
  auto choosing = sheet.chooseTile(true);
  QDialog* dialog = nullptr;
  ASSERT_TRUE(until([&] {
    dialog = page.findChild<QDialog*>("attachmentSheet");
    return dialog && dialog->isVisible();
  }));
  // Lets the layout settle, because the widths are measured right after this.
  QCoreApplication::processEvents();
  const QList<QToolButton*> tiles = dialog->findChildren<QToolButton*>();
  ASSERT_EQ(tiles.size(), 6);
  for (QToolButton* tile : tiles) {
    // The label's own width plus 20 pixels, so the text does not touch the edges of the tile.
    EXPECT_GE(tile->width(), tile->fontMetrics().horizontalAdvance(tile->text()) + 20)
        << tile->text().toStdString();
  }
  // The sheet has to be dismissed before the wait, which would not end otherwise. The result is
  // empty, since no tile was chosen.
  dialog->reject();
  EXPECT_FALSE(mavuWait(std::move(choosing)));
}
