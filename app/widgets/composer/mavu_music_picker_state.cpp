/*
 * Keeps a list of entries, a search query and one selected id, and announces their changes through
 * changed(). load() numbers each attempt and launches run(), which stores the loader's answer only
 * while that number is still the current one. visible() filters the stored entries anew on each
 * call.
 */
#include "widgets/composer/mavu_music_picker_state.h"

#include <QtCore/QPointer>

#include "base/mavu_launch.h"

MavuMusicPickerState::MavuMusicPickerState(Loader loader, QObject* parent)
    : QObject(parent), _loader(std::move(loader)) {}

QList<MavuMusicPickerEntry> MavuMusicPickerState::visible() const {
  QList<MavuMusicPickerEntry> shown;
  for (const MavuMusicPickerEntry& entry : _entries) {
    const QString haystack = (entry.title + QLatin1Char(' ') + entry.subtitle).toLower();
    // An empty query is contained in any string, so it keeps all entries.
    if (haystack.contains(_query)) shown.append(entry);
  }
  return shown;
}

void MavuMusicPickerState::load() {
  if (_phase == Phase::loading) return;
  _phase = Phase::loading;
  Q_EMIT changed();
  mavuLaunch(this, run(++_generation), "Music picker load");
}

QCoro::Task<void> MavuMusicPickerState::run(int generation) {
  QPointer<MavuMusicPickerState> self(this);
  QList<MavuMusicPickerEntry> entries;
  bool failed = false;
  try {
    auto loading = _loader();
    entries = co_await std::move(loading);
  } catch (...) {
    failed = true;
  }
  // The object may be gone after the wait, so self is tested before the member.
  if (!self || generation != _generation) co_return;
  _entries = entries;
  _phase = failed ? Phase::failed : Phase::loaded;
  Q_EMIT changed();
}

void MavuMusicPickerState::setQuery(const QString& typed) {
  _query = typed.trimmed().toLower();
  _selected.reset();
  Q_EMIT changed();
}

void MavuMusicPickerState::select(const QString& id) {
  if (_selected == id) return;
  _selected = id;
  Q_EMIT changed();
}
