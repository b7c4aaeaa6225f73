// The platform plug-ins the program registers with the engine, each a small
// registrar that prepares the library standing for a platform facility.
// Registration is cheap; work that takes time is left to first use.
#pragma once

#include <string>
#include <vector>

#include "engine/plugin_registrar.h"

struct MavuPlatformPlugin {
  std::string name;
  // False (or a thrown exception) when the library cannot be prepared; the
  // program goes on without it.
  bool (*registerWith)(mavu::engine::PluginRegistrar* registrar);
};

// In registration order: the Firebase core first, then secure storage,
// text-to-speech, WebRTC, video libraries, video playback, audio recording,
// sharing, speech-to-text and the URL launcher.
std::vector<MavuPlatformPlugin> mavuPlatformPlugins();

// Registers each plug-in in order; returns the names of those that failed.
std::vector<std::string> registerPlatformPlugins(mavu::engine::PluginRegistry& registry,
                                                 const std::vector<MavuPlatformPlugin>& plugins);
