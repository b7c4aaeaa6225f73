// The feed's pages over the in-process stand-in of the service, offscreen:
// one search keystroke in a comments sheet holding 500 loaded comments (the
// state's search and the sheet's update, laid out), the post composer from
// 30 picked photos (1600×1200 JPEG) to its gallery's first page painted with
// its photo, one
// 1280×720 scroll frame of the feed over 500 loaded posts (with its 95th
// percentile and the longest stall while their photos decode), and the
// resident memory after 300 photo posts.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "../gateway/bench_memory.h"
#include "bench_gateway_thread.h"
#include "mavu_service_model.h"
#include "mavu_test_client.h"
#include "mavu_test_gateway.h"
#include "mavu_test_wait.h"
#include "routes.h"
#include "screens/feed/feed_news_composer.h"
#include "screens/feed/feed_screen.h"
#include "screens/feed/mavu_composer_pager.h"
#include "screens/feed/mavu_post_tile.h"
#include "screens/feed/post_comments_sheet.h"
#include "services/feed/mavu_feed_screen_state.h"
#include "services/feed/mavu_post_tile_state.h"
#include "services/feed/post_comments_sheet_state.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_secure_store.h"
#include "services/session/mavu_session_operations.h"
#include "services/translation/mavu_translation.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme_controller.h"

namespace {

// The stand-in, on its own thread, with the demo account signed in.
struct Service {
  BenchGatewayThread server;
  MavuMemorySecureStore store;
  std::unique_ptr<MavuApi> api;
  std::unique_ptr<MavuSessionOperations> session;

  Service() {
    server.onServer([this] {
      registerAllRoutes(gateway());
      seedAllDemoData(gateway());
    });
    api = std::make_unique<MavuApi>(mavuTestClientOptions(gateway(), {}, &store));
    session = std::make_unique<MavuSessionOperations>(*api);
    mavuWait(session->signIn(QStringLiteral("demo"), QStringLiteral("mavu-demo")));
  }
  ~Service() {
    // The client's connections close before the stand-in goes.
    session.reset();
    api.reset();
  }
  MavuTestGateway& gateway() const { return server.gateway(); }
  template <typename Work>
  void onServer(Work work) {
    server.onServer(std::move(work));
  }
  MavuServiceModel& model() { return MavuServiceModel::of(gateway()); }
};

// The size a benchmark is registered with; a tenth in the suites' smoke run,
// which only shows that the program works.
int mavuBenchSize(const benchmark::State& state) {
  static const bool smoke = qEnvironmentVariableIsSet("MAVU_BENCH_SMOKE");
  const int size = int(state.range(0));
  return smoke ? qMax(1, size / 10) : size;
}

// Runs the event loop until `done`, at most `limit` long.
template <typename Done>
bool spinUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(300)) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

void BM_CommentSearchKeystroke(benchmark::State& state) {
  Service service;
  QString postId;
  const int count = mavuBenchSize(state);
  service.onServer([&] {
    MavuServiceModel& model = service.model();
    postId = model.posts.first().toObject().value(QLatin1String("post_id")).toString();
    QJsonArray& comments = model.postComments[postId];
    const QStringList words = {QStringLiteral("Отличная"), QStringLiteral("новость"),
                               QStringLiteral("музыка"), QStringLiteral("встреча"),
                               QStringLiteral("фильм")};
    for (int i = 0; i < count; ++i) {
      comments.append(QJsonObject{
          {QStringLiteral("comment_id"), QString::number(model.nextId())},
          {QStringLiteral("user_id"), QStringLiteral("1004")},
          {QStringLiteral("author_name"), QStringLiteral("Автор %1").arg(i % 30)},
          {QStringLiteral("text"),
           words.at(i % words.size()) + QStringLiteral(" — комментарий номер %1 к записи").arg(i)},
          {QStringLiteral("time"), MavuServiceModel::now() - i},
          {QStringLiteral("parent_comment_id"), QJsonValue()}});
    }
  });
  PostCommentsSheetState::Inputs inputs;
  inputs.postId = postId;
  auto owned = std::make_unique<PostCommentsSheetState>(
      MavuPostServices{MavuFeedOperations(*service.api),
                       std::make_shared<MavuTranslation>(*service.api)},
      inputs);
  PostCommentsSheetState& sheetState = *owned;
  PostCommentsSheet sheet(std::move(owned));
  sheet.resize(720, 1000);
  sheet.show();
  // The sheet asks for its first page itself; the rest page by page.
  const auto idle = [&] { return !sheetState.isLoading(); };
  spinUntil(idle);
  while (sheetState.hasMore() && sheetState.comments().size() < mavuBenchSize(state)) {
    mavuWait(sheetState.load());
    spinUntil(idle);
  }
  if (sheetState.comments().size() < mavuBenchSize(state)) {
    state.SkipWithError("the comments did not load");
    return;
  }
  QApplication::processEvents();
  sheetState.toggleSearch();
  const QStringList queries = {QStringLiteral("м"), QStringLiteral("му"), QStringLiteral("муз"),
                               QStringLiteral("музы"), QString()};
  int next = 0;
  for (auto _ : state) {
    sheetState.setQuery(queries.at(next++ % queries.size()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  }
  state.counters["comments"] = double(sheetState.comments().size());
}
BENCHMARK(BM_CommentSearchKeystroke)->Arg(500)->Unit(benchmark::kMillisecond);

// Photos a camera would give: big enough that decoding them is real work.
QStringList cameraPhotos(const QTemporaryDir& folder, int count) {
  QStringList paths;
  for (int i = 0; i < count; ++i) {
    QImage image(1600, 1200, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1600, 1200);
    gradient.setColorAt(0, QColor::fromHsv((i * 37) % 360, 200, 230));
    gradient.setColorAt(1, QColor::fromHsv((i * 37 + 120) % 360, 160, 90));
    painter.fillRect(image.rect(), gradient);
    for (int x = 0; x < 1600; x += 40) painter.drawLine(x, 0, 1600 - x, 1200);
    painter.end();
    const QString path = QDir(folder.path()).filePath(QStringLiteral("photo%1.jpg").arg(i));
    image.save(path, "JPEG", 88);
    paths.append(path);
  }
  return paths;
}

void BM_ThirtyPhotosToFirstPage(benchmark::State& state) {
  Service service;
  QTemporaryDir folder;
  const QStringList photos = cameraPhotos(folder, mavuBenchSize(state));
  for (auto _ : state) {
    FeedNewsComposer composer(
        std::make_unique<FeedNewsComposerState>(FeedNewsComposerState::Operations{
            MavuFeedOperations(*service.api), MavuProfileOperations(*service.api),
            MavuMusicOperations(*service.api)}));
    composer.resize(760, 1000);
    composer.show();
    QApplication::processEvents();
    composer.setFilePicker([photos](QWidget*) -> QCoro::Task<QStringList> { co_return photos; });
    QElapsedTimer clock;
    clock.start();
    mavuWait(composer.pickFiles());
    // The first page's photo decoded (the others follow on workers), then
    // painted, as the next frame would.
    const auto& attachments = composer.state().attachments();
    if (!attachments.isEmpty() && attachments.first().decoding) {
      QEventLoop decoded;
      QObject::connect(&composer.state(), &FeedNewsComposerState::pictureReady, &decoded, [&] {
        if (!attachments.first().decoding) decoded.quit();
      });
      decoded.exec();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QPixmap frame = composer.pager()->grab();
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    if (composer.state().attachments().size() != mavuBenchSize(state) || frame.isNull()) {
      state.SkipWithError("the photos were not taken");
      return;
    }
  }
}
BENCHMARK(BM_ThirtyPhotosToFirstPage)
    ->Arg(30)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The UI thread's own processor time, in nanoseconds.
qint64 threadNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double percentile95(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
}

// `count` official posts, every `photoEvery`-th with a photo of its own
// (1280×960 JPEG) served by the stand-in.
void seedPostsOnServer(Service& service, int count, int photoEvery) {
  MavuServiceModel& model = service.model();
  model.posts = QJsonArray();
  const QString site = service.gateway().baseUrl();
  for (int i = 0; i < count; ++i) {
    QJsonObject post{{QStringLiteral("post_id"), QString::number(model.nextId())},
                     {QStringLiteral("author_id"), QStringLiteral("1")},
                     {QStringLiteral("author"), model.userRecord(1)},
                     {QStringLiteral("text"), QStringLiteral("Запись %1: ").arg(i) +
                                                  QString(40 + (i * 13) % 300, QChar(u'ж'))},
                     {QStringLiteral("time"), MavuServiceModel::now() - 60 * i},
                     {QStringLiteral("official"), true},
                     {QStringLiteral("views_count"), i},
                     {QStringLiteral("pinned"), false},
                     {QStringLiteral("comments_disabled"), false}};
    if (photoEvery > 0 && i % photoEvery == 0) {
      QImage image(1280, 960, QImage::Format_RGB32);
      image.fill(QColor::fromHsv((i * 29) % 360, 180, 200));
      QPainter painter(&image);
      for (int x = 0; x < 1280; x += 32) painter.drawLine(x, 0, 1280 - x, 960);
      painter.end();
      QByteArray jpeg;
      QBuffer buffer(&jpeg);
      buffer.open(QIODevice::WriteOnly);
      image.save(&buffer, "JPEG", 85);
      const QString path = QStringLiteral("/media/bench/photo%1.jpg").arg(i);
      service.gateway().serveMedia(path, jpeg, "image/jpeg");
      post.insert(QStringLiteral("post_type"), QStringLiteral("photos"));
      post.insert(QStringLiteral("photos"), QJsonArray{site + path});
    }
    model.posts.append(post);
  }
}

// On the stand-in's thread, where its model lives.
void seedPosts(Service& service, int count, int photoEvery) {
  service.onServer([&] { seedPostsOnServer(service, count, photoEvery); });
}

// Scrolls the feed to its end until `count` posts are loaded.
bool loadAll(FeedScreen& screen, int count) {
  QScrollBar* bar = screen.list()->verticalScrollBar();
  return spinUntil([&] {
    if (screen.state().posts().size() >= count) return true;
    // As a user would: a step back and down again, so the scroll moves even
    // when the list's end came up to meet it.
    if (!screen.state().isLoading()) {
      bar->setValue(std::max(0, bar->maximum() - 1));
      bar->setValue(bar->maximum());
    }
    return false;
  });
}

// The feed page's services over the bench's client.
MavuFeedPageServices pageServices(MavuApi& api) {
  return {{MavuFeedOperations(api), std::make_shared<MavuTranslation>(api)},
          MavuStoryOperations(api),
          MavuProfileOperations(api),
          MavuMusicOperations(api),
          MavuFeedBookmarks(api)};
}

void BM_FeedScrollFrame(benchmark::State& state) {
  Service service;
  const int count = mavuBenchSize(state);
  seedPosts(service, count, 10);
  FeedScreen screen(std::make_unique<MavuFeedScreenState>(pageServices(*service.api)));
  screen.resize(1280, 720);
  screen.show();
  if (!loadAll(screen, count)) {
    state.SkipWithError("the posts did not load");
    return;
  }
  QScrollBar* bar = screen.list()->verticalScrollBar();
  bar->setValue(0);
  QApplication::processEvents();
  QImage frame(1280, 720, QImage::Format_ARGB32_Premultiplied);
  std::vector<double> frames;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    bar->setValue(bar->value() + 40 >= bar->maximum() ? 0 : bar->value() + 40);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    screen.list()->viewport()->render(&frame);
    frames.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    // What else arrived meanwhile (pictures, view reports) runs between frames.
    QCoreApplication::processEvents();
  }
  state.counters["posts"] = double(screen.state().posts().size());
  state.counters["p95_ms"] = percentile95(std::move(frames));
}
BENCHMARK(BM_FeedScrollFrame)->Arg(500)->Unit(benchmark::kMillisecond);

// The longest time the UI thread is away from its event loop while 30 photo
// posts come into view and their pictures load and decode: the largest gap
// between two turns of a 1 ms timer while the list scrolls a step a frame,
// from the first page on screen (opening the page is not decoding).
void BM_PhotoDecodeStall(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Service service;
    seedPosts(service, 30, 1);
    state.ResumeTiming();
    FeedScreen screen(std::make_unique<MavuFeedScreenState>(pageServices(*service.api)));
    screen.resize(1280, 720);
    screen.show();
    if (!spinUntil(
            [&] { return !screen.state().isLoading() && !screen.state().posts().isEmpty(); })) {
      state.SkipWithError("the first page did not load");
      return;
    }
    QApplication::processEvents();
    QScrollBar* bar = screen.list()->verticalScrollBar();
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    // The UI thread's own processor time in one gap: a long gap with little
    // of it is other threads or programs holding the core.
    qint64 lastWork = threadNanoseconds();
    qint64 longestWork = 0;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      const qint64 work = threadNanoseconds();
      longest = std::max(longest, now - last);
      longestWork = std::max(longestWork, work - lastWork);
      last = now;
      lastWork = work;
    });
    QEventLoop loop;
    QTimer frames;
    frames.setInterval(16);
    QObject::connect(&frames, &QTimer::timeout, [&] {
      if (!screen.state().isLoading()) bar->setValue(std::min(bar->maximum(), bar->value() + 24));
      const bool done = screen.state().posts().size() >= 30 && bar->value() >= bar->maximum() &&
                        clock.elapsed() > 3000;
      if (done || clock.elapsed() > 60000) loop.quit();
    });
    watch.start();
    frames.start();
    loop.exec();
    state.counters["longest_stall_ms"] = double(longest) / 1e6;
    state.counters["longest_ui_work_ms"] = double(longestWork) / 1e6;
  }
}
BENCHMARK(BM_PhotoDecodeStall)->Iterations(1)->Unit(benchmark::kMillisecond);

// One photo post's card made, shown at the column's width, measured and
// painted once: what the feed does in one turn for a card coming near the view.
void BM_PostTileMade(benchmark::State& state) {
  Service service;
  seedPosts(service, 10, 1);
  FeedScreen screen(std::make_unique<MavuFeedScreenState>(pageServices(*service.api)));
  screen.resize(1280, 720);
  screen.show();
  if (!spinUntil([&] { return !screen.state().isLoading() && !screen.tiles().isEmpty(); })) {
    state.SkipWithError("the first page did not load");
    return;
  }
  QApplication::processEvents();
  PostTile* shown = screen.tiles().first();
  MavuPostTileState& tileState = shown->state();
  QWidget* column = shown->parentWidget();
  const int width = shown->width();
  QImage frame(width, 1200, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    auto* tile = new PostTile(tileState, column);
    tile->setGeometry(0, 0, width, 600);
    tile->show();
    const int height = tile->heightForWidth(width);
    tile->resize(width, height);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    tile->render(&frame);
    state.PauseTiming();
    delete tile;
    // The shown card takes its state back.
    tileState.setShown(true);
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PostTileMade)->Unit(benchmark::kMillisecond);

void BM_ResidentAfterPhotoPosts(benchmark::State& state) {
  for (auto _ : state) {
    Service service;
    const int count = mavuBenchSize(state);
    seedPosts(service, count, 1);
    const double before = double(benchStatusKiB("VmRSS")) / 1024;
    FeedScreen screen(std::make_unique<MavuFeedScreenState>(pageServices(*service.api)));
    screen.resize(1280, 720);
    screen.show();
    QScrollBar* bar = screen.list()->verticalScrollBar();
    loadAll(screen, count);
    // Every photo scrolled past once.
    bar->setValue(0);
    while (bar->value() < bar->maximum()) {
      bar->setValue(bar->value() + 360);
      for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    spinUntil([] { return false; }, std::chrono::milliseconds(500));
    state.counters["rss_growth_mib"] = double(benchStatusKiB("VmRSS")) / 1024 - before;
    state.counters["posts"] = double(screen.state().posts().size());
  }
}
BENCHMARK(BM_ResidentAfterPhotoPosts)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  mavuSetReducedMotionForTesting(true);
  // The program's own style and style sheet: the scroll bar and cards paint
  // as the user sees them.
  MavuThemeController::instance().install();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
