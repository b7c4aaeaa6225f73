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
#include "screens/cinema/mavu_cinema_settings_sheet.h"
#include "screens/cinema/mavu_watch_panel.h"
#include "services/media_player/mavu_video_view.h"

class CinemaIconButton;
class CinemaPlayerLoadingView;
class CinemaPlayerPage;
class ErrorView;
class MavuAppBar;
class MavuCircularProgress;
class MavuCinemaControls;
class MavuIconButton;
class MavuServices;
class QAbstractAnimation;
class QLabel;
class QMenu;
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

class MavuBadge;
class MavuKeepAwake;
class MavuWatchStage;

class CinemaPlayerScreen : public QWidget {
  Q_OBJECT

 public:
  CinemaPlayerScreen(std::shared_ptr<MavuServices> services, CinemaPlayerRequest request,
                     std::function<void()> close, QWidget* parent = nullptr);
  ~CinemaPlayerScreen() override;

  CinemaPlayerState& state() const { return *_state; }
  // The inline controls; in fullscreen a second instance of its own, with
  // its own visibility, lock and timers, over the same player.
  MavuCinemaControls* controls() const { return _controls; }
  MavuCinemaControls* fullscreenControls() const;
  MavuIconButton* downloadButton() const { return _download; }
  // The source menu's button (shown with two sources or more) and its menu.
  MavuIconButton* sourceButton() const { return _sourceButton; }
  QMenu* sourceMenu() const { return _sourceMenu; }
  MavuVideoView* videoView() const { return _view; }
  ErrorView* errorView() const { return _errorView; }
  // The body while the film opens or its link is renewed.
  CinemaPlayerLoadingView* loadingView() const { return _loadingView; }
  // The app bar's back button ("Назад к фильму").
  CinemaIconButton* backButton() const { return _back; }
  MavuAppBar* appBar() const { return _bar; }
  QPushButton* skipButton() const { return _skip; }
  QWidget* adRow() const { return _adRow; }
  CinemaElidedLabel* adLabel() const { return _adLabel; }
  QPushButton* adLinkButton() const { return _adLink; }
  bool fullscreen() const { return _fullscreen; }
  MavuIconButton* watchTogetherButton() const { return _together; }
  // The member count on that action, shown in a room.
  MavuBadge* membersBadge() const { return _members; }
  // The room panel while it is open.
  MavuWatchPanel* watchPanel() const { return _panel; }
  MavuKeepAwake* keepAwake() const { return _keepAwake; }
  MavuWatchStage* stage() const { return _stage; }
  // The picture with its controls; in fullscreen it covers the window.
  QWidget* surface() const { return _surface; }
  // The body while the picture shows: the picture alone, or the page under it.
  CinemaPlayerPage* page() const { return _page; }
  // Over the picture while a source loads.
  MavuCircularProgress* spinner() const { return _spinner; }

  void setFullscreen(bool on);
  // How the next episode takes this screen's place; none: on the page stack
  // the screen is on.
  void setReplace(std::function<void(const CinemaPlayerRequest&)> replace) {
    _replace = std::move(replace);
  }
  // Opens the next episode in this screen's place, once.
  void openNextEpisode();
  // Opens the room panel beside the picture (landscape) or over the lower
  // page; nothing while it is open, loading or during the ad.
  void showParty();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString adLink() const;
  // The ad row's buttons in the design in use.
  void styleAdButtons();
  // The picture fit onto the player (mpv's panscan) and the controls.
  void applyFit();
  void openAdLink();
  void rebuild();
  // The source menu's entries, marked by the source that plays.
  void rebuildSourceMenu();
  void bindPlayer();
  // The callbacks and the title, the same for both control instances.
  void wireControls(MavuCinemaControls& controls);
  // What the state shows on a control instance.
  void syncControls(MavuCinemaControls& controls);
  // The instance in use: the fullscreen one while it is there.
  MavuCinemaControls* activeControls() const;
  void placePanel();
  // The room's call tile keeps clear of the panel standing over the picture.
  void keepStageClear();
  // The member count in the watch-together action's top right corner.
  void placeMembersBadge();
  void enterPanel();
  // Where the picture and the room panel stand: the window while the
  // surface covers it in fullscreen, else this screen.
  QWidget* coverHost() const;
  // The surface over the whole window, or back in the page's stack.
  void coverWindow(bool on);

  std::shared_ptr<MavuServices> _services;
  std::unique_ptr<CinemaPlayerState> _state;
  std::function<void()> _close;
  std::function<void(const CinemaPlayerRequest&)> _replace;
  MavuAppBar* _bar;
  CinemaIconButton* _back;
  MavuIconButton* _sourceButton;
  QMenu* _sourceMenu;
  QString _sourceMenuActive;
  MavuIconButton* _download;
  MavuIconButton* _together;
  MavuBadge* _members;
  QPointer<MavuWatchPanel> _panel;
  QPointer<QAbstractAnimation> _entrance;
  MavuKeepAwake* _keepAwake;
  MavuWatchStage* _stage;
  // The panel opened by itself once (watching together or for a room).
  bool _panelShown = false;
  QStackedWidget* _body;
  CinemaPlayerLoadingView* _loadingView;
  QWidget* _errorPage;
  ErrorView* _errorView;
  CinemaPlayerPage* _page;
  QWidget* _surface;
  MavuCircularProgress* _spinner;
  QPointer<MavuVideoView> _view;
  MavuCinemaControls* _controls;
  QPointer<MavuCinemaControls> _fullControls;
  QWidget* _adRow;
  CinemaElidedLabel* _adLabel;
  QPushButton* _adLink;
  QPushButton* _skip;
  bool _fullscreen = false;
  MavuCinemaFit _fit = MavuCinemaFit::Contain;
  bool _wasFullscreen = false;
};
