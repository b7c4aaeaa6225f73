// The shared microphone block: while its count is above 0 the voice
// assistant keeps its wake-word listener off, so that another feature can
// record. A block is a move-only hold that lowers the count exactly once, on
// release() or when it goes away, so a stray or repeated release of one
// feature cannot let the assistant listen while another still records.
// UI thread only.
#pragma once

#include <QObject>

#include <QCoro/QCoroTask>

#include <functional>

class MavuAssistantMicHold;

class MavuAssistantMic : public QObject {
  Q_OBJECT
 public:
  // What a block waits for once the count is up: the assistant stopping its
  // listener and any speech recognition it still cancels.
  using LetGo = std::function<QCoro::Task<>()>;

  static MavuAssistantMic& instance();
  int blocks() const { return _blocks; }
  // The assistant fills this while it exists and empties it when it goes.
  void setLetGo(LetGo letGo) { _letGo = std::move(letGo); }

 Q_SIGNALS:
  // The assistant follows the count through this.
  void blocksChanged(int blocks);

 private:
  friend class MavuAssistantMicHold;
  friend QCoro::Task<MavuAssistantMicHold> blockMavuAssistantMic();
  void change(int by);
  int _blocks = 0;
  LetGo _letGo;
};

class MavuAssistantMicHold {
 public:
  // Holds nothing.
  MavuAssistantMicHold() = default;
  MavuAssistantMicHold(MavuAssistantMicHold&& other) noexcept;
  MavuAssistantMicHold& operator=(MavuAssistantMicHold&& other) noexcept;
  MavuAssistantMicHold(const MavuAssistantMicHold&) = delete;
  MavuAssistantMicHold& operator=(const MavuAssistantMicHold&) = delete;
  ~MavuAssistantMicHold();

  bool held() const { return _held; }
  // Lowers the count when this still holds; nothing otherwise.
  void release();

 private:
  friend QCoro::Task<MavuAssistantMicHold> blockMavuAssistantMic();
  bool _held = false;
};

// Raises the count at once; completes with the hold when the assistant has
// let go of the microphone (after one turn of the event loop when no
// assistant listens). A task dropped before it completes still runs to its
// end, and then releases the hold nobody took.
QCoro::Task<MavuAssistantMicHold> blockMavuAssistantMic();
inline int mavuAssistantMicBlocks() { return MavuAssistantMic::instance().blocks(); }
