// The stills of a title on its page: small pictures in a wrapping row that
// open the full-screen viewer at the one chosen, or the status line when the
// title has none yet.
#pragma once

#include <QtWidgets/QWidget>

#include "services/cinema/mavu_cinema_frames.h"

class QLabel;

class CinemaFrameGallery : public QWidget {
  Q_OBJECT

 public:
  explicit CinemaFrameGallery(QWidget* parent = nullptr);

  // Shows `frames`; `status` is the artwork's status text for the empty case.
  void setFrames(QList<MavuCinemaFrame> frames, const QString& status);
  const QList<MavuCinemaFrame>& frames() const { return _frames; }
  QLabel* statusLabel() const { return _status; }
  // Opens the viewer at a still (what a click on it does).
  void open(int index);

 private:
  QList<MavuCinemaFrame> _frames;
  QLabel* _status;
  QWidget* _grid;
};
