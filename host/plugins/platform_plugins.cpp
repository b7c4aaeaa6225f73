#include "host/plugins/platform_plugins.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QThreadPool>
#include <QtCore/QtDebug>

#include <clocale>
#include <exception>
#include <mutex>

#include <espeak-ng/speak_lib.h>
#include <gst/gst.h>
#include <mpv/client.h>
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

// espeak-ng loads its voice data when speech is first asked for; here only
// the library is checked.
bool registerTextToSpeech(PluginRegistrar* registrar) {
  const char* path = nullptr;
  const char* version = espeak_Info(&path);
  if (!version) {
    return false;
  }
  return add(registrar, QStringLiteral("espeak-ng %1").arg(QLatin1String(version)));
}

// GStreamer scans its plug-in registry on first initialisation, which can take
// a while: done on a worker so start-up does not wait. gst_init_check is
// idempotent and serialised, so later callers simply find it done.
void initGStreamerInBackground() {
  static std::once_flag once;
  std::call_once(once, [] {
    QThreadPool::globalInstance()->start([] {
      GError* error = nullptr;
      if (!gst_init_check(nullptr, nullptr, &error)) {
        qWarning("GStreamer cannot start: %s", error ? error->message : "unknown error");
        if (error) {
          g_error_free(error);
        }
      }
    });
  });
}

bool registerWebRtc(PluginRegistrar* registrar) {
  initGStreamerInBackground();
  return add(registrar, QStringLiteral("gstreamer webrtcbin"));
}

// libmpv needs C number formatting in the process or it refuses to create a
// player; QApplication set the user's locale.
bool registerVideoLibraries(PluginRegistrar* registrar) {
  std::setlocale(LC_NUMERIC, "C");
  return add(registrar, QStringLiteral("mpv client api %1").arg(mpv_client_api_version()));
}

bool registerVideoPlayback(PluginRegistrar* registrar) {
  if (mpv_client_api_version() < MPV_MAKE_VERSION(1, 100)) {
    return false;
  }
  return add(registrar, QStringLiteral("libmpv render api"));
}

bool registerAudioRecording(PluginRegistrar* registrar) {
  initGStreamerInBackground();
  return add(registrar, QStringLiteral("gstreamer capture"));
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
