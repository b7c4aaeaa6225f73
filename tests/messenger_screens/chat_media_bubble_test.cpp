// The media inside the conversation's bubbles, on the real page against the
// local gateway and libmpv with null outputs: a music track playing and
// seeking in its bubble, the gallery of a message with several attachments,
// transcripts under voice messages, and video circles playing in place by
// the visible band, one at a time, in a gallery too, with their posters.
#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "base/mavu_assistant_mic.h"
#include "chat_screen_fixture.h"
#include "media_player/mavu_null_outputs.h"
#include "media_player/mavu_test_clip.h"
#include "media_player/mavu_test_sound_server.h"
#include "screens/messenger/chat_attachment_viewer.h"
#include "screens/messenger/chat_attachment_viewer_state.h"
#include "screens/messenger/chat_media_button.h"
#include "screens/messenger/chat_media_shelf.h"
#include "screens/messenger/chat_message_delegate.h"
#include "screens/messenger/chat_message_list_model.h"
#include "screens/messenger/chat_message_list_view.h"
#include "screens/messenger/chat_screen.h"
#include "screens/messenger/chat_video_viewer.h"
#include "screens/messenger/chat_voice_recording.h"
#include "screens/messenger/mavu_voice_transcript.h"
#include "services/appearance/mavu_keyboard_preferences.h"
#include "services/gateway/mavu_playback_focus.h"
#include "services/media_cache/mavu_media_cache.h"
#include "services/media_player/mavu_media_player.h"
#include "services/messenger/mavu_chat_media_addresses.h"
#include "services/messenger/mavu_chat_video_cache.h"
#include "support/test_paths.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/composer/mavu_chat_music_attachment_state.h"

namespace {

constexpr int kWait = 30000;

QString hexId(int n) { return QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0')); }

QByteArray madeFile(bool (*make)(const QString&), const QString& name) {
  static QTemporaryDir dir;
  const QString path = dir.filePath(name);
  if (!make(path)) return {};
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray film() {
  static const QByteArray bytes =
      madeFile([](const QString& path) { return mavu::test::makeTestFilm(path, 3); }, "circle.mp4");
  return bytes;
}

QByteArray tone() {
  static const QByteArray bytes = madeFile(
      [](const QString& path) { return mavu::test::makeTestTone(path, 20.0); }, "tone.mp3");
  return bytes;
}

}  // namespace

class ChatMediaBubbleTest : public ChatScreenFixture {
 protected:
  void SetUp() override {
    ChatScreenFixture::SetUp();
    mavu::test::useNullMediaOutputs(gateway.caPem());
    MavuServiceModel::Conversation chat;
    chat.members = {1001, 1005};
    _mediaConversation = model().addConversation(chat).id;
    script.pagesFromStore = true;
    automation(false);
  }
  void TearDown() override {
    if (_page) mavuWait(_page->state().close());
    delete _stack;
    _videos.reset();
    _mediaCache.reset();
    ChatScreenFixture::TearDown();
  }

  void automation(bool transcribe) {
    gateway.route("mavu/chat/automation", [transcribe](const MavuGatewayCall&) {
      return MavuGatewayReply::success(QJsonObject{
          {"conversation_id", "500"}, {"auto_delete_seconds", 0}, {"auto_transcribe", transcribe}});
    });
  }
  // An attachment the service keeps, with its bytes.
  void attachment(const QString& id, const QString& kind, const QByteArray& bytes) {
    QJsonObject& media = gateway.state("chat_media");
    QJsonObject items = media.value("items").toObject();
    items.insert(id, QJsonObject{{"kind", kind},
                                 {"upload_id", "u-" + id},
                                 {"mime", "video/mp4"},
                                 {"conversation_id", _mediaConversation}});
    media.insert("items", items);
    gateway.blob("upload:u-" + id) = bytes;
  }

  // Circles kept in an offline cache of the test's own, which gives them
  // posters.
  MavuChatVideoCache* keptVideos() {
    _mediaCache = std::make_unique<MavuMediaCache>(MavuMediaCache::Options{
        _cacheFolder.filePath(QStringLiteral("support")),
        _cacheFolder.filePath(QStringLiteral("cache")),
        []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("bubbles"); },
        {}});
    _videos = std::make_unique<MavuChatVideoCache>(api(), _mediaCache.get(), nullptr);
    return _videos.get();
  }

  ChatScreen& openScreen(QSize size = {480, 640}, MavuChatVideoCache* videos = nullptr,
                         ChatScreenArguments arguments = conversation500()) {
    ChatScreenTimings timings;
    timings.poll = std::chrono::hours(1);
    timings.receiptBatch = std::chrono::milliseconds(20);
    timings.earlierRetry = std::chrono::hours(1);
    _stack = new MavuPageStack(new QWidget);
    _stack->resize(size);
    _page = new ChatScreen(ChatScreenContext{operations<MavuChatOperations>(), cache(), drafts,
                                             ChatScreenClock::system(), timings, seams, videos},
                           std::move(arguments));
    _stack->push(_page);
    _stack->show();
    return *_page;
  }

  int rowOf(const QString& id) const {
    const ChatMessageListModel& model = _page->messages();
    for (int i = 0; i < model.rowCount(); ++i) {
      if (model.row(i).message->id == id) return i;
    }
    return -1;
  }
  QRect box(const QString& id) const {
    return _page->list()->mediaRect(_page->messages().index(rowOf(id)));
  }
  // The page as it looks, for the eye (test-output/messenger_screens).
  void shoot(const QString& name) {
    QCoreApplication::processEvents();
    _stack->grab().save(mavu::test::outputDir(QStringLiteral("messenger_screens")) +
                        QStringLiteral("/%1.png").arg(name));
  }
  void click(QPoint at) { QTest::mouseClick(_page->list()->viewport(), Qt::LeftButton, {}, at); }
  // The painted controls of a message's row as a screen reader finds them
  // (an own row's mark first).
  QList<QAccessibleInterface*> controls(const QString& id) const {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(_page->list());
    QAccessibleInterface* row = list ? list->child(rowOf(id)) : nullptr;
    QList<QAccessibleInterface*> out;
    for (int i = 0; row && i < row->childCount(); ++i) {
      QAccessibleInterface* child = row->child(i);
      if (child && child->parent() == row && row->indexOfChild(child) == i) out.append(child);
    }
    return out;
  }
  QStringList controlNames(const QString& id) const {
    QStringList out;
    for (QAccessibleInterface* control : controls(id)) out.append(control->text(QAccessible::Name));
    return out;
  }
  QRect onScreen(const QRect& local) const {
    return QRect(_page->list()->viewport()->mapToGlobal(local.topLeft()), local.size());
  }

  qint64 _mediaConversation = 0;
  QTemporaryDir _cacheFolder;
  std::unique_ptr<MavuMediaCache> _mediaCache;
  std::unique_ptr<MavuChatVideoCache> _videos;
  MavuPageStack* _stack = nullptr;
  ChatScreen* _page = nullptr;
};

TEST_F(ChatMediaBubbleTest, AMusicTrackPlaysAndSeeksInsideItsBubble) {
  ASSERT_FALSE(tone().isEmpty()) << "could not make a tone";
  const QString track = hexId(0xa1);
  gateway.serveMedia("/media/chat/tone.mp3", tone(), "audio/mpeg");
  model().addMessage(_mediaConversation, 1005, QString(),
                     QJsonObject{{"media_id", track},
                                 {"kind", "music"},
                                 {"title", "Тон"},
                                 {"artist", "Генератор"},
                                 {"url", gateway.baseUrl() + "/media/chat/tone.mp3"}});
  script.stored = {Script::message(1, "[MAVU:MUSIC:" + track + "]", false)};
  ChatScreen& page = openScreen();
  ASSERT_TRUE(until([&] { return page.messages().rowCount() == 1; }));
  const ChatMessageListModel::Row& row = page.messages().row(0);
  ASSERT_EQ(row.media.size(), 1);
  EXPECT_TRUE(row.shown.isEmpty());

  // The details come with the first paint; no player until play.
  MavuChatMusicAttachmentState* music = page.media().music(track);
  ASSERT_NE(music, nullptr);
  ASSERT_TRUE(until(
      [&] { return music->details() == MavuChatMusicAttachmentState::Details::ready; }, kWait));
  EXPECT_EQ(music->title(), QStringLiteral("Тон"));
  EXPECT_EQ(music->player(), nullptr);
  const QRect closed = box("1");
  EXPECT_EQ(closed.size(), QSize(ChatMessageDelegate::kMusicWidth, ChatMessageDelegate::kMusicRow));

  // Play: the player takes the app's focus and the seek bar opens the bubble.
  click(QPoint(closed.left() + 20, closed.top() + 28));
  ASSERT_TRUE(until(
      [&] {
        return music->player() && !music->busy() &&
               MavuPlaybackFocus::active() == QList<MavuPausable*>{music->player()};
      },
      kWait));
  ASSERT_TRUE(until([&] { return music->playing(); }, kWait));
  ASSERT_TRUE(until(
      [&] {
        return box("1").height() ==
               ChatMessageDelegate::kMusicRow + ChatMessageDelegate::kMusicSeek;
      },
      kWait));

  // O on the row pauses, as the control does.
  page.list()->setFocus();
  page.list()->selectionModel()->setCurrentIndex(page.messages().index(0),
                                                 QItemSelectionModel::NoUpdate);
  QTest::keyClick(page.list(), Qt::Key_O);
  ASSERT_TRUE(until([&] { return !music->playing() && !music->busy(); }, kWait));

  // A press on the seek bar three quarters along.
  const QRect open = box("1");
  const int left = open.left() + 4 + 6;
  const int width = open.width() - 8 - 12;
  click(QPoint(left + width * 3 / 4, open.top() + ChatMessageDelegate::kMusicRow + 14));
  const double duration = music->durationMs() / 1000.0;
  ASSERT_GT(duration, 19.0);
  // Paused, the player reports the place less what its output still holds queued (the null
  // output holds 0.2 s), so "there" is the bubble's own tolerance.
  const double near = MavuChatMusicAttachmentState::kSeekNear / 1000.0;
  ASSERT_TRUE(until([&] { return std::abs(music->player()->position() - 0.75 * duration) <= near; },
                    kWait));
  EXPECT_NEAR(music->shownPositionMs(), 0.75 * music->durationMs(),
              MavuChatMusicAttachmentState::kSeekNear);
  EXPECT_FALSE(music->playing());
  shoot("chat_music_bubble");
}

TEST_F(ChatMediaBubbleTest, AGalleryPagesThroughItsAttachmentsAndOpensThePageShown) {
  const QString first = hexId(0xb1);
  const QString second = hexId(0xb2);
  const QString document = hexId(0xb3);
  script.stored = {Script::message(
      1, "[MAVU:IMAGE:" + first + "][MAVU:IMAGE:" + second + "][MAVU:DOCUMENT:" + document + "]",
      false)};
  ChatScreen& page = openScreen();
  ASSERT_TRUE(until([&] { return page.messages().rowCount() == 1; }));
  const QString key = page.messages().row(0).key;
  const QRect gallery = box("1");
  ASSERT_EQ(gallery.size(), ChatMessageDelegate::kGallerySize);
  ChatMediaShelf& shelf = page.media();
  const int barY = gallery.bottom() - ChatMessageDelegate::kGalleryBar / 2;
  const QPoint previous(gallery.left() + 18, barY);
  const QPoint next(gallery.right() - 18, barY);

  // Previous does nothing on the first page, next nothing on the last.
  click(previous);
  EXPECT_EQ(shelf.galleryPage(key, 3), 0);
  for (int expected : {1, 2, 2}) {
    click(next);
    EXPECT_EQ(shelf.galleryPage(key, 3), expected);
  }
  click(previous);
  ASSERT_EQ(shelf.galleryPage(key, 3), 1);

  // The picture shown opens the photo viewer on that photo, among the
  // message's photos only.
  click(QPoint(gallery.center().x(), gallery.top() + 60));
  ChatAttachmentViewer* viewer = nullptr;
  ASSERT_TRUE(until([&] {
    viewer = _stack->window()->findChild<ChatAttachmentViewer*>();
    return viewer != nullptr;
  }));
  EXPECT_EQ(viewer->state().index(), 1);
  EXPECT_EQ(viewer->state().ids(), (QStringList{first, second}));
}

// A screen reader finds the painted controls of the bubbles as children of
// their rows: names, places and states follow what the bubble shows, and
// pressing one acts as a click on it.
TEST_F(ChatMediaBubbleTest, APaintedControlIsNamedPlacedAndPressedForAScreenReader) {
  const QString photo = hexId(0xe1);
  const QString second = hexId(0xe2);
  const QString document = hexId(0xe3);
  const QString voice = hexId(0xe4);
  script.stored = {Script::message(1, "[MAVU:VOICE:" + voice + "]", false),
                   Script::message(2,
                                   "[MAVU:IMAGE:" + photo + "][MAVU:IMAGE:" + second +
                                       "][MAVU:DOCUMENT:" + document + "]",
                                   false)};
  ChatScreen& page = openScreen();
  ASSERT_TRUE(until([&] { return page.messages().rowCount() == 2; }));
  QAccessible::setActive(true);
  const auto inactive = qScopeGuard([] { QAccessible::setActive(false); });
  ChatMediaShelf& shelf = page.media();
  const QString key = page.messages().row(rowOf("2")).key;

  EXPECT_EQ(controlNames("1"), QStringList{"Воспроизвести голосовое сообщение"});
  EXPECT_EQ(controls("1").value(0)->rect(),
            onScreen(page.list()->shownMediaRect(page.messages().index(rowOf("1")))));

  struct Expected {
    QStringList names;
    bool previous;
    bool next;
  };
  const QList<Expected> pages = {
      {{"Открыть фото", "Предыдущее вложение", "Вложение 1 из 3", "Следующее вложение"},
       false,
       true},
      {{"Открыть фото", "Предыдущее вложение", "Вложение 2 из 3", "Следующее вложение"},
       true,
       true},
      {{"Документ", "Предыдущее вложение", "Вложение 3 из 3", "Следующее вложение"}, true, false},
  };
  const QRect gallery = box("2");
  const int barY = gallery.bottom() - ChatMessageDelegate::kGalleryBar / 2;
  for (int at = 0; at < pages.size(); ++at) {
    SCOPED_TRACE(at);
    ASSERT_EQ(shelf.galleryPage(key, 3), at);
    const QList<QAccessibleInterface*> parts = controls("2");
    ASSERT_EQ(controlNames("2"), pages[at].names);
    EXPECT_EQ(parts[0]->role(), QAccessible::Button);
    EXPECT_FALSE(parts[0]->state().disabled);
    EXPECT_EQ(parts[1]->state().disabled, !pages[at].previous);
    EXPECT_EQ(parts[2]->role(), QAccessible::StaticText);
    EXPECT_TRUE(parts[2]->actionInterface()->actionNames().isEmpty());
    EXPECT_EQ(parts[3]->state().disabled, !pages[at].next);
    // Where the clicks land: the shown attachment above the bar, previous at
    // its start, next at its end.
    EXPECT_TRUE(onScreen(gallery).contains(parts[0]->rect()));
    EXPECT_LT(parts[0]->rect().bottom(), onScreen(gallery).bottom() - 30);
    EXPECT_TRUE(
        parts[1]->rect().contains(onScreen(QRect(gallery.left() + 18, barY, 1, 1)).topLeft()));
    EXPECT_TRUE(
        parts[3]->rect().contains(onScreen(QRect(gallery.right() - 18, barY, 1, 1)).topLeft()));
    const QPoint middle = parts[2]->rect().center();
    QAccessibleInterface* row = parts[2]->parent();
    EXPECT_EQ(row->childAt(middle.x(), middle.y()), parts[2]);
    // Previous goes back but not before the first page; next pages on.
    const auto press = [&](int part) {
      controls("2").value(part)->actionInterface()->doAction(
          QAccessibleActionInterface::pressAction());
    };
    press(1);
    EXPECT_EQ(shelf.galleryPage(key, 3), std::max(0, at - 1));
    if (at > 0) press(3);
    ASSERT_EQ(shelf.galleryPage(key, 3), at);
    if (at + 1 < pages.size()) press(3);
  }
  EXPECT_EQ(controls("2").value(0)->text(QAccessible::Description),
            QStringLiteral("Нажмите, чтобы открыть"));

  // Right to left the bar is mirrored and so are the places a reader gets.
  page.list()->setLayoutDirection(Qt::RightToLeft);
  const QList<QAccessibleInterface*> mirrored = controls("2");
  EXPECT_GT(mirrored[1]->rect().left(), mirrored[3]->rect().right());
  EXPECT_TRUE(
      mirrored[1]->rect().contains(onScreen(QRect(box("2").right() - 18, barY, 1, 1)).topLeft()));
  page.list()->setLayoutDirection(Qt::LeftToRight);

  // Pressing the document opens its viewer: the row says "Открытие..." and
  // every control that opens something waits until the viewer closes.
  controls("2").value(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_TRUE(until([&] { return shelf.viewing() == document; }));
  const QList<QAccessibleInterface*> opening = controls("2");
  EXPECT_EQ(opening[0]->text(QAccessible::Name), QStringLiteral("Открытие..."));
  EXPECT_EQ(opening[0]->text(QAccessible::Description), QStringLiteral("Документ"));
  EXPECT_TRUE(opening[0]->state().disabled);
}

TEST_F(ChatMediaBubbleTest, VoiceMessagesShowTheirTranscriptsWhileTheChatTranscribes) {
  const QString ready = hexId(0xc1);
  const QString empty = hexId(0xc2);
  QList<QJsonObject> asked;
  gateway.route("mavu/chat/messages/transcribe", [&](const MavuGatewayCall& call) {
    asked.append(call.body);
    const bool retry = call.body.value("retry").toBool();
    if (call.body.value("media_id").toString() == empty && !retry)
      return MavuGatewayReply::success(QJsonObject{{"status", "empty"}});
    return MavuGatewayReply::success(
        QJsonObject{{"status", "ready"}, {"transcript", "Привет всем"}, {"language", "ru"}});
  });
  script.stored = {Script::message(1, "[MAVU:VOICE:" + ready + "]", false),
                   Script::message(2, "[MAVU:VOICE:" + empty + "]", true)};

  // Off once the settings are read: no transcript under the bubbles.
  {
    ChatScreen& page = openScreen();
    ASSERT_TRUE(until([&] { return page.messages().rowCount() == 2; }));
    mavuWait(operations<MavuChatOperations>().chatAutomationSettings("500"));
    ASSERT_TRUE(until([&] { return !page.state().autoTranscribe(); }));
    ASSERT_TRUE(until(
        [&] { return box("1").height() == ChatMessageDelegate::mediaSize("voice").height(); }));
    mavuWait(_page->state().close());
    delete _stack;
    _stack = nullptr;
    _page = nullptr;
  }

  automation(true);
  const qsizetype before = asked.size();
  ChatScreen& page = openScreen();
  ASSERT_TRUE(
      until([&] { return page.messages().rowCount() == 2 && page.state().autoTranscribe(); }));
  ChatMediaShelf& shelf = page.media();
  // The text under the first, the reason and its retry under the second.
  ASSERT_TRUE(until(
      [&] {
        MavuVoiceTranscriptState* a = shelf.transcript("1", ready);
        MavuVoiceTranscriptState* b = shelf.transcript("2", empty);
        return a && b && a->view().kind == MavuTranscriptView::Kind::ready &&
               b->view().kind == MavuTranscriptView::Kind::failed;
      },
      kWait));
  EXPECT_EQ(shelf.transcript("1", ready)->view().transcript, QStringLiteral("Привет всем"));
  EXPECT_EQ(shelf.transcript("2", empty)->view().line,
            QStringLiteral("В записи не удалось различить речь"));
  const int voice = ChatMessageDelegate::mediaSize("voice").height();
  ASSERT_TRUE(until([&] { return box("1").height() > voice && box("2").height() > voice; }));

  // "Повторить" at the foot of the second asks again with the retry flag.
  const QRect second = box("2");
  click(QPoint(second.left() + 30, second.bottom() - 6));
  ASSERT_TRUE(until(
      [&] { return shelf.transcript("2", empty)->view().kind == MavuTranscriptView::Kind::ready; },
      kWait));
  ASSERT_FALSE(asked.isEmpty());
  EXPECT_TRUE(asked.last().value("retry").toBool());
  EXPECT_EQ(asked.last().value("message_id").toString(), QStringLiteral("2"));
  EXPECT_EQ(asked.size() - before, 3);
}

TEST(ChatCircleBand, NeedsMoreThanHalfOfTheCircleInsideTheBand) {
  struct Case {
    int top;
    int height;
    int window;
    bool visible;
  };
  // A 640 px window: the band runs from 88 to 518.
  const Case cases[] = {
      {100, 192, 640, true},  {400, 192, 640, true},  {420, 192, 640, false}, {10, 192, 640, true},
      {-20, 192, 640, false}, {600, 192, 640, false}, {88, 192, 209, false},  {88, 100, 240, false},
      {88, 100, 300, true},   {100, 0, 640, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChatMediaShelf::inVisibleBand(c.top, c.height, c.window), c.visible)
        << c.top << " " << c.height << " " << c.window;
  }
}

TEST_F(ChatMediaBubbleTest, CirclesPlayMutedAndLoopingInTheBandOneAtATime) {
  ASSERT_FALSE(film().isEmpty()) << "could not make a film";
  const QString older = hexId(0xd1);
  const QString newer = hexId(0xd2);
  attachment(older, "circle", film());
  attachment(newer, "circle", film());
  QList<QJsonObject> stored = {Script::message(1, "[MAVU:CIRCLE:" + older + "]", false)};
  for (int i = 2; i <= 9; ++i)
    stored.append(Script::message(i, QStringLiteral("m%1").arg(i), false));
  stored.append(Script::message(10, "[MAVU:CIRCLE:" + newer + "]", true));
  script.stored = stored;
  ChatScreen& page = openScreen();
  ASSERT_TRUE(until([&] { return page.messages().rowCount() == 10; }));
  ChatMediaShelf& shelf = page.media();

  // At the newest end only the newer circle is in the band: it plays, muted
  // and looping, with pictures.
  ASSERT_TRUE(until([&] { return shelf.circle(newer).playing; }, kWait));
  EXPECT_EQ(controlNames("10").value(1), QStringLiteral("Остановить видеокружок"));
  EXPECT_EQ(controls("10").value(1)->rect(),
            onScreen(page.list()->shownMediaRect(page.messages().index(rowOf("10")))));
  EXPECT_FALSE(shelf.circleVisible(older));
  EXPECT_EQ(shelf.activeCircle(), newer);
  MavuMediaPlayer* player = shelf.circlePlayer(newer);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->volume(), 0);
  EXPECT_TRUE(player->loopsFile());
  ASSERT_TRUE(until([&] { return !shelf.circle(newer).frame.isNull(); }, kWait));
  EXPECT_GT(shelf.circle(newer).durationMs, 0);
  // Circles take no playback focus.
  EXPECT_TRUE(MavuPlaybackFocus::active().isEmpty());

  // The user pauses it; it stays paused while in view.
  click(box("10").center());
  EXPECT_FALSE(shelf.circle(newer).playing);
  EXPECT_EQ(controlNames("10").value(1), QStringLiteral("Воспроизвести видеокружок"));
  ASSERT_TRUE(until([&] { return player->isPaused(); }, kWait));

  // Scrolled to the oldest: the older one plays, the newer is out of view.
  page.list()->setDistanceFromNewest(100000);
  ASSERT_TRUE(until([&] { return shelf.circle(older).playing; }, kWait));
  EXPECT_FALSE(shelf.circleVisible(newer));
  EXPECT_EQ(shelf.activeCircle(), older);

  // Back at the newest end the newer one plays again by itself and the
  // older one, out of the band, pauses.
  page.list()->setDistanceFromNewest(0);
  ASSERT_TRUE(until([&] { return shelf.circle(newer).playing; }, kWait));
  EXPECT_FALSE(shelf.circle(older).playing);
  ASSERT_TRUE(until([&] { return shelf.circlePlayer(older)->isPaused(); }, kWait));
  EXPECT_EQ(shelf.activeCircle(), newer);

  // The program going to the background pauses it; back in front it plays.
  Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
  ASSERT_TRUE(until([&] { return !shelf.circle(newer).playing; }, kWait));
  Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  ASSERT_TRUE(until([&] { return shelf.circle(newer).playing; }, kWait));

  // Another page on top pauses it.
  auto* other = new QWidget;
  _stack->push(other);
  ASSERT_TRUE(until([&] { return !shelf.circle(newer).playing; }, kWait));
  ASSERT_TRUE(until([&] { return shelf.circlePlayer(newer)->isPaused(); }, kWait));
}

TEST_F(ChatMediaBubbleTest, TwoCirclesInViewLeaveTheOneStartedLastPlaying) {
  ASSERT_FALSE(film().isEmpty()) << "could not make a film";
  const QString a = hexId(0xe1);
  const QString b = hexId(0xe2);
  attachment(a, "circle", film());
  attachment(b, "circle", film());
  script.stored = {Script::message(1, "[MAVU:CIRCLE:" + a + "]", false),
                   Script::message(2, "[MAVU:CIRCLE:" + b + "]", false)};
  ChatScreen& page = openScreen(QSize(480, 900));
  ASSERT_TRUE(until([&] { return page.messages().rowCount() == 2; }));
  ChatMediaShelf& shelf = page.media();
  ASSERT_TRUE(until([&] { return shelf.circleVisible(a) && shelf.circleVisible(b); }, kWait));
  ASSERT_TRUE(until([&] { return !shelf.circle(a).busy && !shelf.circle(b).busy; }, kWait));
  ASSERT_TRUE(until([&] { return !shelf.activeCircle().isEmpty(); }, kWait));
  const QString last = shelf.activeCircle();
  const QString paused = last == a ? b : a;
  EXPECT_TRUE(shelf.circle(last).playing);
  EXPECT_FALSE(shelf.circle(paused).playing);
  ASSERT_TRUE(until([&] { return !shelf.circle(last).frame.isNull(); }, kWait));
  shoot("chat_circles");

  // A press on the paused one moves the one playing slot to it.
  click(box(paused == a ? "1" : "2").center());
  ASSERT_TRUE(until([&] { return shelf.circle(paused).playing; }, kWait));
  EXPECT_FALSE(shelf.circle(last).playing);
  EXPECT_EQ(shelf.activeCircle(), paused);
}

TEST_F(ChatMediaBubbleTest, AGalleryCirclePlaysInPlaceAndShowsItsPosterWhilePaused) {
  ASSERT_FALSE(film().isEmpty()) << "could not make a film";
  MavuChatPosters::shared().clear();
  const QString photo = hexId(0xf1);
  const QString circle = hexId(0xf2);
  attachment(circle, "circle", film());
  script.stored = {
      Script::message(1, "[MAVU:IMAGE:" + photo + "][MAVU:CIRCLE:" + circle + "]", false)};
  ChatScreen& page = openScreen({480, 640}, keptVideos());
  ASSERT_TRUE(until([&] { return page.messages().rowCount() == 1; }));
  const QString key = page.messages().row(0).key;
  ChatMediaShelf& shelf = page.media();
  const QRect gallery = box("1");
  ASSERT_EQ(gallery.size(), ChatMessageDelegate::kGallerySize);
  const int barY = gallery.bottom() - ChatMessageDelegate::kGalleryBar / 2;
  const QPoint previous(gallery.left() + 18, barY);
  const QPoint next(gallery.right() - 18, barY);
  const auto shown = [&] { return page.list()->shownMediaRect(page.messages().index(0)); };

  // On the photo's page the circle is not in view.
  ASSERT_TRUE(until([&] {
    return shelf.galleryPage(key, 2) == 0 &&
           !page.list()->mediaRect(page.messages().index(0)).isNull();
  }));
  EXPECT_FALSE(shelf.circleVisible(circle));

  // Paged to, it plays in place, muted and looping, with pictures.
  click(next);
  ASSERT_EQ(shelf.galleryPage(key, 2), 1);
  ASSERT_TRUE(until([&] { return shelf.circle(circle).playing; }, kWait));
  EXPECT_EQ(shelf.activeCircle(), circle);
  ASSERT_TRUE(until([&] { return !shelf.circle(circle).frame.isNull(); }, kWait));
  MavuMediaPlayer* player = shelf.circlePlayer(circle);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->volume(), 0);
  EXPECT_TRUE(player->loopsFile());

  // A click pauses it where it is; no viewer opens.
  click(shown().center());
  EXPECT_FALSE(shelf.circle(circle).playing);
  ASSERT_TRUE(until([&] { return player->isPaused(); }, kWait));
  EXPECT_EQ(_stack->window()->findChild<ChatVideoViewer*>(), nullptr);

  // Paused, it shows its poster (the first picture of the kept copy) under
  // the play button.
  ASSERT_TRUE(until([&] { return !shelf.poster(circle).isNull(); }, kWait));
  const QImage poster = shelf.poster(circle);
  EXPECT_LE(std::max(poster.width(), poster.height()), 360);
  page.list()->viewport()->repaint();
  const QImage seen = page.list()->viewport()->grab().toImage();
  const QRectF inner = QRectF(shown()).adjusted(5, 5, -5, -5);
  const QSizeF cover = QSizeF(poster.size()).scaled(inner.size(), Qt::KeepAspectRatioByExpanding);
  // Above the play button, where the test pattern's middle bar lies.
  const QPointF spot(inner.center().x(), inner.center().y() - 50);
  const QPointF source(
      (spot.x() - (inner.center().x() - cover.width() / 2)) * poster.width() / cover.width(),
      (spot.y() - (inner.center().y() - cover.height() / 2)) * poster.height() / cover.height());
  const QColor drawn = seen.pixelColor(spot.toPoint());
  const QColor expected = poster.pixelColor(source.toPoint());
  EXPECT_LE(std::abs(drawn.red() - expected.red()), 40)
      << drawn.name().toStdString() << " " << expected.name().toStdString();
  EXPECT_LE(std::abs(drawn.green() - expected.green()), 40)
      << drawn.name().toStdString() << " " << expected.name().toStdString();
  EXPECT_LE(std::abs(drawn.blue() - expected.blue()), 40)
      << drawn.name().toStdString() << " " << expected.name().toStdString();
  shoot("chat_gallery_circle_paused");

  // Pressed again it plays; paged away it leaves the view and pauses.
  click(shown().center());
  ASSERT_TRUE(until([&] { return shelf.circle(circle).playing; }, kWait));
  click(previous);
  ASSERT_TRUE(
      until([&] { return !shelf.circleVisible(circle) && !shelf.circle(circle).playing; }, kWait));
  ASSERT_TRUE(until([&] { return player->isPaused(); }, kWait));
}

TEST_F(ChatMediaBubbleTest, TheMediaButtonSwitchesToRoundVideosWhichTheDesktopDoesNotRecord) {
  script.stored = {Script::message(1, QStringLiteral("Привет"), false)};
  ChatScreen& page = openScreen();
  ASSERT_TRUE(until([&] { return page.messages().rowCount() == 1 && page.state().canAttach(); }));
  auto* button = page.findChild<ChatMediaButton*>(QStringLiteral("mediaButton"));
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(button->circleMode());
  EXPECT_EQ(button->accessibleName(),
            QStringLiteral("Голосовое сообщение. Нажмите, чтобы включить видеокружок; "
                           "удерживайте для записи."));

  // Enter (or a short press) switches the mode.
  button->setFocus();
  QTest::keyClick(button, Qt::Key_Return);
  ASSERT_TRUE(button->circleMode());
  EXPECT_EQ(
      button->accessibleName(),
      QStringLiteral("Видеокружок. Нажмите, чтобы включить микрофон; удерживайте для записи."));

  // Held in round-video mode: the notice, no recording.
  QSignalSpy held(button, &ChatMediaButton::holdStarted);
  QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
  ASSERT_TRUE(held.wait(kWait));
  QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
  EXPECT_EQ(page.state().composerNotice(),
            std::optional<QString>(QStringLiteral("Запись видеокружков доступна на Android")));
  EXPECT_FALSE(page.voice().recording());
  EXPECT_TRUE(button->circleMode()) << "a hold does not switch the mode";

  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  EXPECT_FALSE(button->circleMode());
}

// Held with the mouse or with Space on the focused button, the press records
// from the default microphone and letting go sends. The button keeps its
// focus and grab while the recorder starts: disabling it then discarded the
// recording, and Space repeating went on to the next focused button.
TEST_F(ChatMediaBubbleTest, HoldingTheMediaButtonRecordsFromTheMicrophoneAndKeepsThePage) {
  mavu::test::TestSoundServer sound;
  if (!sound.start()) GTEST_SKIP() << "no PulseAudio server could be started";
  const QByteArray before = qgetenv("PULSE_SERVER");
  qputenv("PULSE_SERVER", sound.address().toUtf8());
  const auto restore = qScopeGuard([&] {
    if (before.isEmpty()) {
      qunsetenv("PULSE_SERVER");
    } else {
      qputenv("PULSE_SERVER", before);
    }
  });
  script.stored = {Script::message(1, QStringLiteral("Привет"), false)};
  ChatScreenArguments personal = conversation500();
  personal.recipientId = QStringLiteral("1005");
  ChatScreen& page = openScreen({480, 640}, nullptr, personal);
  ASSERT_TRUE(until([&] { return page.messages().rowCount() == 1 && page.state().canAttach(); }));
  auto* button = page.findChild<ChatMediaButton*>(QStringLiteral("mediaButton"));
  ASSERT_NE(button, nullptr);
  _stack->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(_stack));
  button->setFocus();
  ASSERT_TRUE(until([&] { return button->hasFocus(); }));
  // Long enough to be sent: past the shortest recording.
  const auto sendable = [&] { return page.voice().recording() && page.voice().elapsedMs() > 600; };
  const auto sent = [&](qsizetype count) {
    return until(
        [&] {
          return !page.voice().recording() && !page.voice().finishing() &&
                 gateway.callsTo("mavu/chat/media/send").size() == count &&
                 page.state().canAttach();
        },
        60000);
  };

  struct Case {
    const char* name;
    std::function<void()> press;
    std::function<void()> release;
  };
  const auto key = [](QEvent::Type type, bool repeated) {
    // To the focused widget, as the window delivers keys.
    QWidget* target = QApplication::focusWidget();
    if (!target) return;
    QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), repeated);
    QApplication::sendEvent(target, &event);
  };
  const Case cases[] = {
      {"mouse", [&] { QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center()); },
       [&] { QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center()); }},
      {"Space", [&] { key(QEvent::KeyPress, false); },
       [&] {
         // The key held repeats before it is let go.
         for (int i = 0; i < 3; ++i) {
           key(QEvent::KeyRelease, true);
           key(QEvent::KeyPress, true);
         }
         // Repeats the window did not mark as such.
         for (int i = 0; i < 3; ++i) {
           key(QEvent::KeyRelease, false);
           key(QEvent::KeyPress, false);
         }
         EXPECT_TRUE(page.voice().recording() && !page.voice().finishing()) << "still held";
         key(QEvent::KeyRelease, false);
       }},
  };
  qsizetype count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Focus goes to no other widget meanwhile, nor after the upload.
    QList<QPointer<QWidget>> focused;
    const QMetaObject::Connection watch =
        QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget*, QWidget* now) {
          if (now && now != button) focused.append(now);
        });
    c.press();
    ASSERT_TRUE(until(sendable, 60000)) << page.state().composerNotice().value_or("").toStdString();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(button->hasFocus());
    EXPECT_EQ(mavuAssistantMicBlocks(), 1);
    c.release();
    ASSERT_TRUE(sent(++count)) << page.state().composerNotice().value_or("").toStdString();
    EXPECT_EQ(gateway.callsTo("mavu/chat/media/send").last().body.value("kind").toString(),
              "voice");
    EXPECT_FALSE(page.state().composerNotice());
    EXPECT_EQ(_stack->top(), &page) << "the page stays open";
    EXPECT_TRUE(until([&] { return button->hasFocus(); }));
    QObject::disconnect(watch);
    EXPECT_TRUE(focused.isEmpty())
        << (focused.value(0) ? qPrintable(focused[0]->objectName()) : "");
    EXPECT_FALSE(button->circleMode()) << "a hold does not switch the mode";
  }
  EXPECT_EQ(gateway.callsTo("mavu/chat/media/send").size(), 2);
  EXPECT_EQ(mavuAssistantMicBlocks(), 0);
}
