// The application's small speech front, shared by the tour and the voice
// assistant: speaks a text with a local Russian voice and listens for one
// short spoken turn. Every say, listening turn, stop and voice choice begins
// a new turn; results of older turns are dropped, so the newest one wins.
// Nothing throws to callers but the voice list and the voice choice; every
// other failure becomes the message the tour card shows.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "services/tour/mavu_speech.h"
#include "services/tour/mavu_waiter.h"

enum class MavuTourVoiceActivity { idle, speaking, listening };

// The voice's limits; suites shorten them.
struct MavuTourVoiceTimings {
  std::chrono::milliseconds call{4000};
  std::chrono::milliseconds initialise{30000};
  // The synthesiser's engine coming up, once: not a call of its own.
  std::chrono::milliseconds start{30000};
  std::chrono::milliseconds preview{12000};
  std::chrono::milliseconds resultGrace{2000};
  std::chrono::milliseconds pause{2000};
  std::chrono::milliseconds turn{6000};
  // The unit of an utterance's limit (25..90 of them).
  std::chrono::milliseconds second{1000};
};

class MavuTourVoice : public QObject {
  Q_OBJECT

 public:
  using SynthesiserFactory = std::function<std::unique_ptr<MavuSpeechSynthesiser>()>;
  using RecogniserFactory = std::function<std::unique_ptr<MavuSpeechRecogniser>()>;

  static const QString kVoiceKey;
  static const QString kListenHint;

  MavuTourVoice(SynthesiserFactory synthesiser, RecogniserFactory recogniser,
                MavuTourVoiceTimings timings = {}, QObject* parent = nullptr);
  ~MavuTourVoice() override;

  MavuTourVoiceActivity activity() const { return _activity; }
  const std::optional<QString>& message() const { return _message; }
  int turn() const { return _turn; }
  bool disposed() const { return _disposed; }

  // Ends when the utterance ended, failed or was superseded. The caption is
  // shown while speaking and stays after.
  QCoro::Task<void> say(QString text, std::optional<QString> caption = std::nullopt);
  // The first candidate of one 6 s turn, or none.
  QCoro::Task<std::optional<QString>> listen();
  // Up to 4 candidate texts of one turn (empty when nothing usable was heard).
  QCoro::Task<QStringList> listenCandidates(QString hintText = kListenHint);
  QCoro::Task<QStringList> listenForTurn(QString prompt, std::chrono::milliseconds duration);
  // Ends speaking or listening at once.
  QCoro::Task<void> stop();
  void hint(const QString& text);
  // Ends when the speech recognition's cancellation that is under way has
  // finished; at once when none is.
  QCoro::Task<void> pendingRecognitionCancel();

  QCoro::Task<QList<QVariantMap>> availableLocalVoices();
  QCoro::Task<std::optional<QString>> selectedVoiceId();
  static QString voiceId(const QVariantMap& voice);
  QCoro::Task<void> selectVoice(QVariantMap voice);
  QCoro::Task<void> previewVoice(QVariantMap voice);
  // After this no platform result changes anything and nobody is told.
  void dispose();

  // Seconds an utterance of `text` may take: length / 9 + 8, within 25..90.
  static int utteranceLimit(const QString& text);

 Q_SIGNALS:
  void changed();

 private:
  using Kept = MavuWaiter<MavuOutcome<bool>>;

  void update(MavuTourVoiceActivity activity, std::optional<QString> message);
  bool current(int turn) const { return !_disposed && turn == _turn; }
  MavuSpeechSynthesiser* synthesiser();
  MavuSpeechRecogniser* recogniser();
  void finishUtterance(bool spoken);
  void heard(const QStringList& alternatives, bool final);
  // Ends the waiting listening turn and utterance.
  void releaseWaiters();
  QCoro::Task<void> stopPlatform();
  QCoro::Task<void> stopSynthesiser();
  QCoro::Task<void> cancelRecognition();
  QCoro::Task<bool> kept(std::shared_ptr<Kept> MavuTourVoice::*slot,
                         std::function<QCoro::Task<bool>()> start, const char* what);
  QCoro::Task<bool> preparedSynthesiser();
  QCoro::Task<bool> configuredVoice();
  QCoro::Task<bool> configureVoice();
  QCoro::Task<bool> initialisedRecogniser();

  SynthesiserFactory _makeSynthesiser;
  RecogniserFactory _makeRecogniser;
  MavuTourVoiceTimings _timings;
  std::unique_ptr<MavuSpeechSynthesiser> _synthesiser;
  std::unique_ptr<MavuSpeechRecogniser> _recogniser;
  std::shared_ptr<Kept> _prepared;
  std::shared_ptr<Kept> _configured;
  std::shared_ptr<Kept> _initialised;
  std::shared_ptr<MavuWaiter<bool>> _cancelling;
  std::shared_ptr<MavuWaiter<bool>> _utterance;
  std::shared_ptr<MavuWaiter<QStringList>> _listen;
  int _listenTurn = -1;
  int _turn = 0;
  bool _disposed = false;
  MavuTourVoiceActivity _activity = MavuTourVoiceActivity::idle;
  std::optional<QString> _message;
};
