// Small talk: who the assistant is, how it is doing, a joke, what to try next,
// a repeat of the last answer. The recognisers map normalised words to an
// intent; `MavuCompanion` answers it from fixed lines and remembers, for a
// short while, the last reply, the topic of the last command and whether it
// has just asked the user how they feel. The caller passes the moment in.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// The tour's mascot shows the companion's expressions: one enum for both.
#include "services/tour/mavu_companion_expression.h"

enum class MavuCompanionIntent {
  identity,
  creators,
  checkIn,
  talk,
  goodMood,
  lowMood,
  joke,
  suggest,
  repeat,
};

enum class MavuCompanionTopic { general, music, people, cinema };

// The value names, which travel as the argument of the companion command.
QString mavuCompanionIntentName(MavuCompanionIntent intent);
std::optional<MavuCompanionIntent> mavuCompanionIntentFromName(const QString& name);
// "MavuCompanionIntent.", "MavuCompanionExpression.", "MavuCompanionTopic." + the name.
QString mavuCompanionIntentText(MavuCompanionIntent intent);
QString mavuCompanionExpressionText(MavuCompanionExpression expression);
QString mavuCompanionTopicText(MavuCompanionTopic topic);

// The intent whose phrase equals the normalised words exactly.
std::optional<MavuCompanionIntent> mavuCompanionIntent(const QString& words);
// goodMood or lowMood for an answer to "how are you"; meaningful only while the
// companion waits for it.
std::optional<MavuCompanionIntent> mavuCompanionMoodAnswer(const QString& words);

struct MavuCompanionReply {
  QString clip;
  MavuCompanionExpression expression = MavuCompanionExpression::neutral;
  QStringList suggestions;
  QString text;
};

class MavuCompanion {
 public:
  static constexpr qint64 kMemoryMs = 120'000;
  static constexpr qint64 kMoodWaitMs = 35'000;

  MavuCompanionReply respond(MavuCompanionIntent intent, const QDateTime& now);
  void remember(const MavuCompanionReply& reply, const QDateTime& now,
                std::optional<MavuCompanionTopic> topic);
  void clear();
  bool awaitsMood(const QDateTime& now) const;

 private:
  struct Topic {
    MavuCompanionTopic topic;
    QDateTime expiry;
  };
  struct LastReply {
    MavuCompanionReply reply;
    QDateTime expiry;
  };

  MavuCompanionReply suggestion(const QDateTime& now) const;
  MavuCompanionReply repeated(const QDateTime& now) const;

  std::optional<Topic> _topic;
  std::optional<LastReply> _lastReply;
  std::optional<QDateTime> _moodUntil;
};
