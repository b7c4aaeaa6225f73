/*
 * Turns a picked photo into a JPEG of bounded size, or throws MavuFormatException with the text to
 * show. The synchronous preparation checks the byte count, then the size announced by the header,
 * and only then decodes, shrinks, flattens and encodes. The two task functions run their work on
 * the picture workers; a refusal crosses the thread boundary as text in PhotoWork and is thrown
 * again by photoWorkDone for whoever awaits the task.
 */
#include "services/ai_chat/mavu_assistant_photo.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>

#include <QCoro/QCoroFuture>

#include <array>
#include <cmath>

#include "services/appearance/mavu_image_loader.h"
#include "services/appearance/mavu_jpeg_encoder.h"
#include "services/gateway/mavu_json.h"

namespace {

// noreturn lets callers go on after a failed check without a return, and lets
// prepareMavuAssistantPhoto end in a refusal.
[[noreturn]] void refusePhoto(const char* message) { throw MavuFormatException(message); }

const char* const kTooLargeFile = "Выберите фото размером до 25 МБ.";

}  // namespace

QByteArray prepareMavuAssistantPhoto(const QByteArray& bytes) {
  if (bytes.isEmpty() || bytes.size() > kMavuAssistantPhotoFileMax) refusePhoto(kTooLargeFile);
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(true);
  // An unreadable header gives the default QSize, which is invalid, so both cases meet in one
  // refusal. Reading only the size first keeps a huge picture from being decoded at all.
  const QSize size = reader.canRead() ? reader.size() : QSize();
  if (!size.isValid())
    refusePhoto("Не удалось прочитать формат фото. Выберите JPEG, PNG или WebP.");
  // In 64 bits: 65,535 × 65,535 wraps below the limit in an int.
  if (size.width() <= 0 || size.height() <= 0 ||
      qint64(size.width()) * qint64(size.height()) > kMavuAssistantPhotoPixelsMax)
    refusePhoto("Фото слишком большое для обработки. Выберите изображение до 48 мегапикселей.");
  QImage photo = reader.read();
  // Counted again on the decoded picture, because the first check saw only what the header
  // announced.
  if (photo.isNull() || qint64(photo.width()) * photo.height() > kMavuAssistantPhotoPixelsMax)
    refusePhoto("Файл фото повреждён или не поддерживается.");
  const int longer = std::max(photo.width(), photo.height());
  if (longer > kMavuAssistantPhotoSide) {
    // Scales by the longer side: 6,000 × 4,000 becomes 3,072 × 2,048. The lower bound of 1 matters
    // for thin strips: at 20,000 × 2 the short side rounds to 0, and an image without height can't
    // be encoded.
    const auto side = [longer](int old) {
      return std::clamp<int>(int(std::lround(double(old) * kMavuAssistantPhotoSide / longer)), 1,
                             kMavuAssistantPhotoSide);
    };
    // Qt's smooth scaling averages the covered source pixels when it shrinks.
    photo = photo.scaled(side(photo.width()), side(photo.height()), Qt::IgnoreAspectRatio,
                         Qt::SmoothTransformation);
  }
  // RGB32 has no alpha channel, as JPEG has none; transparent parts let the white fill show
  // through.
  QImage canvas(photo.size(), QImage::Format_RGB32);
  canvas.fill(Qt::white);
  {
    // The block ends the painter before the canvas is encoded.
    QPainter painter(&canvas);
    painter.drawImage(0, 0, photo);
  }
  // Drops the scaled picture, so that it does not take memory beside the canvas during encoding.
  photo = QImage();
  static constexpr std::array<int, 4> kQualities{94, 88, 80, 72};
  // Each step encodes the canvas anew, not the previous JPEG, so losses don't add up. The first
  // result that fits wins.
  for (const int quality : kQualities) {
    QByteArray jpeg = mavuEncodeJpeg444(canvas, quality);
    // Tested before the limit, which an empty array would pass.
    if (jpeg.isEmpty()) refusePhoto("Файл фото повреждён или не поддерживается.");
    if (jpeg.size() <= kMavuAssistantPhotoJpegMax) return jpeg;
  }
  refusePhoto("Фото слишком большое после сжатия.");
}

namespace {

// What a worker gives back: QtConcurrent carries only QException failures.
struct PhotoWork {
  QByteArray bytes;
  // Empty means success, so a refusal must carry a text.
  QString failure;
};

// Not a coroutine: this compiler destroys a closure that a coroutine takes by
// value, or that an awaited expression makes, twice.
template <typename Work>
QFuture<PhotoWork> startPhotoWork(Work work) {
  return QtConcurrent::run(&mavuPictureWorkers(), [work = std::move(work)] {
    try {
      return PhotoWork{work(), {}};
    } catch (const MavuFormatException& error) {
      return PhotoWork{{}, QString::fromUtf8(error.what())};
    }
  });
}

QCoro::Task<QByteArray> photoWorkDone(QFuture<PhotoWork> future) {
  // The future is a parameter by value and lives in the coroutine's frame while it waits.
  const PhotoWork done = co_await future;
  if (!done.failure.isEmpty()) throw MavuFormatException(done.failure.toStdString());
  co_return done.bytes;
}

}  // namespace

QCoro::Task<QByteArray> prepareMavuAssistantPhotoOffThread(QByteArray bytes) {
  return photoWorkDone(
      startPhotoWork([bytes = std::move(bytes)] { return prepareMavuAssistantPhoto(bytes); }));
}

QCoro::Task<QByteArray> readMavuAssistantPhotoFile(QString path) {
  return photoWorkDone(startPhotoWork([path = std::move(path)] {
    // A pipe or a device would read without end: regular files only, and
    // never more than one byte past the limit.
    const QFileInfo info(path);
    QFile file(path);
    // isFile comes first, so that open is not even tried on a pipe, where it could block.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
      refusePhoto("Не удалось прочитать выбранное фото.");
    if (info.size() > kMavuAssistantPhotoFileMax) refusePhoto(kTooLargeFile);
    const QByteArray bytes = file.read(kMavuAssistantPhotoFileMax + 1);
    if (bytes.isEmpty()) refusePhoto("Не удалось прочитать выбранное фото.");
    // The file can grow after its size was taken; the one extra byte reveals that.
    if (bytes.size() > kMavuAssistantPhotoFileMax) refusePhoto(kTooLargeFile);
    return bytes;
  }));
}
