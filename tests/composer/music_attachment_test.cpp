// Music in chats against the local gateway: the picker sheet, and a music attachment playing a WAV
// the suite writes through libmpv with null outputs.
#include <QJsonArray>
#include <QJsonDocument>
#include <QtCore/QPointer>
#include <QtCore/QtEndian>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

#include <chrono>
#include <cmath>

#include "appearance/qstring_printer.h"
#include "media_player/mavu_null_outputs.h"
#include "operations_fixture.h"
#include "services/gateway/mavu_json.h"
#include "services/gateway/mavu_playback_focus.h"
#include "services/media_player/mavu_media_player.h"
#include "services/messenger/mavu_chat_operations.h"
#include "support/test_paths.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/composer/mavu_chat_music_attachment.h"
#include "widgets/composer/mavu_chat_music_attachment_state.h"
#include "widgets/composer/mavu_music_pickers.h"

using namespace std::chrono_literals;

namespace {

constexpr int kMusicAttachmentWait = 30000;

// A mono 16-bit PCM WAV of a 440 Hz tone.
QByteArray toneWav(double seconds, int rate = 8000) {
  const qint32 frames = qint32(seconds * rate);
  QByteArray data(frames * 2, Qt::Uninitialized);
  for (qint32 n = 0; n < frames; ++n) {
    const auto sample = qint16(std::lround(8000 * std::sin(2 * M_PI * 440 * n / rate)));
    qToLittleEndian(sample, data.data() + 2 * n);
  }
  QByteArray wav("RIFF");
  const auto put32 = [&wav](quint32 v) {
    char bytes[4];
    qToLittleEndian(v, bytes);
    wav.append(bytes, 4);
  };
  const auto put16 = [&wav](quint16 v) {
    char bytes[2];
    qToLittleEndian(v, bytes);
    wav.append(bytes, 2);
  };
  put32(36 + data.size());
  wav.append("WAVEfmt ");
  put32(16);
  put16(1);
  put16(1);
  put32(rate);
  put32(rate * 2);
  put16(2);
  put16(16);
  wav.append("data");
  put32(data.size());
  wav.append(data);
  return wav;
}

// The gallery's pictures of the music controls.
void shoot(QWidget& widget, const QString& name) {
  widget.grab().save(mavu::test::outputDir(QStringLiteral("composer_gallery")) +
                     QStringLiteral("/%1.png").arg(name));
}

QJsonObject track(const QString& id, const QString& title, const QString& artist,
                  QJsonObject extra = {}) {
  extra.insert("id", id);
  extra.insert("title", title);
  extra.insert("artist", artist);
  return extra;
}

}  // namespace

class MusicInChats : public OperationsFixture {
 protected:
  void SetUp() override {
    mavu::test::useNullMediaOutputs(gateway.caPem());
    signInDemo();
  }

  // A music message of Анна's first conversation pointing at `path`.
  QString musicMessage(const QString& path) {
    const QString mediaId = QString(32, 'd');
    const QJsonObject media{{"media_id", mediaId},
                            {"kind", "music"},
                            {"title", "Тон"},
                            {"artist", "Генератор"},
                            {"url", gateway.baseUrl() + path}};
    const qint64 me = 1001;
    const qint64 peer = 1003;
    auto* conversation = model().directConversation(me, peer);
    EXPECT_NE(conversation, nullptr);
    if (conversation) model().addMessage(conversation->id, peer, QString(), media);
    return mediaId;
  }
};

TEST_F(MusicInChats, PickerSheetFiltersSelectsRetriesAndReturnsTheChoice) {
  const QString a(32, 'a');
  const QString b(32, 'b');
  model().tracks = QJsonArray{track(a, "Лето", "Кино"), track(b, "Зима", "Ария")};
  QWidget window;
  window.resize(480, 800);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  // The first load fails: the retry text, then the list.
  answerOnce("mavu/music/library", {{"status", "error"}, {"message", "Сбой"}}, 500);
  std::optional<std::optional<QString>> result;
  auto run = [&]() -> QCoro::Task<void> {
    auto picking = pickMavuChatMusicTrack(&window, mavuMusicTrackLoader(api()));
    result = co_await std::move(picking);
  };
  auto running = run();
  auto* picker = window.findChild<MavuMusicPicker*>();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->findChild<QLabel*>("musicPickerTitle")->text(),
            QStringLiteral("Выберите трек"));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return picker->retryButton()->isVisible(); }, kMusicAttachmentWait));
  EXPECT_EQ(picker->retryButton()->text(), QStringLiteral("Не удалось загрузить. Повторить"));
  picker->retryButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return picker->list()->count() == 2; }, kMusicAttachmentWait));
  EXPECT_EQ(callCount("mavu/music/library"), 2);
  shoot(window, QStringLiteral("music_track_picker"));
  EXPECT_FALSE(picker->confirmButton()->isEnabled());

  // The search runs over "title subtitle": the end of one into the other.
  picker->search()->setText(QStringLiteral("  ТО КИ"));
  ASSERT_EQ(picker->list()->count(), 1);
  EXPECT_EQ(picker->list()->item(0)->text(), QStringLiteral("Лето"));
  picker->list()->setCurrentRow(0);
  EXPECT_TRUE(picker->confirmButton()->isEnabled());
  // Typing again drops the selection.
  picker->search()->insert(QStringLiteral("ж"));
  EXPECT_FALSE(picker->confirmButton()->isEnabled());
  EXPECT_EQ(picker->message(), QStringLiteral("Совпадений нет"));
  picker->search()->clear();
  ASSERT_EQ(picker->list()->count(), 2);
  picker->list()->setCurrentRow(1);
  picker->confirmButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kMusicAttachmentWait));
  EXPECT_EQ(*result, b);

  // An empty library shows its text; dismissing gives none.
  model().tracks = QJsonArray{};
  result.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  auto again = run();
  auto* second = window.findChild<MavuMusicPicker*>();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !second->message().isEmpty(); }, kMusicAttachmentWait));
  EXPECT_EQ(second->message(), QStringLiteral("В «Музыке» пока нет треков для отправки"));
  window.findChild<MavuBottomSheet*>("musicPickerSheet")->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kMusicAttachmentWait));
  EXPECT_EQ(*result, std::nullopt);
}

TEST_F(MusicInChats, AttachmentPlaysPausesReplaysAndRefetchesAnOldLink) {
  // Long enough that a loaded machine pauses it before it ends on its own;
  // the end is reached by a seek.
  gateway.serveMedia("/media/chat/tone.wav", toneWav(8.0), "audio/wav");
  const QString mediaId = musicMessage("/media/chat/tone.wav");
  auto now = std::chrono::milliseconds(0);
  MavuChatMusicAttachmentState state(operations<MavuChatOperations>(), mediaId);
  MavuChatMusicAttachment view(state);
  state.setClock([&now] { return now; });
  view.show();
  EXPECT_EQ(state.details(), MavuChatMusicAttachmentState::Details::pending);
  EXPECT_EQ(view.subtitleText(), QStringLiteral("Загружаем трек…"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return state.details() == MavuChatMusicAttachmentState::Details::ready; },
      kMusicAttachmentWait));
  EXPECT_EQ(view.titleText(), QStringLiteral("Тон"));
  EXPECT_EQ(view.subtitleText(), QStringLiteral("Генератор"));
  EXPECT_EQ(callCount("mavu/chat/media"), 1);
  EXPECT_EQ(view.playButton()->toolTip(), QStringLiteral("Воспроизвести трек"));
  shoot(view, QStringLiteral("music_ready"));

  // Another player of the app holds the focus: playing this one pauses it.
  MavuMediaPlayer other;
  mavuWait(MavuPlaybackFocus::activate(&other));
  auto toggling = state.toggle();
  EXPECT_TRUE(state.busy());
  EXPECT_FALSE(view.playButton()->isEnabled());
  // A second press meanwhile does nothing.
  mavuWait(state.toggle());
  mavuWait(std::move(toggling));
  ASSERT_NE(state.player(), nullptr);
  EXPECT_FALSE(state.failed());
  ASSERT_TRUE(QTest::qWaitFor([&] { return state.playing(); }, kMusicAttachmentWait));
  EXPECT_EQ(MavuPlaybackFocus::active(), QList<MavuPausable*>{state.player()});
  EXPECT_EQ(view.playButton()->toolTip(), QStringLiteral("Приостановить трек"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return state.seekBarShown(); }, kMusicAttachmentWait));
  shoot(view, QStringLiteral("music_playing"));
  EXPECT_EQ(state.durationMs(), 8000);

  // To the end, then the next press starts again from zero.
  mavuWait(state.seek(7800));
  ASSERT_TRUE(QTest::qWaitFor([&] { return state.player()->atEnd(); }, kMusicAttachmentWait));
  EXPECT_FALSE(state.playing());
  mavuWait(state.toggle());
  ASSERT_TRUE(QTest::qWaitFor([&] { return state.playing(); }, kMusicAttachmentWait));
  EXPECT_LT(state.player()->position(), 4.0);

  // Paused at a place, then four minutes on: the details are fetched again,
  // a new player resumes where the old one stood.
  mavuWait(state.toggle());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !state.playing(); }, kMusicAttachmentWait));
  auto seeking = state.seek(700);
  EXPECT_EQ(state.shownPositionMs(), 700);
  // A position report from before the seek, coming late, leaves the bar
  // where the seek put it; the player's own report near it takes over.
  Q_EMIT state.player()->positionChanged(0.0);
  EXPECT_EQ(state.shownPositionMs(), 700);
  mavuWait(std::move(seeking));
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(state.player()->position() - 0.7) < 0.05; },
                              kMusicAttachmentWait));
  EXPECT_NEAR(double(state.shownPositionMs()), 700.0, 50.0);
  // Followed by a QPointer: once it is deleted, the new player may be made
  // at its address.
  const QPointer<MavuMediaPlayer> old = state.player();
  now += MavuChatMusicAttachmentState::kLinkAge;
  mavuWait(state.toggle());
  EXPECT_EQ(callCount("mavu/chat/media"), 2);
  ASSERT_NE(state.player(), nullptr);
  EXPECT_TRUE(!old || state.player() != old.data()) << "a new player";
  ASSERT_TRUE(QTest::qWaitFor([&] { return state.playing(); }, kMusicAttachmentWait));
  // The new player's first position report may come after it plays.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return state.player()->position() > 0; }, kMusicAttachmentWait));
  EXPECT_GE(state.player()->position(), 0.65);
}

TEST_F(MusicInChats, MissingFilesAndUnknownMediaFailInTheirOwnControls) {
  const QString mediaId = musicMessage("/media/chat/gone.wav");
  MavuChatMusicAttachmentState state(operations<MavuChatOperations>(), mediaId);
  MavuChatMusicAttachment view(state);
  view.show();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return state.details() == MavuChatMusicAttachmentState::Details::ready; },
      kMusicAttachmentWait));
  mavuWait(state.toggle());
  EXPECT_TRUE(state.failed());
  EXPECT_FALSE(state.seekBarShown());
  EXPECT_EQ(view.subtitleText(), QStringLiteral("Не удалось воспроизвести"));
  EXPECT_EQ(view.playButton()->toolTip(), QStringLiteral("Повторить воспроизведение"));
  shoot(view, QStringLiteral("music_failed"));
  // The retry asks for the details again.
  mavuWait(state.toggle());
  EXPECT_EQ(callCount("mavu/chat/media"), 2);

  // No such media: "Трек недоступен" with the retry button.
  MavuChatMusicAttachmentState unknownState(operations<MavuChatOperations>(), QString(32, 'e'));
  MavuChatMusicAttachment unknown(unknownState);
  unknown.show();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return unknown.state().details() == MavuChatMusicAttachmentState::Details::failed; },
      kMusicAttachmentWait));
  EXPECT_EQ(unknown.subtitleText(), QStringLiteral("Трек недоступен"));
  EXPECT_TRUE(unknown.retryButton()->isVisible());
  EXPECT_FALSE(unknown.playButton()->isVisible());
  shoot(unknown, QStringLiteral("music_unavailable"));
  unknown.retryButton()->click();
  EXPECT_EQ(unknown.state().details(), MavuChatMusicAttachmentState::Details::pending);
}
