// How long a program takes from its start to its first frame on screen (the
// first drawing into its mapped top-level window, as the X server's DAMAGE
// extension reports it) and how much memory it holds 8 s after its start,
// under an Xvfb of the benchmark's own. The program runs with an empty home
// (no session: the sign-in screen) and its site out of reach, so nothing but
// the start is measured. The time to the window's map is a counter beside it.
#include <X11/extensions/damagewire.h>
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/uio.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

namespace {

// The DAMAGE requests used here, as the protocol lays them out.
struct DamageQueryVersionRequest {
  // xcb writes majorOpcode and length when it sends, so callers leave both 0; minorOpcode must be
  // set, as sendDamageRequest reads it.
  uint8_t majorOpcode;
  uint8_t minorOpcode;
  uint16_t length;
  uint32_t majorVersion;
  uint32_t minorVersion;
};

struct DamageCreateRequest {
  uint8_t majorOpcode;
  uint8_t minorOpcode;
  uint16_t length;
  uint32_t damage;
  uint32_t drawable;
  uint8_t level;
  uint8_t pad[3];
};

// Holds just the start of the event, up to the drawable. It is read by casting xcb's event, so the
// offsets must match the wire.
struct DamageNotifyEvent {
  uint8_t responseType;
  uint8_t level;
  uint16_t sequence;
  uint32_t drawable;
};

// The name is what xcb asks the server for; the 0 is a slot xcb fills with an id of its own, so
// the object must not be const.
xcb_extension_t damageExtension = {DAMAGE_NAME, 0};

// Sends one request through xcb's low-level call. With isVoid false the returned sequence number
// serves to wait for the reply; with true the server sends none.
template <typename Request>
unsigned int sendDamageRequest(xcb_connection_t* connection, Request& request, bool isVoid) {
  xcb_protocol_request_t protocol{};
  protocol.count = 2;
  protocol.ext = &damageExtension;
  protocol.opcode = request.minorOpcode;
  protocol.isvoid = isVoid ? 1 : 0;
  // xcb_send_request may write to the two entries before the vector it gets, so the data starts at
  // index 2 and parts + 2 is passed.
  iovec parts[4];
  parts[2].iov_base = &request;
  parts[2].iov_len = sizeof(Request);
  parts[3].iov_base = nullptr;
  // Padding to a multiple of 4: a size of 12 or 16 gives 0, one of 13 would give 3.
  parts[3].iov_len = -parts[2].iov_len & 3;
  return xcb_send_request(connection, 0, parts + 2, &protocol);
}

struct StartTimes {
  std::chrono::duration<double> map{};
  std::chrono::duration<double> frame{};
};

using Clock = std::chrono::steady_clock;

constexpr auto kMapLimit = std::chrono::seconds(60);
// Counted from the start, not from the first frame, so programs that draw sooner or later within
// it are read at the same age.
constexpr auto kResidentAfter = std::chrono::seconds(8);

// A private X server on the first free display number.
class PrivateDisplay {
 public:
  // Tries the numbers 90 to 139 until a server takes a connection, then asks it to report new
  // top-level windows. Throws when no server can be used.
  PrivateDisplay() {
    for (int number = 90; number < 140 && !_connection; ++number) {
      if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) continue;
      _name = QStringLiteral(":%1").arg(number);
      _server.start(QStringLiteral("Xvfb"), {_name, QStringLiteral("-screen"), QStringLiteral("0"),
                                             QStringLiteral("1366x800x24"),
                                             QStringLiteral("-nolisten"), QStringLiteral("tcp")});
      if (!_server.waitForStarted(5000)) throw std::runtime_error("Xvfb did not start");
      const auto until = Clock::now() + std::chrono::seconds(10);
      // A server that exits, for instance because the number was taken meanwhile, ends the wait
      // early and the next number is tried.
      while (Clock::now() < until && _server.state() == QProcess::Running) {
        xcb_connection_t* connection = xcb_connect(_name.toLatin1().constData(), nullptr);
        if (!xcb_connection_has_error(connection)) {
          _connection = connection;
          break;
        }
        // xcb_connect returns an object even on failure, which still has to be released.
        xcb_disconnect(connection);
        QThread::msleep(20);
      }
      if (!_connection) {
        _server.kill();
        _server.waitForFinished(2000);
      }
    }
    if (!_connection) throw std::runtime_error("no display could be started");
    const xcb_query_extension_reply_t* damage =
        xcb_get_extension_data(_connection, &damageExtension);
    if (!damage || !damage->present) throw std::runtime_error("the display has no DAMAGE");
    // Extension events get their numbers from the server at run time, so the type to compare with
    // is known only here.
    _damageEvent = damage->first_event + XDamageNotify;
    DamageQueryVersionRequest version{0, X_DamageQueryVersion, 0, DAMAGE_MAJOR, DAMAGE_MINOR};
    const unsigned int asked = sendDamageRequest(_connection, version, false);
    std::free(xcb_wait_for_reply(_connection, asked, nullptr));
    _root = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data->root;
    // On the root this reports the creation and mapping of its direct children, the top-level
    // windows.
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

  // Waits for a top-level window that is no pop-up to be mapped and drawn
  // into: each such window is watched for damage from its creation on, so no
  // drawing comes before the watch.
  std::optional<StartTimes> waitForFirstFrame(Clock::time_point started, Clock::time_point until) {
    // Windows mapped so far; a drawing into one not yet mapped does not count.
    std::set<uint32_t> mapped;
    std::optional<StartTimes> times;
    while (Clock::now() < until) {
      xcb_generic_event_t* event = xcb_poll_for_event(_connection);
      if (!event) {
        // Polling keeps the deadline in force even when no events come, which a blocking wait
        // would not.
        QThread::usleep(100);
        continue;
      }
      const Clock::time_point now = Clock::now();
      // The top bit only marks events sent by another client, so it is masked off.
      const uint8_t type = event->response_type & 0x7f;
      if (type == XCB_CREATE_NOTIFY) {
        const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
        if (!created->override_redirect) {
          DamageCreateRequest watch{0,
                                    X_DamageCreate,
                                    0,
                                    xcb_generate_id(_connection),
                                    created->window,
                                    XDamageReportRawRectangles,
                                    {}};
          sendDamageRequest(_connection, watch, true);
          // xcb_poll_for_event does not flush, so without this the watch could stay in the output
          // buffer.
          xcb_flush(_connection);
        }
      } else if (type == XCB_MAP_NOTIFY) {
        const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
        if (!map->override_redirect) {
          mapped.insert(map->window);
          // Keeps the first map; the frame may then come from a window mapped later.
          if (!times) times = StartTimes{now - started, {}};
        }
      } else if (type == _damageEvent) {
        const auto* damage = reinterpret_cast<DamageNotifyEvent*>(event);
        if (times && mapped.count(damage->drawable)) {
          times->frame = now - started;
          std::free(event);
          return times;
        }
      }
      std::free(event);
    }
    return std::nullopt;
  }

 private:
  QProcess _server;
  QString _name;
  xcb_connection_t* _connection = nullptr;
  xcb_window_t _root = 0;
  uint8_t _damageEvent = 0;
};

// Started at first use and shared by both benchmarks; starting the server is not part of a
// measured time.
PrivateDisplay& display() {
  static PrivateDisplay shared;
  return shared;
}

// A line with 51200 kB gives 50. Empty when the process is gone or has no VmRSS line, as an ended
// one not yet reaped.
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
  double mapSum = 0;
  for (auto _ : state) {
    // A new home for each start, so nothing an earlier one saved there is found.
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
    // Events left by an earlier program must go before the clock starts, or its windows would
    // count as this one's.
    screen.drain();
    const Clock::time_point started = Clock::now();
    child.start(QString::fromUtf8(program), {});
    if (!child.waitForStarted(10000)) {
      state.SkipWithError("the program did not start");
      break;
    }
    const std::optional<StartTimes> times = screen.waitForFirstFrame(started, started + kMapLimit);
    if (!times) {
      child.kill();
      child.waitForFinished(5000);
      state.SkipWithError("no window was mapped and drawn");
      break;
    }
    // Only the time to the first frame is reported; the wait for the memory reading is left out.
    state.SetIterationTime(times->frame.count());
    mapSum += times->map.count() * 1000;
    // A first frame after 0.5 s leaves about 7.5 s to sleep; one after 8 s leaves nothing, and the
    // size is read at once.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        started + kResidentAfter - Clock::now());
    if (left.count() > 0) QThread::msleep(static_cast<unsigned long>(left.count()));
    const std::optional<double> resident = residentMiB(child.processId());
    child.terminate();
    if (!child.waitForFinished(5000)) {
      child.kill();
      child.waitForFinished(5000);
    }
    // Checked after the child has been ended, so leaving the loop does not leave it running.
    if (!resident) {
      state.SkipWithError("the program ended before its size was read");
      break;
    }
    residentSum += *resident;
  }
  state.counters["rss_MiB"] = benchmark::Counter(residentSum, benchmark::Counter::kAvgIterations);
  state.counters["map_ms"] = benchmark::Counter(mapSum, benchmark::Counter::kAvgIterations);
}

void BM_BareQtWindow(benchmark::State& state) { measureStart(state, MAVU_BARE_WINDOW_PROGRAM); }
void BM_MavuFirstWindow(benchmark::State& state) { measureStart(state, MAVU_APP_PROGRAM); }

// One start each per run (8 s apiece); --benchmark_repetitions=N gives more,
// and --benchmark_enable_random_interleaving=true (scripts/bench --report)
// runs the two in turns, so a busy machine weighs on both alike.
BENCHMARK(BM_BareQtWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MavuFirstWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
