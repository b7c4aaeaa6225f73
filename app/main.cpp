// The application's entry point, called by the program once at start.
#include <QtWidgets/QWidget>

#include "engine/app_entry.h"
#include "entry/placeholder_root.h"

MAVU_APP_EXPORT QWidget* mavu_app_main(int argc, const char* const* argv,
                                       mavu::engine::BinaryMessenger* messenger) {
  return createPlaceholderRoot(mavu::engine::entryArgumentList(argc, argv), messenger);
}
