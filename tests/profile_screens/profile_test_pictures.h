// Pictures the local gateway serves to the profile suites.
#pragma once

#include <QtCore/QBuffer>
#include <QtGui/QImage>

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
