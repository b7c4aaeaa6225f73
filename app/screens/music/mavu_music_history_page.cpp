/*
 * Lays out the listening history as a search field, action buttons and a track list, and opens
 * that page on a stack or in a sheet. The search field and the chip write into the state object,
 * whose change signal runs the rebuild that refills the list and sets the buttons. Row actions go
 * the other way: a row number is looked up in the list's model and handed to the tab or the track
 * menu. The coroutine at the end finishes when the page's host has closed.
 */
#include "screens/music/mavu_music_history_page.h"

#include <QtGui/QShortcut>

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "l10n/mavu_text.h"
#include "screens/music/mavu_music_sheet.h"
#include "screens/music/mavu_music_texts.h"
#include "screens/music/mavu_music_track_list.h"
#include "screens/music/mavu_music_track_menu.h"
#include "screens/music/mavu_music_track_model.h"
#include "services/music/mavu_music_library.h"
#include "services/music/mavu_music_player.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_text_field.h"

// The player and the tab are kept as guarded pointers, so handlers that run after either is gone
// do nothing. The state object is a member and is built from the same two references.
MavuMusicHistoryPage::MavuMusicHistoryPage(MavuMusicPlayer& player, MavuMusicTabState& tab,
                                           QWidget* parent)
    : QWidget(parent), _player(&player), _tab(&tab), _state(player, tab) {
  setObjectName(QStringLiteral("musicHistoryPage"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* bar = new MavuAppBar(mavuBrowseText(QStringLiteral("История прослушивания")));
  // The way back, on the page stack as in a sheet: the button and Esc.
  bar->setBackVisible(true);
  connect(bar, &MavuAppBar::back, this, &MavuMusicHistoryPage::backRequested);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Escape works while focus is on the page or inside it, so the shortcut doesn't take the key
  // from the rest of the window.
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, &MavuMusicHistoryPage::backRequested);
  outer->addWidget(bar);
  auto* middle = new QHBoxLayout;
  auto* content = new QWidget;
  // Past 920 the layout centres the column: a 1200 wide page leaves 140 free on each side.
  content->setMaximumWidth(920);
  middle->addWidget(content, 1);
  outer->addLayout(middle, 1);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 8, 16, 12);
  column->setSpacing(10);

  _search = new MavuTextField(mavuBrowseText(QStringLiteral("Поиск в истории")));
  _search->setObjectName(QStringLiteral("historySearch"));
  _search->setLeadingIcon(QStringLiteral("search"));
  connect(_search, &MavuTextField::textChanged, &_state, &MavuMusicHistoryState::setSearch);
  column->addWidget(_search);

  auto* actions = new QHBoxLayout;
  _play = new MavuButton(mavuBrowseText(QStringLiteral("Слушать")), MavuButton::Kind::Filled);
  _play->setObjectName(QStringLiteral("historyPlay"));
  _play->setIcon(mavuIcon(QStringLiteral("play_arrow"), Qt::white));
  // The visible entries are read at the click, so the queue follows the search and the chip as
  // they stand then.
  connect(_play, &QAbstractButton::clicked, this, [this] {
    if (_tab) _tab->playEntries(_state.visible());
  });
  actions->addWidget(_play);
  _shuffle =
      new MavuIconButton(QStringLiteral("shuffle"), mavuBrowseText(QStringLiteral("Перемешать")));
  _shuffle->setObjectName(QStringLiteral("historyShuffle"));
  connect(_shuffle, &QAbstractButton::clicked, this, [this] {
    if (_tab) _tab->playEntries(_state.visible(), true);
  });
  actions->addWidget(_shuffle);
  _downloaded = new MavuChip(mavuBrowseText(QStringLiteral("Только скачанные")));
  _downloaded->setObjectName(QStringLiteral("historyDownloaded"));
  _downloaded->setCheckable(true);
  connect(_downloaded, &QAbstractButton::toggled, &_state,
          &MavuMusicHistoryState::setOnlyDownloaded);
  actions->addWidget(_downloaded);
  actions->addStretch(1);
  column->addLayout(actions);

  _list = new MavuMusicTrackList;
  _list->setObjectName(QStringLiteral("historyTracks"));
  // The model belongs to the list. Row numbers in the list's signals are positions in this model,
  // which holds the narrowed entries and not the whole history.
  _model = _list->trackModel();
  connect(_list, &MavuMusicTrackList::playRequested, this, &MavuMusicHistoryPage::playRow);
  connect(_list, &MavuMusicTrackList::optionsRequested, this, [this](int row) {
    if (_player && row < _model->rowCount()) {
      mavuLaunch(this, mavuManageTrack(this, *_player, _model->entries().at(row)),
                 "Music history menu");
    }
  });
  connect(_list, &MavuMusicTrackList::markRequested, this, &MavuMusicHistoryPage::markRow);
  column->addWidget(_list, 1);
  // The label has the same stretch as the list. One of the two is hidden at a time, so the other
  // takes the whole height.
  _empty = mavuMusicPlainLabel(QStringLiteral("historyEmpty"));
  _empty->setAlignment(Qt::AlignCenter);
  column->addWidget(_empty, 1);

  connect(&_state, &MavuMusicHistoryState::changed, this, &MavuMusicHistoryPage::rebuild);
  mavuOnThemeChange(this, [this] {
    _empty->setStyleSheet(
        QStringLiteral("color: %1;").arg(MavuColors::muted().name(QColor::HexArgb)));
  });
  mavuTabInReadingOrder(this);
  // The signals report later changes; this call makes the first fill.
  rebuild();
}

// Both visible() and emptyText() work from the same state, so the rows and the message agree.
// Shuffle needs at least two tracks, while one is enough to play.
void MavuMusicHistoryPage::rebuild() {
  const QList<MavuTrackEntry> visible = _state.visible();
  _play->setEnabled(!visible.isEmpty());
  _shuffle->setEnabled(visible.size() >= 2);
  _list->setRows(_player, visible);
  const QString empty = _state.emptyText();
  _empty->setText(mavuBrowseText(empty));
  _empty->setVisible(!empty.isEmpty());
  _list->setVisible(empty.isEmpty());
}

// Starts the visible queue at the clicked entry. The start is given by the entry's own index,
// because the row is just a position in the narrowed list. A row outside the model is ignored.
void MavuMusicHistoryPage::playRow(int row) {
  if (!_tab || row < 0 || row >= _model->rowCount()) return;
  _tab->playEntries(_state.visible(), false, _model->entries().at(row).index);
}

// The tab does the toggling and returns a message; an empty one means there is nothing to tell and
// no snack bar appears.
void MavuMusicHistoryPage::markRow(int row) {
  if (!_tab || row < 0 || row >= _model->rowCount()) return;
  const QString message = _tab->toggleMark(_model->entries().at(row).track);
  if (!message.isEmpty()) MavuSnackBar::show(this, mavuMusicText(message));
}

// The references and the context are used before the first co_await and not after it, so they
// needn't outlive the wait. The page is created without a parent and then handed to the stack or
// the sheet.
QCoro::Task<> mavuOpenMusicHistory(QWidget* context, MavuMusicPlayer& player,
                                   MavuMusicTabState& tab) {
  auto* page = new MavuMusicHistoryPage(player, tab);
  if (MavuPageStack* stack = MavuPageStack::of(context)) {
    QPointer<MavuPageStack> where(stack);
    // With the page as context the connection ends when the page is destroyed, and the guarded
    // pointer covers a stack that goes first.
    QObject::connect(page, &MavuMusicHistoryPage::backRequested, page, [where, page] {
      if (where) where->close(page);
    });
    auto waiting = stack->pushAndWait(page);
    co_await std::move(waiting);
    // Leaving here keeps the page, already shown by the stack, from being put into a sheet as
    // well.
    co_return;
  }
  QPointer<MavuBottomSheet> sheet = mavuOpenMusicSheet(context, player, page, 0.9, 920);
  QObject::connect(page, &MavuMusicHistoryPage::backRequested, sheet, &MavuBottomSheet::close);
  auto closing = mavuMusicSheetClosed(sheet);
  co_await std::move(closing);
}
