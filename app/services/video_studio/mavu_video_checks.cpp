/*
 * Tests a job id against a fixed pattern and tells file types by comparing bytes at fixed offsets,
 * without decoding the file.
 */
#include "services/video_studio/mavu_video_checks.h"

#include <QtCore/QRegularExpression>

namespace {

// The length is tested first because sliced requires the range to lie inside the view.
bool bytesAt(QByteArrayView bytes, qsizetype offset, QByteArrayView expected) {
  return bytes.size() >= offset + expected.size() &&
         bytes.sliced(offset, expected.size()) == expected;
}

}  // namespace

bool mavuVideoIsJobId(const QString& text) {
  // \z, not $: a trailing line break must not pass.
  static const QRegularExpression jobIdPattern(QStringLiteral("\\A[a-f0-9]{32}\\z"));
  return jobIdPattern.match(text).hasMatch();
}

std::optional<QString> mavuVideoPhotoExtension(QByteArrayView bytes) {
  // Twelve bytes are what the WebP test needs, as its second mark fills bytes 8 to 11.
  if (bytes.size() < 12) return std::nullopt;
  if (bytesAt(bytes, 0, "\xFF\xD8\xFF")) return QStringLiteral("jpg");
  // The cast is needed where char is signed: there the byte would compare as a negative number and
  // never equal 0x89.
  if (static_cast<unsigned char>(bytes[0]) == 0x89 && bytesAt(bytes, 1, "PNG"))
    return QStringLiteral("png");
  if (bytesAt(bytes, 0, "RIFF") && bytesAt(bytes, 8, "WEBP")) return QStringLiteral("webp");
  return std::nullopt;
}

bool mavuVideoIsMp4(QByteArrayView bytes) { return bytesAt(bytes, 4, "ftyp"); }
