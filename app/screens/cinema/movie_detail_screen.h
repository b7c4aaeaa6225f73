// The title page: title, year, description, cast names and stills over
// MavuCinemaTitle, with the play button that opens the player.
#pragma once

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class CinemaFrameGallery;
class ErrorView;
class MavuAppBar;
class MavuCinemaTitle;
class MavuServices;
class QLabel;
class QPushButton;

// What the page asks of the screen that opened it.
struct MavuMovieDetailActions {
  std::function<void()> close;
  // The player for the title shown.
  std::function<void(const QString& title)> play;
};

class MovieDetailScreen : public QWidget {
  Q_OBJECT

 public:
  MovieDetailScreen(std::shared_ptr<MavuServices> services, qint64 movieId,
                    MavuMovieDetailActions actions, QWidget* parent = nullptr);
  ~MovieDetailScreen() override;

  MavuCinemaTitle& title() const { return *_title; }
  QLabel* titleLabel() const { return _name; }
  QLabel* yearLabel() const { return _year; }
  QLabel* descriptionLabel() const { return _description; }
  QLabel* castLabel() const { return _cast; }
  QPushButton* playButton() const { return _play; }
  CinemaFrameGallery* frames() const { return _frames; }

 private:
  void rebuild();

  std::shared_ptr<MavuServices> _services;
  std::unique_ptr<MavuCinemaTitle> _title;
  MavuMovieDetailActions _actions;
  MavuAppBar* _bar = nullptr;
  QWidget* _progress = nullptr;
  ErrorView* _error = nullptr;
  QWidget* _body = nullptr;
  QLabel* _name = nullptr;
  QLabel* _year = nullptr;
  QPushButton* _play = nullptr;
  QLabel* _description = nullptr;
  QLabel* _castHeading = nullptr;
  QLabel* _cast = nullptr;
  QLabel* _framesHeading = nullptr;
  CinemaFrameGallery* _frames = nullptr;
};
