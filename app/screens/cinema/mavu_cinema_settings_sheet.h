// The player's settings sheet: the device volume, the speed (only for who
// controls playback) and the video quality among the dub's renditions.
#pragma once

#include <QtCore/QString>

#include <functional>

#include "services/cinema/mavu_cinema_source.h"

class MavuBottomSheet;
class MavuMediaPlayer;
class QWidget;

struct MavuCinemaSettingsInputs {
  QString title;
  bool canControl = true;
  QList<CinemaRendition> renditions;
  QString streamUrl;
  // A chosen rendition's address; none: quality is not offered.
  std::function<void(const QString& url)> onRendition;
};

// The rates offered, and a rate in its shortest form with at least one
// decimal: "0.5", "0.75", "1.0", "2.0".
inline constexpr double kMavuCinemaRates[] = {0.5, 0.75, 1.0, 1.25, 1.5, 2.0};
QString mavuCinemaRateText(double rate);

// Opens the sheet over `anchor`'s window; it deletes itself once closed.
MavuBottomSheet* showMavuCinemaSettings(QWidget* anchor, MavuMediaPlayer* player,
                                        MavuCinemaSettingsInputs inputs);
