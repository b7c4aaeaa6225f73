// Starts the application library and hosts the root widget it returns.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <memory>

#include "engine/engine_project.h"
#include "engine/plugin_registrar.h"
#include "engine/queued_binary_messenger.h"

class QWidget;

namespace mavu::engine {

class EngineView;

// The running application: its messenger, plug-ins and frame notifications.
class Engine {
 public:
  explicit Engine(EngineView* view);
  ~Engine();

  BinaryMessenger* messenger() { return &_messenger; }
  PluginRegistry& plugins() { return *_plugins; }

  // Called once, from the event loop, after the next frame of the view has
  // been painted; replaces an earlier callback that has not run yet.
  void setNextFrameCallback(std::function<void()> callback);
  // Lays out and repaints everything again after the system's fonts changed.
  void reloadSystemFonts();

  int framesPainted() const { return _frames; }

 private:
  friend class EngineView;
  void framePainted();

  QueuedBinaryMessenger _messenger;
  std::unique_ptr<PluginRegistry> _plugins;
  QPointer<EngineView> _view;
  std::function<void()> _nextFrame;
  int _frames = 0;
};

class ViewController {
 public:
  // Loads the project's application library, calls its entry point and
  // hosts the root widget in a view of the given size (logical pixels).
  // On any failure engine() and view() are null and error() says why.
  ViewController(int width, int height, const EngineProject& project);
  ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  Engine* engine() { return _engine.get(); }
  QWidget* view() const;
  const QString& error() const { return _error; }

  // Schedules a frame. While the view's window is hidden the frame is painted
  // off screen, so the first frame can be ready before the window shows.
  void forceRedraw();

 private:
  QString _error;
  QPointer<EngineView> _view;
  std::unique_ptr<Engine> _engine;
};

}  // namespace mavu::engine
