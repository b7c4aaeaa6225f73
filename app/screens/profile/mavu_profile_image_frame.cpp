/*
 * Computes where a picture lies over a fixed frame. The state is a scale and an offset of the
 * picture's centre, and the rectangles are derived from them on request. Pan and zoom change that
 * state and end in the clamp, so the picture covers the frame after each change.
 */
#include "screens/profile/mavu_profile_image_frame.h"

#include <algorithm>
#include <cmath>

QSizeF MavuProfileImageFrame::frameSize(double windowWidth, bool cover) {
  const double width = std::max(1.0, std::min(windowWidth - 36, cover ? 360.0 : 300.0));
  return {width, cover ? width / kCoverRatio : width};
}

// A ratio that is zero, negative, NaN or infinite becomes 1, a square, so the divisions by it stay
// finite.
MavuProfileImageFrame::MavuProfileImageFrame(QSizeF frame, double pictureRatio)
    : _frame(frame), _ratio(pictureRatio > 0 && std::isfinite(pictureRatio) ? pictureRatio : 1.0) {}

QRectF MavuProfileImageFrame::baseRect() const {
  const double frameRatio = _frame.width() / _frame.height();
  QSizeF size;
  // A wider picture fills the height and overhangs at the sides: ratio 1.5 in a 300 × 300 frame
  // gives 450 × 300 at x = -75.
  if (_ratio > frameRatio) {
    size = {_frame.height() * _ratio, _frame.height()};
  } else {
    size = {_frame.width(), _frame.width() / _ratio};
  }
  return {QPointF((_frame.width() - size.width()) / 2, (_frame.height() - size.height()) / 2),
          size};
}

QRectF MavuProfileImageFrame::pictureRect() const {
  const QRectF base = baseRect();
  const QSizeF size = base.size() * _scale;
  const QPointF centre = QPointF(_frame.width() / 2, _frame.height() / 2) + _offset;
  return {centre - QPointF(size.width() / 2, size.height() / 2), size};
}

QRectF MavuProfileImageFrame::sourceCrop(QSizeF sourceSize) const {
  const QRectF picture = pictureRect();
  const double kx = sourceSize.width() / picture.width();
  const double ky = sourceSize.height() / picture.height();
  return {-picture.x() * kx, -picture.y() * ky, _frame.width() * kx, _frame.height() * ky};
}

void MavuProfileImageFrame::clamp() {
  _scale = std::clamp(_scale, 1.0, kMaxScale);
  const QRectF base = baseRect();
  // Half the overhang is the furthest the centre may move: 450 wide over 300 allows 75 each way,
  // an exact fit allows 0.
  const double spareX = std::max(0.0, (base.width() * _scale - _frame.width()) / 2);
  const double spareY = std::max(0.0, (base.height() * _scale - _frame.height()) / 2);
  _offset = {std::clamp(_offset.x(), -spareX, spareX), std::clamp(_offset.y(), -spareY, spareY)};
}

void MavuProfileImageFrame::pan(QPointF delta) {
  _offset += delta;
  clamp();
}

void MavuProfileImageFrame::zoom(double factor, QPointF focus) {
  if (!(factor > 0) || !std::isfinite(factor)) return;
  const double next = std::clamp(_scale * factor, 1.0, kMaxScale);
  // Taken after the limit, so at full scale a further zoom in gives 1 and the picture does not
  // drift.
  const double applied = next / _scale;
  // The focus stays where it is: the centre moves towards or away from it.
  const QPointF centre = QPointF(_frame.width() / 2, _frame.height() / 2) + _offset;
  const QPointF moved = focus + (centre - focus) * applied;
  _scale = next;
  _offset = moved - QPointF(_frame.width() / 2, _frame.height() / 2);
  clamp();
}

void MavuProfileImageFrame::reset() {
  _scale = 1.0;
  _offset = {};
}
