#pragma once

#include <QString>

#include <optional>

// What a song job's phase tells the user: a short title, one sentence, and
// the step of the four-step strip (idea, sound, check, done) it lights up to.
struct MavuSongPhase {
  QString title;
  QString explanation;
  // 0..3; none for a phase that lights no step.
  std::optional<int> stage;

  // Any key outside the known phases, and none, reads as waiting in the queue.
  static MavuSongPhase of(const std::optional<QString>& key);
  static std::optional<int> stageOf(const std::optional<QString>& key);
};

// Whole seconds as the studio writes lengths: "45 с", "1 мин", "2 мин 30 с".
QString mavuSongTimeLabel(int seconds);
