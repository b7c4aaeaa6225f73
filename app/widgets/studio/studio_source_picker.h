// The list a studio picks a source song from: a search over title and artist
// (letter case ignored) and one row per matching track in the given order.
// Choosing a row reports that track's map.
#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtWidgets/QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class MavuTextField;

class StudioSourcePicker : public QWidget {
  Q_OBJECT

 public:
  explicit StudioSourcePicker(QList<QJsonObject> tracks, QWidget* parent = nullptr);

  // Title (`title`, else `name`), a blank and the artist, in lower case,
  // contain the search text in lower case; an empty search matches all.
  static bool matches(const QJsonObject& track, const QString& search);
  static QString titleOf(const QJsonObject& track);
  static QString artistOf(const QJsonObject& track);

  const QString& search() const { return _search; }
  void setSearch(const QString& search);
  QList<QJsonObject> visibleTracks() const;
  MavuTextField* searchField() const { return _field; }

 Q_SIGNALS:
  void chosen(const QJsonObject& track);

 private:
  void rebuild();

  QList<QJsonObject> _tracks;
  QString _search;
  MavuTextField* _field;
  QVBoxLayout* _list;
  QScrollArea* _scroll;
  QLabel* _empty;
};
