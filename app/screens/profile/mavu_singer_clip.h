// A singer's clip as the header and the clips screen read it, and the clip
// slider's rules: its height, which clip comes next, when it animates, how
// far a drag must go, and the release card's track.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

#include "services/feed/mavu_feed_post.h"
#include "services/profile/mavu_singer_clip_item.h"

struct MavuSingerClip {
  QString title;
  // A media link, or "".
  QString thumbnail;
  MavuVideoSources sources;

  // `title` ("Музыкальный клип" without one), `video_thumbnail`, and the
  // feed's reading of `video_sources`.
  static MavuSingerClip fromItem(const MavuSingerClipItem& item);
  bool playable() const { return !sources.isEmpty(); }
  // The link of 240p, else 360p, else 480p, else of the quality the feed
  // starts with; empty without sources.
  QUrl preview() const;
  // The quality the full-screen player starts with, and its link.
  std::optional<QString> startQuality() const;
  QUrl link(const QString& quality) const;
};

// How long the slider waits before it moves on, and where the preview loops.
// Suites shorten the wait.
struct MavuSingerClipTimings {
  int advanceMs = 9000;
  double previewEndSeconds = 8;
};
MavuSingerClipTimings& mavuSingerClipTimings();

namespace mavu::singer {

// The share of the slider that must be on screen for it to animate.
constexpr double kVisibleShare = 0.55;
// A drag further than this moves one clip.
constexpr double kDragDistance = 32;

// The width × 0.52 within 176..320 px.
int sliderHeight(int width);
// (index + step) modulo count, wrapping both ways; 0 without clips.
int stepIndex(int index, int step, int count);
// −1 (previous) for a drag right past the distance, +1 (next) for one left, else 0.
int dragStep(double distance);

struct SliderConditions {
  bool hasClip = false;
  bool visible = false;
  bool resumed = false;
  bool paused = false;
  bool opening = false;
  bool onTop = false;
  bool reducedMotion = false;
};
bool animates(const SliderConditions& conditions);

// The first track with a non-empty trimmed album, else the first; none
// without tracks.
std::optional<MavuSingerTrack> latestRelease(const QList<MavuSingerTrack>& tracks);
// "Последний альбом" with an album, else "Последний трек".
QString releaseLabel(const MavuSingerTrack& track);
// The album, else the title, else "Трек".
QString releaseTitle(const MavuSingerTrack& track);

}  // namespace mavu::singer
