// Music and graffiti from the conversation's composer against the local
// gateway: the recipient rule, a dismissed picker, the posted body, the
// refusal and failure notices, and the graffiti upload.
#include <QDialog>
#include <QImage>
#include <QToolButton>

#include "messenger_screens/chat_screen_fixture.h"
#include "screens/messenger/chat_attachment_sheet.h"
#include "support/test_time.h"
#include "widgets/composer/mavu_graffiti_composer_state.h"

namespace {

// Each personal chat in these tests is addressed to this id, and the music test expects the same
// value back as recipient_id in the posted body.
const QString kPeer = QStringLiteral("1005");
const QString kTrack = QString(32, QLatin1Char('a'));

// Setting recipientId is what makes this chat a personal one; the group case below fills in the
// conversation alone and is refused.
ChatScreenArguments personalChat() {
  ChatScreenArguments arguments;
  arguments.conversationId = QStringLiteral("500");
  arguments.recipientId = kPeer;
  return arguments;
}

// A picker that answers at once with `id` and counts its openings.
std::function<QCoro::Task<std::optional<QString>>()> picker(std::optional<QString> id,
                                                            int& opened) {
  // `id` is copied into the lambda but `opened` is held by reference, so the counter must outlive
  // the picker. The coroutine reads both through the lambda object, which therefore has to live
  // until the task ends.
  return [id, &opened]() -> QCoro::Task<std::optional<QString>> {
    ++opened;
    co_return id;
  };
}

}  // namespace

class ChatComposerActionsTest : public ChatScreenFixture {
 protected:
  void SetUp() override {
    ChatScreenFixture::SetUp();
    // The listed track carries kTrack, the id the pickers return, so a pick refers to a track the
    // gateway's model holds.
    model().tracks = QJsonArray{QJsonObject{{"id", kTrack}, {"title", "Лето"}, {"artist", "Кино"}}};
  }
  // Counts the sends recorded since the gateway came up, not since the last check. A step that
  // must send nothing is checked by the total staying as it was.
  qsizetype posts() const { return gateway.callsTo("mavu/chat/media/send").size(); }
};

TEST_F(ChatComposerActionsTest, MusicNeedsARecipientAndADismissedPickerSendsNothing) {
  int opened = 0;
  ChatScreenArguments group;
  // The recipient is left unset, and that alone leads to the notice expected below.
  group.conversationId = QStringLiteral("500");
  ChatScreenState& groupChat = open(group);
  ASSERT_TRUE(loaded(groupChat));
  mavuWait(groupChat.pickMusicAttachment(picker(kTrack, opened)));
  // Zero openings show that the recipient is checked before the picker is shown, not after a track
  // has been chosen.
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(groupChat.composerNotice(), QStringLiteral("Откройте личный чат для отправки трека"));

  ChatScreenState& state = open(personalChat());
  ASSERT_TRUE(loaded(state));
  // The counter is shared with the group chat above, which left it at 0, so one opening here
  // brings it to 1. The empty optional stands for a dismissed picker.
  mavuWait(state.pickMusicAttachment(picker(std::nullopt, opened)));
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(posts(), 0);
  EXPECT_TRUE(state.canAttach());
  EXPECT_FALSE(state.composerNotice());
  // A picker that fails ends quietly too.
  mavuWait(state.pickMusicAttachment([]() -> QCoro::Task<std::optional<QString>> {
    // The unreachable co_return keeps this lambda a coroutine, so the exception is stored in the
    // task and surfaces when it is awaited. Without it the throw would happen in the plain call,
    // before a task existed.
    throw std::runtime_error("picker gone");
    co_return std::nullopt;
  }));
  EXPECT_TRUE(state.canAttach());
  EXPECT_FALSE(state.composerNotice());
}

TEST_F(ChatComposerActionsTest, MusicPostsTheTrackAndNamesEachFailure) {
  ChatScreenState& state = open(personalChat());
  ASSERT_TRUE(loaded(state));
  int opened = 0;
  mavuWait(state.pickMusicAttachment(picker(kTrack, opened)));
  ASSERT_EQ(posts(), 1);
  const QJsonObject body = gateway.callsTo("mavu/chat/media/send").last().body;
  // QJsonObject gives its keys sorted, so this proves the exact set of fields but not the order
  // they were sent in. The raw bytes are needed for that.
  EXPECT_EQ(body.keys(), (QStringList{"kind", "recipient_id", "track_id"}));
  EXPECT_EQ(body.value("recipient_id").toString(), kPeer);
  EXPECT_EQ(body.value("kind").toString(), "music");
  EXPECT_EQ(body.value("track_id").toString(), kTrack);
  // The documented key order.
  const QByteArray raw = gateway.callsTo("mavu/chat/media/send").last().rawBody;
  EXPECT_LT(raw.indexOf("recipient_id"), raw.indexOf("\"kind\""));
  EXPECT_LT(raw.indexOf("\"kind\""), raw.indexOf("track_id"));
  EXPECT_FALSE(state.composerNotice());
  EXPECT_FALSE(state.uploading());

  struct Case {
    const char* what;
    MavuGatewayFault fault;
    QString notice;
  };
  // The 400 case shows the server's own message after the general sentence. The 503 case carries a
  // message too, yet the notice leaves it out and points to the history, as the time-out does.
  const QList<Case> cases = {
      {"refused",
       MavuGatewayFault::httpStatus(400,
                                    {{"status", "error"}, {"message", "Трек нельзя отправить"}}),
       "Не удалось отправить трек. Трек нельзя отправить"},
      {"server fault",
       MavuGatewayFault::httpStatus(503, {{"status", "error"}, {"message", "Сбой"}}),
       "Не удалось отправить трек. Проверьте историю чата."},
      // Held past the client's limit for headers, which the build's time scale stretches.
      {"time-out",
       MavuGatewayFault::holdHeaders(std::chrono::milliseconds(mavu::test::limitMs(5000))),
       "Не удалось отправить трек. Проверьте историю чата."},
  };
  // Each case is taken by copy because the list is const and the fault's `times` is set here.
  for (Case c : cases) {
    c.fault.times = 1;
    gateway.setFault("mavu/chat/media/send", c.fault);
    mavuWait(state.pickMusicAttachment(picker(kTrack, opened)));
    EXPECT_EQ(state.composerNotice(), c.notice) << c.what;
    EXPECT_FALSE(state.uploading()) << c.what;
    EXPECT_FALSE(state.uploadProgress()) << c.what;
    EXPECT_TRUE(state.canAttach()) << c.what;
    // The last two cases expect the same text, so a notice left over from the 503 would let the
    // time-out case pass without showing anything.
    state.clearComposerNotice();
  }
}

TEST_F(ChatComposerActionsTest, GraffitiUploadsOnePngNamedForIt) {
  ChatScreenState& state = open(personalChat());
  ASSERT_TRUE(loaded(state));
  MavuGraffitiComposerState drawing;
  // A stroke of one point, with no extension, is already enough of a drawing to export and upload.
  drawing.beginStroke(QPointF(10, 10));
  const QByteArray png = mavuWait(drawing.exportPng(QSizeF(100, 100)));
  mavuWait(state.sendGraffiti(png));
  const auto starts = gateway.callsTo("mavu/storage/start");
  // Asserted rather than expected, since last() on an empty list is not allowed.
  ASSERT_EQ(starts.size(), 1);
  EXPECT_EQ(starts.last().body.value("mime").toString(), "image/png");
  EXPECT_EQ(starts.last().body.value("name").toString(), "mavu_graffiti.png");
  ASSERT_EQ(posts(), 1);
  EXPECT_EQ(gateway.callsTo("mavu/chat/media/send").last().body.value("kind").toString(),
            "graffiti");
  EXPECT_FALSE(state.composerNotice());
  // Nothing drawn, nothing sent.
  mavuWait(state.sendGraffiti(QByteArray()));
  EXPECT_EQ(posts(), 1);
}

// "Прикрепить" offers its tiles in order; "Стикеры" only without the in-app
// keyboard; a tile gives its action.
TEST(ChatAttachmentTiles, InOrderAndStickersOnlyWithoutTheKeyboard) {
  for (const bool stickers : {true, false}) {
    QWidget page;
    page.resize(480, 700);
    page.show();
    ChatAttachmentSheet sheet(&page);
    // The outer optional stays empty until the coroutine has finished; the inner one is the
    // sheet's own answer, so an answer without a tile can be told from no answer yet.
    std::optional<std::optional<ChatAttachmentTile>> chosen;
    auto run = [&]() -> QCoro::Task<void> {
      auto choosing = sheet.chooseTile(stickers);
      chosen = co_await std::move(choosing);
    };
    // A QCoro task runs at once up to its first suspension, so the dialog can be looked up
    // straight after this call. The task is kept in a variable while the choice is pending.
    auto running = run();
    auto* dialog = page.findChild<QDialog*>("attachmentSheet");
    ASSERT_NE(dialog, nullptr);
    QStringList labels;
    // Tiles are found by consecutive number and the loop stops at the first gap, so a missing
    // number shortens the list and fails the comparison.
    for (int n = 0;; ++n) {
      auto* tile = dialog->findChild<QToolButton*>(QStringLiteral("attachmentTile%1").arg(n));
      if (!tile) break;
      labels.append(tile->text());
    }
    QStringList expected = {"Фото и видео", "Музыка", "Документы", "Файлы", "Граффити"};
    if (stickers) expected.append("Стикеры");
    EXPECT_EQ(labels, expected);
    // Index 4 is "Граффити" in both passes, because "Стикеры" is added after it at index 5.
    dialog->findChild<QToolButton*>("attachmentTile4")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen.has_value(); }, 10000));
    EXPECT_EQ(*chosen, ChatAttachmentTile::graffiti);
  }
}
