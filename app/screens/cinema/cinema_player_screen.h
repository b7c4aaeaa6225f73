// The full-window player of one film: the app bar, the loading and error
// views, the picture with its controls and the ad overlay, over the
// player session (CinemaPlayerState).
#pragma once

#include <QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

#include "screens/cinema/cinema_player_state.h"
#include "services/media_player/mavu_video_view.h"

class ErrorView;
class MavuAppBar;
class MavuCinemaControls;
class MavuIconButton;
class MavuServices;
class QLabel;
class QPushButton;
class QStackedWidget;

// One line of text cut with an ellipsis to the width it gets.
class CinemaElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit CinemaElidedLabel(QWidget* parent = nullptr);
  void setFullText(const QString& text);
  const QString& fullText() const { return _full; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fit();
  QString _full;
};

class CinemaPlayerScreen : public QWidget {
  Q_OBJECT

 public:
  CinemaPlayerScreen(std::shared_ptr<MavuServices> services, CinemaPlayerRequest request,
                     std::function<void()> close, QWidget* parent = nullptr);
  ~CinemaPlayerScreen() override;

  CinemaPlayerState& state() const { return *_state; }
  MavuCinemaControls* controls() const { return _controls; }
  MavuIconButton* downloadButton() const { return _download; }
  MavuVideoView* videoView() const { return _view; }
  ErrorView* errorView() const { return _errorView; }
  QLabel* loadingNote() const { return _loadingNote; }
  QPushButton* skipButton() const { return _skip; }
  QWidget* adRow() const { return _adRow; }
  CinemaElidedLabel* adLabel() const { return _adLabel; }
  QPushButton* adLinkButton() const { return _adLink; }
  bool fullscreen() const { return _fullscreen; }

  void setFullscreen(bool on);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QString adLink() const;
  void openAdLink();
  void rebuild();
  void bindPlayer();

  std::shared_ptr<MavuServices> _services;
  std::unique_ptr<CinemaPlayerState> _state;
  std::function<void()> _close;
  MavuAppBar* _bar;
  MavuIconButton* _download;
  QStackedWidget* _body;
  QWidget* _loadingPage;
  QLabel* _loadingNote;
  ErrorView* _errorView;
  QWidget* _surface;
  QPointer<MavuVideoView> _view;
  MavuCinemaControls* _controls;
  QWidget* _adRow;
  CinemaElidedLabel* _adLabel;
  QPushButton* _adLink;
  QPushButton* _skip;
  bool _fullscreen = false;
  bool _wasFullscreen = false;
};
