// Pictures the local gateway serves to the profile suites.
#pragma once

#include <QtCore/QBuffer>
#include <QtGui/QIcon>
#include <QtGui/QImage>

#include <algorithm>

#include "mavu_test_gateway.h"

// Serves `picture` as a PNG at `path`; gives its https link.
inline QString servePicture(MavuTestGateway& gateway, const QString& path, const QImage& picture) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "png");
  gateway.routeGet(path, [](const MavuGatewayCall&) { return MavuGatewayReply{}; });
  gateway.setFault(path, MavuGatewayFault::raw(200, bytes, "image/png"));
  return gateway.baseUrl() + path;
}

// A picture of one colour.
inline QImage filledPicture(int width, int height, QColor colour = QColor(0x2E7D8C)) {
  QImage picture(width, height, QImage::Format_RGB32);
  picture.fill(colour);
  return picture;
}

// The opaque pixels of an icon drawn at 24 px, and those of them that are
// not white (a filled button's icon is white on the action colour).
struct IconInk {
  int inked = 0;
  int dark = 0;
};
inline IconInk iconInk(const QIcon& icon) {
  const QImage mark = icon.pixmap(24, 24).toImage();
  IconInk ink;
  for (int y = 0; y < mark.height(); ++y) {
    for (int x = 0; x < mark.width(); ++x) {
      const QColor pixel = mark.pixelColor(x, y);
      if (pixel.alpha() < 160) continue;
      ++ink.inked;
      if (std::min({pixel.red(), pixel.green(), pixel.blue()}) <= 230) ++ink.dark;
    }
  }
  return ink;
}
