// What a question carries besides its text, chosen from the stored
// conversation: the history of earlier turns (recent ones and older ones
// sharing words with the question, long messages shortened around those
// words), the task context of a revision, the purpose, and the follow-up
// tests. Pure functions over the message list; patterns compiled once.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

struct MavuAssistantTurn {
  QJsonObject reply;
  QJsonObject user;
};

// The turns whose user message and answer both belong to the context, oldest first.
QList<MavuAssistantTurn> mavuAssistantCompletedTurns(const QList<QJsonObject>& messages);

// {role, content} maps of at most 4 turns.
QList<QJsonObject> mavuAssistantHistory(const QList<QJsonObject>& messages, const QString& text,
                                        bool revises);

std::optional<QString> mavuAssistantContextTerm(const QString& word);
QSet<QString> mavuAssistantContextTerms(const QString& text);
// {role, content}, a content over 1,400 characters shortened around the terms.
QJsonObject mavuAssistantContextMessage(const QJsonObject& message, const QSet<QString>& terms);

// The task statements a revision of the last turn repeats (at most 4, bounded).
QStringList mavuAssistantTaskContext(const std::optional<MavuAssistantTurn>& turn);
// A text cut to `limit` code points around " … ".
QString mavuAssistantBounded(const QString& text, qsizetype limit);

bool mavuAssistantCodingRequest(const QString& text);
bool mavuAssistantProgrammingFollowUp(const QString& text);
bool mavuAssistantContinuesAnswer(const QList<QJsonObject>& messages, const QString& text);
// "programming" or "general".
QString mavuAssistantPurposeFor(const QList<QJsonObject>& messages, const QString& text,
                                bool programming);
// The English name of the language a request to translate the previous answer names.
std::optional<QString> mavuAssistantPreviousTranslationLanguage(const QString& text);
