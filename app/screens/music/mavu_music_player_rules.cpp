/*
 * Derives what the player screens display from the player, a track record or the library,
 * returning plain strings, lists and a link. The functions change nothing and keep nothing between
 * calls, so a caller asks again after a change. Texts in the queue, count, repeat and sleep
 * functions pass through mavuMusicText().
 */
#include "screens/music/mavu_music_player_rules.h"

#include <algorithm>
#include <cmath>

#include "screens/music/mavu_music_texts.h"
#include "services/music/mavu_music_library.h"
#include "services/music/mavu_music_player.h"
#include "services/music/mavu_track_record.h"

#ifndef MAVU_MUSIC_SEARCH_HOST
// A build may define another host. It has to be a string literal, because it is joined to the
// literals beside it at compile time.
#define MAVU_MUSIC_SEARCH_HOST "open.spotify.com"
#endif

MavuMusicQueueView MavuMusicQueueView::of(const MavuMusicPlayer& player) {
  MavuMusicQueueView view;
  view.order = player.queueIndices();
  // With order [4, 2, 7] and index 2 the position is 1, the offset 2 and upcoming [7]. An index
  // missing from the queue gives -1, so the offset is 0 and mid() returns the whole queue.
  view.currentPosition = int(view.order.indexOf(player.index()));
  view.offset = view.currentPosition + 1;
  view.upcoming = view.order.mid(view.offset);
  return view;
}

QString mavuMusicTrackCount(int count) {
  // The added 100 keeps a negative remainder in range: -3 becomes 97. A count of 112 gives 12
  // here, which keeps «треков» although its last digit is 2; 22 gives «трека».
  const int hundreds = ((count % 100) + 100) % 100;
  const int tens = ((count % 10) + 10) % 10;
  QString word = QStringLiteral("треков");
  if (hundreds < 11 || hundreds > 14) {
    if (tens == 1) {
      word = QStringLiteral("трек");
    } else if (tens >= 2 && tens <= 4) {
      word = QStringLiteral("трека");
    }
  }
  return QString::number(count) + QLatin1Char(' ') + mavuMusicText(word);
}

QString mavuMusicRepeatText(bool repeatOne, bool repeatAll) {
  if (repeatOne) return mavuMusicText(QStringLiteral("Повтор одного трека"));
  if (repeatAll) return mavuMusicText(QStringLiteral("Повтор очереди"));
  return mavuMusicText(QStringLiteral("Повтор выключен"));
}

bool mavuMusicSleepActive(const MavuMusicPlayer& player) {
  return player.sleepUntil().has_value() || player.stopAfterTrack();
}

QString mavuMusicSleepStatus(const MavuMusicPlayer& player, const QDateTime& now) {
  // Tested first, so stopping after the track wins over a set end time.
  if (player.stopAfterTrack()) {
    return mavuMusicText(QStringLiteral("Остановится после текущего трека"));
  }
  if (!player.sleepUntil()) return mavuMusicText(QStringLiteral("Когда остановить музыку?"));
  // A timer past its end whose firing is still queued reads 0:00.
  const qint64 left = qMax<qint64>(0, now.msecsTo(*player.sleepUntil()));
  return mavuMusicText(QStringLiteral("Осталось ")) +
         mavuMusicTime(std::chrono::milliseconds(left));
}

QString mavuMusicArtistLine(const MavuTrackRecord& track) {
  const QString artist = track.artist();
  return artist.isEmpty() ? mavuMusicText(QStringLiteral("Исполнитель не указан")) : artist;
}

QStringList mavuMusicInfoLines(const MavuTrackRecord& record) {
  QStringList lines;
  for (const std::optional<QString>& value :
       {record.artistText(), record.albumText(), record.yearText(), record.genreText(),
        record.descriptionText()}) {
    if (value && !value->trimmed().isEmpty()) lines.append(*value);
  }
  return lines;
}

QString mavuMusicSearchText(const MavuTrackRecord& record) {
  QStringList parts{record.artistText().value_or(QString()).trimmed(),
                    record.hasTitle() ? record.titleText().value_or(QString()).trimmed()
                                      : record.title().trimmed()};
  // Without this a missing artist would leave a blank before the title.
  parts.removeAll(QString());
  return parts.join(QLatin1Char(' '));
}

QUrl mavuMusicSearchLink(const QString& text) {
  // One segment: a slash in the text ("AC/DC") is encoded, not a new segment.
  const QByteArray address = QByteArrayLiteral("https://" MAVU_MUSIC_SEARCH_HOST "/search/") +
                             QUrl::toPercentEncoding(text);
  return QUrl::fromEncoded(address, QUrl::StrictMode);
}

QStringList mavuMusicSaveRows(const MavuMusicLibrary& library) {
  const QString builtIn = MavuMusicLibrary::kMyMusic.toLower();
  QStringList rows;
  for (const auto& [name, ids] : library.playlists()) {
    if (name.toLower() != builtIn) rows.append(name);
  }
  return rows;
}

QString mavuMusicUploadStatus(double fraction) {
  // Written as a negation so that NaN, which compares false, also lands here and does not reach
  // lround(). Below 1 the text can already read 100%: 0.996 rounds up.
  if (!(fraction < 1.0)) return QStringLiteral("Проверяем аудиозапись на копии…");
  const long percent = std::lround(std::clamp(fraction, 0.0, 1.0) * 100);
  return QStringLiteral("Загрузка ") + QString::number(percent) + QStringLiteral("%");
}
