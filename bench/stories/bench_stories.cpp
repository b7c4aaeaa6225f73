// A 1080×1920 photo through the story filters: one of each kind (a colour
// matrix, a blend), plus the viewer's σ 24 backdrop blur of the same photo;
// and one drag step of a layer among ten, repainted, on the composer's canvas.
#include <QApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "screens/stories/story_composer.h"
#include "services/gateway/mavu_api.h"
#include "services/stories/mavu_story_composer_state.h"
#include "services/stories/mavu_story_filters.h"

namespace {

using namespace mavu::stories;

// The side of the photo; a tenth of each side in the suites' smoke run.
QSize photoSize() {
  static const bool smoke = qEnvironmentVariableIsSet("MAVU_BENCH_SMOKE");
  return smoke ? QSize(108, 192) : QSize(1080, 1920);
}

QImage photo() {
  const QSize size = photoSize();
  QImage image(size, QImage::Format_ARGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, size.width(), size.height());
  gradient.setColorAt(0, QColor(240, 180, 60));
  gradient.setColorAt(1, QColor(30, 90, 200));
  painter.fillRect(image.rect(), gradient);
  for (int x = 0; x < size.width(); x += 24)
    painter.drawLine(x, 0, size.width() - x, size.height());
  return image;
}

const StoryFilter* firstOfKind(StoryFilter::Kind kind) {
  for (const StoryFilter& filter : storyFilters()) {
    if (filter.kind == kind) return &filter;
  }
  return nullptr;
}

void BM_FilterPhoto(benchmark::State& state) {
  const auto kind = static_cast<StoryFilter::Kind>(state.range(0));
  const StoryFilter* filter = firstOfKind(kind);
  if (!filter) {
    state.SkipWithError("no filter of this kind");
    return;
  }
  const QImage source = photo();
  for (auto _ : state) benchmark::DoNotOptimize(applyStoryFilter(source, filter));
  state.SetLabel(filter->name.toStdString());
}
BENCHMARK(BM_FilterPhoto)
    ->Arg(int(StoryFilter::Kind::matrix))
    ->Arg(int(StoryFilter::Kind::blend))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_BackdropBlur(benchmark::State& state) {
  const QImage source = photo();
  for (auto _ : state) benchmark::DoNotOptimize(blurStoryBackdrop(source, 24));
}
BENCHMARK(BM_BackdropBlur)->Unit(benchmark::kMillisecond);

// A drag step moves one layer and repaints the canvas at once; nothing here
// reaches the service (the client points at no server).
void BM_DragLayerAmongTen(benchmark::State& state) {
  MavuApiOptions options;
  options.baseUrl = QStringLiteral("https://127.0.0.1:9");
  MavuApi api(options);
  MavuStoryComposerState::Operations operations{MavuStoryOperations(api),
                                                MavuPeopleOperations(api)};
  StoryComposer composer(std::make_unique<MavuStoryComposerState>(
      operations, []() -> QCoro::Task<void> { co_return; }));
  composer.resize(540, 960);
  composer.show();
  MavuStoryComposerState& story = composer.state();
  // Texts and emoji; a story keeps one link and one poll.
  for (int i = 0; i < 8; ++i) {
    if (i % 2 == 0) {
      story.addTextLayer(QStringLiteral("Слой %1").arg(i));
    } else {
      story.addEmojiLayer(QStringLiteral("🔥"));
    }
  }
  story.addLinkLayer(QStringLiteral("https://example.org/story"));
  story.addPollLayer(QStringLiteral("Вопрос?"), QStringLiteral("Да"), QStringLiteral("Нет"));
  if (story.layers().size() != 10) {
    state.SkipWithError("the layers were not added");
    return;
  }
  QWidget* canvas = composer.canvas();
  QApplication::processEvents();
  qsizetype step = 0;
  for (auto _ : state) {
    const qreal dx = step % 2 == 0 ? 6 : -6;
    story.moveLayer(step % 10, dx, 3 - dx / 2, QSizeF(canvas->size()));
    canvas->repaint();
    ++step;
  }
}
BENCHMARK(BM_DragLayerAmongTen)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
