// The conversation list at 1280×720 offscreen over 200 photo messages whose
// previews come from the in-process stand-in of the service: one scroll
// frame (with its 95th percentile, wall and processor time of this thread)
// while the previews load and decode, and how many address requests each
// attachment cost over the whole scroll (goal: one).
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "bench_frame_times.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

#include "mavu_service_model.h"
#include "mavu_test_client.h"
#include "mavu_test_gateway.h"
#include "mavu_test_wait.h"
#include "routes.h"
#include "screens/messenger/chat_media_shelf.h"
#include "screens/messenger/chat_message_delegate.h"
#include "screens/messenger/chat_message_list_model.h"
#include "screens/messenger/chat_message_list_view.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_secure_store.h"
#include "services/messenger/mavu_chat_operations.h"
#include "services/session/mavu_session_operations.h"

namespace {

// Encodes one 640×480 gradient as JPEG in memory. All attachments share these bytes, but each has
// its own id and is fetched by it.
QByteArray photoBytes() {
  QImage image(640, 480, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, 640, 480);
  gradient.setColorAt(0, QColor::fromRgb(0x2A1B4F));
  gradient.setColorAt(1, QColor::fromRgb(0xF2A541));
  painter.fillRect(image.rect(), gradient);
  // The painter has to let go of the image before it is saved.
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 80);
  return bytes;
}

void BM_ScrollFrame200MediaMessages(benchmark::State& state) {
  MavuTestGateway gateway;
  // Routes and demo data must be in place before the sign-in below, which already goes through the
  // gateway.
  registerAllRoutes(gateway);
  seedAllDemoData(gateway);
  // Declared before the client that holds a pointer to it, so it outlives the client.
  MavuMemorySecureStore store;
  MavuApi api(mavuTestClientOptions(gateway, {}, &store));
  MavuSessionOperations session(api);
  mavuWait(session.signIn(QStringLiteral("demo"), QStringLiteral("mavu-demo")));
  MavuChatOperations chat(api);

  MavuServiceModel::Conversation conversation;
  // The same two users write the messages below in turn: odd rows are from 1001 and count as mine,
  // even ones from 1005.
  conversation.members = {1001, 1005};
  const qint64 conversationId = MavuServiceModel::of(gateway).addConversation(conversation).id;
  const QByteArray photo = photoBytes();
  const int count = qEnvironmentVariableIsSet("MAVU_BENCH_SMOKE") ? 20 : 200;
  QJsonObject items;
  QList<MavuChatMessage> messages;
  for (int i = 1; i <= count; ++i) {
    // The number in hexadecimal, padded with zeros to 32 characters: 200 becomes thirty zeros and
    // "c8".
    const QString id = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'));
    items.insert(id, QJsonObject{{"kind", "image"},
                                 {"upload_id", "u-" + id},
                                 {"mime", "image/jpeg"},
                                 {"conversation_id", conversationId}});
    // The key is "upload:" followed by the item's upload_id; the two must agree for the preview's
    // bytes to be found.
    gateway.blob("upload:u-" + id) = photo;
    messages.append(mavuChatMessage(QJsonObject{
        {"message_id", QString::number(i)},
        {"message", i % 3 ? "[MAVU:IMAGE:" + id + "]" : "[MAVU:IMAGE:" + id + "] фото " + id},
        {"user_id", i % 2 ? 1001 : 1005},
        {"is_mine", i % 2 == 1},
        {"created_at", QStringLiteral("2024-05-01T10:%1:00Z").arg(i % 60, 2, 10, QChar('0'))}}));
  }
  // Stored once the loop is done, because the insert takes a copy of the object: items added later
  // would not reach the gateway.
  gateway.state(QStringLiteral("chat_media")).insert(QStringLiteral("items"), items);

  // Declared before the view whose delegate points to it, so it is destroyed after the view.
  ChatMediaShelf shelf(chat);
  ChatMessageListModel model;
  ChatMessageListView view;
  view.delegate()->setMediaShelf(&shelf);
  // An arrived preview only marks the viewport dirty. The repaint happens when events are next
  // processed, outside the sampled part of a frame.
  QObject::connect(&shelf, &ChatMediaShelf::changed, view.viewport(),
                   [&view] { view.viewport()->update(); });
  view.resize(1280, 720);
  view.setMessages(&model);
  model.update(messages, {}, QStringLiteral("1001"));
  view.show();
  QApplication::processEvents();

  QImage frame(1280, 720, QImage::Format_ARGB32_Premultiplied);
  double distance = 0;
  // For 200 messages this is 64,000 px, and 1,400 frames of 40 px reach 56,000, so a full run
  // never jumps back. A smoke run has 6,400 px and starts over after 160 steps.
  const double span = 320.0 * count;  // past the oldest row: the view stops there
  std::vector<double> frames;
  std::vector<double> cpu;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuMs();
    distance += 40;
    if (distance > span) distance = 0;
    view.setDistanceFromNewest(distance);
    view.viewport()->render(&frame);
    // Both samples end before events are processed, so the percentiles cover only scrolling and
    // painting. The library's own time per iteration includes the up to 2 ms of event handling as
    // well.
    cpu.push_back(threadCpuMs() - cpuStart);
    frames.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    // Answers and decoded previews arrive between frames.
    QApplication::processEvents(QEventLoop::AllEvents, 2);
  }
  state.counters["p95_ms"] = percentile95(std::move(frames));
  state.counters["p95_cpu_ms"] = percentile95(std::move(cpu));
  // Every attachment seen once more after the scroll: addresses are reused.
  for (double at = 0; at <= span; at += 360) {
    // The step of 360 px is half the view's height, so neighbouring frames overlap and no row is
    // jumped over. This pass is outside the timed loop.
    view.setDistanceFromNewest(at);
    view.viewport()->render(&frame);
    QApplication::processEvents(QEventLoop::AllEvents, 2);
  }
  QHash<QString, int> asked;
  int most = 0;
  for (const MavuGatewayCall& call : gateway.callsTo(QStringLiteral("mavu/chat/media"))) {
    // A missing id starts at 0 and the increment returns the new count, so calls for a, b, a give
    // two attachments and a maximum of 2. Calls from both passes count.
    most = std::max(most, ++asked[call.query.value(QLatin1String("media_id")).toString()]);
  }
  // Read together with the maximum: a low number here means that part of the attachments was never
  // requested, which the maximum alone would not show.
  state.counters["attachments_asked"] = double(asked.size());
  state.counters["most_requests_per_attachment"] = most;
}
// The fixed count makes each run scroll the same distance, so the request counts can be compared
// between runs.
BENCHMARK(BM_ScrollFrame200MediaMessages)->Unit(benchmark::kMillisecond)->Iterations(1400);

}  // namespace
