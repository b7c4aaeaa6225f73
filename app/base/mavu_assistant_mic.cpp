#include "base/mavu_assistant_mic.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

MavuAssistantMic& MavuAssistantMic::instance() {
  static MavuAssistantMic mic;
  return mic;
}

QCoro::Task<> blockMavuAssistantMic() {
  MavuAssistantMic& mic = MavuAssistantMic::instance();
  ++mic._blocks;
  Q_EMIT mic.blocksChanged(mic._blocks);
  // The assistant stops its listener on the change; yield once so that it can.
  QTimer turn;
  turn.setSingleShot(true);
  turn.start(0);
  co_await turn;
}

void releaseMavuAssistantMic() {
  MavuAssistantMic& mic = MavuAssistantMic::instance();
  if (mic._blocks <= 0) return;
  --mic._blocks;
  Q_EMIT mic.blocksChanged(mic._blocks);
}
