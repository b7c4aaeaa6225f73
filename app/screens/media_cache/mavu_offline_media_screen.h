// Shows a saved photo or video from the cache without a network: the photo
// decoded off the UI thread, with zoom and pan; the video on the app's player
// with its own controls. A file that vanished or cannot be read shows
// "Сохранённый файл недоступен".
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include <memory>

#include "services/media_cache/mavu_cache_store.h"

class QLabel;
class QSlider;
class QStackedWidget;
class MavuAppBar;
class MavuIconButton;
class MavuMediaPlayer;
class MavuOfflinePhotoView;
class MavuVideoView;

class MavuOfflineMediaScreen : public QWidget {
  Q_OBJECT

 public:
  explicit MavuOfflineMediaScreen(MavuCachedDownload download, QWidget* parent = nullptr);
  ~MavuOfflineMediaScreen() override;

  bool failed() const { return _failed; }
  bool isPhoto() const { return _photo; }
  MavuMediaPlayer* player() const { return _player.get(); }
  MavuOfflinePhotoView* photoView() const { return _photoView; }
  // The video over the whole screen, without the bar; leaving it gives the
  // window back the state it had.
  void setFullscreen(bool on);
  bool isFullscreen() const { return _fullscreenOn; }
  MavuIconButton* fullscreenButton() const { return _fullscreen; }

 Q_SIGNALS:
  // The photo is decoded or the video has opened.
  void ready();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QCoro::Task<void> openPhoto();
  QCoro::Task<void> openVideo();
  // Opens the file once it is checked and the view has tried to make its
  // render context: libmpv gives a file opened before then no video output.
  void openWhenTheViewIsReady();
  void togglePlaying();
  void reportError();
  void updateControls();

  MavuCachedDownload _download;
  bool _photo;
  bool _failed = false;
  bool _closed = false;
  bool _checked = false;
  bool _viewTried = false;
  bool _opened = false;
  std::unique_ptr<MavuMediaPlayer> _player;
  MavuAppBar* _bar;
  QStackedWidget* _body;
  QLabel* _unavailable;
  MavuOfflinePhotoView* _photoView = nullptr;
  MavuVideoView* _video = nullptr;
  QWidget* _controls = nullptr;
  MavuIconButton* _play = nullptr;
  QSlider* _seek = nullptr;
  QLabel* _time = nullptr;
  MavuIconButton* _fullscreen = nullptr;
  bool _fullscreenOn = false;
  Qt::WindowStates _windowStateBefore;
  QPointer<QWidget> _fullscreenWindow;
};

// A picture on black that fits the view at zoom 1; the wheel, + and - zoom up
// to 5 times, a drag pans, 0 or a double click fits again.
class MavuOfflinePhotoView : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kMaxZoom = 5.0;

  explicit MavuOfflinePhotoView(QWidget* parent = nullptr);
  void setImage(QImage image);
  const QImage& image() const { return _image; }
  double zoom() const { return _zoom; }
  QPointF offset() const { return _offset; }
  void zoomBy(double factor);
  void reset();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QRectF pictureRect() const;
  void clamp();

  QImage _image;
  double _zoom = 1.0;
  QPointF _offset;
  QPointF _dragFrom;
};
