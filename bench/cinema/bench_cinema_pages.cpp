// The catalogue page over the in-process stand-in of the service, offscreen
// at 1280 × 720: a switch back to a section whose page is cached, painted,
// with the requests it made; and the longest time the UI thread is away from
// its event loop while 60 posters load and decode as the page scrolls.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLinearGradient>
#include <QListView>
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

#include "../feed/bench_gateway_thread.h"
#include "mavu_service_model.h"
#include "mavu_test_client.h"
#include "mavu_test_gateway.h"
#include "mavu_test_wait.h"
#include "routes.h"
#include "screens/cinema/mavu_cinema_poster_delegate.h"
#include "screens/cinema/movies_screen.h"
#include "services/appearance/mavu_image_loader.h"
#include "services/cinema/mavu_cinema_catalogue.h"
#include "services/gateway/mavu_api.h"
#include "services/gateway/mavu_secure_store.h"
#include "services/preferences/mavu_preferences.h"
#include "services/session/mavu_services.h"
#include "services/session/mavu_session_operations.h"
#include "theme/mavu_theme_controller.h"

using namespace std::chrono_literals;

namespace {

// The stand-in on its own thread with the demo account signed in, and the
// program's services over it.
struct Service {
  QTemporaryDir dir;
  BenchGatewayThread server;
  MavuMemorySecureStore store;
  std::shared_ptr<MavuServices> services;

  Service() {
    MavuPreferences::useFileForTesting(dir.filePath(QStringLiteral("prefs.ini")));
    // The program's own style and style sheet: the scroll bar and chips
    // paint as the user sees them.
    MavuThemeController::instance().install();
    server.onServer([this] {
      registerAllRoutes(server.gateway());
      seedAllDemoData(server.gateway());
    });
    MavuImageLoader::instance().setExtraCaCertificates({server.gateway().caCertificate()});
    services = MavuServices::make(mavuTestClientOptions(server.gateway(), {}, &store));
    MavuSessionOperations session(services->api());
    mavuWait(session.signIn(QStringLiteral("demo"), QStringLiteral("mavu-demo")));
  }
  ~Service() {
    // The client's connections close before the stand-in goes.
    services.reset();
    MavuImageLoader::instance().setExtraCaCertificates({});
  }
};

// The UI thread's own processor time, in nanoseconds: what it spent working,
// apart from the time other programs on a loaded machine held its core.
qint64 threadNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Runs the event loop until `done`, at most `limit` long.
template <typename Done>
bool spinUntil(Done done, std::chrono::milliseconds limit = 120s) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

bool settled(const MoviesScreen& screen) {
  const MavuCinemaCatalogue& catalogue = screen.catalogue();
  return !catalogue.loading() && !catalogue.searchPending() && !catalogue.items().isEmpty();
}

// A poster as the service serves them: a 500 × 750 JPEG of a gradient.
QByteArray posterJpeg(int seed) {
  QImage image(500, 750, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient fill(0, 0, 500, 750);
  fill.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 160, 200));
  fill.setColorAt(1, QColor::fromHsv(seed * 91 % 360, 200, 40));
  painter.fillRect(image.rect(), fill);
  painter.setPen(Qt::white);
  for (int y = 0; y < 750; y += 25) painter.drawLine(0, y, 500, (y * seed) % 750);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 85);
  return bytes;
}

void BM_CachedSectionSwitch(benchmark::State& state) {
  Service service;
  MoviesScreen screen(service.services, QString(), MavuCinemaSection::movies,
                      MavuCinemaTimings{40ms});
  screen.resize(1280, 720);
  screen.show();
  QImage frame(screen.size(), QImage::Format_ARGB32_Premultiplied);
  // Both sections once, each seen with its posters, so each has its page in
  // the cache and the switch back is to titles already shown.
  const auto* delegate = static_cast<MavuCinemaPosterDelegate*>(screen.grid()->itemDelegate());
  const auto seen = [&] {
    if (!settled(screen)) return false;
    screen.render(&frame);
    return delegate->postersPending() == 0;
  };
  if (!spinUntil(seen)) return state.SkipWithError("movies");
  screen.selectSection(MavuCinemaSection::series);
  if (!spinUntil(seen)) return state.SkipWithError("series");
  QApplication::processEvents();

  int requests = 0;
  QObject::connect(&screen.catalogue(), &MavuCinemaCatalogue::requested, &screen,
                   [&] { ++requests; });
  std::vector<double> frames;
  // The UI thread's own processor time per frame: a frame that took long
  // while the machine's other load held its core shows here as short.
  std::vector<double> work;
  bool series = true;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const qint64 startWork = threadNanoseconds();
    series = !series;
    screen.selectSection(series ? MavuCinemaSection::series : MavuCinemaSection::movies);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    screen.render(&frame);
    frames.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    work.push_back(double(threadNanoseconds() - startWork) / 1e6);
    benchmark::DoNotOptimize(frame.constBits());
    if (screen.catalogue().loading()) return state.SkipWithError("a cached page loaded again");
    QCoreApplication::processEvents();
  }
  std::sort(frames.begin(), frames.end());
  state.counters["requests"] = requests;
  state.counters["p95_ms"] = frames.empty() ? 0 : frames.at((frames.size() * 95) / 100);
  state.counters["max_ms"] = frames.empty() ? 0 : frames.back();
  std::sort(work.begin(), work.end());
  state.counters["max_work_ms"] = work.empty() ? 0 : work.back();
}
// Well inside the 30 s a cached page is shown without asking again.
BENCHMARK(BM_CachedSectionSwitch)->Iterations(200)->Unit(benchmark::kMillisecond);

// The largest gap between two turns of a 1 ms timer while the films' page
// scrolls a step a frame, its pages load and 60 new posters decode; and the
// most work the UI thread did in one such gap (its own processor time), which
// the machine's other load does not lengthen.
void BM_PosterDecodeStall(benchmark::State& state) {
  constexpr int kPosters = 60;
  for (auto _ : state) {
    state.PauseTiming();
    Service service;
    service.server.onServer([&] {
      MavuTestGateway& gateway = service.server.gateway();
      MavuServiceModel& model = MavuServiceModel::of(gateway);
      for (int i = 0; i < kPosters; ++i) {
        const qint64 id = 900 + i;
        const QString path = QStringLiteral("/media/cinema/bench_%1.jpg").arg(id);
        gateway.routeGet(path, [](const MavuGatewayCall&) { return MavuGatewayReply::success(); });
        gateway.setFault(path, MavuGatewayFault::raw(200, posterJpeg(i), "image/jpeg"));
        model.movies.prepend(
            QJsonObject{{QStringLiteral("id"), id},
                        {QStringLiteral("title"), QString::fromUtf8("Фильм %1").arg(id)},
                        {QStringLiteral("year"), 2001 + i % 24},
                        {QStringLiteral("genre_id"), 1 + i % 4},
                        {QStringLiteral("type"), QStringLiteral("movie")},
                        {QStringLiteral("rating"), 7.5},
                        {QStringLiteral("duration"), 95},
                        {QStringLiteral("poster"), gateway.baseUrl() + path}});
      }
    });
    state.ResumeTiming();
    MoviesScreen screen(service.services, QString(), MavuCinemaSection::movies,
                        MavuCinemaTimings{40ms});
    screen.resize(1280, 720);
    screen.show();
    if (!spinUntil([&] { return settled(screen); })) return state.SkipWithError("first page");
    // The page's first frame is opening it, not decoding.
    screen.repaint();
    QApplication::processEvents();
    QScrollBar* bar = screen.scrollArea()->verticalScrollBar();
    const auto allShown = [&] {
      int ours = 0;
      for (const MavuMovieRecord& item : screen.catalogue().items())
        if (item.id >= 900) ++ours;
      return ours >= kPosters;
    };
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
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
      if (!screen.catalogue().loading()) bar->setValue(std::min(bar->maximum(), bar->value() + 24));
      const bool done = allShown() && bar->value() >= bar->maximum() && clock.elapsed() > 3000;
      if (done || clock.elapsed() > 60000) loop.quit();
    });
    watch.start();
    frames.start();
    loop.exec();
    state.counters["longest_stall_ms"] = double(longest) / 1e6;
    state.counters["longest_ui_work_ms"] = double(longestWork) / 1e6;
    state.counters["posters_listed"] = allShown() ? kPosters : 0;
  }
}
BENCHMARK(BM_PosterDecodeStall)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
