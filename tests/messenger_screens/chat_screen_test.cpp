// The conversation page against the local gateway: it shows the history,
// sends through the state (Enter or Ctrl+Enter by the Enter-sends setting),
// walks Tab in reading order and leaves on Esc.
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "chat_screen_fixture.h"
#include "screens/messenger/chat_composer.h"
#include "screens/messenger/chat_message_list_model.h"
#include "screens/messenger/chat_screen.h"
#include "services/appearance/mavu_keyboard_preferences.h"
#include "theme/mavu_reduced_motion.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/composer/mavu_emoji_catalog.h"
#include "widgets/composer/mavu_emoji_grid.h"
#include "widgets/composer/mavu_emoji_picker.h"
#include "widgets/composer/mavu_sticker_picker.h"

namespace {

QStringList shownTexts(const ChatMessageListModel& model) {
  QStringList out;
  for (int i = 0; i < model.rowCount(); ++i) out.append(model.index(i).data().toString());
  return out;
}

}  // namespace

class ChatScreenTest : public ChatScreenFixture {
 protected:
  void TearDown() override {
    if (_page) {
      mavuWait(_page->state().close());
      delete _stack;
    }
    mavuWait(MavuKeyboardPreferences::instance().setEnterToSend(false));
    ChatScreenFixture::TearDown();
  }

  ChatScreen& openScreen() {
    ChatScreenTimings timings;
    timings.poll = std::chrono::hours(1);
    timings.receiptBatch = std::chrono::milliseconds(20);
    timings.draftSave = std::chrono::milliseconds(40);
    ChatScreenArguments arguments = conversation500();
    arguments.title = QStringLiteral("Анна <b>");
    _stack = new MavuPageStack(new QWidget);
    _stack->resize(480, 640);
    _page = new ChatScreen(ChatScreenContext{api(), operations<MavuChatOperations>(), cache(),
                                             drafts, ChatScreenClock::system(), timings, seams},
                           arguments);
    _stack->push(_page);
    _stack->show();
    return *_page;
  }

  bool sentTexts(int count) {
    return until([&] {
      return script.stored.size() == count && _page->state().outgoing().isEmpty() &&
             !_page->state().refreshing();
    });
  }

  MavuPageStack* _stack = nullptr;
  QPointer<ChatScreen> _page;
};

TEST_F(ChatScreenTest, ShowsTheHistoryAndSendsFromTheComposer) {
  script.pagesFromStore = true;
  script.stored = {Script::message(1, QStringLiteral("привет"), false),
                   Script::message(2, QStringLiteral("как дела?"), false)};
  ChatScreen& page = openScreen();
  ASSERT_TRUE(until([&] { return page.messages().rowCount() == 2; }));
  EXPECT_EQ(shownTexts(page.messages()), QStringList({"как дела?", "привет"})) << "newest at row 0";
  auto* title = page.findChild<QLabel*>("title");
  EXPECT_EQ(title->text(), QStringLiteral("Анна <b>"));
  EXPECT_EQ(title->textFormat(), Qt::PlainText);

  // Enter-sends off: Enter breaks the line, Ctrl+Enter sends.
  ASSERT_FALSE(MavuKeyboardPreferences::instance().enterToSend());
  QPlainTextEdit* composer = page.composer();
  composer->setFocus();
  composer->insertPlainText(QStringLiteral("хорошо"));
  QTest::keyClick(composer, Qt::Key_Return);
  EXPECT_EQ(composer->toPlainText(), QStringLiteral("хорошо\n"));
  EXPECT_TRUE(script.stored.size() == 2);
  composer->insertPlainText(QStringLiteral("спасибо"));
  QTest::keyClick(composer, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_TRUE(composer->toPlainText().isEmpty()) << "the sent text leaves the composer";
  ASSERT_TRUE(sentTexts(3));
  EXPECT_EQ(lastCall("chat/message").body.value("message"), QStringLiteral("хорошо\nспасибо"));
  ASSERT_TRUE(until([&] { return page.messages().rowCount() == 3; }));
  EXPECT_EQ(page.messages().index(0).data().toString(), QStringLiteral("хорошо\nспасибо"));
  EXPECT_TRUE(page.messages().index(0).data(ChatMessageListModel::MineRole).toBool());

  // Enter-sends on: Shift+Enter breaks the line, Enter sends.
  mavuWait(MavuKeyboardPreferences::instance().setEnterToSend(true));
  composer->insertPlainText(QStringLiteral("а"));
  QTest::keyClick(composer, Qt::Key_Return, Qt::ShiftModifier);
  composer->insertPlainText(QStringLiteral("б"));
  QTest::keyClick(composer, Qt::Key_Return);
  ASSERT_TRUE(sentTexts(4));
  EXPECT_EQ(lastCall("chat/message").body.value("message"), QStringLiteral("а\nб"));
  // The button sends too.
  composer->insertPlainText(QStringLiteral("ещё"));
  page.findChild<QPushButton*>("send")->click();
  ASSERT_TRUE(sentTexts(5));
  // Enter on an empty composer sends nothing.
  QTest::keyClick(composer, Qt::Key_Return);
  QTest::qWait(0);
  EXPECT_EQ(script.stored.size(), 5);
}

TEST_F(ChatScreenTest, TabFollowsReadingOrderAndEscGoesBack) {
  script.pagesFromStore = true;
  script.stored = {Script::message(1, QStringLiteral("привет"), false)};
  ChatScreen& page = openScreen();
  ASSERT_TRUE(until([&] { return page.messages().rowCount() == 1; }));
  _stack->activateWindow();
  auto* back = page.findChild<QToolButton*>("back");
  auto* list = page.findChild<QListView*>("messageList");
  back->setFocus(Qt::TabFocusReason);
  // The composer row: the text, the emoji and sticker buttons, "Отправить".
  const QList<QWidget*> order = {back,
                                 list,
                                 page.composer(),
                                 page.findChild<QWidget*>("emoji"),
                                 page.findChild<QWidget*>("stickers"),
                                 page.findChild<QPushButton*>("send")};
  QWidget* walk = back;
  for (int i = 1; i < order.size(); ++i) {
    walk = walk->nextInFocusChain();
    while (walk && !(walk->focusPolicy() & Qt::TabFocus)) walk = walk->nextInFocusChain();
    EXPECT_EQ(walk, order[i]) << i;
  }
  const int depth = _stack->depth();
  QTest::keyClick(list, Qt::Key_Escape);
  EXPECT_TRUE(until([&] { return _stack->depth() == depth - 1; }));
}

namespace {

QJsonArray stickerList() {
  return QJsonArray{QJsonObject{{"id", 7},
                                {"code", ":STK-7:"},
                                {"url", "https://127.0.0.1:1/stickers/7.png"},
                                {"title", "Кот"}},
                    QJsonObject{{"id", 8}, {"code", ":STK-8:"}, {"enabled", "0"}}};
}

}  // namespace

TEST_F(ChatScreenTest, EmojisAndStickersGoOutThroughTheConversation) {
  mavuSetReducedMotionForTesting(true);
  MavuEmojiCatalog::setAssetPathForTesting(
      QStringLiteral(MAVU_OUTPUT_DIR "/data/assets/emoji/catalog.json"));
  script.pagesFromStore = true;
  gateway.route("mavu/stickers",
                [](const MavuGatewayCall&) { return MavuGatewayReply::success(stickerList()); });
  gateway.setFault("mavu/stickers", MavuGatewayFault::httpStatus(503));
  ChatScreen& page = openScreen();
  ASSERT_TRUE(until([&] { return page.state().historyLoaded() && page.state().selfResolved(); }));
  ASSERT_TRUE(until([&] { return callCount("mavu/stickers") == 1; }));
  ChatComposer* row = page.composerRow();

  // The sticker pictures' request is the sheet's: it failed, so the sheet says so.
  row->stickerButton()->click();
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
    picker = row->sheet() ? row->sheet()->findChild<MavuStickerPicker*>() : nullptr;
    return picker != nullptr;
  }));
  EXPECT_EQ(callCount("mavu/stickers"), 2);
  ASSERT_EQ(picker->tiles().size(), 1) << "the disabled sticker is hidden";
  QPointer<MavuBottomSheet> sheet = row->sheet();
  picker->tiles()[0]->click();
  EXPECT_FALSE(sheet && sheet->isOpen());
  ASSERT_TRUE(sentTexts(1));
  EXPECT_EQ(lastCall("chat/message").body.value("message"), QStringLiteral(":STK-7:"));

  // An emoji goes in at the caret and out with the text; it becomes recent.
  page.composer()->insertPlainText(QStringLiteral("привет "));
  row->emojiButton()->click();
  MavuEmojiPicker* emojis = nullptr;
  ASSERT_TRUE(until([&] {
    emojis = row->sheet() ? row->sheet()->findChild<MavuEmojiPicker*>() : nullptr;
    return emojis && emojis->tabCount() == 11;
  }));
  EXPECT_EQ(emojis->tab(), 1);
  const QString first = emojis->shown().first().emoji;
  emojis->grid()->tapRow(0);
  EXPECT_EQ(page.composer()->toPlainText(), QStringLiteral("привет ") + first);
  ASSERT_TRUE(
      until([&] { return MavuKeyboardPreferences::instance().recentEmoji().value(0) == first; }));
  row->sheet()->close();
  QTest::keyClick(page.composer(), Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(sentTexts(2));
  EXPECT_EQ(lastCall("chat/message").body.value("message"), QStringLiteral("привет ") + first);
  MavuEmojiCatalog::setAssetPathForTesting({});
  mavuSetReducedMotionForTesting(false);
}

TEST_F(ChatScreenTest, WithoutAWayToSendStickersShowButDoNotPick) {
  gateway.route("mavu/stickers",
                [](const MavuGatewayCall&) { return MavuGatewayReply::success(stickerList()); });
  seams.recording = [] { return true; };
  ChatScreen& page = openScreen();
  ChatComposer* row = page.composerRow();
  row->stickerButton()->click();
  MavuStickerPicker* picker = nullptr;
  ASSERT_TRUE(until([&] {
    picker = row->sheet() ? row->sheet()->findChild<MavuStickerPicker*>() : nullptr;
    return picker != nullptr;
  }));
  ASSERT_EQ(picker->tiles().size(), 1);
  picker->tiles()[0]->click();
  EXPECT_TRUE(row->sheet() && row->sheet()->isOpen()) << "nothing picked";
  EXPECT_TRUE(page.state().outgoing().isEmpty());
  EXPECT_EQ(callCount("mavu/stickers"), 1);
}
