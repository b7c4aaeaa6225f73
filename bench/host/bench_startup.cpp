// How long a program takes to map its first window and how much memory it
// holds 8 s after its start, under an Xvfb of the benchmark's own. The
// program runs with an empty home (no session: the sign-in screen) and its
// site out of reach, so nothing but the start is measured.
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kMapLimit = std::chrono::seconds(60);
constexpr auto kResidentAfter = std::chrono::seconds(8);

// A private X server on the first free display number.
class PrivateDisplay {
 public:
  PrivateDisplay() {
    for (int number = 90; number < 140 && !_connection; ++number) {
      if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) continue;
      _name = QStringLiteral(":%1").arg(number);
      _server.start(QStringLiteral("Xvfb"), {_name, QStringLiteral("-screen"), QStringLiteral("0"),
                                             QStringLiteral("1366x800x24"),
                                             QStringLiteral("-nolisten"), QStringLiteral("tcp")});
      if (!_server.waitForStarted(5000)) throw std::runtime_error("Xvfb did not start");
      const auto until = Clock::now() + std::chrono::seconds(10);
      while (Clock::now() < until && _server.state() == QProcess::Running) {
        xcb_connection_t* connection = xcb_connect(_name.toLatin1().constData(), nullptr);
        if (!xcb_connection_has_error(connection)) {
          _connection = connection;
          break;
        }
        xcb_disconnect(connection);
        QThread::msleep(20);
      }
      if (!_connection) {
        _server.kill();
        _server.waitForFinished(2000);
      }
    }
    if (!_connection) throw std::runtime_error("no display could be started");
    _root = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(_connection, _root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(_connection);
  }

  ~PrivateDisplay() {
    xcb_disconnect(_connection);
    _server.terminate();
    if (!_server.waitForFinished(3000)) _server.kill();
    _server.waitForFinished(2000);
  }

  const QString& name() const { return _name; }

  // Forgets what was mapped before.
  void drain() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(_connection)) std::free(event);
  }

  // Waits for a top-level window that is no pop-up to be mapped.
  bool waitForMap(Clock::time_point until) {
    while (Clock::now() < until) {
      xcb_generic_event_t* event = xcb_poll_for_event(_connection);
      if (!event) {
        QThread::usleep(200);
        continue;
      }
      const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                          !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
      std::free(event);
      if (mapped) return true;
    }
    return false;
  }

 private:
  QProcess _server;
  QString _name;
  xcb_connection_t* _connection = nullptr;
  xcb_window_t _root = 0;
};

PrivateDisplay& display() {
  static PrivateDisplay shared;
  return shared;
}

std::optional<double> residentMiB(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (!line.startsWith("VmRSS:")) continue;
    const QByteArray kib = line.mid(6).trimmed().split(' ').value(0);
    return kib.toDouble() / 1024.0;
  }
  return std::nullopt;
}

void measureStart(benchmark::State& state, const char* program) {
  PrivateDisplay& screen = display();
  double residentSum = 0;
  for (auto _ : state) {
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), screen.name());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setStandardOutputFile(QProcess::nullDevice());
    screen.drain();
    const Clock::time_point started = Clock::now();
    child.start(QString::fromUtf8(program), {});
    if (!child.waitForStarted(10000)) {
      state.SkipWithError("the program did not start");
      break;
    }
    if (!screen.waitForMap(started + kMapLimit)) {
      child.kill();
      child.waitForFinished(5000);
      state.SkipWithError("no window was mapped");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        started + kResidentAfter - Clock::now());
    if (left.count() > 0) QThread::msleep(static_cast<unsigned long>(left.count()));
    const std::optional<double> resident = residentMiB(child.processId());
    child.terminate();
    if (!child.waitForFinished(5000)) {
      child.kill();
      child.waitForFinished(5000);
    }
    if (!resident) {
      state.SkipWithError("the program ended before its size was read");
      break;
    }
    residentSum += *resident;
  }
  state.counters["rss_MiB"] = benchmark::Counter(residentSum, benchmark::Counter::kAvgIterations);
}

void BM_BareQtWindow(benchmark::State& state) { measureStart(state, MAVU_BARE_WINDOW_PROGRAM); }
void BM_MavuFirstWindow(benchmark::State& state) { measureStart(state, MAVU_APP_PROGRAM); }

// One start each per run (8 s apiece); --benchmark_repetitions=N gives more,
// alternating the two so a busy machine weighs on both alike.
BENCHMARK(BM_BareQtWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MavuFirstWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
