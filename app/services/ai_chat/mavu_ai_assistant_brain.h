// The AI brain of the assistant: every answer is a server job on the
// assistant endpoint (asked, polled until ready, released), and the account's
// conversation, memory notes, own phrases, analytics and knowledge live in
// one plain JSON record in the preferences store. Only one request runs at a
// time (`requestStatus` is the lock); `cancel` and later requests overtake a
// running one through the request generation, which every step after a wait
// tests. UI thread; its time runs on an injectable monotonic clock.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "services/ai_chat/mavu_assistant_context.h"
#include "services/ai_chat/mavu_assistant_job_rules.h"
#include "services/ai_chat/mavu_assistant_record.h"
#include "services/assistant/mavu_assistant_brain.h"
#include "services/assistant/mavu_assistant_clock.h"
#include "services/gateway/mavu_json.h"
#include "services/tour/mavu_waiter.h"

class MavuApi;
class MavuTranslation;

struct MavuAiAssistantBrainParts {
  // Empty: the system's.
  std::shared_ptr<MavuAssistantClock> clock;
  // The local date and time of messages and events; empty: the system's.
  std::function<QDateTime()> wallClock;
  // Names the account's keys; empty: MavuAccountStorage::accountName.
  std::function<QCoro::Task<std::optional<QString>>(MavuApi&)> accountName;
  // The signed-in user's id; empty: the one in the client's token.
  std::function<std::optional<QString>()> userId;
  // Empty: one of the brain's own over the client.
  std::shared_ptr<MavuTranslation> translation;
};

class MavuAiAssistantBrain : public MavuAssistantBrain {
  Q_OBJECT

 public:
  explicit MavuAiAssistantBrain(MavuApi& api, MavuAiAssistantBrainParts parts = {},
                                QObject* parent = nullptr);
  ~MavuAiAssistantBrain() override;

  // The voice assistant's side.
  bool requestInFlight() const override { return _requestStatus.has_value(); }
  bool aiEnabled() const override { return _record.ai; }
  bool programming() const override { return _record.programming; }
  bool awaitingLearningTopic() const override { return _awaitingTopic; }
  QCoro::Task<void> load() override;
  qint64 beginAppTurn(const QString& text) override;
  void finishAppTurn(qint64 turn, const QString& message, bool conversational, bool error) override;
  QCoro::Task<std::optional<QString>> rememberRequest(QString text) override;
  QCoro::Task<std::optional<QString>> learningRequest(QString text, IsCurrent isCurrent) override;
  QCoro::Task<void> teach(QString phrase, QString command) override;
  QString expand(const QString& phrase) const override;
  bool continuesAnswer(const QString& text) const override;
  bool codingRequest(const QString& text) const override;
  QCoro::Task<MavuAssistantBrainAnswer> ask(QString text, IsCurrent isCurrent,
                                            bool recordMessages) override;
  QCoro::Task<void> sendChat(QString text, QString photoId) override;
  void record(const QString& phrase, const QString& kind, qint64 elapsedMs,
              const std::optional<QString>& action) override;
  void cancel() override;
  void dispose() override;
  QString failureMessage(const std::exception_ptr& failure) const override;

  // The chat's side.
  const QList<QJsonObject>& messages() const { return _record.messages; }
  const QStringList& memory() const { return _record.memory; }
  const QList<QJsonObject>& events() const { return _record.events; }
  const QList<std::pair<QString, QString>>& aliases() const { return _record.aliases; }
  const QList<QJsonObject>& knowledge() const { return _record.knowledge; }
  const QString& webMode() const { return _record.web; }
  std::optional<QString> requestStatus() const override { return _requestStatus; }
  bool aiSwitchable() const override { return true; }
  // On the brain's clock.
  std::optional<qint64> requestStartedMs() const { return _requestStartedMs; }
  MavuAssistantClock& clock() const { return *_clock; }
  const std::optional<QString>& storageError() const { return _storageError; }
  const std::optional<QString>& jobId() const { return _jobId; }
  const QJsonArray& lastSources() const { return _lastSources; }
  bool answerTruncated() const { return _answerTruncated; }
  bool disposed() const { return _disposed; }
  bool loaded() const { return _loaded && !_loaded->pending(); }
  // The preference key of the record; none until loaded with an account.
  const std::optional<QString>& storageKey() const { return _storageKey; }
  qint64 recognized() const;

  // Saves the switch first; a switch that could not be saved stays as it was.
  QCoro::Task<void> setAiEnabled(bool value) override;
  QCoro::Task<void> setProgramming(bool value);
  QCoro::Task<void> setWebMode(QString mode);
  QCoro::Task<void> clearConversation();
  // The text and photo id of the question that led to an error message.
  std::optional<std::pair<QString, QString>> retryForError(const QJsonObject& error) const;
  QCoro::Task<void> remember(QString note);
  QCoro::Task<void> replaceMemory(QString oldNote, QString newNote);
  QCoro::Task<void> forgetMemory(QString note);
  QCoro::Task<void> forget(QString phrase);
  QCoro::Task<void> clearAnalytics();
  QCoro::Task<void> addGeneratedPhoto(QString prompt, QString photoId);
  void rememberReadySong(const QJsonObject& job);
  // A song job the chat announced: an app-answered turn with its card.
  QCoro::Task<void> addSongJob(QString text, QString jobId);
  QCoro::Task<QString> analyzeCommands(IsCurrent isCurrent = {});
  QCoro::Task<void> study(QString topic, IsCurrent isCurrent = {});
  // The phrase as own phrases are keyed.
  static QString normalizePhrase(const QString& text);

 private:
  struct Request {
    QString text;
    IsCurrent isCurrent;
    MavuAssistantPurpose purpose = MavuAssistantPurpose::general;
    bool chat = false;
    std::optional<QString> imageId;
    bool recordMessages = true;
    bool workspace = false;
  };
  struct AnswerContext {
    QJsonArray contextRefs;
    std::optional<QString> evidenceMode;
    QJsonArray images;
    QStringList taskContext;
    qint64 turn = 0;
  };
  struct NewMessage {
    bool context = false;
    QJsonArray contextRefs;
    std::optional<bool> conversational;
    std::optional<QString> evidenceMode;
    std::optional<QString> imageId;
    QJsonArray images;
    std::optional<QString> musicJobId;
    std::optional<QString> purpose;
    QJsonArray sources;
    QStringList taskContext;
    std::optional<qint64> turn;
  };
  using IsActive = std::function<bool()>;

  QCoro::Task<void> runLoad();
  QCoro::Task<MavuAssistantBrainAnswer> runAsk(Request request);
  MavuAssistantBrainAnswer takeReady(const QJsonObject& state, const Request& request,
                                     bool chatMode, std::optional<qint64> turn,
                                     std::optional<qint64> callerTurn,
                                     const QStringList& taskContext);
  QCoro::Task<QJsonObject> jobRequest(QString action, MavuOrderedObject payload, IsActive active,
                                      qint64 deadlineMs, QList<std::chrono::milliseconds> delays);
  QCoro::Task<QJsonObject> endpoint(MavuOrderedObject body);
  QCoro::Task<void> sleep(std::chrono::milliseconds delay);
  QJsonObject appendMessage(const QString& role, const QString& content, NewMessage extra);
  QJsonObject* messageOfTurn(qint64 turn, const QString& role);
  // Writes the whole record now; false (and the storage notice) on failure.
  bool save();
  // The same, raising the failure to the caller.
  void saveOrThrow();
  // Saves a changed list; on failure puts `before` back and raises.
  template <typename T>
  void keepOrUndo(T& field, T before);
  void notify();
  QString now() const;
  std::optional<QString> userId() const;
  QString purposeOf(const QString& text) const;

  MavuApi& _api;
  std::shared_ptr<MavuAssistantClock> _clock;
  std::function<QDateTime()> _wallClock;
  std::function<QCoro::Task<std::optional<QString>>(MavuApi&)> _accountName;
  std::function<std::optional<QString>()> _userId;
  std::shared_ptr<MavuTranslation> _translation;

  MavuAssistantRecord _record;
  std::shared_ptr<MavuWaiter<bool>> _loaded;
  std::optional<QString> _storageKey;
  std::optional<QString> _storageError;
  bool _disposed = false;
  bool _awaitingTopic = false;
  qint64 _turnCounter = 0;
  std::optional<QString> _commandAnalysis;

  std::optional<QString> _requestStatus;
  std::optional<qint64> _requestStartedMs;
  std::optional<QString> _jobId;
  int _generation = 0;
  QJsonArray _lastSources;
  QJsonArray _lastKnowledge;
  bool _answerTruncated = false;
  std::optional<AnswerContext> _pendingAnswerContext;
};
