// What the voice assistant asks of the AI brain: its per-account state, the
// learning, memory and own-phrase rules, the conversation turns of the chat,
// the analytics and the question itself. The AI chat's brain implements it;
// suites give a scripted one. UI thread.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

struct MavuAssistantBrainAnswer {
  QString text;
  // A command the AI proposes to carry out, as its text.
  std::optional<QString> command;
};

class MavuAssistantBrain : public QObject {
  Q_OBJECT

 public:
  using IsCurrent = std::function<bool()>;

  using QObject::QObject;

  // A request to the AI is in flight.
  virtual bool requestInFlight() const = 0;
  // The progress line shown while a request is in flight; none while idle.
  virtual std::optional<QString> requestStatus() const { return std::nullopt; }
  virtual bool aiEnabled() const = 0;
  // Whether the AI switch can be turned: a brain without an AI has none.
  virtual bool aiSwitchable() const { return false; }
  // Saves the AI switch; switching off cancels a running request. Fails when
  // the choice could not be saved.
  virtual QCoro::Task<void> setAiEnabled(bool value) {
    Q_UNUSED(value);
    throw std::logic_error("This brain has no AI to switch.");
    co_return;
  }
  virtual bool programming() const = 0;
  // The last learning reply asked for a topic.
  virtual bool awaitingLearningTopic() const = 0;

  // Reads the account's stored state.
  virtual QCoro::Task<void> load() = 0;
  // A chat turn opened with the user's text; its number.
  virtual int beginAppTurn(const QString& text) = 0;
  virtual void finishAppTurn(int turn, const QString& message, bool conversational, bool error) = 0;
  // The reply to a memory request ("запомни…"), none when it is none. Fails
  // with std::invalid_argument or MavuStateError carrying the text to show.
  virtual QCoro::Task<std::optional<QString>> rememberRequest(QString text) = 0;
  // The reply to a learning request, none when it is none; fails as above.
  virtual QCoro::Task<std::optional<QString>> learningRequest(QString text,
                                                              IsCurrent isCurrent) = 0;
  // Keeps `phrase` as the user's own words for `command`.
  virtual QCoro::Task<void> teach(QString phrase, QString command) = 0;
  // The command the user taught for `phrase`, else the phrase itself.
  virtual QString expand(const QString& phrase) const = 0;
  // The text goes on with the previous answer.
  virtual bool continuesAnswer(const QString& text) const = 0;
  virtual bool codingRequest(const QString& text) const = 0;
  // The AI's answer; `recordMessages` keeps the exchange in the conversation.
  virtual QCoro::Task<MavuAssistantBrainAnswer> ask(QString text, IsCurrent isCurrent,
                                                    bool recordMessages) = 0;
  // A chat question about an uploaded photo.
  virtual QCoro::Task<void> sendChat(QString text, QString photoId) = 0;
  // One request for the analytics: its phrase, kind, time and action name.
  virtual void record(const QString& phrase, const QString& kind, qint64 elapsedMs,
                      const std::optional<QString>& action) = 0;
  virtual void cancel() = 0;
  virtual void dispose() = 0;
  // The text a chat shows for a failure of `ask`.
  virtual QString failureMessage(const std::exception_ptr& failure) const = 0;

 Q_SIGNALS:
  void changed();
};
