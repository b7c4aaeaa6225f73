/*
 * Builds the music tab and keeps it in step with the session's current player. The constructor
 * creates the widgets once; bindPlayer() then makes a MavuMusicTabState for the player and
 * connects its signals. User actions go to the state or the player, whose change signals lead back
 * to rebuild(), and rebuild() redraws the page from them. The list gets its rows there, while
 * _headingEntries keeps the whole list behind the heading for playing and shuffling. Without a
 * player there is no state, so the handlers check for it and the page shows its empty form. On a
 * change of player the old state must be released before a new one is made.
 */
#include "screens/music/mavu_music_tab.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QShortcut>
#include <QtWidgets/QScrollBar>

#include <QCoro/QCoroSignal>

#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "l10n/mavu_text.h"
#include "screens/music/mavu_music_group_delegate.h"
#include "screens/music/mavu_music_group_model.h"
#include "screens/music/mavu_music_hero.h"
#include "screens/music/mavu_music_history_page.h"
#include "screens/music/mavu_music_overview.h"
#include "screens/music/mavu_music_player_rules.h"
#include "screens/music/mavu_music_playlist_page.h"
#include "screens/music/mavu_music_sheet.h"
#include "screens/music/mavu_music_texts.h"
#include "screens/music/mavu_music_track_delegate.h"
#include "screens/music/mavu_music_track_list.h"
#include "screens/music/mavu_music_track_menu.h"
#include "screens/music/mavu_music_track_model.h"
#include "screens/music/mavu_music_upload.h"
#include "services/appearance/mavu_appearance.h"
#include "services/music/mavu_music_library.h"
#include "services/music/mavu_music_player.h"
#include "services/music/mavu_music_session.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_dialog.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_text_field.h"
#include "widgets/common/mavu_tour_targets.h"

namespace {

// The chips' sections, in their order; offline has its own entry points.
constexpr MavuMusicSection kChipSections[] = {
    MavuMusicSection::forYou,    MavuMusicSection::playlists, MavuMusicSection::tracks,
    MavuMusicSection::favorites, MavuMusicSection::artists,   MavuMusicSection::albums,
};

// The filter chips: "Все", "Мои", "Сообщества" (the tracks filter by
// position), then "Офлайн" (the offline section).
constexpr int kOfflineFilter = 3;
// The positions carry meaning: the first three are passed on as the track filter, and the counts
// in rebuildFilters() are listed in this same order.
const char* const kFilterLabels[] = {"Все", "Мои", "Сообщества", "Офлайн"};

// The overview lists only the start of its tracks; the heading plays them all.
constexpr int kOverviewRows = 8;

}  // namespace

// The widgets are created first and bindPlayer() comes last, because it ends in rebuild(), which
// touches nearly all of them.
MavuMusicTab::MavuMusicTab(MavuMusicSession& session, QWidget* parent)
    : QWidget(parent), _session(session) {
  setObjectName(QStringLiteral("musicTab"));
  // The tour's catalogue button sits in the hero, which only "Для вас"
  // without a search shows.
  new MavuTourSection(
      MavuTourControl::catalog,
      [this] {
        // False means there was nothing to switch: no player, or the overview is on screen
        // already. This runs later than the constructor, which has not yet created _search at this
        // point.
        if (!_state || _state->overview()) return false;
        if (!_search->text().isEmpty()) _search->setText(QString());
        selectSection(MavuMusicSection::forYou);
        return true;
      },
      this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(16, 12, 16, 0);
  outer->setSpacing(10);

  // The header row: search, "Добавить музыку", "Ещё в музыке".
  auto* header = new QHBoxLayout;
  header->setSpacing(6);
  _search = new MavuTextField(mavuBrowseText(QStringLiteral("Поиск музыки")));
  _search->setObjectName(QStringLiteral("musicSearch"));
  _search->setLeadingIcon(QStringLiteral("search"));
  header->addWidget(_search, 1);
  _uploadButton =
      new MavuIconButton(QStringLiteral("add"), mavuMusicText(QStringLiteral("Добавить музыку")));
  _uploadButton->setObjectName(QStringLiteral("musicUpload"));
  connect(_uploadButton, &QAbstractButton::clicked, this,
          [this] { mavuLaunch(this, upload(), "Music upload"); });
  header->addWidget(_uploadButton);
  _toolsButton = new MavuIconButton(QStringLiteral("more_vert"),
                                    mavuMusicText(QStringLiteral("Ещё в музыке")));
  _toolsButton->setObjectName(QStringLiteral("musicTools"));
  _toolsMenu = new QMenu(this);
  _toolsMenu->setObjectName(QStringLiteral("musicToolsMenu"));
  const char* const tools[] = {"Управление загрузками", "Каталог Jamendo"};
  // The number handed to the opener is the position in this array. The offline header's downloads
  // button calls the opener with 0 as well, so the downloads entry has to stay first.
  for (int tool = 0; tool < 2; ++tool) {
    QAction* action = _toolsMenu->addAction(mavuMusicText(QString::fromUtf8(tools[tool])));
    connect(action, &QAction::triggered, this, [this, tool] {
      if (_openTool) _openTool(tool);
    });
  }
  connect(_toolsButton, &QAbstractButton::clicked, this, [this] {
    _toolsMenu->popup(_toolsButton->mapToGlobal(QPoint(0, _toolsButton->height())));
  });
  // The button stays hidden until setToolOpener() supplies something for its menu to call.
  _toolsButton->hide();
  header->addWidget(_toolsButton);
  outer->addLayout(header);

  // The rest scrolls as one page in the overview; elsewhere the list fills
  // the page and scrolls itself.
  _scroll = new QScrollArea;
  _scroll->setObjectName(QStringLiteral("musicPage"));
  _scroll->setFrameShape(QFrame::NoFrame);
  // The body is stretched to the viewport, which gives the lists below, added with a stretch
  // factor, room to fill the page. Without it the body would keep the size of its content.
  _scroll->setWidgetResizable(true);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->viewport()->setAutoFillBackground(false);
  _scroll->setFocusPolicy(Qt::NoFocus);
  auto* body = new QWidget;
  body->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  _scroll->setWidget(body);
  outer->addWidget(_scroll, 1);

  // The overview's hero and the overview itself are placed at two different spots in the column,
  // so rebuild() has to show and hide the hero separately.
  _overview = new MavuMusicOverview;
  // The hero stands above the section chips; the other blocks below the status lines.
  column->addWidget(_overview->hero());
  connect(_overview, &MavuMusicOverview::message, this,
          [this](const QString& text) { MavuSnackBar::show(this, mavuMusicText(text)); });
  connect(_overview, &MavuMusicOverview::manageRequested, this,
          [this](const MavuTrackEntry& entry) {
            if (_player)
              mavuLaunch(this, mavuManageTrack(this, *_player, entry), "Music track menu");
          });
  connect(_overview, &MavuMusicOverview::historyRequested, this, [this] {
    // Both are needed: the page is opened over the player and the state, and both are null between
    // players.
    if (_player && _state) {
      mavuLaunch(this, mavuOpenMusicHistory(this, *_player, *_state), "Music history");
    }
  });
  connect(_overview, &MavuMusicOverview::playlistRequested, this, [this](const QString& name) {
    if (_player && _state) {
      mavuLaunch(this, mavuOpenMusicPlaylist(this, *_player, *_state, name), "Music playlist");
    }
  });
  connect(_overview, &MavuMusicOverview::newPlaylistRequested, this, [this] {
    if (_player) mavuLaunch(this, mavuCreatePlaylist(this, *_player), "Music new playlist");
  });

  auto* chips = new QHBoxLayout;
  chips->setSpacing(8);
  for (const MavuMusicSection section : kChipSections) {
    auto* chip = new MavuChip(mavuBrowseText(mavuMusicSectionLabel(section)));
    chip->setObjectName(QStringLiteral("musicChip%1").arg(int(section)));
    chip->setIconName(mavuMusicSectionIcon(section, false));
    // rebuild() goes through the chips without knowing their order, so the chip carries its
    // section as a property.
    chip->setProperty("musicSection", int(section));
    // rebuild() is called here whatever selectSection() did, so the chips' checked marks are set
    // from the state again even if the section was already chosen.
    connect(chip, &QAbstractButton::clicked, this, [this, section] {
      if (_state) _state->selectSection(section);
      rebuild();
    });
    chips->addWidget(chip);
    _chips.append(chip);
  }
  chips->addStretch(1);
  column->addLayout(chips);

  _sortMenu = new QMenu(this);
  _sortMenu->setObjectName(QStringLiteral("musicSortMenu"));
  // The enum's values are taken to run from 0 to kMavuTrackSortCount - 1. The number stored in the
  // action is what rebuildHeading() compares with the current sort to place the check mark.
  for (int i = 0; i < kMavuTrackSortCount; ++i) {
    const auto sort = MavuTrackSort(i);
    QAction* action = _sortMenu->addAction(mavuMusicText(mavuTrackSortLabel(sort)));
    action->setCheckable(true);
    action->setData(i);
    connect(action, &QAction::triggered, this, [this, sort] {
      if (_state) _state->setSort(sort);
    });
  }

  // The filter row: the sort menu, then the filter chips with their counts.
  _filterRow = new QWidget;
  _filterRow->setObjectName(QStringLiteral("musicFilters"));
  auto* filters = new QHBoxLayout(_filterRow);
  filters->setContentsMargins(0, 0, 0, 0);
  filters->setSpacing(8);
  _filterSort = new MavuIconButton(QStringLiteral("sort"),
                                   mavuMusicText(QStringLiteral("Сортировка треков")));
  _filterSort->setObjectName(QStringLiteral("musicFilterSort"));
  connect(_filterSort, &QAbstractButton::clicked, this, [this] { openSortMenu(_filterSort); });
  filters->addWidget(_filterSort);
  for (int position = 0; position < 4; ++position) {
    auto* chip = new MavuChip(mavuMusicText(QString::fromUtf8(kFilterLabels[position])));
    chip->setObjectName(QStringLiteral("musicFilter%1").arg(position));
    chip->setCheckable(true);
    connect(chip, &QAbstractButton::clicked, this, [this, position] {
      if (!_state) return;
      // Offline is a section of its own, not a filter of the tracks section, so its chip takes
      // another route. The other positions, 0 to 2, go in as the filter number.
      if (position == kOfflineFilter) {
        _state->selectSection(MavuMusicSection::offline);
      } else {
        _state->selectSection(MavuMusicSection::tracks, position);
      }
    });
    filters->addWidget(chip);
    _filters.append(chip);
  }
  filters->addStretch(1);
  column->addWidget(_filterRow);

  // Under the bottom bar the offline section heads its list with the count,
  // the sort menu and the downloads page.
  _offlineHeader = new QWidget;
  _offlineHeader->setObjectName(QStringLiteral("musicOfflineHeader"));
  auto* offlineRow = new QHBoxLayout(_offlineHeader);
  offlineRow->setContentsMargins(0, 0, 0, 0);
  offlineRow->setSpacing(4);
  _offlineCount = mavuMusicWrappedLabel(QStringLiteral("musicOfflineCount"));
  // The helper turns wrapping on; the count is to stay on one line beside its two buttons.
  _offlineCount->setWordWrap(false);
  offlineRow->addWidget(_offlineCount, 1);
  _offlineSort = new MavuIconButton(QStringLiteral("sort"),
                                    mavuMusicText(QStringLiteral("Сортировка треков")));
  _offlineSort->setObjectName(QStringLiteral("musicOfflineSort"));
  connect(_offlineSort, &QAbstractButton::clicked, this, [this] { openSortMenu(_offlineSort); });
  offlineRow->addWidget(_offlineSort);
  _offlineDownloads = new MavuIconButton(QStringLiteral("settings"),
                                         mavuMusicText(QStringLiteral("Управление загрузками")));
  _offlineDownloads->setObjectName(QStringLiteral("musicOfflineDownloads"));
  connect(_offlineDownloads, &QAbstractButton::clicked, this, [this] {
    if (_openTool) _openTool(0);
  });
  offlineRow->addWidget(_offlineDownloads);
  column->addWidget(_offlineHeader);

  // An upload's progress: the bar, then the percentage or the copy check.
  _uploadBar = new QProgressBar;
  _uploadBar->setObjectName(QStringLiteral("musicUploadBar"));
  // A thousand steps move the bar in tenths of a percent; rebuildUpload() scales the fraction to
  // match.
  _uploadBar->setRange(0, 1000);
  _uploadBar->setTextVisible(false);
  _uploadBar->setMaximumHeight(4);
  column->addWidget(_uploadBar);
  _uploadText = mavuMusicWrappedLabel(QStringLiteral("musicUploadText"));
  column->addWidget(_uploadText);

  // The catalogue's reload, the library's sync message and a failed reload.
  _loadingBar = new QProgressBar;
  _loadingBar->setObjectName(QStringLiteral("musicLoading"));
  // An empty range makes QProgressBar show a busy animation, as the length of a reload is not
  // known.
  _loadingBar->setRange(0, 0);
  _loadingBar->setTextVisible(false);
  _loadingBar->setMaximumHeight(4);
  column->addWidget(_loadingBar);
  _syncStatus = mavuMusicWrappedLabel(QStringLiteral("musicSyncStatus"));
  _syncStatus->setFont(mavuMusicScaledFont(_syncStatus->font(), 0.85));
  column->addWidget(_syncStatus);
  _errorRow = new QWidget;
  _errorRow->setObjectName(QStringLiteral("musicError"));
  auto* errorLine = new QHBoxLayout(_errorRow);
  errorLine->setContentsMargins(0, 0, 0, 0);
  auto* offlineIcon = new QLabel;
  offlineIcon->setPixmap(mavuIcon(QStringLiteral("cloud_off"), MavuColors::muted()).pixmap(20, 20));
  errorLine->addWidget(offlineIcon);
  _errorText = mavuMusicWrappedLabel(QStringLiteral("musicErrorText"));
  errorLine->addWidget(_errorText, 1);
  auto* retry =
      new MavuIconButton(QStringLiteral("refresh"), mavuMusicText(QStringLiteral("Обновить")));
  retry->setObjectName(QStringLiteral("musicErrorRetry"));
  connect(retry, &QAbstractButton::clicked, this, [this] {
    if (!_player) return;
    // The reload is launched on the player, not on the tab, as it is for F5 below.
    mavuLaunch(_player, _player->refresh(), "Music tab reload");
  });
  errorLine->addWidget(retry);
  column->addWidget(_errorRow);
  column->addWidget(_overview);

  // An open group's way back to its grid or list.
  _back = new QPushButton;
  _back->setObjectName(QStringLiteral("musicGroupBack"));
  _back->setFlat(true);
  _back->setIcon(mavuIcon(QStringLiteral("arrow_back"), MavuColors::text()));
  // Maximum keeps the button at the width of its text, so a click beside it on the row does not go
  // back.
  _back->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  connect(_back, &QAbstractButton::clicked, this, [this] {
    if (_state) _state->closeGroup();
  });
  column->addWidget(_back);

  auto* headingRow = new QHBoxLayout;
  headingRow->setSpacing(4);
  _heading = mavuMusicWrappedLabel(QStringLiteral("musicHeading"));
  headingRow->addWidget(_heading, 1);
  _searchSort = new MavuIconButton(QStringLiteral("sort"),
                                   mavuMusicText(QStringLiteral("Сортировка треков")));
  _searchSort->setObjectName(QStringLiteral("musicSearchSort"));
  connect(_searchSort, &QAbstractButton::clicked, this, [this] { openSortMenu(_searchSort); });
  headingRow->addWidget(_searchSort);
  _playAll =
      new MavuIconButton(QStringLiteral("play_arrow"), mavuMusicText(QStringLiteral("Слушать")));
  _playAll->setObjectName(QStringLiteral("musicPlayAll"));
  // Plays _headingEntries, not the rows of the list: in the overview the list holds only the first
  // few of them.
  connect(_playAll, &QAbstractButton::clicked, this, [this] {
    if (_state) _state->playEntries(_headingEntries);
  });
  headingRow->addWidget(_playAll);
  _shuffleAll =
      new MavuIconButton(QStringLiteral("shuffle"), mavuMusicText(QStringLiteral("Перемешать")));
  _shuffleAll->setObjectName(QStringLiteral("musicShuffleAll"));
  connect(_shuffleAll, &QAbstractButton::clicked, this, [this] {
    if (_state) _state->playEntries(_headingEntries, true);
  });
  headingRow->addWidget(_shuffleAll);
  _allLink = new QPushButton(mavuMusicText(QStringLiteral("Все")));
  _allLink->setObjectName(QStringLiteral("musicAllLink"));
  _allLink->setFlat(true);
  connect(_allLink, &QAbstractButton::clicked, this, [this] {
    // Filter 1 is "Мои", which matches the overview's heading "Мои треки" next to this link.
    if (_state) _state->selectSection(MavuMusicSection::tracks, 1);
  });
  headingRow->addWidget(_allLink);
  column->addLayout(headingRow);
  _subtitle = mavuMusicWrappedLabel(QStringLiteral("musicGroupSubtitle"));
  column->addWidget(_subtitle);

  _list = new MavuMusicTrackList;
  _list->setObjectName(QStringLiteral("musicTracks"));
  // The model belongs to the list; the tab keeps a pointer to count rows and to look up the entry
  // behind a row.
  _model = _list->trackModel();
  connect(_list, &MavuMusicTrackList::playRequested, this, &MavuMusicTab::playRow);
  connect(_list, &MavuMusicTrackList::optionsRequested, this, &MavuMusicTab::manageRow);
  connect(_list, &MavuMusicTrackList::markRequested, this, &MavuMusicTab::markRow);
  column->addWidget(_list, 1);

  _groupModel = new MavuMusicGroupModel(this);
  _groupList = new QListView;
  _groupList->setObjectName(QStringLiteral("musicGroups"));
  _groupList->setModel(_groupModel);
  // A view does not own its delegate, so the delegate gets the list as its parent and is deleted
  // with it.
  _groupList->setItemDelegate(new MavuMusicGroupDelegate(_groupList));
  _groupList->setMouseTracking(true);
  _groupList->setFrameShape(QFrame::NoFrame);
  _groupList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  _groupList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  _groupList->setSpacing(4);
  _groupList->viewport()->setAutoFillBackground(false);
  // The clicked signal covers the mouse only; eventFilter() adds Enter and Return for the
  // keyboard.
  _groupList->installEventFilter(this);
  connect(_groupList, &QAbstractItemView::clicked, this,
          [this](const QModelIndex& index) { openGroupRow(index.row()); });
  column->addWidget(_groupList, 1);

  _empty = new QWidget;
  auto* emptyColumn = new QVBoxLayout(_empty);
  _emptyTitle = mavuMusicWrappedLabel(QStringLiteral("musicEmptyTitle"));
  _emptyText = mavuMusicWrappedLabel(QStringLiteral("musicEmptyText"));
  _emptyTitle->setAlignment(Qt::AlignHCenter);
  _emptyText->setAlignment(Qt::AlignHCenter);
  QFont emptyFont = _emptyTitle->font();
  emptyFont.setBold(true);
  _emptyTitle->setFont(emptyFont);
  emptyColumn->addStretch(1);
  emptyColumn->addWidget(_emptyTitle);
  emptyColumn->addWidget(_emptyText);
  emptyColumn->addStretch(2);
  // The track list, the group list and this block share the same stretch. rebuild() leaves exactly
  // one of them visible, and that one takes the rest of the page.
  column->addWidget(_empty, 1);

  // Without a player the text just stays in the field; bindPlayer() hands it to the next state.
  connect(_search, &MavuTextField::textChanged, this, [this](const QString& text) {
    if (_state) _state->setSearch(text);
    rebuild();
  });
  connect(&_session, &MavuMusicSession::playerChanged, this, &MavuMusicTab::bindPlayer);
  // Styles come first, then the content: rebuild() measures the rows for the overview's height,
  // and restyle() may have changed how high they are.
  mavuOnThemeChange(this, [this] {
    restyle();
    rebuild();
  });
  restyle();

  // Ctrl+F anywhere in the tab goes to the search; F5 reloads the catalogue.
  auto* find = new QShortcut(QKeySequence::Find, this);
  find->setContext(Qt::WidgetWithChildrenShortcut);
  connect(find, &QShortcut::activated, this, [this] { _search->lineEdit()->setFocus(); });
  auto* reload = new QShortcut(QKeySequence(Qt::Key_F5), this);
  reload->setContext(Qt::WidgetWithChildrenShortcut);
  connect(reload, &QShortcut::activated, this, [this] {
    if (!_player) return;
    auto task = _player->refresh();
    mavuLaunch(_player, std::move(task), "Music tab reload");
  });

  mavuTabInReadingOrder(this);
  // The session may have a player already, in which case no playerChanged signal would announce
  // it.
  bindPlayer();
}

// The overview is unbound before the state is released because it is a child widget and is deleted
// only in the base destructor, after this class's members.
MavuMusicTab::~MavuMusicTab() {
  // The children go after the members: none may still hold the state then.
  _overview->bind(nullptr, nullptr);
  // From here on a change in the player must not reach rebuild(), which would work on a tab that
  // is being taken apart.
  if (_player) disconnect(_player, nullptr, this, nullptr);
  _state.reset();
}

// Runs once from the constructor and again whenever the session changes its player, including to
// none. First everything that refers to the old player or state is cut off, then the state is
// destroyed, and only then is the new pair built. The state's own connections need no
// disconnecting, as they end with it.
void MavuMusicTab::bindPlayer() {
  if (_player) {
    disconnect(_player, nullptr, this, nullptr);
    // The library and the media player are separate senders, so disconnecting the player alone
    // would leave their signals connected to rebuild().
    disconnect(&_player->library(), nullptr, this, nullptr);
    disconnect(&_player->mediaPlayer(), nullptr, this, nullptr);
  }
  // The state holds the player by reference: it goes with its player, once
  // nothing here reads it any more.
  _overview->bind(nullptr, nullptr);
  // The entries and the list's rows come from the old player's catalogue, so they are emptied
  // before the state behind them goes.
  _headingEntries.clear();
  _list->setRows(nullptr, {});
  _state.reset();
  _player = _session.player();
  if (_player) {
    _state = std::make_unique<MavuMusicTabState>(*_player, MavuMusicSection::forYou);
    // The search text and the navigation mode belong to the tab and outlive a player. They are set
    // before the changed signal is connected, so they cause no rebuild of their own; the one at
    // the end covers them.
    _state->setSearch(_search->text());
    _state->setCompactNavigation(_compactNavigation);
    // changed is emitted for more than a new section, so the last announced one is remembered and
    // sectionChanged goes out only when it differs. This is connected ahead of rebuild(), and Qt
    // calls slots in the order they were connected, so listeners hear of the section before the
    // page is redrawn.
    connect(_state.get(), &MavuMusicTabState::changed, this, [this] {
      if (_state && _state->tab() != _shownSection) {
        _shownSection = _state->tab();
        Q_EMIT sectionChanged(_shownSection);
      }
    });
    connect(_player, &MavuMusicPlayer::changed, this, &MavuMusicTab::rebuild);
    connect(&_player->library(), &MavuMusicLibrary::changed, this, &MavuMusicTab::rebuild);
    connect(_state.get(), &MavuMusicTabState::changed, this, &MavuMusicTab::rebuild);
    // Either the list or the page around it may be the one that scrolls, depending on the section,
    // so both are sent to the top.
    connect(_state.get(), &MavuMusicTabState::scrollToTop, _list, &QAbstractItemView::scrollToTop);
    connect(_state.get(), &MavuMusicTabState::scrollToTop, this,
            [this] { _scroll->verticalScrollBar()->setValue(0); });
    // The recent cards show pause or play by the player's state.
    connect(&_player->mediaPlayer(), &MavuMusicBackend::playingChanged, this,
            &MavuMusicTab::rebuild);
  }
  // The overview is bound once the state is complete, or to two null pointers when there is no
  // player. rebuild() then draws the page in either case.
  _overview->bind(_player, _state.get());
  rebuild();
}

// Gives the heading for the current section or open group. Cases that break out of the switch,
// such as "Для вас" with a search or the tracks section not limited to the user's own, end at the
// common "Все треки".
QString MavuMusicTab::headingText() const {
  if (!_state) return mavuMusicText(QStringLiteral("Все треки"));
  switch (_state->tab()) {
    case MavuMusicSection::offline:
      return mavuMusicText(QStringLiteral("Офлайн-треки"));
    case MavuMusicSection::favorites:
      return mavuMusicText(QStringLiteral("Любимые треки"));
    case MavuMusicSection::artists:
      if (!_state->group()) return mavuMusicText(QStringLiteral("Исполнители"));
      return *_state->group();
    case MavuMusicSection::albums:
      if (!_state->group()) return mavuMusicText(QStringLiteral("Альбомы"));
      // An album's key can hold more than its title, separated by a line break, and only the first
      // line is shown: "Nocturnes\nTrio" gives "Nocturnes".
      return _state->group()->section(QLatin1Char('\n'), 0, 0);
    case MavuMusicSection::forYou:
      if (_state->overview()) return mavuMusicText(QStringLiteral("Мои треки"));
      break;
    case MavuMusicSection::tracks:
      if (_state->showMyTracks()) return mavuMusicText(QStringLiteral("Мои треки"));
      break;
    case MavuMusicSection::playlists:
      // A search of spaces alone counts as no search, the same test rebuild() uses before it shows
      // the playlists.
      if (_state->search().trimmed().isEmpty()) {
        return mavuMusicText(QStringLiteral("Каталог — добавить в плейлист"));
      }
      break;
  }
  return mavuMusicText(QStringLiteral("Все треки"));
}

// Redraws the whole page from the state and the player, and may be called at any time once the
// widgets exist, also without a player. The entries are refreshed first, because rebuildHeading()
// and the row handlers read them, and the list's row count decides its height and the empty block
// further down.
void MavuMusicTab::rebuild() {
  // True only while artists or albums are listed and none is open. An open group shows its tracks
  // in the ordinary list, so it counts as false.
  const bool groups = _state && _state->grouping() && !_state->group();
  _headingEntries = _state && !groups ? _state->visible() : QList<MavuTrackEntry>{};
  // With 20 tracks of one's own the overview shows 8 rows, while _headingEntries keeps all 20 for
  // the play button.
  _list->setRows(_player, _state && _state->overview() ? _headingEntries.mid(0, kOverviewRows)
                                                       : _headingEntries);
  // Albums are cards in a grid; artists are tiles in a column.
  const bool albumCards = groups && _state->tab() == MavuMusicSection::albums;
  _groupModel->setGroups(groups ? _state->groups(albumCards) : QList<MavuTrackGroup>{}, albumCards);
  // The view is set up again only when it changes between grid and column, not on each refresh. An
  // empty QSize switches the grid off, so the artists' tiles take the size their delegate gives.
  if (albumCards != (_groupList->viewMode() == QListView::IconMode)) {
    _groupList->setViewMode(albumCards ? QListView::IconMode : QListView::ListMode);
    _groupList->setMovement(QListView::Static);
    _groupList->setResizeMode(QListView::Adjust);
    _groupList->setWrapping(albumCards);
    _groupList->setUniformItemSizes(true);
    _groupList->setGridSize(albumCards ? MavuMusicGroupDelegate::albumCell() : QSize());
  }
  const MavuMusicSection tab = _state ? _state->tab() : MavuMusicSection::forYou;
  const bool compact = _state && _state->compactNavigation();
  // With a player the state decides which chips are offered; without one the full set is shown,
  // with "Для вас" checked by the default above.
  const QList<MavuMusicSection> chipSections =
      _state ? _state->chipSections()
             : QList<MavuMusicSection>(std::begin(kChipSections), std::end(kChipSections));
  // The chips are created once and only shown, hidden and relabelled here, so their click handlers
  // stay valid in both navigation modes.
  for (MavuChip* chip : std::as_const(_chips)) {
    const auto section = MavuMusicSection(chip->property("musicSection").toInt());
    chip->setVisible(chipSections.contains(section));
    chip->setChecked(section == tab);
    chip->setIconName(mavuMusicSectionIcon(section, section == tab));
    // Under the bottom bar the tracks chip is the catalogue.
    chip->setText(compact && section == MavuMusicSection::tracks
                      ? mavuMusicText(QStringLiteral("Каталог"))
                      : mavuBrowseText(mavuMusicSectionLabel(section)));
  }
  rebuildStatus();
  rebuildFilters();
  rebuildHeading();
  rebuildUpload();
  const bool overview = _state && _state->overview();
  // The playlists give way to the track list as soon as there is a search, since the results then
  // need the page.
  const bool playlists =
      _state && tab == MavuMusicSection::playlists && _state->search().trimmed().isEmpty();
  _overview->rebuild(overview    ? MavuMusicOverview::Mode::overview
                     : playlists ? MavuMusicOverview::Mode::playlists
                                 : MavuMusicOverview::Mode::hidden,
                     _seatedHero, compact);
  // The hero sits outside the overview widget in the column, so hiding the overview would not hide
  // it.
  _overview->hero()->setVisible(overview);
  // The overview's few rows are part of the page that scrolls; elsewhere the
  // list takes the rest of the page and scrolls itself.
  if (overview) {
    // The first row's height stands for the rest, and 4 pixels are added: 8 rows of 56 make 452.
    // With no rows the height is 0, as row 0 would have no size to ask for. The list's own scroll
    // bar is off because the page around it scrolls.
    const int rows = _model->rowCount();
    _list->setFixedHeight(rows > 0 ? _list->sizeHintForRow(0) * rows + 4 : 0);
    _list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  } else {
    // setFixedHeight() sets both limits, so both have to be released or the list would keep the
    // overview's height in the next section.
    _list->setMinimumHeight(0);
    _list->setMaximumHeight(QWIDGETSIZE_MAX);
    _list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  }

  _groupList->setVisible(groups);
  // Artists and albums show no empty state.
  // No empty state while the catalogue reloads, but offline's own.
  const bool reloading = _player && _player->loading() && tab != MavuMusicSection::offline;
  // An open group is excluded too, through grouping(), so artists and albums do not reach this
  // block even with no tracks. The offline section is shown from the device, so a reload does not
  // hold back its empty text.
  const bool empty =
      !groups && _model->rowCount() == 0 && !(_state && _state->grouping()) && !reloading;
  _list->setVisible(!groups && !empty);
  _empty->setVisible(empty);
  // The texts below matter only while the block is visible; otherwise the previous ones stay in
  // the hidden labels.
  if (!empty) return;
  QString title;
  QString text;
  const bool words = _state && !_state->searchWords().isEmpty();
  // The cases go from the most specific to the most general, and the first match wins. An offline
  // section that has downloads but no match for the search passes this one by and, given a filled
  // catalogue, ends at "Треки не найдены".
  if (tab == MavuMusicSection::offline && (!_state || _state->counts().offline == 0)) {
    title = QStringLiteral("Пока нет скачанных треков");
    text = QStringLiteral("Откройте меню трека и выберите «Скачать в кэш».");
  } else if (!_state || _state->catalogEntries().isEmpty()) {
    title = QStringLiteral("Ваша музыка пока пустая");
    text = QStringLiteral("Нажмите + вверху, чтобы добавить первый трек.");
  } else if (tab == MavuMusicSection::forYou && !words) {
    title = QStringLiteral("Пока нет своих треков");
    text = QStringLiteral("Добавьте MP3 или откройте публичную музыку сообщества.");
  } else if (!_state->showMyTracks() || words) {
    title = QStringLiteral("Треки не найдены");
    text = QStringLiteral("Попробуйте другой запрос или раздел.");
  } else {
    title = QStringLiteral("Пока нет добавленных треков");
    text = QStringLiteral("Откройте «Все» и нажмите + рядом с песней.");
  }
  _emptyTitle->setText(mavuMusicText(title));
  _emptyText->setText(mavuMusicText(text));
}

// Applies what depends on the theme and design, and may run repeatedly. The constructor calls it
// once the chips and labels exist, and the theme callback calls it before rebuild().
void MavuMusicTab::restyle() {
  _emptyText->setStyleSheet(
      QStringLiteral("color: %1;").arg(MavuColors::muted().name(QColor::HexArgb)));
  // Every design but classic is denser: smaller insets and section titles
  // (19 instead of 21 against body text of 14), smaller covers in the rows,
  // compact chips.
  const bool dense = MavuAppearance::instance().isSocial();
  // The bottom inset stays 0 in both designs, so the scrolling page reaches the tab's lower edge.
  layout()->setContentsMargins(dense ? 12 : 16, dense ? 8 : 12, dense ? 12 : 16, 0);
  // Scales from the tab's own font, not from the heading's current one, so repeated calls do not
  // add up. With a body size of 14 the results are 19 and 21.
  QFont headingFont = mavuMusicScaledFont(font(), (dense ? 19.0 : 21.0) / 14.0);
  headingFont.setBold(true);
  _heading->setFont(headingFont);
  for (MavuChip* chip : std::as_const(_chips)) chip->setCompact(dense);
  for (MavuChip* chip : std::as_const(_filters)) chip->setCompact(dense);
  // The rows' height follows the cover's.
  _list->reset();
}

// Updates three independent lines: the reload bar, the library's sync message and the failed
// reload. More than one can be visible at a time.
void MavuMusicTab::rebuildStatus() {
  _loadingBar->setVisible(_player && _player->loading());
  const std::optional<QString> sync = _player ? _player->library().syncError() : std::nullopt;
  _syncStatus->setVisible(bool(sync));
  // The message is shown as the library gives it, without going through the translation used for
  // the tab's own texts.
  if (sync) _syncStatus->setText(*sync);
  const bool failed = _player && _player->error();
  _errorRow->setVisible(failed);
  // Also covers the case without a player, for which there is no failure to explain.
  if (!failed) return;
  // The error's own text is not shown here: what is left to the user is.
  const bool offline = _state && _state->counts().offline > 0;
  _errorText->setText(
      mavuMusicText(offline ? QStringLiteral("Каталог не обновился. Скачанные треки доступны.")
                            : QStringLiteral("Не удалось обновить музыку. Попробуйте ещё раз.")));
}

// Adding music is blocked without a player and while an upload runs, which matches the check at
// the start of upload().
void MavuMusicTab::rebuildUpload() {
  const bool uploading = _player && _player->uploading();
  _uploadButton->setEnabled(_player && !uploading);
  _uploadBar->setVisible(uploading);
  _uploadText->setVisible(uploading);
  if (!uploading) return;
  // Keeps the value within the bar's range whatever the player reports; 0.374 becomes 374 of 1000.
  const double fraction = std::clamp(_player->uploadProgress(), 0.0, 1.0);
  _uploadBar->setValue(int(std::lround(fraction * 1000)));
  _uploadText->setText(mavuMusicText(mavuMusicUploadStatus(fraction)));
}

// An empty function takes the tools button away again. rebuildFilters() tests the same function
// for the downloads button in the offline header.
void MavuMusicTab::setToolOpener(std::function<void(int)> open) {
  _openTool = std::move(open);
  _toolsButton->setVisible(bool(_openTool));
}

// The mode is stored in the tab as well as in the state, so it can be set before there is a player
// and carries over to the next one.
void MavuMusicTab::setCompactNavigation(bool compact) {
  if (compact == _compactNavigation) return;
  _compactNavigation = compact;
  if (_state) _state->setCompactNavigation(compact);
}

MavuMusicSection MavuMusicTab::section() const {
  return _state ? _state->tab() : MavuMusicSection::forYou;
}

// Selecting the section already shown does nothing, so its search, filter and scroll position are
// left alone.
void MavuMusicTab::selectSection(MavuMusicSection section) {
  if (!_state || section == _state->tab()) return;
  // The switch may hide the focused widget, and Qt then passes the focus to the next one in the
  // chain. Clearing it first keeps it from landing on some other control of the tab. Focus outside
  // the tab is not touched.
  if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
    focused->clearFocus();
  }
  _state->selectSection(section);
}

// The flag goes to the hero directly for an immediate effect and is kept, because rebuild() passes
// it to the overview each time.
void MavuMusicTab::setSeatedHero(bool seated) {
  if (seated == _seatedHero) return;
  _seatedHero = seated;
  _overview->hero()->setSeated(seated);
}

namespace {

// The system's file dialog for several MP3 files; empty when cancelled.
QCoro::Task<QStringList> pickMp3Files(QWidget* context) {
  // The dialog belongs to the window, not to the tab, so it may be destroyed during the wait if
  // the window goes.
  auto* dialog =
      new QFileDialog(context->window(), mavuMusicText(QStringLiteral("Добавить музыку")),
                      QString(), QStringLiteral("MP3 (*.mp3)"));
  dialog->setObjectName(QStringLiteral("musicUploadFiles"));
  dialog->setFileMode(QFileDialog::ExistingFiles);
  // Kept until its choice is read: a dialog deleted on close is gone before
  // the wait resumes, and the choice with it.
  QPointer<QFileDialog> guard(dialog);
  // open() returns at once and leaves the event loop running, so the wait is set up before the
  // user can answer.
  dialog->open();
  auto finishing = mavuSignalOrGone(dialog, &QDialog::finished);
  const std::optional<int> finished = co_await std::move(finishing);
  // The dialog went away with its window during the wait. This counts as cancelled, and nothing of
  // it may be read.
  if (!guard) co_return QStringList();
  const QStringList files = finished.value_or(QDialog::Rejected) == QDialog::Accepted
                                ? guard->selectedFiles()
                                : QStringList();
  // The dialog does not delete itself on closing, so it is released here, after its files have
  // been copied out.
  guard->deleteLater();
  co_return files;
}

// "Создать плейлист" for a several-file upload; none when cancelled.
QCoro::Task<std::optional<QString>> askUploadPlaylistName(QWidget* context, QString initial) {
  // The caller passes a guarded pointer to the tab, which is null if the tab has gone by the time
  // a name is wanted. The initial text is taken by value because the coroutine outlives the call
  // that starts it.
  if (!context) co_return std::nullopt;
  auto* dialog =
      new MavuDialog(mavuMusicText(QStringLiteral("Создать плейлист")), context->window());
  dialog->setObjectName(QStringLiteral("musicUploadPlaylist"));
  auto* name = new QLineEdit(initial);
  name->setObjectName(QStringLiteral("playlistName"));
  name->setPlaceholderText(mavuMusicText(QStringLiteral("Название")));
  name->setAccessibleName(mavuMusicText(QStringLiteral("Название")));
  // The library's limit also cuts a longer suggested name, since QLineEdit shortens the text it
  // already holds.
  name->setMaxLength(MavuMusicLibrary::kPlaylistNameLimit);
  dialog->setContent(name);
  dialog->addButton(mavuMusicText(QStringLiteral("Отмена")), MavuButton::Kind::Outlined,
                    QDialog::Rejected);
  dialog->addButton(mavuMusicText(QStringLiteral("Продолжить")), MavuButton::Kind::Filled,
                    QDialog::Accepted);
  // Enter in the field does the same as the "Продолжить" button.
  QObject::connect(name, &QLineEdit::returnPressed, dialog, &QDialog::accept);
  QPointer<MavuDialog> guard(dialog);
  dialog->open();
  name->setFocus();
  // With the suggestion selected, typing replaces it and Enter accepts it unchanged.
  name->selectAll();
  auto finishing = mavuSignalOrGone(dialog, &QDialog::finished);
  const std::optional<int> finished = co_await std::move(finishing);
  if (!guard) co_return std::nullopt;
  std::optional<QString> chosen;
  // An accepted but empty field yields an empty string, which is different from the empty optional
  // for a cancelled dialog. The field is read before the dialog is released.
  if (finished.value_or(QDialog::Rejected) == QDialog::Accepted) chosen = name->text();
  guard->deleteLater();
  co_return chosen;
}

}  // namespace

// Picks the files, runs the upload and reports its message. The tab and the player can both go
// away during a wait, so `self` is tested after each one before a member is used.
QCoro::Task<> MavuMusicTab::upload() {
  if (!_player || _player->uploading()) co_return;
  QPointer<MavuMusicTab> self(this);
  QStringList paths;
  // A picker set on the tab replaces the system dialog, and _askPlaylistName does the same for the
  // name dialog further down.
  if (_pickFiles) {
    auto picking = _pickFiles();
    paths = co_await std::move(picking);
  } else {
    auto picking = pickMp3Files(this);
    paths = co_await std::move(picking);
  }
  // `self` is tested first because reading _player needs a living tab. An empty list means the
  // choice was cancelled.
  if (!self || !_player || paths.isEmpty()) co_return;
  MavuMusicUpload::NameDialog ask = _askPlaylistName;
  if (!ask) {
    // The lambda holds the guarded pointer and not `this`, as it may be called late in the upload
    // when the tab has already gone.
    ask = [self](QString initial) { return askUploadPlaylistName(self, std::move(initial)); };
  }
  // The upload object lives in this coroutine's frame, so it stays in place across the wait below.
  // It is given the player itself, not the tab.
  MavuMusicUpload run(*_player, std::move(ask));
  auto running = run.run(std::move(paths));
  const QString message = co_await std::move(running);
  // An upload that outlives the tab ends silently, and an empty message means there is nothing to
  // report.
  if (self && !message.isEmpty()) MavuSnackBar::show(this, mavuMusicText(message));
}

// Updates the two rows that depend on the navigation mode and section: the offline header and the
// filter chips. The state decides through its two shows... calls whether they appear.
void MavuMusicTab::rebuildFilters() {
  const bool header = _state && _state->showsOfflineHeader();
  _offlineHeader->setVisible(header);
  _offlineDownloads->setVisible(bool(_openTool));
  if (header) {
    _offlineCount->setText(mavuMusicText(QStringLiteral("На устройстве · ")) +
                           mavuMusicTrackCount(_state->counts().offline));
  }
  const bool shown = _state && _state->showsFilters();
  _filterRow->setVisible(shown);
  // Past this point the state is known to exist, so the lines below use it without a check.
  if (!shown) return;
  // The bottom bar offers offline itself.
  _filters.at(kOfflineFilter)->setVisible(!_state->compactNavigation());
  const MavuMusicCounts counts = _state->counts();
  // Listed in the order of kFilterLabels, so a position picks the label and its count together: 12
  // tracks of one's own give "Мои · 12".
  const int numbers[] = {counts.all, counts.mine, counts.community, counts.offline};
  // In the offline section the last chip is the checked one, whatever filter the tracks section
  // has.
  const int selected =
      _state->tab() == MavuMusicSection::offline ? kOfflineFilter : _state->trackFilter();
  for (int position = 0; position < _filters.size(); ++position) {
    MavuChip* chip = _filters.at(position);
    chip->setText(mavuMusicText(QString::fromUtf8(kFilterLabels[position])) +
                  QStringLiteral(" · ") + QString::number(numbers[position]));
    chip->setChecked(position == selected);
  }
}

// Updates the heading row and what belongs to an open group. It reads _headingEntries, so
// rebuild() has to refresh them before calling it.
void MavuMusicTab::rebuildHeading() {
  const std::optional<QString> group = _state ? _state->group() : std::nullopt;
  const bool albums = _state && _state->tab() == MavuMusicSection::albums;
  _back->setVisible(bool(group));
  _back->setText(
      mavuMusicText(albums ? QStringLiteral("К альбомам") : QStringLiteral("К исполнителям")));
  _heading->setText(headingText());
  _subtitle->setVisible(bool(group));
  if (group) {
    QStringList parts;
    // The artist is taken from the album's first track, so an album with no entries shows its
    // count alone. For an artist's group the name is already the heading.
    if (albums && !_headingEntries.isEmpty()) {
      parts.append(MavuMusicTabState::albumArtist(_headingEntries.first().track));
    }
    parts.append(mavuMusicTrackCount(int(_headingEntries.size())));
    _subtitle->setText(parts.join(QStringLiteral(" · ")));
  }
  const bool groups = _state && _state->grouping() && !group;
  // A grid of groups has nothing to play as a whole, and neither has an empty list.
  const bool playable = !groups && !_headingEntries.isEmpty();
  _playAll->setVisible(playable);
  // An open group shuffles only from two tracks on.
  _shuffleAll->setVisible(playable);
  // Outside a group the button stays enabled even for a single track.
  _shuffleAll->setEnabled(!group || _headingEntries.size() >= 2);
  _allLink->setVisible(_state && _state->overview());
  _searchSort->setVisible(_state && _state->showsSearchSort());
  const int sort = _state ? int(_state->sort()) : 0;
  // One menu serves the three sort buttons, so its check marks are set here and not when it opens.
  for (QAction* action : _sortMenu->actions()) action->setChecked(action->data().toInt() == sort);
}

// Opens the shared menu at the button's lower left corner. popup() returns at once, and the choice
// arrives through the action's own signal.
void MavuMusicTab::openSortMenu(QWidget* button) {
  _sortMenu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

// Used by both the mouse and the keyboard. The row is checked against the model because the groups
// may have changed since the event, and the group is opened by its key, not by its position.
void MavuMusicTab::openGroupRow(int row) {
  if (!_state || row < 0 || row >= _groupModel->rowCount()) return;
  _state->openGroup(_groupModel->groups().at(row).key);
}

// The state does the marking and returns the text to show; an empty one means no snack bar.
void MavuMusicTab::markRow(int row) {
  if (!_state || row < 0 || row >= _model->rowCount()) return;
  const QString message = _state->toggleMark(_model->entries().at(row).track);
  if (!message.isEmpty()) MavuSnackBar::show(this, mavuMusicText(message));
}

// Needs the player and not the state, since the track menu works on the player directly.
void MavuMusicTab::manageRow(int row) {
  if (!_player || row < 0 || row >= _model->rowCount()) return;
  mavuLaunch(this, mavuManageTrack(this, *_player, _model->entries().at(row)), "Music track menu");
}

// The starting point is the entry's own index, not the row number. The `false` asks for the list
// in its order, where the shuffle button passes true.
void MavuMusicTab::playRow(int row) {
  if (!_state || row < 0 || row >= _model->rowCount()) return;
  // A row plays the heading's whole list, also beyond the overview's rows.
  _state->playEntries(_headingEntries, false, _model->entries().at(row).index);
}

// Handles Enter on both the main keys and the number pad for the group list. Returning true keeps
// the list from acting on the key as well; without a current item the key goes on as usual.
bool MavuMusicTab::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _groupList && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        _groupList->currentIndex().isValid()) {
      openGroupRow(_groupList->currentIndex().row());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
