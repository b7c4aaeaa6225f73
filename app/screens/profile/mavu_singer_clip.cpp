/*
 * Reads a singer's clip into a title, a thumbnail and its video sources, and holds the slider's
 * and release card's decisions as plain functions. Quality lookups go through one search over the
 * sources, and the preview falls back to the player's starting quality. The rules take their input
 * as arguments, so they work without widgets; the timings are the one shared, changeable object.
 */
#include "screens/profile/mavu_singer_clip.h"

#include <algorithm>

#include "screens/profile/mavu_profile_texts.h"
#include "services/feed/mavu_feed_rules.h"

MavuSingerClip MavuSingerClip::fromItem(const MavuSingerClipItem& clipItem) {
  MavuSingerClip clip;
  // The flag decides, not the text: a title that is present but empty stays empty.
  clip.title = clipItem.hasTitle ? clipItem.title : mavuProfileText("Музыкальный клип");
  clip.thumbnail = clipItem.thumbnail;
  clip.sources = mavu::feed::videoSources(clipItem.record);
  return clip;
}

QUrl MavuSingerClip::link(const QString& quality) const {
  for (const auto& [label, url] : sources) {
    if (label == quality) return url;
  }
  return {};
}

std::optional<QString> MavuSingerClip::startQuality() const {
  return mavu::feed::initialVideoQuality(sources);
}

QUrl MavuSingerClip::preview() const {
  for (const char* quality : {"240p", "360p", "480p"}) {
    const QUrl url = link(QString::fromLatin1(quality));
    // A listed quality with an invalid link is passed over like a missing one.
    if (url.isValid()) return url;
  }
  const auto quality = startQuality();
  return quality ? link(*quality) : QUrl();
}

MavuSingerClipTimings& mavuSingerClipTimings() {
  static MavuSingerClipTimings timings;
  return timings;
}

namespace mavu::singer {

// A width of 500 gives 260; 300 would give 156 and is raised to 176, and 700 would give 364 and is
// cut to 320.
int sliderHeight(int width) { return std::clamp(qRound(width * 0.52), 176, 320); }

int stepIndex(int index, int step, int count) {
  if (count <= 0) return 0;
  // C++ keeps the sign of a negative remainder, so the count is added before the second modulo:
  // index 0, step -1 and count 3 go from -1 to 2.
  return ((index + step) % count + count) % count;
}

int dragStep(double distance) {
  // The comparison is strict, so a drag of exactly 32 moves nothing.
  if (distance > kDragDistance) return -1;
  if (distance < -kDragDistance) return 1;
  return 0;
}

bool animates(const SliderConditions& c) {
  return c.hasClip && c.visible && c.resumed && !c.paused && !c.opening && c.onTop &&
         !c.reducedMotion;
}

std::optional<MavuSingerTrack> latestRelease(const QList<MavuSingerTrack>& tracks) {
  if (tracks.isEmpty()) return std::nullopt;
  const auto withAlbum =
      std::find_if(tracks.begin(), tracks.end(),
                   [](const MavuSingerTrack& track) { return !track.album.isEmpty(); });
  return withAlbum != tracks.end() ? *withAlbum : tracks.first();
}

QString releaseLabel(const MavuSingerTrack& track) {
  return track.album.isEmpty() ? mavuProfileText("Последний трек")
                               : mavuProfileText("Последний альбом");
}

QString releaseTitle(const MavuSingerTrack& track) {
  if (!track.album.isEmpty()) return track.album;
  return track.title.isEmpty() ? mavuProfileText("Трек") : track.title;
}

}  // namespace mavu::singer
