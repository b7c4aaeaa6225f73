// The cinema catalogue: section or type switch, genre picker, search and the
// grid of poster cards over MavuCinemaCatalogue, with the title page and the
// player's place stacked over it.
#pragma once

#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

#include "screens/cinema/movie_detail_screen.h"
#include "services/cinema/mavu_cinema_catalogue.h"
#include "services/cinema/mavu_cinema_history.h"

class CinemaContinueWatching;
class CinemaFeaturedCard;
class CinemaFilterSheet;
class MavuBadge;
class CinemaPullRefresh;
class CinemaShowcase;
class ErrorView;
class CinemaTileMotion;
class MavuChip;
class MavuCinemaPosterDelegate;
class MavuCinemaTitleModel;
class MavuIconButton;
class MavuServices;
class MavuTextField;
class QLabel;
class QListView;
class QPushButton;
class QScrollArea;
class QStackedWidget;

class MoviesScreen : public QWidget {
  Q_OBJECT

 public:
  // No `section`: the standalone screen with its type switch, listing films.
  MoviesScreen(std::shared_ptr<MavuServices> services, QString initialQuery = {},
               std::optional<MavuCinemaSection> section = std::nullopt,
               MavuCinemaTimings timings = {}, QWidget* parent = nullptr);
  ~MoviesScreen() override;

  MavuCinemaCatalogue& catalogue() const { return *_catalogue; }
  QListView* grid() const { return _grid; }
  // The tiles' entrance and press feedback.
  CinemaTileMotion* tileMotion() const { return _motion; }
  MavuTextField* searchField() const { return _search; }
  MavuIconButton* clearButton() const { return _clear; }
  MavuIconButton* refreshButton() const { return _refresh; }
  // Flips the titles between the grid and the list.
  MavuIconButton* viewButton() const { return _viewButton; }
  bool listView() const { return _listView; }
  void setListView(bool list);
  // The catalogue's one scrolling page (paging follows its bar) and its pull
  // to refresh.
  QScrollArea* scrollArea() const { return _scroll; }
  CinemaPullRefresh* pullRefresh() const { return _pull; }
  // The row of section (or type) chips; it scrolls sideways when narrow.
  QWidget* chipRow() const { return _chipRow; }
  // The section chips of the tab, or the type chips of the standalone screen.
  const QList<MavuChip*>& switchChips() const { return _chips; }
  QLabel* emptyTitle() const { return _emptyTitle; }
  // The filter button beside the search with its count of active filters,
  // the row of active-filter chips, and the selection filter chips.
  MavuIconButton* filterButton() const { return _filterButton; }
  MavuBadge* filterBadge() const { return _filterBadge; }
  QWidget* activeFilters() const { return _activeFilters; }
  const QList<MavuChip*>& selectionChips() const { return _selectionChips; }
  // What the filter button does; the sheet deletes itself once closed.
  CinemaFilterSheet* openFilterSheet();
  // The standalone screen's featured first title.
  CinemaFeaturedCard* featured() const { return _featured; }
  // The page on top: the catalogue, a title page or the player's place.
  QWidget* topPage() const;

  void openTitle(const MavuMovieRecord& record);
  void openTitleId(qint64 movieId, const MavuMovieDetailOptions& options);
  void openPlayer(qint64 movieId, const QString& title);
  void openPlayer(const CinemaPlayerRequest& request);
  // The player resuming a continue-watching record.
  void continueWatching(const MavuCinemaProgress& record);
  // A page listing the catalogue's search for an actor's name.
  void searchActor(const QString& name);
  // Home's continue-watching strip (none when signed out), and the library
  // sections' page.
  CinemaContinueWatching* watchingStrip() const { return _strip; }
  CinemaShowcase* showcase() const { return _showcase; }
  QWidget* libraryBody() const { return _libraryBody; }
  // Closes the page on top (never the catalogue).
  void closeTop();
  // What a section chip does: switches the tab to another section.
  void selectSection(MavuCinemaSection section);
  // While the home's bottom bar lists the sections, the chips stand aside.
  void setSectionsInBottomBar(bool inBar);
  bool sectionsInBottomBar() const { return _sectionsInBottomBar; }

 Q_SIGNALS:
  void sectionChanged(MavuCinemaSection section);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildCatalogue();
  void push(QWidget* page);
  void rebuild();
  void rebuildLibrary();
  void rebuildActiveFilters();
  void relayoutCards();
  void checkPaging();

  std::shared_ptr<MavuServices> _services;
  std::unique_ptr<MavuCinemaCatalogue> _catalogue;
  QStackedWidget* _pages = nullptr;
  MavuCinemaTitleModel* _model = nullptr;
  QListView* _grid = nullptr;
  QLabel* _heading = nullptr;
  QLabel* _subtitle = nullptr;
  MavuIconButton* _refresh = nullptr;
  MavuIconButton* _viewButton = nullptr;
  MavuCinemaPosterDelegate* _delegate = nullptr;
  CinemaTileMotion* _motion = nullptr;
  QString _pressedTile;
  bool _listView = false;
  QList<MavuChip*> _chips;
  bool _sectionsInBottomBar = false;
  MavuTextField* _search = nullptr;
  MavuIconButton* _clear = nullptr;
  QScrollArea* _scroll = nullptr;
  QWidget* _content = nullptr;
  CinemaPullRefresh* _pull = nullptr;
  QWidget* _chipRow = nullptr;
  ErrorView* _error = nullptr;
  ErrorView* _moreError = nullptr;
  QWidget* _reloading = nullptr;
  std::optional<MavuCinemaKey> _shownKey;
  QWidget* _empty = nullptr;
  QLabel* _emptyTitle = nullptr;
  QLabel* _emptyLine = nullptr;
  QPushButton* _retry = nullptr;
  QWidget* _moreProgress = nullptr;
  QPushButton* _more = nullptr;
  QWidget* _searchRowHolder = nullptr;
  MavuIconButton* _filterButton = nullptr;
  MavuBadge* _filterBadge = nullptr;
  QWidget* _activeFilters = nullptr;
  QList<MavuCinemaActiveFilter> _shownActive;
  QWidget* _selectionRow = nullptr;
  QList<MavuChip*> _selectionChips;
  CinemaFeaturedCard* _featured = nullptr;
  CinemaContinueWatching* _strip = nullptr;
  CinemaShowcase* _showcase = nullptr;
  QWidget* _library = nullptr;
  QWidget* _libraryHolder = nullptr;
  QLabel* _libraryHeading = nullptr;
  QWidget* _libraryBody = nullptr;
  std::optional<MavuCinemaSection> _librarySection;
};
