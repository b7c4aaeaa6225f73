// The parser's last rules: playback control, tabs and sections, the fixed
// requests, small talk, and the cinema and music searches, ending with the
// catch-all request to play what follows a verb.
#pragma once

#include <QString>

#include <optional>

#include "services/assistant_language/mavu_assistant_command.h"

std::optional<MavuAssistantCommand> mavuAssistantPlaybackRules(const QString& words);
