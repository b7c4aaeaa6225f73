// The music tab without widgets: section, catalogue filter, sort, open group
// and search, and the lists they give over the player's tracks. Lists are
// computed again on every read; only each track's normalised texts are kept,
// for the list they were made from.
#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "screens/music/mavu_music_section.h"
#include "services/music/mavu_track_record.h"

class MavuMusicPlayer;

// A track of the player's list: its index there (what is played) and its record.
struct MavuTrackEntry {
  int index = -1;
  MavuTrackRecord track;
};

struct MavuTrackGroup {
  QString key;
  MavuTrackRecord representative;
  int count = 0;
};

struct MavuMusicCounts {
  int all = 0;
  int mine = 0;
  int community = 0;
  int offline = 0;
};

class MavuMusicTabState : public QObject {
  Q_OBJECT
 public:
  MavuMusicTabState(MavuMusicPlayer& player, MavuMusicSection section, QObject* parent = nullptr);

  // The one form every music search compares in: lower case, "ё" as "е",
  // each run of blanks and . _ / \ ( ) – — - as one blank, trimmed.
  static QString searchText(const QString& text);
  static QStringList searchTokens(const QString& text);

  // Display rules of a track.
  static QString song(const MavuTrackRecord& track);
  static QString artist(const MavuTrackRecord& track);
  static QString album(const MavuTrackRecord& track);
  static QString albumArtist(const MavuTrackRecord& track);
  static QString albumKey(const MavuTrackRecord& track);

  MavuMusicSection tab() const { return _tab; }
  int trackFilter() const { return _trackFilter; }
  MavuTrackSort sort() const { return _sort; }
  const std::optional<QString>& group() const { return _group; }
  const QString& search() const { return _search; }
  QStringList searchWords() const { return searchTokens(_search); }
  bool showOffline() const { return _tab == MavuMusicSection::offline; }
  bool showMyTracks() const { return _tab == MavuMusicSection::tracks && _trackFilter == 1; }

  // Whether every word occurs in the track's song, artist and album text.
  static bool matchesTrack(const MavuTrackRecord& track, const QStringList& words);

  QList<MavuTrackEntry> catalogEntries() const;
  QList<MavuTrackEntry> visible();
  QList<MavuTrackEntry> recent() const;
  // Catalogue entries of others' tracks (`is_owner` not true), in list order.
  QList<MavuTrackEntry> community() const;
  QList<MavuTrackGroup> groups(bool byAlbum);
  MavuMusicCounts counts() const;

  // The user's choice: the state changes, then sectionChosen tells the shell.
  void selectSection(MavuMusicSection section, int trackFilter = 0);
  // The shell's (or the tab's own) section: filter set, group closed, top.
  void updateSection(MavuMusicSection section, int trackFilter = 0);
  void setSort(MavuTrackSort sort);
  void setSearch(const QString& text);
  // Opening a group clears the search.
  void openGroup(const QString& key);
  void closeGroup();

  // Plays a list of entries, not awaited: from the entry whose index is
  // `startAt` when there is one, else from the first, or from one chosen at
  // random with `shuffle`. An empty list does nothing.
  void playEntries(const QList<MavuTrackEntry>& entries, bool shuffle = false,
                   std::optional<int> startAt = {});
  // The row's save button: "Моя музыка" gains or loses the track; the
  // message to show.
  QString toggleSavedTrack(const MavuTrackRecord& track);
  // Its favourite button on one's own track, or the save button on another's.
  QString toggleMark(const MavuTrackRecord& track);
  // A uniformly random integer in [0, bound); Qt's global generator unless set.
  void setRandom(std::function<int(int bound)> random) { _random = std::move(random); }

  // What the page shows besides the list.
  bool overview() const;
  bool grouping() const {
    return _tab == MavuMusicSection::artists || _tab == MavuMusicSection::albums;
  }
  // The home's narrow layout with the music bottom bar standing: the bar
  // offers the sections, so the page keeps fewer chips of its own.
  bool compactNavigation() const { return _compactNavigation; }
  void setCompactNavigation(bool compact);
  // The section chips, in their order: every section but offline; under the
  // bottom bar only tracks, artists and albums while one of them is shown.
  QList<MavuMusicSection> chipSections() const;
  // The filter row: in tracks, and in offline unless the bottom bar stands
  // (offline then has its own header).
  bool showsFilters() const {
    return _tab == MavuMusicSection::tracks ||
           (_tab == MavuMusicSection::offline && !_compactNavigation);
  }
  bool showsOfflineHeader() const {
    return _tab == MavuMusicSection::offline && _compactNavigation;
  }
  // The sort menu beside a heading: a search outside the sections that have
  // the filter row or group.
  bool showsSearchSort() const {
    return !showsFilters() && !grouping() && !searchWords().isEmpty();
  }

 Q_SIGNALS:
  void changed();
  void sectionChosen(MavuMusicSection section);
  void scrollToTop();

 private:
  struct Memo;
  // The normalised texts of the player's current list, remade when it changed.
  const Memo& memo();

  MavuMusicPlayer& _player;
  MavuMusicSection _tab;
  int _trackFilter = 0;
  MavuTrackSort _sort = MavuTrackSort::smart;
  bool _compactNavigation = false;
  std::optional<QString> _group;
  QString _search;
  std::shared_ptr<Memo> _memo;
  std::function<int(int)> _random;
};
