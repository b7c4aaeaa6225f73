/*
 * Builds a page of title bar, picture stage and controls around one media player, and keeps the
 * controls in step with what the player reports. Buttons and keys send it commands; icons,
 * tooltips and times are updated from its signals, so mouse and keyboard end in the same state.
 * While the handle is held, `_seeking` stops playback reports from moving it. The constructor
 * connects the signals and makes the view before it opens the video, so early reports are not
 * missed. Picture and error label have no layout: `placeFrame()` positions both by hand.
 */
#include "screens/catalogue/mavu_catalog_video_viewer.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include "screens/catalogue/mavu_catalogue_texts.h"
#include "services/media_player/mavu_media_player.h"
#include "services/media_player/mavu_video_view.h"
#include "widgets/common/mavu_app_bar.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_slider.h"

namespace {

// The slider counts thousandths of the duration, not seconds: in a two-hour video (7200 s) one
// step is 7.2 s.
constexpr int kSeekSteps = 1000;
constexpr double kStepSeconds = 5;

}  // namespace

// Fractions are cut off, and zero or negative input gives "0:00". For 3725.9 the whole part is
// 3725, so h = 1, m = 62 % 60 = 2 and s = 5, giving "1:02:05"; minutes are padded to two digits
// only behind an hour.
QString mavuCatalogVideoTime(double seconds) {
  const qint64 whole = seconds > 0 ? static_cast<qint64>(seconds) : 0;
  const qint64 h = whole / 3600;
  const qint64 m = whole / 60 % 60;
  const qint64 s = whole % 60;
  const QString mmss =
      QStringLiteral("%1:%2")
          .arg(h > 0 ? QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0')) : QString::number(m))
          .arg(s, 2, 10, QLatin1Char('0'));
  return h > 0 ? QString::number(h) + QLatin1Char(':') + mmss : mmss;
}

MavuCatalogVideoViewer::MavuCatalogVideoViewer(const QUrl& video, std::function<void()> close,
                                               QWidget* parent)
    : QWidget(parent), _player(new MavuMediaPlayer(MavuMediaPlayer::Output::Video, this)) {
  setObjectName(QStringLiteral("catalogVideoViewer"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  palette.setColor(QPalette::WindowText, Qt::white);
  setPalette(palette);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* bar = new MavuAppBar(mavuCatalogueText("Видео"), this);
  bar->setBackVisible(true);
  // `close` may be empty; calling an empty std::function throws, so the button then does nothing.
  connect(bar, &MavuAppBar::back, this, [close] {
    if (close) close();
  });
  column->addWidget(bar);

  _stage = new QWidget(this);
  _stage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  column->addWidget(_stage, 1);
  // Lies on the stage outside any layout. Its hidden flag doubles as the "no error" state that
  // `errorText()` reads.
  _error = new QLabel(_stage);
  _error->setObjectName(QStringLiteral("catalogVideoError"));
  _error->setTextFormat(Qt::PlainText);
  _error->setWordWrap(true);
  _error->setAlignment(Qt::AlignCenter);
  _error->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  _error->hide();

  auto* controls = new QHBoxLayout;
  controls->setContentsMargins(12, 8, 12, 12);
  controls->setSpacing(10);
  _play = new MavuIconButton(QStringLiteral("pause"), mavuCatalogueText("Пауза"), this);
  _play->setObjectName(QStringLiteral("catalogVideoPlay"));
  _play->setColor(Qt::white);
  _seek = new MavuSlider(mavuCatalogueText("Перемотка"), this);
  _seek->setObjectName(QStringLiteral("catalogVideoSeek"));
  _seek->setRange(0, kSeekSteps);
  // Stays off until `showTimes()` sees a duration; before that every slider position would map to
  // second 0.
  _seek->setEnabled(false);
  _times = new QLabel(this);
  _times->setTextFormat(Qt::PlainText);
  _times->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  _mute =
      new MavuIconButton(QStringLiteral("volume_up"), mavuCatalogueText("Выключить звук"), this);
  _mute->setObjectName(QStringLiteral("catalogVideoMute"));
  _mute->setColor(Qt::white);
  controls->addWidget(_play);
  controls->addWidget(_seek, 1);
  controls->addWidget(_times);
  controls->addWidget(_mute);
  column->addLayout(controls);
  setTabOrder(bar->backButton(), _play);
  setTabOrder(_play, _seek);
  setTabOrder(_seek, _mute);

  connect(_play, &QAbstractButton::clicked, this, [this] { togglePause(); });
  // Switches between two levels: a volume above 0, such as 40, becomes 0, and the next click gives
  // 100, not 40. The icon is left to the `volumeChanged` handler.
  connect(_mute, &QAbstractButton::clicked, this,
          [this] { _player->setVolume(_player->volume() > 0 ? 0 : 100); });
  connect(_seek, &QAbstractSlider::sliderPressed, this, [this] { _seeking = true; });
  // The drag ends in a single seek, computed from the share of the duration: value 250 of 1000 in
  // a 200 s video seeks to 50 s.
  connect(_seek, &QAbstractSlider::sliderReleased, this, [this] {
    _seeking = false;
    _player->seek(_player->duration() * _seek->value() / kSeekSteps);
  });
  connect(_seek, &QAbstractSlider::actionTriggered, this, [this](int action) {
    // Keys and clicks on the bar seek at once; a drag seeks when let go.
    if (action == QAbstractSlider::SliderMove) return;
    // Qt emits `actionTriggered` after moving `sliderPosition()` but before updating `value()`, so
    // `value()` here would still give the old place.
    _player->seek(_player->duration() * _seek->sliderPosition() / kSeekSteps);
  });

  connect(_player, &MavuMediaPlayer::positionChanged, this, [this] { showTimes(); });
  connect(_player, &MavuMediaPlayer::durationChanged, this, [this] { showTimes(); });
  // Icon and tooltip name what a click will do, not the current state, so a paused player shows
  // the play arrow.
  connect(_player, &MavuMediaPlayer::pausedChanged, this, [this](bool paused) {
    _play->setIconName(paused ? QStringLiteral("play_arrow") : QStringLiteral("pause"));
    _play->setToolTip(paused ? mavuCatalogueText("Воспроизвести") : mavuCatalogueText("Пауза"));
    _play->setAccessibleName(_play->toolTip());
  });
  connect(_player, &MavuMediaPlayer::volumeChanged, this, [this](double volume) {
    const bool muted = volume <= 0;
    _mute->setIconName(muted ? QStringLiteral("volume_off") : QStringLiteral("volume_up"));
    _mute->setToolTip(muted ? mavuCatalogueText("Включить звук")
                            : mavuCatalogueText("Выключить звук"));
    _mute->setAccessibleName(_mute->toolTip());
  });
  connect(_player, &MavuMediaPlayer::errorOccurred, this,
          [this](const QString& message) { showError(message); });
  showTimes();

  // Without a working player the page still opens, with the reason shown and the back button
  // usable; no view is made and nothing is opened.
  if (!_player->isReady()) {
    showError(_player->errorText());
    return;
  }
  // The view refuses focus so that a click on the picture does not take the keyboard away from the
  // page. Where no view is available, `_view` stays null and the video is opened all the same,
  // hence the null checks elsewhere.
  if (MavuVideoView::available()) {
    _view = new MavuVideoView(_player, _stage);
    _view->setFocusPolicy(Qt::NoFocus);
  }
  _player->open(video.toString());
}

// The player goes before the view and the page: nothing renders into a
// half-destroyed view.
MavuCatalogVideoViewer::~MavuCatalogVideoViewer() {
  // Both objects are Qt children. Deleting them here removes them from their parents, so the base
  // destructor does not delete them a second time.
  delete _view;
  _view = nullptr;
  delete _player;
  _player = nullptr;
}

QString MavuCatalogVideoViewer::timeText() const { return _times->text(); }

// `isHidden()` tests the label's own flag, so the text is reported even while the page itself is
// not on screen; `isVisible()` would be false then.
QString MavuCatalogVideoViewer::errorText() const {
  return _error->isHidden() ? QString() : _error->text();
}

void MavuCatalogVideoViewer::togglePause() {
  // The check matters for the keyboard: Space and K arrive here even when the play button is
  // disabled.
  if (_player->isReady()) _player->setPaused(!_player->isPaused());
}

void MavuCatalogVideoViewer::showTimes() {
  const double duration = _player->duration();
  const double position = _player->position();
  _times->setText(mavuCatalogVideoTime(position) + QStringLiteral(" / ") +
                  mavuCatalogVideoTime(duration));
  _seek->setEnabled(duration > 0);
  // The duration test also guards the division below. At 30 s of 120 s the handle goes to 0.25 *
  // 1000 = 250; a position past the end is held at 1000.
  if (!_seeking && duration > 0) {
    // Signals are blocked so that a move made by playback is not announced as a change of value.
    const QSignalBlocker quiet(_seek);
    _seek->setValue(qRound(qBound(0.0, position / duration, 1.0) * kSeekSteps));
  }
}

// Can run from the constructor before a view exists. An empty message falls back to a general
// text, and the label is raised because the view, made later, would otherwise lie above it.
void MavuCatalogVideoViewer::showError(const QString& message) {
  _error->setText(message.isEmpty() ? mavuCatalogueText("Не удалось воспроизвести видео.")
                                    : message);
  _error->show();
  _error->raise();
  if (_view) _view->hide();
  _play->setEnabled(false);
  _seek->setEnabled(false);
  placeFrame();
}

void MavuCatalogVideoViewer::placeFrame() {
  const QRect area = _stage->rect();
  // The largest 16:9 frame that fits, centred.
  int width = area.width();
  int height = width * 9 / 16;
  if (height > area.height()) {
    height = area.height();
    width = height * 16 / 9;
  }
  // In a 1000 x 500 stage the full width would need a height of 562, so the height becomes 500 and
  // the width 888, which puts the frame at x = 56, y = 0.
  const QRect frame((area.width() - width) / 2, (area.height() - height) / 2, width, height);
  if (_view) _view->setGeometry(frame);
  // The error text uses the whole stage less 24 px at each side, not the 16:9 frame.
  _error->setGeometry(area.adjusted(24, 0, -24, 0));
}

void MavuCatalogVideoViewer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Qt lets the layout handle the resize before this handler, so `_stage` already has its new
  // size.
  placeFrame();
}

// A focused child gets the key first, so these shortcuts see what it leaves over. Handled keys
// return without the base call and go no further; others pass on to the parent.
void MavuCatalogVideoViewer::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_K:
      togglePause();
      return;
    case Qt::Key_Left:
      // Held at 0: from 3 s the step back lands on the start. The step forward has no upper limit
      // here.
      _player->seek(qMax(0.0, _player->position() - kStepSeconds));
      return;
    case Qt::Key_Right:
      _player->seek(_player->position() + kStepSeconds);
      return;
    case Qt::Key_M:
      // Goes through the button, so key and mouse share one handler.
      _mute->click();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}
