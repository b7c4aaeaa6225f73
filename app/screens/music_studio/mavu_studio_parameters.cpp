/*
 * Builds the length and variant controls once, then keeps them as a view of the form held in the
 * shared screen state. A click or drag goes to the state through setDuration() or setVariants(),
 * and the handlers leave the other widgets alone. sync() carries values the other way, reading the
 * duration, the maximum, the variant count and the sending flag, so it has to run after the state
 * changes. The _syncing flag keeps the two directions apart for the slider.
 */
#include "screens/music_studio/mavu_studio_parameters.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "screens/music_studio/mavu_music_studio_screen_state.h"
#include "services/music/mavu_song_phases.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_flow_layout.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_slider.h"
#include "widgets/studio/studio_section_title.h"

namespace {

// Lengths in seconds. sync() hides those above the state's maximum: with a maximum of 120, the
// chips for 180 and 420 disappear.
constexpr int kChipSeconds[] = {30, 60, 120, 180, 420};

}  // namespace

MavuStudioParameters::MavuStudioParameters(MavuMusicStudioScreenState& state, QWidget* parent)
    : QWidget(parent), _state(state) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(
      new StudioSectionTitle(QStringLiteral("timer"), QStringLiteral("Параметры создания"), this));
  _remixNote = new QLabel(
      QStringLiteral("Используется начало песни-основы до выбранной длительности. Короткая основа "
                     "дополняется до этой длины."),
      this);
  _remixNote->setWordWrap(true);
  column->addWidget(_remixNote);

  auto* lengthRow = new QHBoxLayout;
  _durationLine = new QLabel(this);
  lengthRow->addWidget(_durationLine, 1);
  _shorter =
      new MavuIconButton(QStringLiteral("remove"), QStringLiteral("Уменьшить на 10 секунд"), this);
  _longer =
      new MavuIconButton(QStringLiteral("add"), QStringLiteral("Увеличить на 10 секунд"), this);
  lengthRow->addWidget(_shorter);
  lengthRow->addWidget(_longer);
  column->addLayout(lengthRow);
  // The handler adds no bound of its own. sync() turns this button off at 30 and the longer one at
  // the state's maximum.
  connect(_shorter, &QAbstractButton::clicked, this,
          [this] { _state.setDuration(_state.form().duration - kStep); });
  connect(_longer, &QAbstractButton::clicked, this,
          [this] { _state.setDuration(_state.form().duration + kStep); });

  auto* chips = new QWidget(this);
  auto* flow = new MavuFlowLayout(chips);
  for (int seconds : kChipSeconds) {
    auto* chip = new MavuChip(mavuSongTimeLabel(seconds), chips);
    chip->setCheckable(true);
    // sync() reads this property back to compare the chip with the form's duration and the
    // maximum.
    chip->setProperty("seconds", seconds);
    connect(chip, &QAbstractButton::clicked, this,
            [this, seconds] { _state.setDuration(seconds); });
    flow->addWidget(chip);
    _durations.append(chip);
  }
  column->addWidget(chips);

  _sliderRow = new QWidget(this);
  auto* sliderColumn = new QVBoxLayout(_sliderRow);
  sliderColumn->setContentsMargins(0, 0, 0, 0);
  _slider = new MavuSlider(QStringLiteral("Длительность"), _sliderRow);
  _slider->setSingleStep(kStep);
  _slider->setPageStep(kStep * 6);
  sliderColumn->addWidget(_slider);
  auto* ends = new QHBoxLayout;
  ends->addWidget(new QLabel(QStringLiteral("30 с"), _sliderRow));
  ends->addStretch(1);
  _sliderEnd = new QLabel(_sliderRow);
  ends->addWidget(_sliderEnd);
  sliderColumn->addLayout(ends);
  column->addWidget(_sliderRow);
  connect(_slider, &QAbstractSlider::valueChanged, this, [this](int value) {
    if (_syncing) return;
    // A drag can stop between steps, so the value is rounded to the nearest ten, halves going up:
    // 44 gives 49 / 10 * 10 = 40, and 45 gives 50 / 10 * 10 = 50.
    const int stepped = (value + kStep / 2) / kStep * kStep;
    _state.setDuration(stepped);
  });

  auto* variants = new QHBoxLayout;
  _one = new MavuChip(QStringLiteral("1 вариант"), this);
  _two = new MavuChip(QStringLiteral("2 варианта"), this);
  for (MavuChip* chip : {_one, _two}) {
    chip->setCheckable(true);
    variants->addWidget(chip);
  }
  variants->addStretch(1);
  column->addLayout(variants);
  connect(_one, &QAbstractButton::clicked, this, [this] { _state.setVariants(1); });
  connect(_two, &QAbstractButton::clicked, this, [this] { _state.setVariants(2); });

  auto* mastering =
      new QLabel(QStringLiteral("Мастеринг аудио\nСтерео MP3 · 48 кГц · 320 кбит/с"), this);
  mastering->setTextFormat(Qt::PlainText);
  column->addWidget(mastering);
  // sync() touches the widgets built above, so it can run only once they exist.
  sync();
}

void MavuStudioParameters::sync() {
  // setRange() and setValue() below can both emit valueChanged. The flag makes the slider's
  // handler ignore them, or they would go to the state as if the user had picked them.
  _syncing = true;
  const bool sending = _state.sending();
  const int duration = _state.form().duration;
  const int maximum = _state.maxDuration();
  _remixNote->setVisible(_state.form().remixing);
  _durationLine->setText(QStringLiteral("Длительность · ") + mavuSongTimeLabel(duration));
  _shorter->setEnabled(!sending && duration > 30);
  _longer->setEnabled(!sending && duration < maximum);
  for (MavuChip* chip : std::as_const(_durations)) {
    const int seconds = chip->property("seconds").toInt();
    chip->setVisible(seconds <= maximum);
    // A length between the presets, such as 50, leaves every chip unchecked.
    chip->setChecked(seconds == duration);
    chip->setEnabled(!sending);
  }
  // With a maximum of 30 the slider would have a single position, so the whole row goes.
  _sliderRow->setVisible(maximum > 30);
  // The range goes first because a slider clamps its value to the current range. When the maximum
  // grows from 120 to 420 and the duration is 180, calling setValue() first would stop at 120.
  _slider->setRange(30, maximum);
  _slider->setValue(duration);
  _slider->setEnabled(!sending);
  _slider->setAccessibleDescription(mavuSongTimeLabel(duration));
  _sliderEnd->setText(mavuSongTimeLabel(maximum));
  _one->setChecked(_state.form().variants == 1);
  _two->setChecked(_state.form().variants == 2);
  _two->setVisible(_state.canUseTwo());
  _one->setEnabled(!sending);
  _two->setEnabled(!sending);
  _syncing = false;
}
