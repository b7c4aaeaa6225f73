/*
 * Works out from the player's records which tracks or groups a music section offers, in what
 * order, and starts playback from them. Section, open group, search text and sort are plain state:
 * a change to them emits changed(), and the lists are computed again on each call. Search runs on
 * normalised text, so queries and track texts have to pass through the same searchText(). An entry
 * carries the track's index in the player's records, and that index, not the row, is what
 * playEntries() sends to playCollection(). Studio tracks are left out of the lists, groups and
 * counts.
 */
#include "screens/music/mavu_music_tab_state.h"

#include <QtCore/QHash>
#include <QtCore/QRandomGenerator>

#include <algorithm>

#include "base/mavu_launch.h"
#include "services/music/mavu_music_player.h"

namespace {

// These characters part words just as white space does, so "a_b", "a-b" and "a b" normalise alike.
// An apostrophe is not among them and stays inside its word.
bool isSeparator(QChar c) {
  switch (c.unicode()) {
    case u'.':
    case u'_':
    case u'/':
    case u'\\':
    case u'(':
    case u')':
    case u'\u2013':
    case u'\u2014':
    case u'-':
      return true;
    default:
      return c.isSpace();
  }
}

// Words match as substrings in any order, so "roc" finds "rock". An empty word list matches
// everything.
bool containsAll(const QString& text, const QStringList& words) {
  for (const QString& word : words) {
    if (!text.contains(word)) return false;
  }
  return true;
}

}  // namespace

// Search and sort texts prepared once per track list, so that typing or re-sorting does not
// normalise every title again. The lists run parallel: element i of each belongs to record i,
// studio tracks included, so one append must not be skipped without the others.
struct MavuMusicTabState::Memo {
  QList<MavuTrackRecord> tracks;  // shares the player's records while they are unchanged
  MavuTrackList scored;
  QList<QString> text;       // song, artist, album, normalised
  QList<QString> songKey;    // song, normalised
  QList<QString> artistKey;  // artist, normalised
  QList<bool> studio;
};

MavuMusicTabState::MavuMusicTabState(MavuMusicPlayer& player, MavuMusicSection section,
                                     QObject* parent)
    : QObject(parent), _player(player), _tab(section) {}

// Lower-cases the text and turns each run of separators into one space, with none at either end:
// "AC/DC (Live)" becomes "ac dc live".
QString MavuMusicTabState::searchText(const QString& text) {
  const QString lower = text.toLower();
  QString out;
  out.reserve(lower.size());
  bool blank = false;
  for (QChar c : lower) {
    if (isSeparator(c)) {
      blank = true;
      continue;
    }
    // The space is written only when a further character follows, which drops trailing separators;
    // the check on out drops leading ones.
    if (blank && !out.isEmpty()) out.append(QLatin1Char(' '));
    blank = false;
    // Either spelling finds the other, since the query and the track text are both folded here.
    out.append(c == u'ё' ? QChar(u'е') : c);
  }
  return out;
}

QStringList MavuMusicTabState::searchTokens(const QString& text) {
  return searchText(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Without a title of its own, the track takes what follows the first " - " of its shown title: "A
// - B - C" gives the song "B - C", and artist() gives "A".
QString MavuMusicTabState::song(const MavuTrackRecord& track) {
  const QString title = track.trimmedTitle();
  if (!title.isEmpty()) return title;
  const QString shown = track.title();
  const qsizetype dash = shown.indexOf(QLatin1String(" - "));
  return dash < 0 ? shown : shown.mid(dash + 3).trimmed();
}

QString MavuMusicTabState::artist(const MavuTrackRecord& track) {
  const QString named = track.trimmedArtist();
  if (!named.isEmpty()) return named;
  const QString shown = track.title();
  const qsizetype dash = shown.indexOf(QLatin1String(" - "));
  if (dash >= 0) return shown.left(dash).trimmed();
  return QStringLiteral("Исполнитель не указан");
}

QString MavuMusicTabState::album(const MavuTrackRecord& track) {
  const QString named = track.trimmedAlbum();
  return named.isEmpty() ? QStringLiteral("Без альбома") : named;
}

QString MavuMusicTabState::albumArtist(const MavuTrackRecord& track) {
  const QString named = track.trimmedAlbumArtist();
  return named.isEmpty() ? artist(track) : named;
}

// The album artist keeps equally named albums of different artists apart. The line break counts as
// a separator in searchText(), so a search on the key still sees separate words.
QString MavuMusicTabState::albumKey(const MavuTrackRecord& track) {
  return album(track) + QLatin1Char('\n') + albumArtist(track);
}

// Joins the same three fields as the text kept in memo(), so both accept the same tracks; a field
// added to one belongs in the other too.
bool MavuMusicTabState::matchesTrack(const MavuTrackRecord& track, const QStringList& words) {
  if (words.isEmpty()) return true;
  return containsAll(
      searchText(song(track) + QLatin1Char(' ') + artist(track) + QLatin1Char(' ') + album(track)),
      words);
}

const MavuMusicTabState::Memo& MavuMusicTabState::memo() {
  // The memo holds as long as the player's track list equals the one it was built from. The
  // returned reference is good only until a later call replaces the memo.
  if (_memo && _memo->scored == _player.trackList()) return *_memo;
  const QList<MavuTrackRecord>& tracks = _player.records();
  auto made = std::make_shared<Memo>();
  made->tracks = tracks;
  made->scored = _player.trackList();
  made->text.reserve(tracks.size());
  made->songKey.reserve(tracks.size());
  made->artistKey.reserve(tracks.size());
  made->studio.reserve(tracks.size());
  for (const MavuTrackRecord& track : tracks) {
    const QString s = song(track);
    const QString a = artist(track);
    made->text.append(searchText(s + QLatin1Char(' ') + a + QLatin1Char(' ') + album(track)));
    made->songKey.append(searchText(s));
    made->artistKey.append(searchText(a));
    made->studio.append(track.isStudioTrack());
  }
  _memo = std::move(made);
  return *_memo;
}

// The index is counted over all records, so skipped studio tracks leave gaps: with a studio track
// first, the first entry has index 1.
QList<MavuTrackEntry> MavuMusicTabState::catalogEntries() const {
  QList<MavuTrackEntry> out;
  const QList<MavuTrackRecord>& tracks = _player.records();
  for (int i = 0; i < tracks.size(); ++i) {
    if (!tracks.at(i).isStudioTrack()) out.append({i, tracks.at(i)});
  }
  return out;
}

QList<MavuTrackEntry> MavuMusicTabState::visible() {
  const Memo& m = memo();
  const QStringList words = searchWords();
  MavuMusicLibrary& library = _player.library();
  // With no search words, the "for you" section is limited to the user's own music; a search there
  // drops that limit unless showMyTracks() sets it.
  const bool mine = showMyTracks() || (_tab == MavuMusicSection::forYou && words.isEmpty());
  QSet<QString> saved;
  if (mine) saved = library.savedTrackIds();
  QList<int> kept;
  for (int i = 0; i < m.tracks.size(); ++i) {
    if (m.studio.at(i)) continue;
    if (!words.isEmpty() && !containsAll(m.text.at(i), words)) continue;
    const MavuTrackRecord& track = m.tracks.at(i);
    if (mine && !MavuMusicLibrary::belongsToMyMusic(track.map(), saved)) continue;
    if (_tab == MavuMusicSection::tracks && _trackFilter == 2 && track.isOwner()) {
      continue;
    }
    if (_tab == MavuMusicSection::offline && !_player.isTrackOffline(track.id())) continue;
    // The open group is compared with the same key that groups() builds, so the two have to change
    // together.
    if (_tab == MavuMusicSection::artists && _group && artist(track) != *_group) continue;
    if (_tab == MavuMusicSection::albums && _group && albumKey(track) != *_group) continue;
    if (_tab == MavuMusicSection::favorites && !library.isFavorite(track.id())) continue;
    kept.append(i);
  }
  switch (_sort) {
    // Highest score first. The scores are looked up once into a list indexed by record, not on
    // each comparison, and the stable sort leaves equal scores in the player's order.
    case MavuTrackSort::smart: {
      const MavuSmartScores& scores = library.smartScores(m.scored);
      QList<double> of(m.tracks.size(), 0.0);
      for (int i : kept) of[i] = scores.of(m.tracks.at(i).id());
      std::stable_sort(kept.begin(), kept.end(), [&](int a, int b) { return of.at(a) > of.at(b); });
      break;
    }
    case MavuTrackSort::recent:
      break;
    case MavuTrackSort::title:
    case MavuTrackSort::artist: {
      // Elsewhere these two sorts are ignored without a search, and the tracks stay in the
      // player's order, as with the recent sort.
      const bool applies =
          _tab == MavuMusicSection::tracks || _tab == MavuMusicSection::offline || !words.isEmpty();
      if (!applies) break;
      const QList<QString>& keys = _sort == MavuTrackSort::title ? m.songKey : m.artistKey;
      // QString's operator< compares UTF-16 code units, no collation.
      std::stable_sort(kept.begin(), kept.end(),
                       [&](int a, int b) { return keys.at(a) < keys.at(b); });
      break;
    }
  }
  QList<MavuTrackEntry> out;
  out.reserve(kept.size());
  for (int i : kept) out.append({i, m.tracks.at(i)});
  return out;
}

// Follows the order of the library's recent ids and skips an id that has no catalogue track.
QList<MavuTrackEntry> MavuMusicTabState::recent() const {
  const QStringList& ids = _player.library().recent();
  if (ids.isEmpty()) return {};
  QHash<QString, MavuTrackEntry> byId;
  for (const MavuTrackEntry& entry : catalogEntries()) byId.insert(entry.track.id(), entry);
  QList<MavuTrackEntry> out;
  for (const QString& recentId : ids) {
    const auto found = byId.constFind(recentId);
    if (found != byId.constEnd()) out.append(*found);
  }
  return out;
}

QList<MavuTrackEntry> MavuMusicTabState::community() const {
  QList<MavuTrackEntry> out;
  for (const MavuTrackEntry& entry : catalogEntries()) {
    if (!entry.track.isOwner()) out.append(entry);
  }
  return out;
}

// A search here looks at the group key alone, so a song's title does not bring up its artist or
// album. Keys are case-sensitive, so "Abba" and "ABBA" are two groups, though they sort as equals.
QList<MavuTrackGroup> MavuMusicTabState::groups(bool byAlbum) {
  const QStringList words = searchWords();
  QHash<QString, int> at;
  QList<MavuTrackGroup> out;
  for (const MavuTrackEntry& entry : catalogEntries()) {
    const QString key = byAlbum ? albumKey(entry.track) : artist(entry.track);
    if (!words.isEmpty() && !containsAll(searchText(key), words)) continue;
    auto found = at.find(key);
    if (found == at.end()) {
      found = at.insert(key, int(out.size()));
      out.append({key, {}, 0});
    }
    // Taken after the append above, which may move the list's elements.
    MavuTrackGroup& group = out[*found];
    ++group.count;
    // The first track stands for the group until one with a cover comes, and each later cover
    // replaces it: none, X, none, Y ends with Y.
    if (entry.track.hasCover() || group.count == 1) group.representative = entry.track;
  }
  // Sorting has to wait until the loop is done, because the hash holds positions in the unsorted
  // list.
  std::stable_sort(out.begin(), out.end(), [](const MavuTrackGroup& a, const MavuTrackGroup& b) {
    return a.key.toLower() < b.key.toLower();
  });
  return out;
}

// The counts overlap: one track can be in mine, community and offline at once.
MavuMusicCounts MavuMusicTabState::counts() const {
  MavuMusicCounts out;
  const QSet<QString> saved = _player.library().savedTrackIds();
  for (const MavuTrackEntry& entry : catalogEntries()) {
    ++out.all;
    if (MavuMusicLibrary::belongsToMyMusic(entry.track.map(), saved)) ++out.mine;
    if (!entry.track.isOwner()) ++out.community;
    if (_player.isTrackOffline(entry.track.id())) ++out.offline;
  }
  return out;
}

// sectionChosen comes last, so its listeners already find the new section in place.
// updateSection() alone changes the section without that signal.
void MavuMusicTabState::selectSection(MavuMusicSection section, int trackFilter) {
  updateSection(section, trackFilter);
  Q_EMIT sectionChosen(section);
}

// There is no check for an unchanged section: choosing the current one again closes its open group
// and scrolls to the top. Search and sort are kept.
void MavuMusicTabState::updateSection(MavuMusicSection section, int trackFilter) {
  _tab = section;
  _trackFilter = trackFilter;
  _group.reset();
  Q_EMIT scrollToTop();
  Q_EMIT changed();
}

void MavuMusicTabState::setCompactNavigation(bool compact) {
  if (compact == _compactNavigation) return;
  _compactNavigation = compact;
  Q_EMIT changed();
}

QList<MavuMusicSection> MavuMusicTabState::chipSections() const {
  if (!_compactNavigation) {
    return {MavuMusicSection::forYou,    MavuMusicSection::playlists, MavuMusicSection::tracks,
            MavuMusicSection::favorites, MavuMusicSection::artists,   MavuMusicSection::albums};
  }
  // In the compact layout, chips serve only to switch between tracks, artists and albums; other
  // sections get an empty list.
  if (_tab == MavuMusicSection::tracks || grouping()) {
    return {MavuMusicSection::tracks, MavuMusicSection::artists, MavuMusicSection::albums};
  }
  return {};
}

void MavuMusicTabState::setSort(MavuTrackSort sort) {
  if (sort == _sort) return;
  _sort = sort;
  Q_EMIT changed();
}

void MavuMusicTabState::setSearch(const QString& text) {
  if (text == _search) return;
  _search = text;
  Q_EMIT changed();
}

void MavuMusicTabState::openGroup(const QString& key) {
  // visible() applies the search inside a group too, so the words that found the group could hide
  // its tracks. Clearing the field directly keeps this to one changed().
  _search.clear();
  _group = key;
  Q_EMIT changed();
}

void MavuMusicTabState::closeGroup() {
  if (!_group) return;
  _group.reset();
  Q_EMIT changed();
}

// startAt is a record index, not a row. For entries 4, 7 and 9, startAt 7 starts at 7; if it is
// absent or not among them, a shuffle that draws 2 starts at 9, and plain play starts at 4.
void MavuMusicTabState::playEntries(const QList<MavuTrackEntry>& entries, bool shuffle,
                                    std::optional<int> startAt) {
  if (entries.isEmpty()) return;
  QList<int> indices;
  indices.reserve(entries.size());
  for (const MavuTrackEntry& entry : entries) indices.append(entry.index);
  int start = -1;
  if (startAt && indices.contains(*startAt)) {
    start = *startAt;
  } else if (shuffle) {
    const int bound = int(indices.size());
    const int drawn = _random ? _random(bound) : int(QRandomGenerator::global()->bounded(bound));
    // A replaced _random may return a number out of range; the clamp keeps the lookup inside the
    // list, which is not empty here.
    start = indices.at(std::clamp(drawn, 0, bound - 1));
  } else {
    start = indices.first();
  }
  mavuLaunch(&_player, _player.playCollection(std::move(indices), start, shuffle),
             "Music tab play");
}

bool MavuMusicTabState::overview() const {
  return _tab == MavuMusicSection::forYou && _search.trimmed().isEmpty();
}

QString MavuMusicTabState::toggleSavedTrack(const MavuTrackRecord& track) {
  MavuMusicLibrary& library = _player.library();
  const QString trackId = track.id();
  // Has to be read before the toggle, which changes the answer.
  const bool wasSaved = library.isSaved(trackId);
  if (!library.toggleSaved(trackId))
    return QStringLiteral("Не удалось добавить трек в «Моя музыка»");
  return wasSaved ? QStringLiteral("Трек удалён из «Моя музыка»")
                  : QStringLiteral("Трек добавлен в «Моя музыка»");
}

// The user's own tracks are marked as favourites and give an empty string, meaning no message;
// those of others are saved or removed, with a message.
QString MavuMusicTabState::toggleMark(const MavuTrackRecord& track) {
  if (!track.isOwner()) return toggleSavedTrack(track);
  _player.library().toggleFavorite(track.id());
  return {};
}
