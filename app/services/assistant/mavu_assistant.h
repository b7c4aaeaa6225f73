// The voice assistant of the signed-in home: takes a spoken or typed phrase,
// decides whether it confirms a proposal, teaches or asks the memory, is an
// app command, small talk or a question for the AI, has a command carried out
// by the executor, and answers with a short text that it shows and speaks.
// It owns the wake-word listener, the dialogue, the companion and background
// listening. Work that the user can overtake carries a generation, checked
// after every await; the spoken reply is one slot. All limits run on an
// injectable clock. UI thread.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "services/assistant/mavu_assistant_background.h"
#include "services/assistant/mavu_assistant_brain.h"
#include "services/assistant/mavu_assistant_clock.h"
#include "services/assistant/mavu_step_chain.h"
#include "services/assistant/mavu_wake_listener.h"
#include "services/assistant_language/mavu_assistant_command.h"
#include "services/assistant_language/mavu_assistant_dialogue.h"
#include "services/assistant_language/mavu_companion.h"
#include "services/tour/mavu_tour_voice.h"
#include "services/tour/mavu_waiter.h"

class MavuMediaPlayer;

struct MavuAssistantReply {
  // The reply key naming a recorded sound; none: shown, not spoken.
  std::optional<QString> clip;
  // The dialogue question the reply asks.
  std::optional<MavuAssistantAction> question;
  QStringList suggestions;
  QString text;
};

// The reply that asks for a missing argument; the executor uses it too.
MavuAssistantReply mavuAssistantClarification(MavuAssistantAction action,
                                              std::optional<QString> message = std::nullopt);

// Whether the application counts as in the foreground: only while it is the
// active one. A shown window behind others is not, so speech is not decoded
// behind other windows unless background listening runs.
inline bool mavuAssistantForeground(Qt::ApplicationState state) {
  return state == Qt::ApplicationActive;
}

struct MavuAssistantTimings {
  std::chrono::milliseconds replyEcho{850};
  std::chrono::milliseconds expression{3000};
  std::chrono::milliseconds followup{8000};
  // While an answer or a mood is awaited.
  std::chrono::milliseconds followupAnswer{12000};
  // More time while the user is still speaking when the window ends.
  std::chrono::milliseconds followupSpeaking{6000};
  std::chrono::milliseconds question{45000};
  std::chrono::milliseconds proposal{45000};
  std::chrono::milliseconds executor{60000};
  std::chrono::milliseconds reply{12000};
  std::chrono::milliseconds aiReply{90000};
  std::chrono::milliseconds pushToTalk{6000};
  std::chrono::milliseconds voiceChatTurn{30000};
};

class MavuAssistant : public QObject {
  Q_OBJECT

 public:
  using IsCurrent = std::function<bool()>;
  using Executor = std::function<QCoro::Task<MavuAssistantReply>(MavuAssistantCommand, IsCurrent)>;
  using Feedback = std::function<void(const QString&)>;
  using ListenerFactory = std::function<std::unique_ptr<MavuWakeListener>()>;

  static const QString kWakeKey;
  static const QString kBackgroundKey;

  struct Parts {
    // Empty: the product's listener.
    ListenerFactory listener;
    std::shared_ptr<MavuAssistantClock> clock;
    MavuAssistantTimings timings;
    // The folder of the reply sounds (<key>.wav); empty: data/assets/mavu_assistant
    // beside the program.
    QString replySounds;
  };

  MavuAssistant(MavuAssistantBrain* brain, Executor executor, Feedback feedback,
                MavuTourVoice* voice, Parts parts = {}, QObject* parent = nullptr);
  ~MavuAssistant() override;

  // The assistant made last and not yet disposed; none otherwise.
  static MavuAssistant* active();

  const std::optional<QString>& message() const { return _message; }
  const std::optional<QString>& heardText() const { return _heardText; }
  const QStringList& suggestions() const { return _suggestions; }
  const std::optional<QString>& replyTitle() const { return _replyTitle; }
  MavuCompanionExpression expression() const { return _expression; }
  bool enabled() const { return _enabled; }
  bool foreground() const { return _foreground; }
  bool backgroundEnabled() const { return _backgroundEnabled; }
  bool backgroundRunning() const { return _backgroundRunning; }
  bool backgroundSyncing() const { return _backgroundSyncing; }
  const std::optional<QString>& backgroundError() const { return _backgroundError; }
  bool voiceChatActive() const { return _voiceChatActive; }
  MavuAssistantBrain* brain() const { return _brain; }
  MavuTourVoice* voice() const { return _voice; }
  MavuWakeListener* wake() const { return _wake.get(); }
  bool disposed() const { return _disposed; }

  bool busy() const;
  bool thinking() const;
  bool listening() const;
  bool hearingWakeWord() const;
  bool isAvailable() const;
  bool awaitingAnswer() const;
  bool awaitingMood() const;
  std::optional<QString> liveTranscript() const;
  // A reply is being spoken.
  bool speaking() const { return _prompt != nullptr; }
  bool followupOpen() const { return _followupTimer.active(); }

  QCoro::Task<void> submit(QString text);
  QCoro::Task<void> submitChat(QString text, std::optional<QString> photoId = std::nullopt);
  void cancelRequest();
  QCoro::Task<void> readReply(QString text);
  void stopReply();
  QCoro::Task<void> pushToTalk();
  QCoro::Task<std::optional<QString>> startVoiceChat();
  void endVoiceChat();

  QCoro::Task<void> restore();
  QCoro::Task<void> setEnabled(bool value);
  QCoro::Task<void> setBackgroundEnabled(bool value);
  void setForeground(bool value);
  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  struct Proposal {
    QString command;
    qint64 expiresMs;
    QString phrase;
  };
  struct Resolution;

  bool canCaptureWake() const;
  bool shouldListen() const;
  bool current(int generation) const;
  bool matchesReply(const QString& text) const;
  void refreshMicrophone();
  void notify();
  void emitChanged();

  QCoro::Task<void> submitPhrases(QStringList phrases, bool chat = false,
                                  std::optional<QString> hint = std::nullopt, bool spoken = false);
  QCoro::Task<void> resolveRequest(QStringList phrases, bool spoken, std::optional<QString> hint,
                                   int generation, bool chat);
  void finishRequest(int generation);
  MavuAssistantReply assistantHint(const QString& text, const QString& key,
                                   const QString& phrase) const;
  QCoro::Task<void> speak(QString text, QString key, int generation);
  QCoro::Task<void> playReply(QString text, QString key, std::shared_ptr<MavuWaiter<bool>> prompt);
  void cancelPrompt();
  void retainReplyEcho();
  void clearReplyEcho();

  void interruptInteraction();
  void interruptPendingRequest();
  void interruptSpokenReply();

  void heard(const QStringList& alternatives, bool prefixHeard, bool wakeHeld);
  void wakeChanged();
  void waitForCommand(bool repeat = false);
  void openFollowupWindow();
  void followupEnded(bool extended);
  void clearFollowup();

  QCoro::Task<void> letGoOfMicrophone();
  void microphoneChanged();
  void brainChanged();
  void heartbeat(int count);
  QCoro::Task<void> syncBackground(bool requestPermission = false);
  QCoro::Task<void> runBackgroundSync(bool requestPermission);
  void backgroundStopped(bool byUser);
  QString backgroundStatusText() const;
  void storeSwitches(bool wakeSwitch);

  QPointer<MavuAssistantBrain> _brain;
  Executor _executor;
  Feedback _feedback;
  QPointer<MavuTourVoice> _voice;
  std::shared_ptr<MavuAssistantClock> _clock;
  MavuAssistantTimings _timings;
  QString _replySounds;
  std::unique_ptr<MavuWakeListener> _wake;
  MavuAssistantDialogue _dialogue;
  MavuCompanion _companion;
  MavuAssistantBackground _background;

  std::optional<QString> _message;
  std::optional<QString> _heardText;
  QStringList _suggestions;
  std::optional<QString> _replyTitle;
  MavuCompanionExpression _expression = MavuCompanionExpression::neutral;
  bool _enabled = false;
  bool _foreground = false;
  bool _backgroundEnabled = false;
  bool _backgroundRunning = false;
  bool _backgroundSyncing = false;
  std::optional<QString> _backgroundError;
  bool _voiceChatActive = false;

  int _generation = 0;
  bool _working = false;
  bool _chatRequest = false;
  bool _capturing = false;
  bool _addressed = false;
  bool _wakeNoticed = false;
  std::shared_ptr<MavuWaiter<bool>> _prompt;
  std::optional<QString> _replyEcho;
  bool _replyNamesWake = false;
  std::optional<QString> _bargeInEcho;
  std::optional<Proposal> _proposal;
  int _voiceChatGeneration = 0;
  bool _enabledTouched = false;
  bool _backgroundTouched = false;
  std::optional<QString> _backgroundStatus;
  MavuStepChain _backgroundSync;
  std::unique_ptr<MavuMediaPlayer> _replyPlayer;
  std::optional<QSet<QString>> _assets;
  bool _disposed = false;

  MavuAssistantTimer _followupTimer;
  MavuAssistantTimer _questionTimer;
  MavuAssistantTimer _expressionTimer;
  MavuAssistantTimer _echoTimer;
  QTimer _notifyTimer;
};
