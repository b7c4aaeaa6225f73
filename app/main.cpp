// The application's entry point, called by the program once at start.
#include <QtWidgets/QWidget>

#include "engine/app_entry.h"
#include "screens/session/mavu_app.h"
#include "services/media_cache/mavu_device_storage.h"
#include "services/share/mavu_share_network.h"

MAVU_APP_EXPORT QWidget* mavu_app_main(int argc, const char* const* argv,
                                       mavu::engine::BinaryMessenger* messenger) {
  QWidget* root = mavuStartApplication(mavu::engine::entryArgumentList(argc, argv));
  // The messenger lives as long as the root: so does the channel over it.
  MavuDeviceStorage::install(messenger, root);
  MavuShareNetwork::install(messenger, root);
  return root;
}
