// The karaoke lyric list's work on the UI thread: 3,000 lines laid out in
// the lyric style at the list's width, as its measurement does (goal: under
// 150 ms), and one update of the sung line's word fill (goal: under 4 ms).
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <benchmark/benchmark.h>

#include "screens/music/mavu_karaoke_lyric_list.h"
#include "screens/music/mavu_karaoke_style.h"
#include "services/karaoke/mavu_lyric_line.h"

namespace {

// Two benchmarks share one fixed-width lyric layout call. The first lays out generated Russian
// lines again in each iteration and sums their heights; the second lays out a single line once,
// then times only painting its highlight as the position moves on.
QString lineText(int i) {
  static const QStringList words = {"белые", "ночи", "над",      "Невой", "мосты",
                                    "до",    "утра", "разводят", "пой",   "со мной"};
  QString text;
  // Line i has 6 to 10 entries. The step of 3 shares no factor with the 10 entries, so none
  // repeats within a line: i = 0 takes 0, 3, 6, 9, 2, 5.
  for (int w = 0; w < 6 + i % 5; ++w) text += words.at((i + w * 3) % words.size()) + ' ';
  return text.trimmed();
}

void BM_MeasureLyricLines(benchmark::State& state) {
  // Only the variable's presence counts, so even an empty value selects the short run.
  const int count = qEnvironmentVariableIsSet("MAVU_BENCH_SMOKE") ? 300 : 3000;
  QStringList texts;
  for (int i = 0; i < count; ++i) texts.append(lineText(i));
  const QFont font = mavuKaraokeLyricFont();
  for (auto _ : state) {
    qreal total = 0;
    for (const QString& text : texts) {
      const auto layout =
          mavuLayOutLyric(text, font, 560, Qt::LeftToRight, kMavuKaraokeLyricLineHeight);
      total += layout->boundingRect().height();
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["lines"] = count;
}
BENCHMARK(BM_MeasureLyricLines)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LyricFillUpdate(benchmark::State& state) {
  const MavuLyricLine line(QStringLiteral("Над Невой белые ночи, город не спит до утра"), 0, 6000);
  const QList<MavuLyricHighlightPart> parts = line.highlightParts();
  const auto layout = mavuLayOutLyric(line.text(), mavuKaraokeLyricFont(), 560, Qt::LeftToRight,
                                      kMavuKaraokeLyricLineHeight);
  QImage canvas(600, 120, QImage::Format_ARGB32_Premultiplied);
  double position = 0;
  for (auto _ : state) {
    // Moves on before painting: the first frame is at 40, the 150th at 6000, and the next wraps to
    // 0.
    position = position >= 6000 ? 0 : position + 40;
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    mavuPaintLyricFill(painter, *layout, parts, position, QColor(0xB8, 0x90, 0xFF),
                       QColor(0xE0, 0xD0, 0xFF), false);
  }
}
BENCHMARK(BM_LyricFillUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
