// The conversation list at 1280×720 offscreen over 10,000 messages: one
// scroll frame (with its 95th percentile), a 30-row page prepended (model
// diff, view anchor), an echo replacing the newest row, the first paint of a
// freshly opened list, and a keystroke in the composer to its repaint.
#include <QApplication>
#include <QFuture>
#include <QImage>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_frame_times.h"

#include "screens/messenger/chat_composer.h"
#include "screens/messenger/chat_composer_host.h"
#include "screens/messenger/chat_message_list_model.h"
#include "screens/messenger/chat_message_list_view.h"

namespace {

// The id alone decides the row, so a record built twice is equal. Ids divisible by 7 become a
// two-line quoted reply; the rest get 20 to 139 letters, which varies the row heights: id 10,001
// leaves 5 by 7 and 41 by 120, so it has 61 letters. The minute is the id modulo 60, so times do
// not rise with the ids.
QJsonObject record(qint64 id) {
  const QString text = id % 7 == 0 ? QStringLiteral("↪ Анна\nответ на сообщение %1").arg(id)
                                   : QString(int(20 + id % 120), QChar(u'ж'));
  return {{"message_id", QString::number(id)},
          {"message", text},
          {"user_id", id % 3 ? 1001 : 1002},
          {"is_mine", id % 3 != 0},
          {"created_at", QStringLiteral("2024-05-01T10:%1:00Z").arg(id % 60, 2, 10, QChar('0'))},
          {"reactions", QJsonObject{{"like", int(id % 4)}}}};
}

// Both ends are included, oldest first: history(1, 120) gives 120 messages.
QList<MavuChatMessage> history(int from, int to) {
  QList<MavuChatMessage> out;
  out.reserve(to - from + 1);
  for (int i = from; i <= to; ++i) out.append(mavuChatMessage(record(i)));
  return out;
}

// The model is declared before the view that points to it, so the view is destroyed first. The
// constructor handles the pending show and layout events, which keeps them out of any timing that
// starts after it.
struct Page {
  ChatMessageListModel model;
  ChatMessageListView view;
  explicit Page(const QList<MavuChatMessage>& messages) {
    view.resize(1280, 720);
    view.setMessages(&model);
    // This id is the one record() gives to the rows marked as mine.
    model.update(messages, {}, QStringLiteral("1001"));
    view.show();
    QApplication::processEvents();
  }
  // Paints straight into the image, without waiting for a paint event.
  void paint(QImage& frame) { view.viewport()->render(&frame); }
};

void BM_ScrollFrame10000(benchmark::State& state) {
  Page page(history(1, 10'000));
  QImage frame(1280, 720, QImage::Format_ARGB32_Premultiplied);
  double distance = 0;
  std::vector<double> frames;
  std::vector<double> cpu;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuMs();
    // Steps of 40 px: frames 1 to 500 reach 20,000, and frame 501 jumps back to the newest row and
    // is sampled like the others.
    distance += 40;
    if (distance > 20'000) distance = 0;
    page.view.setDistanceFromNewest(distance);
    page.paint(frame);
    cpu.push_back(threadCpuMs() - cpuStart);
    frames.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  state.counters["p95_ms"] = percentile95(std::move(frames));
  state.counters["p95_cpu_ms"] = percentile95(std::move(cpu));
}
BENCHMARK(BM_ScrollFrame10000)->Unit(benchmark::kMillisecond);

void BM_Prepend30Into10000(benchmark::State& state) {
  const QList<MavuChatMessage> full = history(1, 10'030);
  // Drops ids 1 to 30 and leaves 31 to 10,030, so the update below adds exactly 30 rows above
  // 10,000 equal ones.
  const QList<MavuChatMessage> before = full.mid(30);
  for (auto _ : state) {
    // Every iteration needs a fresh page, since after one update the 30 rows are already there.
    // Building it is kept out of the time.
    state.PauseTiming();
    auto page = std::make_unique<Page>(before);
    page->view.setDistanceFromNewest(2000);
    state.ResumeTiming();
    page->model.update(full, {}, QStringLiteral("1001"));
    // Destroying the page is not timed either, but the timer has to run again before the loop
    // ends.
    state.PauseTiming();
    page.reset();
    state.ResumeTiming();
  }
}
// The count is fixed because the untimed page building costs far more than the time the library
// would see when choosing it.
BENCHMARK(BM_Prepend30Into10000)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_EchoReplacesTheNewest(benchmark::State& state) {
  // The state keeps the shown maps shared between updates.
  QList<MavuChatMessage> withLocal = history(1, 10'000);
  // Copied before the local row is appended, so the two lists differ only in their last row.
  QList<MavuChatMessage> withEcho = withLocal;
  withLocal.append(mavuChatMessage(
      QJsonObject{{"message_id", "local-1"}, {"message", "привет"}, {"is_mine", true}}));
  QJsonObject server = record(10'001);
  // Overwrites the generated text, so the server's row says the same as the local one.
  server.insert("message", "привет");
  withEcho.append(mavuChatMessage(server));
  // Maps the server's id to the local id it replaces.
  const QHash<QString, QString> echoes = {{"10001", "local-1"}};
  Page page(withLocal);
  bool flip = false;
  for (auto _ : state) {
    // The page starts with the local row, so the first update brings the echo and the next one
    // takes it back. Without the flip every update after the first would change nothing; with it,
    // half of the updates run in the reverse direction.
    page.model.update(flip ? withLocal : withEcho, echoes, QStringLiteral("1001"));
    flip = !flip;
  }
}
BENCHMARK(BM_EchoReplacesTheNewest)->Unit(benchmark::kMillisecond);

void BM_OpenTo120RowsAndFirstPaint(benchmark::State& state) {
  const QList<MavuChatMessage> cached = history(1, 120);
  QImage frame(1280, 720, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // The page is built, shown, painted and destroyed inside the timed loop; only the messages and
    // the image are reused.
    Page page(cached);
    page.paint(frame);
  }
}
BENCHMARK(BM_OpenTo120RowsAndFirstPaint)->Unit(benchmark::kMillisecond);

// The composer's host without a conversation: nothing goes out.
class IdleHost : public ChatComposerHost {
 public:
  bool canSendText() const override { return true; }
  std::optional<QString> recipientId() const override { return std::nullopt; }
  void sendText(const QString&) override {}
  // The future is already finished with an empty list, so nobody waits on it.
  QFuture<QList<MavuChatSticker>> stickersRequest() override {
    return QtFuture::makeReadyFuture(QList<MavuChatSticker>());
  }
  void forgetStickersRequest() override {}
};

void BM_KeystrokeToRepaint(benchmark::State& state) {
  // The page's list of 10,000 messages above the composer, as on screen.
  ChatMessageListModel model;
  // The model and the host are declared before the window, which owns the list and the composer
  // through its layout and deletes them first.
  IdleHost host;
  QWidget window;
  window.resize(1280, 720);
  auto* list = new ChatMessageListView;
  auto* composer = new ChatComposer(host);
  auto* column = new QVBoxLayout(&window);
  // The stretch of 1 gives the list the height the composer leaves.
  column->addWidget(list, 1);
  column->addWidget(composer);
  list->setMessages(&model);
  model.update(history(1, 10'000), {}, QStringLiteral("1001"));
  window.show();
  QApplication::processEvents();
  QPlainTextEdit* editor = composer->editor();
  editor->setFocus();
  std::vector<double> keys;
  std::vector<double> cpu;
  int typed = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuMs();
    // The editor inserts the event's text, not the key code. sendEvent delivers it directly and
    // returns after it is handled.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("ж"));
    QApplication::sendEvent(editor, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("ж"));
    QApplication::sendEvent(editor, &release);
    // Work the key has queued runs first; repaint() then paints the window at once instead of
    // waiting for an update event.
    QApplication::processEvents();
    window.repaint();
    cpu.push_back(threadCpuMs() - cpuStart);
    keys.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    // Keeps the text at 400 letters or fewer, so late keys do not measure an ever longer document.
    // The clearing comes after both samples are taken and stays out of the percentiles.
    if (++typed % 400 == 0) editor->clear();
  }
  state.counters["p95_ms"] = percentile95(std::move(keys));
  state.counters["p95_cpu_ms"] = percentile95(std::move(cpu));
}
BENCHMARK(BM_KeystrokeToRepaint)->Unit(benchmark::kMillisecond);

}  // namespace
