// Whether an utterance is addressed to the assistant by name, and how speech
// heard while the assistant itself speaks is rewritten so that its own voice,
// caught by the microphone, never becomes a command. The recogniser often
// mishears the short name, so a fixed list of misheard forms counts as well.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What follows a wake phrase at the start; "" for the bare wake phrase; none
// when the utterance does not open with it.
std::optional<QString> mavuAssistantWakeCommand(const QString& text);
// The raw text from a name standing after at least one word to the end; none
// otherwise (also for a name at the start).
std::optional<QString> mavuAssistantEmbeddedWakePhrase(const QString& text);
// A name form occurs anywhere in the text as whole words.
bool mavuAssistantMentionsWakeName(const QString& text);
// One alternative heard while the reply with the normalised `replyWords` was
// (just) spoken, rewritten; none keeps it unchanged.
std::optional<QString> mavuAssistantBargeInPhrase(const QString& alternative,
                                                  const QString& replyWords);
// Every alternative parses to the playback control the first one names.
bool mavuAssistantAgreesOnPlaybackControl(const QStringList& alternatives);
