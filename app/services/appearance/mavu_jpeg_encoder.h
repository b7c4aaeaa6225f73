// JPEG encoding with full-resolution chroma (4:4:4), so that small text and
// sharp edges of a photo keep their colour. libjpeg-turbo; any thread.
#pragma once

#include <QtCore/QByteArray>
#include <QtGui/QImage>

// A 4:4:4 JPEG of the picture at `quality`; empty when the encoder fails.
QByteArray mavuEncodeJpeg444(const QImage& picture, int quality);
