#include "widgets/common/mavu_assistant_room.h"

MavuAssistantRoom& MavuAssistantRoom::instance() {
  static MavuAssistantRoom* room = new MavuAssistantRoom;  // lives as long as the process
  return *room;
}

void MavuAssistantRoom::setShown(bool shown) {
  if (_shown == shown) return;
  _shown = shown;
  Q_EMIT changed();
}
