// The list a studio picks a source song from: a search over title and artist
// (letter case ignored) and one row per matching track in the given order.
// Choosing a row reports that track's map.
#pragma once

#include <QtCore/QList>
#include <QtWidgets/QWidget>

#include "services/music/mavu_track_record.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;
class MavuTextField;

class StudioSourcePicker : public QWidget {
  Q_OBJECT

 public:
  explicit StudioSourcePicker(QList<MavuTrackRecord> tracks, QWidget* parent = nullptr);

  // Title (`title`, else `name`), a blank and the artist, in lower case,
  // contain the search text in lower case; an empty search matches all.
  static bool matches(const MavuTrackRecord& track, const QString& search);
  static QString titleOf(const MavuTrackRecord& track);
  static QString artistOf(const MavuTrackRecord& track);

  const QString& search() const { return _search; }
  void setSearch(const QString& search);
  QList<MavuTrackRecord> visibleTracks() const;
  MavuTextField* searchField() const { return _field; }

 Q_SIGNALS:
  void chosen(const MavuTrackRecord& track);

 private:
  void rebuild();

  QList<MavuTrackRecord> _tracks;
  QString _search;
  MavuTextField* _field;
  QVBoxLayout* _list;
  QScrollArea* _scroll;
  QLabel* _empty;
};
