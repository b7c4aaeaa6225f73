// A design switch with the interface page open restyles every window (target
// under 100 ms); a language switch re-texts the open language page (under
// 50 ms); reading and preparing a 24 MiB keyboard photo never holds the UI
// thread for more than 16 ms.
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <benchmark/benchmark.h>

#include <time.h>

#include "base/mavu_launch.h"
#include "l10n/mavu_language_preferences.h"
#include "l10n/mavu_localizations.h"
#include "screens/settings/mavu_interface_settings.h"
#include "screens/settings/mavu_keyboard_settings_screen.h"
#include "screens/settings/mavu_language_settings.h"
#include "screens/settings/mavu_settings_screen.h"
#include "services/appearance/mavu_appearance.h"
#include "services/appearance/mavu_keyboard_preferences.h"
#include "services/gateway/mavu_api.h"
#include "services/preferences/mavu_preferences.h"
#include "services/session/mavu_services.h"
#include "theme/mavu_theme_controller.h"

namespace {

QString benchFolder() { return QDir::temp().filePath(QStringLiteral("mavu_bench_settings")); }

void prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  const QString folder = benchFolder();
  QDir().mkpath(folder);
  MavuPreferences::useFileForTesting(QDir(folder).filePath(QStringLiteral("preferences.ini")));
  MavuLocaleController::instance().install();
  MavuThemeController::instance().install();
}

void BM_DesignSwitchRestyles(benchmark::State& state) {
  prepare();
  MavuApiOptions options;
  auto services = MavuServices::make(options);
  auto navigation = std::make_shared<MavuSettingsNavigation>();
  MavuInterfaceSettings page(services, navigation);
  page.resize(900, 1200);
  page.show();
  QCoreApplication::processEvents();
  const MavuDesign designs[] = {MavuDesign::SocialDark, MavuDesign::Brisola};
  int turn = 0;
  for (auto _ : state) {
    MavuAppearance::instance().showForTesting(designs[turn++ % 2]);
    page.grab();  // the restyled page painted once
  }
}
BENCHMARK(BM_DesignSwitchRestyles)->Unit(benchmark::kMillisecond);

void BM_LanguageSwitchRetexts(benchmark::State& state) {
  prepare();
  auto navigation = std::make_shared<MavuSettingsNavigation>();
  MavuLanguageSettings page(navigation);
  page.resize(640, 1400);
  page.show();
  QCoreApplication::processEvents();
  const QString codes[] = {QStringLiteral("kk"), QStringLiteral("en")};
  int turn = 0;
  for (auto _ : state) {
    auto selecting = MavuLanguagePreferences::instance().select(codes[turn++ % 2]);
    // The store is synchronous once loaded; the task has finished here.
    mavuLaunch(
        &page,
        [](QCoro::Task<bool> task) -> QCoro::Task<> {
          co_await std::move(task);
        }(std::move(selecting)),
        "Language switch");
    page.grab();
  }
}
BENCHMARK(BM_LanguageSwitchRetexts)->Unit(benchmark::kMillisecond);

// A photo of noise, stored without compression, just under the 24 MiB cap:
// the reader takes every chunk and the decoder has all 8.4 megapixels.
QString largePhoto() {
  const QString path = QDir(benchFolder()).filePath(QStringLiteral("photo_24mib.png"));
  if (QFileInfo(path).size() > 24'000'000) return path;
  QImage image(2800, 2990, QImage::Format_RGB888);
  QRandomGenerator random(7);
  for (int y = 0; y < image.height(); ++y) {
    random.fillRange(reinterpret_cast<quint32*>(image.scanLine(y)), image.width() * 3 / 4);
  }
  image.save(path, "PNG", 100);
  return path;
}

qint64 threadCpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The longest time between two turns of a 1 ms timer on the UI thread while
// the style page reads, prepares, stores and shows the picked photo: as wall
// time (which on a loaded machine includes waiting for a core) and as the UI
// thread's own processor time (the work that held it).
void BM_PhotoPickStall(benchmark::State& state) {
  prepare();
  const QString path = largePhoto();
  if (QFileInfo(path).size() > MavuKeyboardPreferences::kMaxInputBytes) {
    state.SkipWithError("the photo is over the cap");
    return;
  }
  MavuKeyboardPreferences::instance().setPhotoDirectoryForTesting(benchFolder());
  auto navigation = std::make_shared<MavuSettingsNavigation>();
  MavuKeyboardStyleSettings page(navigation);
  page.resize(700, 1200);
  page.show();
  QCoreApplication::processEvents();
  MavuKeyboardStyleSettings::setImagePicker(
      [path](QWidget*, const QString&) -> std::optional<QString> { return path; });
  qint64 longestWall = 0;
  qint64 longestBusy = 0;
  for (auto _ : state) {
    QEventLoop loop;
    QObject::connect(&page, &MavuKeyboardStyleSettings::photoDone, &loop, [&loop] {
      // The shown photo's first paint counts too.
      QTimer::singleShot(50, &loop, &QEventLoop::quit);
    });
    QElapsedTimer clock;
    qint64 lastWall = 0;
    qint64 lastBusy = threadCpuNanoseconds();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
      const qint64 wall = clock.nsecsElapsed();
      const qint64 busy = threadCpuNanoseconds();
      longestWall = qMax(longestWall, wall - lastWall);
      longestBusy = qMax(longestBusy, busy - lastBusy);
      lastWall = wall;
      lastBusy = busy;
    });
    QTimer::singleShot(0, &page, [&page] { page.photoTile()->click(); });
    clock.start();
    tick.start();
    loop.exec();
  }
  MavuKeyboardStyleSettings::setImagePicker({});
  if (!MavuKeyboardPreferences::instance().photo()) state.SkipWithError("no photo was stored");
  state.counters["longest_turn_ms"] = static_cast<double>(longestWall) / 1e6;
  state.counters["longest_busy_ms"] = static_cast<double>(longestBusy) / 1e6;
}
BENCHMARK(BM_PhotoPickStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
