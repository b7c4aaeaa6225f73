// Photos for the AI: a picked file read on a worker (regular files only, never
// more than the limit and one byte), and its preparation into a bounded JPEG
// (upright, at most 3,072 pixels a side, white under transparency, 4:4:4
// chroma down a quality ladder until it fits 12 MiB). Each failure is a
// MavuFormatException with the text to show.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <QCoro/QCoroTask>

inline constexpr qint64 kMavuAssistantPhotoFileMax = 26'214'400;
inline constexpr qint64 kMavuAssistantPhotoJpegMax = 12'582'912;
inline constexpr qint64 kMavuAssistantPhotoPixelsMax = 48'000'000;
inline constexpr int kMavuAssistantPhotoSide = 3072;

// The JPEG to upload; runs where it is called (a worker's job).
QByteArray prepareMavuAssistantPhoto(const QByteArray& bytes);
// The same on the picture workers.
QCoro::Task<QByteArray> prepareMavuAssistantPhotoOffThread(QByteArray bytes);
// The file's bytes, read on the picture workers.
QCoro::Task<QByteArray> readMavuAssistantPhotoFile(QString path);
