// The offline media cache's index of saved files (mavu_downloads.json).
#pragma once

#include "kill9_store.h"
#include "services/media_cache/mavu_media_cache.h"

// Twelve saved files; generation g names file g mod 12 anew, so the index
// holds the titles of generations g-11 … g, each on its own file.
class Kill9MediaIndexStore : public Kill9Store {
 public:
  static constexpr int kFiles = 12;

  explicit Kill9MediaIndexStore(Kill9Environment& environment);
  QCoro::Task<void> prepare() override;
  QCoro::Task<void> write(int generation) override;
  QCoro::Task<Kill9Reading> read() override;

 private:
  MavuMediaCache _cache;
};
