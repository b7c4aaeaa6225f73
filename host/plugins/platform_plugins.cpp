#include "host/plugins/platform_plugins.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QtDebug>

#include <clocale>
#include <exception>

#include <qt6keychain/keychain.h>

namespace {

using mavu::engine::Plugin;
using mavu::engine::PluginRegistrar;

// A plug-in that only records what its registrar found.
class FacilityPlugin : public Plugin {
 public:
  explicit FacilityPlugin(QString detail) : _detail(std::move(detail)) {}
  const QString& detail() const { return _detail; }

 private:
  QString _detail;
};

bool add(PluginRegistrar* registrar, QString detail) {
  registrar->addPlugin(std::make_unique<FacilityPlugin>(std::move(detail)));
  return true;
}

// Push and app initialisation do not exist on this desktop: switched off.
bool registerFirebaseCore(PluginRegistrar* registrar) {
  return add(registrar, QStringLiteral("off"));
}

// Secrets go to the Secret Service through QtKeychain; a job per access, so
// nothing to start here.
bool registerSecureStorage(PluginRegistrar* registrar) {
  return add(registrar, QStringLiteral("qtkeychain %1").arg(QTKEYCHAIN_VERSION, 0, 16));
}

// The media libraries are not linked: each is opened when its feature first
// needs it (see mavu_lazy_library.h), so start-up maps none of them and runs
// none of their initialisers. Their registrars only say where they come from.
QString onFirstUse(MavuLazyLibrary& library) {
  return QStringLiteral("%1, opened on first use").arg(QString::fromStdString(library.fileName()));
}

// espeak-ng with its voice data, Russian voice.
bool registerTextToSpeech(PluginRegistrar* registrar) {
  return add(registrar, QStringLiteral("espeak-ng: ") + onFirstUse(mavuTextToSpeechLibrary()));
}

// GStreamer scans its plug-in registry on first initialisation, which takes a
// while and maps every plug-in it finds: left to the first call or recording.
bool registerWebRtc(PluginRegistrar* registrar) {
  return add(registrar,
             QStringLiteral("gstreamer webrtcbin: ") + onFirstUse(mavuGStreamerLibrary()));
}

// libmpv needs C number formatting in the process or it refuses to create a
// player; QApplication set the user's locale.
bool registerVideoLibraries(PluginRegistrar* registrar) {
  std::setlocale(LC_NUMERIC, "C");
  return add(registrar, QStringLiteral("mpv client api: ") + onFirstUse(mavuMediaPlayerLibrary()));
}

bool registerVideoPlayback(PluginRegistrar* registrar) {
  return add(registrar,
             QStringLiteral("libmpv render api: ") + onFirstUse(mavuMediaPlayerLibrary()));
}

bool registerAudioRecording(PluginRegistrar* registrar) {
  return add(registrar, QStringLiteral("gstreamer capture: ") + onFirstUse(mavuGStreamerLibrary()));
}

// Sharing hands files and texts to the desktop (clipboard, file manager).
bool registerSharing(PluginRegistrar* registrar) {
  return add(registrar, QStringLiteral("desktop"));
}

// The recogniser is loaded at first use from the folder beside the program.
bool registerSpeechToText(PluginRegistrar* registrar) {
  const QString folder =
      QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("vosk"));
  return add(registrar, QFileInfo(folder).isDir() ? folder : QStringLiteral("absent"));
}

// QDesktopServices opens links with the desktop's handler.
bool registerUrlLauncher(PluginRegistrar* registrar) {
  return add(registrar, QStringLiteral("desktop services"));
}

}  // namespace

MavuLazyLibrary& mavuTextToSpeechLibrary() {
  static MavuLazyLibrary library("libespeak-ng.so.1");
  return library;
}

MavuLazyLibrary& mavuGStreamerLibrary() {
  static MavuLazyLibrary library("libgstreamer-1.0.so.0");
  return library;
}

MavuLazyLibrary& mavuMediaPlayerLibrary() {
  static MavuLazyLibrary library("libmpv.so.2");
  return library;
}

std::vector<MavuPlatformPlugin> mavuPlatformPlugins() {
  return {
      {"firebase_core", registerFirebaseCore},     {"secure_storage", registerSecureStorage},
      {"text_to_speech", registerTextToSpeech},    {"webrtc", registerWebRtc},
      {"video_libraries", registerVideoLibraries}, {"video_playback", registerVideoPlayback},
      {"audio_recording", registerAudioRecording}, {"sharing", registerSharing},
      {"speech_to_text", registerSpeechToText},    {"url_launcher", registerUrlLauncher},
  };
}

std::vector<std::string> registerPlatformPlugins(mavu::engine::PluginRegistry& registry,
                                                 const std::vector<MavuPlatformPlugin>& plugins) {
  std::vector<std::string> failures;
  for (const MavuPlatformPlugin& plugin : plugins) {
    bool ok = false;
    try {
      ok = plugin.registerWith(registry.registrarForPlugin(plugin.name));
    } catch (const std::exception& e) {
      qWarning("plug-in %s failed: %s", plugin.name.c_str(), e.what());
    } catch (...) {
      qWarning("plug-in %s failed", plugin.name.c_str());
    }
    if (!ok) {
      failures.push_back(plugin.name);
    }
  }
  return failures;
}
