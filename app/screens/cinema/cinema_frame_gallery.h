// The stills of a title on its page: the choice between the whole title and
// one season, small pictures that open the full-screen viewer at the one
// chosen, 12 more on request, or the status line when there are none yet.
#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

#include "services/cinema/mavu_cinema_frames.h"

class MavuChip;
class QLabel;
class QPushButton;

class CinemaFrameGallery : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kStep = 12;

  explicit CinemaFrameGallery(QWidget* parent = nullptr);

  // The title's frame records, its seasons, the artwork's status and the
  // reload (none while one runs). The choice and the count stay.
  void setInputs(QList<MavuMovieStill> frames, QList<MavuMovieSeason> seasons, QString status,
                 std::function<void()> reload);
  // Chooses a season (its position) or the whole title; 12 are shown again.
  void select(std::optional<qsizetype> season);
  void showMore();

  // The stills of the present choice, and how many of them are shown.
  const QList<MavuCinemaFrame>& frames() const { return _frames; }
  int shownCount() const;
  QLabel* statusLabel() const { return _status; }
  QPushButton* reloadButton() const { return _reload; }
  QPushButton* moreButton() const { return _more; }
  const QList<MavuChip*>& chips() const { return _chips; }
  // Opens the viewer at a still (what a click on it does).
  void open(int index);

 private:
  void rebuild();

  QList<MavuMovieStill> _records;
  QList<MavuMovieSeason> _seasons;
  QString _artworkStatus;
  std::function<void()> _reloadAction;
  std::optional<qsizetype> _season;
  int _count = kStep;
  QList<MavuCinemaFrame> _frames;
  QWidget* _chipRow;
  QList<MavuChip*> _chips;
  QLabel* _status;
  QPushButton* _reload;
  QWidget* _grid;
  QPushButton* _more;
};
