// The brain of a build without the AI chat: the AI is switched off, nothing
// is learnt or remembered, and a question fails with the AI's absence. The
// assistant still runs its commands and its small talk.
#pragma once

#include "services/assistant/mavu_assistant_brain.h"

class MavuLocalAssistantBrain : public MavuAssistantBrain {
  Q_OBJECT

 public:
  using MavuAssistantBrain::MavuAssistantBrain;

  bool requestInFlight() const override { return false; }
  bool aiEnabled() const override { return false; }
  bool programming() const override { return false; }
  bool awaitingLearningTopic() const override { return false; }
  QCoro::Task<void> load() override;
  qint64 beginAppTurn(const QString&) override { return 0; }
  void finishAppTurn(qint64, const QString&, bool, bool) override {}
  QCoro::Task<std::optional<QString>> rememberRequest(QString text) override;
  QCoro::Task<std::optional<QString>> learningRequest(QString text, IsCurrent isCurrent) override;
  QCoro::Task<void> teach(QString phrase, QString command) override;
  QString expand(const QString& phrase) const override { return phrase; }
  bool continuesAnswer(const QString&) const override { return false; }
  bool codingRequest(const QString&) const override { return false; }
  QCoro::Task<MavuAssistantBrainAnswer> ask(QString text, IsCurrent isCurrent,
                                            bool recordMessages) override;
  QCoro::Task<void> sendChat(QString text, QString photoId) override;
  void record(const QString&, const QString&, qint64, const std::optional<QString>&) override {}
  void cancel() override {}
  void dispose() override {}
  QString failureMessage(const std::exception_ptr& failure) const override;
};
