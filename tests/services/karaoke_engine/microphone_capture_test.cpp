// The GStreamer microphone with a live test source: permission, chunks of
// 50 ms at 16 kHz mono on the UI thread, and a clean stop.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "mavu_test_wait.h"
#include "services/karaoke_engine/mavu_gst_microphone_capture.h"

TEST(MicrophoneCapture, DeliversFiftyMillisecondChunksFromALiveSource) {
  MavuGstMicrophoneCapture recorder(QStringLiteral("audiotestsrc is-live=true freq=440"));
  EXPECT_TRUE(mavuWait(recorder.hasPermission()));
  QSignalSpy chunks(&recorder, &MavuMicrophoneCapture::chunk);
  mavuWait(recorder.start());
  EXPECT_TRUE(recorder.recording());
  for (int i = 0; i < 100 && chunks.size() < 3; ++i) chunks.wait(200);
  ASSERT_GE(chunks.size(), 3);
  // 50 ms of 16-bit mono at 16 kHz.
  EXPECT_EQ(chunks.at(1).at(0).toByteArray().size(), 1600);
  mavuWait(recorder.dispose());
  EXPECT_FALSE(recorder.recording());
}

TEST(MicrophoneCapture, ASourceThatCannotOpenIsNoPermission) {
  MavuGstMicrophoneCapture recorder(QStringLiteral("filesrc location=/nonexistent/mic.wav ! wavparse"));
  EXPECT_FALSE(mavuWait(recorder.hasPermission()));
  EXPECT_THROW(mavuWait(recorder.start()), std::exception);
}
