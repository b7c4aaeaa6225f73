// GoogleTest entry for every suite: a QApplication exists before any test runs,
// so widgets, timers, sockets and QCoro tasks work on the test's own thread.
#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QThreadPool>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sanitizer/lsan_interface.h>

#include <chrono>
#include <cstdlib>
#include <thread>

// What the shared libraries allocate while they initialise (the areas' own
// static data too, as the sanitizer presets build them shared) is held for
// the whole run, and the leak check leaves it out: GLib makes its first quark
// block then and drops it on purpose when GStreamer's types pass 2048 quarks.
// The program's preinit entries run before any library constructor, its own
// constructors after them all; ignoring by thread costs nothing per
// allocation, unlike the slow unwinder a suppression by stack would need.
// Libraries opened later (plugins, drivers) are checked like the program.
namespace {
void ignoreLibraryInit(int, char**, char**) { __lsan_disable(); }
__attribute__((constructor(101))) void checkFromProgramInit() { __lsan_enable(); }
using PreinitEntry = void (*)(int, char**, char**);
__attribute__((section(".preinit_array"), used)) const PreinitEntry preinit = ignoreLibraryInit;

// Libraries opened while the suite ran (Mesa's driver under Xvfb, Qt's
// plugins such as its OpenSSL backend) are unloaded when the application goes;
// what their own data still pointed to would then be reported as lost. Every
// library stays mapped until the leak check.
void keepLibrariesMapped() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        if (info->dlpi_name && info->dlpi_name[0] == '/') {
          dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
        }
        return 0;
      },
      nullptr);
}

int threadCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

// The leak check stops every thread to read its stack; a thread that is
// ending at that moment (GStreamer's streaming threads end after their
// pipeline went) crashed the checker under load. The check waits until no
// thread has ended for a while, at most a few seconds.
// GLib keeps the threads of ended GStreamer pipelines idle in its pools and
// ends each some 15 s later, at any moment: asked here, they end now, before
// the wait below sees the count settle.
void endIdleGlibThreads() {
  using SetMaxUnused = void (*)(int);
  using StopUnused = void (*)();
  auto setMaxUnused =
      reinterpret_cast<SetMaxUnused>(dlsym(RTLD_DEFAULT, "g_thread_pool_set_max_unused_threads"));
  auto stopUnused =
      reinterpret_cast<StopUnused>(dlsym(RTLD_DEFAULT, "g_thread_pool_stop_unused_threads"));
  if (!setMaxUnused || !stopUnused) return;
  setMaxUnused(0);
  stopUnused();
}

void letEndingThreadsEnd() {
  using namespace std::chrono_literals;
  endIdleGlibThreads();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  int last = threadCount();
  auto steadySince = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    const int now = threadCount();
    if (now != last) {
      last = now;
      steadySince = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - steadySince >= 200ms) {
      return;
    }
  }
}
}  // namespace

// A UBSan report stops the suite even for the checks the asan preset lets
// resume so that its suppressions (tests/support/ubsan_qt.supp) can apply.
extern "C" const char* __ubsan_default_options();
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1"; }
#endif

int main(int argc, char** argv) {
#if defined(__SANITIZE_ADDRESS__)
  // After the application and the suite's statics are gone, before the check.
  std::atexit(letEndingThreadsEnd);
#endif
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("mavu-tests"));
  QCoreApplication::setApplicationName(QStringLiteral("mavu-tests"));
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // What the last test left queued (deferred deletions, the ends of waits on
  // objects that went) runs now, as the next test would have let it: the
  // leak check at exit then sees only what really stays.
  for (int round = 0; round < 100; ++round) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents)) break;
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The shared pool's threads end now, while the libraries they used are
  // whole: ended by the pool's static destructor they raced the libraries'
  // exit handlers, and OpenSSL's per-thread error queue of a thread ending
  // after OpenSSL's cleanup was reported as lost.
  QThreadPool::globalInstance()->waitForDone();
#if defined(__SANITIZE_ADDRESS__)
  keepLibrariesMapped();
#endif
  return result;
}
