// The application's entry point, called by the program once at start.
#include <QtWidgets/QWidget>

#include "engine/app_entry.h"
#include "screens/session/mavu_app.h"

MAVU_APP_EXPORT QWidget* mavu_app_main(int argc, const char* const* argv,
                                       mavu::engine::BinaryMessenger* /*messenger*/) {
  return mavuStartApplication(mavu::engine::entryArgumentList(argc, argv));
}
