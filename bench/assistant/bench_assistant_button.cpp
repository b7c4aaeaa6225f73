// One frame of the assistant's button while it listens: the motion moved on,
// the signal's waves, the swaying robot and the badge drawn into an image at
// the screen's pixel ratio, as the window would draw them (QT_SCALE_FACTOR=2
// measures a 2x screen).
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include "screens/assistant/mavu_assistant_button.h"
#include "theme/mavu_reduced_motion.h"

namespace {

void BM_ListeningButtonFrame(benchmark::State& state) {
  mavuSetReducedMotionForTesting(false);
  QWidget window;
  auto* button = new MavuAssistantButton(&window);
  button->setLook({.waitingForWake = true, .listening = true});
  window.show();
  QApplication::processEvents();
  if (button->motion().state() != QAbstractAnimation::Running) {
    state.SkipWithError("the listening button does not animate");
    return;
  }
  // The loop below moves the motion itself; the floating button is seldom
  // focused.
  button->motion().pause();
  button->clearFocus();
  const qreal ratio = button->devicePixelRatioF();
  QImage frame(button->size() * ratio, QImage::Format_ARGB32_Premultiplied);
  frame.setDevicePixelRatio(ratio);
  int step = 0;
  for (auto _ : state) {
    // 60 frames a second through the 1.5 s loop.
    button->motion().setCurrentTime((step++ * 16) % MavuAssistantButton::kMotionMs);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    button->render(&painter);
    painter.end();
    benchmark::DoNotOptimize(frame.constBits());
  }
  state.counters["ratio"] = ratio;
}

}  // namespace

BENCHMARK(BM_ListeningButtonFrame)->Unit(benchmark::kMicrosecond);
