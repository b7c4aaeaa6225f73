/*
 * Shows a post's video in place: a poster with a start button until the state has a player, then
 * the picture with its controls. The state's change signal drives refresh, which creates or drops
 * the player's widgets, updates what is visible and then lays everything out. Full screen uses a
 * separate top-level window with its own controls, while the controls in the post stay alive for
 * the return. The widgets that draw the player must be gone before the state lets go of it.
 */
#include "screens/feed/mavu_feed_video.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/feed/mavu_feed_texts.h"
#include "screens/feed/mavu_video_controls.h"
#include "services/appearance/mavu_image_loader.h"
#include "services/feed/mavu_feed_video_state.h"
#include "services/media_player/mavu_media_player.h"
#include "services/media_player/mavu_video_view.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_circular_progress.h"
#include "widgets/common/mavu_cover_rect.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"

namespace {

QColor accentColour() {
  return MavuColors::isLight() ? MavuColors::action() : QColor::fromRgba(0xFFB890FF);
}

}  // namespace

MavuFeedVideo::MavuFeedVideo(std::unique_ptr<MavuFeedVideoState> state, OfflineButton offline,
                             QWidget* parent)
    : QWidget(parent), _state(state.release()), _offlineButton(std::move(offline)) {
  _state->setParent(this);
  setObjectName(QStringLiteral("feedVideo"));
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // Promises that paintEvent covers every pixel, which its black fill does. Without that fill,
  // stale content could show through.
  setAttribute(Qt::WA_OpaquePaintEvent);

  // Without sources the button and caption offer to open the video elsewhere. A click calls the
  // state's start in both cases, so the state decides what happens. This is read once and does not
  // follow later changes.
  const bool playable = !_state->sources().isEmpty();
  _startButton =
      new MavuIconButton(playable ? QStringLiteral("play_arrow") : QStringLiteral("open_in_new"),
                         mavuFeedText(playable ? "Смотреть видео" : "Открыть видео на MAVU"), this);
  _startButton->setObjectName(QStringLiteral("feedVideoStart"));
  _startButton->setColor(Qt::white);
  _startButton->setIconSize(34);
  _startButton->setFixedSize(62, 62);
  // The radius is half of the 62 px side, which makes the button a circle.
  _startButton->setStyleSheet(
      QStringLiteral("background: rgba(0, 0, 0, 140); border-radius: 31px;"));
  connect(_startButton, &MavuIconButton::clicked, this,
          [this] { mavuLaunch(_state, _state->start(), "Feed video start"); });
  _spinner = new MavuCircularProgress(36, this);
  _caption = new QLabel(mavuFeedText(playable ? "Смотреть видео" : "Открыть видео на MAVU"), this);
  _caption->setObjectName(QStringLiteral("feedVideoCaption"));
  _caption->setTextFormat(Qt::PlainText);
  _caption->setStyleSheet(QStringLiteral("color: white; font-weight: 700; font-size: 13px;"));

  _errorCover = new QWidget(this);
  _errorCover->setObjectName(QStringLiteral("feedVideoError"));
  _errorCover->setAttribute(Qt::WA_StyledBackground);
  _errorCover->setStyleSheet(
      QStringLiteral("QWidget#feedVideoError { background: rgba(12, 12, 16, 235); }"));
  auto* column = new QVBoxLayout(_errorCover);
  column->setContentsMargins(16, 12, 16, 12);
  column->addStretch(1);
  auto* warning = new QLabel(_errorCover);
  warning->setPixmap(mavuIcon(QStringLiteral("warning_amber"), Qt::white).pixmap(30, 30));
  column->addWidget(warning, 0, Qt::AlignHCenter);
  _errorText = new QLabel(_errorCover);
  _errorText->setObjectName(QStringLiteral("feedVideoErrorText"));
  _errorText->setTextFormat(Qt::PlainText);
  _errorText->setWordWrap(true);
  _errorText->setAlignment(Qt::AlignCenter);
  _errorText->setStyleSheet(QStringLiteral("color: white; font-size: 13px;"));
  // At most four lines; the rest is cut when it is laid out.
  _errorText->setMaximumHeight(_errorText->fontMetrics().lineSpacing() * 4 + 2);
  column->addWidget(_errorText);
  _retry = mavuTextButton(mavuFeedText("Повторить"));
  _retry->setParent(_errorCover);
  _retry->setObjectName(QStringLiteral("feedVideoRetry"));
  _retry->setIcon(mavuIcon(QStringLiteral("refresh"), Qt::white));
  connect(_retry, &QPushButton::clicked, this,
          [this] { mavuLaunch(_state, _state->retry(), "Feed video retry"); });
  column->addWidget(_retry, 0, Qt::AlignHCenter);
  column->addStretch(1);

  connect(_state, &MavuFeedVideoState::changed, this, &MavuFeedVideo::refresh);
  // Takes over the state as it already is, since it may have a player or an error before its first
  // change signal. All the widgets above must exist by now.
  refresh();
}

// The state is a child, so it is still alive in this body and is deleted only afterwards. The
// full-screen window has no parent and would be left behind if it were not deleted here.
MavuFeedVideo::~MavuFeedVideo() {
  // The pictures go before the player they draw.
  delete _fullWindow;
  _fullWindow = nullptr;
  delete _view;
  _view = nullptr;
  _state->leave();
}

// Gives the controls the user is looking at: the window's in full screen, otherwise those in the
// post, which are null while there is no player.
MavuVideoControls* MavuFeedVideo::controls() const {
  return _fullWindow ? _fullControls : _controls;
}

void MavuFeedVideo::refresh() {
  MavuMediaPlayer* player = _state->player();
  // The controls, not the picture, mark whether the player's widgets exist, because the picture
  // can be missing while a video plays. Both steps come first so that the rest works on the
  // widgets that remain.
  if (player && !_controls) makePlayerView();
  if (!player && _controls) dropPlayerView();
  const bool idle = !player;
  // Without a player, either the button or the spinner shows, depending on loading, and the
  // caption shows with both. With a player all three are hidden.
  _startButton->setVisible(idle && !_state->isLoading());
  _spinner->setColour(accentColour());
  _spinner->setVisible(idle && _state->isLoading());
  _caption->setVisible(idle);
  _errorCover->setVisible(_state->error().has_value());
  _errorText->setText(_state->error().value_or(QString()));
  if (_controls) {
    _controls->setQuality(_state->quality().value_or(QString()));
  }
  if (_fullControls) _fullControls->setQuality(_state->quality().value_or(QString()));
  updateOffline();
  place();
  // Widgets made later lie above older ones, so fresh player controls would cover the error and
  // the offline button. The offline button goes last and stays reachable over an error.
  _errorCover->raise();
  if (_offline) _offline->raise();
  update();
}

// Needs a player, which refresh has checked. The picture is made before the controls so that the
// controls lie above it.
void MavuFeedVideo::makePlayerView() {
  MavuMediaPlayer* player = _state->player();
  // Without OpenGL (the offscreen platform) the video plays without a picture.
  if (MavuVideoView::available()) {
    _view = new MavuVideoView(player, this);
    _view->show();
  }
  _controls = new MavuVideoControls(
      player, _state->qualities(), _state->quality().value_or(QString()),
      [this](const QString& label) {
        mavuLaunch(_state, _state->setQuality(label), "Feed video quality");
      },
      [this] { setFullScreen(!isFullScreen()); }, this);
  _controls->show();
}

void MavuFeedVideo::dropPlayerView() {
  // Comes first so that the full-screen window goes too. When the player is already gone, leaving
  // full screen makes no new picture in the post.
  setFullScreen(false);
  delete _view;
  _view = nullptr;
  delete _controls;
  _controls = nullptr;
}

// Asking for the mode already in use does nothing. Entering needs a player, but leaving works
// without one, which dropPlayerView relies on.
void MavuFeedVideo::setFullScreen(bool on) {
  MavuMediaPlayer* player = _state->player();
  if (on == isFullScreen() || (on && !player)) return;
  // One render context at a time: the old picture goes before the new one.
  delete _view;
  _view = nullptr;
  if (on) {
    _fullWindow = new QWidget(nullptr, Qt::Window);
    _fullWindow->setObjectName(QStringLiteral("feedVideoFullScreen"));
    _fullWindow->setAttribute(Qt::WA_StyledBackground);
    _fullWindow->setStyleSheet(QStringLiteral("background: black;"));
    // The window and its controls are both watched, since Escape arrives at whichever of them has
    // the focus.
    _fullWindow->installEventFilter(this);
    auto* stack = new QGridLayout(_fullWindow);
    stack->setContentsMargins(0, 0, 0, 0);
    if (MavuVideoView::available()) stack->addWidget(new MavuVideoView(player), 0, 0);
    _fullControls = new MavuVideoControls(
        player, _state->qualities(), _state->quality().value_or(QString()),
        [this](const QString& label) {
          mavuLaunch(_state, _state->setQuality(label), "Feed video quality");
        },
        [this] { setFullScreen(false); });
    _fullControls->setFullScreen(true);
    _fullControls->installEventFilter(this);
    // Shares cell 0, 0 with the picture; being added second, the controls lie on top of it.
    stack->addWidget(_fullControls, 0, 0);
    _fullWindow->showFullScreen();
    _fullControls->setFocus();
  } else {
    // Both pointers are cleared before the window is hidden, so that refresh, controls and the
    // event filter no longer reach widgets that are waiting to be deleted.
    QWidget* window = std::exchange(_fullWindow, nullptr);
    _fullControls = nullptr;
    // Deleted later: the button that asked for this is inside it.
    window->hide();
    window->deleteLater();
    if (player && MavuVideoView::available()) {
      _view = new MavuVideoView(player, this);
      _view->show();
    }
    if (_controls) _controls->setFocus();
  }
  place();
}

bool MavuFeedVideo::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && _fullWindow &&
      (watched == _fullWindow || watched == _fullControls) &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    setFullScreen(false);
    return true;
  }
  if (event->type() == QEvent::Close && watched == _fullWindow) {
    // Queued because the window is still handling its own close event. If Escape or a lost player
    // has ended full screen by then, the call finds nothing to do; if this widget is gone, Qt
    // drops it.
    QMetaObject::invokeMethod(
        this, [this] { setFullScreen(false); }, Qt::QueuedConnection);
  }
  return QWidget::eventFilter(watched, event);
}

void MavuFeedVideo::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && isFullScreen()) {
    setFullScreen(false);
    return;
  }
  QWidget::keyPressEvent(event);
}

void MavuFeedVideo::updateOffline() {
  const std::optional<QUrl> source = _state->offlineSource();
  const QString link = source ? source->toString() : QString();
  // Refresh runs on every state change, so the button is rebuilt only when the link differs. The
  // link is remembered even if no button results, which keeps the factory from being asked again
  // for the same one. A missing source counts as an empty link and just removes the button.
  if (link == _offlineFor) return;
  delete _offline;
  _offline = nullptr;
  _offlineFor = link;
  if (!_offlineButton || link.isEmpty()) return;
  _offline = _offlineButton(link, this);
  if (!_offline) return;
  _offline->setObjectName(QStringLiteral("feedVideoOffline"));
  _offline->show();
}

void MavuFeedVideo::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

// Lays out by hand, without a layout, because the parts overlap. Picture, controls and error fill
// the frame, and the start button is centred: in a width of 400 it begins at (400 - 62) / 2 = 169.
// Optional widgets are skipped while they do not exist.
void MavuFeedVideo::place() {
  const QRect frame = rect();
  if (_view) _view->setGeometry(frame);
  if (_controls) _controls->setGeometry(frame);
  _errorCover->setGeometry(frame);
  const QSize start = _startButton->size();
  _startButton->move((width() - start.width()) / 2, (height() - start.height()) / 2);
  const QSize spin = _spinner->sizeHint();
  _spinner->setGeometry(
      QRect(QPoint((width() - spin.width()) / 2, (height() - spin.height()) / 2), spin));
  const QSize caption = _caption->sizeHint();
  _caption->setGeometry(12, height() - caption.height() - 10, caption.width(), caption.height());
  if (_offline) {
    const QSize size = _offline->sizeHint();
    _offline->setGeometry(width() - size.width() - 8, 8, size.width(), size.height());
  }
  // The poster is requested for a given width, so it waits for the first layout that has one.
  // Later resizes keep that picture and only scale it.
  if (!_posterAsked && width() > 0) loadPoster();
}

void MavuFeedVideo::loadPoster() {
  // Returns before the flag is set, so a poster that appears later is still asked for at the next
  // layout.
  if (_state->poster().isEmpty()) return;
  _posterAsked = true;
  mavuPreviewImage(this, _state->poster(), width(), devicePixelRatioF(),
                   [this](const QImage& picture) {
                     _posterImage = picture;
                     // Separates a failed poster from one still loading: the first gets the film
                     // icon, the second stays plain black.
                     _posterFailed = picture.isNull();
                     update();
                   });
}

void MavuFeedVideo::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  // With a player only the black ground is painted; the picture is a child widget above it.
  if (_state->player()) return;
  if (!_posterImage.isNull()) {
    // Cover: fill the frame and crop what overflows.
    const QRectF target = mavuCoverRect(_posterImage.size(), QRectF(rect()));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, _posterImage);
  } else if (_posterFailed || _state->poster().isEmpty()) {
    const QRectF icon(width() / 2.0 - 24, height() / 2.0 - 70, 48, 48);
    // The icon begins 70 px above the middle. A frame 200 high puts it at 30 to 78, while one of
    // 160 or less goes without it.
    if (height() > 160)
      mavuPaintIcon(painter, icon, QStringLiteral("movie"), QColor(255, 255, 255, 90));
  }
}
