// Commands as text, so that a failed comparison shows both sides readably.
#pragma once

#include <QString>

#include <optional>
#include <string>

#include "services/assistant_language/mavu_assistant_command.h"

// Both sides of a parser check become text in one form: `describe` prints a command as its name
// and argument, and `expected` builds the wanted command and passes it through `describe`.
inline QString u(const char* text) { return QString::fromUtf8(text); }

inline std::string describe(const std::optional<MavuAssistantCommand>& command) {
  if (!command) return "none";
  return (mavuAssistantActionName(command->action) + QStringLiteral("(") + command->argument +
          QStringLiteral(")"))
      .toStdString();
}

inline std::string expected(std::optional<MavuAssistantAction> action, const char* argument = "") {
  // No action means no command, whatever the argument says.
  if (!action) return "none";
  return describe(MavuAssistantCommand{*action, u(argument)});
}
