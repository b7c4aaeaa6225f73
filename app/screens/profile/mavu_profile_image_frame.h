// The placement of a picked photo inside the avatar or cover frame: the
// picture laid out to cover the frame, zoomed 1 to 5 times and moved only as
// far as it still fills the frame; and the part of the source it frames.
#pragma once

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>

class MavuProfileImageFrame {
 public:
  static constexpr double kMaxScale = 5.0;
  static constexpr double kCoverRatio = 3.2;

  // The frame for a window width: minus 36, at most 360 (cover) or 300.
  static QSizeF frameSize(double windowWidth, bool cover);

  MavuProfileImageFrame(QSizeF frame, double pictureRatio);

  QSizeF frame() const { return _frame; }
  double scale() const { return _scale; }
  QPointF offset() const { return _offset; }
  // The picture's rectangle in frame coordinates.
  QRectF pictureRect() const;
  // The part of a source of `sourceSize` pixels the frame shows.
  QRectF sourceCrop(QSizeF sourceSize) const;

  void pan(QPointF delta);
  // Zooms by `factor` keeping the frame point `focus` in place.
  void zoom(double factor, QPointF focus);
  void reset();

 private:
  QRectF baseRect() const;
  void clamp();

  QSizeF _frame;
  double _ratio;
  double _scale = 1.0;
  QPointF _offset;  // of the picture's centre from the frame's centre
};
