#include "base/mavu_assistant_mic.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

#include <utility>

MavuAssistantMic& MavuAssistantMic::instance() {
  static MavuAssistantMic mic;
  return mic;
}

void MavuAssistantMic::change(int by) {
  _blocks += by;
  Q_EMIT blocksChanged(_blocks);
}

MavuAssistantMicHold::MavuAssistantMicHold(MavuAssistantMicHold&& other) noexcept
    : _held(std::exchange(other._held, false)) {}

MavuAssistantMicHold& MavuAssistantMicHold::operator=(MavuAssistantMicHold&& other) noexcept {
  if (this != &other) {
    release();
    _held = std::exchange(other._held, false);
  }
  return *this;
}

MavuAssistantMicHold::~MavuAssistantMicHold() { release(); }

void MavuAssistantMicHold::release() {
  if (!std::exchange(_held, false)) return;
  MavuAssistantMic::instance().change(-1);
}

QCoro::Task<MavuAssistantMicHold> blockMavuAssistantMic() {
  MavuAssistantMic& mic = MavuAssistantMic::instance();
  MavuAssistantMicHold hold;
  hold._held = true;
  mic.change(+1);
  // The assistant stops its listener on the change; yield once so that it can.
  QTimer turn;
  turn.setSingleShot(true);
  turn.start(0);
  co_await turn;
  if (mic._letGo) {
    // A copy: the assistant may go, and empty the slot, while this waits.
    const MavuAssistantMic::LetGo letGo = mic._letGo;
    auto lettingGo = letGo();
    co_await std::move(lettingGo);
  }
  co_return std::move(hold);
}
