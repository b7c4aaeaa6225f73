/*
 * Keeps the listing of saved files and turns it, together with the cache's running downloads, into
 * what the page draws after filter, search and sort. Data comes in through refresh(), which the
 * constructor starts and cacheChanged() repeats when a running download ends; changed() then tells
 * the page to read the getters again. Removals are coroutines that ask through the host, call the
 * cache and reload silently. The object or the page may be gone when a coroutine resumes, so the
 * QPointer is checked before `_shown` and other members are touched.
 */
#include "screens/media_cache/mavu_downloads_screen_state.h"

#include <QPointer>

#include <algorithm>

#include "base/mavu_launch.h"
#include "screens/media_cache/mavu_cache_texts.h"
#include "services/media_cache/mavu_cache_errors.h"

namespace {

// Saved files and running downloads both match on this text, so a search treats them alike. The
// space keeps a query from matching across the seam: title "ab" with subtitle "cd" is found by "b
// c" but not by "bc".
QString searchText(const QString& title, const QString& subtitle) {
  return (title + QLatin1Char(' ') + subtitle).toLower();
}

QSet<QString> activeIdsOf(const MavuMediaCache& cache) {
  QSet<QString> ids;
  for (const MavuDownloadProgress& download : cache.activeDownloads()) ids.insert(download.mediaId);
  return ids;
}

}  // namespace

// `_activeIds` is filled before the signal is connected, so a download already running now is
// noticed by cacheChanged() when it ends.
MavuDownloadsScreenState::MavuDownloadsScreenState(MavuMediaCache& cache, MavuDownloadsHost host,
                                                   QObject* parent)
    : QObject(parent), _cache(cache), _host(std::move(host)), _activeIds(activeIdsOf(cache)) {
  connect(&_cache, &MavuMediaCache::changed, this, &MavuDownloadsScreenState::cacheChanged);
  mavuLaunch(this, refresh(), "Downloads refresh");
}

MavuDownloadsScreenState::~MavuDownloadsScreenState() = default;

// Coroutines still waiting are not cancelled: they run on and find `_shown` false when they
// resume.
void MavuDownloadsScreenState::stop() {
  _shown = false;
  disconnect(&_cache, nullptr, this, nullptr);
}

void MavuDownloadsScreenState::cacheChanged() {
  if (!_shown) return;
  const QSet<QString> now = activeIdsOf(_cache);
  // Ids known before but missing now have ended, whether saved, failed or cancelled. Going from
  // {a, b} to {b, c} leaves {a}, so the list reloads; going from {a} to {a, b} only redraws.
  const bool left = !(_activeIds - now).isEmpty();
  _activeIds = now;
  Q_EMIT changed();
  // A download that ended moves to the saved files without a visible reload.
  if (left) mavuLaunch(this, refresh(true), "Downloads refresh");
}

// Reloads the list and the storage figures together. Calls may overlap, and the number taken here
// lets just the latest one store its answer: if call 1 answers after call 2 has started, 1 no
// longer equals `_generation` and its listing is dropped. A silent call shows no loading state and
// reports no failure.
QCoro::Task<void> MavuDownloadsScreenState::refresh(bool silent) {
  QPointer<MavuDownloadsScreenState> self(this);
  const quint64 generation = ++_generation;
  if (!silent && _shown) {
    _loading = true;
    Q_EMIT changed();
  }
  bool failed = false;
  try {
    auto listing = _cache.listDownloads();
    QList<MavuCachedDownload> downloads = co_await std::move(listing);
    if (!self) co_return;
    auto snapshot = _cache.storage();
    MavuCacheStorage storage = co_await std::move(snapshot);
    if (!self) co_return;
    // Both answers are in hand before anything is replaced, so a failure in either one leaves the
    // old list and the old storage figures in place.
    if (_shown && generation == _generation) {
      _downloads = std::move(downloads);
      // `_searchTexts` is matched to `_downloads` by index, so the two have to be rebuilt together
      // and in the same order.
      _searchTexts.clear();
      _searchTexts.reserve(_downloads.size());
      for (const MavuCachedDownload& download : std::as_const(_downloads))
        _searchTexts.append(searchText(download.title, download.subtitle));
      _storage = std::move(storage);
      dropMissingFromSelection();
    }
  } catch (...) {
    failed = true;
  }
  if (!self) co_return;
  if (failed && _shown && !silent && generation == _generation && _host.notice) {
    _host.notice(mavuCacheText(QStringLiteral("Не удалось обновить список загрузок")));
  }
  // The latest call ends the loading state even when it is silent, since a loud call it has
  // overtaken no longer may.
  if (_loading && _shown && generation == _generation) _loading = false;
  if (_shown) Q_EMIT changed();
}

// Runs after `_downloads` is replaced. Without it, ids of files that are gone would stay in the
// selection and keep selection mode open with nothing on the page to untick.
void MavuDownloadsScreenState::dropMissingFromSelection() {
  QSet<QString> present;
  for (const MavuCachedDownload& download : std::as_const(_downloads))
    present.insert(download.mediaId);
  _selection.intersect(present);
  if (_selection.isEmpty()) _selecting = false;
}

// Here and in the two setters below an unchanged value emits nothing, so a listener that writes
// the same value back while handling changed() does not start a loop.
void MavuDownloadsScreenState::setSearch(const QString& text) {
  if (text == _search) return;
  _search = text;
  Q_EMIT changed();
}

void MavuDownloadsScreenState::setFilter(std::optional<MavuCacheCategory> category) {
  if (category == _filter) return;
  _filter = category;
  Q_EMIT changed();
}

void MavuDownloadsScreenState::setSort(MavuDownloadsSort sort) {
  if (sort == _sort) return;
  _sort = sort;
  Q_EMIT changed();
}

// Both `text` and `query` must come lower-cased, because contains() compares case-sensitively. An
// empty query matches every text, and an unset filter passes every kind.
bool MavuDownloadsScreenState::visible(const QString& kind, const QString& text,
                                       const QString& query) const {
  if (_filter && kind != mavuCategoryName(*_filter)) return false;
  return query.isEmpty() || text.contains(query);
}

QList<MavuCachedDownload> MavuDownloadsScreenState::visibleDownloads() const {
  QList<MavuCachedDownload> out;
  out.reserve(_downloads.size());
  // Lowered once for the whole pass. query() also trims, so a search of spaces alone is empty and
  // hides nothing.
  const QString lowered = query();
  for (qsizetype i = 0; i < _downloads.size(); ++i) {
    const MavuCachedDownload& download = _downloads.at(i);
    if (visible(download.kind, _searchTexts.at(i), lowered)) out.append(download);
  }
  // The sorts are stable: files with equal dates, sizes or titles keep the order of the listing
  // instead of changing places between redraws.
  switch (_sort) {
    case MavuDownloadsSort::newest:
      break;  // the listing's own order
    case MavuDownloadsSort::oldest:
      std::stable_sort(out.begin(), out.end(),
                       [](const auto& a, const auto& b) { return a.savedAt < b.savedAt; });
      break;
    case MavuDownloadsSort::size:
      std::stable_sort(out.begin(), out.end(),
                       [](const auto& a, const auto& b) { return a.size > b.size; });
      break;
    case MavuDownloadsSort::title:
      // By character code after lower-casing, not by the locale's collation.
      std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        // By code, "ё" (U+0451) comes after "я" (U+044F), not next to "е".
        return QString::compare(a.title.toLower(), b.title.toLower(), Qt::CaseSensitive) < 0;
      });
      break;
  }
  return out;
}

// Reads the cache afresh on each call, so progress is current without a refresh(). The chosen sort
// does not apply here.
QList<MavuDownloadProgress> MavuDownloadsScreenState::visibleActive() const {
  QList<MavuDownloadProgress> out;
  const QString lowered = query();
  for (const MavuDownloadProgress& download : _cache.activeDownloads()) {
    if (visible(download.kind, searchText(download.title, download.subtitle), lowered))
      out.append(download);
  }
  return out;
}

// Counts the stored listing, so running downloads are left out until a refresh brings them in as
// saved files.
int MavuDownloadsScreenState::count(std::optional<MavuCacheCategory> category) const {
  if (!category) return static_cast<int>(_downloads.size());
  const QString name = mavuCategoryName(*category);
  return static_cast<int>(
      std::count_if(_downloads.begin(), _downloads.end(),
                    [&](const auto& download) { return download.kind == name; }));
}

// all_of() is true for an empty list, hence the separate test: an empty page must not count as
// fully selected.
bool MavuDownloadsScreenState::allSelected(const QList<MavuCachedDownload>& shown) const {
  return !shown.isEmpty() && std::all_of(shown.begin(), shown.end(), [this](const auto& download) {
    return _selection.contains(download.mediaId);
  });
}

// Both times go to local time before their dates are compared. At UTC+3, a file saved at 22:30 UTC
// belongs to the next local day, 01:30. Day 5 of month 3 is padded to "05.03.".
QString MavuDownloadsScreenState::dateText(const QDateTime& time, const QDateTime& now) {
  const QDate day = time.toLocalTime().date();
  if (day == now.toLocalTime().date()) return mavuCacheText(QStringLiteral("Сегодня"));
  return QStringLiteral("%1.%2.%3")
      .arg(day.day(), 2, 10, QLatin1Char('0'))
      .arg(day.month(), 2, 10, QLatin1Char('0'))
      .arg(day.year());
}

// Picks the host call by kind: "media", then "movie", and anything else is played as music. The
// argument is taken by value so that it lives in the coroutine across the suspensions.
QCoro::Task<void> MavuDownloadsScreenState::open(MavuCachedDownload download) {
  if (!isOpenable(download)) co_return;
  QPointer<MavuDownloadsScreenState> self(this);
  if (download.kind == QLatin1String("media")) {
    if (!_host.openMedia) co_return;
    auto opening = _host.openMedia(download);
    co_await std::move(opening);
    co_return;
  }
  if (download.kind == QLatin1String("movie")) {
    QString rest = download.mediaId;
    // Six is the length of the prefix: "movie:42" becomes 42. An id without the prefix is parsed
    // as it stands, and one that is not a number opens nothing.
    if (rest.startsWith(QLatin1String("movie:"))) rest.remove(0, 6);
    bool ok = false;
    const qint64 titleId = rest.toLongLong(&ok);
    if (!ok || !_host.openMovie) co_return;
    auto opening = _host.openMovie(titleId, download.title);
    co_await std::move(opening);
    co_return;
  }
  QString trackId = download.mediaId;
  if (trackId.startsWith(QLatin1String("music:"))) trackId.remove(0, 6);
  // A host without `playMusic` ends as notFound too, and the user gets the same hint to refresh
  // the music list.
  MavuMusicStart result = MavuMusicStart::notFound;
  if (_host.playMusic) {
    auto playing = _host.playMusic(trackId);
    result = co_await std::move(playing);
  }
  if (!self || !_shown) co_return;
  if (result == MavuMusicStart::notFound) {
    if (_host.notice)
      _host.notice(mavuCacheText(QStringLiteral("Обновите список музыки для запуска трека")));
  } else if (result == MavuMusicStart::started && _host.close) {
    // Stays the last step, since leaving the page may destroy this object. A `failed` start closes
    // nothing and shows no notice here.
    _host.close();
  }
}

QCoro::Task<void> MavuDownloadsScreenState::remove(MavuCachedDownload download) {
  QPointer<MavuDownloadsScreenState> self(this);
  // Without a way to ask, nothing is deleted.
  if (!_host.confirm) co_return;
  auto asking = _host.confirm(
      mavuCacheText(QStringLiteral("Удалить загрузку?")),
      mavuCacheText(QStringLiteral("«%1» будет удалён с этого устройства.")).arg(download.title),
      mavuCacheText(QStringLiteral("Удалить")), QString());
  const bool yes = co_await std::move(asking);
  if (!self || !yes || !_shown) co_return;
  try {
    auto removing = _cache.remove(download.mediaId, download.extension);
    co_await std::move(removing);
    if (!self) co_return;
    auto reloading = refresh(true);
    // refresh() keeps its own load errors to itself, so a reload that fails after a successful
    // removal still ends in the "removed" notice.
    co_await std::move(reloading);
    if (self && _shown && _host.notice)
      _host.notice(mavuCacheText(QStringLiteral("Загрузка удалена")));
  } catch (...) {
    if (self && _shown && _host.notice)
      _host.notice(mavuCacheText(QStringLiteral("Не удалось удалить файл")));
  }
}

// Does not reload by itself: when the cache signals the change, cacheChanged() sees the id leave
// the active set and does it.
QCoro::Task<void> MavuDownloadsScreenState::cancelDownload(MavuDownloadProgress download) {
  QPointer<MavuDownloadsScreenState> self(this);
  auto cancelling = _cache.cancel(download.mediaId);
  const bool cancelled = co_await std::move(cancelling);
  if (cancelled && self && _shown && _host.notice)
    _host.notice(mavuCacheText(QStringLiteral("Загрузка отменена")));
}

QCoro::Task<void> MavuDownloadsScreenState::clearAll() {
  QPointer<MavuDownloadsScreenState> self(this);
  if (!_cache.activeDownloads().isEmpty()) {
    if (_host.notice) _host.notice(mavuCacheText(QStringLiteral("Дождитесь завершения загрузок")));
    co_return;
  }
  if (!_host.confirm) co_return;
  auto asking = _host.confirm(
      mavuCacheText(QStringLiteral("Очистить все загрузки?")),
      mavuCacheText(QStringLiteral("Все сохранённые музыка и видео будут удалены с устройства.")),
      mavuCacheText(QStringLiteral("Очистить")), QString());
  const bool yes = co_await std::move(asking);
  if (!self || !yes || !_shown) co_return;
  // Set after the user has agreed, so a refused question causes no redraw. Success and failure
  // both reach the reset below while the page is shown.
  _busy = true;
  Q_EMIT changed();
  try {
    auto clearing = _cache.clear();
    co_await std::move(clearing);
    if (!self) co_return;
    auto reloading = refresh(true);
    co_await std::move(reloading);
  } catch (...) {
    if (self && _shown && _host.notice)
      _host.notice(mavuCacheText(QStringLiteral("Не удалось очистить загрузки")));
  }
  if (!self || !_shown) co_return;
  _busy = false;
  Q_EMIT changed();
}

// Works on a copy of the chosen files taken before the question, so the number and size asked
// about are those acted on, even if the selection or the listing changes meanwhile. The pass
// covers the whole listing: selected files hidden by the filter or the search are deleted too.
QCoro::Task<void> MavuDownloadsScreenState::deleteSelected() {
  QPointer<MavuDownloadsScreenState> self(this);
  QList<MavuCachedDownload> chosen;
  qint64 bytes = 0;
  for (const MavuCachedDownload& download : std::as_const(_downloads)) {
    if (!_selection.contains(download.mediaId)) continue;
    chosen.append(download);
    bytes += download.size;
  }
  if (chosen.isEmpty() || !_host.confirm) co_return;
  auto asking =
      _host.confirm(mavuCacheText(QStringLiteral("Удалить %1 загрузок?")).arg(chosen.size()),
                    mavuCacheText(QStringLiteral("Файлы освободят %1 на устройстве."))
                        .arg(mavu::cache::storageSize(bytes)),
                    mavuCacheText(QStringLiteral("Удалить")), QStringLiteral("delete"));
  const bool yes = co_await std::move(asking);
  if (!self || !yes || !_shown) co_return;
  _busy = true;
  Q_EMIT changed();
  int removed = 0;
  for (const MavuCachedDownload& download : std::as_const(chosen)) {
    // The try sits inside the loop so that one file that cannot be removed does not stop the rest.
    // With 5 chosen and one failing, the final notice counts 4 of 5.
    try {
      auto removing = _cache.remove(download.mediaId, download.extension);
      co_await std::move(removing);
      ++removed;
    } catch (...) {
      // Skipped: it stays listed after the refresh.
    }
    if (!self) co_return;
  }
  // Tested after the loop and not within it: once confirmed, the removals run to the end even if
  // the page is stopped.
  if (!_shown) co_return;
  _selection.clear();
  _selecting = false;
  auto reloading = refresh(true);
  co_await std::move(reloading);
  if (!self || !_shown) co_return;
  _busy = false;
  Q_EMIT changed();
  if (_host.notice)
    _host.notice(
        mavuCacheText(QStringLiteral("Удалено: %1 из %2")).arg(removed).arg(chosen.size()));
}

QCoro::Task<void> MavuDownloadsScreenState::openSettings() {
  QPointer<MavuDownloadsScreenState> self(this);
  if (!_host.openSettings) co_return;
  auto opening = _host.openSettings();
  co_await std::move(opening);
  // Limits may have evicted files meanwhile.
  if (self && _shown) {
    auto reloading = refresh(true);
    co_await std::move(reloading);
  }
}

void MavuDownloadsScreenState::toggleSelection(const QString& mediaId) {
  _selecting = true;
  // remove() returns true when the id was there, so a single lookup decides between unticking and
  // ticking.
  if (!_selection.remove(mediaId)) _selection.insert(mediaId);
  if (_selection.isEmpty()) _selecting = false;
  Q_EMIT changed();
}

// If all visible files are ticked they are unticked, otherwise the missing ones are added.
// Selected files hidden by the filter or the search stay selected, and they keep selection mode
// on.
void MavuDownloadsScreenState::toggleVisibleSelection() {
  const QList<MavuCachedDownload> shown = visibleDownloads();
  if (shown.isEmpty()) return;
  const bool all = allVisibleSelected();
  for (const MavuCachedDownload& download : shown) {
    if (all) {
      _selection.remove(download.mediaId);
    } else {
      _selection.insert(download.mediaId);
    }
  }
  _selecting = !_selection.isEmpty();
  Q_EMIT changed();
}

// The one way into selection mode with nothing ticked yet; toggleSelection() leaves the mode once
// its set is empty.
void MavuDownloadsScreenState::startSelection() {
  _selection.clear();
  _selecting = true;
  Q_EMIT changed();
}

void MavuDownloadsScreenState::exitSelection() {
  _selection.clear();
  _selecting = false;
  Q_EMIT changed();
}
