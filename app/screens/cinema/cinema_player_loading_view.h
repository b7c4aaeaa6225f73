// The player's body while a film opens or its link is renewed: the title's
// artwork, faint, under a veil of the page background that thickens towards
// the bottom, and in the middle the play square, "Готовим кино…", the line of
// what is happening and a spinner.
#pragma once

#include <QtWidgets/QWidget>

class CinemaArtwork;
class CinemaVeil;
class MavuCircularProgress;
class QLabel;

class CinemaPlayerLoadingView : public QWidget {
  Q_OBJECT

 public:
  explicit CinemaPlayerLoadingView(QWidget* parent = nullptr);

  // `recovering`: the link is being renewed, not the film first loaded.
  void display(const QString& poster, bool recovering);

  CinemaArtwork* artwork() const { return _artwork; }
  QLabel* heading() const { return _heading; }
  QLabel* note() const { return _note; }
  MavuCircularProgress* spinner() const { return _spinner; }
  // The play square, centred above the heading.
  QWidget* playMark() const { return _mark; }
  // The artwork's opacity over the page background.
  static constexpr qreal kArtworkOpacity = 0.16;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void restyle();

  CinemaArtwork* _artwork;
  CinemaVeil* _veil;
  QWidget* _mark;
  QLabel* _heading;
  QLabel* _note;
  MavuCircularProgress* _spinner;
};
