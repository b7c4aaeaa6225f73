// The vocabulary of the assistant's command language: its actions, the parsed
// command, the normalised form every phrase is compared in, and the reading of
// volume levels from spoken or typed text. Pure functions, no state.
#pragma once

#include <QString>

#include <optional>

// The executor dispatches on the index and stores the names in usage records,
// so neither the order nor the names may change.
enum class MavuAssistantAction {
  openTab,
  openSettings,
  phoneSettings,
  phoneTorch,
  phoneVolume,
  notifications,
  back,
  tour,
  help,
  greeting,
  thanks,
  companion,
  cancel,
  play,
  searchMusic,
  wave,
  pause,
  resume,
  nextTrack,
  previousTrack,
  restartTrack,
  nowPlaying,
  volumeUp,
  volumeDown,
  setVolume,
  mute,
  playlists,
  downloads,
  playDownloads,
  openChat,
  audioCall,
  videoCall,
  searchCinema,
  createPhoto,
  analyzePhoto,
  createMusic,
};

inline constexpr int kMavuAssistantActionCount = 36;

// The value name alone ("openTab").
QString mavuAssistantActionName(MavuAssistantAction action);
// "MavuAssistantAction." followed by the value name.
QString mavuAssistantActionText(MavuAssistantAction action);
// Reads either form back; none for an unknown name.
std::optional<MavuAssistantAction> mavuAssistantActionFromName(const QString& name);

struct MavuAssistantCommand {
  MavuAssistantAction action;
  // Never absent: "" when the action takes none or none was given.
  QString argument;
};

// pause, resume, nextTrack, previousTrack, restartTrack and nowPlaying.
bool mavuAssistantIsPlaybackControl(MavuAssistantAction action);

// Lower case, "ё" as "е", each run of characters that are neither letters nor
// digits as one space, trimmed. Decomposed letters are composed first, so a
// combining mark never splits a word.
QString mavuAssistantWords(const QString& text);

// Normalised words without their leading hesitation sounds.
QString mavuAssistantWithoutHesitation(const QString& words);
// The utterance was nothing but hesitation.
bool mavuAssistantIsHesitation(const QString& text);

// The question asked when the action came without its argument; none for the
// actions that never ask.
std::optional<QString> mavuAssistantQuestion(MavuAssistantAction action);

// The level (0 to 100) that `phrase`, a part of the normalised command words,
// names, as its decimal text ("35", "12.5"); none when it names no level.
// Signs and decimal separators are read from `raw`, the text as said.
std::optional<QString> mavuAssistantCommandVolume(const QString& raw, const QString& phrase);
// A level written in words ("тридцати пяти", "половину"); none otherwise.
std::optional<int> mavuAssistantVolumeNumber(const QString& phrase);
