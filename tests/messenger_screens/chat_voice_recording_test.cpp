// Voice messages from the composer with the real recorder on a live test
// tone: the shortest recording sends nothing, a longer one uploads a voice
// attachment, the lock and cancel slides, a release during the start, and
// leaving mid-recording leaves no file, notice or microphone block.
#include <QDir>
#include <QTemporaryDir>

#include "chat_screen_fixture.h"
#include "screens/messenger/chat_voice_recording.h"
#include "base/mavu_assistant_mic.h"

class ChatVoiceRecordingTest : public ChatScreenFixture {
 protected:
  ChatScreenState& personal() {
    ChatScreenArguments arguments = conversation500();
    arguments.recipientId = QStringLiteral("1005");
    ChatScreenState& state = open(arguments);
    EXPECT_TRUE(loaded(state));
    return state;
  }
  std::unique_ptr<ChatVoiceRecording> voice(ChatScreenState& state, ChatVoiceTimings timings = {}) {
    const QString root = recordings.path();
    return std::make_unique<ChatVoiceRecording>(
        state,
        [root] {
          MavuVoiceRecorderOptions options;
          options.source = QStringLiteral("audiotestsrc is-live=true wave=sine volume=0.1");
          options.temporaryRoot = root;
          return std::make_unique<MavuVoiceRecorder>(options);
        },
        timings);
  }
  bool noRecordingsLeft() const {
    return QDir(recordings.path())
               .entryList({"*.m4a"}, QDir::Files | QDir::NoDotAndDotDot, QDir::Name)
               .isEmpty() &&
           QDir(recordings.path()).entryList({"mavu-voice-*"}, QDir::Dirs).isEmpty();
  }
  QTemporaryDir recordings;
};

TEST_F(ChatVoiceRecordingTest, TooShortSendsNothingAndLongEnoughUploadsAVoiceMessage) {
  ChatScreenState& state = personal();
  ChatVoiceTimings never;
  never.shortest = std::chrono::hours(1);
  auto shortOne = voice(state, never);
  shortOne->pressed();
  ASSERT_TRUE(until([&] { return shortOne->recording(); }, 10000));
  EXPECT_FALSE(state.canAttach());
  EXPECT_EQ(mavuAssistantMicBlocks(), 1);
  shortOne->released();
  mavuWait(shortOne->whenSettled());
  EXPECT_TRUE(gateway.callsTo("mavu/storage/start").isEmpty());
  EXPECT_FALSE(state.composerNotice());
  EXPECT_EQ(mavuAssistantMicBlocks(), 0);

  ChatVoiceTimings always;
  always.shortest = std::chrono::milliseconds(0);
  auto longOne = voice(state, always);
  QSignalSpy changes(longOne.get(), &ChatVoiceRecording::changed);
  longOne->pressed();
  ASSERT_TRUE(until([&] { return longOne->recording() && longOne->level() > 0.5; }, 10000));
  longOne->released();
  mavuWait(longOne->whenSettled());
  const QList<MavuGatewayCall> posts = gateway.callsTo("mavu/chat/media/send");
  ASSERT_EQ(posts.size(), 1);
  EXPECT_EQ(posts[0].body.value("kind").toString(), "voice");
  const QJsonArray files = gateway.state("storage").value("files").toArray();
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(files[0].toObject().value("mime").toString(), "audio/mp4");
  EXPECT_EQ(files[0].toObject().value("name").toString(), "voice.m4a");
  EXPECT_TRUE(noRecordingsLeft()) << "the sent file is deleted";
  EXPECT_EQ(mavuAssistantMicBlocks(), 0);
  EXPECT_TRUE(state.canAttach());
}

TEST_F(ChatVoiceRecordingTest, SlidesLockAndArmCancellingAndAReleaseDuringStartIsKept) {
  ChatScreenState& state = personal();
  ChatVoiceTimings always;
  always.shortest = std::chrono::milliseconds(0);
  auto recording = voice(state, always);
  recording->pressed();
  ASSERT_TRUE(until([&] { return recording->recording(); }, 10000));
  recording->dragged({0, -70});
  EXPECT_FALSE(recording->locked()) << "exactly 70 px up does not lock";
  recording->dragged({-83, 0});
  EXPECT_TRUE(recording->cancelArmed());
  recording->dragged({-10, 0});
  EXPECT_FALSE(recording->cancelArmed());
  recording->dragged({0, -71});
  EXPECT_TRUE(recording->locked());
  recording->released();
  EXPECT_TRUE(recording->recording()) << "a locked recording ignores the release";
  recording->finish(false);
  mavuWait(recording->whenSettled());
  EXPECT_TRUE(gateway.callsTo("mavu/storage/start").isEmpty());
  EXPECT_TRUE(noRecordingsLeft());

  // Let go before the recorder has started: the start ends in a send.
  recording->pressed();
  recording->released();
  mavuWait(recording->whenSettled());
  EXPECT_FALSE(recording->recording());
  EXPECT_EQ(gateway.callsTo("mavu/chat/media/send").size(), 1);
  EXPECT_EQ(mavuAssistantMicBlocks(), 0);

  // The pointer lost discards.
  recording->pressed();
  ASSERT_TRUE(until([&] { return recording->recording(); }, 10000));
  recording->pointerLost();
  mavuWait(recording->whenSettled());
  EXPECT_EQ(gateway.callsTo("mavu/chat/media/send").size(), 1);
  EXPECT_TRUE(noRecordingsLeft());
}

TEST_F(ChatVoiceRecordingTest, LeavingMidRecordingLeavesNoFileNoticeOrBlock) {
  ChatScreenState& state = personal();
  auto recording = voice(state);
  recording->pressed();
  ASSERT_TRUE(until([&] { return recording->recording(); }, 10000));
  EXPECT_FALSE(noRecordingsLeft());
  recording->leave();
  recording.reset();
  EXPECT_TRUE(noRecordingsLeft());
  EXPECT_FALSE(state.composerNotice());
  EXPECT_EQ(mavuAssistantMicBlocks(), 0);
  EXPECT_TRUE(state.canAttach());

  ChatScreenArguments group = conversation500();
  ChatScreenState& groupChat = open(group);
  ASSERT_TRUE(loaded(groupChat));
  auto refused = voice(groupChat);
  refused->pressed();
  mavuWait(refused->whenSettled());
  ASSERT_TRUE(groupChat.composerNotice());
  EXPECT_EQ(*groupChat.composerNotice(),
            "Голосовое сообщение: Откройте личный чат через список друзей");
  EXPECT_EQ(mavuAssistantMicBlocks(), 0);
}
