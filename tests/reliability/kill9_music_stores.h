// The music library's two files: the library itself with its queue of
// server actions, and its copy of the catalogue.
#pragma once

#include <memory>

#include "kill9_store.h"
#include "services/music/mavu_music_library.h"

class Kill9MusicStore : public Kill9Store {
 protected:
  explicit Kill9MusicStore(Kill9Environment& environment);
  // The library, loaded on first use.
  QCoro::Task<MavuMusicLibrary*> library();

 private:
  Kill9Environment& _environment;
  std::unique_ptr<MavuMusicLibrary> _library;
};

// Generation g has played track g last: the recent list holds tracks g, g-1,
// … and the queue the "played" actions of tracks 1 … g (up to its limit).
// Each generation is one change of the library, so one save.
class Kill9MusicLibraryStore : public Kill9MusicStore {
 public:
  explicit Kill9MusicLibraryStore(Kill9Environment& environment) : Kill9MusicStore(environment) {}
  QCoro::Task<void> write(int generation) override;
  QCoro::Task<Kill9Reading> read() override;

 private:
  static Kill9Reading inspect(const MavuMusicLibrary& library);
  bool _continued = false;
};

// A catalogue of 5 to 64 tracks, each naming the generation.
class Kill9MusicCatalogueStore : public Kill9MusicStore {
 public:
  explicit Kill9MusicCatalogueStore(Kill9Environment& environment) : Kill9MusicStore(environment) {}
  QCoro::Task<void> write(int generation) override;
  QCoro::Task<Kill9Reading> read() override;
};
