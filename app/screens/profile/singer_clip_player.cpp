/*
 * Plays one clip on a page of its own. The constructor builds the bar, the video view, the
 * controls and a hidden failure label, then starts the open coroutine, which takes the playback
 * focus first and loads the link only after that. The player and the opening flag are shared with
 * the coroutine, so both outlive a page closed in between; whichever side finishes last stops the
 * player. Failures to open or play end in fail, and openSingerClip pushes the page and waits until
 * it has closed.
 */
#include "screens/profile/singer_clip_player.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "base/mavu_signal_wait.h"
#include "screens/feed/mavu_video_controls.h"
#include "screens/profile/mavu_profile_texts.h"
#include "services/gateway/mavu_playback_focus.h"
#include "services/media_player/mavu_media_player.h"
#include "services/media_player/mavu_video_view.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_page_stack.h"

namespace {

// Goes once the open step has let go of the player: a page closed while the
// clip opens leaves nothing playing.
void retire(std::shared_ptr<MavuMediaPlayer> player) {
  if (!player) return;
  MavuPlaybackFocus::release(player.get());
  player->disconnect();
  player->stop();
}

}  // namespace

SingerClipPlayer::SingerClipPlayer(MavuSingerClip clip, QWidget* parent)
    : QWidget(parent), _clip(std::move(clip)), _opening(std::make_shared<bool>(true)) {
  setObjectName(QStringLiteral("singerClipPlayer"));
  setFocusPolicy(Qt::StrongFocus);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _bar = new MavuAppBar(_clip.title);
  _bar->setBackVisible(true);
  connect(_bar, &MavuAppBar::back, this, [this] {
    if (MavuPageStack* stack = MavuPageStack::of(this)) stack->back();
  });
  column->addWidget(_bar);
  _body = new QWidget;
  _body->setObjectName(QStringLiteral("clipBody"));
  column->addWidget(_body, 1);
  // The view, the controls and the failure label have no layout; eventFilter sizes them whenever
  // the body is resized.
  _body->installEventFilter(this);
  _failure = new QLabel(mavuProfileText("Не удалось загрузить клип."), _body);
  _failure->setObjectName(QStringLiteral("clipFailed"));
  _failure->setTextFormat(Qt::PlainText);
  _failure->setAlignment(Qt::AlignCenter);
  QPalette palette = _failure->palette();
  palette.setColor(QPalette::WindowText, Qt::white);
  _failure->setPalette(palette);
  _failure->hide();

  _player = std::make_shared<MavuMediaPlayer>(MavuMediaPlayer::Output::Video);
  connect(_player.get(), &MavuMediaPlayer::errorOccurred, this, [this] { fail(); });
  if (MavuVideoView::available()) {
    _view = new MavuVideoView(_player.get(), _body);
    _view->setFocusPolicy(Qt::NoFocus);
  }
  const auto quality = _clip.startQuality();
  QStringList qualities;
  for (const auto& source : _clip.sources) qualities << source.first;
  _controls = new MavuVideoControls(
      _player.get(), qualities, quality.value_or(QString()), {},
      [this] { setFullScreen(!_fullScreen); }, _body);
  // One quality only: the picker would reload the clip for nothing.
  _controls->setObjectName(QStringLiteral("clipControls"));
  const QUrl link = quality ? _clip.link(*quality) : QUrl();
  // With nothing to open the coroutine is not started, so the flag is cleared here; otherwise the
  // destructor would leave the player to a step that never runs.
  if (!link.isValid() || !_player->isReady()) {
    *_opening = false;
    fail();
    return;
  }
  mavuLaunch(this, open(QPointer<SingerClipPlayer>(this), _player, _opening, link), "Clip page");
}

SingerClipPlayer::~SingerClipPlayer() {
  if (_fullScreen) window()->setWindowState(_windowStateBefore);
  // The view's renderer goes before the player it draws.
  delete _view;
  _view = nullptr;
  delete _controls;
  _controls = nullptr;
  MavuPlaybackFocus::release(_player.get());
  // While the clip opens the step holds the player and retires it after.
  if (!*_opening) retire(std::move(_player));
}

QCoro::Task<void> SingerClipPlayer::open(QPointer<SingerClipPlayer> self,
                                         std::shared_ptr<MavuMediaPlayer> player,
                                         std::shared_ptr<bool> opening, QUrl link) {
  // Stays false when activate or the wait throws, so a refusal is handled below like other
  // failures, after the check that the page still exists.
  bool focused = false;
  try {
    auto focus = MavuPlaybackFocus::activate(player.get());
    co_await std::move(focus);
    focused = true;
  } catch (...) {
  }
  // The destructor saw the flag still set and did not stop the player, so it is done here.
  if (!self) {
    *opening = false;
    retire(std::move(player));
    co_return;
  }
  if (!focused) {
    *opening = false;
    self->fail();
    co_return;
  }
  const qint64 entry = player->load(link.toString(QUrl::FullyEncoded));
  *opening = false;
  if (entry < 0) {
    self->fail();
    co_return;
  }
  // Only a first frame of the entry loaded here counts, which is why the id is compared.
  connect(player.get(), &MavuMediaPlayer::firstFrame, self.data(), [self, entry](qint64 shown) {
    if (self && shown == entry) Q_EMIT self->started();
  });
}

void SingerClipPlayer::fail() {
  // The player may report several errors; the first one settles the page.
  if (_failed) return;
  _failed = true;
  if (_player) _player->stop();
  if (_view) _view->hide();
  if (_controls) _controls->hide();
  _failure->show();
  // The label was created before the view and the controls, so it lies under them until raised.
  _failure->raise();
}

void SingerClipPlayer::setFullScreen(bool on) {
  if (on == _fullScreen) return;
  _fullScreen = on;
  _bar->setVisible(!on);
  if (_controls) _controls->setFullScreen(on);
  QWidget* top = window();
  if (on) {
    _windowStateBefore = top->windowState();
    // A maximized window gets both flags and returns to maximized when the saved state is set
    // again.
    top->setWindowState(_windowStateBefore | Qt::WindowFullScreen);
  } else {
    top->setWindowState(_windowStateBefore);
  }
}

bool SingerClipPlayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _body && event->type() == QEvent::Resize) {
    const QRect frame = _body->rect();
    if (_view) _view->setGeometry(frame);
    if (_controls) _controls->setGeometry(frame);
    _failure->setGeometry(frame);
  }
  return QWidget::eventFilter(watched, event);
}

void SingerClipPlayer::keyPressEvent(QKeyEvent* event) {
  // Escape leaves full screen first; a second press closes the page.
  if (event->key() == Qt::Key_Escape) {
    if (_fullScreen) {
      setFullScreen(false);
      return;
    }
    if (MavuPageStack* stack = MavuPageStack::of(this)) stack->back();
    return;
  }
  QWidget::keyPressEvent(event);
}

void SingerClipPlayer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
}

QCoro::Task<void> openSingerClip(QWidget* from, MavuSingerClip clip) {
  MavuPageStack* stack = from ? MavuPageStack::of(from) : nullptr;
  if (!stack || !clip.playable()) co_return;
  auto* page = new SingerClipPlayer(std::move(clip));
  auto shown = stack->pushAndWait(page);
  // Focus has to be set before the wait, which ends only when the page has closed; without it
  // Escape would not reach keyPressEvent.
  page->setFocus();
  co_await std::move(shown);
}
