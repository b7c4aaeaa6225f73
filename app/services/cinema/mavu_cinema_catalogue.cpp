/*
 * Drives a cinema list: it holds the chosen type, filter, sort, genre and search, and loads the
 * matching pages. These five choices form key(), under which first pages are cached. A changed
 * choice leads to load() by way of loadSelection(), which may show a cached page at once and sends
 * a request when that page is missing or no longer fresh; later pages are appended without
 * repeats. Each load that goes ahead raises a generation number, as does the destructor, so a late
 * reply can be recognised and dropped. start() begins the first load and fetches the genres.
 */
#include "services/cinema/mavu_cinema_catalogue.h"

#include "base/mavu_launch.h"
#include "services/gateway/mavu_api_exception.h"
#include "services/gateway/mavu_json.h"

namespace {

constexpr int kShowcaseLimit = 6;
constexpr double kNearBottom = 420;

QString typeWord(bool series) {
  return series ? QStringLiteral("Сериал") : QStringLiteral("Фильм");
}

}  // namespace

// No section at all means movies. The watching and saved sections have no catalogue type, and
// start() and setSection() take the empty answer as a sign to load nothing.
std::optional<QString> mavuCinemaSectionType(std::optional<MavuCinemaSection> section) {
  if (!section) return QStringLiteral("movie");
  switch (*section) {
    case MavuCinemaSection::home:
      return QStringLiteral("all");
    case MavuCinemaSection::movies:
      return QStringLiteral("movie");
    case MavuCinemaSection::series:
      return QStringLiteral("series");
    case MavuCinemaSection::watching:
    case MavuCinemaSection::saved:
      break;
  }
  return std::nullopt;
}

QString mavuCinemaTitle(const MavuMovieRecord& record) {
  return record.title.isEmpty() ? typeWord(record.series()) : record.title;
}

// Absent parts are left out along with their separator: a film with year 0 and genre "драма" gives
// "Фильм · драма" when the type is included.
QString mavuCinemaMetadata(const MavuMovieRecord& record, bool includeType) {
  QStringList parts;
  if (includeType) parts.append(typeWord(record.series()));
  if (record.year > 0) parts.append(QString::number(record.year));
  if (!record.genre.isEmpty()) parts.append(record.genre);
  return parts.join(QStringLiteral(" · "));
}

QString mavuCinemaCount(qint64 count, bool series) {
  const qint64 hundred = count % 100;
  const qint64 ten = count % 10;
  const char* word;
  // Numbers ending in 11 to 14 take the last form whatever their final digit, so this test must
  // come first: 21 gives "21 фильм", 22 "22 фильма", but 111 "111 фильмов".
  if (hundred >= 11 && hundred <= 14)
    word = series ? "сериалов" : "фильмов";
  else if (ten == 1)
    word = series ? "сериал" : "фильм";
  else if (ten >= 2 && ten <= 4)
    word = series ? "сериала" : "фильма";
  else
    word = series ? "сериалов" : "фильмов";
  return QString::number(count) + QLatin1Char(' ') + QString::fromUtf8(word);
}

QStringList mavuCinemaFilters() { return {QString(), QStringLiteral("trending")}; }

QString mavuCinemaFilterChipLabel(const QString& filter) {
  if (filter.isEmpty()) return QStringLiteral("Все");
  return mavuCinemaFilterLabel(filter);
}

QString mavuCinemaFilterLabel(const QString& filter) {
  if (filter.isEmpty()) return QStringLiteral("Любой доступ");
  if (filter == QLatin1String("trending")) return QStringLiteral("Популярное");
  return QStringLiteral("Доступ");
}

QString mavuCinemaSortLabel(const QString& sort) {
  if (sort == QLatin1String("popular")) return QStringLiteral("По просмотрам");
  if (sort == QLatin1String("release_year")) return QStringLiteral("По году выпуска");
  if (sort == QLatin1String("title")) return QStringLiteral("По названию");
  if (sort == QLatin1String("recent")) return QStringLiteral("Сначала добавленные недавно");
  return QStringLiteral("Сортировка");
}

// The first choice is the empty sort, labelled by the order it stands for; the popular filter
// outranks a search here. With neither of them and no sort pending the list has four choices, with
// a search it has five.
QList<std::pair<QString, QString>> mavuCinemaSortChoices(const QString& pendingFilter,
                                                         bool searchHadText,
                                                         const QString& pendingSort) {
  const bool trending = pendingFilter == QLatin1String("trending");
  QString empty = QStringLiteral("Сначала добавленные недавно");
  if (trending) {
    empty = QStringLiteral("По умолчанию для популярных");
  } else if (searchHadText) {
    empty = QStringLiteral("По совпадению");
  }
  QList<std::pair<QString, QString>> choices{{QString(), empty}};
  for (const char* sort : {"popular", "release_year", "title"}) {
    const QString value = QString::fromLatin1(sort);
    choices.append({value, mavuCinemaSortLabel(value)});
  }
  // "recent" is the empty sort's own order unless a search or the popular
  // filter gives that one another meaning.
  if (searchHadText || trending || pendingSort == QLatin1String("recent")) {
    choices.append({QStringLiteral("recent"), mavuCinemaSortLabel(QStringLiteral("recent"))});
  }
  return choices;
}

MavuCinemaCatalogue::MavuCinemaCatalogue(MavuCinemaOperations operations,
                                         std::shared_ptr<MavuCinemaPages> pages,
                                         QString initialQuery,
                                         std::optional<MavuCinemaSection> section,
                                         MavuCinemaTimings timings, QObject* parent)
    : QObject(parent),
      _operations(operations),
      _pages(std::move(pages)),
      _timings(timings),
      _section(section),
      _searchText(std::move(initialQuery)) {
  // A section without a type still needs one for the key, so "all" stands in until another is
  // chosen.
  _type = mavuCinemaSectionType(section).value_or(QStringLiteral("all"));
  _query = _searchText.trimmed();
  _searchDebounce.setSingleShot(true);
  _searchDebounce.setInterval(_timings.searchDebounce);
  connect(&_searchDebounce, &QTimer::timeout, this, &MavuCinemaCatalogue::applySearch);
}

MavuCinemaCatalogue::~MavuCinemaCatalogue() {
  ++_generation;
  _searchDebounce.stop();
}

void MavuCinemaCatalogue::start() {
  if (mavuCinemaSectionType(_section)) loadSelection();
  mavuLaunch(this, loadGenres(), "Cinema genres");
}

// Must hold every choice that goes into the query, or a cached page could be shown for a different
// selection.
MavuCinemaKey MavuCinemaCatalogue::key() const {
  return MavuCinemaKey{_filter, _sort, _genreId, _query, _type};
}

bool MavuCinemaCatalogue::filtered() const {
  return !_filter.isEmpty() || !_sort.isEmpty() || _genreId != 0 || !_query.isEmpty();
}

// With reset the first page is loaded, otherwise the one in _nextPage, and that only while nothing
// else loads. preferCache allows a stored first page to be used, and a fresh one ends the load
// without a request.
QCoro::Task<void> MavuCinemaCatalogue::load(bool reset, bool preferCache) {
  if (!reset && (_loading || !_nextPage)) co_return;
  // Raised even if the cache will answer, so that a request still running for an earlier selection
  // cannot overwrite the result.
  const quint64 generation = ++_generation;
  const qint64 page = reset ? 0 : *_nextPage;
  const MavuCinemaKey current = key();
  std::optional<MavuCinemaPage> cached;
  if (reset && preferCache) cached = _pages->read(current);
  const bool fetch = !cached || !_pages->fresh(*cached);

  _loading = fetch;
  _error.reset();
  _errorOnMore = false;
  if (reset && _loadedKey != current) {
    _items.clear();
    _showcase = cached ? cached->showcase : std::nullopt;
    if (cached) {
      _items = cached->items;
      _nextPage = cached->nextPage;
      _loadedKey = current;
    } else {
      // Page 0 rather than none, so that load(false) can ask for the first page again after it
      // failed.
      _nextPage = 0;
    }
  }
  _refreshingInPlace = reset && _loadedKey == current && !_items.isEmpty();
  Q_EMIT changed();
  if (!fetch) co_return;

  QPointer<MavuCinemaCatalogue> self(this);
  std::optional<QString> failure;
  std::optional<int> status;
  try {
    MavuMovieQuery query;
    query.page = int(page);
    query.filter = current.filter;
    query.query = current.query;
    query.genreId = current.genreId;
    query.type = current.type;
    query.sort = current.sort;
    Q_EMIT requested(page);
    QCoro::Task<MavuMoviePage> asking = _operations.moviePage(query);
    MavuMoviePage data = co_await std::move(asking);
    // The object may be gone or a newer load begun during the await, so nothing is applied before
    // this test.
    if (!self || _generation != generation) co_return;
    applyReply(std::move(data), page, current);
  } catch (const MavuApiException& error) {
    // Only this kind of error carries a status, which applyFailure() needs to recognise a refused
    // request.
    failure = error.message();
    status = error.statusCode();
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  // Tested again because a failed request skips the test above, and because a receiver of the
  // changed() sent by applyReply() may have started another load.
  if (!self || _generation != generation) co_return;
  if (failure) applyFailure(*failure, status, reset, current);
  // Cleared only after applyReply() has sent changed(), so a loadNearBottom() call made from that
  // signal still finds a load running and starts none.
  _loading = false;
  Q_EMIT changed();
}

void MavuCinemaCatalogue::applyReply(MavuMoviePage data, qint64 page,
                                     const MavuCinemaKey& current) {
  // The old items stay until the new first page has arrived, so a refresh does not blank the list
  // while it waits.
  if (page == 0) _items.clear();
  // A title that moves between pages while the user scrolls would come twice, so ids already in
  // the list are skipped.
  QSet<qint64> held;
  for (const MavuMovieRecord& item : _items) held.insert(item.id);
  for (MavuMovieRecord& record : data.items) {
    if (held.contains(record.id)) continue;
    held.insert(record.id);
    _items.append(std::move(record));
  }
  _loadedKey = current;
  const auto next = data.nextPage;
  // The next page must lie beyond the one just read, or paging could run in a circle: after page
  // 2, a next page of 3 is kept, while 2 ends the list.
  _nextPage = next && *next > page ? next : std::nullopt;
  if (page == 0) {
    if (!data.showcase) {
      _showcase.reset();
    } else {
      _showcase = data.showcase->mid(0, kShowcaseLimit);
    }
    // Only the first page is stored, so a list restored from the cache begins with that page and
    // goes on from its own next page.
    _pages->save(current, MavuCinemaPage{_items, _nextPage, _showcase, {}});
  }
  Q_EMIT changed();
}

void MavuCinemaCatalogue::applyFailure(const QString& text, std::optional<int> status, bool reset,
                                       const MavuCinemaKey& current) {
  _error = text;
  _errorOnMore = !reset;
  // When access is refused, what was loaded for this selection goes from both the list and the
  // cache. Without a next page load(false) does nothing, so only a reset can follow. After other
  // failures the items stay.
  if (status == 401 || status == 403) {
    _pages->remove(current);
    _items.clear();
    _showcase.reset();
    _nextPage.reset();
    _loadedKey.reset();
  }
}

void MavuCinemaCatalogue::loadSelection() {
  mavuLaunch(this, load(true, true), "Cinema catalogue");
}

void MavuCinemaCatalogue::refresh() { mavuLaunch(this, load(true), "Cinema catalogue"); }

void MavuCinemaCatalogue::loadMore() { mavuLaunch(this, load(false), "Cinema catalogue"); }

void MavuCinemaCatalogue::loadNearBottom(double distanceLeft) {
  // An error stops automatic paging until another load clears it, so a failing page is not asked
  // for again at each scroll.
  if (_loading || _error || !_nextPage || _items.isEmpty()) return;
  // A negative distance counts as 0, and a distance of exactly 420 still loads.
  if (std::max(0.0, distanceLeft) <= kNearBottom) loadMore();
}

QCoro::Task<void> MavuCinemaCatalogue::loadGenres() {
  QPointer<MavuCinemaCatalogue> self(this);
  try {
    QCoro::Task<QList<MavuCinemaGenre>> asking = _operations.movieGenres();
    QList<MavuCinemaGenre> genres = co_await std::move(asking);
    // No generation is compared here: the genres do not depend on the selection, so it is enough
    // that the object still exists.
    if (!self) co_return;
    _genres = std::move(genres);
    Q_EMIT changed();
  } catch (const std::exception&) {
    // Without genres the picker is not offered; nothing to tell the user.
  }
}

void MavuCinemaCatalogue::setSection(std::optional<MavuCinemaSection> section) {
  if (section == _section) return;
  _section = section;
  _searchDebounce.stop();
  const auto type = mavuCinemaSectionType(section);
  // The list, its type and its applied search stay as they are, ready for a return to the earlier
  // section.
  if (!type) {
    Q_EMIT changed();
    return;
  }
  const QString typed = _searchText.trimmed();
  // The same type and search need no new load if one has finished or is running. That last
  // condition matters after a start in the saved section: its type is already "all" though nothing
  // was loaded, so moving to home must still load.
  if (*type == _type && typed == _query && (_loadedKey || _loading)) {
    Q_EMIT changed();
    return;
  }
  _type = *type;
  _query = typed;
  // The screen jumps to the top now; no next page may start from that jump.
  _loading = true;
  loadSelection();
}

// Takes up the typed text together with the change, so a search still waiting for its delay joins
// this load instead of causing a second one. It loads in any case, so callers first check that the
// value really differs.
void MavuCinemaCatalogue::changeKey(const std::function<void()>& change) {
  _searchDebounce.stop();
  change();
  _query = _searchText.trimmed();
  loadSelection();
}

void MavuCinemaCatalogue::searchChanged(const QString& text) {
  _searchText = text;
  _searchDebounce.stop();
  // Text that differs from the applied search only in its outer blanks, or has been typed back to
  // it, starts nothing.
  if (text.trimmed() != _query) _searchDebounce.start();
}

void MavuCinemaCatalogue::applySearch() {
  _searchDebounce.stop();
  const QString typed = _searchText.trimmed();
  if (typed == _query) return;
  _query = typed;
  loadSelection();
}

void MavuCinemaCatalogue::selectType(const QString& type) {
  if (type == _type) return;
  changeKey([&]() { _type = type; });
}

void MavuCinemaCatalogue::selectFilter(const QString& filter) {
  if (filter == _filter) return;
  changeKey([&]() { _filter = filter; });
}

void MavuCinemaCatalogue::selectSort(const QString& sort) {
  if (sort == _sort) return;
  changeKey([&]() { _sort = sort; });
}

// Clears the genre, with 0 standing for none; pickGenre() is the one that sets it.
void MavuCinemaCatalogue::selectGenre() {
  if (_genreId == 0) return;
  changeKey([&]() { _genreId = 0; });
}

void MavuCinemaCatalogue::pickGenre(qint64 genreId) {
  if (genreId == _genreId) return;
  changeKey([&]() { _genreId = genreId; });
}

void MavuCinemaCatalogue::applySheet(const QString& filter, const QString& sort, qint64 genreId) {
  if (filter == _filter && sort == _sort && genreId == _genreId) return;
  // All three values change inside one call, which gives one load instead of three.
  changeKey([&]() {
    _filter = filter;
    _sort = sort;
    _genreId = genreId;
  });
}

// Clears the search along with the filters but leaves the type, so the list stays within its
// section. It loads even if nothing was set.
void MavuCinemaCatalogue::resetFilters() {
  _searchDebounce.stop();
  _searchText.clear();
  _filter.clear();
  _sort.clear();
  _genreId = 0;
  _query.clear();
  loadSelection();
}

void MavuCinemaCatalogue::removeActive(MavuCinemaActiveFilter::Kind kind) {
  switch (kind) {
    case MavuCinemaActiveFilter::Kind::filter:
      selectFilter(QString());
      break;
    case MavuCinemaActiveFilter::Kind::genre:
      selectGenre();
      break;
    case MavuCinemaActiveFilter::Kind::sort:
      selectSort(QString());
      break;
  }
}

QList<MavuCinemaActiveFilter> MavuCinemaCatalogue::activeFilters() const {
  using Kind = MavuCinemaActiveFilter::Kind;
  QList<MavuCinemaActiveFilter> active;
  if (!_filter.isEmpty()) active.append({Kind::filter, mavuCinemaFilterLabel(_filter)});
  if (_genreId != 0) {
    // This general word stays when the id is not among the genres, as before they have arrived or
    // after their request failed.
    QString name = QStringLiteral("Жанр");
    for (const MavuCinemaGenre& genre : _genres) {
      if (genre.id == _genreId) {
        name = genre.name;
        break;
      }
    }
    active.append({Kind::genre, name});
  }
  if (!_sort.isEmpty()) active.append({Kind::sort, mavuCinemaSortLabel(_sort)});
  return active;
}

// True the first time an entry is given and false for each repeat, so a caller can act once per
// entry.
bool MavuCinemaCatalogue::enterOnce(const QString& entry) {
  if (_entered.contains(entry)) return false;
  _entered.insert(entry);
  return true;
}

// The type is part of the text, so a film and a series with the same number stay apart, as in
// "movie:12" and "series:12". A record without a type takes that of the list.
QString MavuCinemaCatalogue::entryOf(const MavuMovieRecord& record) const {
  return (record.type.isEmpty() ? _type : record.type) + QLatin1Char(':') +
         QString::number(record.id);
}

QString MavuCinemaCatalogue::heading() const {
  const bool series = _type == QLatin1String("series");
  // The order of the tests sets the priority: a search hides the type, and "all" hides the popular
  // headings.
  if (!_query.isEmpty()) return QStringLiteral("Результаты поиска");
  if (_type == QLatin1String("all")) return QStringLiteral("Фильмы и сериалы");
  if (_filter == QLatin1String("trending") || _sort == QLatin1String("popular"))
    return series ? QStringLiteral("Популярные сериалы") : QStringLiteral("Популярные фильмы");
  return series ? QStringLiteral("Все сериалы") : QStringLiteral("Все фильмы");
}

QString MavuCinemaCatalogue::subtitle() const {
  if (_items.isEmpty()) return QString();
  // While pages remain the size is no total, so the text speaks of loaded titles. The mixed "all"
  // list keeps that wording to its end, since neither counted noun fits both kinds.
  if (_nextPage || _type == QLatin1String("all"))
    return QStringLiteral("Загружено ") + QString::number(_items.size());
  return mavuCinemaCount(_items.size(), _type == QLatin1String("series"));
}
