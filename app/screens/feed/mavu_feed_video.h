// A feed post's inline video over its MavuFeedVideoState, in a 16:9 frame on
// black: the poster with "Смотреть видео" (or "Открыть видео на MAVU" when
// nothing can play here) until it starts, then the picture with its controls;
// the error cover with "Повторить"; the offline button. Full screen shows the
// same player in a window of its own with a new picture, so the inline
// picture's render context is freed before the other one is made.
#pragma once

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

#include "services/feed/mavu_feed_post.h"

class MavuCircularProgress;
class MavuFeedVideoState;
class MavuIconButton;
class MavuVideoControls;
class MavuVideoView;
class QLabel;
class QPushButton;

class MavuFeedVideo : public QWidget {
  Q_OBJECT

 public:
  // The offline button of a source's address; none without an offline cache.
  using OfflineButton = std::function<QWidget*(const QString& link, QWidget* parent)>;

  MavuFeedVideo(std::unique_ptr<MavuFeedVideoState> state, OfflineButton offline,
                QWidget* parent = nullptr);
  ~MavuFeedVideo() override;

  MavuFeedVideoState& state() const { return *_state; }
  MavuIconButton* startButton() const { return _startButton; }
  QLabel* caption() const { return _caption; }
  QWidget* errorCover() const { return _errorCover; }
  QLabel* errorText() const { return _errorText; }
  QPushButton* retryButton() const { return _retry; }
  // Present once the player exists; the full-screen window's while it is open.
  MavuVideoControls* controls() const;
  MavuVideoView* view() const { return _view; }
  QWidget* offlineButton() const { return _offline; }
  bool posterShown() const { return !_posterImage.isNull(); }
  bool isFullScreen() const { return _fullWindow != nullptr; }
  void setFullScreen(bool on);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return width * 9 / 16; }
  QSize sizeHint() const override { return {480, 270}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void place();
  void loadPoster();
  void makePlayerView();
  void dropPlayerView();
  void updateOffline();

  MavuFeedVideoState* _state;
  OfflineButton _offlineButton;
  QImage _posterImage;
  bool _posterFailed = false;
  bool _posterAsked = false;
  MavuIconButton* _startButton;
  MavuCircularProgress* _spinner;
  QLabel* _caption;
  QWidget* _errorCover;
  QLabel* _errorText;
  QPushButton* _retry;
  QWidget* _offline = nullptr;
  QString _offlineFor;
  MavuVideoView* _view = nullptr;
  MavuVideoControls* _controls = nullptr;
  QWidget* _fullWindow = nullptr;
  MavuVideoControls* _fullControls = nullptr;
};
