// Pure checks the video and photo paths share: a job id's form and a file's
// type by its first bytes.
#pragma once

#include <QtCore/QByteArrayView>
#include <QtCore/QString>

#include <optional>

// Exactly 32 lower-case hexadecimal characters.
bool mavuVideoIsJobId(const QString& text);
// "jpg", "png" or "webp" by signature (at least 12 bytes), else none.
std::optional<QString> mavuVideoPhotoExtension(QByteArrayView bytes);
// At least 8 bytes with "ftyp" at bytes 4 to 7.
bool mavuVideoIsMp4(QByteArrayView bytes);
