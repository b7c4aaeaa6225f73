/*
 * Builds the player's widgets once and then keeps them in step with a CinemaPlayerState. Its
 * changed signal runs rebuild(), which shows the loading view, the error page or the picture page
 * and refreshes the bar, the source menu, the controls and the ad row. A new player comes through
 * playerChanged to bindPlayer(), which puts a new video view on the black surface. That surface is
 * one widget: setFullscreen() moves it between the page and the window, and coverHost() tells the
 * panel code which of the two places holds it. Clicks go back to the state, the longer jobs as
 * tasks under mavuLaunch.
 */
#include "screens/cinema/cinema_player_screen.h"

#include <QtCore/QParallelAnimationGroup>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QTimer>
#include <QtGui/QDesktopServices>

#include <QtGui/QPalette>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

#include "base/mavu_launch.h"
#include "screens/cinema/cinema_player_loading_view.h"
#include "screens/cinema/cinema_player_page.h"
#include "screens/cinema/cinema_player_views.h"
#include "screens/cinema/mavu_cinema_controls.h"
#include "screens/cinema/mavu_watch_stage.h"
#include "services/cinema/mavu_cinema_library.h"
#include "services/cinema/mavu_keep_awake.h"
#include "services/media_player/mavu_media_tracks.h"
#include "services/media_player/mavu_video_view.h"
#include "services/people/mavu_people_operations.h"
#include "services/session/mavu_services.h"
#include "theme/cinema_colors.h"
#include "theme/mavu_reduced_motion.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_badge.h"
#include "widgets/common/mavu_button.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_error_view.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_page_stack.h"
#include "widgets/common/mavu_snack_bar.h"

namespace {

// Being a coroutine, it keeps `people` in its frame until the list has arrived. A plain function
// returning the inner task would destroy that local while the request might still use it. The api
// is held by pointer and must outlive the task.
QCoro::Task<QList<MavuWatchFriend>> loadFriends(MavuApi* api) {
  MavuPeopleOperations people(*api);
  auto loading = mavuWatchFriends(people.friends());
  co_return co_await std::move(loading);
}

}  // namespace

// The order matters: every widget exists before the state's signals are connected, and start()
// comes last, so whatever it emits already finds something to update.
CinemaPlayerScreen::CinemaPlayerScreen(std::shared_ptr<MavuServices> services,
                                       CinemaPlayerRequest request, std::function<void()> close,
                                       QWidget* parent)
    : QWidget(parent), _services(std::move(services)), _close(std::move(close)) {
  setObjectName(QStringLiteral("cinema-player-screen"));
  // A request to watch together hands the state a null history, so it has no way through this
  // pointer to read or store a watching position.
  _state = std::make_unique<CinemaPlayerState>(
      MavuCinemaOperations(_services->api()),
      request.watchTogether ? nullptr : MavuCinemaLibrary::of(*_services).history(), request);
  _state->setMediaCache(&_services->mediaCache());
  _keepAwake = new MavuKeepAwake(QString::fromUtf8("Просмотр фильма"), this);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The title's name stays the bar's accessible name under the wordmark.
  _bar = new MavuAppBar(request.title, this);
  auto* lead = new QWidget(_bar);
  auto* leadRow = new QHBoxLayout(lead);
  leadRow->setContentsMargins(0, 0, 0, 0);
  leadRow->setSpacing(12);
  _back =
      new CinemaIconButton(QStringLiteral("arrow_back"), QString::fromUtf8("Назад к фильму"), lead);
  _back->setObjectName(QStringLiteral("cinemaPlayerBack"));
  // Fullscreen ends before the close callback runs: the picture may be a child of the window then,
  // and the callback may take this screen away.
  connect(_back, &QAbstractButton::clicked, this, [this] {
    setFullscreen(false);
    if (_close) _close();
  });
  leadRow->addWidget(_back);
  leadRow->addWidget(new CinemaPlayerWordmark(lead));
  leadRow->addStretch(1);
  _bar->setTitleWidget(lead);
  // The source menu, while there is a choice of sources.
  _sourceButton =
      _bar->addAction(QStringLiteral("video_library"), QString::fromUtf8("Источник видео"));
  _sourceButton->setObjectName(QStringLiteral("cinemaSource"));
  _sourceMenu = new QMenu(this);
  _sourceMenu->setObjectName(QStringLiteral("cinemaSourceMenu"));
  connect(_sourceButton, &QAbstractButton::clicked, this, [this] {
    // Under the button and ending at its right edge: the button stands near
    // the bar's end, so a menu reaching right would run past the picture.
    const int width = _sourceMenu->sizeHint().width();
    // The point is in the button's coordinates. With a button 40 wide and a menu 200 wide, x is
    // -160, so both right edges meet.
    _sourceMenu->popup(_sourceButton->mapToGlobal(
        QPoint(_sourceButton->width() - width, _sourceButton->height())));
  });
  connect(_sourceMenu, &QMenu::triggered, this, [this](QAction* action) {
    mavuLaunch(this, _state->selectPlayer(action->data().toString()), "cinema source switch");
  });
  _download = _bar->addAction(QStringLiteral("download_for_offline"),
                              QString::fromUtf8("Скачать фильм в кэш"));
  _download->setObjectName(QStringLiteral("cinemaDownload"));
  connect(_download, &QAbstractButton::clicked, this,
          [this] { mavuLaunch(this, _state->downloadMovie(), "cinema download"); });
  _together = _bar->addAction(QStringLiteral("group"), QString::fromUtf8("Смотреть вместе"));
  _together->setObjectName(QStringLiteral("cinemaWatchTogether"));
  _members = new MavuBadge(0, _together);
  _members->setObjectName(QStringLiteral("cinemaWatchMembers"));
  // The badge sits in the action's top right corner, whatever its size.
  _together->installEventFilter(this);
  connect(_together, &QAbstractButton::clicked, this, [this] { showParty(); });
  column->addWidget(_bar);
  _body = new QStackedWidget(this);
  column->addWidget(_body, 1);

  _loadingView = new CinemaPlayerLoadingView(_body);
  _body->addWidget(_loadingView);

  _errorPage = new QWidget(_body);
  auto* failure = new QVBoxLayout(_errorPage);
  failure->setContentsMargins(24, 24, 24, 24);
  failure->addStretch(1);
  auto* failureHeading = new QLabel(QString::fromUtf8("Видео недоступно"), _errorPage);
  failureHeading->setObjectName(QStringLiteral("cinemaErrorHeading"));
  failureHeading->setAlignment(Qt::AlignCenter);
  failureHeading->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 800;"));
  failure->addWidget(failureHeading);
  _errorView = new ErrorView(QString(), _errorPage);
  connect(_errorView, &ErrorView::retry, this, [this] { _state->retry(); });
  failure->addWidget(_errorView);
  failure->addStretch(1);
  _body->addWidget(_errorPage);

  // Starts as a plain child of the stack and is not one of its pages; setPicture() below hands it
  // to the player page.
  _surface = new QWidget(_body);
  _surface->setObjectName(QStringLiteral("cinemaSurface"));
  // A palette, not a style sheet: a sheet's background cascades into every
  // plain child, and the controls' panel then covers the picture in black.
  QPalette black = _surface->palette();
  black.setColor(QPalette::Window, Qt::black);
  _surface->setPalette(black);
  _surface->setAutoFillBackground(true);
  // The surface has no layout. Its resize events, seen in eventFilter(), are what size the view,
  // the controls, the stage and the ad row.
  _surface->installEventFilter(this);
  _controls = new MavuCinemaControls(_surface);
  _controls->setObjectName(QStringLiteral("cinemaControls"));
  wireControls(*_controls);
  // Siblings stack in the order they are made, so the stage lies over the controls, and the ad row
  // and spinner made next lie over both.
  _stage = new MavuWatchStage(
      _state->party(), [this] { showParty(); }, _surface);
  _adRow = new QWidget(_surface);
  auto* adRow = new QHBoxLayout(_adRow);
  adRow->setContentsMargins(12, 12, 12, 0);
  _adLabel = new CinemaElidedLabel(_adRow);
  _adLabel->setObjectName(QStringLiteral("cinemaAdLabel"));
  _adLabel->setStyleSheet(QStringLiteral(
      "color: white; background: rgba(0,0,0,184); border-radius: 13px; padding: 4px 10px;"
      "font-size: 11px; font-weight: 800;"));
  _skip = new MavuButton(QString(), MavuButton::Kind::Outlined, _adRow);
  _skip->setObjectName(QStringLiteral("cinemaAdSkip"));
  connect(_skip, &QPushButton::clicked, this,
          [this] { mavuLaunch(this, _state->finishAd(_state->generation()), "cinema ad skip"); });
  _adLink = new MavuButton(QString::fromUtf8("Перейти"), MavuButton::Kind::Outlined, _adRow);
  _adLink->setObjectName(QStringLiteral("cinemaAdLink"));
  connect(_adLink, &QPushButton::clicked, this, [this] { openAdLink(); });
  adRow->addWidget(_adLabel, 1);
  adRow->addWidget(_adLink);
  adRow->addWidget(_skip);
  mavuOnThemeChange(this, [this] { styleAdButtons(); });
  // Styled once here too, so the buttons have their look before the theme first changes.
  styleAdButtons();
  _spinner = new MavuCircularProgress(36, _surface);
  _spinner->setObjectName(QStringLiteral("cinemaPictureSpinner"));
  _spinner->setStrokeWidth(2);
  // Hidden explicitly, or it would appear together with the surface; rebuild() decides when it
  // shows.
  _spinner->hide();
  // Made after the picture's controls, so Tab reaches the page's list after them.
  _page = new CinemaPlayerPage(_body);
  _page->onNextEpisode = [this] { openNextEpisode(); };
  _page->onWatchTogether = [this] { showParty(); };
  _page->onFullscreen = [this] { setFullscreen(true); };
  _page->onDescription = [this] {
    setFullscreen(false);
    if (_close) _close();
  };
  _body->addWidget(_page);
  _page->setPicture(_surface);

  connect(_state.get(), &CinemaPlayerState::changed, this, [this] { rebuild(); });
  connect(_state.get(), &CinemaPlayerState::notice, this,
          [this](const QString& text) { MavuSnackBar::show(this, text); });
  connect(_state.get(), &CinemaPlayerState::playerChanged, this, [this] { bindPlayer(); });
  // Gives every widget its first look from the state before loading begins.
  rebuild();
  _state->start();
}

CinemaPlayerScreen::~CinemaPlayerScreen() {
  // While fullscreen, the surface is a child of the window and would stay there after this screen
  // is gone. This brings it back under the page and restores the window; outside fullscreen the
  // call returns at once.
  setFullscreen(false);
  // The view lets its render context go before the player does.
  delete _view;
}

// Serves both the inline controls and the instance made anew for each fullscreen visit, so a
// button does the same in either.
void CinemaPlayerScreen::wireControls(MavuCinemaControls& controls) {
  controls.onToggleFullscreen = [this] { setFullscreen(!_fullscreen); };
  controls.onLeaveFullscreen = [this] { setFullscreen(false); };
  controls.onRendition = [this](const QString& url) {
    mavuLaunch(this, _state->changeSourceQuality(url), "cinema quality switch");
  };
  controls.onDub = [this](const CinemaDub& dub) {
    mavuLaunch(this, _state->changeSourceQuality(dub.rendition.url, dub), "cinema dub switch");
  };
  // The choice is kept in the screen, not only in the controls that made it, so it outlasts the
  // fullscreen instance and carries over to the next player.
  controls.onFitChanged = [this](MavuCinemaFit fit) {
    _fit = fit;
    applyFit();
  };
}

MavuCinemaControls* CinemaPlayerScreen::fullscreenControls() const { return _fullControls; }

// Callers that hand the keyboard back use this, since the inline controls are hidden during
// fullscreen and could not take the focus.
MavuCinemaControls* CinemaPlayerScreen::activeControls() const {
  return _fullControls ? _fullControls.data() : _controls;
}

// Runs on every playerChanged. The old view goes before a new one is made; with a null player none
// is made and only the black surface remains.
void CinemaPlayerScreen::bindPlayer() {
  MavuMediaPlayer* player = _state->player();
  delete _view;
  if (player) {
    _view = new MavuVideoView(player, _surface);
    _view->setGeometry(_surface->rect());
    // A new child starts on top of its siblings, so without this the picture would cover the
    // controls, the stage and the ad row.
    _view->lower();
    // A child added to a parent that is already visible stays hidden until it is shown.
    _view->show();
  }
  _controls->setPlayer(player);
  if (_fullControls) _fullControls->setPlayer(player);
  applyFit();
  // The screen stays awake while the film plays.
  const auto awake = [this] {
    // Asks the state for its current player instead of capturing the one bound here, so a late
    // signal from a replaced player is still judged by the player now in use.
    MavuMediaPlayer* playing = _state->player();
    _keepAwake->setAwake(playing && !playing->isPaused() && !playing->isIdle() &&
                         !playing->atEnd());
  };
  if (player) {
    connect(player, &MavuMediaPlayer::pausedChanged, _keepAwake, awake);
    connect(player, &MavuMediaPlayer::eofChanged, _keepAwake, awake);
    connect(player, &MavuMediaPlayer::idleChanged, _keepAwake, awake);
  }
  // The signals tell only of changes, so the starting state is applied by hand. With no player
  // this lets the screen sleep again.
  awake();
}

// Both controls and the player take the same stored value. bindPlayer() calls this as well,
// because a new player knows nothing of the choice made on the last one.
void CinemaPlayerScreen::applyFit() {
  _controls->setFit(_fit);
  if (_fullControls) _fullControls->setFit(_fit);
  if (MavuMediaPlayer* player = _state->player())
    mavuSetPanscan(*player, _fit == MavuCinemaFit::Cover ? 1.0 : 0.0);
}

void CinemaPlayerScreen::showParty() {
  const CinemaPlayerState& state = *_state;
  // A second request while the panel exists is ignored, as is one during loading or an ad. The
  // check is needed here because the automatic opening arrives through a timer, and the state may
  // have changed by then.
  if (_panel || state.loading() || state.adPlaying()) return;
  MavuApi* api = &_services->api();
  _panel = new MavuWatchPanel(
      _state->party(), [api] { return loadFriends(api); },
      [this] {
        if (_panel) {
          // Hidden at once but deleted later, because the panel itself may be what is running this
          // callback.
          _panel->hide();
          _panel->deleteLater();
        }
        _stage->setCoveredRight(0);
        activeControls()->setFocus(Qt::OtherFocusReason);
      },
      state.request().inviteUserId, coverHost());
  // The place must be set before enterPanel(), which takes the panel's position as the end of its
  // slide.
  placePanel();
  _panel->show();
  _panel->raise();
  // Repeated after show(): the call inside placePanel() came while the panel was still hidden, and
  // a hidden panel counts as covering nothing.
  keepStageClear();
  _panel->setFocus(Qt::OtherFocusReason);
  enterPanel();
}

void CinemaPlayerScreen::enterPanel() {
  // With reduced motion the panel simply stays where showParty() has already shown it.
  if (!_panel || mavuReducedMotion()) return;
  // Fades in while it slides from 8 % of its width to the right and 4 % of
  // its height down to its place.
  auto* fade = new QGraphicsOpacityEffect(_panel);
  fade->setOpacity(0);
  _panel->setGraphicsEffect(fade);
  auto* entrance = new QParallelAnimationGroup(_panel);
  auto* opacity = new QPropertyAnimation(fade, "opacity", entrance);
  opacity->setStartValue(0.0);
  opacity->setEndValue(1.0);
  auto* slide = new QPropertyAnimation(_panel, "pos", entrance);
  // The slide ends at the position already set. A panel of 360 by 800 starts 29 px to the right of
  // it (28.8 rounded) and 32 px below.
  const QPoint place = _panel->pos();
  slide->setStartValue(place +
                       QPoint(qRound(_panel->width() * 0.08), qRound(_panel->height() * 0.04)));
  slide->setEndValue(place);
  for (QPropertyAnimation* part : {opacity, slide}) {
    part->setDuration(220);
    part->setEasingCurve(QEasingCurve::OutCubic);
  }
  QPointer<MavuWatchPanel> panel = _panel;
  connect(entrance, &QAbstractAnimation::finished, _panel, [panel] {
    // Drawn directly again once in place.
    if (panel) panel->setGraphicsEffect(nullptr);
  });
  // Kept so that placePanel() can stop a slide still under way; otherwise its next step would move
  // the panel back towards the old place.
  _entrance = entrance;
  entrance->start(QAbstractAnimation::DeleteWhenStopped);
}

void CinemaPlayerScreen::openNextEpisode() {
  const std::optional<MavuNextEpisode> next = _state->availableNext();
  if (!next || _state->openingNext()) return;
  // Set before anything else happens, so a second press returns at the check above instead of
  // opening the episode twice.
  _state->setOpeningNext(true);
  setFullscreen(false);
  if (MavuMediaPlayer* player = _state->player()) player->setPaused(true);
  CinemaPlayerRequest request;
  request.movieId = next->id;
  request.title = next->title;
  request.poster = next->still;
  request.episode = next->episodeLabel();
  request.resumeFromHistory = true;
  // Where a replace callback is set, it does the whole switch, and the page stack is not touched.
  if (_replace) {
    _replace(request);
    return;
  }
  QPointer<MavuPageStack> stack = MavuPageStack::of(this);
  if (!stack) {
    // Nothing was opened, so the flag is dropped and the next episode can be asked for again.
    _state->setOpeningNext(false);
    MavuSnackBar::show(this, QString::fromUtf8("Не удалось открыть следующую серию"));
    return;
  }
  // Copied before the close below, which may destroy this screen. From there on only locals are
  // used: the services, the request and the stack pointer.
  const std::shared_ptr<MavuServices> services = _services;
  // This screen goes first; the next one takes its place on the same stack.
  stack->close(this);
  // The close callback has to name a page that does not exist yet. It shares this holder, filled
  // right after construction; the QPointer inside turns null if the page is deleted elsewhere.
  auto holder = std::make_shared<QPointer<QWidget>>();
  auto* page = new CinemaPlayerScreen(services, request, [stack, holder] {
    if (stack && *holder) stack->close(*holder);
  });
  *holder = page;
  stack->push(page);
}

// In a 1280 by 720 host the panel stands at x 920, 360 wide and 720 high. In a 600 by 1000 host it
// is 480 wide at x 60 and 880 high from y 120. A square host counts as tall.
void CinemaPlayerScreen::placePanel() {
  if (!_panel) return;
  // A new place ends the entrance there.
  if (_entrance) {
    // Stopping an animation before its end does not emit finished, so the handler in enterPanel()
    // will not clear the effect. Without the next line the panel would stay half faded.
    _entrance->stop();
    _panel->setGraphicsEffect(nullptr);
  }
  const QRect area = coverHost()->rect();
  if (area.width() > area.height()) {
    // Beside the picture, the full height at the right edge.
    _panel->setGeometry(area.width() - 360, 0, 360, area.height());
  } else {
    const int width = std::min(area.width(), 480);
    const int height = static_cast<int>(area.height() * 0.88);
    _panel->setGeometry((area.width() - width) / 2, area.height() - height, width, height);
  }
  keepStageClear();
}

// No layout holds the badge, and its width can change with the count, so this runs on each rebuild
// and whenever the action is resized. With an action 40 wide and a badge 16 wide, x is 24.
void CinemaPlayerScreen::placeMembersBadge() {
  _members->resize(_members->sizeHint());
  _members->move(_together->width() - _members->width(), 0);
  _members->raise();
}

// Tells the stage how many pixels at the picture's right the panel hides, and 0 when it hides
// none, which also clears an earlier value. The ancestor check comes first because mapTo() needs
// the host to be a parent of the surface.
void CinemaPlayerScreen::keepStageClear() {
  int covered = 0;
  QWidget* host = coverHost();
  if (_panel && !_panel->isHidden() && host->isAncestorOf(_surface)) {
    const QRect picture(_surface->mapTo(host, QPoint()), _surface->size());
    const QRect panel = _panel->geometry();
    // Only a panel beside the picture, from its top down, hides its right side.
    if (panel.intersects(picture) && panel.top() <= picture.top())
      covered = picture.right() - panel.left() + 1;
  }
  _stage->setCoveredRight(covered);
}

void CinemaPlayerScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A screen that is its own window is what the covering picture covers.
  if (coverHost() == this && !_page->holdsPicture()) _surface->setGeometry(rect());
  placePanel();
}

// Derives everything afresh from the state on each change, so it must be harmless to run
// repeatedly. Steps that should happen once, such as opening the panel or taking the focus, have
// guards of their own.
void CinemaPlayerScreen::rebuild() {
  const CinemaPlayerState& state = *_state;
  const MavuWatchParty& party = state.party();
  // The watch-together action: with a picture, no error and no ad.
  _together->setVisible(state.player() && !state.error() && !state.adPlaying());
  _together->setEnabled(!state.loading());
  _members->setVisible(party.room().has_value());
  _members->setCount(static_cast<int>(party.members().size()));
  placeMembersBadge();
  // The panel opens by itself once, after the film starts, when the screen
  // was opened to watch together or for a room.
  if (!_panelShown && !state.error() && !state.adPlaying() && state.player() && !state.loading() &&
      (state.request().watchTogether || !state.request().roomId.isEmpty())) {
    // Set before the timer fires, so another rebuild in between does not queue a second opening.
    // The delay lets this rebuild finish and choose its page first.
    _panelShown = true;
    QTimer::singleShot(0, this, [this] { showParty(); });
  }
  _bar->setTitle(state.title());
  rebuildSourceMenu();
  // The save action, while a source that may be kept is known and nothing failed.
  _download->setVisible(state.cacheableSource().has_value() && !state.error());
  QString downloadTip = QString::fromUtf8("Скачать фильм в кэш");
  QString downloadIcon = QStringLiteral("download_for_offline");
  // A saved film outranks a running download, and both disable the action. A progress of 0.426
  // reads as 43%.
  if (state.savedOffline()) {
    downloadTip = QString::fromUtf8("Фильм сохранён в кэше");
    downloadIcon = QStringLiteral("download_done");
  } else if (state.downloading()) {
    downloadTip = QString::fromUtf8("Загрузка фильма ") +
                  QString::number(std::lround(state.downloadProgress() * 100)) +
                  QStringLiteral("%");
    downloadIcon = QStringLiteral("downloading");
  }
  _download->setIconName(downloadIcon);
  _download->setToolTip(downloadTip);
  _download->setAccessibleName(downloadTip);
  _download->setEnabled(!state.savedOffline() && !state.downloading());
  // An error or a recovery hides the picture even when a player exists. Loading hides it only
  // while there is no player; with one, the old picture stays and the spinner below shows over it.
  const bool pictureShown =
      !state.error() && !(state.recovering() || (state.loading() && !state.player()));
  // A failure or a new load shows in the page: fullscreen ends for it.
  if (!pictureShown) setFullscreen(false);
  if (state.error()) {
    _errorView->setMessage(*state.error());
    _body->setCurrentWidget(_errorPage);
  } else if (!pictureShown) {
    // The request's poster stands in until the state knows one of its own.
    _loadingView->display(state.poster().isEmpty() ? state.request().poster : state.poster(),
                          state.recovering());
    _body->setCurrentWidget(_loadingView);
  } else if (_page->holdsPicture()) {
    // Focus moves to the controls only when the page newly appears. Doing it on every change would
    // pull the keyboard away from whatever is being used.
    const bool wasShown = _body->currentWidget() == _page;
    _body->setCurrentWidget(_page);
    if (!wasShown) activeControls()->setFocus(Qt::OtherFocusReason);
  }
  // A new source of a shown picture loads under a spinner.
  _spinner->setVisible(pictureShown && state.loading());
  if (_spinner->isVisible()) {
    _spinner->setColour(CinemaColors::accent());
    _spinner->raise();
  }
  const bool roomShown = party.room().has_value();
  CinemaPlayerPageView page;
  page.title = state.title().isEmpty() ? state.request().title : state.title();
  page.poster = state.poster().isEmpty() ? state.request().poster : state.poster();
  page.vidora = state.vidora();
  if (roomShown) page.members = static_cast<int>(party.members().size());
  page.next = state.availableNext();
  page.openingNext = state.openingNext();
  page.watchTogether = state.player() && !state.adPlaying();
  page.loading = state.loading();
  _page->display(page);
  // The hidden inline controls are kept up to date during fullscreen too, so they are right when
  // it ends.
  syncControls(*_controls);
  if (_fullControls) syncControls(*_fullControls);
  _adRow->setVisible(state.adPlaying());
  if (state.adPlaying()) {
    const QString title = state.ad() ? state.ad()->title : QString();
    _adLabel->setFullText(QString::fromUtf8("РЕКЛАМА  ·  ") +
                          (title.isEmpty() ? QString::fromUtf8("Реклама MAVU") : title));
    _adLink->setVisible(!adLink().isEmpty());
    // With 5 seconds left the button counts down and is disabled; at 0 it loses the number and can
    // be pressed.
    const int left = state.adSecondsLeft();
    _skip->setText(left > 0 ? QString::fromUtf8("Пропустить через ") + QString::number(left)
                            : QString::fromUtf8("Пропустить"));
    _skip->setEnabled(left == 0);
    _adRow->raise();
  }
}

void CinemaPlayerScreen::rebuildSourceMenu() {
  const CinemaPlayerState& state = *_state;
  _sourceButton->setVisible(state.sources().size() >= 2);
  _sourceButton->setEnabled(!state.adPlaying() && !state.switchingSource() &&
                            !state.party().room());
  // The menu's own entries serve as the record of what was last shown, and only the active source
  // needs a field beside them.
  QList<QPair<QString, QString>> shown;
  for (const QAction* action : _sourceMenu->actions())
    shown.append({action->data().toString(), action->text()});
  // Rebuilt only when the sources changed, so an open menu stays as it is.
  if (shown == state.sources() && _sourceMenuActive == state.activeSource()) return;
  _sourceMenu->clear();
  _sourceMenuActive = state.activeSource();
  for (const auto& [id, label] : state.sources()) {
    QAction* action = _sourceMenu->addAction(label);
    action->setCheckable(true);
    action->setChecked(id == state.activeSource());
    // The id travels with the entry, and the triggered handler reads it back to select the source.
    action->setData(id);
  }
}

// An empty std::function passed to the controls means there is no such action at the moment.
void CinemaPlayerScreen::syncControls(MavuCinemaControls& controls) {
  const CinemaPlayerState& state = *_state;
  const MavuWatchParty& party = state.party();
  controls.setTitle(state.title());
  // An ad takes control away from everyone, while setFollower() below depends on the room alone,
  // so an ad does not make a host look like a follower.
  controls.setCanControl(!state.adPlaying() && party.canControl());
  controls.setFollower(!party.canControl());
  controls.setRoom(party.room() ? static_cast<int>(party.members().size()) : 0,
                   state.loading() || state.adPlaying()
                       ? std::function<void()>()
                       : std::function<void()>([this] { showParty(); }));
  const std::optional<MavuNextEpisode> next = state.availableNext();
  // While the next episode is opening its label stays, but the action is withdrawn.
  controls.setNextEpisode(next ? next->positionLabel() : QString(),
                          next && !state.openingNext()
                              ? std::function<void()>([this] { openNextEpisode(); })
                              : std::function<void()>());
  controls.setRenditions(
      state.adPlaying() || !state.player() ? QList<CinemaRendition>() : state.renditions(),
      state.streamUrl());
  // The audio descriptions are the default dub's: only while it plays.
  const bool defaultDub =
      !state.dubs().isEmpty() && state.dubLabel() == state.dubs().first().rendition.label;
  controls.setDubs(
      state.adPlaying() ? QList<CinemaDub>() : state.dubs(), state.dubLabel(),
      state.adPlaying() || !defaultDub ? QList<MavuCinemaAudioDescription>() : state.audioTracks());
}

void CinemaPlayerScreen::styleAdButtons() {
  // Tonal, in the cinema's control colour: they lie on the picture, whose
  // colours no design knows, so the page's outlined look is lost on it.
  QColor faded = CinemaColors::accent();
  // The alpha survives only in the HexArgb form of the name used below; the plain name() leaves it
  // out. 0.55 becomes 8c in the sheet.
  faded.setAlphaF(0.55);
  const QString sheet =
      QStringLiteral(
          "QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 16px;"
          " padding: 6px 14px; font-weight: 700; }"
          "QPushButton:disabled { color: %4; }"
          "QPushButton:focus { border: 2px solid %1; }")
          .arg(CinemaColors::accent().name(), CinemaColors::control().name(),
               CinemaColors::border().name(), faded.name(QColor::HexArgb));
  _skip->setStyleSheet(sheet);
  _adLink->setStyleSheet(sheet);
}

QString CinemaPlayerScreen::adLink() const {
  const std::optional<MavuPlayerAd>& ad = _state->ad();
  return ad ? ad->clickUrl : QString();
}

void CinemaPlayerScreen::openAdLink() {
  // Only an https address with a host and no user info leaves the program.
  const QUrl url(adLink(), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
      !url.userInfo().isEmpty())
    return;
  QDesktopServices::openUrl(url);
}

CinemaElidedLabel::CinemaElidedLabel(QWidget* parent) : QLabel(parent) {
  // The text includes the ad's title, so any markup in it is shown as plain letters.
  setTextFormat(Qt::PlainText);
  // The pill takes the free width and no more: a long title is cut, so the
  // buttons beside it stay on the picture.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setMinimumWidth(0);
}

void CinemaElidedLabel::setFullText(const QString& text) {
  _full = text;
  setToolTip(text);
  fit();
}

void CinemaElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  fit();
}

// Cuts from the stored full text, not from the shown one, so letters lost in a narrow window
// return when it widens. Before the label has any width the whole text is set.
void CinemaElidedLabel::fit() {
  const int room = contentsRect().width();
  QLabel::setText(room > 0 ? fontMetrics().elidedText(_full, Qt::ElideRight, room) : _full);
}

// Safe to call in either state: asking for the present one does nothing, which the close paths and
// rebuild() rely on. The flag changes first because moving the surface resizes it, and
// eventFilter() passes the flag to the stage.
void CinemaPlayerScreen::setFullscreen(bool on) {
  if (on == _fullscreen) return;
  _fullscreen = on;
  _bar->setVisible(!on);
  if (on) {
    // The fullscreen view: the same picture under a controls instance of its
    // own; the inline one keeps its visibility and lock for the way back.
    _fullControls = new MavuCinemaControls(_surface);
    _fullControls->setObjectName(QStringLiteral("cinemaFullscreenControls"));
    wireControls(*_fullControls);
    _fullControls->setFullscreen(true);
    // A new instance knows nothing yet, so the player, the fit and the state are handed over
    // before it shows.
    _fullControls->setPlayer(_state->player());
    _fullControls->setFit(_fit);
    syncControls(*_fullControls);
    _fullControls->setGeometry(_surface->rect());
    _controls->hide();
    _fullControls->show();
    // The room overlay and the ad's row stay above the controls.
    _stage->raise();
    _adRow->raise();
  } else if (_fullControls) {
    // Its own key or button may be what left: it goes once that returns.
    MavuCinemaControls* leaving = _fullControls;
    _fullControls = nullptr;
    leaving->hide();
    leaving->deleteLater();
    _controls->show();
  }
  coverWindow(on);
  // Called even if the size stayed the same and no resize event came, since the stage also needs
  // to learn the mode.
  _stage->place(_surface->size(), on);
  if (QWidget* top = window(); top && top != this) {
    if (on) {
      // A window that was already fullscreen before the picture covered it stays so when the
      // picture leaves.
      _wasFullscreen = top->isFullScreen();
      top->showFullScreen();
    } else if (!_wasFullscreen) {
      top->showNormal();
    }
  }
  activeControls()->setFocus(Qt::OtherFocusReason);
}

// Gives the widget over which the panel is laid out: this screen while the page holds the picture,
// otherwise the surface's parent. If the screen is its own window, both answers are the same
// widget.
QWidget* CinemaPlayerScreen::coverHost() const {
  return _page->holdsPicture() ? const_cast<CinemaPlayerScreen*>(this) : _surface->parentWidget();
}

void CinemaPlayerScreen::coverWindow(bool on) {
  QWidget* top = window();
  if (on == !_page->holdsPicture()) return;
  // The surface moves within the same window, so the picture keeps its view
  // and render context; only the place it stands in changes.
  if (on) {
    // A mask is in the widget's own coordinates, so one cut for the smaller picture in the page
    // would clip it at window size.
    _surface->clearMask();
    _surface->setParent(top);
    _surface->setGeometry(top->rect());
  } else {
    _page->setPicture(_surface);
    _body->setCurrentWidget(_page);
  }
  _page->setCovered(on);
  // Changing a widget's parent hides it, so it must be shown again, then raised above its new
  // siblings.
  _surface->show();
  _surface->raise();
  // The room panel stays over the picture.
  if (_panel) {
    // The panel follows the picture to its new parent; left behind, it would lie under the
    // covering surface. It is hidden by the move as well, hence the show() below.
    _panel->setParent(coverHost());
    placePanel();
    _panel->show();
    _panel->raise();
  }
}

// Watches the group action, the surface and the window. It only reacts and passes events on, so
// their own handling still takes place.
bool CinemaPlayerScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _together && event->type() == QEvent::Resize) placeMembersBadge();
  if (watched == _surface && event->type() == QEvent::Resize) {
    const QRect area = _surface->rect();
    if (_view) _view->setGeometry(area);
    _controls->setGeometry(area);
    if (_fullControls) _fullControls->setGeometry(area);
    _stage->place(area.size(), _fullscreen);
    keepStageClear();
    // As wide as the picture but only as high as its content, so the controls below it stay within
    // reach of the mouse.
    _adRow->setGeometry(0, 0, area.width(), _adRow->minimumSizeHint().height());
    const QSize spinner = _spinner->sizeHint();
    // In a picture of 1280 by 720 the centre is (639, 359), so a 36 px spinner starts at (621,
    // 341).
    _spinner->setGeometry(
        QRect(QPoint(0, 0), spinner)
            .translated(area.center() - QPoint(spinner.width() / 2, spinner.height() / 2)));
  }
  // The covering surface follows the window's size.
  if (watched == window() && event->type() == QEvent::Resize && coverHost() == window())
    _surface->setGeometry(window()->rect());
  // Resumed means shown and not minimised: focus moving to another window
  // keeps the film playing.
  if (watched == window() && event->type() == QEvent::WindowStateChange)
    _state->setForeground(!(window()->windowState() & Qt::WindowMinimized));
  return QWidget::eventFilter(watched, event);
}

void CinemaPlayerScreen::showEvent(QShowEvent* event) {
  // The window is looked up when shown, as the screen may not be in its final one during
  // construction. Showing again is harmless, since Qt keeps a filter installed twice on one object
  // only once. A screen that is its own window relies on resizeEvent() instead.
  if (window() != this) window()->installEventFilter(this);
  QWidget::showEvent(event);
}
