/*
 * Shows one saved file over the whole page, either a photo that can be zoomed and dragged or a
 * video with its controls. The constructor builds the one branch the extension calls for and
 * launches openPhoto() or openVideo(), which do their file work on a worker thread and return to
 * the page's thread to show the result. A video opens after two independent events, the file check
 * and the view's render context, which meet in openWhenTheViewIsReady(). Failures in either branch
 * end in reportError(), which swaps the body for the "unavailable" label.
 */
#include "screens/media_cache/mavu_offline_media_screen.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFileInfo>
#include <QtGui/QImageReader>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>

#include "base/mavu_launch.h"
#include "screens/media_cache/mavu_cache_texts.h"
#include "services/gateway/mavu_playback_focus.h"
#include "services/media_player/mavu_media_player.h"
#include "services/media_player/mavu_video_view.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_page_stack.h"

namespace cache = mavu::cache;

namespace {

// Decoded on a worker: a large photo never stalls the page.
QImage decodePhoto(QString path) {
  QImageReader reader(path);
  // Applies the orientation stored in the file, so a photo taken sideways stands upright. A failed
  // read gives a null image, which openPhoto() reports.
  reader.setAutoTransform(true);
  return reader.read();
}

bool fileExists(QString path) { return QFileInfo(path).isFile(); }

// Cuts off fractions and treats negative times as zero. 65.9 gives "1:05"; 3725 gives 1 hour, 62 %
// 60 = 2 minutes and 5 seconds, so "1:02:05". Minutes are padded to two digits just when hours are
// shown.
QString clock(double seconds) {
  const int total = std::max(0, static_cast<int>(seconds));
  const int hours = total / 3600;
  const QString rest = QStringLiteral("%1:%2")
                           .arg((total / 60) % 60, hours ? 2 : 1, 10, QLatin1Char('0'))
                           .arg(total % 60, 2, 10, QLatin1Char('0'));
  return hours ? QString::number(hours) + QLatin1Char(':') + rest : rest;
}

}  // namespace

MavuOfflineMediaScreen::MavuOfflineMediaScreen(MavuCachedDownload download, QWidget* parent)
    : QWidget(parent),
      _download(std::move(download)),
      _photo(cache::isPhotoExtension(_download.extension)) {
  setObjectName(QStringLiteral("offlineMediaScreen"));
  // Takes the page's keys when nothing in it has the focus, but is no Tab
  // stop of its own: it shows no ring.
  setFocusPolicy(Qt::ClickFocus);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _bar = new MavuAppBar(_download.title);
  _bar->setBackVisible(true);
  connect(_bar, &MavuAppBar::back, this, [this] {
    if (MavuPageStack* stack = MavuPageStack::of(this)) stack->back();
  });
  column->addWidget(_bar);
  _body = new QStackedWidget;
  _unavailable = new QLabel(mavuCacheText(QStringLiteral("Сохранённый файл недоступен")));
  _unavailable->setObjectName(QStringLiteral("offlineUnavailable"));
  _unavailable->setAlignment(Qt::AlignCenter);
  _unavailable->setTextFormat(Qt::PlainText);
  QPalette palette = _unavailable->palette();
  palette.setColor(QPalette::WindowText, QColor(Qt::white));
  _unavailable->setPalette(palette);
  _body->addWidget(_unavailable);
  column->addWidget(_body, 1);
  // A photo page stops here without a player or controls, which is why the methods below test
  // `_player`, `_play` and `_fullscreen` before using them.
  if (_photo) {
    _photoView = new MavuOfflinePhotoView;
    _body->addWidget(_photoView);
    mavuLaunch(this, openPhoto(), "Offline photo");
    return;
  }
  _player = std::make_unique<MavuMediaPlayer>(MavuMediaPlayer::Output::Video);
  connect(_player.get(), &MavuMediaPlayer::errorOccurred, this, [this] { reportError(); });
  auto* videoPage = new QWidget;
  auto* videoColumn = new QVBoxLayout(videoPage);
  videoColumn->setContentsMargins(0, 0, 0, 0);
  videoColumn->setSpacing(0);
  _video = new MavuVideoView(_player.get());
  // Fires independently of the file check in openVideo(), so either of them may come first.
  connect(_video, &MavuVideoView::renderContextMade, this, [this] {
    _viewTried = true;
    openWhenTheViewIsReady();
  });
  videoColumn->addWidget(_video, 1);
  _controls = new QWidget;
  auto* row = new QHBoxLayout(_controls);
  row->setContentsMargins(12, 6, 12, 6);
  _play = new MavuIconButton(QStringLiteral("pause"), mavuCacheText(QStringLiteral("Пауза")));
  _play->setColor(Qt::white);
  _play->setObjectName(QStringLiteral("offlinePlay"));
  row->addWidget(_play);
  _seek = new QSlider(Qt::Horizontal);
  _seek->setObjectName(QStringLiteral("offlineSeek"));
  // Stays empty until updateControls() learns the duration from the player.
  _seek->setRange(0, 0);
  row->addWidget(_seek, 1);
  _time = new QLabel;
  _time->setPalette(palette);
  row->addWidget(_time);
  _fullscreen = new MavuIconButton(QStringLiteral("fullscreen"),
                                   mavuCacheText(QStringLiteral("На весь экран")));
  _fullscreen->setColor(Qt::white);
  _fullscreen->setObjectName(QStringLiteral("offlineFullscreen"));
  row->addWidget(_fullscreen);
  connect(_fullscreen, &QAbstractButton::clicked, this, [this] { setFullscreen(!_fullscreenOn); });
  _video->installEventFilter(this);
  videoColumn->addWidget(_controls);
  _body->addWidget(videoPage);
  _body->setCurrentWidget(videoPage);
  connect(_play, &QAbstractButton::clicked, this, [this] { togglePlaying(); });
  // Seeks once, when the handle is let go, rather than at each step of a drag. updateControls()
  // leaves the handle alone meanwhile.
  connect(_seek, &QSlider::sliderReleased, this, [this] {
    if (_player) _player->seek(_seek->value());
  });
  connect(_player.get(), &MavuMediaPlayer::pausedChanged, this, [this] { updateControls(); });
  connect(_player.get(), &MavuMediaPlayer::positionChanged, this, [this] { updateControls(); });
  connect(_player.get(), &MavuMediaPlayer::durationChanged, this, [this] { updateControls(); });
  connect(_player.get(), &MavuMediaPlayer::loaded, this, [this] { Q_EMIT ready(); });
  updateControls();
  // Launched after the signals are connected, so that none from the opening player is missed.
  mavuLaunch(this, openVideo(), "Offline video");
}

// Members are destroyed before QWidget deletes its children, so a view left to its parent would
// outlive the player it draws; hence the explicit delete below. The signals are cut before stop(),
// so that nothing the player emits while stopping reaches a page half torn down.
MavuOfflineMediaScreen::~MavuOfflineMediaScreen() {
  _closed = true;
  // Closed while over the whole screen: the window goes back as it was.
  if (_fullscreenOn && _fullscreenWindow) _fullscreenWindow->setWindowState(_windowStateBefore);
  if (_player) {
    disconnect(_player.get(), nullptr, this, nullptr);
    MavuPlaybackFocus::release(_player.get());
    _player->stop();
  }
  // The view's renderer goes before the player it draws.
  delete _video;
  _video = nullptr;
}

// Puts the whole top-level window into full screen and hides the app bar. Does nothing on a photo
// page, which has no full screen button, or when the mode is already as asked.
void MavuOfflineMediaScreen::setFullscreen(bool on) {
  if (!_fullscreen || on == _fullscreenOn) return;
  _fullscreenOn = on;
  _bar->setVisible(!on);
  _fullscreen->setIconName(on ? QStringLiteral("fullscreen_exit") : QStringLiteral("fullscreen"));
  const QString tip =
      mavuCacheText(on ? QStringLiteral("Свернуть") : QStringLiteral("На весь экран"));
  _fullscreen->setToolTip(tip);
  _fullscreen->setAccessibleName(tip);
  if (on) {
    _fullscreenWindow = window();
    // Remembered before the flag is added, so a maximized window comes back maximized and not at
    // its normal size.
    _windowStateBefore = _fullscreenWindow->windowState();
    _fullscreenWindow->setWindowState(_windowStateBefore | Qt::WindowFullScreen);
  } else if (_fullscreenWindow) {
    _fullscreenWindow->setWindowState(_windowStateBefore);
  }
}

bool MavuOfflineMediaScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _video && event->type() == QEvent::MouseButtonDblClick) {
    setFullscreen(!_fullscreenOn);
    // Consumes the double click so that the view does not handle it as well.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

QCoro::Task<void> MavuOfflineMediaScreen::openPhoto() {
  QPointer<MavuOfflineMediaScreen> self(this);
  QFuture<QImage> decoding = QtConcurrent::run(decodePhoto, _download.path);
  QImage image = co_await decoding;
  // The page may have been closed while the worker was decoding; `self` is tested before any
  // member is read.
  if (!self || _closed) co_return;
  if (image.isNull()) {
    reportError();
    co_return;
  }
  _photoView->setImage(std::move(image));
  _body->setCurrentWidget(_photoView);
  // Gives the photo the keyboard, so the zoom keys work without a click first.
  _photoView->setFocus();
  Q_EMIT ready();
}

QCoro::Task<void> MavuOfflineMediaScreen::openVideo() {
  QPointer<MavuOfflineMediaScreen> self(this);
  QFuture<bool> checking = QtConcurrent::run(fileExists, _download.path);
  const bool exists = co_await checking;
  if (!self || _closed) co_return;
  // The file can have disappeared since the list was loaded, and a player that is not ready could
  // not open it anyway; both end in the same label.
  if (!exists || !_player->isReady()) {
    reportError();
    co_return;
  }
  try {
    // Playback focus is taken before the file opens, and the destructor gives it back. A throw
    // here counts as a failure to open.
    auto focus = MavuPlaybackFocus::activate(_player.get());
    co_await std::move(focus);
  } catch (...) {
    if (self) reportError();
    co_return;
  }
  if (!self || _closed) co_return;
  _checked = true;
  openWhenTheViewIsReady();
}

// Called from both sides, by openVideo() and by the view. The first caller finds the other
// condition unmet and returns; the second opens the file. `_opened` keeps a later render context
// from opening it again.
void MavuOfflineMediaScreen::openWhenTheViewIsReady() {
  if (!_checked || _opened || _closed || !_player) return;
  // Without OpenGL the view never paints: the file plays without a picture.
  if (!_viewTried && MavuVideoView::available()) return;
  _opened = true;
  _player->open(_download.path);
}

void MavuOfflineMediaScreen::togglePlaying() {
  if (!_player) return;
  // A video that played to its end starts again: the player stays at the end
  // otherwise.
  if (_player->atEnd()) {
    _player->seek(0);
    _player->play();
    return;
  }
  _player->setPaused(!_player->isPaused());
}

// Can be reached more than once, for example from the player's error signal after a failed check.
// The player is stopped so that no sound goes on behind the label.
void MavuOfflineMediaScreen::reportError() {
  if (_closed) return;
  _failed = true;
  _body->setCurrentWidget(_unavailable);
  if (_player) _player->stop();
}

// Runs on every pause, position and duration change, and sets the whole row from the player each
// time, so the order of those signals does not matter.
void MavuOfflineMediaScreen::updateControls() {
  if (!_player || !_play) return;
  const bool paused = _player->isPaused();
  _play->setIconName(paused ? QStringLiteral("play_arrow") : QStringLiteral("pause"));
  const QString tip =
      mavuCacheText(paused ? QStringLiteral("Воспроизвести") : QStringLiteral("Пауза"));
  _play->setToolTip(tip);
  _play->setAccessibleName(tip);
  _seek->setRange(0, static_cast<int>(_player->duration()));
  // While the user drags the handle, playback must not pull it away.
  if (!_seek->isSliderDown()) _seek->setValue(static_cast<int>(_player->position()));
  _time->setText(clock(_player->position()) + QStringLiteral(" / ") + clock(_player->duration()));
}

// Also gets the keys the photo view passes up, so Esc works from there as well. Keys handled here
// return early and go no further.
void MavuOfflineMediaScreen::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Esc leaves the full screen first, then the viewer.
    if (_fullscreenOn) {
      setFullscreen(false);
      return;
    }
    if (MavuPageStack* stack = MavuPageStack::of(this)) stack->back();
    return;
  }
  if (_fullscreen && (event->key() == Qt::Key_F || event->key() == Qt::Key_F11)) {
    setFullscreen(!_fullscreenOn);
    return;
  }
  if (_player && event->key() == Qt::Key_Space) {
    togglePlaying();
    return;
  }
  if (_player && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
    const double step = event->key() == Qt::Key_Left ? -10 : 10;
    // Left at 4 s would give -6 and is raised to 0. The upper end is not limited here.
    _player->seek(std::max(0.0, _player->position() + step));
    return;
  }
  QWidget::keyPressEvent(event);
}

void MavuOfflineMediaScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
}

MavuOfflinePhotoView::MavuOfflinePhotoView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("offlinePhoto"));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::OpenHandCursor);
}

// A new picture starts fitted and centred, whatever the zoom of the one before.
void MavuOfflinePhotoView::setImage(QImage image) {
  _image = std::move(image);
  reset();
}

void MavuOfflinePhotoView::reset() {
  _zoom = 1.0;
  _offset = {};
  update();
}

// Fits the picture into the widget with its proportions kept, then applies the zoom and the drag
// offset from the centre. A 4000×3000 photo in an 800×800 view fits as 800×600 and at zoom 2
// measures 1600×1200. Pictures smaller than the view are enlarged to fit.
QRectF MavuOfflinePhotoView::pictureRect() const {
  if (_image.isNull() || width() <= 0 || height() <= 0) return {};
  const QSizeF fitted =
      QSizeF(_image.size()).scaled(QSizeF(width(), height()), Qt::KeepAspectRatio) * _zoom;
  QRectF box(QPointF(), fitted);
  box.moveCenter(QRectF(rect()).center() + _offset);
  return box;
}

// Limits the offset so that a picture larger than the view cannot be dragged past its own edge. In
// the example of pictureRect(), x may move by (1600 - 800) / 2 = 400 and y by (1200 - 800) / 2 =
// 200. A side that fits gets 0 and stays centred. The size formula has to match the one in
// pictureRect().
void MavuOfflinePhotoView::clamp() {
  if (_image.isNull()) return;
  const QSizeF fitted =
      QSizeF(_image.size()).scaled(QSizeF(width(), height()), Qt::KeepAspectRatio) * _zoom;
  const double maxX = std::max(0.0, (fitted.width() - width()) / 2);
  const double maxY = std::max(0.0, (fitted.height() - height()) / 2);
  _offset.setX(std::clamp(_offset.x(), -maxX, maxX));
  _offset.setY(std::clamp(_offset.y(), -maxY, maxY));
}

void MavuOfflinePhotoView::zoomBy(double factor) {
  _zoom = std::clamp(_zoom * factor, 1.0, kMaxZoom);
  // Comes after the new zoom is set, because the limits depend on it: zooming out draws an offset
  // picture back towards the centre.
  clamp();
  update();
}

void MavuOfflinePhotoView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (!_image.isNull()) painter.drawImage(pictureRect(), _image);
  if (hasFocus()) {
    painter.setPen(QPen(MavuColors::primary(), 2));
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
  }
}

void MavuOfflinePhotoView::wheelEvent(QWheelEvent* event) {
  // A usual wheel notch is 120 units, so 1.0015^120 enlarges by about 1.2. A notch back gives the
  // inverse factor, and the two cancel out unless a zoom limit was hit.
  zoomBy(std::pow(1.0015, event->angleDelta().y()));
  event->accept();
}

void MavuOfflinePhotoView::mousePressEvent(QMouseEvent* event) {
  _dragFrom = event->position();
  setCursor(Qt::ClosedHandCursor);
}

void MavuOfflinePhotoView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  // Adds the step since the last event and moves the anchor along. Movement beyond the edge is
  // dropped by clamp(), so dragging back takes effect at once.
  _offset += event->position() - _dragFrom;
  _dragFrom = event->position();
  clamp();
  update();
}

void MavuOfflinePhotoView::mouseDoubleClickEvent(QMouseEvent*) { reset(); }

void MavuOfflinePhotoView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Plus:
    // On many layouts plus shares the key with "=", so it works without Shift. 1.25 and 0.8 are
    // inverses: one step in and one out return to the same zoom.
    case Qt::Key_Equal:
      zoomBy(1.25);
      return;
    case Qt::Key_Minus:
      zoomBy(0.8);
      return;
    case Qt::Key_0:
      reset();
      return;
    default:
      // The base class ignores the key, which lets it travel up to the screen's own
      // keyPressEvent().
      QWidget::keyPressEvent(event);
  }
}
