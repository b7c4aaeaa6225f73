/*
 * Shows a film and series catalogue as the first page of a stacked widget, with title pages,
 * players and actor searches pushed over it and closed from the top. The listing's state lives in
 * the catalogue object: widget handlers call into it, and rebuild() reads it back into the
 * widgets, run by the catalogue's changed signal or directly by a handler. The watching and saved
 * sections swap the scrolling page for a library page, while the section chip row moves between
 * the two. The widgets have to be built before the first rebuild, and the catalogue starts last.
 * The grid does not scroll itself: it is sized to its titles, and the page around it scrolls and
 * asks for further pages near its end.
 */
#include "screens/cinema/movies_screen.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>

#include <QtWidgets/QVBoxLayout>
#include <utility>

#include <span>

#include "base/mavu_launch.h"
#include "l10n/mavu_text.h"
#include "screens/cinema/cinema_filter_sheet.h"
#include "screens/cinema/cinema_library_views.h"
#include "screens/cinema/cinema_motion.h"
#include "screens/cinema/cinema_player_screen.h"
#include "screens/cinema/cinema_pull_refresh.h"
#include "screens/cinema/cinema_showcase.h"
#include "screens/cinema/cinema_tile_motion.h"
#include "screens/cinema/mavu_cinema_controls.h"
#include "screens/cinema/mavu_cinema_poster_delegate.h"
#include "screens/cinema/mavu_cinema_title_model.h"
#include "screens/cinema/movie_detail_screen.h"
#include "services/cinema/mavu_cinema_library.h"
#include "services/feed/mavu_feed_rules.h"
#include "services/gateway/mavu_json.h"
#include "services/session/mavu_services.h"
#include "theme/cinema_colors.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_badge.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_error_view.h"
#include "widgets/common/mavu_flow_layout.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_pending_section.h"
#include "widgets/common/mavu_text_field.h"
#include "widgets/common/mavu_tour_targets.h"

namespace {

// Plain text is forced because QLabel otherwise guesses the format, and a title or filter name
// that looks like markup would be rendered as rich text.
QLabel* emptyPlainLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

// The chips of the tab's sections.
struct SwitchChip {
  // The untranslated text: it goes through mavuBrowseText() when the chip is built and again on a
  // theme or language change.
  const char* label;
  // The chip's object name.
  const char* name;
  // Set for a section chip and empty for a type chip, which leads the click handler to
  // selectType() instead.
  std::optional<MavuCinemaSection> section;
  // Null for a section chip. The click handler branches on this pointer, so an entry without a
  // type must have a section, which is then dereferenced unchecked.
  const char* type;
};
// The order matters: _chips is filled in this order, and both rebuild() and the theme handler pair
// _chips[i] with entry i of this table.
constexpr SwitchChip kSectionChips[] = {
    {"Главная", "cinemaSectionHome", MavuCinemaSection::home, nullptr},
    {"Фильмы", "cinemaSectionMovies", MavuCinemaSection::movies, nullptr},
    {"Сериалы", "cinemaSectionSeries", MavuCinemaSection::series, nullptr},
    {"Смотрю", "cinemaSectionWatching", MavuCinemaSection::watching, nullptr},
    {"Мой список", "cinemaSectionSaved", MavuCinemaSection::saved, nullptr},
};
// Used in place of the section table when the catalogue has no section; the same pairing by index
// with _chips applies.
constexpr SwitchChip kTypeChips[] = {
    {"Фильмы", "cinemaTypeMovie", std::nullopt, "movie"},
    {"Сериалы", "cinemaTypeSeries", std::nullopt, "series"},
};

// The selection filters' chips: name and icon, in the catalogue's order.
constexpr std::pair<const char*, const char*> kSelectionChips[] = {
    {"cinemaFilterAll", "apps"},
    {"cinemaFilterTrending", "local_fire_department"},
};

// A type other than "all" or "series" gets the film hint, so "movie" needs no case of its own.
QString searchHint(const QString& type) {
  if (type == QLatin1String("all")) return mavuBrowseText("Найти фильм или сериал");
  if (type == QLatin1String("series")) return mavuBrowseText("Найти сериал");
  return mavuBrowseText("Найти фильм");
}

}  // namespace

// The catalogue's initialiser reads _services, so _services has to be declared before _catalogue
// in the class: members are initialised in declaration order, whatever the order written here.
MoviesScreen::MoviesScreen(std::shared_ptr<MavuServices> services, QString initialQuery,
                           std::optional<MavuCinemaSection> section, MavuCinemaTimings timings,
                           QWidget* parent)
    : QWidget(parent),
      _services(std::move(services)),
      _catalogue(std::make_unique<MavuCinemaCatalogue>(MavuCinemaOperations(_services->api()),
                                                       MavuCinemaLibrary::of(*_services).pages(),
                                                       std::move(initialQuery), section, timings)) {
  setObjectName(QStringLiteral("moviesScreen"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  _pages = new QStackedWidget(this);
  column->addWidget(_pages);
  _pages->addWidget(buildCatalogue());
  // Connected before start(), so a change reported while the first load begins already reaches the
  // widgets.
  connect(_catalogue.get(), &MavuCinemaCatalogue::changed, this, &MoviesScreen::rebuild);
  // Needs the grid, its delegate, the model and the view button, all of which buildCatalogue() has
  // just made.
  setListView(false);
  // The field gets its text before rebuild(), which decides from that text whether the clear
  // button shows.
  _search->setText(_catalogue->searchText());
  rebuild();
  _catalogue->start();
}

// Choosing the current section again does nothing and sends no signal, so a bottom bar that
// mirrors sectionChanged() can call back here without a loop.
void MoviesScreen::selectSection(MavuCinemaSection section) {
  // The standalone screen has no sections; the current one stays as it is.
  if (!_catalogue->section() || _catalogue->section() == section) return;
  // The widgets are rebuilt before the signal goes out, so a listener finds the screen already
  // showing the new section.
  _catalogue->setSection(section);
  rebuild();
  Q_EMIT sectionChanged(section);
}

// Standalone type chips stay visible whatever the flag says, since the bottom bar lists sections
// only. The flag is kept because rebuildLibrary() needs it again when it moves the chip row to the
// other page.
void MoviesScreen::setSectionsInBottomBar(bool inBar) {
  _sectionsInBottomBar = inBar;
  if (_catalogue->section()) _chipRow->setVisible(!inBar);
}

// The title pages go before the catalogue they were opened from.
MoviesScreen::~MoviesScreen() {
  while (_pages->count() > 1) delete _pages->widget(_pages->count() - 1);
}

namespace {

// A row of chips that scrolls sideways when the page is narrower than the
// chips, so the window can narrow; the wheel scrolls it while it overflows.
class ChipScroller : public QScrollArea {
 public:
  explicit ChipScroller(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("cinemaChipScroller"));
    setFrameShape(QFrame::NoFrame);
    // The bar is hidden but still holds the range and position, and wheelEvent() moves the row
    // through it.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row widget fills the viewport while there is room. Once the viewport is narrower than
    // the chips' minimum width, the row keeps that minimum and the bar gets a range to scroll.
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);
    // The fixed vertical policy takes the height from sizeHint(), which follows the chips, so the
    // scroller does not grow with the page.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget "
                       "{ background: transparent; }"));
    auto* row = new QWidget(this);
    _row = new QHBoxLayout(row);
    _row->setContentsMargins(0, 2, 0, 2);
    _row->setSpacing(8);
    setWidget(row);
  }
  QHBoxLayout* row() const { return _row; }
  // Call it after the last chip is added: the stretch takes the spare width and keeps the chips to
  // the left, and a chip added later would land at the far right.
  void finish() { _row->addStretch(1); }
  QSize sizeHint() const override {
    return {widget()->sizeHint().width(), minimumSizeHint().height()};
  }
  // A minimum width of zero is what lets the window become narrower than the chips; the height
  // still cannot fall below the row's.
  QSize minimumSizeHint() const override { return {0, widget()->sizeHint().height()}; }

 protected:
  void wheelEvent(QWheelEvent* event) override {
    QScrollBar* bar = horizontalScrollBar();
    // A sideways delta wins over a vertical one, so a plain mouse wheel scrolls the row too.
    const int delta =
        event->angleDelta().x() != 0 ? event->angleDelta().x() : event->angleDelta().y();
    // With nothing to scroll the event is ignored, so it goes on to the parent and the page
    // scrolls under the pointer.
    if (bar->maximum() <= 0 || delta == 0) {
      event->ignore();
      return;
    }
    // One wheel notch has a delta of 120 and moves the row by 60 pixels; a negative delta moves it
    // right. The bar clamps the value at its ends, and the event is accepted there too, so the
    // page stays still while the row overflows.
    bar->setValue(bar->value() - delta / 2);
    event->accept();
  }

 private:
  QHBoxLayout* _row;
};

// `widget` centred, at most its own maximum width.
QHBoxLayout* centred(QWidget* widget) {
  // The layout has no parent yet: the caller hands it to a widget with setLayout(), which then
  // owns it.
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  // Against the two side stretches of 1, a factor of 1000 gives the widget nearly all the width
  // until it reaches its maximum. In 1200 pixels a widget limited to 800 leaves 200 on each side.
  row->addWidget(widget, 1000);
  row->addStretch(1);
  return row;
}

}  // namespace

// Builds the catalogue page once, for the constructor, which makes it page 0 of the stack. Widgets
// for all sections and states are created together; which of them show is decided later in
// rebuild() and rebuildLibrary(), so a new optional widget needs its visibility set there as well.
QWidget* MoviesScreen::buildCatalogue() {
  auto* page = new QWidget(_pages);
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  // Fixed for the life of the page: the chip table, and the place of the chip row, are chosen from
  // it once.
  const bool standalone = !_catalogue->section();

  // The section chips, or the standalone screen's type chips.
  auto* chips = new ChipScroller(page);
  _chipRow = chips;
  // The two tables have different lengths and so different types; a span gives the loop a common
  // one.
  for (const SwitchChip& entry : standalone ? std::span<const SwitchChip>(kTypeChips)
                                            : std::span<const SwitchChip>(kSectionChips)) {
    auto* chip = new MavuChip(mavuBrowseText(entry.label), chips->widget());
    chip->setObjectName(QString::fromLatin1(entry.name));
    chip->setCheckable(true);
    // The series chip (or type option) is the tour's series target.
    const bool series = entry.section == MavuCinemaSection::series ||
                        (entry.type && QLatin1String(entry.type) == QLatin1String("series"));
    connect(chip, &MavuChip::clicked, this, [this, entry, series] {
      if (series) MavuTourTargets::record(this, MavuTourControl::series);
      if (entry.type) {
        _catalogue->selectType(QString::fromLatin1(entry.type));
        // The rebuild sets the checked marks of all the chips from the catalogue's type, so they
        // show its choice and not just the click.
        rebuild();
      } else {
        selectSection(*entry.section);
      }
    });
    // The layout gets the tour wrapper while _chips keeps the chip inside it, as the text and the
    // checked mark are set on the chip.
    QWidget* cell =
        series ? new MavuTourTarget(MavuTourControl::series, chip) : static_cast<QWidget*>(chip);
    chips->row()->addWidget(cell);
    _chips.append(chip);
  }
  chips->finish();

  // The library sections' page, in place of the catalogue's scrolling page.
  _library = new QWidget(page);
  _library->setObjectName(QStringLiteral("cinemaLibraryPage"));
  _library->setMaximumWidth(800);
  _library->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* library = new QVBoxLayout(_library);
  library->setContentsMargins(16, 12, 16, 0);
  library->setSpacing(10);
  _libraryHeading = emptyPlainLabel(_library);
  _libraryHeading->setObjectName(QStringLiteral("cinemaLibraryHeading"));
  library->addWidget(_libraryHeading);
  // Its holder goes with it: hidden, it leaves no room above the catalogue.
  _libraryHolder = new QWidget(page);
  _libraryHolder->setLayout(centred(_library));
  // The library holder and the catalogue's scroll area both have stretch 1, but rebuildLibrary()
  // shows one at a time, so the visible one gets the full height.
  outer->addWidget(_libraryHolder, 1);

  // The catalogue: one scrolling page, at most 1080 wide and centred.
  _scroll = new QScrollArea(page);
  _scroll->setObjectName(QStringLiteral("cinemaCatalogueScroll"));
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->setWidgetResizable(true);
  _scroll->setFocusPolicy(Qt::NoFocus);
  auto* holder = new QWidget(_scroll);
  holder->setObjectName(QStringLiteral("cinemaCatalogueHolder"));
  holder->setAutoFillBackground(false);
  // The content sits in a holder because the scroll area resizes its own widget to the full
  // viewport; the maximum width can only work one level further in.
  _content = new QWidget(holder);
  _content->setMaximumWidth(1080);
  holder->setLayout(centred(_content));
  _scroll->setWidget(holder);
  _scroll->viewport()->setAutoFillBackground(false);
  holder->setStyleSheet(
      QStringLiteral("QWidget#cinemaCatalogueHolder { background: transparent; }"));
  outer->addWidget(_scroll, 1);
  _pull = new CinemaPullRefresh(_scroll);
  connect(_pull, &CinemaPullRefresh::refresh, this, [this] { _catalogue->refresh(); });
  // Dragging the page, by a pull or by its scroll bar's handle, takes the
  // focus from the search field, as a drag closes a touch keyboard.
  const auto dragged = [this] {
    if (_search->lineEdit()->hasFocus()) _search->lineEdit()->clearFocus();
  };
  connect(_pull, &CinemaPullRefresh::dragStarted, this, dragged);
  connect(_scroll->verticalScrollBar(), &QScrollBar::sliderPressed, this, dragged);
  // eventFilter() watches this viewport to set the side margins. The grid does not exist yet at
  // this point, which is why the filter tests its pointers before use.
  _scroll->viewport()->installEventFilter(this);
  connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &MoviesScreen::checkPaging);
  // The range changes when titles are added or the window is resized, and then the page's end may
  // come near without any scrolling.
  connect(_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this,
          &MoviesScreen::checkPaging);

  auto* column = new QVBoxLayout(_content);
  // Starting margins only: eventFilter() replaces the side ones when the viewport gets its size.
  column->setContentsMargins(14, 12, 14, 0);
  column->setSpacing(10);
  QWidget* content = _content;
  // 1: the section chips, unless the bottom bar lists the sections.
  if (!standalone) column->addWidget(_chipRow);

  // 2: the search row and the active filters.
  _searchRowHolder = new QWidget(content);
  auto* searchRow = new QHBoxLayout(_searchRowHolder);
  searchRow->setContentsMargins(0, 0, 0, 0);
  _search = new MavuTextField(QString(), _searchRowHolder);
  _search->setObjectName(QStringLiteral("cinemaSearch"));
  _search->setLeadingIcon(QStringLiteral("search"));
  _search->setMinimumWidth(120);
  // Typing only reports the text to the catalogue, while submitting applies it. The handler uses
  // _clear, which is created further down, so the field's text must not change before then.
  connect(_search, &MavuTextField::textChanged, this, [this](const QString& text) {
    _catalogue->searchChanged(text);
    _clear->setVisible(!text.isEmpty());
  });
  connect(_search, &MavuTextField::submitted, this, [this] { _catalogue->applySearch(); });
  searchRow->addWidget(_search, 1);
  _clear = new MavuIconButton(QStringLiteral("close_rounded"), mavuBrowseText("Очистить поиск"),
                              _searchRowHolder);
  _clear->setObjectName(QStringLiteral("cinemaClear"));
  // The emptied text is handed to the catalogue before applySearch(), so the search that is
  // applied is the empty one. The focus goes back to the field for typing again at once.
  connect(_clear, &MavuIconButton::clicked, this, [this] {
    _search->setText(QString());
    _catalogue->searchChanged(QString());
    _catalogue->applySearch();
    _search->setFocus(Qt::OtherFocusReason);
  });
  searchRow->addWidget(_clear);
  _filterButton = new MavuIconButton(QStringLiteral("tune"), QString(), _searchRowHolder);
  _filterButton->setObjectName(QStringLiteral("cinemaFilters"));
  _filterButton->setMinimumSize(48, 48);
  connect(_filterButton, &MavuIconButton::clicked, this, [this] { openFilterSheet(); });
  // The badge is a child of the button and in no layout, so rebuildActiveFilters() positions it by
  // hand.
  _filterBadge = new MavuBadge(0, _filterButton);
  _filterBadge->setObjectName(QStringLiteral("cinemaFilterCount"));
  // Clicks on the badge pass through to the filter button beneath it.
  _filterBadge->setAttribute(Qt::WA_TransparentForMouseEvents);
  searchRow->addWidget(_filterButton);
  column->addWidget(_searchRowHolder);
  // The filters in force, each with its remove button, and the reset.
  _activeFilters = new QWidget(content);
  _activeFilters->setObjectName(QStringLiteral("cinemaActiveFilters"));
  // Not stored in a member: rebuildActiveFilters() reaches it through _activeFilters->layout().
  new MavuFlowLayout(_activeFilters, 8);
  column->addWidget(_activeFilters);

  // 3: the standalone screen's type chips.
  if (standalone) column->addWidget(_chipRow);

  // 4: the standalone screen's featured first title, home's showcase, then
  // the continue-watching strip while the signed-in user has a history.
  _featured = new CinemaFeaturedCard(content);
  _featured->setObjectName(QStringLiteral("cinemaStandaloneFeatured"));
  _featured->setMinimumHeight(260);
  // The first title is looked up at the moment of the click, so it follows the listing; an empty
  // listing opens nothing.
  connect(_featured, &QAbstractButton::clicked, this, [this] {
    if (!_catalogue->items().isEmpty()) openTitle(_catalogue->items().first());
  });
  column->addWidget(_featured);
  _showcase = new CinemaShowcase(
      [this](const MavuMovieRecord& record, const QString&) { openTitle(record); }, content);
  column->addWidget(_showcase);
  // The strip is created only if a history exists when the page is built, which is why rebuild()
  // tests _strip before using it.
  if (std::shared_ptr<MavuCinemaHistory> history = MavuCinemaLibrary::of(*_services).history()) {
    _strip = new CinemaContinueWatching(
        history, false, [this](const MavuCinemaProgress& record) { continueWatching(record); },
        content);
    column->addWidget(_strip);
  }

  // 5: the selection filter chips.
  _selectionRow = new QWidget(content);
  auto* selection = new QHBoxLayout(_selectionRow);
  selection->setContentsMargins(0, 0, 0, 0);
  selection->setSpacing(8);
  const QStringList filters = mavuCinemaFilters();
  // The index pairs the catalogue's filters with kSelectionChips, so that table must have an entry
  // for every filter, in the same order; a filter added to the catalogue needs its name and icon
  // there.
  for (qsizetype i = 0; i < filters.size(); ++i) {
    const QString filter = filters.at(i);
    auto* chip = new MavuChip(mavuBrowseText(mavuCinemaFilterChipLabel(filter)), _selectionRow);
    chip->setObjectName(QString::fromLatin1(kSelectionChips[i].first));
    chip->setIconName(QString::fromLatin1(kSelectionChips[i].second));
    chip->setCheckable(true);
    connect(chip, &MavuChip::clicked, this, [this, filter] {
      _catalogue->selectFilter(filter);
      rebuild();
    });
    selection->addWidget(chip);
    _selectionChips.append(chip);
  }
  selection->addStretch(1);
  column->addWidget(_selectionRow);

  // 6: a thin bar while a first page reloads over its own titles.
  auto* reloading = new QProgressBar(content);
  reloading->setObjectName(QStringLiteral("cinemaReloading"));
  // A range of 0 to 0 turns the bar into Qt's moving busy indicator, as no amount of progress is
  // known.
  reloading->setRange(0, 0);
  reloading->setTextVisible(false);
  reloading->setFixedHeight(2);
  _reloading = reloading;
  column->addWidget(_reloading);

  // 7: a first page's failure.
  _error = new ErrorView(QString(), content);
  _error->setObjectName(QStringLiteral("cinemaError"));
  // A failed first page is retried with a refresh, while the footer's error retries with
  // loadMore(), which leaves the titles already listed in place.
  connect(_error, &ErrorView::retry, this, [this] { _catalogue->refresh(); });
  column->addWidget(_error);

  // 8: the heading row.
  auto* header = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  _heading = emptyPlainLabel(content);
  _heading->setObjectName(QStringLiteral("cinemaHeading"));
  _heading->setWordWrap(true);
  titles->addWidget(_heading);
  _subtitle = emptyPlainLabel(content);
  _subtitle->setWordWrap(true);
  titles->addWidget(_subtitle);
  header->addLayout(titles, 1);
  _viewButton = new MavuIconButton(QStringLiteral("view_list"), QString(), content);
  _viewButton->setObjectName(QStringLiteral("cinemaViewMode"));
  connect(_viewButton, &MavuIconButton::clicked, this, [this] { setListView(!_listView); });
  header->addWidget(_viewButton, 0, Qt::AlignTop);
  _refresh = new MavuIconButton(QStringLiteral("refresh_rounded"),
                                mavuBrowseText("Обновить каталог"), content);
  _refresh->setObjectName(QStringLiteral("cinemaRefresh"));
  connect(_refresh, &MavuIconButton::clicked, this, [this] { _catalogue->refresh(); });
  header->addWidget(_refresh, 0, Qt::AlignTop);
  column->addLayout(header);

  // 9: nothing to show.
  _empty = new QFrame(content);
  _empty->setObjectName(QStringLiteral("cinemaEmpty"));
  auto* card = new QVBoxLayout(_empty);
  _emptyTitle = emptyPlainLabel(_empty);
  _emptyTitle->setAlignment(Qt::AlignCenter);
  _emptyTitle->setWordWrap(true);
  _emptyLine = emptyPlainLabel(_empty);
  _emptyLine->setAlignment(Qt::AlignCenter);
  _emptyLine->setWordWrap(true);
  _retry = new MavuButton(QString::fromUtf8("Очистить условия поиска"), MavuButton::Kind::Outlined,
                          _empty);
  _retry->setObjectName(QStringLiteral("cinemaResetFilters"));
  // Despite its member name this button resets the filters. The search field is emptied too, since
  // it keeps its own copy of the text.
  connect(_retry, &QPushButton::clicked, this, [this] {
    _search->setText(QString());
    _catalogue->resetFilters();
  });
  card->addWidget(_emptyTitle);
  card->addWidget(_emptyLine);
  card->addWidget(_retry, 0, Qt::AlignHCenter);
  column->addWidget(_empty);

  // 10: the titles, as tall as they need: the page scrolls, not the grid.
  _model = new MavuCinemaTitleModel(this);
  _grid = new QListView(content);
  _grid->setObjectName(QStringLiteral("cinemaGrid"));
  _grid->setModel(_model);
  _delegate = new MavuCinemaPosterDelegate(_grid);
  _grid->setItemDelegate(_delegate);
  // The motion object works on the viewport because that is where the view paints its tiles and
  // receives mouse events.
  _motion = new CinemaTileMotion(_grid->viewport(), {}, this);
  // A tile is known to the motion by the catalogue's entry string, not by its row, which can
  // change as titles come and go. rebuild() and eventFilter() use the same entryOf() strings, and
  // the three must agree for a press or an entrance to reach the right tile.
  _delegate->setMotion(
      _motion,
      [this](const QModelIndex& index) {
        return _catalogue->entryOf(
            index.data(MavuCinemaTitleModel::RecordRole).value<MavuMovieRecord>());
      },
      [this](const QString& entry) { return _catalogue->enterOnce(entry); });
  _grid->setViewMode(QListView::IconMode);
  _grid->setFlow(QListView::LeftToRight);
  _grid->setWrapping(true);
  _grid->setResizeMode(QListView::Adjust);
  _grid->setMovement(QListView::Static);
  // Lets the view measure one item for all of them, which holds because setGridSize() gives the
  // tiles one common cell size.
  _grid->setUniformItemSizes(true);
  _grid->setSelectionMode(QAbstractItemView::SingleSelection);
  _grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The height is set by relayoutCards(), so the column must neither stretch nor squeeze the grid.
  _grid->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  _grid->setFrameShape(QFrame::NoFrame);
  _grid->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  _grid->setFocusPolicy(Qt::StrongFocus);
  connect(_grid, &QListView::clicked, this, [this](const QModelIndex& index) {
    openTitle(index.data(MavuCinemaTitleModel::RecordRole).value<MavuMovieRecord>());
  });
  connect(_grid, &QListView::activated, this, [this](const QModelIndex& index) {
    // On some platforms one click sends both clicked and activated. By the second signal a title
    // page already covers the catalogue, so this test keeps the title from being opened twice.
    if (topPage() == _pages->widget(0)) {
      openTitle(index.data(MavuCinemaTitleModel::RecordRole).value<MavuMovieRecord>());
    }
  });
  // The arrows move through the titles; the page follows the current one.
  connect(_grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            // Only the keyboard's moves: a current item set on its own
            // (the first one, as the grid takes focus) leaves the page as is.
            if (!current.isValid() || !_grid->hasFocus()) return;
            // A mouse press also changes the current title; scrolling then would move the tile
            // away from under the pointer.
            if (QGuiApplication::mouseButtons() != Qt::NoButton) return;
            const QRect cell = _grid->visualRect(current);
            // The tile's centre is translated from the grid's viewport to the scrolled page, the
            // coordinates ensureVisible() expects.
            const QPoint centre = _grid->viewport()->mapTo(_scroll->widget(), cell.center());
            // The margin is half the tile plus 12 pixels around its centre, so the whole tile
            // comes into view with a small gap. For a tile 300 high that is 162 pixels above and
            // below the centre.
            _scroll->ensureVisible(centre.x(), centre.y(), 0, cell.height() / 2 + 12);
          });
  // A pull that starts on a tile is followed too; the tile's own press
  // feedback (filtered after it) still sees the release.
  _pull->watch(_grid->viewport());
  _grid->viewport()->installEventFilter(this);
  column->addWidget(_grid);

  // 11: the footer: a next page's failure, the progress of a load that shows
  // no titles of its own yet, and the next page on request.
  _moreError = new ErrorView(QString(), content);
  _moreError->setObjectName(QStringLiteral("cinemaMoreError"));
  connect(_moreError, &ErrorView::retry, this, [this] { _catalogue->loadMore(); });
  column->addWidget(_moreError);
  _moreProgress = new MavuCircularProgress(28, content);
  _moreProgress->setObjectName(QStringLiteral("cinemaProgress"));
  column->addWidget(_moreProgress, 0, Qt::AlignHCenter);
  _more = new MavuButton(QString::fromUtf8("Показать ещё"), MavuButton::Kind::Outlined, content);
  _more->setObjectName(QStringLiteral("cinemaMore"));
  connect(_more, &QPushButton::clicked, this, [this] { _catalogue->loadMore(); });
  column->addWidget(_more, 0, Qt::AlignHCenter);
  column->addSpacing(8);
  // Takes the spare height when there is little content, so the rows stay together at the top.
  column->addStretch(1);

  // The colours are read from the theme when this runs, so it runs once now and again at a theme
  // change. Styles that do not depend on the theme are set where the widgets are made.
  const auto restyle = [this] {
    const QString text = MavuColors::text().name();
    _heading->setStyleSheet(
        QStringLiteral("color: %1; font-size: 22px; font-weight: 800;").arg(text));
    _subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(CinemaColors::muted().name()));
    _refresh->setColor(CinemaColors::accent());
    _empty->setStyleSheet(
        QStringLiteral("QFrame#cinemaEmpty { background: %1; border-radius: 22px; }")
            .arg(MavuColors::card().name()));
    _emptyTitle->setStyleSheet(
        QStringLiteral("color: %1; font-size: 18px; font-weight: 800;").arg(text));
    _emptyLine->setStyleSheet(QStringLiteral("color: %1;").arg(CinemaColors::muted().name()));
    _libraryHeading->setStyleSheet(
        QStringLiteral("color: %1; font-size: 25px; font-weight: 900;").arg(text));
  };
  restyle();
  // The chips' and buttons' texts follow the language with the rest.
  mavuOnThemeChange(page, [this, restyle] {
    restyle();
    for (qsizetype i = 0; i < _chips.size(); ++i) {
      _chips[i]->setText(
          mavuBrowseText(_catalogue->section() ? kSectionChips[i].label : kTypeChips[i].label));
    }
    const QStringList filters = mavuCinemaFilters();
    for (qsizetype i = 0; i < _selectionChips.size(); ++i) {
      _selectionChips[i]->setText(mavuBrowseText(mavuCinemaFilterChipLabel(filters.at(i))));
    }
    // Forgetting the shown filters makes rebuildActiveFilters() build its chips again. With an
    // unchanged list it would return early and leave them in the old colours and language.
    _shownActive.clear();
    rebuild();
  });
  mavuTabInReadingOrder(page);
  return page;
}

// Switches between the library page and the scrolling catalogue and keeps the library's body in
// step with the section. It runs at the start of each rebuild(), so it does the costly work only
// when the section has changed.
void MoviesScreen::rebuildLibrary() {
  const std::optional<MavuCinemaSection> section = _catalogue->section();
  // An empty section equals neither value, so the standalone screen stays on the catalogue.
  const bool library =
      section == MavuCinemaSection::watching || section == MavuCinemaSection::saved;
  // The section chips head whichever page shows.
  if (section) {
    // The cast relies on buildCatalogue() having given both pages a QVBoxLayout.
    auto* target = static_cast<QVBoxLayout*>(library ? _library->layout() : _content->layout());
    // indexOf() gives -1 while the row is in the other page's layout, so the row moves only when
    // the page changes. Inserting it gives it a new parent and takes it out of the old layout.
    if (target->indexOf(_chipRow) != 0) {
      target->insertWidget(0, _chipRow);
      // A row that changed hands shows at once, not a turn later.
      _chipRow->setVisible(!_sectionsInBottomBar);
    }
  }
  _library->setVisible(library);
  _libraryHolder->setVisible(library);
  _scroll->setVisible(!library);
  // Leaving the library drops its body and the remembered section, so the next visit builds a
  // fresh one. deleteLater() matters here because the call may come from a handler of the body's
  // own widgets.
  if (!library) {
    _librarySection.reset();
    if (_libraryBody) _libraryBody->deleteLater();
    _libraryBody = nullptr;
    return;
  }
  // The catalogue can report changes while a library section is open; the body is kept then, as
  // building it again would lose its scroll position and focus.
  if (_librarySection == section) return;
  _librarySection = section;
  if (_libraryBody) _libraryBody->deleteLater();
  _libraryBody = nullptr;
  const bool watching = section == MavuCinemaSection::watching;
  _libraryHeading->setText(watching ? QString::fromUtf8("Продолжить просмотр")
                                    : QString::fromUtf8("Мой список"));
  MavuCinemaLibrary& stores = MavuCinemaLibrary::of(*_services);
  const QString icon = watching ? QStringLiteral("history") : QStringLiteral("bookmarks");
  if (watching) {
    if (std::shared_ptr<MavuCinemaHistory> history = stores.history()) {
      _libraryBody = new CinemaContinueWatching(
          history, true, [this](const MavuCinemaProgress& record) { continueWatching(record); },
          _library);
    }
  } else if (std::shared_ptr<MavuCinemaList> list = stores.list()) {
    _libraryBody = new CinemaSavedList(
        list,
        [this](const MavuOrderedObject& entry, const QString&) {
          // An id of zero or less opens nothing, as openTitleId() turns it away.
          openTitleId(entry.value(QStringLiteral("id")).toInteger(), {});
        },
        _library);
  }
  // No body was made because the store for this section is missing, so the page asks the user to
  // sign in.
  if (!_libraryBody) {
    _libraryBody =
        new CinemaLibraryEmpty(icon, QString::fromUtf8("Войдите в аккаунт"), QString(), _library);
  }
  _library->layout()->addWidget(_libraryBody);
  // The body takes the height left under the heading and the chips.
  static_cast<QVBoxLayout*>(_library->layout())->setStretchFactor(_libraryBody, 1);
  mavuTabInReadingOrder(_pages->widget(0));
}

// Brings all the widgets in line with the catalogue, keeping little state of its own, so it can be
// called at any time and repeatedly. rebuildLibrary() comes first because the choice between
// library and catalogue decides several of the visibilities below.
void MoviesScreen::rebuild() {
  const MavuCinemaCatalogue& c = *_catalogue;
  rebuildLibrary();
  // Asks whether the library would show if the catalogue page did. Plain isVisible() would be
  // false before the window is shown or while a title page covers the catalogue.
  const bool library = _library->isVisibleTo(_pages->widget(0));
  _heading->setText(c.heading());
  _subtitle->setText(c.subtitle());
  _subtitle->setVisible(!c.subtitle().isEmpty());
  _refresh->setEnabled(!c.loading());
  const bool standalone = !c.section();
  for (qsizetype i = 0; i < _chips.size(); ++i) {
    _chips[i]->setChecked(standalone ? c.type() == QLatin1String(kTypeChips[i].type)
                                     : c.section() == kSectionChips[i].section);
  }
  _search->setHint(searchHint(c.type()));
  _clear->setVisible(!_search->text().isEmpty());

  // One error value serves two places: a first page's failure shows above the heading, a next
  // page's below the titles, where the user was reading.
  const bool firstPageError = c.error().has_value() && !c.errorOnMore();
  _error->setVisible(firstPageError);
  _error->setMessage(firstPageError ? *c.error() : QString());
  const bool moreError = c.error().has_value() && c.errorOnMore();
  _moreError->setVisible(moreError);
  _moreError->setMessage(moreError ? *c.error() : QString());
  // This bar and the footer's progress circle share the loading state out between them: the bar
  // while titles reload in place, the circle for other loads, so both never show together.
  _reloading->setVisible(c.loading() && c.refreshingInPlace());
  // Being empty counts only once loading has ended without an error, so the card does not appear
  // during the first load or beside an error message.
  const bool empty = c.items().isEmpty() && !c.loading() && !c.error();
  _empty->setVisible(empty);
  const bool series = c.type() == QLatin1String("series");
  const bool filtered = c.filtered();
  // An unfiltered series listing with no titles says that series are coming; with a filter or a
  // search the same emptiness means that nothing matched.
  if (series && !filtered) {
    _emptyTitle->setText(QString::fromUtf8("Сериалы скоро появятся"));
    _emptyLine->setText(QString::fromUtf8("Здесь будут сериалы с сезонами и сериями"));
  } else {
    _emptyTitle->setText(series ? QString::fromUtf8("Сериалы не найдены")
                                : QString::fromUtf8("Фильмы не найдены"));
    _emptyLine->setText(QString::fromUtf8("Попробуйте другой жанр или запрос"));
  }
  _retry->setVisible(filtered);
  _grid->setVisible(!c.items().isEmpty());
  _model->setTitles(c.items());
  QSet<QString> shown;
  for (const MavuMovieRecord& record : c.items()) shown.insert(c.entryOf(record));
  // The motion is told which entries are still listed, so that it need not hold on to tiles that
  // have left.
  _motion->retain(shown);
  _moreProgress->setVisible(c.loading() && !c.refreshingInPlace());
  // The button needs a next page and at least one title, and gives way to the progress circle
  // while loading and to the error view after a failure.
  _more->setVisible(!c.loading() && c.nextPage().has_value() && !c.error() && !c.items().isEmpty());
  // True for an unfiltered home section or an unfiltered standalone screen. A search or a filter
  // hides the extras, so the results come first.
  const bool homeExtras = (!c.section() || c.section() == MavuCinemaSection::home) && !c.filtered();
  // The strip is only allowed, not shown outright, so that it can stay hidden on its own account,
  // for instance with an empty history.
  if (_strip) _strip->setAllowed(homeExtras && !library);
  // The showcase: the served one, else the first five titles.
  const bool showcase = homeExtras && c.section() == MavuCinemaSection::home && !library;
  if (showcase) {
    // New dots take their turn in the Tab chain.
    if (_showcase->setRecords(c.showcase() ? *c.showcase() : c.items().mid(0, 5)))
      mavuTabInReadingOrder(_pages->widget(0));
  }
  // With no served showcase and no titles yet, the records are empty and the showcase leaves no
  // gap.
  _showcase->setVisible(showcase && !_showcase->records().isEmpty());
  const bool featured = homeExtras && !c.section() && !library && !c.items().isEmpty();
  if (featured) _featured->setRecord(c.items().first());
  _featured->setVisible(featured);
  const QStringList filters = mavuCinemaFilters();
  for (qsizetype i = 0; i < _selectionChips.size(); ++i) {
    _selectionChips[i]->setChecked(c.filter() == filters.at(i));
  }
  rebuildActiveFilters();
  // The grid is hidden in a library section. Leaving here also keeps _shownKey as it was, so
  // coming back to the same listing does not send the page to the top.
  if (library) return;
  relayoutCards();
  // Another listing starts at the top of the page.
  if (const MavuCinemaKey key = c.key(); key != _shownKey) {
    // Only a different key scrolls to the top; a refresh or a further page of the same listing
    // keeps the reader's place.
    _shownKey = key;
    _scroll->verticalScrollBar()->setValue(0);
  }
}

// The badge and the button's texts are updated on every call, the chips only when the list of
// filters differs from the one last shown.
void MoviesScreen::rebuildActiveFilters() {
  const QList<MavuCinemaActiveFilter> active = _catalogue->activeFilters();
  const int count = static_cast<int>(active.size());
  _filterBadge->setCount(count);
  _filterBadge->setVisible(count >= 1);
  // Moved to the button's top right corner after the count is set, because more digits make the
  // badge wider: a 16 pixel badge on a 48 pixel button starts at 32.
  _filterBadge->move(_filterButton->width() - _filterBadge->sizeHint().width(), 0);
  _filterButton->setToolTip(count >= 1 ? mavuBrowseText("Фильтры каталога") + QStringLiteral(" (") +
                                             QString::number(count) + QLatin1Char(')')
                                       : mavuBrowseText("Фильтры каталога"));
  _filterButton->setAccessibleName(_filterButton->toolTip());
  _activeFilters->setVisible(count >= 1);
  // Keeps the chips, and the keyboard focus that may be on one of them, through rebuilds that
  // change other things.
  if (active == _shownActive) return;
  _shownActive = active;
  QLayout* row = _activeFilters->layout();
  // takeAt() hands over the layout item but not its widget, so both are disposed of here. The
  // widget is hidden now and deleted later, because this can run inside the click signal of the
  // very chip or button being removed.
  while (QLayoutItem* item = row->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  for (const MavuCinemaActiveFilter& entry : active) {
    auto* chip = new QFrame(_activeFilters);
    chip->setObjectName(QStringLiteral("cinemaActiveFilter"));
    chip->setMaximumWidth(260);
    chip->setStyleSheet(
        QStringLiteral("QFrame#cinemaActiveFilter { background: %1; border: 1px solid %2; "
                       "border-radius: 16px; }")
            .arg(CinemaColors::control().name(), MavuColors::outline().name()));
    auto* line = new QHBoxLayout(chip);
    line->setContentsMargins(12, 2, 4, 2);
    line->setSpacing(2);
    auto* label = emptyPlainLabel(chip);
    // The label is cut to 200 pixels so the remove button still fits within the chip's limit of
    // 260; the tool tip keeps the full text.
    label->setText(label->fontMetrics().elidedText(entry.label, Qt::ElideRight, 200));
    label->setToolTip(entry.label);
    line->addWidget(label);
    auto* remove = new MavuIconButton(
        QStringLiteral("close"),
        mavuBrowseText("Снять фильтр «") + entry.label + QStringLiteral("»"), chip);
    remove->setObjectName(QStringLiteral("cinemaRemoveFilter"));
    remove->setIconSize(18);
    // The kind is copied for the handler, since the list that the entry belongs to is gone once
    // this method returns.
    const MavuCinemaActiveFilter::Kind kind = entry.kind;
    connect(remove, &MavuIconButton::clicked, this, [this, kind] {
      _catalogue->removeActive(kind);
      rebuild();
    });
    line->addWidget(remove);
    row->addWidget(chip);
  }
  // Created without a parent; adding it to the row's layout gives it one, and the next pass of the
  // loop above removes it with the chips.
  QPushButton* reset = mavuTextButton(mavuBrowseText("Сбросить фильтры"));
  reset->setObjectName(QStringLiteral("cinemaResetActive"));
  connect(reset, &QPushButton::clicked, this, [this] {
    _search->setText(QString());
    _catalogue->resetFilters();
  });
  row->addWidget(reset);
  mavuTabInReadingOrder(_pages->widget(0));
}

CinemaFilterSheet* MoviesScreen::openFilterSheet() {
  _search->lineEdit()->clearFocus();
  const MavuCinemaCatalogue& c = *_catalogue;
  // The sheet starts from the values in force. Its last argument says whether the field holds a
  // search, and text of spaces alone does not count as one.
  auto* sheet = new CinemaFilterSheet({c.filter(), c.sort(), c.genreId()}, c.genres(),
                                      !_search->text().trimmed().isEmpty());
  // A result after the screen went is dropped with the connection.
  connect(sheet, &CinemaFilterSheet::applied, this, [this](const CinemaFilterSheet::Values& v) {
    // The three choices are applied in one call, when the sheet reports them, and not one by one
    // as they are picked.
    _catalogue->applySheet(v.filter, v.sort, v.genreId);
  });
  sheet->open(this);
  return sheet;
}

// Switches between poster grid and list. The constructor also calls it once, to give the view
// button its first icon and texts and the cells their first size.
void MoviesScreen::setListView(bool list) {
  _listView = list;
  _delegate->setListView(list);
  // QListView keeps a wrapping and a flow that were set explicitly when its mode changes, and
  // buildCatalogue() set both, so they have to be set again along with the mode.
  _grid->setViewMode(list ? QListView::ListMode : QListView::IconMode);
  _grid->setWrapping(!list);
  _grid->setFlow(list ? QListView::TopToBottom : QListView::LeftToRight);
  _grid->setAccessibleName(list ? QStringLiteral("cinema-poster-list")
                                : QStringLiteral("cinema-poster-grid"));
  // The icon and the tool tip name the view that a click leads to, not the one showing.
  _viewButton->setIconName(list ? QStringLiteral("grid_view") : QStringLiteral("view_list"));
  _viewButton->setToolTip(list ? mavuBrowseText("Показать сеткой")
                               : mavuBrowseText("Показать списком"));
  _viewButton->setAccessibleName(_viewButton->toolTip());
  relayoutCards();
  _grid->doItemsLayout();
}

// Sizes the cells for the grid's present width, then fixes the grid's height to its content. It
// has to run again after a change of width, titles or view mode.
void MoviesScreen::relayoutCards() {
  // Kept at 1 or more, as the viewport may have no width yet before the first layout.
  const int width = std::max(1, _grid->viewport()->width() - 8);
  if (_listView) {
    _grid->setGridSize(QSize(width, MavuCinemaPosterDelegate::rowHeight(width)));
  } else {
    // The view starts its rows a few pixels in and wraps a row that would
    // reach its end, so the cells leave it some room.
    const int columns = MavuCinemaPosterDelegate::columnsForWidth(width);
    const int card = MavuCinemaPosterDelegate::cardWidth(width);
    // The division rounds down, so the cells of a row together never exceed the width: 1000 pixels
    // over 3 columns give cells of 333. A single column keeps the card's own width and does not
    // stretch over the row.
    const int cell = columns == 1 ? card : width / columns;
    // A cell is never narrower than its card, so neighbouring posters do not overlap.
    _grid->setGridSize(QSize(std::max(cell, card), MavuCinemaPosterDelegate::cardHeight(card)));
  }
  // The grid is as tall as its titles: the page around it scrolls.
  int height = 0;
  if (const int rows = _model->rowCount(); rows > 0) {
    // The layout is brought up to date first; otherwise visualRect() would answer for the old cell
    // size or the old titles.
    _grid->doItemsLayout();
    QScrollBar* own = _grid->verticalScrollBar();
    // The last tile's bottom gives the content's height. bottom() is the last pixel inside, hence
    // the 1, and the rectangle is relative to the scrolled viewport, hence the bar's value; 8 is
    // spare room. A bottom of 499 with the grid scrolled by 100 gives 499 + 1 + 100 + 8 = 608.
    height = _grid->visualRect(_model->index(rows - 1, 0)).bottom() + 1 + own->value() + 8;
    // At its full height the grid has nothing to scroll, so an offset left from before is cleared.
    own->setValue(0);
  }
  // With no titles the height is 0. An unchanged height is not set again: a resize of the viewport
  // comes back here through eventFilter().
  if (_grid->height() != height) _grid->setFixedHeight(height);
}

void MoviesScreen::checkPaging() {
  // A hidden grid includes one covered by another page of the stack, so no pages are fetched
  // behind a title or the player.
  if (!_grid->isVisible()) return;
  const QScrollBar* bar = _scroll->verticalScrollBar();
  // Passes the pixels left below the view: a maximum of 2400 at value 2000 gives 400. What counts
  // as near is for the catalogue to decide.
  _catalogue->loadNearBottom(bar->maximum() - bar->value());
}

bool MoviesScreen::eventFilter(QObject* watched, QEvent* event) {
  // The cards follow the grid's own width, which a scroll bar also changes.
  if (_grid && watched == _grid->viewport() && event->type() == QEvent::Resize) relayoutCards();
  // The side margins follow the width the page gets.
  if (_scroll && watched == _scroll->viewport() && event->type() == QEvent::Resize) {
    // A viewport 720 or more wide gets side margins of 22, a narrower one 14. New margins change
    // the grid's width, which brings a resize of its own viewport and so new card sizes.
    const int side = _scroll->viewport()->width() >= 720 ? 22 : 14;
    _content->layout()->setContentsMargins(side, 12, side, 0);
  }
  // The press feedback of a tile; the view's own click handling goes on.
  if (_grid && watched == _grid->viewport()) {
    const auto type = event->type();
    if (type == QEvent::MouseButtonPress) {
      const QModelIndex index =
          _grid->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
      if (index.isValid()) {
        // The entry is remembered, not the row or the position, so the release reaches the same
        // tile even if the pointer has moved or the list has changed. A press between tiles
        // remembers nothing.
        _pressedTile = _catalogue->entryOf(
            index.data(MavuCinemaTitleModel::RecordRole).value<MavuMovieRecord>());
        _motion->setPressed(_pressedTile, true);
      }
    } else if ((type == QEvent::MouseButtonRelease || type == QEvent::Leave ||
                type == QEvent::Hide) &&
               !_pressedTile.isEmpty()) {
      // Taking the entry and emptying the member in one step means that a Leave or Hide after the
      // release finds nothing to let go of.
      _motion->setPressed(std::exchange(_pressedTile, QString()), false);
    }
  }
  // The filter only observes: the base class returns false, so the event goes on to the viewport.
  return QWidget::eventFilter(watched, event);
}

QWidget* MoviesScreen::topPage() const { return _pages->currentWidget(); }

// Puts a page on top of the stack, which takes ownership of it.
void MoviesScreen::push(QWidget* page) {
  // Read before the new page becomes current, as the transition needs both pages.
  QWidget* below = _pages->currentWidget();
  _pages->addWidget(page);
  _pages->setCurrentWidget(page);
  page->setFocus(Qt::OtherFocusReason);
  CinemaPageRoute::enter(page, below);
}

// Removes the top page while its leaving transition still runs over the page beneath it.
void MoviesScreen::closeTop() {
  // The catalogue at index 0 is never closed.
  if (_pages->count() <= 1) return;
  QWidget* top = _pages->widget(_pages->count() - 1);
  // The page's place is noted while the stack still manages it, since removeWidget() hides the
  // page and ends its layout.
  const QRect place = top->geometry();
  _pages->removeWidget(top);
  _pages->setCurrentIndex(_pages->count() - 1);
  if (_pages->count() == 1) _grid->setFocus(Qt::OtherFocusReason);
  // The page leaves over the one it covered; it is off the stack already.
  if (QWidget* focused = QApplication::focusWidget(); focused && top->isAncestorOf(focused))
    focused->clearFocus();
  top->setGeometry(place);
  // Shown again as a plain child of the stack widget, outside its layout, so it can be seen while
  // it leaves.
  top->show();
  // The screen may be destroyed during the transition and take the page with it, so the callback
  // checks that the page still exists before deleting it.
  QPointer<QWidget> leaving(top);
  CinemaPageRoute::leave(top, [leaving] {
    if (leaving) leaving->deleteLater();
  });
}

// Uses default options, so a title opened from the catalogue carries no watch-together choice.
void MoviesScreen::openTitle(const MavuMovieRecord& record) { openTitleId(record.id, {}); }

void MoviesScreen::openTitleId(qint64 movieId, const MavuMovieDetailOptions& options) {
  // An id that is not positive names no title, so nothing is pushed.
  if (movieId <= 0) return;
  // Pages opened from a title page keep its watch-together choice.
  MavuMovieDetailOptions next;
  // Only these two options are handed on; the others apply to this page alone. Since the callback
  // below passes them to openTitleId() again, they last through a whole chain of related titles.
  next.watchTogether = options.watchTogether;
  next.inviteUserId = options.inviteUserId;
  MavuMovieDetailActions actions;
  actions.close = [this] { closeTop(); };
  actions.play = [this](const CinemaPlayerRequest& request) { openPlayer(request); };
  actions.openTitle = [this, next](qint64 id) { openTitleId(id, next); };
  actions.searchActor = [this](const QString& name) { searchActor(name); };
  push(new MovieDetailScreen(_services, movieId, std::move(actions), options, _pages));
}

// Pushes a page that holds a second, standalone MoviesScreen with its own catalogue and its own
// stack. Titles opened from the results go onto that inner stack, and the bar's back button closes
// the whole search.
void MoviesScreen::searchActor(const QString& name) {
  auto* page = new QWidget(_pages);
  page->setObjectName(QStringLiteral("cinemaActorSearchPage"));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  auto* bar = new MavuAppBar(name, page);
  bar->setBackVisible(true);
  connect(bar, &MavuAppBar::back, this, [this] { closeTop(); });
  column->addWidget(bar);
  // The bar shows the full name, while the query is limited to its first 100 graphemes, which cuts
  // between whole characters as a reader sees them.
  column->addWidget(new MoviesScreen(_services, mavu::feed::firstGraphemes(name, 100), std::nullopt,
                                     MavuCinemaTimings{}, page),
                    1);
  push(page);
}

// A shorthand for callers that have just an id and a title; the rest of the request keeps its
// defaults.
void MoviesScreen::openPlayer(qint64 movieId, const QString& title) {
  CinemaPlayerRequest request;
  request.movieId = movieId;
  request.title = title;
  openPlayer(request);
}

void MoviesScreen::openPlayer(const CinemaPlayerRequest& request) {
  auto* page = new CinemaPlayerScreen(
      _services, request, [this] { closeTop(); }, _pages);
  // The next episode takes the player's place on this screen's own stack.
  page->setReplace([this](const CinemaPlayerRequest& next) {
    // The old player is closed first, because closeTop() takes whichever page is last and would
    // otherwise take the new one. The old page is deleted later, not here, though this callback
    // was called from it.
    closeTop();
    openPlayer(next);
  });
  push(page);
  // After push(), which gives the focus to the page itself; the controls take it over so that keys
  // reach them at once.
  page->controls()->setFocus(Qt::OtherFocusReason);
}

void MoviesScreen::continueWatching(const MavuCinemaProgress& record) {
  CinemaPlayerRequest request;
  request.movieId = record.id;
  request.title = record.title;
  request.poster = record.poster;
  request.episode = record.episode;
  // No position is copied from the record: the flag leaves it to the player to find where to
  // resume.
  request.resumeFromHistory = true;
  openPlayer(request);
}

void MoviesScreen::keyPressEvent(QKeyEvent* event) {
  // Escape closes one page at a time. In an actor search the inner screen handles it first, and
  // once that is down to its own catalogue the key passes up to the outer screen, which closes the
  // search page.
  if (event->key() == Qt::Key_Escape && _pages->count() > 1) {
    closeTop();
    return;
  }
  // F5 refreshes only while the catalogue itself is showing; over a title or player page it is
  // passed on.
  if (event->key() == Qt::Key_F5 && _pages->count() == 1) {
    _catalogue->refresh();
    return;
  }
  // The base class ignores keys it does not use, which is what lets them travel up to the parent
  // widget.
  QWidget::keyPressEvent(event);
}
