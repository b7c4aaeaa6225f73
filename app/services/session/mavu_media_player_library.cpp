#include "services/session/mavu_media_player_library.h"

#include <QtCore/QLibrary>
#include <QtCore/QLoggingCategory>

#include <clocale>

namespace {
Q_LOGGING_CATEGORY(lcMedia, "mavu.media")
}

bool MavuMediaPlayerLibrary::initialize() {
  static const bool loaded = [] {
    std::setlocale(LC_NUMERIC, "C");
    QLibrary mpv(QStringLiteral("mpv"), 2);
    if (!mpv.load()) {
      qCWarning(lcMedia) << "libmpv is not available:" << mpv.errorString();
      return false;
    }
    return true;
  }();
  // Qt may have set the user's locale again since the first call.
  std::setlocale(LC_NUMERIC, "C");
  return loaded;
}
