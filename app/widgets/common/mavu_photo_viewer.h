// The full-screen photo viewer the profile gallery, the cinema title page,
// the assistant and the feed's posts open: one picture at a time on black,
// zoom with the wheel (up to 5 times unless the opener asks for less),
// previous and next by buttons, the arrow keys or a horizontal swipe at zoom
// 1, a counter, an optional thumbnail strip and attribution. Escape or the
// close button leave it.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QStringList>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <utility>

class MavuIconButton;
class QHBoxLayout;
class QLabel;
class QScrollArea;

struct MavuPhotoViewerOptions {
  bool showThumbnails = false;
  // Used only when there is one per picture.
  QStringList thumbnailUrls;
  QList<std::pair<QByteArray, QByteArray>> headers;
  // A control for the picture at an index, shown under the controls.
  std::function<QWidget*(int index)> attribution;
  // The feed's posts ask for 4 and "Закрыть просмотр".
  double maxZoom = 5.0;
  QString closeTooltip = QStringLiteral("Закрыть");
};

class MavuPhotoViewer : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kSwipeScale = 1.01;
  static constexpr double kSwipeDistance = 48;
  static constexpr int kThumbWidth = 64;
  static constexpr int kTilePixels = 512;

  MavuPhotoViewer(QStringList links, int index, MavuPhotoViewerOptions options,
                  QWidget* parent = nullptr);

  int index() const { return _index; }
  int count() const { return int(_links.size()); }
  double scale() const { return _scale; }
  double maxZoom() const { return _options.maxZoom; }
  bool hasThumbnails() const { return _strip != nullptr; }
  // Nothing for the current index or one outside the list; the zoom resets.
  void select(int index);
  void step(int delta);
  void leave();

 Q_SIGNALS:
  void indexChanged(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void load();
  void updateControls();
  void centerThumbnail(bool animate);
  QRectF pictureRect() const;
  void clampOffset();

  QStringList _links;
  int _index;
  MavuPhotoViewerOptions _options;
  double _scale = 1.0;
  QPointF _offset;
  QImage _picture;
  bool _broken = false;
  std::optional<QPointF> _swipeStart;
  std::optional<QPointF> _dragLast;
  MavuIconButton* _close;
  QWidget* _controls = nullptr;
  MavuIconButton* _previous = nullptr;
  MavuIconButton* _next = nullptr;
  QLabel* _counter = nullptr;
  QScrollArea* _strip = nullptr;
  QList<QWidget*> _thumbs;
  QWidget* _attributionBox = nullptr;
};

// Opens the viewer as a page over `from`'s page stack and completes when it
// has closed. An empty list, an index outside it or no stack open nothing.
QCoro::Task<> showMavuNetworkPhotoViewer(QWidget* from, int index, QStringList links,
                                         MavuPhotoViewerOptions options = {});
