/*
 * Shows the news feed as one scrolling page and turns clicks, scrolling and typing into calls on
 * its MavuFeedScreenState. The state reports back through its changed signal, and rebuild() then
 * copies texts, checks and visibility into widgets that were created once in the constructor. Post
 * cards go another way: syncTiles() gives the post column a list of ids, and the column calls back
 * into makeTile() for the cards it needs. Each post has one tile state, found by post id and kept
 * apart from its card, so a card can be made again without losing it. Scrolling, resizing, showing
 * and hiding lead to updateVisibility(), which tells those states how much of each card is in
 * view.
 */
#include "screens/feed/feed_screen.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "l10n/mavu_text.h"
#include "screens/feed/feed_news_composer.h"
#include "screens/feed/mavu_feed_error.h"
#include "screens/feed/mavu_feed_management_sheet.h"
#include "screens/feed/mavu_feed_post_column.h"
#include "screens/feed/mavu_feed_texts.h"
#include "screens/feed/mavu_post_actions_sheet.h"
#include "screens/feed/mavu_post_tile.h"
#include "screens/feed/mavu_story_strip.h"
#include "services/feed/mavu_feed_screen_state.h"
#include "services/feed/mavu_post_tile_state.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_flow_layout.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_pending_section.h"
#include "widgets/common/mavu_pull_to_refresh.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_text_field.h"
#include "widgets/common/mavu_tour_targets.h"

using namespace mavu::feed;

namespace {

constexpr int kMaxWidth = 790;

QString browse(const char* russian) { return mavuBrowseText(QString::fromUtf8(russian)); }

// Plain text format matters because QLabel otherwise guesses the format and would render text that
// looks like markup. The object name is what style sheets and findChild() go by; without a name it
// stays unset.
QLabel* wrappedPlainLabel(QWidget* parent, const char* name = nullptr) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  if (name) label->setObjectName(QString::fromLatin1(name));
  return label;
}

// A placeholder card while the first page loads.
class FeedSkeleton : public QWidget {
 public:
  using QWidget::QWidget;
  QSize sizeHint() const override { return {400, 112}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(MavuColors::card());
    // The lowest 8 pixels stay unpainted, which leaves a gap below the card in addition to the
    // layout's spacing. The radius matches the 18 pixels of the empty-feed card.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -8), 18, 18);
    painter.setBrush(MavuColors::card2());
    painter.drawEllipse(QRectF(16, 16, 44, 44));
    painter.drawRoundedRect(QRectF(72, 31, 140, 13), 6, 6);
    painter.drawRoundedRect(QRectF(16, 72, width() - 32, 13), 6, 6);
    // The last bar is 200 pixels wide but gives way in a narrow widget: at a width of 180 it
    // becomes 180 - 32 = 148, which keeps the 16 pixel inset on both sides.
    painter.drawRoundedRect(QRectF(16, 92, std::min(200, width() - 32), 13), 6, 6);
  }
};

}  // namespace

// The screen owns the page state. The widgets are built first, then connected, then styled and
// filled once; start() comes last so that changes it reports already find the slots connected and
// the widgets in place.
FeedScreen::FeedScreen(std::unique_ptr<MavuFeedScreenState> state, Hooks hooks, QWidget* parent)
    : QWidget(parent),
      _hooks(std::move(hooks)),
      _state(std::move(state)),
      _viewDelay(MavuPostTileState::kViewDelay) {
  setObjectName(QStringLiteral("feedScreen"));
  // Read once, at construction. The theme callback below runs restyle() and rebuild() but doesn't
  // read the design again, so the layout chosen here stays for them.
  _compact = MavuThemeController::instance().appliedDesign().startsWith(QLatin1String("social"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  _list = new QScrollArea(this);
  _list->setObjectName(QStringLiteral("feedList"));
  _list->setFrameShape(QFrame::NoFrame);
  _list->setWidgetResizable(true);
  _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _list->setFocusPolicy(Qt::NoFocus);
  outer->addWidget(_list);
  auto* canvas = new QWidget(_list);
  canvas->setObjectName(QStringLiteral("feedCanvas"));
  auto* centring = new QHBoxLayout(canvas);
  centring->setContentsMargins(16, 12, 16, 16);
  _page = new QWidget(canvas);
  _page->setMaximumWidth(kMaxWidth);
  centring->addStretch(1);
  // The 1:100:1 stretch gives a narrow window's width almost wholly to the page, while a wide one
  // hits the maximum. With 1200 pixels between the margins the page stops at 790 and the two side
  // stretches share the other 410, about 205 each, which centres it.
  centring->addWidget(_page, 100);
  centring->addStretch(1);
  auto* column = new QVBoxLayout(_page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  buildHeader(column, _page);
  buildCards(column, _page);
  column->addStretch(1);
  _list->setWidget(canvas);

  QScrollBar* bar = _list->verticalScrollBar();
  // Paging follows the user's scrolling only, never a layout change.
  connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
    // The second argument is the distance left to the end of the list: with a maximum of 3000 and
    // a value of 2600 it is 400. The state decides whether that is near enough to load.
    if (!_rangeChanging) _state->maybeLoadNextPage(true, bar->maximum() - value);
    syncView();
    updateVisibility();
  });
  // A shorter list moves the value too; that move is not the user's.
  connect(bar, &QScrollBar::rangeChanged, this, [this] {
    // The scroll bar emits rangeChanged before it adjusts its value, so the flag is already up
    // when that valueChanged arrives. Without it, a list that shrinks under a reader near its end
    // would report a distance of 0 and could ask for a page. The zero timer lowers the flag once
    // control is back in the event loop.
    _rangeChanging = true;
    QTimer::singleShot(0, this, [this] { _rangeChanging = false; });
    syncView();
    updateVisibility();
  });
  // A resize changes the strip in view even when the scroll value stays the same, so it is watched
  // separately; see eventFilter().
  _list->viewport()->installEventFilter(this);
  // Pulled past the top: a reset load and the stories together.
  _pullToRefresh = new MavuPullToRefresh(_list, [this] { return _state->refresh(); });

  connect(_state.get(), &MavuFeedScreenState::changed, this, &FeedScreen::rebuild);
  connect(_state.get(), &MavuFeedScreenState::notice, this,
          [this](const QString& text, int ms) { MavuSnackBar::show(this, text, ms); });
  connect(_state.get(), &MavuFeedScreenState::searchCleared, this, [this] {
    // The state has already dropped its query. Blocking the signal keeps the emptied field from
    // sending it back through setQuery().
    const QSignalBlocker block(_search);
    _search->setText(QString());
  });
  // restyle() writes fixed colours into style sheets and icons, so they don't follow a new theme
  // until it runs again.
  mavuOnThemeChange(this, [this] {
    restyle();
    rebuild();
  });
  restyle();
  rebuild();
  mavuTabInReadingOrder(_page);
  _state->start();
}

// The tiles' states go after their cards; the page's state ignores late answers.
FeedScreen::~FeedScreen() {
  _state->close();
  // makeTile() gives each card a reference to its tile state, so the cards must be gone before the
  // states. Both go while _state still exists, because the tile states' callbacks hold a plain
  // pointer to it.
  delete _column;
  _column = nullptr;
  qDeleteAll(_tileStates);
}

// Adds the upper part of the page from top to bottom: title row, search row, source tabs, stories
// and filter chips. Texts that depend on the state are left empty here and filled by rebuild().
void FeedScreen::buildHeader(QVBoxLayout* column, QWidget* page) {
  auto* header = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  _title = wrappedPlainLabel(page, "feedTitle");
  titles->addWidget(_title);
  _subtitle = wrappedPlainLabel(page, "feedSubtitle");
  titles->addWidget(_subtitle);
  header->addLayout(titles, 1);
  _searchButton = new MavuIconButton(QStringLiteral("search"), browse("Поиск по ленте"), page);
  _searchButton->setObjectName(QStringLiteral("feedSearchButton"));
  connect(_searchButton, &MavuIconButton::clicked, this, [this] {
    _state->setSearchOpen(!_state->isSearchOpen());
    if (_state->isSearchOpen()) _search->setFocus(Qt::OtherFocusReason);
  });
  header->addWidget(_searchButton);
  _add = new MavuIconButton(QStringLiteral("add"), browse("Добавить новость"), page);
  _add->setObjectName(QStringLiteral("feedAddPost"));
  // Both add buttons are marked as the same tour control. rebuild() shows one or the other,
  // depending on the compact layout.
  header->addWidget(new MavuTourTarget(MavuTourControl::publish, _add));
  _manage = new MavuIconButton(QStringLiteral("tune"), browse("Настроить ленту"), page);
  _manage->setObjectName(QStringLiteral("feedManage"));
  connect(_manage, &MavuIconButton::clicked, this, [this] { openManagement(); });
  header->addWidget(_manage);
  column->addLayout(header);

  _searchRow = new QWidget(page);
  auto* searchRow = new QHBoxLayout(_searchRow);
  searchRow->setContentsMargins(0, 0, 0, 0);
  _search = new MavuTextField(QString(), _searchRow);
  _search->setObjectName(QStringLiteral("feedSearch"));
  _search->setLeadingIcon(QStringLiteral("search"));
  connect(_search, &MavuTextField::textChanged, this,
          [this](const QString& text) { _state->setQuery(text); });
  searchRow->addWidget(_search, 1);
  _clear = new MavuIconButton(QStringLiteral("close"), browse("Очистить поиск"), _searchRow);
  _clear->setObjectName(QStringLiteral("feedSearchClear"));
  connect(_clear, &MavuIconButton::clicked, this, [this] {
    // Signals are left unblocked here, unlike in the reset handlers: textChanged is what carries
    // the empty query to the state.
    _search->setText(QString());
    _search->setFocus(Qt::OtherFocusReason);
  });
  searchRow->addWidget(_clear);
  // The compact layout's way to the composer, beside its search field.
  _compactAdd = new MavuButton(QString(), MavuButton::Kind::Filled, _searchRow);
  _compactAdd->setObjectName(QStringLiteral("feedNewPost"));
  _compactAdd->setToolTip(browse("Новая публикация"));
  _compactAdd->setAccessibleName(_compactAdd->toolTip());
  _compactAdd->setMinimumSize(48, 48);
  searchRow->addWidget(new MavuTourTarget(MavuTourControl::publish, _compactAdd));
  column->addWidget(_searchRow);
  _searchMotion = new QVariantAnimation(this);
  _searchMotion->setObjectName(QStringLiteral("feedSearchMotion"));
  _searchMotion->setDuration(kSearchMotionMs);
  _searchMotion->setEasingCurve(QEasingCurve::InOutCubic);
  // The motion drives the row's maximum height, so the layout moves everything below it along with
  // each step.
  connect(_searchMotion, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& height) { _searchRow->setMaximumHeight(height.toInt()); });
  connect(_searchMotion, &QVariantAnimation::finished, this, [this] {
    // A row that has finished closing is hidden, so it takes neither space nor focus. The cap is
    // then lifted, because a leftover limit would clip the row the next time it is shown without
    // motion.
    if (!_searchShown) _searchRow->hide();
    _searchRow->setMaximumHeight(QWIDGETSIZE_MAX);
  });
  // Shared by both add buttons. A createNews hook takes the place of the built-in composer
  // entirely.
  const auto compose = [this] {
    MavuTourTargets::record(this, MavuTourControl::publish);
    if (_hooks.createNews) {
      _hooks.createNews(this);
      return;
    }
    // The composer may answer after this screen is gone, since it can sit on a page stack or over
    // the window. The guarded pointer turns null then, and the answer is dropped.
    QPointer<FeedScreen> self(this);
    FeedNewsComposer* composer = mavuOpenFeedNewsComposer(
        _state->makeComposerState(), this, [self](const MavuPublishedNews& news) {
          // A post held for review only says so; a published one is at the
          // head of the first page of all official posts.
          if (self) {
            mavuLaunch(self->_state.get(), self->_state->applyPublished(news),
                       "feed after publish");
          }
        });
    // Passes on the function that finds the player, not a player, so the composer can ask for it
    // when it needs one.
    composer->setMusicPlayer(_hooks.media.music);
  };
  connect(_add, &MavuIconButton::clicked, this, compose);
  connect(_compactAdd, &QPushButton::clicked, this, compose);

  auto* sources = new QHBoxLayout;
  sources->setSpacing(8);
  // The order matters: rebuild() takes index 0 as the official tab and index 1 as the friends tab.
  const struct {
    const char* label;
    const char* icon;
    const char* name;
    MavuFeedSource source;
  } tabs[] = {{"Официальные", "verified", "feedSourceOfficial", MavuFeedSource::official},
              {"Друзья", "people", "feedSourceFriends", MavuFeedSource::friends}};
  for (const auto& entry : tabs) {
    auto* tab = new MavuChip(mavuFeedText(entry.label), page);
    tab->setObjectName(QString::fromLatin1(entry.name));
    tab->setIconName(QString::fromLatin1(entry.icon));
    tab->setCheckable(true);
    tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const MavuFeedSource source = entry.source;
    // A click on a checkable chip toggles it, so clicking the tab already chosen would uncheck it.
    // The direct rebuild() sets both checks from the state again, even if changeSource() had
    // nothing to report.
    connect(tab, &MavuChip::clicked, this, [this, source] {
      _state->changeSource(source);
      rebuild();
    });
    sources->addWidget(tab, 1);
    _sourceTabs.append(tab);
  }
  column->addLayout(sources);

  _stories = new MavuStoryStrip(page);
  connect(_stories, &MavuStoryStrip::retry, this,
          [this] { mavuLaunch(_state.get(), _state->loadStories(), "feed stories"); });
  connect(_stories, &MavuStoryStrip::createStory, this, [this] {
    if (_hooks.createStory) {
      _hooks.createStory(this);
    } else {
      showPending(mavuFeedText("Ваша история"), QStringLiteral("auto_awesome"));
    }
  });
  connect(_stories, &MavuStoryStrip::groupOpened, this, [this](const StoryGroup& group) {
    if (_hooks.openStories) {
      _hooks.openStories(this, group);
    } else {
      showPending(mavuFeedText("Истории"), QStringLiteral("auto_awesome"));
    }
  });
  column->addWidget(_stories);
  _explanation = wrappedPlainLabel(page, "feedExplanation");
  column->addWidget(_explanation);

  auto* chips = new MavuFlowLayout;
  // Chips are appended in the order of kFilters, and rebuild() matches them by that index. The
  // same entry serves as the filter's value and as the source text of its label. As with the tabs,
  // the click handler rebuilds to undo the chip's own toggle.
  for (qsizetype i = 0; i < kFilters.size(); ++i) {
    auto* chip = new MavuChip(mavuFeedText(kFilters[i]), page);
    chip->setObjectName(QStringLiteral("feedFilter%1").arg(i));
    chip->setIconName(MavuFeedManagementSheet::filterIcon(i));
    chip->setCheckable(true);
    connect(chip, &MavuChip::clicked, this, [this, i] {
      _state->setFilter(kFilters[i]);
      rebuild();
    });
    chips->addWidget(chip);
    _filterChips.append(chip);
  }
  column->addLayout(chips);
  _found = wrappedPlainLabel(page, "feedFound");
  column->addWidget(_found);
  _savedLine = wrappedPlainLabel(page, "feedSavedLine");
  column->addWidget(_savedLine);
}

// Adds the lower part of the page: error, placeholders, posts, empty card and the paging controls.
// They all sit in the column at once, and rebuild() picks which of them show.
void FeedScreen::buildCards(QVBoxLayout* column, QWidget* page) {
  auto* error = new MavuFeedError(page);
  _error = error;
  _errorTitle = error->title();
  _errorText = error->message();
  _retry = error->retryButton();
  // load(true) starts the list over, while the button at the end of the feed calls load(false) for
  // the next page. The stories have their own retry.
  connect(error, &MavuFeedError::retry, this,
          [this] { mavuLaunch(_state.get(), _state->load(true), "feed reload"); });
  column->addWidget(_error);

  _skeletons = new QWidget(page);
  _skeletons->setObjectName(QStringLiteral("feedSkeletons"));
  auto* skeletons = new QVBoxLayout(_skeletons);
  skeletons->setContentsMargins(0, 0, 0, 0);
  for (int i = 0; i < 3; ++i) skeletons->addWidget(new FeedSkeleton(_skeletons));
  column->addWidget(_skeletons);

  // The column gets a factory instead of finished cards, so it can create a card when it needs
  // one. The factory looks the post up in _shownPosts, which syncTiles() must have filled.
  _column = new MavuFeedPostColumn(
      [this](const QString& postId, QWidget* parent) { return makeTile(postId, parent); }, page);
  connect(_column, &MavuFeedPostColumn::rowsChanged, this, [this] {
    // New cards take their turn in the Tab chain where they stand.
    mavuTabInReadingOrder(_page);
    // Measured on the next pass of the event loop, so that the layout can place new cards first.
    QTimer::singleShot(0, this, &FeedScreen::updateVisibility);
  });
  column->addWidget(_column);

  _empty = new QFrame(page);
  _empty->setObjectName(QStringLiteral("feedEmpty"));
  auto* empty = new QVBoxLayout(_empty);
  empty->setContentsMargins(20, 24, 20, 24);
  auto* mark = new QLabel(_empty);
  mark->setObjectName(QStringLiteral("feedEmptyIcon"));
  empty->addWidget(mark, 0, Qt::AlignHCenter);
  _emptyText = wrappedPlainLabel(_empty, "feedEmptyText");
  _emptyText->setAlignment(Qt::AlignCenter);
  empty->addWidget(_emptyText);
  _emptyButton = mavuTextButton();
  _emptyButton->setObjectName(QStringLiteral("feedEmptyButton"));
  connect(_emptyButton, &QPushButton::clicked, this, [this] {
    {
      // With the signal blocked the state gets a single resetFilters() call, not a setQuery()
      // before it.
      const QSignalBlocker block(_search);
      _search->setText(QString());
    }
    _state->resetFilters();
  });
  empty->addWidget(_emptyButton, 0, Qt::AlignHCenter);
  column->addWidget(_empty);

  _moreProgress = new MavuCircularProgress(28, page);
  _moreProgress->setObjectName(QStringLiteral("feedMoreProgress"));
  column->addWidget(_moreProgress, 0, Qt::AlignHCenter);
  _more = new MavuButton(mavuFeedText("Загрузить ещё"), MavuButton::Kind::Outlined, page);
  _more->setObjectName(QStringLiteral("feedMore"));
  connect(_more, &QPushButton::clicked, this,
          [this] { mavuLaunch(_state.get(), _state->load(false), "feed next page"); });
  column->addWidget(_more, 0, Qt::AlignHCenter);
  _end = wrappedPlainLabel(page, "feedEnd");
  _end->setAlignment(Qt::AlignCenter);
  column->addWidget(_end);
}

// Needs the widgets of both build methods, so it can't run before them.
void FeedScreen::restyle() {
  const QString text = MavuColors::text().name();
  const QString muted = MavuColors::muted().name();
  _title->setStyleSheet(QStringLiteral("color: %1; font-size: 24px; font-weight: 800;").arg(text));
  _subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
  for (QLabel* line : {_explanation, _found, _savedLine, _end})
    line->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(muted));
  _emptyText->setStyleSheet(QStringLiteral("color: %1; font-size: 15px;").arg(text));
  // The object name in the selector is needed: QLabel is itself a QFrame, so a bare QFrame rule
  // would also draw the border and background around the labels inside the card.
  const QString card =
      QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 18px; }");
  _empty->setStyleSheet(card.arg(QStringLiteral("feedEmpty"), MavuColors::card().name(),
                                 MavuColors::outline().name()));
  // The icon label has no member and is found by its object name. The name here must stay equal to
  // the one given in buildCards(), as the result is used without a check.
  _empty->findChild<QLabel*>(QStringLiteral("feedEmptyIcon"))
      ->setPixmap(mavuIcon(QStringLiteral("dynamic_feed"), MavuColors::muted()).pixmap(36, 36));
  _more->setIcon(mavuIcon(QStringLiteral("arrow_downward"), MavuColors::primary()));
  _compactAdd->setIcon(mavuIcon(QStringLiteral("edit"), Qt::white));
}

// Copies the whole page state into the widgets and keeps nothing of its own from the last run, so
// it may be called at any time after construction, also twice in a row.
void FeedScreen::rebuild() {
  const MavuFeedScreenState& s = *_state;
  const bool official = s.source() == MavuFeedSource::official;
  _title->setText(browse("Новости"));
  _subtitle->setText(official ? browse("Проверенные страницы и авторы")
                              : browse("Публикации ваших друзей"));
  // The social designs keep the field in view; the others open it on demand.
  _searchButton->setVisible(!_compact);
  _add->setVisible(!_compact);
  _compactAdd->setVisible(_compact);
  _searchButton->setIconName(s.isSearchOpen() ? QStringLiteral("close") : QStringLiteral("search"));
  showSearchRow(_compact || s.isSearchOpen());
  _search->setHint(_compact ? browse("Поиск по ленте") : browse("Публикации и авторы"));
  _clear->setVisible(!s.query().isEmpty());
  _sourceTabs[0]->setChecked(official);
  _sourceTabs[1]->setChecked(!official);
  _stories->setVisible(s.showsStories());
  if (s.showsStories()) _stories->setGroups(s.storyGroups(), s.storiesFailed());
  _explanation->setText(mavuFeedText("Публикации подтверждённых авторов сообщества MAVU."));
  _explanation->setVisible(s.showsExplanation());
  for (qsizetype i = 0; i < _filterChips.size(); ++i)
    _filterChips[i]->setChecked(s.filter() == kFilters[i]);

  const QList<MavuFeedPostRef> visible = s.visiblePosts();
  _found->setText(mavuFeedText("Найдено: ") + QString::number(visible.size()));
  _found->setVisible(!s.query().isEmpty());
  _savedLine->setText(mavuFeedText("Показаны сохранённые публикации из загруженных новостей."));
  _savedLine->setVisible(s.filter() == kFilterSaved);
  _error->setVisible(s.error().has_value());
  _errorText->setText(s.error().value_or(QString()));
  // Loading shows in two ways: with no posts yet the placeholders appear, and with some already
  // loaded the small progress ring below them does. The two conditions exclude each other.
  _skeletons->setVisible(s.posts().isEmpty() && s.isLoading());
  syncTiles();
  // The empty card waits until loading is over and stays away when there is an error. It looks at
  // the posts left after filtering, while the end line looks at all loaded ones: with 20 loaded,
  // none matching and no further page, both are shown.
  const bool empty = visible.isEmpty() && !s.isLoading() && !s.error();
  _empty->setVisible(empty);
  const bool filtered = s.isFiltered();
  _emptyText->setText(mavuFeedText(filtered ? "Среди загруженных новостей ничего не найдено"
                                            : "Публичных публикаций пока нет"));
  _emptyButton->setText(mavuFeedText(filtered ? "Сбросить фильтры" : "Обновить"));
  _moreProgress->setVisible(s.isLoading() && !s.posts().isEmpty());
  // What counts is whether an offset is present, not its value; an offset of 0 would still offer
  // the button.
  _more->setVisible(!s.isLoading() && !s.error() && s.nextOffset().has_value());
  _end->setText(mavuFeedText("Все доступные публикации загружены"));
  _end->setVisible(!s.isLoading() && !s.nextOffset() && !s.posts().isEmpty());
  // Cards that appeared take their turn in the Tab chain where they stand.
  mavuTabInReadingOrder(_page);
  QTimer::singleShot(0, this, &FeedScreen::updateVisibility);
}

// The standard layout's field opens and closes by its height; the compact
// layout's stays, and reduced motion shows or hides it at once.
void FeedScreen::showSearchRow(bool shown) {
  // rebuild() calls this on each run, so an unchanged wish must return here; otherwise each change
  // of state would start the motion again.
  if (shown == _searchShown) return;
  _searchShown = shown;
  const bool moving = _searchMotion->state() == QAbstractAnimation::Running;
  // During a motion the maximum height is the height reached so far, so a reversal goes on from
  // there: a 56 pixel row caught at 30 while closing reopens from 30 to 56. At rest, opening
  // starts at 0 and closing at the real height. This has to be read before stop() ends the running
  // state.
  const int from = moving ? _searchRow->maximumHeight() : (shown ? 0 : _searchRow->height());
  _searchMotion->stop();
  // A screen that isn't visible skips the motion too, so the first fill in the constructor sets
  // the row directly. The cap is lifted in case a motion was just stopped halfway.
  if (_compact || mavuReducedMotion() || !isVisible()) {
    _searchRow->setMaximumHeight(QWIDGETSIZE_MAX);
    _searchRow->setVisible(shown);
    return;
  }
  _searchMotion->setStartValue(from);
  _searchMotion->setEndValue(shown ? _searchRow->sizeHint().height() : 0);
  // The cap is set before show(), so the row doesn't appear at full height before the first step.
  _searchRow->setMaximumHeight(from);
  _searchRow->show();
  _searchMotion->start();
}

// Gives null for a post that has no state yet. The key prefix must stay the same as in stateFor().
MavuPostTileState* FeedScreen::tileState(const QString& postId) const {
  return _tileStates.value(QStringLiteral("feed-") + postId);
}

// Returns the one state for this post id, creating it on first use. A known state gets the newer
// record and saved flag but keeps its identity, so cards that refer to it stay valid. The post
// must not be null.
MavuPostTileState* FeedScreen::stateFor(const MavuFeedPostRef& post) {
  const QString key = QStringLiteral("feed-") + post->id();
  if (MavuPostTileState* known = _tileStates.value(key)) {
    known->setPost(post);
    known->setSavedFlag(_state->isSaved(post->id()));
    return known;
  }
  MavuPostTileState::Inputs inputs;
  inputs.saved = _state->isSaved(post->id());
  MavuFeedScreenState* page = _state.get();
  // The callbacks hold the page state's plain pointer and their own copy of the id, not the post
  // record. The destructor deletes the tile states first, so the pointer outlives them.
  inputs.bookmark = [page, id = post->id()](bool saved) {
    mavuLaunch(page, page->toggleBookmark(id, saved), "feed bookmark");
  };
  inputs.removal = [page](const QString& id) { page->removePost(id); };
  // A post without this flag gets no view callback, and updateVisibility() skips it for that
  // reason.
  if (post->flag("can_count_view")) {
    inputs.view = [page](QString id) { return page->recordView(std::move(id)); };
  }
  MavuPostTileState* tile = _state->makeTileState(post, std::move(inputs));
  tile->setViewDelay(_viewDelay);
  // Through these two callbacks the tile state can ask whether the screen is really showing, and
  // can have the cards measured afresh.
  tile->setViewGate([this] { return viewsMayCount(); });
  tile->setVisibilityFlush([this] { updateVisibility(); });
  connect(tile, &MavuPostTileState::message, this,
          [this](const QString& text) { MavuSnackBar::show(this, text); });
  _tileStates.insert(key, tile);
  return tile;
}

void FeedScreen::syncTiles() {
  const QList<MavuFeedPostRef> visible = _state->visiblePosts();
  QStringList keys;
  keys.reserve(visible.size());
  // _shownPosts must be complete before setKeys(), because the column may ask makeTile() for a
  // card during that call, and an id missing here would give a null post.
  _shownPosts.clear();
  for (const MavuFeedPostRef& post : visible) {
    // The states take every new record, whether a card shows it now or not.
    stateFor(post);
    _shownPosts.insert(post->id(), post);
    keys.append(post->id());
  }
  _column->setKeys(keys);
  _column->setVisible(!keys.isEmpty());
  // The new keys may change which rows lie in view, so the column is told the visible strip again.
  syncView();
}

// Works only for ids in _shownPosts. The state usually exists already from syncTiles(), so a card
// made again picks up where the earlier one left off.
PostTile* FeedScreen::makeTile(const QString& postId, QWidget* parent) {
  MavuPostTileState* state = stateFor(_shownPosts.value(postId));
  auto* tile = new PostTile(*state, parent, _hooks.media);
  connect(tile, &PostTile::actionsRequested, this, &FeedScreen::openPostActions);
  return tile;
}

// The column learns which part of it is in view.
void FeedScreen::syncView() {
  // The viewport's top edge in the column's own coordinates. If the column starts 300 pixels down
  // the canvas and the list is scrolled by 1000, top is 700, and a viewport 600 high gives the
  // strip 700 to 1300. Before any scrolling top is -300, as the header lies above the column.
  const int top = _column->mapFrom(_list->viewport(), QPoint(0, 0)).y();
  _column->setView(top, top + _list->viewport()->height());
}

// Makes the column build a card for each key first, so this costs more than _column->tiles(),
// which updateVisibility() uses to stay with the cards that exist.
QList<PostTile*> FeedScreen::tiles() const {
  for (const QString& key : _column->keys()) _column->ensureTile(key);
  return _column->tiles();
}

PostTile* FeedScreen::tile(const QString& postId) const { return _column->ensureTile(postId); }

bool FeedScreen::viewsMayCount() const {
  const QWidget* top = window();
  return isVisible() && top->isVisible() && !top->isMinimized();
}

// Reports to each tile state the size of its card's visible part beside the card's full size.
// Posts without a view callback and those already reported are passed over.
void FeedScreen::updateVisibility() {
  const QRect viewport = _list->viewport()->rect();
  const bool live = isVisible() && !window()->isMinimized();
  for (PostTile* tile : _column->tiles()) {
    MavuPostTileState& state = tile->state();
    if (!state.inputs().view || state.viewReported()) continue;
    // Stays empty for a hidden card or screen, so the state is told 0 by 0 and learns that the
    // card went out of view, instead of hearing nothing.
    QRect seen;
    if (live && tile->isVisible()) {
      const QRect placed(tile->mapTo(_list->viewport(), QPoint(0, 0)), tile->size());
      // Clips the card to the viewport: a card 400 high placed at y = -100 in a viewport 600 high
      // has 300 pixels in view. One wholly outside gives an empty rectangle.
      seen = placed.intersected(viewport);
    }
    state.visibilityChanged(seen.width(), seen.height(), tile->width(), tile->height());
  }
}

void FeedScreen::setViewDelay(std::chrono::milliseconds delay) {
  // Kept for states created later by stateFor(); the loop covers those that exist.
  _viewDelay = delay;
  for (MavuPostTileState* state : std::as_const(_tileStates)) state->setViewDelay(delay);
}

// The sheet's content works on the page state directly, so its changes reach this screen through
// the changed signal. The sheet deletes itself after closing, so callers shouldn't keep the
// returned pointer for long.
MavuBottomSheet* FeedScreen::openManagement() {
  auto* content = new MavuFeedManagementSheet(*_state);
  auto* sheet = new MavuBottomSheet(content, this);
  sheet->setObjectName(QStringLiteral("feedManagement"));
  connect(content, &MavuFeedManagementSheet::closeRequested, sheet, &MavuBottomSheet::close);
  connect(content, &MavuFeedManagementSheet::refreshRequested, this, [this, sheet] {
    sheet->close();
    mavuLaunch(_state.get(), _state->refresh(), "feed refresh");
  });
  connect(content, &MavuFeedManagementSheet::resetRequested, this, [this] {
    {
      // As with the empty card's button, the field is emptied silently and resetSettings() alone
      // tells the state.
      const QSignalBlocker block(_search);
      _search->setText(QString());
    }
    _state->resetSettings();
  });
  connect(sheet, &MavuBottomSheet::closed, sheet, &QObject::deleteLater);
  sheet->open();
  content->sourceChips().first()->setFocus(Qt::OtherFocusReason);
  return sheet;
}

MavuBottomSheet* FeedScreen::openPostActions(PostTile* tile) {
  return mavuOpenPostActions(tile->state(), this);
}

// Stands in for the story actions when their hook isn't set. Like the other sheets here, it
// deletes itself once closed.
void FeedScreen::showPending(const QString& label, const QString& icon) {
  auto* sheet = new MavuBottomSheet(new MavuPendingSection(label, icon), this);
  sheet->setObjectName(QStringLiteral("feedPending"));
  sheet->setHeightFraction(0.4);
  connect(sheet, &MavuBottomSheet::closed, sheet, &QObject::deleteLater);
  sheet->open();
}

void FeedScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    // F5 goes through the pull control, so it runs the same refresh as a pull with the mouse or
    // finger.
    _pullToRefresh->refresh();
    return;
  }
  QWidget::keyPressEvent(event);
}

void FeedScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Put off to the next pass of the event loop, as the cards may not have their final places while
  // the show event is handled.
  QTimer::singleShot(0, this, &FeedScreen::updateVisibility);
}

void FeedScreen::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Runs at once: isVisible() is already false for a hidden screen, and a minimised window fails
  // the other test, so the waiting cards are reported as out of view.
  updateVisibility();
}

bool FeedScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _list->viewport() && event->type() == QEvent::Resize) {
    syncView();
    updateVisibility();
  }
  // The resize is observed, not consumed; the scroll area still needs it to lay out its canvas.
  return QWidget::eventFilter(watched, event);
}
