// The cinema catalogue's state: the listing key, the loaded titles with their
// paging, the first-page cache, the search timer and the section rules. The
// screen shows it and forwards input; it holds no widget.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "services/cinema/mavu_cinema_operations.h"
#include "services/cinema/mavu_cinema_pages.h"

enum class MavuCinemaSection { home, movies, series, watching, saved };

// The catalogue type of a section; none for the library sections, which keep
// the current one. No section (the standalone screen) lists films.
std::optional<QString> mavuCinemaSectionType(std::optional<MavuCinemaSection> section);

// The timings the suites shorten.
struct MavuCinemaTimings {
  std::chrono::milliseconds searchDebounce{350};
};

// The name shown on cards: the title, else "Сериал" or "Фильм".
QString mavuCinemaTitle(const MavuMovieRecord& record);
// Year and first genre, with the type word first when asked, joined by " · ".
QString mavuCinemaMetadata(const MavuMovieRecord& record, bool includeType = false);
// "21 фильм", "22 фильма", "25 фильмов", "112 сериалов".
QString mavuCinemaCount(qint64 count, bool series);

// The selection filters in their order ("" and "trending").
QStringList mavuCinemaFilters();
// A filter's label on its chip ("Все", "Популярное") and in the sheet and the
// active chips ("Любой доступ", "Популярное"; "Доступ" for an unknown value).
QString mavuCinemaFilterChipLabel(const QString& filter);
QString mavuCinemaFilterLabel(const QString& filter);
// A sort's label ("По просмотрам", …; "Сортировка" for an unknown value).
QString mavuCinemaSortLabel(const QString& sort);
// The sheet's sort choices (value, label) for its pending filter and sort and
// whether the search field held text when it opened.
QList<std::pair<QString, QString>> mavuCinemaSortChoices(const QString& pendingFilter,
                                                         bool searchHadText,
                                                         const QString& pendingSort);

// One narrowing in force, named for its chip; removing it clears that part.
struct MavuCinemaActiveFilter {
  enum class Kind { filter, genre, sort };
  Kind kind;
  QString label;
  bool operator==(const MavuCinemaActiveFilter&) const = default;
};

class MavuCinemaCatalogue : public QObject {
  Q_OBJECT

 public:
  // `pages` is taken once and kept (the signed-in user's cache, or a private
  // one when signed out).
  MavuCinemaCatalogue(MavuCinemaOperations operations, std::shared_ptr<MavuCinemaPages> pages,
                      QString initialQuery, std::optional<MavuCinemaSection> section,
                      MavuCinemaTimings timings = {}, QObject* parent = nullptr);
  // Every running load is dropped.
  ~MavuCinemaCatalogue() override;

  // The start: the section's first page (library sections load nothing) and
  // the genres.
  void start();

  // Loads the first page of the current key (`reset`) or the next page.
  QCoro::Task<void> load(bool reset, bool preferCache = false);
  // A change of the key: a cached first page serves it.
  void loadSelection();
  // The first page from the server.
  void refresh();
  // The scroll listener: the next page when `distanceLeft` is 420 or less.
  void loadNearBottom(double distanceLeft);
  // The next page ("Показать ещё" and the retry below the titles).
  void loadMore();

  // The shell passed a new section.
  void setSection(std::optional<MavuCinemaSection> section);

  // The search field's text changed / was submitted or cleared.
  void searchChanged(const QString& text);
  void applySearch();
  void selectType(const QString& type);
  void selectFilter(const QString& filter);
  void selectSort(const QString& sort);
  // Clears the genre.
  void selectGenre();
  void pickGenre(qint64 genreId);
  // The filter sheet closed with these values.
  void applySheet(const QString& filter, const QString& sort, qint64 genreId);
  void resetFilters();
  // Clears what the chip of that kind names.
  void removeActive(MavuCinemaActiveFilter::Kind kind);
  // The field text the screen shows; reset clears it.
  const QString& searchText() const { return _searchText; }

  // True the first time an entry text is seen: its entrance animates once.
  bool enterOnce(const QString& entry);
  // A title's entry text: its type (the current one when it names none), a
  // colon and its id.
  QString entryOf(const MavuMovieRecord& record) const;

  std::optional<MavuCinemaSection> section() const { return _section; }
  const QList<MavuMovieRecord>& items() const { return _items; }
  const std::optional<QList<MavuMovieRecord>>& showcase() const { return _showcase; }
  // The genres the picker offers, in the server's order.
  const QList<MavuCinemaGenre>& genres() const { return _genres; }
  // Filter, genre and sort in force, in that order.
  QList<MavuCinemaActiveFilter> activeFilters() const;
  const QString& filter() const { return _filter; }
  const QString& sort() const { return _sort; }
  qint64 genreId() const { return _genreId; }
  const QString& query() const { return _query; }
  const QString& type() const { return _type; }
  std::optional<qint64> nextPage() const { return _nextPage; }
  bool loading() const { return _loading; }
  const std::optional<QString>& error() const { return _error; }
  bool errorOnMore() const { return _errorOnMore; }
  bool refreshingInPlace() const { return _refreshingInPlace; }
  const std::optional<MavuCinemaKey>& loadedKey() const { return _loadedKey; }
  bool searchPending() const { return _searchDebounce.isActive(); }
  bool filtered() const;
  MavuCinemaKey key() const;

  // The heading: "Результаты поиска", "Фильмы и сериалы", …, and its count line.
  QString heading() const;
  QString subtitle() const;

 Q_SIGNALS:
  void changed();
  // A load asked the server for this page (suites and benchmarks follow it).
  void requested(qint64 page);

 private:
  QCoro::Task<void> loadGenres();
  void applyReply(MavuMoviePage data, qint64 page, const MavuCinemaKey& key);
  void applyFailure(const QString& text, std::optional<int> status, bool reset,
                    const MavuCinemaKey& key);
  // The common rule of every key change: the typed text is applied with it.
  void changeKey(const std::function<void()>& change);

  MavuCinemaOperations _operations;
  std::shared_ptr<MavuCinemaPages> _pages;
  MavuCinemaTimings _timings;
  std::optional<MavuCinemaSection> _section;
  QString _searchText;
  QList<MavuMovieRecord> _items;
  std::optional<QList<MavuMovieRecord>> _showcase;
  QSet<QString> _entered;
  QList<MavuCinemaGenre> _genres;
  QString _filter;
  QString _sort;
  qint64 _genreId = 0;
  QString _query;
  QString _type = QStringLiteral("movie");
  std::optional<qint64> _nextPage = 0;
  bool _loading = false;
  std::optional<QString> _error;
  bool _errorOnMore = false;
  bool _refreshingInPlace = false;
  quint64 _generation = 0;
  std::optional<MavuCinemaKey> _loadedKey;
  QTimer _searchDebounce;
};
