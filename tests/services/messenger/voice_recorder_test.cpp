// The voice recorder's real pipeline with a live test tone: the file's
// format, the level of a −20 dBFS sine, the private file and its removal,
// a source that cannot capture, the sound server's pause request and the
// capture device of a real sound server going away mid-recording.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <gst/pbutils/pbutils.h>

#include <sys/stat.h>

#include "mavu_test_failure.h"
#include "mavu_test_wait.h"
#include "media_player/mavu_test_sound_server.h"
#include "services/messenger/corking_tone_source.h"
#include "services/messenger/mavu_voice_recorder.h"

namespace {

MavuVoiceRecorderOptions toneOptions(const QString& root) {
  MavuVoiceRecorderOptions options;
  // Amplitude 0.1 is −20 dBFS.
  options.source = QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.1");
  options.temporaryRoot = root;
  return options;
}

// The container's caps and every stream's caps, as GStreamer reads the file.
QString describe(const QString& path) {
  GError* error = nullptr;
  GstDiscoverer* discoverer = gst_discoverer_new(10 * GST_SECOND, &error);
  if (!discoverer) return {};
  const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
  GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri.constData(), &error);
  QString out;
  if (info) {
    GstDiscovererStreamInfo* top = gst_discoverer_info_get_stream_info(info);
    for (GstDiscovererStreamInfo* stream = top; stream;) {
      if (GstCaps* caps = gst_discoverer_stream_info_get_caps(stream)) {
        gchar* text = gst_caps_to_string(caps);
        out += QString::fromUtf8(text) + QLatin1Char('\n');
        g_free(text);
        gst_caps_unref(caps);
      }
      GstDiscovererStreamInfo* next = gst_discoverer_stream_info_get_next(stream);
      if (!next && GST_IS_DISCOVERER_CONTAINER_INFO(stream)) {
        GList* streams =
            gst_discoverer_container_info_get_streams(GST_DISCOVERER_CONTAINER_INFO(stream));
        if (streams) next = GST_DISCOVERER_STREAM_INFO(gst_object_ref(streams->data));
        gst_discoverer_stream_info_list_free(streams);
      }
      gst_discoverer_stream_info_unref(stream);
      stream = next;
    }
    gst_discoverer_info_unref(info);
  }
  if (error) g_error_free(error);
  g_object_unref(discoverer);
  return out;
}

}  // namespace

TEST(VoiceRecorder, LevelsFollowThePeak) {
  EXPECT_DOUBLE_EQ(MavuVoiceRecorder::levelFromDecibels(-20), 0.64);
  EXPECT_DOUBLE_EQ(MavuVoiceRecorder::levelFromDecibels(0), 1.0);
  EXPECT_DOUBLE_EQ(MavuVoiceRecorder::levelFromDecibels(-80), 0.08);
}

TEST(VoiceRecorder, RecordsAacInMp4AtTheToneLevel) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  MavuVoiceRecorder recorder(toneOptions(root.path()));
  QSignalSpy levels(&recorder, &MavuVoiceRecorder::levelChanged);
  QSignalSpy encoded(&recorder, &MavuVoiceRecorder::firstEncodedBuffer);
  mavuWait(recorder.start());
  const QString path = recorder.path();
  EXPECT_TRUE(QFileInfo(path).fileName().startsWith("mavu_voice_"));
  EXPECT_TRUE(path.endsWith(".m4a"));
  struct stat folder {};
  ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  // About 1.1 s of tone: eight level reports.
  ASSERT_TRUE(QTest::qWaitFor([&] { return levels.size() >= 8; }, 20000));
  EXPECT_GE(encoded.size(), 1);
  EXPECT_NEAR(recorder.level(), 0.64, 0.03);
  const QString finished = mavuWait(recorder.stop());
  EXPECT_EQ(finished, path);

  const QString info = describe(path);
  EXPECT_TRUE(info.contains("audio/mpeg")) << info.toStdString();
  EXPECT_TRUE(info.contains("mpegversion=(int)4")) << info.toStdString();
  EXPECT_TRUE(info.contains("rate=(int)44100")) << info.toStdString();
  EXPECT_TRUE(info.contains("channels=(int)1")) << info.toStdString();
  EXPECT_TRUE(info.contains("video/quicktime")) << info.toStdString();
  // 64 kbit/s for about a second: well under 20 kB, well above 4 kB.
  const qint64 size = QFileInfo(path).size();
  EXPECT_GT(size, 4000);
  EXPECT_LT(size, 20000);

  recorder.cancel();
  EXPECT_FALSE(QFile::exists(path)) << "the caller's cancel after sending deletes the file";
}

TEST(VoiceRecorder, CancelDeletesTheFileAndANoCaptureSourceFails) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  MavuVoiceRecorder recorder(toneOptions(root.path()));
  mavuWait(recorder.start());
  const QString path = recorder.path();
  EXPECT_TRUE(QFile::exists(path));
  recorder.cancel();
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_FALSE(recorder.recording());

  MavuVoiceRecorderOptions broken = toneOptions(root.path());
  broken.source = QStringLiteral("filesrc location=/nonexistent/mic");
  MavuVoiceRecorder none(broken);
  EXPECT_EQ(mavuFailureWhat(none.start()), "Нет доступа к микрофону");
  EXPECT_FALSE(none.recording());
  EXPECT_TRUE(QDir(root.path()).entryList({"*.m4a"}, QDir::Files).isEmpty());
}

TEST(VoiceRecorder, LosingTheMicrophonePausesAndKeepsWhatWasRecorded) {
  mavu::test::TestSoundServer sound;
  if (!sound.start()) GTEST_SKIP() << "no PulseAudio server could be started";
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  MavuVoiceRecorderOptions options;
  options.source = sound.captureSource();
  options.temporaryRoot = root.path();
  MavuVoiceRecorder recorder(options);
  QSignalSpy levels(&recorder, &MavuVoiceRecorder::levelChanged);
  QSignalSpy interruptions(&recorder, &MavuVoiceRecorder::interruptedChanged);
  QSignalSpy failures(&recorder, &MavuVoiceRecorder::failed);
  mavuWait(recorder.start());
  const QString path = recorder.path();
  ASSERT_TRUE(QTest::qWaitFor([&] { return levels.size() >= 4; }, 30000));

  // The device goes: the recording pauses, it does not fail.
  ASSERT_TRUE(sound.removeMicrophone());
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.interrupted(); }, 30000));
  ASSERT_EQ(interruptions.size(), 1);
  EXPECT_TRUE(interruptions.at(0).at(0).toBool());
  EXPECT_TRUE(recorder.recording());
  EXPECT_TRUE(failures.isEmpty());

  // Stopping finishes the file with what came before.
  EXPECT_EQ(mavuWait(recorder.stop()), path);
  const QString info = describe(path);
  EXPECT_TRUE(info.contains("audio/mpeg")) << info.toStdString();
  EXPECT_TRUE(info.contains("rate=(int)44100")) << info.toStdString();
  EXPECT_TRUE(info.contains("video/quicktime")) << info.toStdString();
  recorder.cancel();
  EXPECT_FALSE(QFile::exists(path));
}

TEST(VoiceRecorder, APauseRequestHoldsTheRecordingUntilTheSoundServerLetsGo) {
  using mavu::test::CorkingToneSource;
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  MavuVoiceRecorderOptions options = toneOptions(root.path());
  options.source = CorkingToneSource::description();
  MavuVoiceRecorder recorder(options);
  QSignalSpy levels(&recorder, &MavuVoiceRecorder::levelChanged);
  QSignalSpy interruptions(&recorder, &MavuVoiceRecorder::interruptedChanged);
  QSignalSpy failures(&recorder, &MavuVoiceRecorder::failed);
  mavuWait(recorder.start());
  const QString path = recorder.path();
  ASSERT_TRUE(QTest::qWaitFor([&] { return levels.size() >= 3; }, 30000));

  // Paused: the capture itself stands, the recording goes on being one.
  ASSERT_TRUE(CorkingToneSource::requestPause());
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.interrupted(); }, 30000));
  EXPECT_TRUE(CorkingToneSource::paused());
  EXPECT_TRUE(recorder.recording());

  // Let go: sound comes through again.
  ASSERT_TRUE(CorkingToneSource::requestPlay());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.interrupted(); }, 30000));
  EXPECT_FALSE(CorkingToneSource::paused());
  const qsizetype resumed = levels.size();
  ASSERT_TRUE(QTest::qWaitFor([&] { return levels.size() >= resumed + 3; }, 30000));

  // Stopped while paused, the file is still finished.
  ASSERT_TRUE(CorkingToneSource::requestPause());
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.interrupted(); }, 30000));
  EXPECT_EQ(mavuWait(recorder.stop()), path);
  EXPECT_TRUE(failures.isEmpty());
  ASSERT_EQ(interruptions.size(), 3);
  EXPECT_TRUE(interruptions.at(0).at(0).toBool());
  EXPECT_FALSE(interruptions.at(1).at(0).toBool());
  EXPECT_TRUE(interruptions.at(2).at(0).toBool());
  const QString info = describe(path);
  EXPECT_TRUE(info.contains("audio/mpeg")) << info.toStdString();
  EXPECT_TRUE(info.contains("rate=(int)44100")) << info.toStdString();
  EXPECT_TRUE(info.contains("video/quicktime")) << info.toStdString();
  recorder.cancel();
  EXPECT_FALSE(QFile::exists(path));
}

// A stop that comes while the pipeline is still on its way to playing (at
// once after the start, or after the sound server lets a paused capture go)
// still ends the file: the end sent then would deadlock against the sink
// waiting for playing.
TEST(VoiceRecorder, AStopAtOnceAfterStartingOrResumingFinishesTheFile) {
  using mavu::test::CorkingToneSource;
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  // The sound server's capture takes longest to reach playing.
  mavu::test::TestSoundServer sound;
  MavuVoiceRecorderOptions captured = toneOptions(root.path());
  if (sound.start()) captured.source = sound.captureSource();
  // A source that is not live makes the sink wait for playing with a buffer in hand.
  MavuVoiceRecorderOptions prerolled = toneOptions(root.path());
  prerolled.source = QStringLiteral("audiotestsrc is-live=false wave=sine freq=440 volume=0.1");
  for (const MavuVoiceRecorderOptions& source : {toneOptions(root.path()), captured, prerolled}) {
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(round);
      MavuVoiceRecorder recorder(source);
      mavuWait(recorder.start());
      EXPECT_EQ(mavuWait(recorder.stop()), recorder.path());
      recorder.cancel();
    }
  }
  MavuVoiceRecorderOptions options = toneOptions(root.path());
  options.source = CorkingToneSource::description();
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    MavuVoiceRecorder recorder(options);
    QSignalSpy levels(&recorder, &MavuVoiceRecorder::levelChanged);
    mavuWait(recorder.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return levels.size() >= 1; }, 30000));
    ASSERT_TRUE(CorkingToneSource::requestPause());
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.interrupted(); }, 30000));
    EXPECT_EQ(mavuWait(recorder.stop()), recorder.path());
    recorder.cancel();
  }
}
