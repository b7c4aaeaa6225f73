// The rule-based parser: one utterance becomes a command, or none when it is no
// app command (small talk and questions go on to the companion and the AI).
// The rules run in a fixed order over the utterance's command words; several
// decide none on purpose, so that content requests reach the AI.
#pragma once

#include <QString>

#include <optional>

#include "services/assistant_language/mavu_assistant_command.h"

// The dialogue's resolution of one text with no question pending.
std::optional<MavuAssistantCommand> parseMavuAssistantCommand(const QString& text);

// The utterance without a trailing address, a wake phrase, hesitation, polite
// lead-ins and endings, normalised.
QString mavuAssistantCommandWords(const QString& text);
// The rules, in order, over `words`; `raw` is the text before normalisation,
// read where the rules need punctuation, quotes, digits or the whole request.
std::optional<MavuAssistantCommand> mavuAssistantParseCommandWords(const QString& words,
                                                                   const QString& raw);
// The words have the shape of a call or volume command, so a failed parse of
// them is a failed command rather than an ordinary phrase.
bool mavuAssistantRequiresValidArguments(const QString& words);
// An audio or video call to the recipient text; none when `spokenMode`
// contradicts a mode named at the end of the text.
std::optional<MavuAssistantCommand> mavuAssistantParseCall(
    const QString& recipientText, const std::optional<QString>& spokenMode);
// A recipient as said, cleaned; "" when no usable recipient was named.
QString mavuAssistantRecipient(const QString& text);
