// The player's settings sheet: the device volume, the speed (only for who
// controls playback), the picture fit, the dub, the video quality (the dub's
// renditions, else the stream's own video tracks), the audio track and the
// subtitles.
#pragma once

#include <QtCore/QString>

#include <functional>

#include "services/cinema/mavu_cinema_source.h"
#include "services/cinema/mavu_movie_records.h"

class MavuBottomSheet;
class MavuMediaPlayer;
class QWidget;

// How the picture fills the view: whole ("Вписать") or cropped to fill it.
enum class MavuCinemaFit { Contain, Cover };

struct MavuCinemaSettingsInputs {
  QString title;
  bool canControl = true;
  QList<CinemaRendition> renditions;
  QString streamUrl;
  // A chosen rendition's address; none: choosing one does nothing.
  std::function<void(const QString& url)> onRendition;
  MavuCinemaFit fit = MavuCinemaFit::Contain;
  std::function<void(MavuCinemaFit fit)> onFitChanged;
  QList<CinemaDub> dubs;
  QString dubLabel;
  // A chosen dub; none: choosing one does nothing.
  std::function<void(const CinemaDub& dub)> onDub;
  // The playback's descriptions of the default dub's audio tracks.
  QList<MavuCinemaAudioDescription> audioTracks;
};

// The rates offered, and a rate in its shortest form with at least one
// decimal: "0.5", "0.75", "1.0", "2.0".
inline constexpr double kMavuCinemaRates[] = {0.5, 0.75, 1.0, 1.25, 1.5, 2.0};
QString mavuCinemaRateText(double rate);

// Opens the sheet over `anchor`'s window; it deletes itself once closed.
MavuBottomSheet* showMavuCinemaSettings(QWidget* anchor, MavuMediaPlayer* player,
                                        MavuCinemaSettingsInputs inputs);
