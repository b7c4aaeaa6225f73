// The catalogue's first-page cache: the eight most recently used listings of
// one user, so that returning to a listing needs no request for 30 s and
// shows the titles at once for up to 300 s.
#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "services/cinema/mavu_movie_records.h"

// The five values that identify one listing, compared by value.
struct MavuCinemaKey {
  QString filter;
  QString sort;
  qint64 genreId = 0;
  QString query;
  QString type;

  bool operator==(const MavuCinemaKey&) const = default;
};

using MavuCinemaClock = std::function<std::chrono::steady_clock::time_point()>;

// One cached first page.
struct MavuCinemaPage {
  QList<MavuMovieRecord> items;
  std::optional<qint64> nextPage;
  std::optional<QList<MavuMovieRecord>> showcase;
  // A monotonic time: a clock set back never keeps a page fresh.
  std::chrono::steady_clock::time_point savedAt;
};

class MavuCinemaPages {
 public:
  static constexpr int kCapacity = 8;
  static constexpr std::chrono::seconds kFresh{30};
  static constexpr std::chrono::seconds kKept{300};

  MavuCinemaPages(std::optional<QString> userId, MavuCinemaClock clock);

  const std::optional<QString>& userId() const { return _userId; }
  // The page when it is at most 300 s old, made the most recent; an older
  // entry is dropped.
  std::optional<MavuCinemaPage> read(const MavuCinemaKey& key);
  // Keeps the page as the most recent, stamped now; the least recent of more
  // than eight goes.
  void save(const MavuCinemaKey& key, MavuCinemaPage page);
  void remove(const MavuCinemaKey& key);
  // Less than 30 s old.
  bool fresh(const MavuCinemaPage& page) const;
  qsizetype size() const { return qsizetype(_entries.size()); }
  bool contains(const MavuCinemaKey& key) const;

 private:
  std::optional<QString> _userId;
  MavuCinemaClock _clock;
  // The least recently used first.
  std::vector<std::pair<MavuCinemaKey, MavuCinemaPage>> _entries;
};
