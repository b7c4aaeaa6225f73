/*
 * Loads the application library, hosts its root widget in an EngineView and turns the root's paint
 * events into frame notifications. The ViewController constructor links view and engine, hands the
 * engine's messenger to the entry point, and keeps both only if a root comes back. From then on
 * the view's event filter posts the root's paints to Engine::framePainted, which runs the pending
 * callback; paints made while kHoldFramesProperty is set are not reported.
 */
#include "engine/view_controller.h"

#include <QtCore/QEvent>
#include <QtCore/QLibrary>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QPaintEvent>
#include <QtWidgets/QLayout>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <string>
#include <vector>

#include "engine/app_entry.h"

namespace mavu::engine {

// Holds the application's root widget and reports its frames.
class EngineView : public QWidget {
 public:
  EngineView() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
  }

  void setEngine(Engine* engine) { _engine = engine; }

  void setRoot(QWidget* root) {
    _root = root;
    layout()->addWidget(root);
    root->installEventFilter(this);
    setFocusProxy(root);
  }

  QWidget* root() const { return _root; }

  // A hidden view may not have been laid out yet, so the layout is activated first. Rendering also
  // sends the root a paint event, which eventFilter reports like an on-screen frame.
  void renderOffscreen() {
    if (!_root) {
      return;
    }
    if (layout()) {
      layout()->activate();
    }
    const qreal ratio = devicePixelRatioF();
    QImage frame(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    render(&frame);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == _root && event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == kHoldFramesProperty &&
        !holdingFrames()) {
      // Released: paint the frame that was held back.
      QTimer::singleShot(0, this, [this] {
        if (!isVisible()) {
          renderOffscreen();
        } else if (_root) {
          _root->update();
        }
      });
    }
    if (watched == _root && event->type() == QEvent::Paint && _engine && !holdingFrames()) {
      // Report once the paint has finished.
      QTimer::singleShot(0, this, [this] {
        // The engine may have detached since this was posted, so the pointer is read again.
        if (_engine) {
          _engine->framePainted();
        }
      });
    }
    return QWidget::eventFilter(watched, event);
  }

 private:
  // An unset property reads as false, so nothing is held by default.
  bool holdingFrames() const { return _root && _root->property(kHoldFramesProperty).toBool(); }

  Engine* _engine = nullptr;
  QPointer<QWidget> _root;
};

Engine::Engine(EngineView* view)
    : _plugins(std::make_unique<PluginRegistry>(&_messenger, view)), _view(view) {}

// Detaches from the view first, so a report already posted finds no engine; the plug-ins go while
// the messenger they point to still exists.
Engine::~Engine() {
  if (_view) {
    _view->setEngine(nullptr);
  }
  _plugins.reset();
}

void Engine::setNextFrameCallback(std::function<void()> callback) {
  _nextFrame = std::move(callback);
}

void Engine::framePainted() {
  ++_frames;
  if (_nextFrame) {
    // Emptied before the call, so the callback can register the next one without it being cleared
    // afterwards.
    auto callback = std::move(_nextFrame);
    _nextFrame = nullptr;
    callback();
  }
}

void Engine::reloadSystemFonts() {
  if (!_view) {
    return;
  }
  QList<QWidget*> widgets = _view->findChildren<QWidget*>();
  widgets.prepend(_view);
  for (QWidget* widget : widgets) {
    widget->updateGeometry();
    widget->update();
  }
}

ViewController::ViewController(int width, int height, const EngineProject& project) {
  const QString path = project.applicationLibrary();
  // Never unloaded: the root widget, its handlers and Qt's type registrations
  // made by the library must outlive every use.
  QLibrary library(path);
  if (!library.load()) {
    _error = QStringLiteral("cannot load %1: %2").arg(path, library.errorString());
    return;
  }
  auto entry = reinterpret_cast<MavuAppEntry>(library.resolve(MAVU_APP_ENTRY_SYMBOL));
  if (!entry) {
    _error =
        QStringLiteral("%1 has no entry point %2").arg(path, QLatin1String(MAVU_APP_ENTRY_SYMBOL));
    return;
  }

  auto* view = new EngineView();
  view->resize(width, height);
  auto engine = std::make_unique<Engine>(view);
  view->setEngine(engine.get());

  std::vector<const char*> argv;
  for (const std::string& argument : project.entryArguments()) {
    argv.push_back(argument.c_str());
  }
  // Null-terminated like main's argv: two arguments make size 3 and a count of 2.
  argv.push_back(nullptr);

  QWidget* root = nullptr;
  try {
    root = entry(static_cast<int>(argv.size() - 1), argv.data(), engine->messenger());
  } catch (...) {
    root = nullptr;
  }
  if (!root) {
    _error = QStringLiteral("the application gave no root widget");
    // The engine's destructor still reaches the view, so it goes before the view.
    engine.reset();
    delete view;
    return;
  }
  view->setRoot(root);
  _view = view;
  _engine = std::move(engine);
}

ViewController::~ViewController() {
  // The root goes first: its channels unregister from the engine's messenger.
  delete _view.data();
  _engine.reset();
}

QWidget* ViewController::view() const { return _view.data(); }

void ViewController::forceRedraw() {
  if (!_view) {
    return;
  }
  if (_view->isVisible()) {
    _view->update();
    // Frames are reported from the root's paint event, so the root gets an update of its own.
    if (_view->root()) {
      _view->root()->update();
    }
    return;
  }
  // Posted, so visibility is checked again when it runs: a view shown meanwhile gets a normal
  // update instead.
  QTimer::singleShot(0, _view.data(), [view = _view] {
    if (view && !view->isVisible()) {
      view->renderOffscreen();
    } else if (view) {
      view->update();
    }
  });
}

}  // namespace mavu::engine
