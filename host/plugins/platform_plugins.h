// The platform plug-ins the program registers with the engine, each a small
// registrar that prepares the library standing for a platform facility.
// Registration is cheap; work that takes time is left to first use.
#pragma once

#include <string>
#include <vector>

#include "engine/plugin_registrar.h"
#include "host/plugins/mavu_lazy_library.h"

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

// The libraries behind text-to-speech (espeak-ng), calls and recording
// (GStreamer) and video (libmpv), opened by the first feature that asks.
MavuLazyLibrary& mavuTextToSpeechLibrary();
MavuLazyLibrary& mavuGStreamerLibrary();
MavuLazyLibrary& mavuMediaPlayerLibrary();

// Registers each plug-in in order; returns the names of those that failed.
std::vector<std::string> registerPlatformPlugins(mavu::engine::PluginRegistry& registry,
                                                 const std::vector<MavuPlatformPlugin>& plugins);
