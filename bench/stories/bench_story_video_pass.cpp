// The video view's colour pass on a 1280×720 picture: one matrix filter and
// one blend filter of the stories' table, drawn texel for pixel into a
// framebuffer and finished (glFinish), on the GL the program gets (Mesa's
// software renderer under Xvfb here). Without a display the program runs
// itself again under xvfb-run.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLTexture>
#include <QPainter>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <vector>

#include "services/media_player/mavu_video_colour_pass.h"
#include "services/stories/mavu_story_filters.h"

namespace {

using namespace mavu::stories;

// A 720p video frame at 30 frames a second.
constexpr double kFrameMs = 1000.0 / 30;

const StoryFilter* firstOfKind(StoryFilter::Kind kind) {
  for (const StoryFilter& filter : storyFilters()) {
    if (filter.kind == kind) return &filter;
  }
  return nullptr;
}

QImage picture(const QSize& size) {
  QImage image(size, QImage::Format_RGBA8888);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, size.width(), size.height());
  gradient.setColorAt(0, QColor(240, 180, 60));
  gradient.setColorAt(1, QColor(30, 90, 200));
  painter.fillRect(image.rect(), gradient);
  return image;
}

void BM_ColourPass720p(benchmark::State& state) {
  const StoryFilter* filter = firstOfKind(static_cast<StoryFilter::Kind>(state.range(0)));
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext context;
  if (!filter || !context.create() || !context.makeCurrent(&surface)) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  {
    const QSize size(1280, 720);
    QOpenGLTexture source(picture(size));
    QOpenGLFramebufferObject target(size);
    MavuVideoColourShader shader;
    if (!shader.prepare() || !target.isValid()) {
      state.SkipWithError("the pass cannot run here");
      return;
    }
    shader.setPass(storyVideoPass(filter));
    QOpenGLFunctions* gl = context.functions();
    target.bind();
    shader.draw(source.textureId(), QRect(QPoint(0, 0), size));
    gl->glFinish();
    for (auto _ : state) {
      shader.draw(source.textureId(), QRect(QPoint(0, 0), size));
      gl->glFinish();
    }
    target.release();
    shader.release();
    state.SetLabel(filter->name.toStdString() + " on " +
                   reinterpret_cast<const char*>(gl->glGetString(GL_RENDERER)));
  }
  context.doneCurrent();
}
BENCHMARK(BM_ColourPass720p)
    ->Arg(int(StoryFilter::Kind::matrix))
    ->Arg(int(StoryFilter::Kind::blend))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && !qEnvironmentVariableIsSet("MAVU_BENCH_XVFB")) {
    qputenv("MAVU_BENCH_XVFB", "1");
    std::vector<char*> again{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                             const_cast<char*>("-s"), const_cast<char*>("-screen 0 1280x1024x24")};
    for (int i = 0; i < argc; ++i) again.push_back(argv[i]);
    again.push_back(nullptr);
    execvp("xvfb-run", again.data());
    // No xvfb-run: go on, and the benchmarks say there is no context.
  }
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("frame",
                              "a 720p frame at 30 fps, " + std::to_string(kFrameMs) + " ms");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
