// The shared microphone block: while its count is above 0 the voice
// assistant keeps its wake-word listener off, so that another feature can
// record. Every block is paired with one release. UI thread only.
#pragma once

#include <QObject>

#include <QCoro/QCoroTask>

class MavuAssistantMic : public QObject {
  Q_OBJECT
 public:
  static MavuAssistantMic& instance();
  int blocks() const { return _blocks; }

 Q_SIGNALS:
  // The assistant follows the count through this.
  void blocksChanged(int blocks);

 private:
  friend QCoro::Task<> blockMavuAssistantMic();
  friend void releaseMavuAssistantMic();
  int _blocks = 0;
};

// Raises the count at once; completes when the assistant has let go of the
// microphone (after one turn of the event loop when no assistant listens).
QCoro::Task<> blockMavuAssistantMic();
// Lowers the count, never below 0.
void releaseMavuAssistantMic();
inline int mavuAssistantMicBlocks() { return MavuAssistantMic::instance().blocks(); }
