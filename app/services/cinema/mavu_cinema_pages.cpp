/*
 * A vector ordered by use holds the pages: saving or reading an entry moves it to the back, and
 * the front is the next to be dropped. A read keeps the page's original time stamp, so use renews
 * its place but not its age.
 */
#include "services/cinema/mavu_cinema_pages.h"

#include <algorithm>

MavuCinemaPages::MavuCinemaPages(std::optional<QString> userId, MavuCinemaClock clock)
    : _userId(std::move(userId)), _clock(std::move(clock)) {}

std::optional<MavuCinemaPage> MavuCinemaPages::read(const MavuCinemaKey& key) {
  auto it = std::find_if(_entries.begin(), _entries.end(),
                         [&](const auto& entry) { return entry.first == key; });
  if (it == _entries.end()) return std::nullopt;
  MavuCinemaPage page = std::move(it->second);
  _entries.erase(it);
  // The entry is already erased here, so an expired page is gone after this read. A page exactly
  // 300 s old is still returned.
  if (_clock() - page.savedAt > kKept) return std::nullopt;
  _entries.emplace_back(key, page);
  return page;
}

void MavuCinemaPages::save(const MavuCinemaKey& key, MavuCinemaPage page) {
  // Removing first keeps one entry per key, so replacing a page never pushes out another listing.
  remove(key);
  page.savedAt = _clock();
  _entries.emplace_back(key, std::move(page));
  while (_entries.size() > std::size_t(kCapacity)) _entries.erase(_entries.begin());
}

void MavuCinemaPages::remove(const MavuCinemaKey& key) {
  std::erase_if(_entries, [&](const auto& entry) { return entry.first == key; });
}

bool MavuCinemaPages::fresh(const MavuCinemaPage& page) const {
  return _clock() - page.savedAt < kFresh;
}

bool MavuCinemaPages::contains(const MavuCinemaKey& key) const {
  return std::any_of(_entries.cbegin(), _entries.cend(),
                     [&](const auto& entry) { return entry.first == key; });
}
