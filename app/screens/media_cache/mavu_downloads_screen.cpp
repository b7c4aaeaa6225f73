/*
 * Builds the downloads page and keeps it in step with a state object that holds the filter,
 * search, sort and selection. User input goes to that state, and its `changed` signal leads to
 * `rebuild`, which reads everything back and refreshes the bar, chips, storage card and rows.
 * Clicks and keys on a row meet in `act`, which checks the row's kind before it starts an
 * operation. Questions, notices and page changes go through the host callbacks, with defaults
 * filled in before the state takes them.
 */
#include "screens/media_cache/mavu_downloads_screen.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

#include "base/mavu_launch.h"
#include "screens/media_cache/mavu_cache_settings_screen.h"
#include "screens/media_cache/mavu_cache_storage_card.h"
#include "screens/media_cache/mavu_cache_texts.h"
#include "screens/media_cache/mavu_downloads_delegate.h"
#include "screens/media_cache/mavu_downloads_list_model.h"
#include "screens/media_cache/mavu_offline_media_screen.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_text_field.h"

namespace {

// The list as a part of the page's one scroll: as tall as its rows, so that
// the card, search and chips above it scroll away with it (Qt paints only
// the rows in view). The keys still move through it: the current row is
// kept in view, a page step is the page's height, and Home and End go to
// the first and last row that takes the focus.
class PageListView : public QListView {
 public:
  explicit PageListView(QScrollArea* page) : _page(page) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }

  // The height comes from the rows as last measured, while the width is left to the base class. It
  // is 0 until the first layout of the items.
  QSize sizeHint() const override { return QSize(QListView::sizeHint().width(), _height); }
  QSize minimumSizeHint() const override { return QSize(0, _height); }

 protected:
  void updateGeometries() override {
    QListView::updateGeometries();
    const int height = contentsSize().height();
    // Fixing the height resizes the view, which brings Qt back into this method. Stopping when
    // nothing changed ends that loop.
    if (height == _height) return;
    _height = height;
    setFixedHeight(height);
  }

  // Only the page keys, Home and End are handled here. The view is as tall as all its rows, so a
  // page step measured by its own height would cross the whole list.
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
    const bool paging = action == MovePageUp || action == MovePageDown;
    if (!paging && action != MoveHome && action != MoveEnd)
      return QListView::moveCursor(action, modifiers);
    const int rows = model() ? model()->rowCount() : 0;
    if (rows == 0) return {};
    const bool down = action == MovePageDown || action == MoveEnd;
    const QModelIndex current = currentIndex();
    int row = down ? rows - 1 : 0;
    if (paging && current.isValid()) {
      const QRect now = visualRect(current);
      // One row less than the page, so that a row of context remains: with a 600 pixel page and a
      // 64 pixel row the step is 536, and a row centred at 100 leads to the point 636. On a page
      // shorter than two rows the step is still a full row.
      const int step = std::max(now.height(), _page->viewport()->height() - now.height());
      const int y = std::clamp(now.center().y() + (down ? step : -step), 0, height() - 1);
      // The clamp turns a step past either end into the first or last row. If no row lies at the
      // point, `row` keeps the end chosen above.
      const QModelIndex there = indexAt(QPoint(now.center().x(), y));
      if (there.isValid()) row = there.row();
    }
    // Headings take no stop: the nearest file onwards, else back.
    const auto usable = [this](int at) {
      return model()->flags(model()->index(at, 0)).testFlag(Qt::ItemIsEnabled);
    };
    // Searches in the direction of travel first and then the other way. Home starts at row 0; if
    // that is a heading, this loop runs out at -1 and the next one finds row 1.
    for (int at = row; at >= 0 && at < rows; at += down ? 1 : -1)
      if (usable(at)) return model()->index(at, 0);
    for (int at = row; at >= 0 && at < rows; at += down ? -1 : 1)
      if (usable(at)) return model()->index(at, 0);
    // No row is enabled, so the current one stays.
    return current;
  }

  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
    QListView::currentChanged(current, previous);
    // `rebuild` also sets the current row, for example while the user types in the search field.
    // Without the focus check that would scroll the page away from the field.
    if (hasFocus()) showCurrent();
  }

  void focusInEvent(QFocusEvent* event) override {
    QListView::focusInEvent(event);
    showCurrent();
  }

 private:
  void showCurrent() {
    const QModelIndex current = currentIndex();
    // The scroll area has no content widget until the screen has finished building it, and the
    // mapping below needs that widget as an ancestor.
    if (!current.isValid() || !_page->widget()) return;
    const QRect row = visualRect(current);
    const QPoint centre = viewport()->mapTo(_page->widget(), row.center());
    // The margin is measured from the row's centre, so half the height plus 8 shows the whole row
    // with a small gap: for a 64 pixel row that is 40 pixels above and below.
    _page->ensureVisible(centre.x(), centre.y(), 0, row.height() / 2 + 8);
  }

  // Not owned. The list sits inside this scroll area.
  QScrollArea* _page;
  int _height = 0;
};

struct SortEntry {
  MavuDownloadsSort sort;
  const char16_t* text;
  const char* icon;
};

// The menu lists the orders in this sequence. The texts are passed through `mavuCacheText` each
// time the menu is built, not here.
constexpr SortEntry kSorts[] = {
    {MavuDownloadsSort::newest, u"Сначала новые", "schedule"},
    {MavuDownloadsSort::oldest, u"Сначала старые", "history"},
    {MavuDownloadsSort::size, u"Сначала большие", "data_usage"},
    {MavuDownloadsSort::title, u"По названию", "sort_by_alpha"},
};

// Shows a question and resumes with true only if the action button closed the dialog. The
// parameters are taken by value because the coroutine still exists after its caller's arguments
// are gone, and the parent is a guarded pointer because it may be destroyed during the wait.
QCoro::Task<bool> askInDialog(QPointer<QWidget> parent, QString title, QString text, QString action,
                              QString actionIcon) {
  if (!parent) co_return false;
  auto* dialog = new MavuDialog(title, parent);
  dialog->setObjectName(QStringLiteral("downloadsConfirm"));
  dialog->setMessage(text);
  dialog->addButton(mavuCacheText(QStringLiteral("Отмена")), MavuButton::Kind::Outlined,
                    QDialog::Rejected);
  MavuButton* yes = dialog->addButton(action, MavuButton::Kind::Filled, QDialog::Accepted);
  yes->setObjectName(QStringLiteral("downloadsConfirmAction"));
  if (!actionIcon.isEmpty())
    yes->setIcon(mavuIcon(actionIcon, mavuTheme().filledButton.foreground));
  // The dialog is a child of `parent` and goes with it, so after the wait it may already be
  // deleted.
  QPointer<MavuDialog> guard(dialog);
  auto closing = mavuDialogResult(dialog);
  const int result = co_await std::move(closing);
  if (guard) guard->deleteLater();
  // The focus ring shows only in the active window, which no window manager
  // may hand back once the dialog is gone.
  if (parent && !parent->window()->isActiveWindow()) parent->window()->activateWindow();
  co_return result == QDialog::Accepted;
}

// Takes over `page`: with no stack to put it on, the page is deleted here, since nobody else would
// do it. Otherwise the task lasts as long as the stack's own wait.
QCoro::Task<void> pushPage(QPointer<QWidget> from, QWidget* page) {
  MavuPageStack* stack = from ? MavuPageStack::of(from) : nullptr;
  if (!stack) {
    delete page;
    co_return;
  }
  auto waiting = stack->pushAndWait(page);
  co_await std::move(waiting);
}

bool sameStorage(const MavuCacheStorage& a, const MavuCacheStorage& b) {
  // Both must have device figures or both lack them. That first test also makes it valid to read
  // `b.device` once `a.device` is known to be set. The figures are compared exactly, so a
  // difference of one byte counts as a change.
  const bool sameDevice =
      a.device.has_value() == b.device.has_value() &&
      (!a.device || (a.device->free == b.device->free && a.device->total == b.device->total));
  return sameDevice && a.limitsGb == b.limitsGb && a.usedBytes == b.usedBytes;
}

// Plain text format keeps characters such as "<" from being read as markup. The label has no
// parent yet, so the caller must put it in a layout.
QLabel* plainLabel(int pixels, bool bold) {
  auto* label = new QLabel;
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  QFont font = label->font();
  font.setPixelSize(pixels);
  font.setBold(bold);
  label->setFont(font);
  return label;
}

}  // namespace

// The order matters: the host's callbacks are completed before they are moved into the state, the
// widgets exist before the signals are connected, and `rebuild` comes last because it touches
// nearly all of them. Click handlers set up before `_state` exists are harmless, as they read it
// only when they run.
MavuDownloadsScreen::MavuDownloadsScreen(MavuMediaCache& cache, MavuDownloadsHost host,
                                         QWidget* parent)
    : QWidget(parent), _cache(cache) {
  setObjectName(QStringLiteral("downloadsScreen"));
  // Takes the page's keys when nothing in it has the focus, but is no Tab
  // stop of its own: it shows no ring.
  setFocusPolicy(Qt::ClickFocus);
  // The callbacks are handed to the state and may be called when the screen is already gone, so
  // they hold a guarded pointer instead of `this`. Each default below fills in only a callback the
  // caller left empty.
  QPointer<MavuDownloadsScreen> self(this);
  if (!host.confirm) {
    host.confirm = [self](QString title, QString text, QString action, QString actionIcon) {
      return askInDialog(self.data(), std::move(title), std::move(text), std::move(action),
                         std::move(actionIcon));
    };
  }
  if (!host.notice) {
    host.notice = [self](QString text) {
      if (self) MavuSnackBar::show(self, text);
    };
  }
  if (!host.close) {
    host.close = [self] {
      if (MavuPageStack* stack = self ? MavuPageStack::of(self) : nullptr) stack->close(self);
    };
  }
  if (!host.openMedia) {
    host.openMedia = [self](MavuCachedDownload download) {
      return pushPage(self.data(), new MavuOfflineMediaScreen(std::move(download)));
    };
  }
  if (!host.openSettings) {
    // The cache is captured by reference, so it must outlive this callback.
    host.openSettings = [self, &cache] {
      return pushPage(self.data(), new MavuCacheSettingsScreen(cache));
    };
  }

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  _bar = new MavuAppBar(mavuCacheText(QStringLiteral("Загрузки")));
  _bar->setBackVisible(true);
  connect(_bar, &MavuAppBar::back, this, [this] {
    if (MavuPageStack* stack = MavuPageStack::of(this)) stack->back();
  });
  _exitSelection =
      _bar->addAction(QStringLiteral("close"), mavuCacheText(QStringLiteral("Выйти из выбора")));
  _selectVisible = _bar->addAction(QStringLiteral("select_all"),
                                   mavuCacheText(QStringLiteral("Выбрать видимые")));
  _deleteSelected = _bar->addAction(QStringLiteral("delete_outline"),
                                    mavuCacheText(QStringLiteral("Удалить выбранные")));
  _settings =
      _bar->addAction(QStringLiteral("tune"), mavuCacheText(QStringLiteral("Память и кэш")));
  _refresh =
      _bar->addAction(QStringLiteral("refresh"), mavuCacheText(QStringLiteral("Обновить список")));
  _more = _bar->addAction(QStringLiteral("more_vert"), mavuCacheText(QStringLiteral("Ещё")));
  _menu = new QMenu(this);
  _menu->setObjectName(QStringLiteral("downloadsMenu"));
  outer->addWidget(_bar);

  auto* top = new QWidget;
  auto* topColumn = new QVBoxLayout(top);
  topColumn->setContentsMargins(12, 4, 12, 4);
  topColumn->setSpacing(8);
  _cardSlot = new QWidget;
  auto* cardLayout = new QVBoxLayout(_cardSlot);
  cardLayout->setContentsMargins(0, 0, 0, 0);
  topColumn->addWidget(_cardSlot);
  auto* searchRow = new QHBoxLayout;
  _search = new MavuTextField;
  _search->setObjectName(QStringLiteral("downloadsSearch"));
  _search->setHint(mavuCacheText(QStringLiteral("Поиск в загрузках")));
  _search->setLeadingIcon(QStringLiteral("search"));
  searchRow->addWidget(_search, 1);
  _clearSearch =
      new MavuIconButton(QStringLiteral("close"), mavuCacheText(QStringLiteral("Очистить поиск")));
  searchRow->addWidget(_clearSearch);
  topColumn->addLayout(searchRow);
  auto* chips = new QHBoxLayout;
  chips->setSpacing(8);
  // Chips are appended in a fixed order, "all" first and then the categories as in
  // `kMavuCacheCategories`. `rebuild` finds them by position, so a chip added elsewhere in the row
  // must not go into `_chips`.
  const auto addChip = [&](std::optional<MavuCacheCategory> category) {
    auto* chip = new MavuChip(QString());
    if (category) chip->setIconName(mavuCategoryIcon(*category));
    chip->setObjectName(category ? QStringLiteral("downloadsChip_") + mavuCategoryName(*category)
                                 : QStringLiteral("downloadsChip_all"));
    connect(chip, &QAbstractButton::clicked, this, [this, category] {
      _state->setFilter(category);
      rebuild();
    });
    chips->addWidget(chip);
    _chips.append(chip);
  };
  addChip(std::nullopt);
  for (MavuCacheCategory category : kMavuCacheCategories) addChip(category);
  chips->addStretch(1);
  topColumn->addLayout(chips);
  // One scroll for the whole page: on a short window the card and search
  // would leave the list only a few rows.
  _scroll = new QScrollArea;
  _scroll->setObjectName(QStringLiteral("downloadsScroll"));
  // The content takes the width of the page and at least its height. That gives `_body` spare room
  // to stretch into, so the spinner and the empty text are not squeezed under the chips.
  _scroll->setWidgetResizable(true);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Its keys are the list's: no Tab stop of its own.
  _scroll->setFocusPolicy(Qt::NoFocus);
  _scroll->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(top);

  _body = new QStackedWidget;
  _model = new MavuDownloadsListModel(this);
  _list = new PageListView(_scroll);
  _list->setObjectName(QStringLiteral("downloadsList"));
  _list->setModel(_model);
  _delegate = new MavuDownloadsDelegate(_list);
  _list->setItemDelegate(_delegate);
  _list->setFrameShape(QFrame::NoFrame);
  _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _list->setUniformItemSizes(false);
  _list->setMouseTracking(true);
  // Qt's own selection is off because the marked files are kept in the state and reach the rows as
  // `selected`. The current row still works and is what the keys act on.
  _list->setSelectionMode(QAbstractItemView::NoSelection);
  // Lets `eventFilter` see the list's keys before the view handles them.
  _list->installEventFilter(this);
  _list->viewport()->setAutoFillBackground(false);
  // The pages are added as list, spinner, empty. `rebuild` shows the spinner by its index 1, so
  // this order must be kept.
  _body->addWidget(_list);
  _spinner = new MavuCircularProgress(36);
  auto* spinnerPage = new QWidget;
  auto* spinnerLayout = new QVBoxLayout(spinnerPage);
  spinnerLayout->addWidget(_spinner, 0, Qt::AlignCenter);
  _body->addWidget(spinnerPage);
  _empty = new QWidget;
  auto* emptyColumn = new QVBoxLayout(_empty);
  emptyColumn->addStretch(1);
  auto* emptyIcon = new QLabel;
  emptyIcon->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(emptyIcon);
  _emptyTitle = plainLabel(17, true);
  _emptyText = plainLabel(13, false);
  emptyColumn->addWidget(_emptyTitle);
  emptyColumn->addWidget(_emptyText);
  emptyColumn->addStretch(2);
  _body->addWidget(_empty);
  column->addWidget(_body, 1);
  _scroll->setWidget(content);
  outer->addWidget(_scroll, 1);

  // The host is moved from here on and must not be read again in this constructor.
  _state = new MavuDownloadsScreenState(cache, std::move(host), this);

  connect(_state, &MavuDownloadsScreenState::changed, this, &MavuDownloadsScreen::rebuild);
  connect(_delegate, &MavuDownloadsDelegate::triggered, this,
          [this](int row, MavuDownloadsDelegate::Action action) {
            act(row, static_cast<int>(action));
          });
  connect(_delegate, &MavuDownloadsDelegate::longPressed, this, [this](int row) {
    const MavuDownloadsRow& r = _model->row(row);
    _state->toggleSelection(r.saved.mediaId);
  });
  connect(_search, &MavuTextField::textChanged, this,
          [this](const QString& text) { _state->setSearch(text); });
  // Clearing goes through `textChanged`, the same path as typing. The focus moves to the field
  // because `rebuild` hides this button once the text is empty.
  connect(_clearSearch, &QAbstractButton::clicked, this, [this] {
    _search->setText(QString());
    _search->lineEdit()->setFocus();
  });
  connect(_exitSelection, &QAbstractButton::clicked, _state,
          &MavuDownloadsScreenState::exitSelection);
  connect(_selectVisible, &QAbstractButton::clicked, _state,
          &MavuDownloadsScreenState::toggleVisibleSelection);
  connect(_deleteSelected, &QAbstractButton::clicked, this,
          [this] { mavuLaunch(_state, _state->deleteSelected(), "Delete downloads"); });
  connect(_settings, &QAbstractButton::clicked, this,
          [this] { mavuLaunch(_state, _state->openSettings(), "Cache settings"); });
  connect(_refresh, &QAbstractButton::clicked, this,
          [this] { mavuLaunch(_state, _state->refresh(), "Downloads refresh"); });
  // The menu is filled just before it opens, so its check marks and enabled entries match the
  // state at that moment.
  connect(_more, &QAbstractButton::clicked, this, [this] {
    rebuildMenu();
    _menu->popup(_more->mapToGlobal(QPoint(0, _more->height())));
  });
  // The pixmap and the palettes hold the colours they were made with, so they are made once now
  // and again whenever the theme changes.
  const auto restyle = [this, emptyIcon] {
    emptyIcon->setPixmap(
        mavuIcon(QStringLiteral("download"), MavuColors::secondary()).pixmap(56, 56));
    for (QLabel* label : {_emptyTitle, _emptyText}) {
      QPalette palette = label->palette();
      palette.setColor(QPalette::WindowText,
                       label == _emptyTitle ? MavuColors::text() : MavuColors::muted());
      label->setPalette(palette);
    }
    update();
  };
  restyle();
  mavuOnThemeChange(this, restyle);
  rebuild();
}

// The state is a child of this widget and is deleted only by the base destructor, after this body,
// so it still exists here.
MavuDownloadsScreen::~MavuDownloadsScreen() { _state->stop(); }

void MavuDownloadsScreen::rebuildMenu() {
  // Deletes the previous actions that belong to the menu, and their connections go with them, so
  // repeated openings do not pile up handlers.
  _menu->clear();
  // Counts all downloads and not only those that pass the filter or search, so the entries stay
  // enabled when the visible list is empty.
  const bool any = !_state->downloads().isEmpty();
  QAction* select = _menu->addAction(mavuIcon(QStringLiteral("checklist"), mavuTheme().icon),
                                     mavuCacheText(QStringLiteral("Выбрать файлы")));
  select->setObjectName(QStringLiteral("select"));
  select->setEnabled(any);
  connect(select, &QAction::triggered, _state, &MavuDownloadsScreenState::startSelection);
  _menu->addSeparator();
  for (const SortEntry& entry : kSorts) {
    QAction* action = _menu->addAction(mavuIcon(QString::fromLatin1(entry.icon), mavuTheme().icon),
                                       mavuCacheText(QString::fromUtf16(entry.text)));
    action->setCheckable(true);
    action->setChecked(_state->sort() == entry.sort);
    const MavuDownloadsSort sort = entry.sort;
    connect(action, &QAction::triggered, _state, [this, sort] { _state->setSort(sort); });
  }
  _menu->addSeparator();
  QAction* clear = _menu->addAction(mavuIcon(QStringLiteral("delete_sweep"), mavuTheme().icon),
                                    mavuCacheText(QStringLiteral("Очистить всё")));
  clear->setObjectName(QStringLiteral("clear"));
  clear->setEnabled(any && !_state->busy());
  connect(clear, &QAction::triggered, this,
          [this] { mavuLaunch(_state, _state->clearAll(), "Clear downloads"); });
}

// Derives the whole page from the state and can be called at any time after construction. It runs
// on each change, down to single progress ticks and keystrokes, so the costly parts below skip
// work when their input is the same.
void MavuDownloadsScreen::rebuild() {
  const bool selecting = _state->selecting();
  _bar->setTitle(selecting
                     ? mavuCacheText(QStringLiteral("Выбрано %1")).arg(_state->selection().size())
                     : mavuCacheText(QStringLiteral("Загрузки")));
  _bar->setBackVisible(!selecting);
  _exitSelection->setVisible(selecting);
  _selectVisible->setVisible(selecting);
  _deleteSelected->setVisible(selecting);
  _settings->setVisible(!selecting);
  _refresh->setVisible(!selecting);
  _more->setVisible(!selecting);
  _refresh->setEnabled(!_state->loading());
  const QList<MavuCachedDownload> saved = _state->visibleDownloads();
  // The same button selects and deselects the visible files, so its tip names what the next click
  // does. Marked files hidden by the filter play no part in this.
  const QString selectTip = _state->allSelected(saved)
                                ? mavuCacheText(QStringLiteral("Снять выбор с видимых"))
                                : mavuCacheText(QStringLiteral("Выбрать видимые"));
  _selectVisible->setToolTip(selectTip);
  _selectVisible->setAccessibleName(selectTip);
  _selectVisible->setEnabled(!_state->busy());
  _deleteSelected->setEnabled(!_state->selection().isEmpty() && !_state->busy());

  // The card is made again only when its figures change: every keystroke of
  // the search comes through here.
  if (const std::optional<MavuCacheStorage>& storage = _state->storage();
      storage && !(_shownStorage && sameStorage(*_shownStorage, *storage))) {
    // The first figures create the card and later ones update it in place. While the state has no
    // figures, the slot stays empty or keeps the card last shown.
    if (!_card) {
      _card = new MavuCacheStorageCard(*storage);
      _cardSlot->layout()->addWidget(_card);
    } else {
      _card->setStorage(*storage);
    }
    _shownStorage = storage;
  }
  _clearSearch->setVisible(!_search->text().isEmpty());

  const auto chipText = [this](const QString& label, std::optional<MavuCacheCategory> category) {
    return label + QStringLiteral(" · ") + QString::number(_state->count(category));
  };
  const auto showChip = [](MavuChip* chip, const QString& text, bool checked) {
    chip->setChecked(checked);
    // The check mark is always set, but a new layout is asked for only when the text, and so
    // perhaps the width, has changed.
    if (chip->text() == text) return;
    chip->setText(text);
    chip->updateGeometry();
  };
  showChip(_chips[0], chipText(mavuCacheText(QStringLiteral("Все")), std::nullopt),
           !_state->filter());
  // Shifted by one because `_chips[0]` is the "all" chip: category 0 is shown by `_chips[1]`.
  for (int i = 0; i < static_cast<int>(kMavuCacheCategories.size()); ++i) {
    const MavuCacheCategory category = kMavuCacheCategories[static_cast<size_t>(i)];
    showChip(_chips[i + 1], chipText(mavuCacheText(mavuCategoryLabel(category)), category),
             _state->filter() == category);
  }

  QList<MavuDownloadsRow> rows;
  const QList<MavuDownloadProgress> active = _state->visibleActive();
  // One allocation: a keystroke rebuilds thousands of rows.
  rows.reserve(active.size() + saved.size() + 2);
  if (!active.isEmpty()) {
    MavuDownloadsRow heading;
    heading.heading = mavuCacheText(QStringLiteral("СЕЙЧАС СКАЧИВАЕТСЯ"));
    rows.append(heading);
    for (const MavuDownloadProgress& download : active) {
      MavuDownloadsRow row;
      row.kind = MavuDownloadsRow::Kind::active;
      row.active = download;
      rows.append(row);
    }
  }
  if (!saved.isEmpty()) {
    MavuDownloadsRow heading;
    heading.heading = mavuCacheText(QStringLiteral("СОХРАНЁННЫЕ ФАЙЛЫ · %1")).arg(saved.size());
    rows.append(heading);
    for (const MavuCachedDownload& download : saved) {
      MavuDownloadsRow row;
      row.kind = MavuDownloadsRow::Kind::saved;
      row.saved = download;
      row.selecting = selecting;
      // Selection is stored by media id, so saved rows that share an id are marked together.
      row.selected = _state->selection().contains(download.mediaId);
      rows.append(row);
    }
  }
  const QModelIndex current = _list->currentIndex();
  // The key must be read before `setRows`: a reset drops the view's current row, and afterwards
  // the old row number may belong to another file.
  const QString currentKey = current.isValid() ? _model->keyAt(current.row()) : QString();
  _model->setRows(std::move(rows));
  if (!currentKey.isEmpty()) {
    const int again = _model->indexOfKey(currentKey);
    // After an in-place update the current row is still right and nothing is set. After a reset it
    // is found again by key, for example moved from row 5 to row 3 by a new sort order. If the
    // file is gone, no row is current.
    if (again >= 0 && _list->currentIndex().row() != again)
      _list->setCurrentIndex(_model->index(again));
  }
  // Rows take precedence over loading, so a refresh leaves the list in view and the spinner
  // appears only when there is nothing to show.
  if (_model->rowCount() > 0) {
    _body->setCurrentWidget(_list);
  } else if (_state->loading()) {
    _body->setCurrentIndex(1);
  } else {
    // Tells an empty store from a filter or search without matches: the test uses all downloads,
    // not the visible ones.
    const bool none = _state->downloads().isEmpty();
    _emptyTitle->setText(none ? mavuCacheText(QStringLiteral("Загрузок пока нет"))
                              : mavuCacheText(QStringLiteral("Ничего не найдено")));
    _emptyText->setText(
        none ? mavuCacheText(QStringLiteral(
                   "Сохраните музыку, фильм, фото или видео для доступа без интернета."))
             : mavuCacheText(QStringLiteral("Попробуйте другое название или категорию.")));
    _body->setCurrentWidget(_empty);
  }
  // Reading order: bar, search, chips, list.
  setTabOrder(_search->lineEdit(), _clearSearch);
  QWidget* previous = _clearSearch;
  for (MavuChip* chip : std::as_const(_chips)) {
    setTabOrder(previous, chip);
    previous = chip;
  }
  setTabOrder(previous, _list);
}

// Common end of button clicks, row taps and keys. An action that does not fit the row's kind does
// nothing, so callers need not rule out headings: opening a running download, for example, is
// ignored.
void MavuDownloadsScreen::act(int rowIndex, int actionValue) {
  if (rowIndex < 0 || rowIndex >= _model->rowCount()) return;
  // A copy, because the action may lead to `rebuild`, which replaces the model's rows and would
  // leave a reference dangling.
  const MavuDownloadsRow row = _model->row(rowIndex);
  const auto action = static_cast<MavuDownloadsDelegate::Action>(actionValue);
  switch (action) {
    case MavuDownloadsDelegate::Action::cancel:
      if (row.kind == MavuDownloadsRow::Kind::active)
        mavuLaunch(_state, _state->cancelDownload(row.active), "Cancel download");
      break;
    case MavuDownloadsDelegate::Action::open:
      if (row.kind == MavuDownloadsRow::Kind::saved)
        mavuLaunch(_state, _state->open(row.saved), "Open download");
      break;
    case MavuDownloadsDelegate::Action::remove:
      if (row.kind == MavuDownloadsRow::Kind::saved)
        mavuLaunch(_state, _state->remove(row.saved), "Remove download");
      break;
    case MavuDownloadsDelegate::Action::toggle:
      if (row.kind == MavuDownloadsRow::Kind::saved) _state->toggleSelection(row.saved.mediaId);
      break;
  }
}

// Returning true keeps the key from the list view; false lets the view handle it as usual, as with
// the arrows.
bool MavuDownloadsScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _list && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const QModelIndex current = _list->currentIndex();
    if (!current.isValid()) return false;
    // This reference is good only until `act` runs, since that may replace the rows. Each branch
    // below reads what it needs from it beforehand.
    const MavuDownloadsRow& row = _model->row(current.row());
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // While files are being selected, Enter marks the row instead of opening it. Space marks
        // it in either mode.
        if (row.kind == MavuDownloadsRow::Kind::saved) {
          act(current.row(), static_cast<int>(row.selecting ? MavuDownloadsDelegate::Action::toggle
                                                            : MavuDownloadsDelegate::Action::open));
          return true;
        }
        return false;
      case Qt::Key_Space:
        if (row.kind == MavuDownloadsRow::Kind::saved) {
          act(current.row(), static_cast<int>(MavuDownloadsDelegate::Action::toggle));
          return true;
        }
        return false;
      case Qt::Key_Delete:
        // Everything but a running download is sent as a removal, which `act` carries out only for
        // saved files. The key is consumed in either case.
        act(current.row(), static_cast<int>(row.kind == MavuDownloadsRow::Kind::active
                                                ? MavuDownloadsDelegate::Action::cancel
                                                : MavuDownloadsDelegate::Action::remove));
        return true;
      default:
        return false;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Receives keys that the focused child did not accept, as well as those pressed while the page
// itself has the focus.
void MavuDownloadsScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    mavuLaunch(_state, _state->refresh(), "Downloads refresh");
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    // Escape goes one level at a time: the first press leaves the selection, the next one leaves
    // the page.
    if (_state->selecting()) {
      _state->exitSelection();
    } else if (MavuPageStack* stack = MavuPageStack::of(this)) {
      stack->back();
    }
    return;
  }
  QWidget::keyPressEvent(event);
}

// Paints the background for the whole page, because the scroll area, its content and the list do
// not fill their own and let this show through.
void MavuDownloadsScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), MavuColors::background());
}
