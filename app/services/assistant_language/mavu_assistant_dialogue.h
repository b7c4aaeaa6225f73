// A command often arrives in pieces: "позвони", the question "Кому
// позвонить?", then the answer; or the user corrects themself inside one
// utterance, or cancels at its end; and the recogniser offers several
// transcripts that may disagree. The dialogue keeps the action whose argument
// was asked for, with a deadline, and resolves each utterance into one command
// or none. The caller passes the moment in; the dialogue reads no clock.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

#include "services/assistant_language/mavu_assistant_command.h"

struct MavuAssistantSpeechResolution {
  std::optional<MavuAssistantCommand> command;
  // The alternatives disagree: ask the user to repeat instead of acting.
  bool ambiguous = false;
};

class MavuAssistantDialogue {
 public:
  static constexpr qint64 kAnswerWindowMs = 45'000;

  std::optional<MavuAssistantAction> pendingAction() const { return _pendingAction; }
  std::optional<QDateTime> deadline() const { return _deadline; }

  void expect(MavuAssistantAction action, const QDateTime& now);
  bool isWaiting(const QDateTime& now) const;
  void clear();

  std::optional<MavuAssistantCommand> resolve(const QString& text, const QDateTime& now,
                                              bool companionFollowup = false);
  // `alternatives` best first.
  MavuAssistantSpeechResolution resolveSpeech(const QStringList& alternatives, const QDateTime& now,
                                              bool companionFollowup = false);

  // One text on its own: with `pending`, a reply may answer that question;
  // `allowBareAnswer` lets a bare reply be the argument; `companionFollowup`
  // lets a mood answer count.
  static std::optional<MavuAssistantCommand> resolveText(const QString& text,
                                                         std::optional<MavuAssistantAction> pending,
                                                         bool allowBareAnswer = true,
                                                         bool companionFollowup = false);
  // The reply is a new request or question rather than an answer.
  static bool startsNewTopic(const QString& value, const QString& raw);
  // The answer part of a reply's command words.
  static QString answerValue(const QString& words);

 private:
  std::optional<MavuAssistantAction> waitingFor(const QDateTime& now) const;

  std::optional<MavuAssistantAction> _pendingAction;
  std::optional<QDateTime> _deadline;
};
