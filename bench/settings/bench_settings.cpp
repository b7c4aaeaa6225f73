// A design switch with the interface page open restyles every window (target
// under 100 ms); a language switch re-texts the open language page (under
// 50 ms).
#include <QtCore/QDir>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include "base/mavu_launch.h"
#include "l10n/mavu_language_preferences.h"
#include "l10n/mavu_localizations.h"
#include "screens/settings/mavu_interface_settings.h"
#include "screens/settings/mavu_language_settings.h"
#include "services/preferences/mavu_preferences.h"
#include "services/session/mavu_services.h"
#include "theme/mavu_appearance.h"
#include "theme/mavu_theme_controller.h"

namespace {

void prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  const QString folder = QDir::temp().filePath(QStringLiteral("mavu_bench_settings"));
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

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
