/*
 * Turns track and rendition data into the names and lists that the player's settings show.
 * Renditions, known by a text label, and video tracks, known by a pixel height, pass through the
 * same tier rounding, so 718 and 720 lines end up under one name. Naming an audio track takes the
 * whole track list, because an untitled track is matched to a description by its position; the
 * audio option list then uses those names as keys to merge duplicates. Nothing is stored between
 * calls except compiled patterns, so the functions can be called in any order.
 */
#include "services/cinema/mavu_cinema_track_labels.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>

namespace {

// Decodes the literal as UTF-8, which the Cyrillic words and the middle dot need; a Latin-1
// reading would turn each of their bytes into a character of its own.
QString ru(const char* text) { return QString::fromUtf8(text); }

}  // namespace

int mavuCinemaQualityTier(int height) {
  for (int tier : {2160, 1440, 1080, 720, 480, 360, 240}) {
    // The tiers lie far more than 4 apart, so at most one can match and their order does not
    // affect the result: 1078 gives 1080, while 1077 stays 1077.
    if (std::abs(height - tier) <= 2) return tier;
  }
  return height;
}

QString mavuCinemaQualityLabel(const QString& label) {
  // Anchored at both ends, so a label with anything besides the two numbers is returned as it is.
  static const QRegularExpression size(QStringLiteral("^(\\d+)x(\\d+)$"));
  const QRegularExpressionMatch match = size.match(label);
  if (match.hasMatch()) {
    const qint64 w = match.captured(1).toLongLong();
    const qint64 h = match.captured(2).toLongLong();
    const QString dimensions = match.captured(1) + QChar(0x00D7) + match.captured(2);
    // Wide pictures have fewer lines than 2160, so both sides are tested: 3840x1600 is named 4K,
    // while 2560x1600 becomes 1600p.
    if (w > 3799 && h > 1599) return ru("4K · ") + dimensions;
    // The height is capped at 2^30 before the cast, since a long run of digits can fit qint64 but
    // not int.
    return QString::number(mavuCinemaQualityTier(static_cast<int>(std::min<qint64>(h, 1 << 30)))) +
           QStringLiteral("p · ") + dimensions;
  }
  return label.isEmpty() ? ru("Оригинал") : label;
}

int mavuCinemaQualityHeight(const QString& label) {
  // Tested before the digits, so a 4K label ranks as 2160 even when the height written in it is
  // lower, such as 1600.
  if (label.toLower().contains(QLatin1String("4k"))) return 2160;
  // Digits count only before a "p" or at the end of the label. In "1280x718" the width is followed
  // by "x" and is passed over, so 718 is read and rounded to 720.
  static const QRegularExpression number(QStringLiteral("(\\d+)(?:p|$)"));
  int height = 0;
  bool found = false;
  for (auto it = number.globalMatch(label); it.hasNext();) {
    height = static_cast<int>(std::min<qint64>(it.next().captured(1).toLongLong(), 1 << 30));
    found = true;
  }
  return found ? mavuCinemaQualityTier(height) : 0;
}

QList<CinemaRendition> mavuCinemaSortedRenditions(QList<CinemaRendition> renditions) {
  std::stable_sort(renditions.begin(), renditions.end(),
                   [](const CinemaRendition& a, const CinemaRendition& b) {
                     // Labels without a readable height score 0 and so come last.
                     return mavuCinemaQualityHeight(a.label) > mavuCinemaQualityHeight(b.label);
                   });
  return renditions;
}

QString mavuCinemaShortLanguage(const QString& language) {
  const QString lower = language.toLower();
  if (lower == QLatin1String("rus")) return QStringLiteral("ru");
  if (lower == QLatin1String("eng")) return QStringLiteral("en");
  if (lower == QLatin1String("ukr")) return QStringLiteral("uk");
  return lower;
}

// Tries the most specific name first: the label of the description named like the title, then the
// title itself, then the label of the description at the same position, and last the language with
// the id. The id keeps two tracks of one language apart.
QString mavuCinemaAudioLabel(const MavuMediaTrack& track, const QList<MavuMediaTrack>& audioTracks,
                             const QList<MavuCinemaAudioDescription>& descriptions) {
  const QString title = track.title.trimmed();
  const QString code = mavuCinemaShortLanguage(track.language);
  if (!title.isEmpty()) {
    for (const MavuCinemaAudioDescription& description : descriptions) {
      if (description.name == title) {
        const QString& label = description.label;
        // A matching description without a label names the track by its title.
        return label.isEmpty() ? title : label;
      }
    }
    return title;
  }
  // Looked up by id, so the track may be a copy. When the list lacks it, the index equals the
  // list's size and the next check skips the match by position.
  const qsizetype index =
      std::find_if(audioTracks.begin(), audioTracks.end(),
                   [&](const MavuMediaTrack& other) { return other.id == track.id; }) -
      audioTracks.begin();
  const qsizetype n = descriptions.size();
  // The descriptions may repeat through the track list in whole rounds. With rus and eng described
  // and four tracks in the order rus, eng, rus, eng, the track at index 2 takes description 2 % 2
  // = 0. A single language out of step rules out the match for the whole list, as positions then
  // prove nothing.
  if (index < audioTracks.size() && n > 0 && audioTracks.size() % n == 0) {
    bool languagesMatch = true;
    for (qsizetype i = 0; i < audioTracks.size() && languagesMatch; ++i) {
      languagesMatch = mavuCinemaShortLanguage(audioTracks.at(i).language) ==
                       mavuCinemaShortLanguage(descriptions.at(i % n).language);
    }
    if (languagesMatch) {
      const QString& label = descriptions.at(index % n).label;
      if (!label.isEmpty()) return label;
    }
  }
  if (code == QLatin1String("ru")) return ru("Русский · ") + track.id;
  if (code == QLatin1String("en")) return ru("Английский · ") + track.id;
  if (code == QLatin1String("uk")) return ru("Украинский · ") + track.id;
  if (code.isEmpty()) return ru("Дорожка ") + track.id;
  return code + ru(" · ") + track.id;
}

QList<MavuMediaTrack> mavuCinemaAudioOptions(const QList<MavuMediaTrack>& audioTracks,
                                             const QList<MavuCinemaAudioDescription>& descriptions,
                                             const QString& selectedId) {
  QList<QString> keys;
  QList<MavuMediaTrack> options;
  for (const MavuMediaTrack& track : audioTracks) {
    const QString key =
        descriptions.isEmpty() ? track.id : mavuCinemaAudioLabel(track, audioTracks, descriptions);
    const qsizetype at = keys.indexOf(key);
    if (at < 0) {
      keys.append(key);
      options.append(track);
    } else if (track.id == selectedId) {
      // Replaced in place, so the option keeps its position: if tracks 1 and 3 share a label and 3
      // is selected, the first option becomes track 3.
      options[at] = track;
    }
  }
  return options;
}

QList<MavuCinemaVideoTier> mavuCinemaVideoTiers(const QList<MavuMediaTrack>& videoTracks) {
  QList<MavuCinemaVideoTier> tiers;
  for (const MavuMediaTrack& track : videoTracks) {
    // The track with this title counts as 480 whatever height it reports, so even a reported 0
    // passes the next check.
    const int height = track.title == QLatin1String("MAVU Vidora 480p") ? 480 : track.height;
    if (height < 1 || track.image || track.albumArt) continue;
    const int tier = mavuCinemaQualityTier(height);
    auto kept = std::find_if(tiers.begin(), tiers.end(),
                             [tier](const MavuCinemaVideoTier& t) { return t.tier == tier; });
    // A track of 718 opens tier 720 and a later one of 720 replaces it. Further 720 tracks change
    // nothing, because the kept height then equals the tier.
    if (kept == tiers.end()) {
      tiers.append({tier, height, track});
    } else if (height == tier && kept->height != tier) {
      *kept = {tier, height, track};
    }
  }
  std::stable_sort(
      tiers.begin(), tiers.end(),
      [](const MavuCinemaVideoTier& a, const MavuCinemaVideoTier& b) { return a.tier > b.tier; });
  return tiers;
}

QString mavuCinemaTierTitle(const MavuCinemaVideoTier& tier) {
  // The width lets a wide picture count as 4K: 3840x1600 has tier 1600 and is titled "4K · 1600p".
  const bool uhd = tier.tier >= 2160 || (tier.track.width >= 3800 && tier.tier >= 1600);
  return (uhd ? ru("4K · ") : QString()) + QString::number(tier.tier) + QLatin1Char('p');
}

QString mavuCinemaTierSubtitle(const MavuCinemaVideoTier& tier) {
  // Uses the height the track itself reports, not the tier entry's height, which may have been set
  // to 480 by title. An unknown height gives no subtitle.
  const int own = tier.track.height;
  if (own <= 0 || own == tier.tier) return {};
  return ru("Фактическое разрешение потока · ") + QString::number(own) + QLatin1Char('p');
}

QString mavuCinemaSubtitleLabel(const MavuMediaTrack& track) {
  if (!track.title.isEmpty()) return track.title;
  if (!track.language.isEmpty()) return track.language;
  return ru("Субтитры ") + track.id;
}
