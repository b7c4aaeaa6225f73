// Voice messages from the composer with the real recorder on a live test
// tone: the shortest recording sends nothing, a longer one uploads a voice
// attachment, the lock and cancel slides, a release during the start,
// leaving mid-recording leaves no file, notice or microphone block, and a
// recording paused by the sound server or by its microphone going away
// still sends.
#include <QDir>
#include <QTemporaryDir>

#include "base/mavu_assistant_mic.h"
#include "chat_screen_fixture.h"
#include "media_player/mavu_test_sound_server.h"
#include "screens/messenger/chat_voice_recording.h"
#include "services/messenger/corking_tone_source.h"

// Drives ChatVoiceRecording on an open chat and judges it by what reached the gateway, what stayed
// on disk, the composer's notice and the count of microphone blocks. The start, the stop and the
// upload are asynchronous, so a test presses, waits for recording(), ends the take and waits for
// whenSettled() before it looks at results. Recorders come from a factory that points them at a
// chosen sound source and at the fixture's temporary folder. That folder is shared by the
// recordings of one test, so an empty one shows that none of them left anything behind.
class ChatVoiceRecordingTest : public ChatScreenFixture {
 protected:
  // The recipient id is what makes this a personal chat: the same arguments without it are refused
  // a voice message in the leaving test. The load is checked with EXPECT because ASSERT cannot be
  // used in a function that returns a value.
  ChatScreenState& personal() {
    ChatScreenArguments arguments = conversation500();
    arguments.recipientId = QStringLiteral("1005");
    ChatScreenState& state = open(arguments);
    EXPECT_TRUE(loaded(state));
    return state;
  }
  // The default source is a live sine tone, so no microphone is needed. The factory captures the
  // folder and the source by value and so stays usable after this function has returned.
  std::unique_ptr<ChatVoiceRecording> voice(
      ChatScreenState& state, ChatVoiceTimings timings = {},
      QString source = QStringLiteral("audiotestsrc is-live=true wave=sine volume=0.1")) {
    const QString root = recordings.path();
    return std::make_unique<ChatVoiceRecording>(
        state,
        [root, source] {
          MavuVoiceRecorderOptions options;
          options.source = source;
          options.temporaryRoot = root;
          return std::make_unique<MavuVoiceRecorder>(options);
        },
        timings);
  }
  bool noRecordingsLeft() const {
    // Two searches, because entryList does not go into subfolders: a loose .m4a is found by the
    // first, and a file still inside a recorder's own mavu-voice- folder is caught by the second
    // through that folder.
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
  // With an hour as the shortest length any take is too short, so the test does not depend on how
  // long the recorder really ran.
  never.shortest = std::chrono::hours(1);
  auto shortOne = voice(state, never);
  shortOne->pressed();
  ASSERT_TRUE(until([&] { return shortOne->recording(); }, 10000));
  EXPECT_FALSE(state.canAttach());
  // The blocks are counted, not merely on or off. One here and zero after settling shows that this
  // take took a single block and gave it back.
  EXPECT_EQ(mavuAssistantMicBlocks(), 1);
  shortOne->released();
  mavuWait(shortOne->whenSettled());
  // Looked at only after whenSettled(): before that, a missing upload could just mean that it had
  // not begun yet.
  EXPECT_TRUE(gateway.callsTo("mavu/storage/start").isEmpty());
  EXPECT_FALSE(state.composerNotice());
  EXPECT_EQ(mavuAssistantMicBlocks(), 0);

  ChatVoiceTimings always;
  always.shortest = std::chrono::milliseconds(0);
  auto longOne = voice(state, always);
  QSignalSpy changes(longOne.get(), &ChatVoiceRecording::changed);
  longOne->pressed();
  // Waiting for the level as well as for recording() makes sure that the tone has come through
  // before the release.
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
  // The offsets are measured from the press, not from the last move. With steps, -83 followed by
  // -10 would add up to -93 and stay armed; here -10 means that the pointer has come back, and the
  // cancelling is disarmed.
  recording->dragged({0, -70});
  EXPECT_FALSE(recording->locked()) << "exactly 70 px up does not lock";
  recording->dragged({-83, 0});
  EXPECT_TRUE(recording->cancelArmed());
  recording->dragged({-10, 0});
  EXPECT_FALSE(recording->cancelArmed());
  // One pixel past the limit tested above. From here on the release no longer ends the take;
  // finish() does, with false to discard and true to send.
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
  // No wait for recording() comes before this one, so whenSettled() has to cover the start, the
  // stop and the upload. With a shortest length of zero even this brief take counts as long
  // enough.
  mavuWait(recording->whenSettled());
  EXPECT_FALSE(recording->recording());
  EXPECT_EQ(gateway.callsTo("mavu/chat/media/send").size(), 1);
  EXPECT_EQ(mavuAssistantMicBlocks(), 0);

  // The pointer lost discards.
  recording->pressed();
  ASSERT_TRUE(until([&] { return recording->recording(); }, 10000));
  recording->pointerLost();
  mavuWait(recording->whenSettled());
  // The gateway's calls add up over the test, so a count still at one means that the lost pointer
  // sent nothing new.
  EXPECT_EQ(gateway.callsTo("mavu/chat/media/send").size(), 1);
  EXPECT_TRUE(noRecordingsLeft());
}

TEST_F(ChatVoiceRecordingTest, LeavingMidRecordingLeavesNoFileNoticeOrBlock) {
  ChatScreenState& state = personal();
  auto recording = voice(state);
  recording->pressed();
  ASSERT_TRUE(until([&] { return recording->recording(); }, 10000));
  // Shows that noRecordingsLeft() does notice a running take; without this the same check after
  // leaving would prove little.
  EXPECT_FALSE(noRecordingsLeft());
  recording->leave();
  // Destroyed straight after leave(), with no wait for settling: the file, the notice and the
  // block must all be gone once the destructor has returned.
  recording.reset();
  EXPECT_TRUE(noRecordingsLeft());
  EXPECT_FALSE(state.composerNotice());
  EXPECT_EQ(mavuAssistantMicBlocks(), 0);
  EXPECT_TRUE(state.canAttach());

  // The same conversation without a recipient. The press is refused before any recording, so the
  // test waits for settling and not for recording().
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

TEST_F(ChatVoiceRecordingTest, AMicrophoneGoneMidRecordingPausesTheTimeAndStillSends) {
  mavu::test::TestSoundServer sound;
  // A machine without the sound server skips the test and does not fail it.
  if (!sound.start()) GTEST_SKIP() << "no PulseAudio server could be started";
  ChatScreenState& state = personal();
  ChatVoiceTimings timings;
  timings.shortest = std::chrono::milliseconds(0);
  // A quick ticker makes changed() come often, so the several ticks awaited below take little
  // time.
  timings.ticker = std::chrono::milliseconds(20);
  auto recording = voice(state, timings, sound.captureSource());
  QSignalSpy changes(recording.get(), &ChatVoiceRecording::changed);
  recording->pressed();
  ASSERT_TRUE(until([&] { return recording->recording(); }, 30000));
  recording->dragged(QPointF(0, -71));
  ASSERT_TRUE(recording->locked());
  // Sound has come through: the first level report of the silent microphone.
  ASSERT_TRUE(until([&] { return recording->level() < 0.1; }, 30000));

  ASSERT_TRUE(sound.removeMicrophone());
  ASSERT_TRUE(until([&] { return recording->interrupted(); }, 30000));
  // The time stands while it is paused: several ticks later it has not moved.
  const qint64 paused = recording->elapsedMs();
  const qsizetype seen = changes.size();
  // Five more signals show that the ticker is still running, so a time that stands still is being
  // held and is not merely left unrefreshed.
  ASSERT_TRUE(until([&] { return changes.size() >= seen + 5; }, 30000));
  EXPECT_EQ(recording->elapsedMs(), paused);
  // An interruption is not an end: the take stays open and can still be finished and sent.
  EXPECT_TRUE(recording->recording());
  EXPECT_FALSE(state.composerNotice());

  recording->finish(true);
  mavuWait(recording->whenSettled());
  const QList<MavuGatewayCall> posts = gateway.callsTo("mavu/chat/media/send");
  // If nothing was sent, the failure prints the composer's notice, which may tell why.
  ASSERT_EQ(posts.size(), 1) << state.composerNotice().value_or(QString()).toStdString();
  EXPECT_EQ(posts[0].body.value("kind").toString(), "voice");
  EXPECT_FALSE(state.composerNotice());
  EXPECT_TRUE(noRecordingsLeft());
  EXPECT_EQ(mavuAssistantMicBlocks(), 0);
}

TEST_F(ChatVoiceRecordingTest, APauseRequestHoldsTheTimeUntilReleasedAndStillSends) {
  using mavu::test::CorkingToneSource;
  ChatScreenState& state = personal();
  ChatVoiceTimings timings;
  timings.shortest = std::chrono::milliseconds(0);
  timings.ticker = std::chrono::milliseconds(20);
  auto recording = voice(state, timings, CorkingToneSource::description());
  QSignalSpy changes(recording.get(), &ChatVoiceRecording::changed);
  recording->pressed();
  ASSERT_TRUE(until([&] { return recording->recording(); }, 30000));
  recording->dragged(QPointF(0, -71));
  ASSERT_TRUE(recording->locked());
  // The pause must begin at a time above zero, or a clock that fell back to zero would pass for
  // one that is held.
  ASSERT_TRUE(until([&] { return recording->elapsedMs() > 0; }, 30000));

  ASSERT_TRUE(CorkingToneSource::requestPause());
  ASSERT_TRUE(until([&] { return recording->interrupted(); }, 30000));
  const qint64 paused = recording->elapsedMs();
  const qsizetype seen = changes.size();
  ASSERT_TRUE(until([&] { return changes.size() >= seen + 5; }, 30000));
  EXPECT_EQ(recording->elapsedMs(), paused);
  EXPECT_TRUE(recording->recording());

  // Let go, the time goes on from where it stood.
  ASSERT_TRUE(CorkingToneSource::requestPlay());
  ASSERT_TRUE(until([&] { return !recording->interrupted(); }, 30000));
  // The interruption ending is not enough: the clock must also pass the held value, which shows
  // that it runs again.
  ASSERT_TRUE(until([&] { return recording->elapsedMs() > paused; }, 30000));
  EXPECT_FALSE(state.composerNotice());

  recording->finish(true);
  mavuWait(recording->whenSettled());
  const QList<MavuGatewayCall> posts = gateway.callsTo("mavu/chat/media/send");
  ASSERT_EQ(posts.size(), 1) << state.composerNotice().value_or(QString()).toStdString();
  EXPECT_EQ(posts[0].body.value("kind").toString(), "voice");
  EXPECT_FALSE(state.composerNotice());
  EXPECT_TRUE(noRecordingsLeft());
  EXPECT_EQ(mavuAssistantMicBlocks(), 0);
}
