// The program's window: hosts the engine's view of the application and owns
// the program's channels (disk space, hotspot).
#pragma once

#include <QtDBus/QDBusConnection>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_project.h"
#include "host/mavu_top_level_window.h"
#include "host/plugins/platform_plugins.h"

namespace mavu::engine {
class ViewController;
}
class MavuDeviceStorageChannel;
class MavuShareHotspot;

class MainWindow : public MavuTopLevelWindow {
  Q_OBJECT

 public:
  explicit MainWindow(const mavu::engine::EngineProject& project);
  ~MainWindow() override;

  // Before open(): the plug-ins to register (default: all platform plug-ins)
  // and the bus NetworkManager is reached on (default: the system bus).
  void setPlatformPlugins(std::vector<MavuPlatformPlugin> plugins) {
    _plugins = std::move(plugins);
  }
  void setNetworkBus(QDBusConnection bus) { _networkBus = bus; }

  mavu::engine::ViewController* viewController() const { return _viewController.get(); }
  // Names of plug-ins whose library could not be prepared.
  const std::vector<std::string>& failedPlugins() const { return _failedPlugins; }
  int fontReloads() const { return _fontReloads; }

 protected:
  bool onCreate() override;
  void onWindowDestroyed() override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void reloadFonts();
  void release();

  mavu::engine::EngineProject _project;
  std::vector<MavuPlatformPlugin> _plugins;
  std::optional<QDBusConnection> _networkBus;
  std::vector<std::string> _failedPlugins;
  std::unique_ptr<mavu::engine::ViewController> _viewController;
  std::unique_ptr<MavuShareHotspot> _hotspot;
  std::unique_ptr<MavuDeviceStorageChannel> _deviceStorage;
  bool _fontReloadPending = false;
  int _fontReloads = 0;
};
