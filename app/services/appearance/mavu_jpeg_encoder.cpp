/*
 * Compresses a QImage through the TurboJPEG C API and returns the bytes, with an empty array
 * standing for failure.
 */
#include "services/appearance/mavu_jpeg_encoder.h"

#include <QtCore/QSysInfo>

#include <turbojpeg.h>

#include <memory>

QByteArray mavuEncodeJpeg444(const QImage& picture, int quality) {
  const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
  std::unique_ptr<void, int (*)(tjhandle)> encoder(tjInitCompress(), &tjDestroy);
  if (!encoder) return {};
  // A null pointer with size 0 makes tjCompress2 allocate the output itself, so the buffer must go
  // back through tjFree; QByteArray takes its own copy first.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // Format_RGB32 is 0xffRRGGBB in native order: B, G, R, X in memory here.
  const int pixelFormat = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? TJPF_BGRX : TJPF_XRGB;
  const int status =
      tjCompress2(encoder.get(), pixels.constBits(), pixels.width(), int(pixels.bytesPerLine()),
                  pixels.height(), pixelFormat, &jpeg, &size, TJSAMP_444, quality, 0);
  QByteArray bytes;
  if (status == 0 && jpeg) bytes = QByteArray(reinterpret_cast<const char*>(jpeg), qsizetype(size));
  if (jpeg) tjFree(jpeg);
  return bytes;
}
