// The speech decoder's child process over the stand-in of libvosk.so (its
// answers scripted per chunk) and over the real library without a model:
// results in order, a hung Vosk call killed at the reply limit, a crashed or
// misbehaving child failing only what waited on it.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QtEndian>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>

#include "appearance/qstring_printer.h"
#include "gateway/mavu_test_wait.h"
#include "services/assistant/mavu_speech_decoder.h"
#include "services/assistant/mavu_speech_frames.h"
#include "services/assistant/mavu_vosk_decoder_result.h"
#include "support/test_paths.h"
#include "support/test_time.h"

using namespace std::chrono_literals;

namespace {

QString standin() { return qEnvironmentVariable("MAVU_VOSK_STANDIN"); }
QString program() { return qEnvironmentVariable("MAVU_SPEECH_DECODER"); }

// 100 ms of a 440 Hz tone at 16 kHz, 16-bit mono.
QByteArray toneChunk() {
  // 1600 samples of two bytes each make 3200 bytes. The buffer may start uninitialized because the
  // loop below writes every sample.
  QByteArray pcm(3200, Qt::Uninitialized);
  auto* samples = reinterpret_cast<qint16*>(pcm.data());
  // 440 Hz over 0.1 s is exactly 44 periods, so chunks fed one after another join without a jump
  // in the wave. The peak of 3277 is about a tenth of the 16-bit range.
  for (int i = 0; i < 1600; ++i)
    samples[i] = qint16(std::lround(3277 * std::sin(2 * M_PI * 440 * i / 16000.0)));
  return pcm;
}

// A failed ASSERT_TRUE returns from this helper only, and the calling test runs on. The file is
// flushed and closed when it goes out of scope, so a child started afterwards reads all of it.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// The Part's limits, stretched for slow builds.
MavuSpeechDecoderTimings timings() {
  return {std::chrono::milliseconds(mavu::test::limitMs(20000)),
          std::chrono::milliseconds(mavu::test::limitMs(5000))};
}

class SpeechDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with an empty
    // library path.
    ASSERT_FALSE(standin().isEmpty());
    // The trailing slash matters: the tests append file names such as "script" directly to this
    // path.
    model = mavu::test::scratchDir() + "/model-" + QString::number(++_count) + "/";
    QDir().mkpath(model);
  }
  // WriteOnly truncates, so a second call in one test replaces the earlier script.
  void script(const QByteArray& lines) { writeFile(model + "script", lines); }
  // The library comes first here because the tests vary it most, while the constructor takes the
  // child program before it.
  std::unique_ptr<MavuSpeechDecoder> decoder(QString library = standin(),
                                             QString child = program()) {
    return std::make_unique<MavuSpeechDecoder>(timings(), child, library);
  }

  // Static because gtest builds a new fixture object for each test; a plain member would restart
  // at 0 and the tests would share one folder.
  static inline int _count = 0;
  QString model;
};

}  // namespace

TEST(SpeechFrames, WholeFramesComeOutWhateverTheReadsCutThem) {
  // The tag byte counts towards the frame length, so this is the longest payload that still fits.
  const QByteArray audio(MavuSpeechFrames::kMaxFrame - 1, 'a');
  const QByteArray stream = MavuSpeechFrames::encode(MavuSpeechFrame::kReady) +
                            MavuSpeechFrames::encode(MavuSpeechFrame::kAudio, audio) +
                            MavuSpeechFrames::encode(MavuSpeechFrame::kResult, "{}");
  // Step 1 cuts inside the four-byte length, 3 and 1000 drift across frame borders, and the full
  // size delivers three frames in a single append.
  for (const qsizetype step : {qsizetype(1), qsizetype(3), qsizetype(1000), stream.size()}) {
    SCOPED_TRACE(step);
    MavuSpeechFrames frames;
    QList<MavuSpeechFrame> got;
    for (qsizetype at = 0; at < stream.size(); at += step) {
      frames.append(stream.mid(at, step));
      while (auto frame = frames.next()) got.append(*frame);
    }
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0].tag, MavuSpeechFrame::kReady);
    EXPECT_TRUE(got[0].payload.isEmpty());
    EXPECT_EQ(got[1].payload, audio);
    EXPECT_EQ(got[2].payload, "{}");
    EXPECT_FALSE(frames.bad());
  }
  // One byte more would exceed the limit, and encode answers with nothing instead of a frame the
  // reader would reject.
  EXPECT_TRUE(MavuSpeechFrames::encode(MavuSpeechFrame::kAudio, audio + 'x').isEmpty());
}

TEST(SpeechFrames, ABadFrameSpoilsTheStream) {
  const auto length = [](quint32 n) {
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(n, bytes.data());
    return bytes;
  };
  // A length of 0 leaves no room even for the tag. The oversized cases carry at most one byte
  // after the length, so they must be refused on the length alone, without waiting for the rest.
  const QList<std::pair<const char*, QByteArray>> cases = {
      {"empty", length(0)},
      {"over 64 KiB", length(quint32(MavuSpeechFrames::kMaxFrame) + 1) + "A"},
      {"huge", length(0xffffffffu)},
      {"unknown tag", length(2) + "Zx"},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    MavuSpeechFrames frames;
    frames.append(bytes);
    EXPECT_FALSE(frames.next().has_value());
    // An incomplete frame also yields no value; bad() is what tells the two apart.
    EXPECT_TRUE(frames.bad());
    // Nothing after it counts.
    frames.append(MavuSpeechFrames::encode(MavuSpeechFrame::kReady));
    EXPECT_FALSE(frames.next().has_value());
  }
}

TEST(VoskDecoderResult, ReadsPartialAndFinalAnswers) {
  const MavuVoskDecoderResult prefix =
      MavuVoskDecoderResult::fromPartial(R"({"partial": "маву включи музыку"})");
  EXPECT_TRUE(prefix.wakePrefix);
  EXPECT_FALSE(prefix.embeddedWake);
  EXPECT_FALSE(prefix.finalized);
  EXPECT_EQ(prefix.partial, QStringLiteral("маву включи музыку"));
  const MavuVoskDecoderResult embedded =
      MavuVoskDecoderResult::fromPartial(R"({"partial": "включи музыку маву"})");
  EXPECT_FALSE(embedded.wakePrefix);
  EXPECT_TRUE(embedded.embeddedWake);
  // A missing key, a value of the wrong type, malformed JSON and empty input all give the default
  // result, not an error.
  for (const char* json : {"{}", R"({"partial": 5})", "not json", ""}) {
    SCOPED_TRACE(json);
    EXPECT_EQ(MavuVoskDecoderResult::fromPartial(json), MavuVoskDecoderResult());
  }

  // The text is trimmed to "маву пауза" and comes first; the equal alternative is dropped as a
  // duplicate. The empty, missing and numeric texts are skipped, which leaves two entries.
  const MavuVoskDecoderResult final = MavuVoskDecoderResult::fromFinal(
      R"({"text": " маву пауза ", "alternatives": [{"text": "маву пауза"}, {"text": ""},
          {"text": "мама пауза"}, {"confidence": 1}, {"text": 3}]})");
  EXPECT_TRUE(final.finalized);
  EXPECT_EQ(final.words, (QStringList{"маву пауза", "мама пауза"}));
  EXPECT_TRUE(final.partial.isEmpty());
  // An answer that is not an object still ends the utterance: finalized is set, with no words.
  MavuVoskDecoderResult nothing;
  nothing.finalized = true;
  EXPECT_EQ(MavuVoskDecoderResult::fromFinal("[1, 2]"), nothing);

  EXPECT_EQ(MavuVoskDecoderResult::fromJson(final.toJson()), final);
  EXPECT_EQ(MavuVoskDecoderResult::fromJson(prefix.toJson()), prefix);
  // Unlike fromPartial, fromJson refuses an object with missing fields instead of filling in
  // defaults.
  EXPECT_FALSE(MavuVoskDecoderResult::fromJson(R"({"finalized": true})").has_value());
}

TEST_F(SpeechDecoderTest, AnswersEveryChunkInOrder) {
  // Each script line answers one chunk: P gives a partial answer, F a final one.
  script(
      "P {\"partial\": \"маву\"}\n"
      "P {\"partial\": \"маву включи музыку\"}\n"
      "F {\"text\": \"маву включи музыку\", \"alternatives\": [{\"text\": \"маву включи "
      "музыку\"}, {\"text\": \"маву включи музыка\"}]}\n");
  auto speech = decoder();
  mavuWait(speech->start(model));
  ASSERT_TRUE(speech->running());
  // Sent back to back: the answers keep the order of the chunks.
  auto first = speech->feed(toneChunk());
  auto second = speech->feed(toneChunk());
  auto third = speech->feed(toneChunk());
  auto fourth = speech->feed(toneChunk());
  const MavuVoskDecoderResult a = mavuWait(first);
  EXPECT_EQ(a.partial, QStringLiteral("маву"));
  EXPECT_TRUE(a.wakePrefix);
  const MavuVoskDecoderResult b = mavuWait(second);
  EXPECT_EQ(b.partial, QStringLiteral("маву включи музыку"));
  EXPECT_TRUE(b.wakePrefix);
  const MavuVoskDecoderResult c = mavuWait(third);
  EXPECT_TRUE(c.finalized);
  EXPECT_EQ(c.words, (QStringList{"маву включи музыку", "маву включи музыка"}));
  // The script has three lines, so the fourth chunk gets an empty, unfinished answer.
  const MavuVoskDecoderResult d = mavuWait(fourth);
  EXPECT_FALSE(d.finalized);
  EXPECT_TRUE(d.partial.isEmpty());
  speech->reset();
  EXPECT_FALSE(mavuWait(speech->feed(toneChunk())).finalized);
  speech->dispose();
  EXPECT_FALSE(speech->running());
  EXPECT_THROW(mavuWait(speech->feed(toneChunk())), std::runtime_error);
}

// A Vosk call that never returns can only be ended by killing its process:
// the chunk fails at the reply limit and a new start works.
TEST_F(SpeechDecoderTest, AHungCallIsKilledAtTheReplyLimit) {
  // H makes the call hang. The line before it shows that the child was answering normally until
  // then.
  script("P {\"partial\": \"раз\"}\nH\n");
  auto speech = decoder();
  QSignalSpy ended(speech.get(), &MavuSpeechDecoder::ended);
  mavuWait(speech->start(model));
  EXPECT_EQ(mavuWait(speech->feed(toneChunk())).partial, QStringLiteral("раз"));
  QElapsedTimer clock;
  clock.start();
  auto hung = speech->feed(toneChunk());
  // This chunk waits behind the hung one and has to fail with it, since the process that would
  // answer it is gone.
  auto behind = speech->feed(toneChunk());
  EXPECT_THROW(mavuWait(hung), std::runtime_error);
  // Not before the limit (a coarse timer may fire up to 5 % early).
  EXPECT_GE(clock.elapsed(), timings().reply.count() * 9 / 10);
  EXPECT_THROW(mavuWait(behind), std::runtime_error);
  EXPECT_FALSE(speech->running());
  // Two chunks failed, but the process ended once, so there is one signal.
  EXPECT_EQ(ended.size(), 1);

  // The same decoder object is started again and must pick up the rewritten script.
  script("P {\"partial\": \"два\"}\n");
  mavuWait(speech->start(model));
  EXPECT_EQ(mavuWait(speech->feed(toneChunk())).partial, QStringLiteral("два"));
}

TEST_F(SpeechDecoderTest, ACrashedChildFailsItsChunksAndSparesTheProgram) {
  script("X\n");
  auto speech = decoder();
  QSignalSpy ended(speech.get(), &MavuSpeechDecoder::ended);
  mavuWait(speech->start(model));
  EXPECT_THROW(mavuWait(speech->feed(toneChunk())), std::runtime_error);
  EXPECT_EQ(ended.size(), 1);
  EXPECT_FALSE(speech->running());

  // Vosk refusing audio ends the child the same way.
  QFile::remove(model + "script");
  writeFile(model + "fail", "");
  mavuWait(speech->start(model));
  EXPECT_THROW(mavuWait(speech->feed(toneChunk())), std::runtime_error);
  // The spy counts over both runs, so this is one more ending, not two.
  EXPECT_EQ(ended.size(), 2);
}

TEST_F(SpeechDecoderTest, WhatCannotLoadFailsTheStart) {
  const QString missingLibrary = model + "no-libvosk.so";
  const QString missingModel = model + "no-model/";
  const QString notALibrary = model + "script";
  writeFile(notALibrary, "P {}\n");
  // The columns are label, library, child program and model folder. Each row breaks just one of
  // them, and all must report the same load failure.
  const QList<std::tuple<const char*, QString, QString, QString>> cases = {
      {"no library", missingLibrary, program(), model},
      {"not a library", notALibrary, program(), model},
      {"no model", standin(), program(), missingModel},
      {"no child program", standin(), model + "no-decoder", model},
  };
  for (const auto& [what, library, child, folder] : cases) {
    SCOPED_TRACE(what);
    auto speech = decoder(library, child);
    try {
      mavuWait(speech->start(folder));
      ADD_FAILURE() << "started";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(QString::fromUtf8(error.what()), MavuSpeechDecoder::kLoadFailure);
    }
    EXPECT_FALSE(speech->running());
  }
}

// A child that answers with what no decoder sends: a bad frame is a failure.
TEST_F(SpeechDecoderTest, ABadFrameFromTheChildIsAFailure) {
  // The shell's printf turns the octal escapes into bytes: a big-endian length of 1, then the tag
  // Y, which is the ready frame.
  const QString ready = "printf '\\000\\000\\000\\001Y'; ";
  // The lengths cover tag and payload, so P[] is 3. The sleep keeps the child alive, so that the
  // failure comes from the frame and not from an exit; exec puts sleep in the shell's own process,
  // so killing the child leaves nothing behind.
  const QList<std::pair<const char*, QString>> cases = {
      {"too long", ready + "printf '\\377\\377\\377\\377P'; exec sleep 60"},
      {"unknown tag", ready + "printf '\\000\\000\\000\\002Zx'; exec sleep 60"},
      {"not a result", ready + "printf '\\000\\000\\000\\003P[]'; exec sleep 60"},
      {"answer before a chunk", ready + "printf '\\000\\000\\000\\003P{}'; exec sleep 60"},
  };
  for (const auto& [what, body] : cases) {
    SCOPED_TRACE(what);
    const QString child = model + "child.sh";
    writeFile(child, body.toUtf8());
    // sh runs the "library" argument as its script.
    auto speech = decoder(child, QStringLiteral("/bin/sh"));
    QSignalSpy ended(speech.get(), &MavuSpeechDecoder::ended);
    try {
      mavuWait(speech->start(model));
      EXPECT_THROW(mavuWait(speech->feed(toneChunk())), std::runtime_error);
    } catch (const std::runtime_error&) {
      // The garbage came with the ready frame: the start failed instead.
    }
    // The wait is far shorter than the child's 60 s sleep, so a child that merely ran out cannot
    // pass.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !speech->running(); }, 5000));
    EXPECT_LE(ended.size(), 1);
  }
}

TEST_F(SpeechDecoderTest, TheRealLibraryWithoutAModelFailsCleanly) {
  const QString real = qEnvironmentVariable("MAVU_REAL_VOSK");
  // Skipped, not failed, because the real library is optional for the build.
  if (real.isEmpty()) GTEST_SKIP() << "the build found no libvosk.so";
  auto speech = decoder(real);
  try {
    // This folder is never created, so the real library has to report the missing model without
    // taking the test down.
    mavuWait(speech->start(model + "no-model/"));
    ADD_FAILURE() << "started";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(QString::fromUtf8(error.what()), MavuSpeechDecoder::kLoadFailure);
  }
  EXPECT_FALSE(speech->running());
}
