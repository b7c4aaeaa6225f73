// A voice made at test time by espeak-ng scored against itself: the vocal
// stem as FLAC through the mixer library's reference analysis, the take as
// the microphone's 16 kHz chunks, changed by sox (late, an octave up, off
// key). Real codecs, no fixture files.
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include "services/karaoke/mavu_karaoke_result.h"
#include "services/karaoke/mavu_karaoke_take.h"
#include "services/karaoke_engine/mavu_karaoke_library.h"
#include "services/karaoke_engine/mavu_karaoke_reference.h"

namespace {

// True only for a clean exit with code 0: waitForFinished fails when the program can't start or
// runs past two minutes, and a crash is told apart by exitStatus, as exitCode means something only
// after a normal exit. Forwarded channels put the tool's own messages into the test's output.
bool run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.start(program, arguments);
  return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
         process.exitCode() == 0;
}

// SetUp makes one voice and the reference curve from it; take() changes that same voice.wav and
// score() compares the outcome with the curve, so the effects are the only intended difference
// between singer and reference.
class KaraokeVocal : public ::testing::Test {
 protected:
  void SetUp() override {
    espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    // GTEST_SKIP returns from SetUp and the test body is not run, so nothing reads the empty
    // reference.
    if (espeak.isEmpty() || sox.isEmpty())
      GTEST_SKIP() << "espeak-ng or sox missing (scripts/deps)";
    ASSERT_TRUE(folder.isValid());
    // The song's four channels: the backing pair silent, the voice on the
    // vocal pair. A slow, sung-like line: long vowels at a raised pitch.
    ASSERT_TRUE(run(espeak, {QStringLiteral("-v"), QStringLiteral("ru"), QStringLiteral("-s"),
                             QStringLiteral("90"), QStringLiteral("-p"), QStringLiteral("60"),
                             QStringLiteral("-w"), path(QStringLiteral("voice.wav")),
                             QStringLiteral("Ла-ла-ла, мы поём эту песню вместе до утра, "
                                            "и голос летит над рекой")}));
    // In sox's remix a 0 gives a silent output channel and a 1 copies the first input channel, so
    // the voice lands on the third and fourth of four channels.
    ASSERT_TRUE(
        run(sox, {path(QStringLiteral("voice.wav")), QStringLiteral("-r"), QStringLiteral("44100"),
                  path(QStringLiteral("vocal.flac")), QStringLiteral("remix"), QStringLiteral("0"),
                  QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("1")}));
    MavuKaraokeLibrary library(QStringLiteral(MAVU_KARAOKE_LIBRARY));
    reference = mavuAnalyzeKaraokeReference(library, path(QStringLiteral("vocal.flac")));
  }

  QString path(const QString& name) const { return folder.filePath(name); }

  // The voice changed by `effects` as the microphone delivers it.
  QByteArray take(const QStringList& effects) {
    // Every call writes the same file, so its bytes are read into memory before the next effect
    // overwrites them. Raw output has no header: the rate, width and byte order given here must
    // match what score() feeds to the take.
    const QString raw = path(QStringLiteral("take.raw"));
    QStringList arguments{path(QStringLiteral("voice.wav")),
                          QStringLiteral("-c"),
                          QStringLiteral("1"),
                          QStringLiteral("-r"),
                          QStringLiteral("16000"),
                          QStringLiteral("-b"),
                          QStringLiteral("16"),
                          QStringLiteral("-e"),
                          QStringLiteral("signed"),
                          QStringLiteral("-L"),
                          raw};
    // sox reads whatever follows the output file as effects, so these have to come last.
    arguments += effects;
    // An empty array stands for a failure here; the caller asserts that it is not empty before
    // scoring.
    if (!run(sox, arguments)) return {};
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
  }

  std::optional<MavuKaraokeResult> score(const QByteArray& pcm) {
    MavuKaraokeTake sung(QStringLiteral("t"), QStringLiteral("Песня"), reference, {}, std::nullopt,
                         nullptr);
    sung.start(0);
    // Counted in bytes: 16000 samples a second × 2 bytes × 0.05 s = 1600.
    constexpr int kChunk = 1600;  // 50 ms
    qint64 position = 0;
    for (qsizetype at = 0; at < pcm.size(); at += kChunk) {
      // The take is given the time at which a chunk ends, so the position moves on first: the
      // first chunk is added at 50, the second at 100. A shorter last chunk still counts as a full
      // 50 ms.
      position += 50;
      sung.add(pcm.mid(at, kChunk), position);
    }
    // One reference entry covers 50 ms, so the compared range is the whole song: 100 entries would
    // end at 5000 ms.
    return MavuKaraokeResult::compare(reference, sung.pitches(), 0,
                                      static_cast<int>(reference.size()) * 50, {});
  }

  QTemporaryDir folder;
  QString espeak;
  QString sox;
  QList<float> reference;
};

TEST_F(KaraokeVocal, TheSameVoiceLateOrAnOctaveUpScoresHighAndOffKeyDoesNot) {
  // Entries above zero are the windows with a pitch. Without more than kMinVoiced of them the
  // scores below would say nothing about the singing.
  qsizetype voiced = 0;
  for (const float pitch : reference) voiced += pitch > 0 ? 1 : 0;
  ASSERT_GT(voiced, MavuKaraokeResult::kMinVoiced);

  struct Case {
    const char* name;
    QStringList effects;
    int atLeast;
    int atMost;
  };
  // sox's pitch effect counts in cents, 100 to a semitone: 1200 is an octave and -500 five
  // semitones down. pad puts 0.1 s of silence before the voice. Both score limits are inclusive.
  const Case cases[] = {
      {"same", {}, 85, 100},
      {"100 ms late", {QStringLiteral("pad"), QStringLiteral("0.1")}, 80, 100},
      {"an octave up", {QStringLiteral("pitch"), QStringLiteral("1200")}, 70, 100},
      {"five semitones down", {QStringLiteral("pitch"), QStringLiteral("-500")}, 0, 40},
  };
  for (const Case& c : cases) {
    const QByteArray pcm = take(c.effects);
    ASSERT_FALSE(pcm.isEmpty()) << c.name;
    const auto result = score(pcm);
    ASSERT_TRUE(result.has_value()) << c.name;
    EXPECT_GE(result->overall, c.atLeast) << c.name;
    EXPECT_LE(result->overall, c.atMost) << c.name;
  }
  // Silence is too little to score.
  EXPECT_FALSE(score(QByteArray(16000 * 2 * 3, '\0')).has_value());
}

}  // namespace
