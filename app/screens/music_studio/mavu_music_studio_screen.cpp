/*
 * Shows the studio in two complete widget trees, a wide and a narrow one, that are built once and
 * swapped by the space available. Both stand on one state object and one playback object: clicks
 * and keys call into these, their change signals lead to sync, and sync writes the values back
 * into the widgets. Widgets therefore hold no truth of their own, and a change made in one layout
 * is found again in the other. The source picker and the job details open as sheets above the
 * screen and report back through the state or the playback.
 */
#include "screens/music_studio/mavu_music_studio_screen.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/music_studio/mavu_music_studio_playback.h"
#include "screens/music_studio/mavu_studio_creation_panel.h"
#include "screens/music_studio/mavu_studio_job_tile.h"
#include "screens/music_studio/mavu_studio_parameters.h"
#include "screens/music_studio/mavu_studio_preview_player.h"
#include "screens/music_studio/mavu_studio_text_area.h"
#include "screens/music_studio/mavu_studio_track_menu_button.h"
#include "screens/music_studio/mavu_studio_works_library.h"
#include "services/music/mavu_song_phases.h"
#include "theme/mavu_theme.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_assistant_room.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_pull_to_refresh.h"
#include "widgets/common/mavu_snack_bar.h"
#include "widgets/common/mavu_text_field.h"
#include "widgets/studio/mavu_studio_badge.h"
#include "widgets/studio/mavu_studio_panel.h"
#include "widgets/studio/mavu_studio_tabs.h"
#include "widgets/studio/studio_source_picker.h"

// The pieces both layouts have once each.
struct MavuMusicStudioScreen::Chrome {
  MavuStudioBadge* connection = nullptr;
  QLabel* connectionExtra = nullptr;
  QLabel* notice = nullptr;
  QProgressBar* sending = nullptr;
  // Stays null in the narrow layout, whose creation bar has no heading; syncChrome tests for it.
  QLabel* barHeading = nullptr;
  QLabel* barLine = nullptr;
  QPushButton* create = nullptr;
};

namespace {

QScrollArea* scrollOver(QWidget* content, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  // Lets the content follow the viewport's width, so that texts wrap instead of scrolling
  // sideways.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(content);
  return scroll;
}

QProgressBar* sendingBar(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  // Equal limits make Qt draw a busy bar without a percentage, as the length of the sending is not
  // known.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setMaximumHeight(4);
  bar->setAccessibleName(QStringLiteral("Отправляем задание"));
  return bar;
}

QLabel* noticeLine(QWidget* parent) {
  auto* label = new QLabel(parent);
  // Keeps Qt from reading angle brackets in a text as markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, mavuTheme().scheme.error);
  label->setPalette(palette);
  return label;
}

QWidget* padded(QWidget* child, int maximumWidth, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  // The child takes the row up to its maximum and the two stretches share the rest: in a row of
  // 1000 a child of at most 680 gets 160 on either side.
  row->addStretch(0);
  child->setParent(box);
  child->setMaximumWidth(maximumWidth);
  row->addWidget(child, 1);
  row->addStretch(0);
  return box;
}

// A column of at most maximumWidth, centred in outer with the margins.
QVBoxLayout* centredColumn(QWidget* outer, const QMargins& margins, int maximumWidth, int spacing) {
  auto* centre = new QHBoxLayout(outer);
  centre->setContentsMargins(margins);
  auto* body = new QWidget(outer);
  // Needs no stretches beside it: Qt centres a widget whose maximum width is smaller than its
  // layout cell.
  body->setMaximumWidth(maximumWidth);
  centre->addWidget(body, 1);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  return column;
}

}  // namespace

MavuMusicStudioScreen::MavuMusicStudioScreen(MavuMusicPlayer& player, MavuMusicStudioArgs args,
                                             MavuMusicStudioTiming timing, QWidget* parent)
    : QWidget(parent),
      _state(std::make_unique<MavuMusicStudioScreenState>(player, std::move(args), timing)),
      _playback(new MavuMusicStudioPlayback(player, this)),
      _wideChrome(std::make_unique<Chrome>()),
      _narrowChrome(std::make_unique<Chrome>()) {
  // State and playback exist before the trees are built, because the panels take references to
  // them. The signals are connected after both trees stand, since sync reaches into widgets of
  // both.
  setObjectName(QStringLiteral("music-studio"));
  setFocusPolicy(Qt::StrongFocus);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // An embedded studio gets no bar of its own; connectionTile then carries the refresh button, and
  // chooseLayout counts no bar height.
  if (!_state->args().embedded) {
    _appBar = new MavuAppBar(QStringLiteral("ИИ-музыка"), this);
    _appBar->setBackVisible(true);
    MavuIconButton* refresh =
        _appBar->addAction(QStringLiteral("refresh"), QStringLiteral("Обновить задания"));
    connect(refresh, &QAbstractButton::clicked, this, [this] { _state->refreshStudio(); });
    connect(_appBar, &MavuAppBar::back, this, [this] {
      if (MavuPageStack* stack = MavuPageStack::of(this)) stack->back();
    });
    column->addWidget(_appBar);
  }
  _wideBox = buildWide();
  _narrowBox = buildNarrow();
  column->addWidget(_wideBox, 1);
  column->addWidget(_narrowBox, 1);
  // Tells the state whether polling makes sense now: the screen must be visible, on top of its
  // page stack and resumed, with no source picker open. It is a function, so each question gets
  // the current answer.
  _state->setPollGate([this] {
    return isVisible() && MavuPageStack::onTop(this) && MavuPageStack::resumed(this) &&
           !_pickerOpen;
  });
  connect(_state.get(), &MavuMusicStudioScreenState::changed, this, &MavuMusicStudioScreen::sync);
  connect(_playback, &MavuMusicStudioPlayback::changed, this, &MavuMusicStudioScreen::sync);
  connect(_playback, &MavuMusicStudioPlayback::notice, this,
          [this](const QString& text) { _state->setNotice(text); });
  connect(_playback, &MavuMusicStudioPlayback::message, this,
          [this](const QString& text) { MavuSnackBar::show(this, text); });
  // Passed on as the screen's own signal; whoever placed the screen decides how to close it.
  connect(_state.get(), &MavuMusicStudioScreenState::closeRequested, this,
          &MavuMusicStudioScreen::closeRequested);
  connect(_state.get(), &MavuMusicStudioScreenState::formToTop, this, [this] {
    // While an order is being sent, focus inside the form moves to the screen itself, which can
    // take it through its strong focus policy and so still gets the keys.
    if (QWidget* focus = QApplication::focusWidget();
        focus && isAncestorOf(focus) && _state->sending())
      setFocus();
    _createScroll->verticalScrollBar()->setValue(0);
    _mobileScrolls.value(0)->verticalScrollBar()->setValue(0);
  });
  connect(_state.get(), &MavuMusicStudioScreenState::worksToTop, this, [this] {
    // Runs on the next turn of the event loop, after the switch of tab or panel that goes with it.
    // As the timer's context is this screen, nothing runs once it is destroyed.
    QTimer::singleShot(0, this, [this] {
      _mobileScrolls.value(1)->verticalScrollBar()->setValue(0);
      _panelScroll->verticalScrollBar()->setValue(0);
    });
  });
  connect(_state.get(), &MavuMusicStudioScreenState::lyricsIntoView, this, [this] {
    // Waits a turn so that a lyrics field just made visible has its place before the scroll area
    // measures it; a field still hidden is not scrolled to.
    QTimer::singleShot(0, this, [this] {
      MavuStudioCreationPanel* form = creationPanel();
      QScrollArea* scroll = _wide ? _createScroll : _mobileScrolls.value(0);
      MavuStudioTextArea* field = form->lyricsField()->isVisible() ? form->lyricsField() : nullptr;
      if (field) scroll->ensureWidgetVisible(field);
    });
  });
  // The room decides the margin beside the mobile tabs, which sync reads.
  connect(&MavuAssistantRoom::instance(), &MavuAssistantRoom::changed, this,
          &MavuMusicStudioScreen::sync);
  // The layout is chosen first because sync fills the form and library of the chosen one only.
  chooseLayout();
  sync();
}

MavuMusicStudioScreen::~MavuMusicStudioScreen() {
  // The state goes first: its close-time draft save reads the form only.
  _state.reset();
}

QWidget* MavuMusicStudioScreen::connectionTile(Chrome& chrome, QWidget* parent) {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  auto* texts = new QVBoxLayout;
  // Stands until the first syncChrome, which replaces both state and words.
  chrome.connection = new MavuStudioBadge(MavuStudioState::connecting,
                                          QStringLiteral("Подключаемся к студии…"), box);
  texts->addWidget(chrome.connection, 0, Qt::AlignLeft);
  chrome.connectionExtra = new QLabel(box);
  chrome.connectionExtra->setTextFormat(Qt::PlainText);
  chrome.connectionExtra->setWordWrap(true);
  texts->addWidget(chrome.connectionExtra);
  row->addLayout(texts, 1);
  if (_state->args().embedded) {
    auto* refresh =
        new MavuIconButton(QStringLiteral("refresh"), QStringLiteral("Обновить задания"), box);
    connect(refresh, &QAbstractButton::clicked, this, [this] { _state->refreshStudio(); });
    row->addWidget(refresh);
  }
  return new MavuStudioPanel(box, QMargins(12, 8, 12, 8), parent);
}

// Builds the order button with its summary, in a panel with a heading for the wide layout and
// plain for the narrow one. The pointers go into the given Chrome, through which syncChrome later
// sets texts and enabling.
QWidget* MavuMusicStudioScreen::creationBar(Chrome& chrome, bool desktop, QWidget* parent) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(12, 8, 12, 8);
  if (desktop) {
    chrome.barHeading = new QLabel(box);
    QFont bold = chrome.barHeading->font();
    bold.setBold(true);
    chrome.barHeading->setFont(bold);
    column->addWidget(chrome.barHeading);
  }
  chrome.barLine = new QLabel(box);
  column->addWidget(chrome.barLine);
  chrome.create = new MavuButton(QStringLiteral("Создать песню"), MavuButton::Kind::Filled, box);
  chrome.create->setIcon(mavuIcon(QStringLiteral("auto_awesome"), mavuTheme().scheme.onPrimary));
  chrome.create->setMinimumHeight(48);
  // The click only launches the order's coroutine and returns; progress and refusals come back
  // through the state's signals.
  connect(chrome.create, &QPushButton::clicked, this,
          [this] { mavuLaunch(_state.get(), _state->generate(), "music studio order"); });
  column->addWidget(chrome.create);
  QWidget* bar =
      desktop ? static_cast<QWidget*>(new MavuStudioPanel(box, QMargins(), parent)) : box;
  // The panel takes the box on the desktop; without a panel it gets its parent here, and padded
  // then moves it into its own row.
  if (!desktop) box->setParent(parent);
  return padded(bar, 680, parent);
}

QWidget* MavuMusicStudioScreen::buildWide() {
  auto* outer = new QWidget(this);
  QVBoxLayout* column = centredColumn(outer, QMargins(16, 12, 16, 12), 1320, 8);
  // centredColumn returns just the layout; its parent widget is the width-limited body that the
  // following widgets belong to.
  QWidget* body = column->parentWidget();
  Chrome& chrome = *_wideChrome;
  column->addWidget(connectionTile(chrome, body));
  chrome.notice = noticeLine(body);
  column->addWidget(chrome.notice);
  chrome.sending = sendingBar(body);
  column->addWidget(chrome.sending);
  auto* columns = new QHBoxLayout;
  columns->setSpacing(16);
  _wideForm = new MavuStudioCreationPanel(*_state, false);
  connect(_wideForm, &MavuStudioCreationPanel::pickSource, this,
          &MavuMusicStudioScreen::pickSource);
  _createScroll = scrollOver(_wideForm, body);
  // Form and right column share the width 3 to 2: at the full 1320, less the gap of 16, that is
  // about 782 and 522.
  columns->addWidget(_createScroll, 3);
  auto* right = new QWidget(body);
  auto* rightColumn = new QVBoxLayout(right);
  rightColumn->setContentsMargins(0, 0, 0, 0);
  _desktopTabs =
      new MavuStudioTabs({{0, QStringLiteral("Настройки"), QStringLiteral("Настройки (Ctrl+1)"),
                           QStringLiteral("tune")},
                          {1, QStringLiteral("Мои работы"), QStringLiteral("Мои работы (Ctrl+2)"),
                           QStringLiteral("library_music")}},
                         0, right);
  // Tab value 1 means the works; the state takes the choice, and sync then selects tab and page
  // from it.
  connect(_desktopTabs, &MavuStudioTabs::changed, this,
          [this](int value) { _state->selectDesktopPanel(value == 1); });
  rightColumn->addWidget(_desktopTabs);
  _pendingCard = new QPushButton(right);
  _pendingCard->setStyleSheet(QStringLiteral("text-align: left; padding: 8px 12px;"));
  connect(_pendingCard, &QPushButton::clicked, this,
          [this] { _state->selectDesktopPanel(true, true); });
  rightColumn->addWidget(_pendingCard);
  _panelStack = new QStackedWidget;
  _wideParameters = new MavuStudioParameters(*_state);
  // The order of pages is fixed: settings must be index 0 and the library index 1, the numbers
  // sync sets for tabs and stack alike.
  _panelStack->addWidget(new MavuStudioPanel(_wideParameters));
  _wideLibrary = new MavuStudioWorksLibrary(*_state, *_playback, false);
  connect(_wideLibrary, &MavuStudioWorksLibrary::detailsRequested, this,
          &MavuMusicStudioScreen::openDetails);
  _panelStack->addWidget(_wideLibrary);
  // One scroll area holds the whole stack, so both pages share a scroll position.
  _panelScroll = scrollOver(_panelStack, right);
  rightColumn->addWidget(_panelScroll, 1);
  _widePreview = new MavuStudioPreviewPlayer(*_playback, false, right);
  rightColumn->addWidget(_widePreview);
  rightColumn->addWidget(creationBar(chrome, true, right));
  columns->addWidget(right, 2);
  column->addLayout(columns, 1);
  new MavuPullToRefresh(_panelScroll, [this]() -> QCoro::Task<> { return _state->refresh(); });
  return outer;
}

// Builds three tabs, each in a scroll area of its own, so a tab keeps its position while another
// is shown. Preview and order button lie below the stack and stay in place while a page scrolls.
QWidget* MavuMusicStudioScreen::buildNarrow() {
  auto* outer = new QWidget(this);
  QVBoxLayout* column = centredColumn(outer, QMargins(8, 8, 8, 0), 680, 6);
  QWidget* body = column->parentWidget();
  Chrome& chrome = *_narrowChrome;
  _mobileTabs =
      new MavuStudioTabs({{0, QStringLiteral("Создать"), {}, QStringLiteral("edit")},
                          {1, QStringLiteral("Мои работы"), {}, QStringLiteral("library_music")},
                          {2, QStringLiteral("Треки"), {}, QStringLiteral("queue_music")}},
                         0, body);
  connect(_mobileTabs, &MavuStudioTabs::changed, this,
          [this](int value) { _state->selectMobileTab(value); });
  column->addWidget(_mobileTabs);
  chrome.sending = sendingBar(body);
  column->addWidget(chrome.sending);
  _mobileStack = new QStackedWidget(body);
  // Tab 0: notice, connection, the running song, the form.
  auto* create = new QWidget;
  auto* createColumn = new QVBoxLayout(create);
  chrome.notice = noticeLine(create);
  createColumn->addWidget(chrome.notice);
  createColumn->addWidget(connectionTile(chrome, create));
  _mobilePendingCard = new QPushButton(create);
  // This text is fixed, unlike that of the wide card, which sync rewrites with the song's title
  // and phase.
  _mobilePendingCard->setText(QStringLiteral("Песня в работе\nОткрыть ход создания"));
  _mobilePendingCard->setStyleSheet(QStringLiteral("text-align: left; padding: 8px 12px;"));
  connect(_mobilePendingCard, &QPushButton::clicked, this,
          [this] { _state->selectMobileTab(1, true); });
  createColumn->addWidget(_mobilePendingCard);
  _narrowForm = new MavuStudioCreationPanel(*_state, true, create);
  connect(_narrowForm, &MavuStudioCreationPanel::pickSource, this,
          &MavuMusicStudioScreen::pickSource);
  createColumn->addWidget(_narrowForm);
  // Two libraries of the same kind, one for the works tab and one for the tracks tab; sync
  // refreshes whichever is open.
  _worksLibrary = new MavuStudioWorksLibrary(*_state, *_playback, true);
  _tracksLibrary = new MavuStudioWorksLibrary(*_state, *_playback, true);
  for (MavuStudioWorksLibrary* library : {_worksLibrary, _tracksLibrary}) {
    connect(library, &MavuStudioWorksLibrary::detailsRequested, this,
            &MavuMusicStudioScreen::openDetails);
  }
  int tab = 0;
  // The order here sets the page's index in the stack and in _mobileScrolls, and both must agree
  // with the tab values 0, 1 and 2 above.
  for (QWidget* page :
       {create, static_cast<QWidget*>(_worksLibrary), static_cast<QWidget*>(_tracksLibrary)}) {
    QScrollArea* scroll = scrollOver(page, _mobileStack);
    scroll->setObjectName(QStringLiteral("music-studio-tab-%1").arg(tab));
    // A constant per round for the lambda to copy, because tab itself runs on to 3.
    const int index = tab++;
    new MavuPullToRefresh(scroll, [this, index]() -> QCoro::Task<> {
      // Pulling on the tracks tab reloads the player's tracks; the other two tabs reload the
      // studio's jobs.
      if (index == 2) return _state->player()->refresh();
      return _state->refresh();
    });
    _mobileScrolls.append(scroll);
    _mobileStack->addWidget(scroll);
  }
  column->addWidget(_mobileStack, 1);
  _narrowBottom = new QWidget(body);
  auto* bottom = new QVBoxLayout(_narrowBottom);
  bottom->setContentsMargins(0, 0, 0, 0);
  _narrowPreview = new MavuStudioPreviewPlayer(*_playback, true, _narrowBottom);
  bottom->addWidget(_narrowPreview);
  _narrowBar = creationBar(chrome, false, _narrowBottom);
  bottom->addWidget(_narrowBar);
  column->addWidget(_narrowBottom);
  return outer;
}

MavuStudioCreationPanel* MavuMusicStudioScreen::creationPanel() const {
  return _wide ? _wideForm : _narrowForm;
}

// In the narrow layout the create tab has no library of its own and answers with the works one.
MavuStudioWorksLibrary* MavuMusicStudioScreen::library() const {
  if (_wide) return _wideLibrary;
  return _state->mobileTab() == 2 ? _tracksLibrary : _worksLibrary;
}

QPushButton* MavuMusicStudioScreen::createButton() const {
  return _wide ? _wideChrome->create : _narrowChrome->create;
}

QLabel* MavuMusicStudioScreen::noticeLabel() const {
  return _wide ? _wideChrome->notice : _narrowChrome->notice;
}

QLabel* MavuMusicStudioScreen::connectionLabel() const {
  return _wide ? _wideChrome->connectionExtra : _narrowChrome->connectionExtra;
}

// Runs for both layouts, including the hidden one, so its badge, notice and button are already
// right when it appears.
void MavuMusicStudioScreen::syncChrome(Chrome& chrome) {
  const MavuStudioConnection line = _state->connection();
  chrome.connection->set(line.state, line.text);
  chrome.connectionExtra->setText(line.extra);
  chrome.connectionExtra->setVisible(!line.extra.isEmpty());
  chrome.notice->setText(_state->notice().value_or(QString()));
  chrome.notice->setVisible(_state->notice().has_value());
  chrome.sending->setVisible(_state->sending());
  if (chrome.barHeading) {
    chrome.barHeading->setText(_state->form().remixing ? QStringLiteral("Результат ремикса")
                                                       : QStringLiteral("Итоговый трек"));
  }
  chrome.barLine->setText(_state->summaryLine());
  chrome.create->setText(_state->createLabel());
  chrome.create->setEnabled(_state->canSend());
}

void MavuMusicStudioScreen::sync() {
  // The destructor empties _state before the widgets go, so a late signal during teardown ends
  // here.
  if (!_state) return;
  syncChrome(*_wideChrome);
  syncChrome(*_narrowChrome);
  // One pending job drives the tab marks and both cards; without one the cards are hidden.
  const std::optional<MavuSongJob> pending = _state->firstPending();
  // Wide.
  _desktopTabs->setSelected(_state->desktopWorks() ? 1 : 0);
  _desktopTabs->setMarked(1, pending.has_value());
  // Left out while the works are open, where the jobs are listed anyway.
  _pendingCard->setVisible(pending && !_state->desktopWorks());
  if (pending) {
    const QString title =
        pending->title().isEmpty() ? QStringLiteral("Создание песни") : pending->title();
    _pendingCard->setText(title + QLatin1Char('\n') +
                          MavuSongPhase::of(pending->sentPhase()).title + QStringLiteral("  →"));
  }
  _panelStack->setCurrentIndex(_state->desktopWorks() ? 1 : 0);
  // Narrow.
  const int tab = _state->mobileTab();
  _mobileTabs->setSelected(tab);
  _mobileTabs->setMarked(1, pending.has_value());
  // Leaves room on the right for the assistant room's switch.
  _mobileTabs->setContentsMargins(0, 0, MavuAssistantRoom::instance().switchMargin(), 0);
  _mobileStack->setCurrentIndex(tab);
  // Needs no test of the tab, as the card sits on the page of tab 0 and disappears with it.
  _mobilePendingCard->setVisible(pending.has_value());
  _narrowBar->setVisible(tab == 0);
  _narrowPreview->setCompact(tab == 0);
  // The forms and libraries on show.
  if (_wide) {
    // Forms and libraries are refreshed only in the layout on show; the hidden ones may be behind,
    // and chooseLayout calls sync after a switch to bring them up to date.
    _wideForm->sync();
    _wideParameters->sync();
    _wideLibrary->sync();
  } else {
    _narrowForm->sync();
    if (tab == 1) _worksLibrary->sync();
    if (tab == 2) _tracksLibrary->sync();
  }
  _widePreview->sync();
  _narrowPreview->sync();
}

void MavuMusicStudioScreen::chooseLayout() {
  // Wide needs both enough width and enough height below the app bar. A window that just reaches
  // the height limit is therefore narrow when it has a bar and wide when embedded, given the
  // width.
  const bool wide = width() >= kWideWidth &&
                    height() - (_appBar ? _appBar->sizeHint().height() : 0) >= kWideHeight;
  // Before the first call both boxes have the same hidden state, so the second test forces a sync
  // even if _wide already had the right value.
  const bool changed = wide != _wide || (_wideBox->isHidden() == _narrowBox->isHidden());
  _wide = wide;
  _wideBox->setVisible(wide);
  _narrowBox->setVisible(!wide);
  if (changed) sync();
}

void MavuMusicStudioScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  chooseLayout();
}

void MavuMusicStudioScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Chosen again on showing, so the layout fits the size the screen has when it appears.
  chooseLayout();
}

bool MavuMusicStudioScreen::event(QEvent* event) {
  // Ctrl+1 and Ctrl+2 are the studio's own here, ahead of the home's tabs.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Accepting the override makes Qt deliver the combination as a normal key press, which
    // keyPressEvent handles, instead of firing a shortcut. In the narrow layout it is left to
    // others.
    if (_wide && key->modifiers() == Qt::ControlModifier &&
        (key->key() == Qt::Key_1 || key->key() == Qt::Key_2)) {
      event->accept();
      return true;
    }
  }
  return QWidget::event(event);
}

void MavuMusicStudioScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F5) {
    _state->refreshStudio();
    return;
  }
  // The modifiers must be exactly Ctrl: with Shift added, or with a digit from the keypad, which
  // carries its own modifier, the press goes on to the base class.
  if (_wide && event->modifiers() == Qt::ControlModifier &&
      (event->key() == Qt::Key_1 || event->key() == Qt::Key_2)) {
    _state->selectDesktopPanel(event->key() == Qt::Key_2);
    return;
  }
  if ((event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) ||
      event->key() == Qt::Key_Menu) {
    // The track menu of the focused row.
    QWidget* focus = QApplication::focusWidget();
    // Climbs from the focused widget towards the screen and stops at the first job tile. The key
    // counts as used even if that tile has no menu button; outside a tile it goes to the base
    // class.
    for (QWidget* at = focus; at && at != this; at = at->parentWidget()) {
      if (auto* tile = qobject_cast<MavuStudioJobTile*>(at)) {
        if (auto* menu = tile->findChild<MavuStudioTrackMenuButton*>()) menu->openMenu();
        return;
      }
    }
  }
  QWidget::keyPressEvent(event);
}

void MavuMusicStudioScreen::pickSource() {
  // The state may refuse, and then nothing opens. Once a sheet is open, its closing calls
  // endPickSource.
  if (!_state->beginPickSource()) return;
  QPointer<MavuMusicStudioScreen> self(this);
  mavuLaunch(
      this,
      [](QPointer<MavuMusicStudioScreen> screen) -> QCoro::Task<> {
        MavuMusicPlayer* player = screen->_state->player();
        // The list is fetched only when it is empty. The screen may be closed during that wait, so
        // it is tested before anything is built on it.
        if (player && player->tracks().isEmpty()) {
          auto refreshing = player->refresh();
          co_await std::move(refreshing);
          if (!screen) co_return;
        }
        auto* picker =
            new StudioSourcePicker(player ? player->records() : QList<MavuTrackRecord>{});
        auto* sheet = new MavuBottomSheet(picker, screen);
        sheet->setHeightFraction(0.7);
        // Stops polling through the gate set in the constructor until the sheet is closed.
        screen->_pickerOpen = true;
        // Shared by both handlers. A choice fills it before closing the sheet, so the closed
        // handler passes the track on; a sheet dismissed without a choice passes an empty value.
        auto chosen = std::make_shared<std::optional<MavuTrackRecord>>();
        QObject::connect(picker, &StudioSourcePicker::chosen, sheet,
                         [sheet, chosen](const MavuTrackRecord& track) {
                           *chosen = track;
                           sheet->close();
                         });
        QObject::connect(sheet, &MavuBottomSheet::closed, screen, [screen, chosen] {
          screen->_pickerOpen = false;
          screen->_state->endPickSource(*chosen);
        });
        sheet->open();
        picker->searchField()->lineEdit()->setFocus();
      }(self),
      "music studio source picker");
}

void MavuMusicStudioScreen::openDetails(const MavuSongJob& job) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 8, 20, 16);
  // Makes a wrapped label whose text can be selected with the mouse; titles and descriptions are
  // shown as written, never as markup.
  const auto plain = [content](const QString& text) {
    auto* label = new QLabel(text, content);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
  };
  QLabel* title = plain(job.title().isEmpty() ? QStringLiteral("Без названия") : job.title());
  title->setFont(mavuTheme().text.titleLarge.font());
  column->addWidget(title);
  QStringList line;
  // A missing or zero time gives no date, which keeps 1970 off the sheet.
  if (const std::optional<qint64> created = job.created(); created && *created > 0) {
    line.append(
        QLocale().toString(QDateTime::fromSecsSinceEpoch(*created).date(), QLocale::ShortFormat));
  }
  if (!job.isLyrics()) {
    if (const std::optional<int> duration = job.workDuration())
      line.append(mavuSongTimeLabel(*duration));
  }
  if (!line.isEmpty()) column->addWidget(plain(line.join(QStringLiteral(" · "))));
  if (!job.sourceTitle().isEmpty()) {
    QStringList source{job.sourceTitle()};
    // A strength of 50 reads "Влияние оригинала 50%"; strength and vocals are named only under a
    // source title.
    if (const std::optional<int> strength = job.sourceStrength())
      source.append(QStringLiteral("Влияние оригинала %1%").arg(*strength));
    if (job.keepOriginalVocals()) source.append(QStringLiteral("Оригинальный вокал"));
    column->addWidget(plain(source.join(QStringLiteral(" · "))));
  }
  // Trimming is just the test for blank; the text itself is shown with its own spacing.
  if (!job.description().trimmed().isEmpty()) {
    column->addWidget(plain(QStringLiteral("Описание")));
    column->addWidget(plain(job.description()));
  }
  if (!job.style().trimmed().isEmpty()) {
    column->addWidget(plain(QStringLiteral("Стиль")));
    column->addWidget(plain(job.style()));
  }
  auto* sheet = new MavuBottomSheet(content, this);
  const QString trackId = job.trackId();
  // Comparing needs both sides: a track of this job and the id of its source.
  if (!trackId.isEmpty() && job.sourceId()) {
    auto* compare =
        new MavuButton(QStringLiteral("Сравнить с оригиналом"), MavuButton::Kind::Filled, content);
    column->addWidget(compare);
    // The job is captured by value, because the reference given to openDetails need not last until
    // the click.
    connect(compare, &QPushButton::clicked, this, [this, sheet, job, trackId] {
      sheet->close();
      QList<MavuStudioPreviewVersion> versions = MavuMusicStudioPlayback::versionsOf(job);
      const std::optional<QString> current = _playback->currentId();
      MavuMusicPlayer* player = _state->player();
      QString play = trackId;
      const bool ended = !player || player->mediaPlayer().completed();
      // If the source or one of the versions is current and has not ended, it is kept: with b of a
      // and b playing, play gets b and, with toggling off, leaves it running while the preview
      // lists the source, a and b. Any other track, or one that has ended, gives way to the job's
      // own track.
      if (current && !ended) {
        const bool known =
            *current == *job.sourceId() ||
            std::any_of(versions.begin(), versions.end(),
                        [&](const MavuStudioPreviewVersion& v) { return v.id == *current; });
        if (known) play = *current;
      }
      mavuLaunch(_playback, _playback->play(play, versions, job.sourceId(), std::nullopt, false),
                 "music studio compare");
    });
  }
  sheet->open();
}
