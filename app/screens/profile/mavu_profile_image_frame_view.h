// The avatar or cover frame on screen: the picture placed by a
// `MavuProfileImageFrame`, clipped to the frame, moved by dragging or the
// arrow keys and zoomed by the wheel or + and −. It draws exactly what the
// saved JPEG will hold.
#pragma once

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <optional>

#include "screens/profile/mavu_profile_image_frame.h"

class MavuProfileImageFrameView : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kKeyStep = 12;
  static constexpr double kKeyZoom = 1.1;

  MavuProfileImageFrameView(QImage picture, bool cover, double ratio, QWidget* parent = nullptr);

  const QImage& picture() const { return _picture; }
  const MavuProfileImageFrame& frame() const { return _frame; }
  // The frame for a window width; the placement starts again when it changes.
  void setWindowWidth(double width);
  void resetPlacement();
  // The frame's background, drawn under transparent pixels and in the JPEG.
  static QColor background();

  QSize sizeHint() const override;

 Q_SIGNALS:
  void placementChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QPointF frameOrigin() const;

  QImage _picture;
  bool _cover;
  double _ratio;
  MavuProfileImageFrame _frame;
  std::optional<QPointF> _drag;
};
