// The contract between the program and the application library data/app.so.
//
// The library exports one C function, MAVU_APP_ENTRY_SYMBOL, of type
// MavuAppEntry. The program loads the library, calls the function once on the
// UI thread after the QApplication exists and embeds the widget it returns in
// its main window:
//
//   MAVU_APP_EXPORT QWidget* mavu_app_main(int argc, const char* const* argv,
//                                          mavu::engine::BinaryMessenger* messenger);
//
// - argv: the command-line arguments without the program path, argc of them,
//   each a NUL-terminated UTF-8 text (an argument that was not valid text
//   arrives empty);
// - messenger: the program's messenger for method channels; it stays valid
//   until the returned widget has been destroyed;
// - the result: the root widget, without a parent; the program takes
//   ownership. Null means the application cannot start: the program then
//   exits with code 1 without showing a window.
//
// The window appears once the root widget has painted its first frame. A root
// that needs time first (stored preferences) sets the dynamic property
// MAVU_HOLD_FRAMES_PROPERTY to true before it returns and back to false when
// it is ready; paints in between are not frames.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include "engine/binary_messenger.h"

class QWidget;

#define MAVU_APP_ENTRY_SYMBOL "mavu_app_main"
#define MAVU_APP_EXPORT extern "C" __attribute__((visibility("default")))
#define MAVU_HOLD_FRAMES_PROPERTY "mavuHoldFrames"

extern "C" {
typedef QWidget* (*MavuAppEntry)(int argc, const char* const* argv,
                                 mavu::engine::BinaryMessenger* messenger);
}

namespace mavu::engine {

inline constexpr const char* kHoldFramesProperty = MAVU_HOLD_FRAMES_PROPERTY;

// The entry arguments as texts, in order.
inline QStringList entryArgumentList(int argc, const char* const* argv) {
  QStringList list;
  for (int i = 0; i < argc; ++i) {
    list.append(QString::fromUtf8(argv[i]));
  }
  return list;
}

}  // namespace mavu::engine
