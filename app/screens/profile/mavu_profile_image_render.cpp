#include "screens/profile/mavu_profile_image_render.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtGui/QPainter>

#include <QCoro/QCoroFuture>

#include <memory>

#include "services/gateway/mavu_api_exception.h"

QSize mavuProfileOutputSize(bool cover) { return cover ? QSize(1296, 405) : QSize(600, 600); }

QImage mavuRenderProfileCrop(const QImage& source, const QRectF& crop, QSize output,
                             const QColor& background) {
  QImage result(output, QImage::Format_RGB32);
  result.fill(background);
  if (source.isNull() || crop.isEmpty()) return result;
  // Cut the crop out first (whole pixels around it), then scale that down
  // with Qt's area averaging; drawing straight from a large source would
  // sample it bilinearly and alias.
  const QRect whole = crop.toAlignedRect().intersected(source.rect());
  if (whole.isEmpty()) return result;
  const double kx = output.width() / crop.width();
  const double ky = output.height() / crop.height();
  const QRectF target((whole.x() - crop.x()) * kx, (whole.y() - crop.y()) * ky, whole.width() * kx,
                      whole.height() * ky);
  // A view of the crop's pixels where the format allows one: copying and
  // converting a 24 MP crop cost more than a third of the save. Only
  // pictures with an alpha channel need premultiplying to be drawn.
  const bool viewable = source.depth() >= 8 && source.colorCount() == 0;
  QImage part = viewable
                    ? QImage(source.constBits() + qsizetype(whole.y()) * source.bytesPerLine() +
                                 qsizetype(whole.x()) * (source.depth() / 8),
                             whole.width(), whole.height(), source.bytesPerLine(), source.format())
                    : source.copy(whole);
  if (part.hasAlphaChannel() && part.format() != QImage::Format_ARGB32_Premultiplied) {
    part = part.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  const QImage scaled = part.scaled(target.size().toSize().expandedTo(QSize(1, 1)),
                                    Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QPainter painter(&result);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, scaled);
  return result;
}

QByteArray mavuFitProfileJpeg(const QImage& picture) {
  for (const int quality : kMavuProfileJpegQualities) {
    QByteArray bytes = mavuEncodeJpeg444(picture, quality);
    if (bytes.isEmpty())
      throw MavuApiException(QStringLiteral("Не удалось обработать изображение"));
    if (bytes.size() <= kMavuProfileJpegMaxBytes) return bytes;
  }
  throw MavuApiException(QStringLiteral("Не удалось уменьшить фото для отправки"));
}

namespace {

struct Rendered {
  QByteArray jpeg;
  QString failure;
};

Rendered renderNow(QImage source, QRectF crop, bool cover, QColor background) {
  try {
    return {mavuFitProfileJpeg(
                mavuRenderProfileCrop(source, crop, mavuProfileOutputSize(cover), background)),
            {}};
  } catch (const MavuApiException& error) {
    return {{}, error.message()};
  }
}

}  // namespace

QCoro::Task<QByteArray> mavuSaveProfileImage(QImage source, QRectF crop, bool cover,
                                             QColor background) {
  if (!(crop.width() > 0) || !(crop.height() > 0)) {
    throw MavuApiException(QStringLiteral("Область обрезки изображения имеет неверный размер"));
  }
  QFuture<Rendered> rendering =
      QtConcurrent::run(renderNow, std::move(source), crop, cover, background);
  const Rendered rendered = co_await std::move(rendering);
  if (!rendered.failure.isEmpty()) throw MavuApiException(rendered.failure);
  co_return rendered.jpeg;
}
