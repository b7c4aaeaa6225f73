// Text requests that look like commands but are meant for the AI: reworking,
// continuing or translating the previous answer, explanations and content to
// write. Also the example commands offered after an utterance no rule knew.
// Each takes the utterance as said and makes its command words first.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

bool mavuAssistantRevisesAnswer(const QString& text);
bool mavuAssistantShortContinuation(const QString& text);
// The programming language an answer revision asks for ("на питоне").
std::optional<QString> mavuAssistantCodeLanguage(const QString& text);
// The language, as said, into which the previous answer is to be translated.
std::optional<QString> mavuAssistantPreviousTranslationTarget(const QString& text);
bool mavuAssistantRequestsText(const QString& text);
// Two or three commands that fit the topic of the text.
QStringList mavuAssistantSuggestions(const QString& text);
