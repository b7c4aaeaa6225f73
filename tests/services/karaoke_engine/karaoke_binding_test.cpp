// The run-time binding of the mixer library and the reference analysis
// through it, on stems files made at test time.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

#include "services/gateway/mavu_api_exception.h"
#include "services/karaoke_engine/mavu_karaoke_library.h"
#include "services/karaoke_engine/mavu_karaoke_reference.h"
#include "stems_fixtures.h"

using namespace std::chrono_literals;
using karaoke_stems::sine;
using karaoke_stems::writeStems;

namespace {

QString realLibrary() { return QStringLiteral(MAVU_KARAOKE_LIBRARY); }
QString stubLibrary() { return QStringLiteral(MAVU_KARAOKE_STUB); }

// Turns a thrown error into its text so that a test can compare it; an empty string means that the
// call went through. The first matching handler is taken, so the one that reads message() stands
// before the general one.
std::string failureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const MavuStateError& error) {
    return error.message().toStdString();
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

}  // namespace

// The same library object is used before and after the file appears, which shows that a failed
// load is not remembered. Constructing it with a missing path is no error; loading happens at the
// first functions() call.
TEST(KaraokeBinding, LoadsOnlyByItsAbsolutePathAndRetriesAfterAFailure) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("libmavu_karaoke_audio.so"));
  MavuKaraokeLibrary library(path);
  // Missing: the stub of the same name on LD_LIBRARY_PATH is not taken.
  ASSERT_EQ(qgetenv("LD_LIBRARY_PATH"), QFileInfo(stubLibrary()).absolutePath().toLocal8Bit());
  EXPECT_FALSE(failureOf([&] { library.functions(); }).empty());
  // Added later: the next use binds it.
  ASSERT_TRUE(QFile::copy(realLibrary(), path));
  EXPECT_TRUE(failureOf([&] { library.functions(); }).empty());
  EXPECT_NE(library.functions().referenceClose, nullptr);
}

TEST(KaraokeBinding, RefusesALibraryLackingAFunction) {
  MavuKaraokeLibrary library(stubLibrary());
  EXPECT_EQ(failureOf([&] { library.functions(); }),
            "karaoke library has no function mavu_reference_close");
  // Asked twice on purpose: after a failed binding the second call must report the same error
  // again, not hand out a table that is only partly filled.
  EXPECT_EQ(failureOf([&] { library.functions(); }),
            "karaoke library has no function mavu_reference_close");
}

TEST(KaraokeBinding, TheProgramsLibraryIsTheFileBesideIt) {
  EXPECT_EQ(MavuKaraokeLibrary::besideProgram(),
            QCoreApplication::applicationDirPath() + "/libmavu_karaoke_audio.so");
  EXPECT_TRUE(QDir::isAbsolutePath(MavuKaraokeLibrary::besideProgram()));
  // A relative path is accepted by the constructor and refused at first use, so the check belongs
  // to functions().
  MavuKaraokeLibrary relative(QStringLiteral("libmavu_karaoke_audio.so"));
  EXPECT_EQ(failureOf([&] { relative.functions(); }), "karaoke library path is not absolute");
}

TEST(KaraokeBinding, ConvertsTimesWithTruncatingFrames) {
  EXPECT_EQ(MavuKaraokeAudio::framesOfTime(1s), 44100u);
  // 44099 × 1,000,000 / 44100 is 999977.3, cut to 999977 and not rounded up to a whole second.
  EXPECT_EQ(MavuKaraokeAudio::timeOfFrames(44099), 999977us);
  // Frame counts are unsigned, so a time before the start becomes frame 0 instead of wrapping
  // round to a huge number.
  EXPECT_EQ(MavuKaraokeAudio::framesOfTime(-5s), 0u);
  // Past the point where frames × 1,000,000 would overflow.
  const uint64_t frames = 44100ull * 3600 * 200000;
  // The count is about 3.2 × 10^13 frames; times a million that is 3.2 × 10^19, more than the 1.8
  // × 10^19 a 64-bit unsigned number holds. The result still has to be exact.
  EXPECT_EQ(MavuKaraokeAudio::timeOfFrames(frames), std::chrono::hours(200000));
}

TEST(KaraokeBinding, MixerFailuresAreItsStateErrors) {
  MavuKaraokeLibrary library(realLibrary());
  QTemporaryDir folder;
  const QString text = folder.filePath("not.flac");
  QFile file(text);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not audio");
  // Closing writes out the buffered bytes, so the mixer finds the text in the file.
  file.close();
  EXPECT_EQ(failureOf([&] { MavuKaraokeAudio mixer(library, text); }),
            "Не удалось открыть дорожки");
  const QString stems = writeStems(folder.filePath("stems.flac"), 44100, 44100, sine(440));
  // Declared after the folder and the library, so it is destroyed before either of them.
  MavuKaraokeAudio mixer(library, stems);
  EXPECT_EQ(mixer.duration(), 1s);
  // The position is expected right after the seek, without playback having been started.
  mixer.seek(500ms);
  EXPECT_EQ(mixer.position(), 500ms);
  mixer.close();
}

TEST(KaraokeReference, OneEntryPerWholeWindowOfTheVocal) {
  MavuKaraokeLibrary library(realLibrary());
  QTemporaryDir folder;
  // 10.02 s at 8000 Hz: 200 windows, the last 160 samples dropped.
  const QString sung =
      writeStems(folder.filePath("sung.flac"), 8000, 80160, sine(220), sine(330, 0.4));
  // A window is 50 ms, or 400 samples at 8000 Hz: 80160 / 400 is 200.4, and the unfinished window
  // gets no entry.
  const QList<float> curve = mavuAnalyzeKaraokeReference(library, sung);
  ASSERT_EQ(curve.size(), 200);
  // Pitches are MIDI note numbers, 69 + 12 × log2(f / 440): 220 Hz is one octave below 440, hence
  // 57. The 330 Hz accompaniment must not pull the value away.
  for (const float pitch : curve) EXPECT_NEAR(pitch, 57.0, 0.05);

  const QString silent = writeStems(folder.filePath("silent.flac"), 8000, 80160, {}, sine(330));
  const QList<float> zeros = mavuAnalyzeKaraokeReference(library, silent);
  // A window without a voice is 0, not missing, so an index still tells the time. The
  // accompaniment sounds throughout, which shows that only the vocal pair is analysed.
  EXPECT_EQ(zeros, QList<float>(200, 0.0f));
}

TEST(KaraokeReference, ResamplesAndReportsItsFailuresOnTheCallersThread) {
  MavuKaraokeLibrary library(realLibrary());
  QTemporaryDir folder;
  const QString stems = writeStems(folder.filePath("stems.flac"), 44100, 44100 * 2, sine(440));
  // The analysis is started here, waited for, and its result taken by mavuKaraokeReferenceCurve.
  // An error inside the run comes out at that last step, which is why only that call is wrapped in
  // failureOf below.
  MavuKaraokeReferenceRun run = mavuStartKaraokeReference(library, stems);
  run.waitForFinished();
  const QList<float> curve = mavuKaraokeReferenceCurve(run);
  ASSERT_EQ(curve.size(), 40);
  // Two seconds make 40 windows, and number 20 starts at 1 s, well away from both ends. 440 Hz is
  // note 69, which the tolerance includes.
  EXPECT_NEAR(curve[20], 69.02, 0.1);

  MavuKaraokeReferenceRun missing = mavuStartKaraokeReference(library, folder.filePath("none"));
  missing.waitForFinished();
  EXPECT_EQ(failureOf([&] { mavuKaraokeReferenceCurve(missing); }), "Не удалось прочитать вокал");
  MavuKaraokeLibrary stub(stubLibrary());
  // Even a library that can't be bound does not make the start throw; the error waits in the run
  // like one from reading the file.
  MavuKaraokeReferenceRun unbound = mavuStartKaraokeReference(stub, stems);
  unbound.waitForFinished();
  EXPECT_EQ(failureOf([&] { mavuKaraokeReferenceCurve(unbound); }),
            "karaoke library has no function mavu_reference_close");
}
