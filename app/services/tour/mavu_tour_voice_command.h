// The spoken commands of the tour card's microphone button.
#pragma once

#include <QtCore/QString>

#include <optional>

enum class MavuTourVoiceCommand {
  next,
  back,
  locate,
  repeat,
  steps,
  finish,
  greet,
  thanks,
  chat,
  help,
  feed,
  chats,
  friends,
  cinema,
  music,
  profile
};

// The command of a recognised phrase: the whole phrase, cleaned of case,
// punctuation, the product's name and "пожалуйста", must be one of the known
// phrases; none otherwise.
std::optional<MavuTourVoiceCommand> parseMavuTourVoiceCommand(const QString& text);
