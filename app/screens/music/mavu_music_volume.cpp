/*
 * Ties a slider and a mute button to the player's volume in both directions. A slider move starts
 * a send, which counts itself as pending until the player has finished; the backend's notices lead
 * to display, which reads the volume back. While a send is pending or the handle is held, display
 * leaves the slider's position alone, and the last send to finish brings it back in line with the
 * player.
 */
#include "screens/music/mavu_music_volume.h"

#include <QtWidgets/QHBoxLayout>

#include <cmath>
#include <exception>

#include "base/mavu_launch.h"
#include "screens/music/mavu_music_texts.h"
#include "services/music/mavu_music_player.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_slider.h"

namespace {

// A volume of 63.5 rounds to 64, and one beyond the range is cut to 0 or 100.
int shownVolume(MavuMusicPlayer& player) {
  const double volume = player.mediaPlayer().volume();
  return qBound(0, std::isfinite(volume) ? int(std::lround(volume)) : 100, 100);
}

}  // namespace

MavuMusicVolume::MavuMusicVolume(MavuMusicPlayer& player, QWidget* parent)
    : QWidget(parent), _player(&player) {
  setObjectName(QStringLiteral("musicVolume"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  _mute = new MavuIconButton(QStringLiteral("volume_up"),
                             mavuMusicText(QStringLiteral("Выключить звук")));
  _mute->setObjectName(QStringLiteral("volumeMute"));
  _slider = new MavuSlider(mavuMusicText(QStringLiteral("Громкость")));
  _slider->setObjectName(QStringLiteral("volumeSlider"));
  _slider->setRange(0, 100);
  _slider->setSingleStep(5);
  _slider->setPageStep(10);
  row->addWidget(_mute);
  row->addWidget(_slider, 1);
  connect(_mute, &QAbstractButton::clicked, this, [this] {
    if (_player) mavuLaunch(_player, _player->toggleMute(), "Music mute");
  });
  connect(_slider, &QAbstractSlider::valueChanged, this, [this](int value) {
    if (_player) mavuLaunch(this, send(value), "Music volume");
  });
  connect(&player.mediaPlayer(), &MavuMusicBackend::volumeChanged, this, &MavuMusicVolume::display);
  display();
}

QCoro::Task<> MavuMusicVolume::send(int value) {
  QPointer<MavuMusicVolume> self(this);
  // The local copy keeps the coroutine from reading a member after the widget has gone.
  QPointer<MavuMusicPlayer> player = _player;
  ++_pending;
  std::exception_ptr failure;
  try {
    auto setting = player->setVolume(value);
    co_await std::move(setting);
  } catch (...) {
    // Kept rather than rethrown at once, so a failed change also lowers the count and refreshes
    // the slider.
    failure = std::current_exception();
  }
  // Three quick steps make the count 3; the first two to finish leave 2 and 1, and only the third
  // redraws. If the widget is gone, the count is not touched.
  if (self && --_pending == 0) display();
  if (failure) std::rethrow_exception(failure);
}

QString MavuMusicVolume::valueText() const {
  return mavuMusicText(QStringLiteral("Громкость ")) + QString::number(_slider->value()) +
         QLatin1Char('%');
}

void MavuMusicVolume::display() {
  if (!_player) return;
  const int volume = shownVolume(*_player);
  {
    // Without the blocker, setValue would emit valueChanged and send the backend's own volume back
    // to it.
    const QSignalBlocker quiet(_slider);
    if (!_slider->isSliderDown() && _pending == 0) _slider->setValue(volume);
  }
  const QString label = valueText();
  _slider->setAccessibleDescription(label);
  _slider->setToolTip(label);
  // Taken from the slider, not the player, so the icon agrees with the percentage in the label.
  const bool muted = _slider->value() == 0;
  _mute->setIconName(muted ? QStringLiteral("volume_off") : QStringLiteral("volume_up"));
  const QString tip =
      mavuMusicText(muted ? QStringLiteral("Включить звук") : QStringLiteral("Выключить звук"));
  _mute->setToolTip(tip);
  _mute->setAccessibleName(tip);
}
