/*
 * Loads tracks through the given loader and filters them by search text and excluded ids. A
 * request emits changed when it starts and when it ends, and a new search text emits it too;
 * listeners then read the flags and matching(). The filter is worked out at each call and leaves
 * `_published` as it was loaded.
 */
#include "screens/music/mavu_listening_picker_state.h"

#include <QtCore/QPointer>

#include "base/mavu_launch.h"
#include "screens/music/mavu_music_texts.h"

MavuListeningPickerState::MavuListeningPickerState(Loader loader, MavuListeningPickerMode mode,
                                                   QSet<QString> excluded, QObject* parent)
    : QObject(parent), _loader(std::move(loader)), _mode(mode), _excluded(std::move(excluded)) {}

MavuListeningPickerState::Loader MavuListeningPickerState::libraryOf(MavuMusicOperations music) {
  // The loader holds its own copy of `music`, so that it can be called again for a retry.
  return [music]() mutable { return music.musicLibraryTracks(); };
}

void MavuListeningPickerState::setSearch(const QString& text) {
  if (text == _search) return;
  _search = text;
  Q_EMIT changed();
}

void MavuListeningPickerState::load() {
  // request() sets `_loading` before it first suspends, so a second call made during the wait ends
  // here.
  if (_loading) return;
  mavuLaunch(this, request(), "listening picker library");
}

QCoro::Task<> MavuListeningPickerState::request() {
  // The state may be deleted during the wait; no member is touched after it until `self` has been
  // checked.
  QPointer<MavuListeningPickerState> self(this);
  _loading = true;
  _failed = false;
  Q_EMIT changed();
  QList<MavuTrackRecord> published;
  bool failed = false;
  try {
    auto loading = _loader();
    const QList<MavuTrackRecord> tracks = co_await std::move(loading);
    for (const MavuTrackRecord& track : tracks) {
      if (track.isPublished() && MavuTrackRecord::isServiceId(track.id())) published.append(track);
    }
  } catch (...) {
    failed = true;
  }
  if (!self) co_return;
  _loading = false;
  _failed = failed;
  // After a failure the tracks of the last good load are kept.
  if (!failed) _published = std::move(published);
  Q_EMIT changed();
}

QString MavuListeningPickerState::normalised(const QString& text) {
  QString out = text.trimmed().toLower();
  // Lower-casing comes first, so one replacement covers both cases: " Ёлка " becomes "елка".
  out.replace(u'ё', u'е');
  return out;
}

bool MavuListeningPickerState::matches(const MavuTrackRecord& track,
                                       const QString& normalisedSearch) {
  if (normalisedSearch.isEmpty()) return true;
  // Joined with spaces, so a search can run across fields: title "Rain" by "North" is found by
  // "rain north", but not by "north rain".
  const QString text =
      track.title() + QLatin1Char(' ') + track.artist() + QLatin1Char(' ') + track.album();
  return normalised(text).contains(normalisedSearch);
}

QList<MavuTrackRecord> MavuListeningPickerState::matching() const {
  const QString search = normalised(_search);
  QList<MavuTrackRecord> out;
  for (const MavuTrackRecord& track : _published) {
    if (_excluded.contains(track.id()) || !matches(track, search)) continue;
    out.append(track);
  }
  return out;
}

// Reached with no match, a published track that is not excluded means the search hid it. With two
// tracks, one of them excluded, the text is "Треки не найдены"; with both excluded it is the last
// one.
QString MavuListeningPickerState::emptyText() const {
  if (_published.isEmpty()) return mavuMusicText(QStringLiteral("Нет опубликованных треков"));
  for (const MavuTrackRecord& track : _published) {
    if (!_excluded.contains(track.id())) return mavuMusicText(QStringLiteral("Треки не найдены"));
  }
  return mavuMusicText(QStringLiteral("Все доступные треки уже выбраны"));
}

QString MavuListeningPickerState::title() const {
  switch (_mode) {
    case MavuListeningPickerMode::change:
      return mavuMusicText(QStringLiteral("Сменить трек"));
    case MavuListeningPickerMode::enqueue:
      return mavuMusicText(QStringLiteral("Добавить в очередь"));
    case MavuListeningPickerMode::open:
      break;
  }
  return mavuMusicText(QStringLiteral("Слушать вместе"));
}
