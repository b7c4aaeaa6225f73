// Platform plug-ins: each is registered under its name with a registrar that
// gives it the messenger and the view, and keeps it alive with the engine.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/binary_messenger.h"

class QWidget;

namespace mavu::engine {

class Plugin {
 public:
  virtual ~Plugin() = default;
};

class PluginRegistrar {
 public:
  PluginRegistrar(BinaryMessenger* messenger, QWidget* view) : _messenger(messenger), _view(view) {}

  BinaryMessenger* messenger() const { return _messenger; }
  QWidget* view() const { return _view; }
  // Keeps the plug-in until the engine goes.
  void addPlugin(std::unique_ptr<Plugin> plugin) { _plugins.push_back(std::move(plugin)); }

 private:
  BinaryMessenger* _messenger;
  QWidget* _view;
  std::vector<std::unique_ptr<Plugin>> _plugins;
};

class PluginRegistry {
 public:
  PluginRegistry(BinaryMessenger* messenger, QWidget* view) : _messenger(messenger), _view(view) {}
  ~PluginRegistry() {
    // Later plug-ins may rely on earlier ones: release in reverse order.
    while (!_registrars.empty()) {
      _registrars.pop_back();
    }
  }

  PluginRegistrar* registrarForPlugin(const std::string& name) {
    _names.push_back(name);
    _registrars.push_back(std::make_unique<PluginRegistrar>(_messenger, _view));
    return _registrars.back().get();
  }

  // Names in the order they were registered.
  const std::vector<std::string>& registeredPlugins() const { return _names; }

 private:
  BinaryMessenger* _messenger;
  QWidget* _view;
  std::vector<std::string> _names;
  std::vector<std::unique_ptr<PluginRegistrar>> _registrars;
};

}  // namespace mavu::engine
