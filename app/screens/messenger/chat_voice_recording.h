// Recording a voice message from the composer's media button: press and hold
// starts, letting go sends (350 ms and longer), sliding up locks, sliding
// left arms cancelling. The microphone block is held from the start until
// every way out, leaving the screen too. A recording stops and sends by
// itself before it could outgrow the upload's 25 MiB. While an audio
// interruption pauses the recorder, the time and the limit stand still.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointF>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

#include "base/mavu_assistant_mic.h"
#include "services/messenger/mavu_voice_recorder.h"

class ChatScreenState;

struct ChatVoiceTimings {
  std::chrono::milliseconds ticker{200};
  std::chrono::milliseconds shortest{350};
  // 64 kbit/s reaches 25 MiB after about 54 minutes; stop well before.
  std::chrono::milliseconds longest{50 * 60 * 1000};
};

class ChatVoiceRecording : public QObject {
  Q_OBJECT

 public:
  using RecorderFactory = std::function<std::unique_ptr<MavuVoiceRecorder>()>;

  ChatVoiceRecording(ChatScreenState& state, RecorderFactory recorders,
                     ChatVoiceTimings timings = {}, QObject* parent = nullptr);
  ~ChatVoiceRecording() override;

  // The button's gestures.
  void pressed();
  void dragged(QPointF offset);
  void released();
  // The pointer was lost (grab taken away): the recording is discarded.
  void pointerLost();
  // The locked bar's buttons.
  void finish(bool send);
  // The page is leaving: cancel whatever runs, release the block.
  void leave();

  bool starting() const { return _starting; }
  bool recording() const { return _recording; }
  bool locked() const { return _locked; }
  bool cancelArmed() const { return _cancelArmed; }
  bool finishing() const { return _finishing; }
  qint64 elapsedMs() const { return _elapsedMs; }
  bool interrupted() const { return _interrupted; }
  double level() const { return _level; }
  // "00:07", "125:00".
  static QString recordTime(qint64 ms);
  // The task of the last start or finish (suites wait for it).
  QCoro::Task<void> whenSettled();

 Q_SIGNALS:
  void changed();
  void settled();

 private:
  QCoro::Task<void> start();
  QCoro::Task<void> finishRecording(bool send);
  QCoro::Task<void> uploadCapture(QString path);
  void releaseMic();
  void reset();
  void setInterrupted(bool on);
  // Recorded time: since the start, without the interruptions.
  qint64 recordedMs() const;

  ChatScreenState& _state;
  RecorderFactory _recorders;
  ChatVoiceTimings _timings;
  std::unique_ptr<MavuVoiceRecorder> _recorder;
  QTimer _ticker;
  QTimer _limit;
  QElapsedTimer _startedAt;
  qint64 _interruptedMs = 0;
  bool _interrupted = false;
  bool _pressed = false;
  bool _starting = false;
  bool _recording = false;
  bool _locked = false;
  bool _cancelArmed = false;
  bool _finishing = false;
  MavuAssistantMicHold _micHold;
  bool _left = false;
  int _running = 0;
  qint64 _elapsedMs = 0;
  double _level = 0.12;
};
