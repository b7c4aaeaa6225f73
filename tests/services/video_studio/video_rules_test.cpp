// The video studio's pure rules: the value sets and their names, the job id
// and file signature checks, and the reading of the engine programs' output.
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

#include "services/video_studio/mavu_video_checks.h"
#include "services/video_studio/mavu_video_model.h"
#include "services/video_studio/mavu_video_output.h"

namespace {

TEST(VideoModels, CarryTheirLabelsNamesAndSizes) {
  EXPECT_EQ(mavuVideoModels(), (QList<MavuVideoModel>{MavuVideoModel::wan, MavuVideoModel::ltx,
                                                      MavuVideoModel::wanPro}));
  EXPECT_EQ(mavuVideoModelApiName(MavuVideoModel::wan), "wan");
  EXPECT_EQ(mavuVideoModelApiName(MavuVideoModel::ltx), "ltx");
  EXPECT_EQ(mavuVideoModelApiName(MavuVideoModel::wanPro), "wan_pro");
  EXPECT_EQ(mavuVideoModelLabel(MavuVideoModel::ltx), "Orv Mavu 2.1");
  EXPECT_EQ(mavuVideoModelBase(MavuVideoModel::ltx),
            QString::fromUtf8("LTX\u2011Video 2B Distilled"));
  // The name is written with U+2011, the non-breaking hyphen, so an ordinary hyphen must not
  // appear in it.
  EXPECT_FALSE(mavuVideoModelBase(MavuVideoModel::ltx).contains(u'-'));
  EXPECT_EQ(mavuVideoModelFrames(MavuVideoModel::wanPro), 17);
  EXPECT_EQ(mavuVideoPresetLabel(MavuVideoPreset::detail), QStringLiteral("Чётче · 384 × 224"));
  EXPECT_EQ(mavuVideoPresetFrames(MavuVideoPreset::longer), 25);
  EXPECT_EQ(mavuVideoResolutionLabel(MavuVideoResolution::uhd), QStringLiteral("4K · 3840 × 2160"));
}

// Unknown names, other letter case, numbers and null all fall back to quick, native and wan, but
// the worker's look-up gives nothing, so that it can refuse the job. The two model look-ups also
// use different names: "wan_pro" is wanPro only for the history, and "wanPro" only for the worker.
TEST(VideoModels, LookUpsFallBackAsEachCallerNeeds) {
  struct Case {
    QJsonValue value;
    MavuVideoPreset preset;
    MavuVideoResolution resolution;
    MavuVideoModel historyModel;
    std::optional<MavuVideoModel> workerModel;
  };
  const QList<Case> cases{
      {QStringLiteral("detail"), MavuVideoPreset::detail, MavuVideoResolution::native,
       MavuVideoModel::wan, std::nullopt},
      {QStringLiteral("Detail"), MavuVideoPreset::quick, MavuVideoResolution::native,
       MavuVideoModel::wan, std::nullopt},
      {QString(), MavuVideoPreset::quick, MavuVideoResolution::native, MavuVideoModel::wan,
       std::nullopt},
      {3, MavuVideoPreset::quick, MavuVideoResolution::native, MavuVideoModel::wan, std::nullopt},
      {QJsonValue(), MavuVideoPreset::quick, MavuVideoResolution::native, MavuVideoModel::wan,
       std::nullopt},
      {QStringLiteral("2k"), MavuVideoPreset::quick, MavuVideoResolution::qhd, MavuVideoModel::wan,
       std::nullopt},
      {QStringLiteral("qhd"), MavuVideoPreset::quick, MavuVideoResolution::native,
       MavuVideoModel::wan, std::nullopt},
      {QStringLiteral("4k"), MavuVideoPreset::quick, MavuVideoResolution::uhd, MavuVideoModel::wan,
       std::nullopt},
      {QStringLiteral("wan_pro"), MavuVideoPreset::quick, MavuVideoResolution::native,
       MavuVideoModel::wanPro, std::nullopt},
      {QStringLiteral("wanPro"), MavuVideoPreset::quick, MavuVideoResolution::native,
       MavuVideoModel::wan, MavuVideoModel::wanPro},
      {QStringLiteral("ltx"), MavuVideoPreset::quick, MavuVideoResolution::native,
       MavuVideoModel::ltx, MavuVideoModel::ltx},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.toVariant().toString().toStdString());
    EXPECT_EQ(mavuVideoPresetFromName(c.value), c.preset);
    EXPECT_EQ(mavuVideoResolutionFromName(c.value), c.resolution);
    EXPECT_EQ(mavuVideoModelFromApiName(c.value), c.historyModel);
    EXPECT_EQ(mavuVideoModelFromName(c.value), c.workerModel);
  }
}

TEST(VideoChecks, JobIdsAreExactlyThirtyTwoLowerHexDigits) {
  const QString good = QStringLiteral("0123456789abcdef0123456789abcdef");
  EXPECT_TRUE(mavuVideoIsJobId(good));
  // The line feed case matters because a regular expression ending in $ would accept it. The
  // others are wrong in letter case, in length by one either way, in one digit, and by being
  // empty.
  for (const QString& bad : {good.toUpper(), good.left(31), good + u'0', good + u'\n',
                             QStringLiteral("0123456789abcdef0123456789abcdeg"), QString()}) {
    EXPECT_FALSE(mavuVideoIsJobId(bad)) << bad.toStdString();
  }
}

TEST(VideoChecks, PhotoTypesAndMp4ByTheirFirstBytes) {
  struct Case {
    QByteArray bytes;
    std::optional<QString> extension;
  };
  // Eleven bytes are one short of the twelve the check asks for, so the JPEG signature alone is
  // not enough until the next case adds a byte. The lengths are given because the literals contain
  // NUL bytes, at which a plain QByteArray constructor would stop.
  const QByteArray jpegStart("\xFF\xD8\xFF\x00\x00\x00\x00\x00\x00\x00\x00", 11);
  const QList<Case> cases{
      {jpegStart, std::nullopt},
      {jpegStart + '\0', QStringLiteral("jpg")},
      {QByteArray("\x89PNG\r\n\x1a\n\0\0\0\0", 12), QStringLiteral("png")},
      {QByteArray("\x88PNG\r\n\x1a\n\0\0\0\0", 12), std::nullopt},
      {QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16), QStringLiteral("webp")},
      {QByteArray("RIFF\0\0\0\0WAVEfmt ", 16), std::nullopt},
      {QByteArray("GIF89a\0\0\0\0\0\0", 12), std::nullopt},
      {QByteArray("\xd0\x9f\xd0\x9f\0\0\0\0\0\0\0\0", 12), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(mavuVideoPhotoExtension(c.bytes), c.extension);
  // "ftyp" has to fill bytes 4 to 7, so seven bytes are too few. The literal is broken in two
  // because f is a hex digit and would otherwise become part of the \x18 escape.
  EXPECT_FALSE(
      mavuVideoIsMp4(QByteArray("\0\0\0\x18"
                                "fty",
                                7)));
  EXPECT_TRUE(
      mavuVideoIsMp4(QByteArray("\0\0\0\x18"
                                "ftyp",
                                8)));
  // The comparison is exact, so the same letters in upper case do not count.
  EXPECT_FALSE(
      mavuVideoIsMp4(QByteArray("\0\0\0\x18"
                                "FTYP",
                                8)));
}

// Each piece stands for one read from a program. finish() hands over a last line that has no line
// end, such as the "d" of the first check below.
QStringList split(const QList<QByteArray>& pieces) {
  QStringList lines;
  MavuVideoLineSplitter splitter([&](const QString& line) { lines << line; });
  for (const QByteArray& piece : pieces) splitter.feed(piece);
  splitter.finish();
  return lines;
}

TEST(VideoOutput, LinesEndAtLfCrOrCrlfAcrossReads) {
  EXPECT_EQ(split({"a\nb\rc\r\nd"}), (QStringList{"a", "b", "c", "d"}));
  // A CRLF split between two reads is one line end.
  EXPECT_EQ(split({"a\r", "\nb\r", "\r\n"}), (QStringList{"a", "b", ""}));
  // Empty lines are passed on, and finish() adds none after a closing line end.
  EXPECT_EQ(split({"\n\n"}), (QStringList{"", ""}));
  // "Ж" split between reads stays one character; a dangling byte becomes U+FFFD.
  EXPECT_EQ(split({"\xd0", "\x96\n", "x\xd0"}),
            (QStringList{QStringLiteral("Ж"), QStringLiteral("x\uFFFD")}));
  // The byte 0xFF can never occur in UTF-8, so it alone is replaced and the text around it stays.
  // The literal is broken because b would extend the escape.
  EXPECT_EQ(split({"a\xff"
                   "b\n"}),
            (QStringList{QStringLiteral("a\uFFFDb")}));
}

TEST(VideoOutput, ALineThatNeverEndsIsCutAt64KiB) {
  const QByteArray huge(200 * 1024, 'x');
  // The 204800 bytes arrive as reads of 100000 and 104800, so the limit has to hold across reads.
  // The excess is dropped up to the line end instead of becoming more lines, and "next" arrives
  // whole.
  const QStringList lines = split({huge.left(100000), huge.mid(100000), "\nnext\n"});
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0].size(), MavuVideoLineSplitter::kMaxLine);
  EXPECT_EQ(lines[1], "next");
}

TEST(VideoOutput, TheLogKeepsSixLinesAndTheLastMarker) {
  QStringList reports;
  bool cancelled = false;
  // The callbacks write each report as the stage and a three-digit progress, or "-" without one,
  // and let the test switch cancelling on later.
  MavuVideoOutputLog log(
      true,
      [&](const QString& stage, std::optional<double> p) {
        reports << stage + u' ' + (p ? QString::number(*p, 'f', 3) : QStringLiteral("-"));
      },
      [&] { return cancelled; });
  for (const char* line :
       {"one", "  \x1b[31mtwo\x1b[0m  ", "", "   ", "MAVU_ERROR=первая", "three", "four", "five",
        "six", "seven", "MAVU_ERROR=вторая", "MAVU_STAGE=loading ", " |=| 6/12 - 1s",
        "|=| 6/30 - 1s", "|=| 99999999999999999999/12 - 1s"}) {
    log.line(QString::fromUtf8(line));
  }
  // A later MAVU_ERROR line replaces the earlier one, and such lines are held apart from the kept
  // ones: none stands between "seven" and the stage line.
  EXPECT_EQ(log.errorText(), QStringLiteral("вторая"));
  EXPECT_EQ(log.keptLines(), (QStringList{"six", "seven", "MAVU_STAGE=loading", "|=| 6/12 - 1s",
                                          "|=| 6/30 - 1s", "|=| 99999999999999999999/12 - 1s"}));
  // 6/12 gives 0.500, the 6/30 line gives no report, and the huge count over 12 is held at 1.000
  // instead of overflowing.
  EXPECT_EQ(reports, (QStringList{QStringLiteral("Загрузка модели… -"),
                                  QStringLiteral("Создание кадров… 0.500"),
                                  QStringLiteral("Создание кадров… 1.000")}));
  // The first bar that starts a step line counts, spaced any way.
  for (const char* line : {"load | ready | 3 /\t12  - 1s", "|3/12 -", "|  9/12-", "|3/12 + |4/12 -",
                           "| 3 / 12", "|/12 -", "| 3/ -"}) {
    log.line(QString::fromUtf8(line));
  }
  // The first four lines give 3/12, 3/12, 9/12 and 4/12. In the fourth, 3/12 is passed over
  // because no dash follows it. The last three lack the dash, the count or the total and report
  // nothing.
  EXPECT_EQ(reports.mid(3), (QStringList{QStringLiteral("Создание кадров… 0.250"),
                                         QStringLiteral("Создание кадров… 0.250"),
                                         QStringLiteral("Создание кадров… 0.750"),
                                         QStringLiteral("Создание кадров… 0.333")}));
  // Back to the first three reports, so that the size shows whether the cancelled log adds one.
  reports = reports.mid(0, 3);
  cancelled = true;
  log.line(QStringLiteral("MAVU_STAGE=generating"));
  EXPECT_EQ(reports.size(), 3);
  // Cancelling silences the reports only; the line is still kept for the failure text.
  EXPECT_EQ(log.keptLines().last(), "MAVU_STAGE=generating");
  // With an error marker seen, its text is the whole message and exit code 3 does not appear.
  EXPECT_EQ(log.failureText(3), QStringLiteral("вторая"));
  // No cancel callback is given here, and the log must work without one. As no error marker comes
  // either, the failure text is the exit code followed by the kept lines, joined by line feeds.
  MavuVideoOutputLog plain(false, [](const QString&, std::optional<double>) {}, {});
  plain.line(QStringLiteral("a"));
  plain.line(QStringLiteral("|=| 3/12 - 1s"));
  EXPECT_EQ(plain.failureText(139), QStringLiteral("Код 139. a\n|=| 3/12 - 1s"));
}

}  // namespace
