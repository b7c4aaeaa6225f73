/*
 * Runs the catalogue list and a stack of pages opened from it. The list page is built once and
 * stays at index 0; entry, photo and video pages are pushed above it and closed from the top.
 * Input in the search field, chips, buttons and scroll bar goes to the list state, whose changed
 * signal leads to rebuild(), which sets texts, visibility and model rows from that state. The list
 * page must exist before the first rebuild(), because that method uses the widgets it creates.
 * Card sizes are worked out separately, whenever the list's width may have changed.
 */
#include "screens/catalogue/mavu_catalog_screen.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "l10n/mavu_text.h"
#include "screens/catalogue/mavu_catalog_card_delegate.h"
#include "screens/catalogue/mavu_catalog_controls.h"
#include "screens/catalogue/mavu_catalog_detail_page.h"
#include "screens/catalogue/mavu_catalog_list_model.h"
#include "screens/catalogue/mavu_catalog_video_viewer.h"
#include "screens/catalogue/mavu_catalogue_texts.h"
#include "services/catalogue/mavu_catalog_data.h"
#include "services/session/mavu_services.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_development_banner.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_text_field.h"

using namespace mavu::catalogue;

namespace {

// Plain text keeps QLabel from reading markup into messages that come from the state, such as load
// errors.
QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

// The services argument is moved from first, so the client is made from _services, which must stay
// declared before _state in the class. In the body the list page comes first, then the connection
// and a first rebuild(), and start() last, so that a change during the start finds its widgets
// ready.
MavuCatalogScreen::MavuCatalogScreen(std::shared_ptr<MavuServices> services, bool communities,
                                     MavuCatalogTimings timings, QWidget* parent)
    : QWidget(parent),
      _services(std::move(services)),
      _state(std::make_unique<MavuCatalogListState>(MavuCatalogClient(_services->api()),
                                                    communities, timings)),
      _videoPage(&MavuCatalogScreen::videoViewer) {
  styleDarkPage(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  _pages = new QStackedWidget(this);
  column->addWidget(_pages);
  _pages->addWidget(buildListPage());
  connect(_state.get(), &MavuCatalogListState::changed, this, &MavuCatalogScreen::rebuild);
  rebuild();
  _state->start();
}

// The list state goes before QWidget deletes the child pages, so a page's destructor must not
// reach back into it.
MavuCatalogScreen::~MavuCatalogScreen() = default;

// Creates every widget of the list page once, including those shown only at times, and stores the
// ones that change in members. It sets no state-dependent text or visibility; rebuild() does that
// right afterwards. It reads _state for the title and the kind of catalogue, so the state has to
// exist already.
QWidget* MavuCatalogScreen::buildListPage() {
  const bool communities = _state->communities();
  auto* page = new QWidget(_pages);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(16, 12, 16, 0);
  column->setSpacing(10);

  auto* header = new QHBoxLayout;
  auto* emblem = new QLabel(page);
  emblem->setFont(MavuIcons::font(28));
  // An icon name without a code point leaves the emblem empty; the rest of the header is not
  // affected.
  if (const auto glyph = MavuIcons::codepoint(communities ? QStringLiteral("groups_rounded")
                                                          : QStringLiteral("menu_book_rounded"))) {
    emblem->setText(QString::fromUcs4(&*glyph, 1));
  }
  emblem->setStyleSheet(QStringLiteral("color: #B99CFF;"));
  header->addWidget(emblem);
  auto* titles = new QVBoxLayout;
  auto* title = plainLabel(mavuNavigationText(_state->title()), page);
  title->setStyleSheet(QStringLiteral("color: white; font-size: 22px; font-weight: 800;"));
  titles->addWidget(title);
  auto* subtitle = plainLabel(communities ? mavuCatalogueText("Ваши интересы, люди и общение")
                                          : mavuCatalogueText("Авторы, компании и проекты"),
                              page);
  subtitle->setStyleSheet(QStringLiteral("color: #ADA9C2;"));
  titles->addWidget(subtitle);
  header->addLayout(titles, 1);
  _refresh = new MavuIconButton(QStringLiteral("refresh_rounded"),
                                mavuCatalogueText("Обновить каталог"), page);
  _refresh->setObjectName(QStringLiteral("catalogRefresh"));
  _refresh->setColor(Qt::white);
  connect(_refresh, &MavuIconButton::clicked, this,
          [this] { mavuLaunch(this, _state->refresh(), "catalogue refresh"); });
  header->addWidget(_refresh);
  column->addLayout(header);

  auto* searchRow = new QHBoxLayout;
  _search = new MavuTextField(QString(), page);
  _search->setObjectName(QStringLiteral("catalogSearch"));
  _search->setHint(communities ? mavuCatalogueText("Найти сообщество")
                               : mavuCatalogueText("Найти страницу"));
  _search->setLeadingIcon(QStringLiteral("search"));
  connect(_search, &MavuTextField::textChanged, this,
          [this](const QString& text) { _state->setSearchText(text); });
  connect(_search, &MavuTextField::submitted, this, [this] { _state->submitSearch(); });
  searchRow->addWidget(_search, 1);
  _clear = new MavuIconButton(QStringLiteral("close_rounded"), mavuCatalogueText("Очистить"), page);
  _clear->setObjectName(QStringLiteral("catalogClear"));
  _clear->setColor(Qt::white);
  // Both the field and the state are emptied, then focus returns to the field. The button is
  // hidden once the text is empty, so focus could not stay on it.
  connect(_clear, &MavuIconButton::clicked, this, [this] {
    _search->setText(QString());
    _state->setSearchText(QString());
    _search->setFocus(Qt::OtherFocusReason);
  });
  searchRow->addWidget(_clear);
  column->addLayout(searchRow);

  auto* chipRow = new QHBoxLayout;
  chipRow->setSpacing(8);
  // The chips are appended in the order of these calls, and rebuild() addresses them by index: 0
  // newest, 1 popular, 2 verified, 3 saved. A new chip in between would shift the ones after it.
  const auto addChip = [&](const QString& label, const QString& icon, const char* name) {
    auto* chip = new MavuChip(label, page);
    chip->setObjectName(QString::fromLatin1(name));
    if (!icon.isEmpty()) chip->setIconName(icon);
    chip->setCheckable(true);
    chipRow->addWidget(chip);
    _chips.append(chip);
    return chip;
  };
  MavuChip* newest = addChip(mavuCatalogueText("Новые"), QString(), "catalogNewest");
  MavuChip* popular = addChip(mavuCatalogueText("Популярные"), QString(), "catalogPopular");
  MavuChip* verified = addChip(mavuCatalogueText("Проверенные"), QStringLiteral("verified_rounded"),
                               "catalogVerified");
  MavuChip* saved =
      addChip(mavuCatalogueText("Сохранённые"), QStringLiteral("bookmark_border"), "catalogSaved");
  chipRow->addStretch(1);
  // The two sort chips do not know of each other. Each only names its order to the state, and
  // rebuild() then checks the one that matches, so they behave as a pair. The two filter chips
  // pass on their own checked value instead.
  connect(newest, &MavuChip::clicked, this,
          [this] { _state->selectSort(QStringLiteral("newest")); });
  connect(popular, &MavuChip::clicked, this,
          [this] { _state->selectSort(QStringLiteral("popular")); });
  connect(verified, &MavuChip::clicked, this, [this](bool on) { _state->setVerifiedOnly(on); });
  connect(saved, &MavuChip::clicked, this, [this](bool on) { _state->setSavedOnly(on); });
  column->addLayout(chipRow);

  auto* banner = new MavuDevelopmentBanner(
      communities ? mavuCatalogueText("Дорабатываем каталог групп и сообществ.")
                  : mavuCatalogueText("Дорабатываем каталог публичных страниц."),
      page);
  banner->setObjectName(QStringLiteral("catalogBanner"));
  column->addWidget(banner);

  _progress = new MavuCircularProgress(36, page);
  column->addWidget(_progress, 0, Qt::AlignHCenter);

  // One card serves the failed load, the empty catalogue and the empty bookmarks. They never show
  // together, so rebuild() just changes its texts and its button.
  _stateCard = new QFrame(page);
  auto* card = new QVBoxLayout(_stateCard);
  _stateTitle = plainLabel(QString(), _stateCard);
  _stateTitle->setAlignment(Qt::AlignCenter);
  _stateMessage = plainLabel(QString(), _stateCard);
  _stateMessage->setAlignment(Qt::AlignCenter);
  _stateMessage->setWordWrap(true);
  _stateButton = new QPushButton(_stateCard);
  _stateButton->setObjectName(QStringLiteral("catalogStateButton"));
  mavuStyleTextButton(_stateButton);
  // Connected once. The click looks up _stateAction at that moment, so rebuild() changes what the
  // button does by assigning a new function, without reconnecting.
  connect(_stateButton, &QPushButton::clicked, this, [this] {
    if (_stateAction) _stateAction();
  });
  card->addWidget(_stateTitle);
  card->addWidget(_stateMessage);
  card->addWidget(_stateButton, 0, Qt::AlignHCenter);
  column->addWidget(_stateCard);

  _results = plainLabel(QString(), page);
  column->addWidget(_results);

  _model = new MavuCatalogListModel(communities, this);
  _list = new QListView(page);
  _list->setObjectName(QStringLiteral("catalogList"));
  _list->setModel(_model);
  auto* delegate = new MavuCatalogCardDelegate(_list, communities);
  _list->setItemDelegate(delegate);
  // Icon mode with wrapping turns the list into a grid of cards. This mode lets items be dragged
  // freely by default, so movement is set to static below, and Adjust lays the cards out again
  // when the view is resized.
  _list->setViewMode(QListView::IconMode);
  _list->setFlow(QListView::LeftToRight);
  _list->setWrapping(true);
  _list->setResizeMode(QListView::Adjust);
  _list->setMovement(QListView::Static);
  // Lets the view take one item's size for all rows instead of asking for each, which holds
  // because the cards share one grid size.
  _list->setUniformItemSizes(true);
  _list->setSelectionMode(QAbstractItemView::SingleSelection);
  _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  _list->setFrameShape(QFrame::NoFrame);
  _list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  _list->setFocusPolicy(Qt::StrongFocus);
  _list->setAccessibleName(_state->title());
  connect(_list, &QListView::clicked, this, [this](const QModelIndex& index) {
    openEntry(index.data(MavuCatalogListModel::EntryRole).value<MavuCatalogEntry>());
  });
  // Enter activates a card, but where the platform activates on a single click, one click sends
  // both signals. By then the first has pushed a page, so the list is no longer on top and the
  // check keeps a second copy from opening.
  connect(_list, &QListView::activated, this, [this](const QModelIndex& index) {
    if (topPage() == _pages->widget(0)) {
      openEntry(index.data(MavuCatalogListModel::EntryRole).value<MavuCatalogEntry>());
    }
  });
  connect(
      delegate, &MavuCatalogCardDelegate::bookmarkClicked, this, [this](const QModelIndex& index) {
        _state->toggleSaved(index.data(MavuCatalogListModel::EntryRole).value<MavuCatalogEntry>());
      });
  // Each scroll step reports the distance left, which lets the state decide when to load more; the
  // button further down asks for the next page by hand.
  connect(_list->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &MavuCatalogScreen::checkPaging);
  // The viewport's resize events do not come to this widget, so a filter is needed to see them in
  // eventFilter().
  _list->viewport()->installEventFilter(this);
  column->addWidget(_list, 1);

  _moreProgress = new MavuCircularProgress(28, page);
  column->addWidget(_moreProgress, 0, Qt::AlignHCenter);
  _moreError = plainLabel(QString(), page);
  _moreError->setAlignment(Qt::AlignCenter);
  column->addWidget(_moreError);
  _saveError = plainLabel(QString(), page);
  _saveError->setAlignment(Qt::AlignCenter);
  column->addWidget(_saveError);
  _more = new QPushButton(page);
  _more->setObjectName(QStringLiteral("catalogMore"));
  mavuStyleTextButton(_more);
  connect(_more, &QPushButton::clicked, this,
          [this] { mavuLaunch(this, _state->fetch(false), "catalogue next page"); });
  column->addWidget(_more, 0, Qt::AlignHCenter);
  column->addSpacing(8);

  mavuOnThemeChange(page, [this] {
    // Only the results line, the load-more message and the state cards follow the palette.
    const QString muted = MavuColors::muted().name();
    _results->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::text().name()));
    _moreError->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
    _saveError->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
    _stateCard->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 16px;").arg(MavuColors::card().name()));
    _stateTitle->setStyleSheet(QStringLiteral("color: %1; font-size: 17px; font-weight: 700;")
                                   .arg(MavuColors::text().name()));
    _stateMessage->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
  });
  // Called after the last widget has been added, so that the tab order covers the whole page.
  mavuTabInReadingOrder(page);
  return page;
}

// Sets the list page from the state and can be called at any time after buildListPage(). It
// decides first between progress, message card and content, at most one of which is visible, and
// then sets the lines below the list, which depend on further conditions.
void MavuCatalogScreen::rebuild() {
  const MavuCatalogListState& s = *_state;
  _clear->setVisible(!_search->text().isEmpty());
  _chips[0]->setChecked(s.sort() == QLatin1String("newest"));
  _chips[1]->setChecked(s.sort() == QLatin1String("popular"));
  _chips[2]->setChecked(s.verifiedOnly());
  _chips[3]->setChecked(s.savedOnly());

  _progress->setVisible(s.loading());
  // Cleared first, so that no action of an earlier card stays behind when this pass shows none.
  _stateAction = {};
  bool card = false;
  bool content = false;
  // The order of the cases decides what is shown. Loading comes first and hides an old error; an
  // error comes before the empty case, since a failed load may leave no entries either; the saved
  // filter is looked at only when there are entries to filter.
  if (s.loading()) {
  } else if (s.loadError()) {
    card = true;
    _stateTitle->setText(mavuCatalogueText("Не удалось загрузить ") +
                         mavuNavigationText(s.title()));
    _stateMessage->setText(*s.loadError());
    _stateButton->setText(mavuCatalogueText("Повторить"));
    _stateAction = [this] { mavuLaunch(this, _state->refresh(), "catalogue retry"); };
  } else if (s.entries().isEmpty()) {
    card = true;
    _stateTitle->setText(mavuCatalogueText("Ничего не найдено"));
    // With a search text or the verified filter the user can widen the request, so the message
    // says so. Without them the server simply has nothing to list.
    _stateMessage->setText(!s.searchText().isEmpty() || s.verifiedOnly()
                               ? mavuCatalogueText("Измените запрос или фильтры.")
                               : mavuCatalogueText("На сервере пока нет публичных записей."));
    _stateButton->setText(mavuCatalogueText("Обновить"));
    _stateAction = [this] { mavuLaunch(this, _state->refresh(), "catalogue refresh"); };
  } else if (s.savedOnly() && s.savedEntries().isEmpty()) {
    card = true;
    _stateTitle->setText(mavuCatalogueText("Пока ничего не сохранено"));
    _stateMessage->setText(
        mavuCatalogueText("Нажмите закладку на карточке, чтобы вернуться сюда позже."));
    _stateButton->setText(mavuCatalogueText("Показать каталог"));
    // This card's button needs no request: the entries are already loaded, and turning the filter
    // off is enough to show them.
    _stateAction = [this] { _state->setSavedOnly(false); };
  } else {
    content = true;
  }
  _stateCard->setVisible(card);
  _results->setVisible(content);
  // Counts the entries loaded so far, with a plus while more can be fetched: 20 loaded entries
  // give "20+", and the plus goes away after the last page.
  _results->setText(mavuCatalogueText("Результаты: ") + QString::number(s.entries().size()) +
                    (s.hasMore() ? QStringLiteral("+") : QString()));
  _list->setVisible(content);
  // Outside the content case the model is emptied, so no old cards remain behind the message. The
  // lambda holds a reference to a local, which is fine because setEntries() uses it only during
  // the call.
  _model->setEntries(content ? s.visibleItems() : QList<MavuCatalogEntry>{},
                     [&s](const QString& id) { return s.isSaved(id); });
  // The small progress ring belongs to a further page. During a full load the large one is shown,
  // so this one stays hidden, as do the load-more error and button.
  _moreProgress->setVisible(!s.loading() && s.loadingMore());
  _moreError->setVisible(!s.loading() && s.loadMoreError().has_value());
  _moreError->setText(s.loadMoreError().value_or(QString()));
  _saveError->setVisible(s.saveError().has_value());
  _saveError->setText(s.saveError().value_or(QString()));
  // Hidden while a page is on its way, which also prevents a second press. After a failed page it
  // comes back with the retry caption and does the same fetch.
  _more->setVisible(!s.loading() && s.hasMore() && !s.loadingMore());
  _more->setText(s.loadMoreError() ? mavuCatalogueText("Повторить загрузку")
                                   : mavuCatalogueText("Показать ещё"));
  // Showing or hiding the lines around the list can bring its scroll bar in or out and so change
  // the width available to the cards.
  relayoutCards();
}

// Sets the grid cell from the viewport's width. Card width and column count are both taken from
// width - 1, so they describe the same layout. A single column uses the card width alone; with
// three columns in 1008 pixels the cell is (1008 - 8) / 3 = 333, rounded down. The cell is never
// narrower than the card, which would make neighbours overlap.
void MavuCatalogScreen::relayoutCards() {
  const int width = _list->viewport()->width();
  const int card = MavuCatalogCardDelegate::cardWidth(width - 1);
  const int columns = MavuCatalogListState::columnsForWidth(width - 1);
  // The gap goes between neighbours only: the grid cell is the card plus
  // its share of the gaps.
  // The view starts its rows a few pixels in and wraps a row that would
  // reach its end, so the cells leave it some room.
  const int cell = columns == 1 ? card : (width - 8) / columns;
  _list->setGridSize(QSize(std::max(cell, card), MavuCatalogCardDelegate::kCardHeight));
}

// Passes on the pixels left below the visible part: a maximum of 3000 and a value of 2700 give
// 300, and 0 means the end is reached.
void MavuCatalogScreen::checkPaging() {
  const QScrollBar* bar = _list->verticalScrollBar();
  _state->onScroll(bar->maximum() - bar->value());
}

void MavuCatalogScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayoutCards();
}

bool MavuCatalogScreen::eventFilter(QObject* watched, QEvent* event) {
  // The cards follow the list's own width, which a scroll bar also changes.
  if (_list && watched == _list->viewport() && event->type() == QEvent::Resize) relayoutCards();
  // The event is only observed. Passing it to the base lets the list handle its own resize as
  // usual.
  return QWidget::eventFilter(watched, event);
}

QWidget* MavuCatalogScreen::topPage() const { return _pages->currentWidget(); }

// Puts the page at the end of the stack, which closeTop() takes to be the top, and gives it focus
// so that its keys work at once. The stack becomes its parent, so pages still open are deleted
// with the screen.
void MavuCatalogScreen::push(QWidget* page) {
  _pages->addWidget(page);
  _pages->setCurrentWidget(page);
  page->setFocus(Qt::OtherFocusReason);
}

void MavuCatalogScreen::closeTop() {
  // The list page at index 0 is never removed, so an extra call does nothing.
  if (_pages->count() <= 1) return;
  QWidget* top = _pages->widget(_pages->count() - 1);
  _pages->removeWidget(top);
  // Removing a page from the stack does not delete it. Deletion waits for the event loop because
  // the call often comes from the page itself, such as its back button, whose click handler is
  // still running.
  top->deleteLater();
  // Shows the page beneath: with list, entry and photo open, closing the photo leaves two pages
  // and selects index 1, the entry.
  _pages->setCurrentIndex(_pages->count() - 1);
  if (_pages->count() == 1) _list->setFocus(Qt::OtherFocusReason);
}

void MavuCatalogScreen::openEntry(const MavuCatalogEntry& entry) {
  // Takes focus from the list or search field before the page covers them, so that neither holds
  // it while hidden.
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  // The new page gets its own state, made from the list's client. The callbacks capture this
  // screen, which outlives the page because the page is a child of its stack, and through them
  // photos and videos open above the entry.
  auto* page = new MavuCatalogDetailPage(
      std::make_unique<MavuCatalogDetailState>(_state->client(), entry, _state->communities()),
      {.close = [this] { closeTop(); },
       .openPhoto = [this](const QString& link) { openPhoto(link); },
       .openVideo = [this](const QUrl& video) { openVideo(video); }},
      _pages);
  push(page);
}

// The viewer is pushed whatever the link is. It checks the link against the site host itself and
// shows the broken-image icon for one it does not accept.
void MavuCatalogScreen::openPhoto(const QString& link) {
  push(new MavuCatalogPhotoViewer(
      link, _state->client().siteHost(), [this] { closeTop(); }, _pages));
}

void MavuCatalogScreen::openVideo(const QUrl& video) {
  // Unlike a photo, a video link that httpsUrl() turns down opens no page at all. The check comes
  // before the factory, so a replaced factory is covered too.
  if (!MavuCatalogData::httpsUrl(video.toString())) return;
  push(_videoPage(
      video, [this] { closeTop(); }, _pages));
}

void MavuCatalogScreen::setVideoPageFactory(MavuCatalogVideoPageFactory factory) {
  // An empty factory brings back the built-in viewer, so _videoPage can be called without a check.
  _videoPage = factory ? std::move(factory) : &MavuCatalogScreen::videoViewer;
}

// The default factory. It uses nothing of the screen, since _videoPage calls it as a plain
// function; the viewer closes itself through the callback it is given.
QWidget* MavuCatalogScreen::videoViewer(const QUrl& video, std::function<void()> close,
                                        QWidget* parent) {
  return new MavuCatalogVideoViewer(video, std::move(close), parent);
}

void MavuCatalogScreen::keyPressEvent(QKeyEvent* event) {
  // Escape closes one page at a time and arrives here when the focused page leaves it unhandled.
  // With only the list open it goes on to the parent.
  if (event->key() == Qt::Key_Escape && _pages->count() > 1) {
    closeTop();
    return;
  }
  // Refreshes the list only when no page lies above it. An entry page uses F5 to reload itself,
  // and a viewer that passes the key on must not refresh the hidden list.
  if (event->key() == Qt::Key_F5 && _pages->count() == 1) {
    mavuLaunch(this, _state->refresh(), "catalogue refresh");
    return;
  }
  QWidget::keyPressEvent(event);
}
