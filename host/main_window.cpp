#include "host/main_window.h"

#include <malloc.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtCore/QtDebug>

#include <chrono>

#include "engine/view_controller.h"
#include "host/channels/device_storage_channel.h"
#include "host/channels/mavu_share_hotspot.h"

namespace {

// Long enough for the first screen's entrance to have ended.
constexpr std::chrono::milliseconds kSettledAfterReveal{2000};

}  // namespace

MainWindow::MainWindow(const mavu::engine::EngineProject& project)
    : _project(project), _plugins(mavuPlatformPlugins()) {}

MainWindow::~MainWindow() {
  QCoreApplication::instance()->removeEventFilter(this);
  release();
}

bool MainWindow::onCreate() {
  if (!MavuTopLevelWindow::onCreate()) {
    return false;
  }
  const QRect area = clientArea();
  _viewController =
      std::make_unique<mavu::engine::ViewController>(area.width(), area.height(), _project);
  if (!_viewController->engine() || !_viewController->view()) {
    qWarning("%s", qPrintable(_viewController->error()));
    return false;
  }
  mavu::engine::Engine* engine = _viewController->engine();
  _failedPlugins = registerPlatformPlugins(engine->plugins(), _plugins);
  _hotspot = std::make_unique<MavuShareHotspot>(engine->messenger(),
                                                _networkBus.value_or(QDBusConnection::systemBus()));
  _deviceStorage = std::make_unique<MavuDeviceStorageChannel>(engine->messenger());
  embedContent(_viewController->view());
  engine->setNextFrameCallback([this] {
    reveal();
    // The C library keeps what the start freed (the first screen's entrance
    // pictures, the style sheet's parse) for later allocations; once the start
    // has settled it goes back to the system, about 2.7 MiB of resident size.
    QTimer::singleShot(kSettledAfterReveal, this, [] { malloc_trim(0); });
  });
  _viewController->forceRedraw();
  QCoreApplication::instance()->installEventFilter(this);
  return true;
}

void MainWindow::onWindowDestroyed() { release(); }

void MainWindow::release() {
  _deviceStorage.reset();
  _hotspot.reset();
  _viewController.reset();
}

void MainWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) {
    reloadFonts();
  }
  MavuTopLevelWindow::changeEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationFontChange) {
    reloadFonts();
  }
  return MavuTopLevelWindow::eventFilter(watched, event);
}

// One reload per burst of font events.
void MainWindow::reloadFonts() {
  if (_fontReloadPending) {
    return;
  }
  _fontReloadPending = true;
  QTimer::singleShot(0, this, [this] {
    _fontReloadPending = false;
    if (_viewController && _viewController->engine()) {
      _viewController->engine()->reloadSystemFonts();
      ++_fontReloads;
    }
  });
}
