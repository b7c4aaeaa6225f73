/*
 * Builds the page of a shared listening room and holds the functions that open it. The screen
 * draws what its state reports: each changed signal runs rebuild(), which sets up the bar and
 * picks the page, then rebuildCard(), which swaps the card above the panel when its key differs.
 * Actions go back to the state as coroutines started with mavuLaunch. openQueue() and pick()
 * suspend while a sheet or a page is open, so they must check what is still alive when they
 * resume.
 */
#include "screens/music/mavu_listening_screen.h"

#include <QtCore/QEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "screens/cinema/mavu_watch_panel.h"
#include "screens/music/listening_queue_sheet.h"
#include "screens/music/mavu_listening_picker.h"
#include "screens/music/mavu_music_sheet.h"
#include "screens/music/mavu_music_texts.h"
#include "screens/music/track_controls.h"
#include "services/music/mavu_music_media_backend.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_badge.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_error_view.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_snack_bar.h"

namespace {

constexpr int kMaximumWidth = 680;
constexpr int kQueueSheetWidth = 560;
constexpr qreal kQueueSheetFraction = 0.72;

// The card while the track loads or after it failed.
QWidget* loadingCard(MavuListeningScreenState& state) {
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("listeningLoadingCard"));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(12);
  row->addWidget(listeningTrackCover(state.site(), state.cover(), 42));
  auto* texts = new QVBoxLayout;
  auto* title = mavuMusicPlainLabel(QStringLiteral("listeningLoadingTitle"), true);
  title->setText(state.title());
  texts->addWidget(title);
  // After loading, the line holds the error, or nothing when there is none.
  auto* line = new QLabel(state.loading() ? mavuMusicText(QStringLiteral("Загружаем трек…"))
                                          : state.error().value_or(QString()));
  line->setObjectName(QStringLiteral("listeningLoadingLine"));
  line->setTextFormat(Qt::PlainText);
  line->setWordWrap(true);
  line->setMaximumHeight(line->fontMetrics().lineSpacing() * 2 + 2);
  texts->addWidget(line);
  row->addLayout(texts, 1);
  if (state.loading()) {
    row->addWidget(new MavuCircularProgress(22));
  } else {
    auto* retry = new MavuIconButton(QStringLiteral("refresh"),
                                     mavuMusicText(QStringLiteral("Повторить загрузку трека")));
    retry->setObjectName(QStringLiteral("listeningRetry"));
    // The state is captured by reference, so it must outlive the card.
    QObject::connect(retry, &QAbstractButton::clicked, card,
                     [&state] { mavuLaunch(&state, state.prepare(), "listening room track"); });
    row->addWidget(retry);
  }
  mavuOnThemeChange(card, [card] {
    card->setStyleSheet(
        QStringLiteral("#listeningLoadingCard { background: %1; border-radius: 14px; }")
            .arg(MavuColors::card().name(QColor::HexArgb)));
  });
  return card;
}

// A coroutine of its own, not a capturing lambda's: its arguments live in
// its frame.
QCoro::Task<> joinInvitedRoom(QPointer<MavuListeningScreenState> state, QString roomId) {
  // Checked once, before the wait: nothing here reads `state` after it.
  if (!state) co_return;
  auto joining = state->party().join(roomId);
  co_await std::move(joining);
}

}  // namespace

MavuListeningScreen::MavuListeningScreen(MavuListeningScreenState* state, QWidget* parent)
    : MavuTitledPage(mavuMusicText(QStringLiteral("Слушать вместе")), new QWidget, parent),
      _state(state) {
  setObjectName(QStringLiteral("listeningScreen"));
  // As a child, the state is deleted with the screen, so handlers bound to the screen use `_state`
  // directly.
  state->setParent(this);
  _change =
      bar()->addAction(QStringLiteral("swap_horiz"), mavuMusicText(QStringLiteral("Сменить трек")));
  _change->setObjectName(QStringLiteral("listeningChange"));
  connect(_change, &QAbstractButton::clicked, this,
          [this] { mavuLaunch(_state, _state->selectTrack(), "listening track change"); });
  _queue =
      bar()->addAction(QStringLiteral("queue_music"), mavuMusicText(QStringLiteral("Очередь")));
  _queue->setObjectName(QStringLiteral("listeningQueue"));
  // Laid over the button without a layout, hence the move() calls in rebuild() and resizeEvent().
  // Clicks on it must pass through to the button beneath.
  _badge = new MavuBadge(0, _queue);
  _badge->setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(_queue, &QAbstractButton::clicked, this,
          [this] { mavuLaunch(this, openQueue(), "listening queue sheet"); });

  auto* outer = new QHBoxLayout(content());
  outer->setContentsMargins(0, 0, 0, 0);
  _pages = new QStackedWidget;
  _pages->setMaximumWidth(kMaximumWidth);
  outer->addWidget(_pages);

  // The order of adding gives the page numbers that rebuild() uses: 0 progress, 1 error, 2 room.
  _pages->addWidget(mavuMusicProgressPage());
  _errorView = new ErrorView;
  connect(_errorView, &ErrorView::retry, this,
          [this] { mavuLaunch(_state, _state->prepare(), "listening room track"); });
  _pages->addWidget(_errorView);
  _room = new QWidget;
  _roomColumn = new QVBoxLayout(_room);
  _roomColumn->setContentsMargins(12, 8, 12, 8);
  _roomColumn->setSpacing(10);
  // For callbacks handed to other objects, which may still be called after the state is gone.
  QPointer<MavuListeningScreenState> guard(state);
  _panel = new MavuWatchPanel(
      state->party(),
      [people = state->services().people]() mutable { return mavuWatchFriends(people.friends()); },
      {}, state->args().inviteUserId);
  // Opened for an invitation, the panel joins that room again after a
  // failed join instead of making a new one.
  if (state->args().roomId) {
    _panel->setOnJoin(
        [guard, roomId = *state->args().roomId] { return joinInvitedRoom(guard, roomId); });
  }
  // The panel takes the spare height; the card goes in above it at index 0 with no stretch.
  _roomColumn->addWidget(_panel, 1);
  _pages->addWidget(_room);

  connect(state, &MavuListeningScreenState::changed, this, &MavuListeningScreen::rebuild);
  connect(state, &MavuListeningScreenState::message, this,
          [this](const QString& text) { MavuSnackBar::show(this, text); });
  setPickTrack([this](MavuListeningPickerMode mode, QSet<QString> excluded) {
    return pick(mode, std::move(excluded));
  });
  // Shows the state as it stands. start() comes last, when the signals and the track callback are
  // in place, so that nothing it emits is missed.
  rebuild();
  state->start();
}

// The sheet was made with the state's party, so it is closed while the state still exists.
// Children are deleted after this body, which is why `_state` can still be used here.
MavuListeningScreen::~MavuListeningScreen() {
  if (_sheet) _sheet->close();
  _state->dispose();
}

MavuBottomSheet* MavuListeningScreen::queueSheet() const { return _sheet.data(); }

void MavuListeningScreen::setPickTrack(MavuListeningScreenState::PickTrack pick) {
  _state->setPickTrack(std::move(pick));
}

void MavuListeningScreen::rebuild() {
  const MavuListeningScreenState& state = *_state;
  const MavuWatchParty& party = state.party();
  const bool host = state.isHost();
  _change->setVisible(host);
  _change->setEnabled(state.canSelectTrack());
  const bool hasQueue = party.hasListeningQueue();
  const int queued = static_cast<int>(party.listeningQueue().size());
  _queue->setVisible(hasQueue);
  // Three queued tracks give "Очередь: 3", none gives the plain word. The same text serves as the
  // accessible name, since the button shows only an icon.
  const QString queueTip =
      queued == 0 ? mavuMusicText(QStringLiteral("Очередь"))
                  : mavuMusicText(QStringLiteral("Очередь: ")) + QString::number(queued);
  _queue->setToolTip(queueTip);
  _queue->setAccessibleName(queueTip);
  _badge->setCount(queued);
  _badge->setVisible(queued > 0);
  // Top right corner of the button: a width of 40 and a badge of 16 give x = 24. The count is set
  // before this, as the badge's width may depend on it.
  _badge->move(_queue->width() - _badge->sizeHint().width(), 0);

  // A full page of progress or error is for a room without an invitation that has nothing to play
  // yet. Otherwise the room page stays, so the panel remains in view, and the card tells of
  // loading or failure.
  const bool nothingPrepared = !state.preparedTrack() && !state.player();
  if (!state.args().roomId && nothingPrepared && state.loading()) {
    _pages->setCurrentIndex(0);
  } else if (!state.args().roomId && nothingPrepared && state.error()) {
    _errorView->setMessage(*state.error());
    _pages->setCurrentIndex(1);
  } else {
    _pages->setCurrentIndex(2);
  }
  rebuildCard();
}

// Describes the wanted card in a key and remakes the card only when the key differs from the last
// one. The key must therefore hold whatever the card is built from: a value left out of it would
// not reach the screen when it changes.
void MavuListeningScreen::rebuildCard() {
  const MavuListeningScreenState& state = *_state;
  MavuMusicMediaBackend* player = state.player();
  const bool header = state.loading() || state.error().has_value();
  const bool enabled = state.controlsEnabled();
  const bool next =
      state.isHost() && !state.party().listeningQueue().isEmpty() && state.canAdvance();
  // On a page lower than kCardFrom the card gives its place to the panel. Before the screen is
  // shown the height is not yet settled, so the card counts as fitting.
  const bool room = _pages->height() >= kCardFrom || !isVisible();
  QString key;
  if (!room) {
    key = QStringLiteral("none");
  } else if (header) {
    // Loading without an error, with title "Rain" and cover "c.png", gives "header|1||Rain|c.png".
    // The texts go in with one arg() call, so a "%3" inside a title is not taken for a place
    // marker.
    key = QStringLiteral("header|%1|%2|%3|%4")
              .arg(int(state.loading()))
              .arg(state.error().value_or(QString()), state.title(), state.cover());
  } else if (player) {
    // The controls are built on this very player, so its address is part of the key: another
    // player needs new controls even for the same track.
    key = QStringLiteral("player|%1|%2|%3|%4|%5|%6|%7")
              .arg(quintptr(player))
              .arg(int(enabled))
              .arg(int(next))
              .arg(state.title(), state.artist(), state.cover())
              .arg(state.preparations());
  }
  // Most signals change nothing on the card; leaving it alone keeps its keyboard focus.
  if (key == _cardKey) return;
  _cardKey = key;
  if (_card) {
    // Gone from the page at once, deleted with the next turn.
    _card->hide();
    _roomColumn->removeWidget(_card);
    // The retry button starts prepare() from its own click, and a change reported in that call
    // gets here while the button is still handling it. Deleting the card on the spot would pull
    // the button from under its handler.
    _card->deleteLater();
  }
  _card = nullptr;
  _controls = nullptr;
  // The key is empty when there is neither a header to show nor a player; the panel then stands
  // alone.
  if (key.isEmpty() || key == QLatin1String("none")) return;
  if (header) {
    _card = loadingCard(*_state);
  } else {
    QPointer<MavuListeningScreenState> guard(_state);
    // Stays empty unless the user is the host and the queue can move on.
    std::function<void()> advance;
    if (next) {
      advance = [guard] {
        if (guard) mavuLaunch(guard, guard->advanceQueue(), "listening queue advance");
      };
    }
    _controls = new TrackControls(
        *player, state.site(), {state.title(), state.artist(), state.cover()}, enabled,
        [guard] {
          if (guard) mavuLaunch(guard, guard->toggle(), "listening room toggle");
        },
        std::move(advance),
        [guard](qint64 at) -> QCoro::Task<> {
          // A lambda's captures live in the lambda and not in the coroutine's frame, so `guard` is
          // read before the wait and not after it.
          if (!guard) co_return;
          auto seeking = guard->seek(at);
          co_await std::move(seeking);
        });
    _card = _controls;
  }
  _roomColumn->insertWidget(0, _card);
  _card->show();
  // The card is made after the panel: Tab still reaches it first.
  QWidget* before = _queue;
  // Each focusable widget is put right after the one before it, starting from the queue button;
  // with the loading card that gives queue, then retry. `next` is a widget here, not the flag
  // above.
  for (QWidget* next : _card->findChildren<QWidget*>()) {
    if (!(next->focusPolicy() & Qt::TabFocus)) continue;
    QWidget::setTabOrder(before, next);
    before = next;
  }
}

QCoro::Task<> MavuListeningScreen::openQueue() {
  // Once the state has agreed to open the queue, it is owed the queueClosed() call at the end.
  if (!_state->openQueue()) co_return;
  QPointer<MavuListeningScreen> self(this);
  QPointer<MavuListeningScreenState> guard(_state);
  auto* content = new ListeningQueueSheet(
      _state->party(), _state->site(),
      [guard] {
        if (guard) mavuLaunch(guard, guard->addToQueue(), "listening queue add");
      },
      [guard] {
        if (guard) mavuLaunch(guard, guard->advanceQueue(), "listening queue advance");
      });
  auto* sheet = new MavuBottomSheet(content, this);
  sheet->setMaximumPanelWidth(kQueueSheetWidth);
  sheet->setHeightFraction(kQueueSheetFraction);
  connect(content, &ListeningQueueSheet::closeRequested, sheet, &MavuBottomSheet::close);
  _sheet = sheet;
  sheet->open();
  auto closing = mavuSignalOrGone(sheet, &MavuBottomSheet::closed);
  co_await std::move(closing);
  // `self` covers the state too, which is the screen's child.
  if (self) _state->queueClosed();
}

// Pushes a picker page and waits for its choice. The answer is the track's id, or nullopt both
// when there is no page stack to push on and when no track was chosen.
QCoro::Task<std::optional<QString>> MavuListeningScreen::pick(MavuListeningPickerMode mode,
                                                              QSet<QString> excluded) {
  MavuPageStack* stack = MavuPageStack::of(this);
  if (!stack || !_state) co_return std::nullopt;
  auto* state = new MavuListeningPickerState(
      MavuListeningPickerState::libraryOf(_state->services().music), mode, std::move(excluded));
  auto* picker = new MavuListeningPicker(state, _state->site());
  auto* page = new MavuTitledPage(state->title(), picker);
  // The user may leave the page before choosing, so it can be gone after the wait.
  QPointer<MavuTitledPage> open(page);
  stack->push(page);
  auto choosing = mavuSignalOrGone(picker, &MavuListeningPicker::chosen);
  const std::optional<MavuTrackRecord> chosen = co_await std::move(choosing);
  if (open) {
    // Looked up again from the page, since `stack` may no longer be valid after the wait. No
    // member of the screen is used from here on either, so the screen may be gone as well.
    if (MavuPageStack* owner = MavuPageStack::of(open)) owner->close(open);
  }
  if (!chosen) co_return std::nullopt;
  co_return chosen->id();
}

bool MavuListeningScreen::eventFilter(QObject* watched, QEvent* event) {
  // Minimised is the background; focus moving to another window is not.
  if (watched == window() && event->type() == QEvent::WindowStateChange)
    _state->setForeground(!(window()->windowState() & Qt::WindowMinimized));
  return MavuTitledPage::eventFilter(watched, event);
}

void MavuListeningScreen::showEvent(QShowEvent* event) {
  // Done at each show, because the page may sit in another window by then. Installing the same
  // filter again does not make it run twice.
  if (window() != this) window()->installEventFilter(this);
  MavuTitledPage::showEvent(event);
}

void MavuListeningScreen::resizeEvent(QResizeEvent* event) {
  MavuTitledPage::resizeEvent(event);
  // The height decides whether the card fits; when the answer is the same, the key check ends the
  // call.
  rebuildCard();
  _badge->move(_queue->width() - _badge->sizeHint().width(), 0);
}

void mavuOpenListeningRoom(QWidget* anchor, MavuListeningServices services,
                           MavuListeningRoomArgs args) {
  MavuPageStack* stack = anchor ? MavuPageStack::of(anchor) : nullptr;
  // Nothing has been created by now, so there is nothing to free. From the next line on the screen
  // owns the state and the stack is given the screen.
  if (!stack) return;
  stack->push(new MavuListeningScreen(new MavuListeningScreenState(services, std::move(args))));
}

void mavuOpenListeningPicker(QWidget* anchor, MavuListeningServices services,
                             QString inviteUserId) {
  MavuPageStack* stack = anchor ? MavuPageStack::of(anchor) : nullptr;
  if (!stack) return;
  auto* state = new MavuListeningPickerState(MavuListeningPickerState::libraryOf(services.music),
                                             MavuListeningPickerMode::open, {});
  auto* picker = new MavuListeningPicker(state, services.rooms.siteUrl());
  auto* page = new MavuTitledPage(state->title(), picker);
  // The handler keeps copies of `services` and `inviteUserId`, as it runs after this function has
  // returned.
  QObject::connect(picker, &MavuListeningPicker::chosen, page,
                   [picker, services, inviteUserId](const MavuTrackRecord& track) {
                     MavuListeningRoomArgs args;
                     args.trackId = track.id();
                     args.title = track.title();
                     args.artist = track.artist();
                     args.cover = track.cover();
                     args.inviteUserId = inviteUserId;
                     // Anchored on the picker, so the room opens on the stack that holds the
                     // picker. Unlike pick(), this leaves the picker's page open beneath the room.
                     mavuOpenListeningRoom(picker, services, std::move(args));
                   });
  stack->push(page);
}
