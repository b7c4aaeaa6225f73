/*
 * Shows the playing position on a slider and seeks when the user picks another one; times are in
 * milliseconds. While a picked value is pending, _dragValue takes the place of the media position
 * in display(), so position updates do not pull the bar back. commit() starts the seek, and its
 * end, good or bad, clears the pending value and shows the real position again.
 */
#include "screens/music/mavu_music_seek_bar.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "base/mavu_launch.h"
#include "screens/music/mavu_music_texts.h"
#include "services/music/mavu_music_player.h"
#include "services/music/mavu_track_record.h"
#include "theme/mavu_colors.h"
#include "theme/mavu_theme_controller.h"
#include "widgets/common/mavu_slider.h"
#include "widgets/common/mavu_snack_bar.h"

namespace {

// The arguments are taken by value because they must live in the coroutine's frame until the seek
// ends, possibly after the bar is gone.
QCoro::Task<> seekTo(QPointer<MavuMusicSeekBar> bar, MavuMusicSeekBar::Seek seek, qint64 value,
                     std::function<void()> done) {
  try {
    auto seeking = seek(value);
    co_await std::move(seeking);
  } catch (...) {
    if (bar && bar->isVisible()) {
      MavuSnackBar::show(bar,
                         mavuMusicText(QStringLiteral("Не удалось перейти к выбранной позиции")));
    }
  }
  // Runs after a failure as well, otherwise the bar would stay on a position that was not reached.
  // The callback uses the bar unchecked and relies on this test.
  if (bar) done();
}

QCoro::Task<> playerSeek(QPointer<MavuMusicPlayer> player, qint64 value) {
  if (!player) co_return;
  auto seeking = player->seek(std::chrono::milliseconds(value));
  co_await std::move(seeking);
}

}  // namespace

MavuMusicSeekBar::MavuMusicSeekBar(MavuMusicPlayer& player, bool compact, QWidget* parent)
    : MavuMusicSeekBar(
          player.mediaPlayer(),
          [guard = QPointer<MavuMusicPlayer>(&player)](qint64 value) {
            return playerSeek(guard, value);
          },
          compact, parent) {}

MavuMusicSeekBar::MavuMusicSeekBar(MavuMusicBackend& media, Seek seek, bool compact,
                                   QWidget* parent)
    : QWidget(parent), _media(&media), _seek(std::move(seek)) {
  setObjectName(QStringLiteral("musicSeekBar"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _slider = new MavuSlider(mavuMusicText(QStringLiteral("Позиция трека")));
  _slider->setObjectName(QStringLiteral("musicSeekSlider"));
  if (compact) _slider->setFixedHeight(20);
  column->addWidget(_slider);
  if (!compact) {
    auto* times = new QHBoxLayout;
    _value = new QLabel;
    _value->setObjectName(QStringLiteral("seekValue"));
    _duration = new QLabel;
    _duration->setObjectName(QStringLiteral("seekDuration"));
    times->addWidget(_value);
    times->addStretch(1);
    times->addWidget(_duration);
    column->addLayout(times);
    mavuOnThemeChange(this, [this] {
      const QString muted =
          QStringLiteral("color: %1;").arg(MavuColors::muted().name(QColor::HexArgb));
      _value->setStyleSheet(muted);
      _duration->setStyleSheet(muted);
    });
  }
  // Page keys move by 10 seconds and arrow keys by 5.
  _slider->setPageStep(10000);
  _slider->setSingleStep(5000);
  connect(_slider, &QAbstractSlider::sliderMoved, this, [this](int value) {
    _dragValue = value;
    display();
  });
  // A press and release without movement leaves no drag value, so the handle's own position is
  // used.
  connect(_slider, &QAbstractSlider::sliderReleased, this,
          [this] { commit(_dragValue.value_or(_slider->sliderPosition())); });
  // Arrow, page, Home and End keys move the value at once: each one commits.
  connect(_slider, &QAbstractSlider::actionTriggered, this, [this](int) {
    // Qt also reports this action for each step of a drag; without the check a drag would seek all
    // the way along and not once on release.
    if (_slider->isSliderDown()) return;
    // Qt emits actionTriggered after the slider position has changed but before the value has, so
    // value() would still be the old one here.
    const int value = _slider->sliderPosition();
    _dragValue = value;
    commit(value);
  });
  connect(&media, &MavuMusicBackend::positionChanged, this, &MavuMusicSeekBar::display);
  connect(&media, &MavuMusicBackend::durationChanged, this, &MavuMusicSeekBar::display);
  display();
}

void MavuMusicSeekBar::setControlsEnabled(bool enabled) {
  if (enabled == _controlsEnabled) return;
  _controlsEnabled = enabled;
  display();
}

void MavuMusicSeekBar::display() {
  if (!_media) return;
  const MavuMusicBackend& media = *_media;
  const qint64 duration = qMax<qint64>(0, media.duration().count());
  // At least 1, so the range is not empty while the duration is unknown; the slider is disabled
  // then.
  const qint64 maximum = qMax<qint64>(duration, 1);
  // Keeps the shown time within the track: with a duration of 180000, a reported position of
  // 180400 shows as 180000.
  const qint64 value = qBound<qint64>(0, _dragValue.value_or(media.position().count()), maximum);
  _slider->setEnabled(_controlsEnabled && duration > 0);
  // A range change makes Qt apply the value again, which during a drag could emit sliderMoved and
  // overwrite _dragValue from inside this method.
  const QSignalBlocker quiet(_slider);
  _slider->setRange(0, int(qMin<qint64>(maximum, INT_MAX)));
  // While the handle is held it follows the mouse, and only the texts are updated.
  if (!_slider->isSliderDown()) _slider->setValue(int(value));
  const QString valueText = mavuMusicTime(std::chrono::milliseconds(value));
  _slider->setAccessibleDescription(valueText);
  _slider->setToolTip(_dragValue ? valueText : QString());
  if (_value) {
    _value->setText(valueText);
    _duration->setText(mavuMusicTime(std::chrono::milliseconds(duration)));
  }
}

// Both texts are empty in compact mode, where the labels are not created.
QString MavuMusicSeekBar::valueText() const { return _value ? _value->text() : QString(); }
QString MavuMusicSeekBar::durationText() const { return _duration ? _duration->text() : QString(); }

void MavuMusicSeekBar::commit(qint64 value) {
  if (!_media || !_seek) return;
  QPointer<MavuMusicSeekBar> self(this);
  // A newer drag keeps its own value; only this one's is cleared.
  auto task = seekTo(self, _seek, value, [self, value] {
    // If 60000 is being sought and the user drags on to 90000, the end of the first seek finds
    // 90000 and leaves it in place.
    if (self->_dragValue == value) self->_dragValue.reset();
    self->display();
  });
  mavuLaunch(this, std::move(task), "Music seek");
}
