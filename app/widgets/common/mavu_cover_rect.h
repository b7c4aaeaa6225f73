// Where a picture goes to cover a box: scaled, keeping its shape, until it
// fills the box both ways, and centred on it. What overflows is the caller's
// to clip.
#pragma once

#include <QtCore/QRectF>

inline QRectF mavuCoverRect(const QSizeF& picture, const QRectF& box) {
  const QSizeF size = picture.scaled(box.size(), Qt::KeepAspectRatioByExpanding);
  return QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
}
