// The framed part of a profile photo as the JPEG the upload takes: the crop
// drawn at the output size over the frame's background, encoded with
// full-resolution chroma down a quality ladder until it fits 680,000 bytes.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QRectF>
#include <QtCore/QSize>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include <QCoro/QCoroTask>

#include <array>

#include "services/appearance/mavu_jpeg_encoder.h"

constexpr qint64 kMavuProfileJpegMaxBytes = 680'000;
constexpr std::array<int, 5> kMavuProfileJpegQualities = {86, 78, 70, 62, 54};

// 1296 × 405 for a cover, 600 × 600 for an avatar.
QSize mavuProfileOutputSize(bool cover);

// The crop of `source` (pixels) drawn into `output` over `background`.
QImage mavuRenderProfileCrop(const QImage& source, const QRectF& crop, QSize output,
                             const QColor& background);

// The first JPEG of the ladder of at most 680,000 bytes; fails with
// "Не удалось уменьшить фото для отправки" when even 54 is larger.
QByteArray mavuFitProfileJpeg(const QImage& picture);

// Crop, draw and encode on a worker thread.
QCoro::Task<QByteArray> mavuSaveProfileImage(QImage source, QRectF crop, bool cover,
                                             QColor background);
