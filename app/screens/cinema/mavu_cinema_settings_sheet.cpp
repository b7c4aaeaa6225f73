#include "screens/cinema/mavu_cinema_settings_sheet.h"

#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "services/media_player/mavu_media_player.h"
#include "theme/cinema_colors.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_flow_layout.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_slider.h"

namespace {

QString ru(const char* text) { return QString::fromUtf8(text); }

QLabel* heading(QWidget* parent, const char* text) {
  auto* label = new QLabel(ru(text), parent);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 600;")
                           .arg(CinemaColors::muted().name()));
  return label;
}

}  // namespace

QString mavuCinemaRateText(double rate) {
  QString text = QString::number(rate, 'g', 4);
  if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
  return text;
}

MavuBottomSheet* showMavuCinemaSettings(QWidget* anchor, MavuMediaPlayer* player,
                                        MavuCinemaSettingsInputs inputs) {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("cinemaSettings"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(18, 8, 18, 18);
  column->setSpacing(8);
  auto* header = new QHBoxLayout;
  auto* title = new QLabel(ru("Настройки плеера"), content);
  title->setStyleSheet(QStringLiteral("color: %1; font-size: 20px; font-weight: 800;")
                           .arg(MavuColors::text().name()));
  header->addWidget(title, 1);
  auto* close = new MavuIconButton(QStringLiteral("close"), ru("Закрыть настройки"), content);
  close->setObjectName(QStringLiteral("cinemaSettingsClose"));
  header->addWidget(close);
  column->addLayout(header);
  auto* film = new QLabel(content);
  film->setTextFormat(Qt::PlainText);
  film->setObjectName(QStringLiteral("cinemaSettingsTitle"));
  film->setText(inputs.title);
  film->setStyleSheet(QStringLiteral("color: %1;").arg(CinemaColors::muted().name()));
  column->addWidget(film);

  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidget(content);
  auto* sheet = new MavuBottomSheet(scroll, anchor);
  sheet->setObjectName(QStringLiteral("cinemaSettingsSheet"));
  QPointer<MavuMediaPlayer> target(player);

  // The device volume: this viewer's own, also in a room.
  column->addWidget(heading(content, "Громкость на устройстве"));
  auto* volumeRow = new QHBoxLayout;
  auto* slider = new MavuSlider(ru("Громкость"), content);
  slider->setObjectName(QStringLiteral("cinemaSettingsVolume"));
  slider->setRange(0, 100);
  slider->setValue(int(std::lround(std::clamp(player ? player->volume() : 100.0, 0.0, 100.0))));
  auto* percent = new QLabel(content);
  percent->setObjectName(QStringLiteral("cinemaSettingsVolumeValue"));
  percent->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::text().name()));
  const auto showVolume = [percent, slider](int value) {
    percent->setText(QString::number(value) + QLatin1Char('%'));
    slider->setAccessibleDescription(percent->text());
  };
  showVolume(slider->value());
  QObject::connect(slider, &QAbstractSlider::valueChanged, sheet, [target, showVolume](int value) {
    showVolume(value);
    if (target) target->setVolume(value);
  });
  volumeRow->addWidget(slider, 1);
  volumeRow->addWidget(percent);
  column->addLayout(volumeRow);

  // The speed: only for who controls playback.
  column->addWidget(heading(content, "Скорость воспроизведения"));
  if (!inputs.canControl) {
    auto* note = new QLabel(ru("Скоростью и позицией управляет ведущий"), content);
    note->setObjectName(QStringLiteral("cinemaSettingsFollower"));
    note->setStyleSheet(QStringLiteral("color: %1;").arg(CinemaColors::muted().name()));
    column->addWidget(note);
  }
  auto* rates = new QWidget(content);
  new MavuFlowLayout(rates, 8);
  QList<MavuChip*> rateChips;
  for (double rate : kMavuCinemaRates) {
    auto* chip = new MavuChip(mavuCinemaRateText(rate) + QStringLiteral("×"), rates);
    chip->setObjectName(QStringLiteral("cinemaSettingsRate"));
    chip->setCheckable(true);
    chip->setChecked(player && std::abs(player->speed() - rate) < 1e-9);
    chip->setEnabled(inputs.canControl);
    rates->layout()->addWidget(chip);
    rateChips.append(chip);
  }
  for (MavuChip* chip : rateChips) {
    const double rate = kMavuCinemaRates[rateChips.indexOf(chip)];
    QObject::connect(chip, &MavuChip::clicked, sheet, [target, rate, rateChips, chip] {
      for (MavuChip* other : rateChips) other->setChecked(other == chip);
      if (target) target->setSpeed(rate);
    });
  }
  column->addWidget(rates);

  // The quality: one option per rendition of the dub that plays.
  if (!inputs.renditions.isEmpty() && inputs.onRendition) {
    column->addWidget(heading(content, "Качество видео"));
    for (const CinemaRendition& rendition : inputs.renditions) {
      auto* option =
          new QPushButton(rendition.label.isEmpty() ? ru("Оригинал") : rendition.label, content);
      option->setObjectName(QStringLiteral("cinemaSettingsQuality"));
      option->setCheckable(true);
      option->setChecked(rendition.url == inputs.streamUrl);
      option->setFlat(true);
      option->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 10px 12px; "
                                           "border-radius: 10px; color: %1; }"
                                           "QPushButton:checked { background: %2; font-weight: "
                                           "800; } QPushButton:focus { border: 2px solid %3; }")
                                .arg(MavuColors::text().name(), CinemaColors::control().name(),
                                     CinemaColors::accent().name()));
      QObject::connect(option, &QPushButton::clicked, sheet,
                       [sheet, choose = inputs.onRendition, url = rendition.url] {
                         sheet->close();
                         choose(url);
                       });
      column->addWidget(option);
    }
  }
  column->addStretch(1);
  QObject::connect(close, &MavuIconButton::clicked, sheet, &MavuBottomSheet::close);
  QObject::connect(sheet, &MavuBottomSheet::closed, sheet, &QObject::deleteLater);
  sheet->setHeightFraction(std::min(
      0.84, (content->sizeHint().height() + 40.0) / std::max(1, anchor->window()->height())));
  mavuTabInReadingOrder(content);
  sheet->open();
  close->setFocus(Qt::OtherFocusReason);
  return sheet;
}
