// What the demo run keeps in its offline cache, and the gateway's media for
// it: each item is fetched by the cache's own download from the demo site.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

class MavuTestGateway;

struct MavuDemoCacheItem {
  QString kind;       // "music", "movie" or "media"
  QString extension;  // "mp3", "mp4", "jpg"
  QString mediaId;    // as the feature that saves it names it
  QString path;       // on the demo site
  QString title;
  QString subtitle;
  bool automatic = false;  // fetched by the program itself (a chat video)
};

// A track and a film of the music and cinema demo data, two photos, a feed
// video and a chat video the program cached by itself.
QList<MavuDemoCacheItem> mavuDemoCacheItems();

// Serves the photos and videos the items name beyond the music and cinema
// demo media (which seedMusicDemoLibrary and seedCinemaDemoFilms serve).
// Spawns GStreamer to make them. Throws std::runtime_error when it cannot.
void seedMediaCacheDemo(MavuTestGateway& gateway);

// The id the music demo gives the track seeded from `seed`.
QString mavuDemoTrackId(const char* seed);
