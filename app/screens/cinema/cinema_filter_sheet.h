// The catalogue's filter sheet: the selection filter, the genre and the sort
// as pending values that reach the catalogue only through "Показать
// результаты".
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "services/cinema/mavu_cinema_catalogue.h"

class CinemaGenrePicker;
class MavuBottomSheet;
class MavuChip;
class QComboBox;
class QPushButton;

class CinemaFilterSheet : public QWidget {
  Q_OBJECT

 public:
  struct Values {
    QString filter;
    QString sort;
    qint64 genreId = 0;
    bool operator==(const Values&) const = default;
  };

  // `searchHadText`: the search field held text when the sheet opened.
  CinemaFilterSheet(Values current, QList<MavuCinemaGenre> genres, bool searchHadText,
                    QWidget* parent = nullptr);

  // Opens the sheet over `anchor`'s window; it deletes itself once closed.
  MavuBottomSheet* open(QWidget* anchor);
  MavuBottomSheet* sheet() const { return _sheet; }
  const Values& pending() const { return _pending; }
  const QList<MavuChip*>& filterChips() const { return _filters; }
  CinemaGenrePicker* genreField() const { return _genre; }
  QComboBox* sortField() const { return _sort; }
  QPushButton* showButton() const { return _show; }
  QPushButton* clearButton() const { return _clear; }

 Q_SIGNALS:
  // Only "Показать результаты" gives values.
  void applied(const CinemaFilterSheet::Values& values);

 private:
  void rebuild();

  Values _pending;
  bool _searchHadText;
  QPointer<MavuBottomSheet> _sheet;
  QList<MavuChip*> _filters;
  CinemaGenrePicker* _genre = nullptr;
  QComboBox* _sort = nullptr;
  QPushButton* _show = nullptr;
  QPushButton* _clear = nullptr;
};
