/*
 * Builds the player's settings as one scrolled column and wires its controls to the player or to
 * the callbacks in the inputs. Volume, speed and the player's own tracks are set directly, and the
 * fit goes to its callback, with the sheet left open; choosing a rendition or another dub closes
 * the sheet and then runs the callback. The rows that depend on the open file's tracks live in a
 * widget of their own, which is replaced when tracksChanged brings a different list; everything
 * else is built once. Handlers use the sheet as their connection context, so they end with it, and
 * they reach the player through a QPointer because it may be destroyed while the sheet is open.
 */
#include "screens/cinema/mavu_cinema_settings_sheet.h"

#include <QtCore/QPointer>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "services/cinema/mavu_cinema_track_labels.h"
#include "services/media_player/mavu_media_player.h"
#include "services/media_player/mavu_media_tracks.h"
#include "theme/cinema_colors.h"
#include "theme/mavu_colors.h"
#include "widgets/common/mavu_bottom_sheet.h"
#include "widgets/common/mavu_chip.h"
#include "widgets/common/mavu_flow_layout.h"
#include "widgets/common/mavu_form_widgets.h"
#include "widgets/common/mavu_icon_button.h"
#include "widgets/common/mavu_icons.h"
#include "widgets/common/mavu_slider.h"

namespace {

QLabel* heading(QWidget* parent, const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 600;")
                           .arg(CinemaColors::muted().name()));
  return label;
}

// One choice of a list: a title, an optional line below it, a check when chosen.
QPushButton* trackOption(QWidget* parent, const char* name, const QString& title,
                         const QString& subtitle, bool selected) {
  // Title and subtitle share the button's text as two lines, while the accessible name below is
  // the title alone.
  auto* option =
      new QPushButton(subtitle.isEmpty() ? title : title + QLatin1Char('\n') + subtitle, parent);
  option->setObjectName(QLatin1String(name));
  option->setAccessibleName(title);
  // A checkable button flips its state before clicked is emitted. Callers that don't put the
  // option in a button group must therefore set the state back in their handler.
  option->setCheckable(true);
  option->setChecked(selected);
  option->setFlat(true);
  const QColor accent = CinemaColors::accent();
  // The accent at 10 %.
  const QString chosen = QStringLiteral("rgba(%1, %2, %3, 26)")
                             .arg(accent.red())
                             .arg(accent.green())
                             .arg(accent.blue());
  // The 40 px of right padding keep long titles off the check: 20 px of icon plus the row's 12 px
  // margin take 32, which leaves a gap of 8.
  option->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 10px 40px 10px "
                                       "12px; border-radius: 12px; color: %1; }"
                                       "QPushButton:checked { background: %2; font-weight: "
                                       "800; } QPushButton:focus { border: 2px solid %3; }")
                            .arg(MavuColors::text().name(), chosen, CinemaColors::accent().name()));
  // The check at the row's end, in the accent, while it is the chosen one.
  auto* check = new QLabel(option);
  check->setObjectName(QStringLiteral("cinemaSettingsCheck"));
  check->setPixmap(mavuIcon(QStringLiteral("check"), CinemaColors::accent()).pixmap(20, 20));
  // Clicks on the check pass through to the button, so the whole row stays one target.
  check->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* row = new QHBoxLayout(option);
  row->setContentsMargins(0, 0, 12, 0);
  row->addStretch(1);
  row->addWidget(check, 0, Qt::AlignVCenter);
  // The first state is set by hand, since setChecked ran before toggled was connected. After that
  // toggled covers clicks, setChecked calls and a group unchecking the row alike.
  check->setVisible(selected);
  QObject::connect(option, &QAbstractButton::toggled, check, &QWidget::setVisible);
  return option;
}

// Keeps the real tracks of one kind, in their order. The pseudo ids "auto" and "no" are dropped,
// so an empty result means there is nothing to choose from and the caller can leave the section
// out.
QList<MavuMediaTrack> ofKind(const QList<MavuMediaTrack>& tracks, MavuMediaTrack::Kind kind) {
  QList<MavuMediaTrack> out;
  for (const MavuMediaTrack& track : tracks) {
    if (track.kind == kind && track.id != QLatin1String("auto") && track.id != QLatin1String("no"))
      out.append(track);
  }
  return out;
}

// The snapshot's id of the selected track of a kind: "no", "auto" or an id.
QString selectedId(MavuMediaPlayer* player, const QList<MavuMediaTrack>& tracks,
                   MavuMediaTrack::Kind kind) {
  // The player's own "no" or "auto" wins over the selected flags: under "auto" a track may be
  // flagged too, yet the row to check is the automatic one. Otherwise the flagged track's id is
  // used, and the raw value remains when no track of the kind is flagged.
  const QString value = mavuSelectedTrack(*player, kind);
  if (value == QLatin1String("no") || value == QLatin1String("auto")) return value;
  for (const MavuMediaTrack& track : tracks) {
    if (track.kind == kind && track.selected) return track.id;
  }
  return value;
}

// The quality, audio and subtitle choices, from the tracks the player has now.
void addTrackChoices(QWidget* part, MavuBottomSheet* sheet, MavuMediaPlayer* player,
                     const MavuCinemaSettingsInputs& inputs) {
  QWidget* content = part;
  auto* column = new QVBoxLayout(part);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  QPointer<MavuMediaPlayer> target(player);
  // Without a player the list is empty, which also skips the audio and subtitle sections; they
  // need that, because selectedId dereferences the player.
  const QList<MavuMediaTrack> tracks = player ? mavuMediaTracks(*player) : QList<MavuMediaTrack>{};
  // The quality: the dub's renditions when it has them, else the stream's
  // own video tracks by tier.
  const QList<MavuCinemaVideoTier> tiers =
      mavuCinemaVideoTiers(ofKind(tracks, MavuMediaTrack::Kind::Video));
  if (!inputs.renditions.isEmpty()) {
    column->addWidget(heading(content, "Качество видео"));
    const QList<CinemaRendition> sorted = mavuCinemaSortedRenditions(inputs.renditions);
    // Automatic means that the playing address is none of the fixed renditions. With renditions at
    // a and b, a stream at c checks "Авто", while a stream at b checks b's own row.
    const bool automatic =
        std::none_of(sorted.begin(), sorted.end(),
                     [&](const CinemaRendition& r) { return r.url == inputs.streamUrl; });
    if (sorted.size() >= 2) {
      QPushButton* option =
          trackOption(content, "cinemaSettingsQuality", QString::fromUtf8("Авто"), {}, automatic);
      // The address behind "Авто" is the current dub's own, found by its label. If no dub has that
      // label it stays empty, and a click only restores the check.
      std::optional<QString> adaptive;
      for (const CinemaDub& dub : inputs.dubs) {
        if (dub.rendition.label == inputs.dubLabel) {
          adaptive = dub.rendition.url;
          break;
        }
      }
      // These handlers copy what they need out of inputs, because the reference is not valid once
      // the sheet's setup or a rebuild has returned.
      QObject::connect(option, &QPushButton::clicked, sheet,
                       [sheet, option, automatic, adaptive, choose = inputs.onRendition] {
                         // These rows are in no button group, so the click's own toggle is undone
                         // first. Without this, clicking the chosen row would clear its check, and
                         // clicking another would show two checks when there is no callback to act
                         // on it.
                         option->setChecked(automatic);
                         if (!choose || !adaptive) return;
                         sheet->close();
                         choose(*adaptive);
                       });
      column->addWidget(option);
    }
    for (const CinemaRendition& rendition : sorted) {
      const bool selected = rendition.url == inputs.streamUrl;
      QPushButton* option = trackOption(content, "cinemaSettingsQuality",
                                        mavuCinemaQualityLabel(rendition.label), {}, selected);
      QObject::connect(option, &QPushButton::clicked, sheet,
                       [sheet, option, selected, choose = inputs.onRendition, url = rendition.url] {
                         // The same reset as for "Авто": the check keeps showing the stream that
                         // was playing when the row was built.
                         option->setChecked(selected);
                         if (!choose) return;
                         sheet->close();
                         choose(url);
                       });
      column->addWidget(option);
    }
  } else if (!tiers.isEmpty()) {
    column->addWidget(heading(content, "Качество видео"));
    const QString chosen = selectedId(player, tracks, MavuMediaTrack::Kind::Video);
    // A button group is exclusive by default: choosing a row unchecks the previous one, and
    // clicking the checked row leaves it checked. That is why the handlers of these rows only
    // select the track and never touch the check.
    auto* group = new QButtonGroup(sheet);
    if (tiers.size() >= 2) {
      QPushButton* option =
          trackOption(content, "cinemaSettingsQuality", QString::fromUtf8("По умолчанию"), {},
                      chosen == QLatin1String("auto"));
      group->addButton(option);
      QObject::connect(option, &QPushButton::clicked, sheet, [target] {
        if (target) mavuSelectTrack(*target, MavuMediaTrack::Kind::Video, QStringLiteral("auto"));
      });
      column->addWidget(option);
    }
    for (const MavuCinemaVideoTier& tier : tiers) {
      QPushButton* option = trackOption(content, "cinemaSettingsQuality", mavuCinemaTierTitle(tier),
                                        mavuCinemaTierSubtitle(tier), tier.track.id == chosen);
      group->addButton(option);
      QObject::connect(option, &QPushButton::clicked, sheet, [target, id = tier.track.id] {
        if (target) mavuSelectTrack(*target, MavuMediaTrack::Kind::Video, id);
      });
      column->addWidget(option);
    }
  }

  // The audio tracks of the stream that plays.
  const QList<MavuMediaTrack> audio = ofKind(tracks, MavuMediaTrack::Kind::Audio);
  if (!audio.isEmpty()) {
    // With two or more dubs the sheet already has a section headed "Озвучка" for them, so the
    // tracks inside the stream get a different heading. With fewer, this section takes that name.
    column->addWidget(heading(content, inputs.dubs.size() < 2 ? "Озвучка" : "Звуковая дорожка"));
    const QString chosen = selectedId(player, tracks, MavuMediaTrack::Kind::Audio);
    auto* group = new QButtonGroup(sheet);
    for (const MavuMediaTrack& track : mavuCinemaAudioOptions(audio, inputs.audioTracks, chosen)) {
      QPushButton* option = trackOption(content, "cinemaSettingsAudio",
                                        mavuCinemaAudioLabel(track, audio, inputs.audioTracks), {},
                                        track.id == chosen);
      group->addButton(option);
      QObject::connect(option, &QPushButton::clicked, sheet, [target, id = track.id] {
        if (target) mavuSelectTrack(*target, MavuMediaTrack::Kind::Audio, id);
      });
      column->addWidget(option);
    }
  }

  // The subtitles, with "off" first.
  const QList<MavuMediaTrack> subtitles = ofKind(tracks, MavuMediaTrack::Kind::Subtitle);
  if (!subtitles.isEmpty()) {
    column->addWidget(heading(content, "Субтитры"));
    const QString chosen = selectedId(player, tracks, MavuMediaTrack::Kind::Subtitle);
    auto* group = new QButtonGroup(sheet);
    // The helper captures by reference because it runs only during this build. The click handler
    // inside it outlives the build, so it copies the id and the guarded player pointer instead.
    const auto add = [&](const QString& title, const QString& id) {
      QPushButton* option = trackOption(content, "cinemaSettingsSubtitle", title, {}, id == chosen);
      group->addButton(option);
      QObject::connect(option, &QPushButton::clicked, sheet, [target, id] {
        if (target) mavuSelectTrack(*target, MavuMediaTrack::Kind::Subtitle, id);
      });
      column->addWidget(option);
    };
    // "no" is an id that ofKind filters out, so the off row has to be added here and can't appear
    // twice.
    add(QString::fromUtf8("Выключены"), QStringLiteral("no"));
    for (const MavuMediaTrack& track : subtitles) add(mavuCinemaSubtitleLabel(track), track.id);
  }
}

// The same tracks, whichever of them is selected.
bool sameTracks(const QList<MavuMediaTrack>& a, const QList<MavuMediaTrack>& b) {
  // With both end iterators given, std::equal returns false for lists of different length instead
  // of reading past the shorter one. Order counts: the same tracks rearranged are a change. The
  // selected flag is left out on purpose, as choosing a track must not rebuild the rows.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const MavuMediaTrack& x, const MavuMediaTrack& y) {
                      return x.kind == y.kind && x.id == y.id && x.title == y.title &&
                             x.language == y.language && x.width == y.width && x.height == y.height;
                    });
}

}  // namespace

QString mavuCinemaRateText(double rate) {
  // Format 'g' drops trailing zeros, so 1.25 stays "1.25" while 1.0 gives "1" and needs the ".0"
  // added. QString::number ignores the user's locale, which makes the search for a point reliable.
  QString text = QString::number(rate, 'g', 4);
  if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
  return text;
}

// The anchor must not be null, as its window's height is read below. The player may be: the volume
// then shows 100 %, no speed is checked, and the audio and subtitle sections are missing. The
// inputs are a snapshot, so later changes to the caller's data don't reach an open sheet.
MavuBottomSheet* showMavuCinemaSettings(QWidget* anchor, MavuMediaPlayer* player,
                                        MavuCinemaSettingsInputs inputs) {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("cinemaSettings"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(18, 8, 18, 18);
  column->setSpacing(8);
  auto* header = new QHBoxLayout;
  auto* title = new QLabel(QString::fromUtf8("Настройки плеера"), content);
  title->setStyleSheet(QStringLiteral("color: %1; font-size: 20px; font-weight: 800;")
                           .arg(MavuColors::text().name()));
  header->addWidget(title, 1);
  auto* close =
      new MavuIconButton(QStringLiteral("close"), QString::fromUtf8("Закрыть настройки"), content);
  close->setObjectName(QStringLiteral("cinemaSettingsClose"));
  header->addWidget(close);
  column->addLayout(header);
  auto* film = new QLabel(content);
  // The title is data, so it is shown literally; by default QLabel would interpret text that looks
  // like markup.
  film->setTextFormat(Qt::PlainText);
  film->setObjectName(QStringLiteral("cinemaSettingsTitle"));
  film->setText(inputs.title);
  film->setStyleSheet(QStringLiteral("color: %1;").arg(CinemaColors::muted().name()));
  column->addWidget(film);

  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  // The content follows the viewport's width, so it is laid out to fit and scrolls only when it is
  // too tall.
  scroll->setWidgetResizable(true);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidget(content);
  // The sheet is created before the controls below because it is the context object of their
  // connections.
  auto* sheet = new MavuBottomSheet(scroll, anchor);
  sheet->setObjectName(QStringLiteral("cinemaSettingsSheet"));
  QPointer<MavuMediaPlayer> target(player);

  // The device volume: this viewer's own, also in a room.
  column->addWidget(heading(content, "Громкость на устройстве"));
  auto* volumeRow = new QHBoxLayout;
  auto* slider = new MavuSlider(QString::fromUtf8("Громкость"), content);
  slider->setObjectName(QStringLiteral("cinemaSettingsVolume"));
  slider->setRange(0, 100);
  // The value is set before valueChanged is connected, so merely opening the sheet doesn't write a
  // volume back. A player volume of 130 is shown as 100 and stays 130 until the slider moves; 54.6
  // is shown as 55.
  slider->setValue(int(std::lround(std::clamp(player ? player->volume() : 100.0, 0.0, 100.0))));
  auto* percent = new QLabel(content);
  percent->setObjectName(QStringLiteral("cinemaSettingsVolumeValue"));
  percent->setStyleSheet(QStringLiteral("color: %1;").arg(MavuColors::text().name()));
  const auto showVolume = [percent, slider](int value) {
    percent->setText(QString::number(value) + QLatin1Char('%'));
    slider->setAccessibleDescription(percent->text());
  };
  // This first call fills the label, as no valueChanged reaches it before the connection below.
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
  // A viewer without control still sees the speed chips and which one is current, but they are
  // disabled, and this note says why.
  if (!inputs.canControl) {
    auto* note = new QLabel(QString::fromUtf8("Скоростью и позицией управляет ведущий"), content);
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
    // Speeds are compared with a tolerance because they are floating-point. A speed that is not on
    // offer, such as 1.1, leaves all chips unchecked.
    chip->setChecked(player && std::abs(player->speed() - rate) < 1e-9);
    chip->setEnabled(inputs.canControl);
    rates->layout()->addWidget(chip);
    rateChips.append(chip);
  }
  // The handlers are connected in a second pass because each copies rateChips. Connected while the
  // list was still growing, the first chip's handler would not know the later chips and could not
  // uncheck them.
  for (MavuChip* chip : rateChips) {
    // Chips were appended in the order of kMavuCinemaRates, so a chip's position is also the index
    // of its rate.
    const double rate = kMavuCinemaRates[rateChips.indexOf(chip)];
    QObject::connect(chip, &MavuChip::clicked, sheet, [target, rate, rateChips, chip] {
      // Keeps exactly one chip checked without a group. It also checks the clicked chip again if
      // the click had just turned it off.
      for (MavuChip* other : rateChips) other->setChecked(other == chip);
      if (target) target->setSpeed(rate);
    });
  }
  column->addWidget(rates);

  // The picture fit: always the viewer's own.
  column->addWidget(heading(content, "Изображение"));
  auto* fits = new QWidget(content);
  new MavuFlowLayout(fits, 8);
  QList<MavuChip*> fitChips;
  for (const MavuCinemaFit fit : {MavuCinemaFit::Contain, MavuCinemaFit::Cover}) {
    auto* chip = new MavuChip(fit == MavuCinemaFit::Contain ? QString::fromUtf8("Вписать")
                                                            : QString::fromUtf8("Заполнить экран"),
                              fits);
    chip->setObjectName(QStringLiteral("cinemaSettingsFit"));
    chip->setCheckable(true);
    chip->setChecked(fit == inputs.fit);
    fits->layout()->addWidget(chip);
    fitChips.append(chip);
  }
  for (MavuChip* chip : fitChips) {
    // Index 0 is Contain only because the loop above lists it first; the two places have to change
    // together.
    const MavuCinemaFit fit =
        fitChips.indexOf(chip) == 0 ? MavuCinemaFit::Contain : MavuCinemaFit::Cover;
    QObject::connect(chip, &MavuChip::clicked, sheet,
                     [fitChips, chip, fit, changed = inputs.onFitChanged] {
                       for (MavuChip* other : fitChips) other->setChecked(other == chip);
                       if (changed) changed(fit);
                     });
  }
  column->addWidget(fits);

  // The dubs: choosing another one closes the sheet and switches the stream.
  if (inputs.dubs.size() >= 2) {
    column->addWidget(heading(content, "Озвучка"));
    for (const CinemaDub& dub : inputs.dubs) {
      const bool selected = dub.rendition.label == inputs.dubLabel;
      QPushButton* option =
          trackOption(content, "cinemaSettingsDub", dub.rendition.label, {}, selected);
      QObject::connect(option, &QPushButton::clicked, sheet,
                       [sheet, option, selected, dub, choose = inputs.onDub] {
                         // As with the renditions, the toggle is undone: the check stays on the
                         // dub that was playing when the sheet opened. Clicking that dub does
                         // nothing more, and the sheet stays open.
                         option->setChecked(selected);
                         if (!choose || selected) return;
                         sheet->close();
                         choose(dub);
                       });
      column->addWidget(option);
    }
  }

  // What depends on the open file's tracks is rebuilt when they change
  // (renditions added after the start, a stream that brings its own).
  auto* tracksPart = new QWidget(content);
  column->addWidget(tracksPart);
  addTrackChoices(tracksPart, sheet, player, inputs);
  if (player) {
    // The list that the next tracksChanged is compared with.
    auto known = std::make_shared<QList<MavuMediaTrack>>(mavuMediaTracks(*player));
    // The handler owns its copy of tracksPart and updates it at each rebuild, hence mutable: the
    // next change has to replace the newest part, not the first one. The copied inputs stay as
    // they were at opening.
    QObject::connect(player, &MavuMediaPlayer::tracksChanged, sheet,
                     [sheet, target, inputs, known, column, content, tracksPart]() mutable {
                       if (!target) return;
                       QList<MavuMediaTrack> now = mavuMediaTracks(*target);
                       // A new selection alone keeps the choices (and the focus) where they are.
                       if (sameTracks(now, *known)) return;
                       *known = std::move(now);
                       auto* fresh = new QWidget(content);
                       // The old part's layout item comes back to be deleted here.
                       delete column->replaceWidget(tracksPart, fresh);
                       // The old part is deleted later, not at once, since the signal can arrive
                       // while one of its own rows is still handling the click that led to it.
                       tracksPart->deleteLater();
                       tracksPart = fresh;
                       addTrackChoices(fresh, sheet, target, inputs);
                       // Newly created widgets join the end of the tab order, so it is set again
                       // over the whole content after each rebuild.
                       mavuTabInReadingOrder(content);
                     });
  }
  column->addStretch(1);
  QObject::connect(close, &MavuIconButton::clicked, sheet, &MavuBottomSheet::close);
  QObject::connect(sheet, &MavuBottomSheet::closed, sheet, &QObject::deleteLater);
  // Sized to the content, up to 84 % of the window. In a window 1000 px high, a content hint of
  // 500 gives (500 + 40) / 1000 = 0.54; a hint of 1200 gives 1.24, is cut to 0.84, and the rest
  // scrolls. This has to come after the last row is added, or the hint is too small. The max
  // avoids a division by zero for a window without height.
  sheet->setHeightFraction(std::min(
      0.84, (content->sizeHint().height() + 40.0) / std::max(1, anchor->window()->height())));
  mavuTabInReadingOrder(content);
  sheet->open();
  close->setFocus(Qt::OtherFocusReason);
  return sheet;
}
